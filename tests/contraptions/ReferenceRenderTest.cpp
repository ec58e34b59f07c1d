// The reference renders: ten seconds of the reference chain R1 (tone, Flanger,
// NastyReverb) and of the aux-bus document, as the export renders them, must
// give exactly the samples recorded in tests/data. Any change to the sound
// path that alters a single bit shows up here, with the stretch where it
// starts. PF_WRITE_REFERENCE_RENDERS=1 rewrites the files from the code as it
// is; do that only for a deliberate change of the sound, in a commit of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contraptions/Catalogue.h"
#include "core/Noise.h"
#include "core/Signal.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "support/QuietDialogs.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t BlocksPerLine = 16;
constexpr std::uint32_t Lines = 108; // 1728 blocks, 10.03 s
constexpr std::uint32_t Seed = 1;

// FNV-1a over the bit patterns of the samples, so -0 and 0 or two NaNs differ.
struct Digest {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  float peak = 0.0f;
  void Take(const SXSignal& s) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &s[i], sizeof bits);
      for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 0x100000001b3ull;
      peak = std::max(peak, std::fabs(s[i]));
    }
  }
};

// One line per 16 blocks: its index, the left and right digests and peaks.
std::vector<std::string> Render(const std::string& fixture) {
  RegisterAllContraptionMakers();
  SXSetClockSeedForTesting(Seed);
  QuietDialogs dialogs;
  std::vector<std::string> lines;
  {
    PFDocument doc(&dialogs, nullptr);
    EXPECT_TRUE(doc.OpenFile((fs::path(PF_TEST_DATA_DIR) / fixture).string()));
    // As the export starts a timed segment.
    doc.ResetProcessors();
    doc.StartClock();
    doc.SetClockPosition(0.0);
    for (std::uint32_t n = 0; n < Lines; ++n) {
      Digest left, right;
      RenderBlocks(doc, BlocksPerLine, [&](const SXSignal& l, const SXSignal& r) {
        left.Take(l);
        right.Take(r);
      });
      char line[128];
      std::snprintf(line, sizeof line, "%u %016" PRIx64 " %016" PRIx64 " %.9g %.9g", n, left.hash, right.hash,
                    double(left.peak), double(right.peak));
      lines.push_back(line);
    }
  }
  SXSetClockSeedForTesting(std::nullopt);
  return lines;
}

// Returns the render's last line, for a look at what it holds.
std::string CheckAgainstReference(const std::string& fixture, const std::string& reference) {
  const std::vector<std::string> rendered = Render(fixture);
  const fs::path path = fs::path(PF_TEST_DATA_DIR) / reference;
  if (std::getenv("PF_WRITE_REFERENCE_RENDERS")) {
    std::ofstream out(path);
    out << "# " << fixture << ", seed " << Seed << ", " << BlocksPerLine
        << " blocks a line: index, FNV-1a of the left and right samples' bits, left and right peaks\n";
    for (const auto& line : rendered) out << line << '\n';
    EXPECT_TRUE(out.good());
    return rendered.back();
  }
  std::ifstream in(path);
  EXPECT_TRUE(in) << "missing " << path;
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  EXPECT_EQ(expected.size(), rendered.size());
  for (std::size_t i = 0; i < std::min(expected.size(), rendered.size()); ++i) {
    if (rendered[i] == expected[i]) continue;
    ADD_FAILURE() << "first difference in blocks " << i * BlocksPerLine << " to "
                  << (i + 1) * BlocksPerLine - 1 << "\n  rendered: " << rendered[i]
                  << "\n  expected: " << expected[i];
    break;
  }
  return rendered.back();
}

struct LastLine {
  std::string left, right;
  float leftPeak = 0.0f, rightPeak = 0.0f;
};

LastLine Parse(const std::string& line) {
  LastLine p;
  unsigned n = 0;
  char l[17] = {}, r[17] = {};
  EXPECT_EQ(std::sscanf(line.c_str(), "%u %16s %16s %f %f", &n, l, r, &p.leftPeak, &p.rightPeak), 5);
  p.left = l;
  p.right = r;
  return p;
}

// The look at the last line guards the references themselves: a chain that
// fell silent would match a silent reference for ever.
TEST(ReferenceRenderTest, ReferenceChainR1IsUnchanged) {
  const LastLine last = Parse(CheckAgainstReference("render_r1.pfg", "render_r1.reference"));
  EXPECT_GT(last.leftPeak, 0.1f);
  EXPECT_GT(last.rightPeak, 0.1f);
  EXPECT_NE(last.left, last.right); // the reverb's two sides differ
}

TEST(ReferenceRenderTest, AuxBusDocumentIsUnchanged) {
  const LastLine last = Parse(CheckAgainstReference("render_aux_busses.pfg", "render_aux_busses.reference"));
  EXPECT_NEAR(last.leftPeak, 0.5f, 0.01f); // the tone at its amplitude, aux returns silent
  EXPECT_EQ(last.left, last.right);
}

} // namespace
