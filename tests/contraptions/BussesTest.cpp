// The busses: plain sums of whatever inlets are connected, a stereo pair with
// one side connected heard on both sides, nothing stale left in the outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryTestKit.h"

namespace {

using namespace librarykit;

TEST(Busses, SumTheConnectedInletsWithoutScaling) {
  struct Case {
    const char* type;
    std::vector<int> fed;
    std::vector<int> left, right; // the inlets each output sums
  };
  const Case cases[] = {
      {"M2Buss", {}, {}, {}},
      {"M3Buss", {2}, {2}, {}},
      {"M4Buss", {0}, {0}, {}},
      {"M12Buss", {3, 11}, {3, 11}, {}},
      {"M12Buss", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}},
      {"S2Buss", {}, {}, {}},
      {"S2Buss", {1}, {1}, {1}},
      {"S3Buss", {4}, {4}, {4}},
      {"S4Buss", {0, 1, 5}, {0, 5}, {1, 5}},
      {"S6Buss", {10, 11}, {10}, {11}},
      {"S12Buss", {0, 3, 22, 23}, {0, 3, 22}, {0, 3, 23}},
  };
  const Tones tones(24);
  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " " + std::to_string(&c - cases);
    Made<SXSignalProcessor> buss(c.type);
    EXPECT_EQ(buss.processor->GetPropertyTable()->GetPropertyCount(), 0);
    // Every inlet connected for one block first: nothing of it may stay.
    for (int i = 0; i < buss.processor->InletCount(); ++i) buss.Feed(i, tones[i]);
    buss.processor->Process();
    for (int i = 0; i < buss.processor->InletCount(); ++i) buss.Feed(i, SXSilentSignal);
    for (int i : c.fed) buss.Feed(i, tones[i]);
    buss.processor->Process();
    for (int o = 0; o < buss.processor->OutletCount(); ++o) {
      const std::vector<int>& sum = o == 0 ? c.left : c.right;
      for (std::uint32_t j = 0; j < SXBlockSize; ++j) {
        float want = 0.0f;
        for (int i : sum) want += tones[i][j];
        ASSERT_FLOAT_EQ(buss.Out(o)[j], want) << what << " outlet " << o << " sample " << j;
      }
    }
  }
}

// A single source passes bit for bit, values beyond 1 included.
TEST(Busses, OneConnectedInletIsCopiedExactly) {
  SXSignal loud;
  for (std::uint32_t j = 0; j < SXBlockSize; ++j) loud[j] = 3.0f + j * 1e-3f;
  for (int inlet = 0; inlet < 12; ++inlet) {
    Made<SXSignalProcessor> buss("M12Buss");
    buss.Feed(inlet, loud);
    buss.processor->Process();
    for (std::uint32_t j = 0; j < SXBlockSize; ++j) ASSERT_EQ(buss.Out()[j], loud[j]) << inlet;
  }
}

} // namespace
