#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/Animate.h"
#include "platform/ui/Align.h"
#include "support/QtApp.h"

namespace {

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

// A file that starts like a RIFF AVI with the given main-header values.
std::string WriteAviHeader(const std::string& name, std::uint32_t frames, std::uint32_t w, std::uint32_t h) {
  std::vector<unsigned char> bytes(80, 0);
  auto put = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xFF;
  };
  std::copy_n("RIFF", 4, bytes.begin());
  std::copy_n("AVI ", 4, bytes.begin() + 8);
  put(48, frames);
  put(64, w);
  put(68, h);
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

} // namespace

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
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) drawn += first.pixel(x, y) != ToQRgb(a.Color);
  EXPECT_GT(drawn, 50) << "the clip draws something";
  a.SetActive(true);
  a.NextFrame();
  EXPECT_EQ(a.CurrentFrame(), 2);
  EXPECT_NE(a.CanvasImage(), first) << "frames differ";
}

TEST_F(Animate, RepetitionsDecideWhenPlayingStops) {
  a.SetResName("filegenerationavi");
  for (int reps : {-1, 0, 1, 2}) {
    log.clear();
    a.SetRepetitions(reps);
    log.clear();
    a.SetActive(true);
    ASSERT_TRUE(a.Active());
    const int frames = a.FrameCount();
    for (int i = 0; i < 3 * frames; ++i) a.NextFrame();
    if (reps <= 0) {
      EXPECT_TRUE(a.Active()) << reps;
      EXPECT_EQ(log, std::vector<std::string>{"start"}) << reps;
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
  a.SetActive(false);
  EXPECT_FALSE(a.Playing());
  EXPECT_EQ(a.CurrentFrame(), 1) << "the start frame is shown";
  EXPECT_EQ(log, std::vector<std::string>{"stop"});

  // The swallowed notice belonged to that stop: a later play still reports its own end.
  a.SetRepetitions(1);
  log.clear();
  a.Play(1, 2, 1);
  a.NextFrame();
  a.NextFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(Animate, FileClipTakesItsHeaderAndBadFilesAreNotKept) {
  const std::string path = WriteAviHeader("clip28.avi", 28, 40, 30);
  a.SetFileName(path);
  EXPECT_EQ(a.StartFrame(), 1);
  EXPECT_EQ(a.StopFrame(), 28);
  EXPECT_EQ(a.size(), QSize(40, 30));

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

TEST_F(Animate, SelectionsClearEachOther) {
  const std::string path = WriteAviHeader("clip3.avi", 3, 20, 20);
  a.SetFileName(path);
  a.SetCommonAVI(TCommonAVI::aviCopyFile);
  EXPECT_EQ(a.FileName(), "");
  EXPECT_TRUE(a.Open());
  a.SetResName("FileGenerationAvi");
  EXPECT_EQ(a.CommonAVI(), TCommonAVI::aviNone);
  EXPECT_EQ(a.FileName(), "");
  a.SetResName("");
  EXPECT_FALSE(a.Open());
  EXPECT_EQ(log.back(), "close");
  std::remove(path.c_str());
}

TEST_F(Animate, AutoSizeAlignedTopKeepsTheWidth) {
  QWidget form;
  form.resize(300, 200);
  a.setParent(&form);
  SetAlign(&a, TAlign::alTop);
  a.SetResName("FileGenerationAvi");
  EXPECT_EQ(a.width(), 300);
  EXPECT_EQ(a.height(), a.FrameHeight());
  a.setParent(nullptr);
}

TEST_F(Animate, ActivationWhileLoadingWaitsForTheEnd) {
  a.BeginLoading();
  a.SetResName("FileGenerationAvi");
  a.SetActive(true);
  EXPECT_FALSE(a.Active());
  a.EndLoading();
  EXPECT_TRUE(a.Active());
  EXPECT_EQ(log, (std::vector<std::string>{"open", "start"}));
}
