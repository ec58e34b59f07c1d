// Sample files held in memory: what a load keeps of real wave files written
// by sox, the empty state and message of files that cannot be held, the
// hand-over at a block's start, and the offline render's wait for loads.
#include "engine/SampleFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "WaveTestFiles.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/SigGraph.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "engine/SoundfilePaths.h"

using namespace wavetest;

namespace {

// A file property and its slot, as a player holds them.
struct Holder {
  explicit Holder(PFSampleLayout layout = PFSampleLayout::Interleaved16, double maxSeconds = 0.0)
      : slot(file, layout, maxSeconds) {}
  // Asks, waits and takes, as the first block after a document opened does.
  const PFSampleData& Load(const std::string& name) {
    file.SetValue(name);
    slot.Request();
    PFWaitForSampleLoads();
    slot.TakeAtBlockStart();
    return slot.Data();
  }
  SXCStringProperty file;
  PFSampleSlot slot;
};

class SampleFile : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  }
  // A file sox makes from its arguments: output options, then the effects.
  std::string Make(const std::string& name, const std::string& options, const std::string& effects) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(Sox("-n " + options + " " + path + " " + effects)) << options;
    return path;
  }
  // Sox's own reading of a file: signed 16-bit samples, all channels.
  std::vector<std::int16_t> SoxSamples(const std::string& path) {
    const std::string raw = dir.File("samples.raw");
    EXPECT_TRUE(Sox(path + " -t raw -e signed -b 16 " + raw));
    const Bytes b = ReadBytes(raw);
    std::vector<std::int16_t> s(b.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
  }

  TempDir dir;
};

TEST_F(SampleFile, RealFilesKeepTheirFramesChannelsAndRate) {
  struct Case {
    const char* name;
    const char* options;
    std::uint32_t frames;
    std::int32_t fileChannels, channels;
    double ratio;
  };
  const Case cases[] = {
      {"mono16.wav", "-r 44100 -c 1 -b 16", 441, 1, 1, 1.0},
      {"stereo48k.wav", "-r 48000 -c 2 -b 16", 480, 2, 2, 48000.0 / 44100.0},
      {"u8at22k.wav", "-r 22050 -c 1 -b 8 -e unsigned", 220, 1, 1, 0.5},
      // Three channels play as mono: the first one.
      {"three.wav", "-t wavpcm -r 44100 -c 3 -b 16", 441, 3, 1, 1.0},
  };
  for (const Case& c : cases) {
    const std::string path = Make(c.name, c.options, "synth 0.01 sine 300 sine 500 sine 700 gain -3");
    Holder h;
    const PFSampleData& d = h.Load(path);
    ASSERT_EQ(d.status, PFSampleStatus::Loaded) << c.name;
    ASSERT_EQ(d.frames, c.frames) << c.name;
    EXPECT_EQ(d.channels, c.channels) << c.name;
    EXPECT_DOUBLE_EQ(d.rateRatio, c.ratio) << c.name;
    EXPECT_EQ(h.slot.LastOutcome().message, "") << c.name;
    // The values are sox's own reading of the file, 8-bit ones scaled up
    // (to within a step of the 8-bit scale), and the guard frame is frame 0.
    const std::vector<std::int16_t> want = SoxSamples(path);
    ASSERT_EQ(want.size(), std::size_t(c.frames) * c.fileChannels) << c.name;
    const int tolerance = std::string(c.options).find("-b 8") != std::string::npos ? 256 : 0;
    for (std::uint32_t f = 0; f < c.frames; ++f)
      for (std::int32_t ch = 0; ch < c.channels; ++ch)
        ASSERT_NEAR(d.samples[f * c.channels + ch], want[f * c.fileChannels + ch], tolerance)
            << c.name << " frame " << f << " channel " << ch;
    for (std::int32_t ch = 0; ch < c.channels; ++ch)
      EXPECT_EQ(d.samples[c.frames * c.channels + ch], d.samples[ch]) << c.name;
  }
}

// The grain source keeps 15.5 seconds at the file's own rate.
TEST_F(SampleFile, ALengthLimitKeepsTheStartAtTheFilesRate) {
  const std::string path = Make("long.wav", "-r 48000 -c 2 -b 16", "synth 20 sine 440 gain -6");
  Holder h(PFSampleLayout::Interleaved16, 15.5);
  const PFSampleData& d = h.Load(path);
  ASSERT_EQ(d.status, PFSampleStatus::Loaded);
  EXPECT_EQ(d.frames, 744000u);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.samples[2 * 744000], d.samples[0]);
  EXPECT_EQ(d.samples[2 * 744000 + 1], d.samples[1]);
}

TEST_F(SampleFile, TheFloatTableHoldsTheFirstChannel) {
  const std::string path =
      Make("t.wav", "-t wavpcm -r 22050 -c 3 -b 16", "synth 0.01 sine 300 sine 500 sine 700");
  Holder h(PFSampleLayout::FloatTable);
  const PFSampleData& d = h.Load(path);
  ASSERT_EQ(d.frames, 220u);
  ASSERT_TRUE(d.table);
  ASSERT_EQ(d.table->count, 220u);
  const std::vector<std::int16_t> want = SoxSamples(path);
  for (std::uint32_t f = 0; f < 220; ++f) ASSERT_NEAR(d.table->data[f], want[3 * f] / 32767.0f, 1e-6f) << f;
  EXPECT_EQ(d.table->data[220], 0.0f);
  EXPECT_DOUBLE_EQ(d.rateRatio, 0.5);
}

// Files that cannot be held give the empty state and a message naming them;
// a wave file without frames loads, with nothing to play.
TEST_F(SampleFile, FilesThatCannotBeHeldGiveTheEmptyState) {
  const std::string empty = Make("empty.wav", "-r 44100 -c 1 -b 16", "trim 0 0");
  const std::string text = dir.File("notes.wav");
  WriteBytes(text, Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::string float32 =
      Make("float.wav", "-r 44100 -c 1 -e floating-point -b 32", "synth 0.01 sine 440");
  const std::string locked = Make("locked.wav", "-r 44100 -c 1 -b 16", "synth 0.01 sine 440");
  ::chmod(locked.c_str(), 0);
  const bool canLock = ::access(locked.c_str(), R_OK) != 0; // root reads anything
  // A header that claims a data chunk of 1.5 GB, in a sparse file that
  // really is that long: refused before any memory is asked for.
  const std::string huge = dir.File("huge.wav");
  Bytes header = Riff({Fmt(1, 1, 44100, 16)});
  const Bytes data = Chunk("data", {}, 0x60000000);
  header.insert(header.end(), data.begin(), data.end());
  header[4] = header[5] = header[6] = header[7] = 0; // RIFF size 0: as long as the file
  WriteBytes(huge, header);
  ASSERT_EQ(::truncate(huge.c_str(), off_t(header.size()) + 0x60000000), 0);

  struct Case {
    std::string name;
    PFSampleStatus status;
    const char* says;
  };
  std::vector<Case> cases = {
      {"", PFSampleStatus::NoFile, ""},
      {empty, PFSampleStatus::Loaded, ""},
      {dir.File("gone.wav"), PFSampleStatus::Missing, "cannot be found"},
      {dir.path.string(), PFSampleStatus::Missing, "cannot be found"},
      {text, PFSampleStatus::Unsupported, "is not an 8- or 16-bit PCM wave file"},
      {float32, PFSampleStatus::Unsupported, "is not an 8- or 16-bit PCM wave file"},
      {huge, PFSampleStatus::TooLarge, "is too large to hold in memory"},
  };
  if (canLock) cases.push_back({locked, PFSampleStatus::Unreadable, "cannot be read"});
  const std::uint64_t mark = PFSampleLoadMark();
  for (const Case& c : cases) {
    Holder h;
    h.Load(c.name); // every case from a fresh slot
    const PFSampleData& d = h.slot.Data();
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_FALSE(d.Playable()) << c.name;
    EXPECT_EQ(d.frames, 0u) << c.name;
    const PFSampleSlot::Outcome o = h.slot.LastOutcome();
    EXPECT_EQ(o.status, c.status) << c.name;
    if (*c.says)
      EXPECT_EQ(o.message, "The sound file \"" + c.name + "\" " + c.says + ".");
    else
      EXPECT_EQ(o.message, "") << c.name;
  }
  // The failures since the mark, once each.
  const std::vector<std::string> failures = PFSampleLoadFailures(mark);
  EXPECT_EQ(failures.size(), canLock ? 6u : 5u);
  EXPECT_TRUE(PFSampleLoadFailures(PFSampleLoadMark()).empty());
}

// A load replaces the data at the start of a block, never in between; a
// name written without a request is asked for by the next block itself.
TEST_F(SampleFile, NewDataArrivesAtABlocksStart) {
  const std::string a = Make("a.wav", "-r 44100 -c 1 -b 16", "synth 0.1 sine 440");
  const std::string b = Make("b.wav", "-r 44100 -c 2 -b 16", "synth 0.2 sine 440");
  Holder h;
  EXPECT_FALSE(h.slot.Data().Playable());
  h.file.SetValue(a);
  h.slot.Request();
  EXPECT_FALSE(h.file.IsChanged());
  PFWaitForSampleLoads();
  EXPECT_FALSE(h.slot.Data().Playable()); // waiting for its block
  EXPECT_TRUE(h.slot.TakeAtBlockStart());
  EXPECT_EQ(h.slot.Data().frames, 4410u);
  EXPECT_FALSE(h.slot.TakeAtBlockStart());

  // Unchanged names ask for nothing.
  h.slot.RequestIfChanged();
  EXPECT_FALSE(PFSampleLoadsPending());

  h.file.SetValue(b); // no request: the block sees the changed name
  EXPECT_FALSE(h.slot.TakeAtBlockStart());
  EXPECT_FALSE(h.file.IsChanged());
  PFWaitForSampleLoads();
  EXPECT_EQ(h.slot.Data().frames, 4410u); // the old data plays on
  EXPECT_TRUE(h.slot.TakeAtBlockStart());
  EXPECT_EQ(h.slot.Data().frames, 8820u);
  EXPECT_EQ(h.slot.Data().channels, 2);

  // A slot that goes while its load is asked for leaves nothing pending.
  {
    Holder gone;
    gone.file.SetValue(b);
    gone.slot.Request();
  }
  PFWaitForSampleLoads();
  EXPECT_FALSE(PFSampleLoadsPending());
}

// A processor in a document's graph that notes, block by block, whether it
// had its sound.
class Listener final : public SXSignalProcessor {
public:
  explicit Listener(SXDynSigContext* graph) : SXSignalProcessor(graph, 0, 0) {}
  void Process() override {
    slot.TakeAtBlockStart();
    heard.push_back(slot.Data().frames);
  }
  SXCStringProperty File;
  PFSampleSlot slot{File, PFSampleLayout::Interleaved16};
  std::vector<std::uint32_t> heard;
};

TEST_F(SampleFile, TheOfflineRenderWaitsForLoads) {
  const std::string path = Make("long.wav", "-r 48000 -c 2 -b 16", "synth 8 sine 440");
  PFDocument doc(nullptr, nullptr);
  auto* listener = new Listener(nullptr); // the graph owns it once added
  {
    std::lock_guard hold(doc.GetGraph()->lock);
    listener->SetContext(doc.GetGraph());
    doc.GetGraph()->RebuildUpdateList();
  }
  std::vector<std::int16_t> buffer(2 * 4 * SXBlockSize);
  constexpr std::uint32_t frames = 8 * 48000;

  // Asked for before the render: there from the first block.
  listener->File.SetValue(path);
  listener->slot.Request();
  RenderChunk(doc, buffer.data(), 2 * SXBlockSize);
  EXPECT_EQ(listener->heard, (std::vector<std::uint32_t>{frames, frames}));

  // Named without a request: the block that sees the name asks, the next
  // one plays it, however long the reading takes.
  listener->heard.clear();
  listener->File.SetValue(dir.File("gone.wav"));
  RenderChunk(doc, buffer.data(), 2 * SXBlockSize);
  listener->File.SetValue(path);
  RenderChunk(doc, buffer.data(), 2 * SXBlockSize);
  EXPECT_EQ(listener->heard, (std::vector<std::uint32_t>{frames, 0, 0, frames}));
}

} // namespace
