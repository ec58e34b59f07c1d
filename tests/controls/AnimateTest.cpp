/*
 * Tests the TAnimate clip control and the AVI reader behind it. The fixture logs each open, close,
 * start and stop event by name, so a test can compare the exact order of events. Bytes and
 * WriteAvi build small 8-bit AVI files in the temp directory, which lets tests control the frame
 * count, size, palette and run-length data. The tests cover the built-in clip loaded by resource
 * name, file clips, repetition counts, stops issued from code, frame decoding, cut-off files, the
 * three mutually exclusive clip sources, top alignment and activation while loading.
 */
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/Animate.h"
#include "platform/ui/Align.h"
#include "support/QtApp.h"

namespace {

// Every test gets a new control and an empty log.
struct Animate : ::testing::Test {
  TAnimate a;
  std::vector<std::string> log;

  void SetUp() override {
    a.OnOpen = [this](QWidget*) { log.push_back("open"); };
    a.OnClose = [this](QWidget*) { log.push_back("close"); };
    a.OnStart = [this](QWidget*) { log.push_back("start"); };
    a.OnStop = [this](QWidget*) { log.push_back("stop"); };
  }
};

struct Bytes {
  std::vector<unsigned char> b;
  // Writes little-endian, low byte first: 0x00FF0000 becomes 00 00 FF 00.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  }
  void U16(std::uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); }
  void Id(const char* id) { b.insert(b.end(), id, id + 4); }
  // RIFF layout: the id, the body size without any padding, the body, then one pad byte if the
  // size is odd, so the next chunk starts on an even offset.
  void Chunk(const char* id, const Bytes& body) {
    Id(id);
    U32(std::uint32_t(body.b.size()));
    b.insert(b.end(), body.b.begin(), body.b.end());
    if (body.b.size() & 1) b.push_back(0);
  }
  // A LIST chunk whose body begins with its four-byte type.
  void List(const char* type, const Bytes& body) {
    Bytes l;
    l.Id(type);
    l.b.insert(l.b.end(), body.b.begin(), body.b.end());
    Chunk("LIST", l);
  }
};

// An 8-bit clip of w x h frames, each given as its raw (or run-length) data,
// with the palette red, blue; `declared` goes into the main header.
std::string WriteAvi(const std::string& name, int w, int h,
                     const std::vector<std::vector<unsigned char>>& frames, bool rle = false,
                     int declared = -1) {
  Bytes avih;
  // These are the fourteen main-header fields in AVI order. The fifth is the total frame count, so
  // `declared` can differ from the frames written; the seventh is one stream, and the ninth and
  // tenth are the width and height.
  for (std::uint32_t v : {66666u, 0u, 0u, 0u, std::uint32_t(declared < 0 ? frames.size() : declared), 0u, 1u,
                          0u, std::uint32_t(w), std::uint32_t(h), 0u, 0u, 0u, 0u})
    avih.U32(v);
  Bytes strh;
  // A video stream header with every field after the type left zero.
  strh.Id("vids");
  for (int i = 0; i < 13; ++i) strh.U32(0);
  Bytes strf;
  // A bitmap info header of 40 bytes. A positive height stores the rows bottom-up.
  for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(h)}) strf.U32(v);
  strf.U16(1), strf.U16(8);
  // Compression 1 is run-length and 0 is raw. The fifth value, 2, is the number of colours used
  // and matches the two palette entries that follow.
  for (std::uint32_t v : {rle ? 1u : 0u, 0u, 0u, 0u, 2u, 0u}) strf.U32(v);
  strf.U32(0x00FF0000); // red, stored blue, green, red
  strf.U32(0x000000FF); // blue
  Bytes strl, hdrl, movi, avi;
  strl.Chunk("strh", strh);
  strl.Chunk("strf", strf);
  hdrl.Chunk("avih", avih);
  hdrl.List("strl", strl);
  for (const auto& f : frames) {
    Bytes data;
    data.b = f;
    // Frames are tagged compressed or uncompressed for stream 00, matching the header's
    // compression.
    movi.Chunk(rle ? "00dc" : "00db", data);
  }
  avi.Id("AVI ");
  avi.List("hdrl", hdrl);
  avi.List("movi", movi);
  Bytes file;
  file.Chunk("RIFF", avi);
  const std::string path = ::testing::TempDir() + name;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.b.data()), file.b.size());
  return path;
}

// A 4 x 2 frame of one palette colour (rows padded to 4 bytes already).
std::vector<unsigned char> Plain(unsigned char index) { return std::vector<unsigned char>(8, index); }

} // namespace

// The built-in clip opens, reports exactly one open event and sizes the control to its frame.
TEST_F(Animate, ProgressClipAlwaysOpensAndSizesTheControl) {
  a.SetResName("FileGenerationAvi");
  ASSERT_TRUE(a.Open());
  EXPECT_EQ(a.StartFrame(), 1);
  EXPECT_EQ(a.StopFrame(), a.FrameCount());
  EXPECT_GT(a.FrameCount(), 1);
  EXPECT_EQ(a.size(), QSize(a.FrameWidth(), a.FrameHeight()));
  EXPECT_EQ(log, std::vector<std::string>{"open"});

  a.Repaint();
  const QImage first = a.CanvasImage().copy();
  int drawn = 0;
  // Counts the pixels that differ from the background Color.
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) drawn += first.pixel(x, y) != ToQRgb(a.Color);
  EXPECT_GT(drawn, 50) << "the clip draws something";
  a.SetActive(true);
  a.NextFrame();
  EXPECT_EQ(a.CurrentFrame(), 2);
  EXPECT_NE(a.CanvasImage(), first) << "frames differ";
}

TEST_F(Animate, RepetitionsDecideWhenPlayingStops) {
  // The lowercase name loads the same clip as in the other tests.
  a.SetResName("filegenerationavi");
  for (int reps : {-1, 0, 1, 2}) {
    log.clear();
    a.SetRepetitions(reps);
    // Clearing again after SetRepetitions means only the events from SetActive onward are
    // compared.
    log.clear();
    a.SetActive(true);
    ASSERT_TRUE(a.Active());
    const int frames = a.FrameCount();
    // Three full passes. A count of 0 or less keeps playing with only a start logged, while 1 or 2
    // must end with exactly one stop.
    for (int i = 0; i < 3 * frames; ++i) a.NextFrame();
    if (reps <= 0) {
      EXPECT_TRUE(a.Active()) << reps;
      EXPECT_EQ(log, std::vector<std::string>{"start"}) << reps;
      // Stopping here lets the next count start from a stopped control.
      a.SetActive(false);
    } else {
      EXPECT_FALSE(a.Active()) << reps;
      EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"})) << reps;
    }
  }
}

TEST_F(Animate, StopFromCodeReportsOneStop) {
  a.SetResName("FileGenerationAvi");
  a.SetActive(true);
  a.NextFrame();
  log.clear();
  // Stopping from code logs one stop and resets the picture to the start frame.
  a.SetActive(false);
  EXPECT_FALSE(a.Playing());
  EXPECT_EQ(a.CurrentFrame(), 1) << "the start frame is shown";
  EXPECT_EQ(log, std::vector<std::string>{"stop"});

  // The swallowed notice belonged to that stop: a later play still reports its own end.
  a.SetRepetitions(1);
  log.clear();
  // A new play after that stop must still log its own start and its own stop after two frame
  // steps.
  a.Play(1, 2, 1);
  a.NextFrame();
  a.NextFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(Animate, FileClipTakesItsHeaderAndBadFilesAreNotKept) {
  // Only two frames are written, but the header declares 28, and StopFrame follows the header.
  const std::string path = WriteAvi("clip28.avi", 4, 2, {Plain(0), Plain(1)}, false, 28);
  a.SetFileName(path);
  EXPECT_EQ(a.StartFrame(), 1);
  EXPECT_EQ(a.StopFrame(), 28);
  EXPECT_EQ(a.size(), QSize(4, 2));

  const std::string bad = ::testing::TempDir() + "not-a-clip.avi";
  std::ofstream(bad) << "hello";
  EXPECT_THROW(
      {
        try {
          a.SetFileName(bad);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Can't open AVI");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(a.FileName(), path);
  EXPECT_THROW(a.SetResName("NoSuchClip"), std::runtime_error);
  std::remove(path.c_str());
  std::remove(bad.c_str());
}

TEST_F(Animate, FileClipFramesAreDecoded) {
  // Run-length frames: the second draws only the top row over the first.
  const std::vector<unsigned char> all0 = {4, 0, 0, 0, 4, 0, 0, 1};
  const std::vector<unsigned char> top1 = {0, 0, 4, 1, 0, 1};
  const std::vector<std::pair<bool, std::vector<std::vector<unsigned char>>>> clips = {
      {false, {Plain(0), {0, 0, 0, 0, 1, 1, 1, 1}}},
      {true, {all0, top1}},
  };
  for (const auto& [rle, frames] : clips) {
    const std::string path = WriteAvi("frames.avi", 4, 2, frames, rle);
    TAnimate clip;
    clip.SetFileName(path);
    clip.Repaint();
    EXPECT_EQ(clip.Canvas().Pixel(0, 0), clRed) << rle;
    EXPECT_EQ(clip.Canvas().Pixel(3, 1), clRed) << rle;
    // After the seek only the top-left pixel turns blue, and the bottom-right pixel keeps the red
    // of frame one.
    clip.Seek(2);
    EXPECT_EQ(clip.Canvas().Pixel(0, 0), clBlue) << "the top row, stored last" << rle;
    EXPECT_EQ(clip.Canvas().Pixel(3, 1), clRed) << rle;
    std::remove(path.c_str());
  }
}

TEST_F(Animate, TruncatedOrUnsupportedFilesDoNotOpen) {
  TAviClip clip;
  const std::string path = WriteAvi("cut.avi", 4, 2, {Plain(0)});
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // All three lengths stop inside the headers: 11 falls short of the 12-byte RIFF header, 40 ends
  // inside the main header and 100 inside the stream header.
  for (std::size_t keep : {std::size_t(11), std::size_t(40), std::size_t(100)}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(keep));
    EXPECT_FALSE(ReadAviFile(path, clip)) << keep;
  }
  // Frame data cut short still opens; the picture keeps what was there.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size() - 3));
  EXPECT_TRUE(ReadAviFile(path, clip));
  std::remove(path.c_str());
}

TEST_F(Animate, SelectionsClearEachOther) {
  const std::string path = WriteAvi("clip3.avi", 4, 2, {Plain(0), Plain(1), Plain(0)});
  a.SetFileName(path);
  // Choosing a common clip clears the file name but still opens.
  a.SetCommonAVI(TCommonAVI::aviCopyFile);
  EXPECT_EQ(a.FileName(), "");
  EXPECT_TRUE(a.Open());
  a.SetResName("FileGenerationAvi");
  EXPECT_EQ(a.CommonAVI(), TCommonAVI::aviNone);
  EXPECT_EQ(a.FileName(), "");
  // An empty resource name leaves no source at all, so the control closes and the last event
  // logged is close.
  a.SetResName("");
  EXPECT_FALSE(a.Open());
  EXPECT_EQ(log.back(), "close");
  std::remove(path.c_str());
}

TEST_F(Animate, AutoSizeAlignedTopKeepsTheWidth) {
  QWidget form;
  form.resize(300, 200);
  a.setParent(&form);
  // Top alignment makes the width follow the parent's 300, while AutoSize sets the height to the
  // frame height.
  SetAlign(&a, TAlign::alTop);
  a.SetResName("FileGenerationAvi");
  EXPECT_EQ(a.width(), 300);
  EXPECT_EQ(a.height(), a.FrameHeight());
  // Detaching matters because a Qt parent deletes its children, and the form would otherwise
  // delete the fixture's member when it goes out of scope.
  a.setParent(nullptr);
}

TEST_F(Animate, ActivationWhileLoadingWaitsForTheEnd) {
  // Between BeginLoading and EndLoading the activation is held back, and the start is logged only
  // after the open.
  a.BeginLoading();
  a.SetResName("FileGenerationAvi");
  a.SetActive(true);
  EXPECT_FALSE(a.Active());
  a.EndLoading();
  EXPECT_TRUE(a.Active());
  EXPECT_EQ(log, (std::vector<std::string>{"open", "start"}));
}
