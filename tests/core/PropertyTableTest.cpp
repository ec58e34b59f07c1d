/*
 * Tests property tables, which map an index or a name to a property of one object and write and
 * read the persistent values as a list in braces. A static table takes its class information from
 * a ClassInfo that Bind fills once through a lambda, so each instance finds its own members at the
 * positions registered for the first. A dynamic table holds properties added at run time, with
 * names from its ClassInfo. Indices and names it cannot resolve lead to one shared fallback
 * property.
 */
#include "core/PropertyTable.h"
#include "core/Units.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Laid out as a processor is: properties around the table member, one of them
// (Freeze) not persistent.
struct Granulator {
  SXDoubleProperty Density{0.5};
  SXStaticPropertyTable Table;
  SXBoolProperty Freeze{false};
  SXDoubleProperty Pitch{1.0};
  SXIntProperty Voices{440};

  static SXStaticPropertyTable::ClassInfo Info;

  SXPropertyTable* GetPropertyTable() {
    return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(Table, Density, "Density", SXFractionUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(Table, Freeze, "Freeze", SXAbstractUnits::Instance, 0.0, 1.0, false);
      info.AddProperty(Table, Pitch, "Pitch", SXTranspositionUnits::Instance, 0.5, 2.0, true);
      info.AddProperty(Table, Voices, "Voices", SXAbstractUnits::Instance, 1.0, 1000.0, true);
    });
  }
};
SXStaticPropertyTable::ClassInfo Granulator::Info;

std::string TextOf(const SXPropertyTable& table) {
  std::ostringstream os;
  os << table;
  return os.str();
}

} // namespace

TEST(PropertyTable, FindsMembersByIndexAndName) {
  Granulator a, b;
  SXPropertyTable* ta = a.GetPropertyTable();
  SXPropertyTable* tb = b.GetPropertyTable();
  // Bind registered through a and returned early for b, leaving four entries, three of them
  // persistent.
  EXPECT_EQ(Granulator::Info.entries.size(), 4u) << "a second instance registers nothing more";
  ASSERT_EQ(ta->GetPropertyCount(), 4);
  EXPECT_EQ(ta->GetPersistentCount(), 3);

  EXPECT_EQ(&ta->GetProperty(0), &a.Density) << "a member before the table";
  EXPECT_EQ(&ta->GetProperty(3), &a.Voices);
  EXPECT_EQ(&tb->GetProperty(3), &b.Voices) << "offsets hold for every instance";
  EXPECT_EQ(&tb->FindProperty("Pitch"), &b.Pitch);
  EXPECT_EQ(ta->IndexOf("Freeze"), 1);

  const SXPropertyInfo* info = ta->GetPropertyInfo(2);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name, "Pitch");
  // The type id comes without the changed bit, whereas a property's GetFlags carries it while the
  // property is marked.
  EXPECT_EQ(info->typeId, SXProperty::DoubleType) << "no changed bit in the type id";
  EXPECT_EQ(info->units, &SXTranspositionUnits::Instance);
  EXPECT_EQ(info->minimum, 0.5);
  EXPECT_EQ(info->maximum, 2.0);
  EXPECT_FALSE(ta->GetPropertyInfo(1)->persistent);
  // Index 4 is one past the last property, so no information comes back.
  EXPECT_EQ(ta->GetPropertyInfo(4), nullptr);
}

TEST(PropertyTable, UnknownLookupsGiveTheFallback) {
  Granulator g;
  SXPropertyTable* t = g.GetPropertyTable();
  SXBoolProperty& fallback = SXPropertyTable::FallbackProperty();
  EXPECT_EQ(&t->FindProperty("Nope"), &fallback);
  EXPECT_EQ(t->IndexOf("Nope"), -1);
  EXPECT_EQ(&t->GetProperty(4), &fallback);
  // The cast turns -1 into the largest unsigned index, which must fall back rather than wrap to a
  // valid one.
  EXPECT_EQ(&t->GetProperty(static_cast<unsigned>(-1)), &fallback);
  EXPECT_TRUE(fallback.GetValue());

  SXStaticPropertyTable unbound; // still on the shared empty class information
  EXPECT_EQ(unbound.GetPropertyCount(), 0);
  EXPECT_EQ(&unbound.GetProperty(0), &fallback);
}

TEST(PropertyTable, RepeatedNameKeepsItsFirstIndex) {
  struct Twice {
    SXStaticPropertyTable Table;
    SXIntProperty A, B;
  } t;
  SXStaticPropertyTable::ClassInfo info;
  info.AddProperty(t.Table, t.A, "Same", SXAbstractUnits::Instance, 0, 1, true);
  info.AddProperty(t.Table, t.B, "Same", SXAbstractUnits::Instance, 0, 1, true);
  // This ClassInfo is built by hand and set directly, without Bind. Both entries count, and a name
  // lookup stops at the first match.
  t.Table.SetClassInfo(&info);
  EXPECT_EQ(t.Table.IndexOf("Same"), 0);
  EXPECT_EQ(t.Table.GetPropertyCount(), 2);
}

TEST(PropertyTable, WritesPersistentValuesOnly) {
  Granulator g;
  g.Freeze.SetValue(true);
  // Freeze is true but not persistent, so three values appear; Pitch 1.0 is written as 1.
  EXPECT_EQ(TextOf(*g.GetPropertyTable()), "{ 0.5, 1, 440 }");
  SXStaticPropertyTable empty;
  EXPECT_EQ(TextOf(empty), "{  }");
}

TEST(PropertyTable, ReadsTexts) {
  struct Case {
    const char* text;
    bool good;
    double density, pitch;
    int voices;
  };
  const Case cases[] = {
      {"{ 0.25, 2, 8 }", true, 0.25, 2.0, 8},
      {"{0.25,2,8}", true, 0.25, 2.0, 8},
      {"{ 0.25 }", true, 0.25, 1.0, 440},               // the rest keep their values
      {"{ 0.25, 2, 8, 9, \"x\" }", true, 0.25, 2.0, 8}, // extra values passed over
      {"{ }", true, 0.5, 1.0, 440},
      {"{  }", true, 0.5, 1.0, 440},
      {"", false, 0.5, 1.0, 440},
      {"0.25, 2, 8 }", false, 0.5, 1.0, 440},
      {"{ 0.25, 2", false, 0.25, 2.0, 440},     // ends before the brace
      {"{ 0.25, 2, 8, 9", false, 0.25, 2.0, 8}, // ends while skipping
      {"{ 0.25; 2 }", false, 0.25, 1.0, 440},
      {"{ 0.25, x }", false, 0.25, 1.0, 440},
  };
  // Each case starts from 0.5, 1.0 and 440. A short list keeps the rest, extra values are skipped,
  // and spaces are optional. A text without the opening brace reads nothing, while a break, a bad
  // separator or a bad value fails the stream after keeping what came before it.
  for (const auto& c : cases) {
    Granulator g;
    g.Freeze.SetValue(true);
    std::istringstream is(c.text);
    is >> *g.GetPropertyTable();
    EXPECT_EQ(static_cast<bool>(is), c.good) << c.text;
    EXPECT_EQ(g.Density.GetValue(), c.density) << c.text;
    EXPECT_EQ(g.Pitch.GetValue(), c.pitch) << c.text;
    EXPECT_EQ(g.Voices.GetValue(), c.voices) << c.text;
    EXPECT_TRUE(g.Freeze.GetValue()) << "the non-persistent switch is never read: " << c.text;
  }
}

TEST(PropertyTable, ReadMarksOnlyWhatItReaches) {
  Granulator g;
  SXPropertyTable* t = g.GetPropertyTable();
  // Every change mark is cleared first, so only the read's marks remain.
  for (int i = 0; i < 4; ++i) t->GetProperty(i).ClearChanged();
  std::istringstream is("{ 0.1, 1.5 }");
  ASSERT_TRUE(is >> *t);
  EXPECT_TRUE(g.Density.IsChanged());
  EXPECT_FALSE(g.Freeze.IsChanged());
  EXPECT_TRUE(g.Pitch.IsChanged());
  // The two values go to the first two persistent properties, Density and Pitch. Freeze is stepped
  // over and Voices is never reached.
  EXPECT_FALSE(g.Voices.IsChanged());
}

TEST(PropertyTable, EmptyTableReadsItsTexts) {
  SXStaticPropertyTable empty;
  for (const char* text : {"{ }", "{  }", "{ 1, 2 }"}) {
    std::istringstream is(text);
    // With no persistent properties, any values inside the braces are skipped, so all three texts
    // read.
    EXPECT_TRUE(is >> empty) << text;
  }
  std::istringstream unterminated("{ 1");
  // Skipping runs into the end of the text before a closing brace, which fails the stream.
  EXPECT_FALSE(unterminated >> empty);
}

TEST(DynamicPropertyTable, ServesParametersKnownAtRunTime) {
  SXDynamicPropertyTable::ClassInfo info;
  info.AddProperty("Cutoff");
  info.AddProperty("Reso");
  info.AddProperty("Cutoff");
  // The third name repeats the first; IndexOf below gives the earlier index, 0.
  info.initialised = true;
  SXDynamicPropertyTable table(&info);
  for (double v : {0.25, 0.5, 0.75}) table.AddProperty(std::make_unique<SXDoubleProperty>(v));

  EXPECT_EQ(table.GetPropertyCount(), 3);
  EXPECT_EQ(table.GetPersistentCount(), 3);
  EXPECT_EQ(table.IndexOf("Cutoff"), 0);
  EXPECT_EQ(table.IndexOf("Nope"), -1);
  EXPECT_EQ(&table.FindProperty("Reso"), &table.GetProperty(1));
  EXPECT_EQ(&table.GetProperty(3), &SXPropertyTable::FallbackProperty());
  const SXPropertyInfo* d = table.GetPropertyInfo(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->typeId, SXProperty::DoubleType);
  EXPECT_EQ(d->units, &SXAbstractUnits::Instance);
  // Each of these properties gets the same information: double type, abstract units, maximum 1.0,
  // persistent.
  EXPECT_EQ(d->maximum, 1.0);
  EXPECT_TRUE(d->persistent);

  EXPECT_EQ(TextOf(table), "{ 0.25, 0.5, 0.75 }");
  std::istringstream is("{ 0.1, 0.2 }");
  ASSERT_TRUE(is >> table);
  EXPECT_EQ(static_cast<SXDoubleProperty&>(table.GetProperty(1)).GetValue(), 0.2);
  // The read list holds two values, so the third property keeps 0.75.
  EXPECT_EQ(static_cast<SXDoubleProperty&>(table.GetProperty(2)).GetValue(), 0.75);

  // An instance with fewer parameters than its type describes.
  SXDynamicPropertyTable none(&info);
  EXPECT_EQ(TextOf(none), "{  }");
  // Lookups reach only the properties the instance holds, so a name the ClassInfo knows still
  // gives -1 here.
  EXPECT_EQ(none.IndexOf("Reso"), -1);
  EXPECT_EQ(none.GetPropertyInfo(0), nullptr);
}
