/*
 * Tests SXPreset, which keeps a copy of a processor's persistent property values apart from the
 * processor. Capture copies the values in, Recall writes them back, Clear empties the preset, and
 * the stream operators write and read the stored list as text. Delay binds its class information
 * through Info.Bind and holds one non-persistent switch, Freeze, which no preset stores.
 */
#include "core/Preset.h"
#include "core/PropertyTable.h"
#include "core/Units.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Delay {
  SXStaticPropertyTable Table;
  SXDoubleProperty Time{250.0};
  SXBoolProperty Freeze{false}; // not persistent
  SXRangeProperty Spread{0.25f, 0.75f};
  SXCStringProperty File{"tape.wav"};

  static SXStaticPropertyTable::ClassInfo Info;

  SXPropertyTable* GetPropertyTable() {
    // The order of the AddProperty calls is the order of the values in preset text.
    return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(Table, Time, "Time", SXTimeMillisecondsUnits::Instance, 0.0, 2000.0, true);
      info.AddProperty(Table, Freeze, "Freeze", SXAbstractUnits::Instance, 0.0, 1.0, false);
      info.AddProperty(Table, Spread, "Spread", SXFractionUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(Table, File, "File", SXAbstractUnits::Instance, 0.0, 0.0, true);
    });
  }
};
SXStaticPropertyTable::ClassInfo Delay::Info;

std::string TextOf(const SXPreset& p) {
  std::ostringstream os;
  os << p;
  return os.str();
}

} // namespace

TEST(Preset, NewPresetIsEmpty) {
  Delay d;
  SXPreset p(d.GetPropertyTable());
  EXPECT_FALSE(p.IsSet());
  // An unset preset writes braces around two spaces, and Recall on it leaves the processor as it
  // is.
  EXPECT_EQ(TextOf(p), "{  }");
  d.Time.SetValue(10.0);
  p.Recall();
  EXPECT_EQ(d.Time.GetValue(), 10.0);
}

TEST(Preset, CaptureAndRecall) {
  Delay d;
  SXPreset p(d.GetPropertyTable());
  p.Capture();
  ASSERT_TRUE(p.IsSet());
  EXPECT_EQ(TextOf(p), "{ 250, 0.25 0.75, \"tape.wav\" }");

  d.Time.SetValue(10.0);
  d.Spread.SetValue(0.0f, 1.0f);
  d.File.SetValue("other.wav");
  d.Freeze.SetValue(true);
  d.Time.ClearChanged();
  p.Recall();
  EXPECT_EQ(d.Time.GetValue(), 250.0);
  // Recall marks each value it writes as changed.
  EXPECT_TRUE(d.Time.IsChanged());
  EXPECT_EQ(d.Spread.GetHigh(), 0.75f);
  EXPECT_EQ(d.File.GetText(), "tape.wav");
  EXPECT_TRUE(d.Freeze.GetValue()) << "non-persistent values are not part of a preset";
}

TEST(Preset, SecondCaptureOverwritesTheStoredValues) {
  Delay d;
  SXPreset p(d.GetPropertyTable());
  p.Capture();
  d.Time.SetValue(99.0);
  p.Capture();
  d.Time.SetValue(1.0);
  p.Recall();
  EXPECT_EQ(d.Time.GetValue(), 99.0);
  p.Clear();
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(TextOf(p), "{  }");
}

TEST(Preset, ReadsTexts) {
  struct Case {
    const char* text;
    bool good;
    bool set;
    const char* stored; // the preset's text afterwards
  };
  // The processor holds Time 250, Spread 0.25 0.75, File "tape.wav".
  const Case cases[] = {
      {"{ 100, 0 1, \"a.wav\" }", true, true, "{ 100, 0 1, \"a.wav\" }"},
      {"{ 100 }", true, true, "{ 100, 0.25 0.75, \"tape.wav\" }"},
      {"{ 100, 0 1, \"a.wav\", 7, 8 }", true, true, "{ 100, 0 1, \"a.wav\" }"},
      {"{ }", true, false, "{  }"},
      {"{  }", true, false, "{  }"},
      {"100 }", false, false, "{  }"},
      {"{ 100, 0 1", false, true, "{ 100, 0 1, \"tape.wav\" }"},
      {"{ 100, 0 1, \"a.wav\", 7", false, true, "{ 100, 0 1, \"a.wav\" }"},
      {"{ 100 ; }", false, true, "{ 100, 0.25 0.75, \"tape.wav\" }"},
  };
  // A short list takes the rest from the processor's current values, extra values are dropped, and
  // an empty list leaves the preset unset. A text without its opening brace stores nothing. A text
  // that breaks off or holds a wrong separator fails, yet still stores what came before.
  for (const auto& c : cases) {
    Delay d;
    SXPreset p(d.GetPropertyTable());
    std::istringstream is(c.text);
    is >> p;
    EXPECT_EQ(static_cast<bool>(is), c.good) << c.text;
    EXPECT_EQ(p.IsSet(), c.set) << c.text;
    EXPECT_EQ(TextOf(p), c.stored) << c.text;
    EXPECT_EQ(d.Time.GetValue(), 250.0) << "reading a preset does not touch the processor";
  }
}

TEST(Preset, EmptyTextClearsAStoredPreset) {
  Delay d;
  SXPreset p(d.GetPropertyTable());
  p.Capture();
  std::istringstream is("{ }");
  // Reading an empty list does not keep the earlier capture; it leaves the preset unset.
  ASSERT_TRUE(is >> p);
  EXPECT_FALSE(p.IsSet());
}

TEST(Preset, ProcessorWithoutPersistentValues) {
  SXStaticPropertyTable empty;
  SXPreset p(&empty);
  p.Capture();
  // Capture sets the preset even with nothing to store, and the preset still writes as an empty
  // list.
  EXPECT_TRUE(p.IsSet());
  EXPECT_EQ(TextOf(p), "{  }");
  std::istringstream is("{ 1, 2 }");
  // Values beyond the persistent count are passed over, so a longer list still reads.
  EXPECT_TRUE(is >> p);
  p.Recall();
}
