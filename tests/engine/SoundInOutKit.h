// A document with SoundIn and SoundOut, and small 16-bit stereo 44.1 kHz files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ContraptionTestKit.h"
#include "WaveTestFiles.h"
#include "engine/IOPool.h"
#include "engine/SoundIn.h"
#include "engine/SoundOut.h"
#include "engine/SoundfilePaths.h"
#include "engine/WaveFile.h"

namespace soundio {

// A document saved in "song/" under `root` while the program runs in
// "elsewhere/", for as long as it lives.
class SongFolder {
public:
  explicit SongFolder(const std::filesystem::path& root) : started_(std::filesystem::current_path()) {
    std::filesystem::create_directories(root / "song");
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::current_path(root / "elsewhere");
    SetSoundfileDocumentFolder((root / "song" / "song.pfg").string());
  }
  ~SongFolder() {
    SetSoundfileDocumentFolder("");
    std::filesystem::current_path(started_);
  }

private:
  std::filesystem::path started_;
};

// The built-in types (SoundIn and SoundOut among them) and the test types.
inline void RegisterMakers() { testkit::RegisterTestMakers(); }

// Interleaved 16-bit stereo at 44100 Hz.
inline void WriteStereo(const std::string& path, const std::vector<int>& samples) {
  using namespace wavetest;
  WriteBytes(path, Riff({Fmt(1, 2, 44100, 16), Chunk("data", Samples16(samples))}));
}

// Frame i holds (i % 1000 + 1, -(i % 1000 + 1)): easy to find again.
inline std::vector<int> Ramp(std::uint32_t frames) {
  std::vector<int> s;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const int v = int(i % 1000) + 1;
    s.push_back(v);
    s.push_back(-v);
  }
  return s;
}

inline std::uint32_t FramesIn(const std::string& path) {
  WaveFileStats stats;
  ReadWaveFileStats(path.c_str(), stats);
  return stats.valid ? stats.frames : 0;
}

// The 16-bit samples of the data chunk of a canonical file.
inline std::vector<std::int16_t> SamplesIn(const std::string& path) {
  const wavetest::Bytes b = wavetest::ReadBytes(path);
  std::vector<std::int16_t> s;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(std::int16_t(b[i] | (b[i + 1] << 8)));
  return s;
}

struct DocumentTest : ::testing::Test {
  void SetUp() override { RegisterMakers(); }

  PFContraption* Make(std::string_view type) { return doc.NewContraptionNamed(type, {}); }
  PFSoundIn& In(PFContraption* c) { return testkit::ProcessorOf<PFSoundIn>(c); }
  PFSoundOut& Out(PFContraption* c) { return testkit::ProcessorOf<PFSoundOut>(c); }
  // What the engine does per block: SoundIn first, then the graph.
  void Block(PFSoundIn* in = nullptr) {
    float l = 0.0f, r = 0.0f;
    if (in) in->FillFromDevice(nullptr, 0, 0, l, r);
    doc.ProcessBlock();
  }
  void Blocks(int n, PFSoundIn* in = nullptr) {
    for (int i = 0; i < n; ++i) Block(in);
  }
  // Under the graph lock, as the editor does.
  template <class F> void Locked(F&& f) {
    std::lock_guard hold(doc.GetGraph()->lock);
    f();
  }

  wavetest::TempDir dir;
  testkit::Dialogs dialogs;
  PFDocument doc{&dialogs, nullptr};
};

// A test tone into both inputs of a SoundOut, which records to a file of the
// given name in the test's folder.
struct ToneIntoSoundOutTest : DocumentTest {
  explicit ToneIntoSoundOutTest(std::string fileName) : fileName(std::move(fileName)) {}
  void SetUp() override {
    DocumentTest::SetUp();
    gen = Make("TestGen");
    out = Make("SoundOut");
    ASSERT_TRUE(doc.Connect(gen, 0, out, 0));
    ASSERT_TRUE(doc.Connect(gen, 0, out, 1));
    path = dir.File(fileName);
  }

  std::string fileName;
  PFContraption* gen = nullptr;
  PFContraption* out = nullptr;
  std::string path;
};

} // namespace soundio
