// Stored values no control can give (a hand-edited document, a stray
// controller) and clocks no transport gives (tempos past any tick rate,
// positions past an int, NaN): the sequencers and synthesisers play on
// without NaN, hang or a read outside a table. Run in the sanitizer build too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "LibraryTestKit.h"

namespace {

using namespace librarykit;

const char* const kTypes[] = {"Drums", "Bassline", "10Harmonics", "Arpeggiator"};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Values of each kind; index i of every list is used together.
const double kDoubles[] = {kNaN, kInf, -kInf, 1e300, -1e300, -1.0, 0.0};
const std::int32_t kInts[] = {kIntMin, kIntMax, -1, -7, 1 << 30, kIntMin + 1, 0};
const std::int8_t kChars[] = {-128, 127, -1, -36, 0, 1, 0};

void Set(SXProperty& p, std::size_t i) {
  if (auto* d = dynamic_cast<SXDoubleProperty*>(&p)) d->SetValue(kDoubles[i]);
  if (auto* n = dynamic_cast<SXIntProperty*>(&p)) n->SetValue(kInts[i]);
  if (auto* b = dynamic_cast<SXBoolProperty*>(&p)) b->SetValue(i % 2 == 0);
  if (auto* c = dynamic_cast<SX8CharsProperty*>(&p)) {
    SX8CharsProperty::Values v;
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = kChars[(i + k) % std::size(kChars)];
    c->SetValues(v);
  }
}

struct Clock {
  const char* name;
  double position, samplesPerTick;
};
const Clock kClocks[] = {
    {"120 bpm", 0.0, 918.75},
    {"a tick per sample", 0.0, 0.5},
    {"past an int of ticks", 2147483647.0 - 300.0, 4.0},
    {"before position 0", -1000.5, 7.0},
    {"NaN position", kNaN, 918.75},
    {"past any tick", 1e300, 918.75},
};

// Every level up, so the voices sound.
void Raise(SXSignalProcessor& p) {
  SXPropertyTable* t = p.GetPropertyTable();
  for (int i = 0; i < t->GetPropertyCount(); ++i) {
    const std::string& name = t->GetPropertyInfo(i)->name;
    if (name.rfind("Volume", 0) == 0 || name == "Gain")
      if (auto* d = dynamic_cast<SXDoubleProperty*>(&t->GetProperty(unsigned(i)))) d->SetValue(1.0);
  }
}

// Runs a few blocks; every sample finite and within reason.
void ExpectPlays(Clocked<SXSignalProcessor>& c, const std::string& what) {
  const Health played = HealthOf(c.Run(12));
  EXPECT_EQ(played.broken, 0) << what;
  EXPECT_LT(played.peak, 100.0) << what;
}

TEST(SequencerStoredValues, EachValueAloneAndAllAtOncePlayOnAtAnyClock) {
  const SXSignal in = SteadyInput();
  for (const char* type : kTypes) {
    for (const Clock& clock : kClocks) {
      const std::string where = std::string(type) + " at " + clock.name;
      auto made = [&] {
        auto c = std::make_unique<Clocked<SXSignalProcessor>>(type);
        c->graph.samplesPerTick = clock.samplesPerTick;
        c->Locate(clock.position);
        for (int k = 0; k < c->processor->InletCount(); ++k) c->Feed(k, in);
        return c;
      };
      const auto probe = made();
      SXPropertyTable* table = probe->processor->GetPropertyTable();
      for (int p = 0; p < table->GetPropertyCount(); ++p) {
        for (std::size_t i = 0; i < std::size(kDoubles); ++i) {
          auto c = made();
          SXProperty& property = c->processor->GetPropertyTable()->GetProperty(unsigned(p));
          // Sounding first, so the value meets a voice at work.
          Raise(*c->processor);
          c->Run(2);
          Set(property, i);
          ExpectPlays(*c, where + ", " + table->GetPropertyInfo(p)->name + " #" + std::to_string(i));
        }
      }
      for (std::size_t i = 0; i < std::size(kDoubles); ++i) {
        auto c = made();
        SXPropertyTable* t = c->processor->GetPropertyTable();
        for (int p = 0; p < t->GetPropertyCount(); ++p) Set(t->GetProperty(unsigned(p)), i);
        ExpectPlays(*c, where + ", all #" + std::to_string(i));
      }
    }
  }
}

} // namespace
