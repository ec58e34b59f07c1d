/*
 * Tests single properties: their type ids and changed bit, the text each kind writes and reads,
 * the escaping of quotes, backslashes and control characters in texts, and how plain writes, quiet
 * writes and assignment mark a change. The changed bit lives in the flags beside the type id.
 * Plain writes set it, and TestAndClearChanged reads and clears it in one step, which the last
 * test runs against a second thread. Text properties hand out their text as a handle that outlives
 * later replacements.
 */
#include "core/Property.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string TextOf(const SXProperty& p) {
  std::ostringstream os;
  p.Write(os);
  return os.str();
}

// Reads `text` into p and says whether the stream is still good.
bool ReadInto(SXProperty& p, const std::string& text) {
  std::istringstream is(text);
  // The result is the stream's state after Read, so true means the property's text was read
  // without a fault, whatever follows it.
  return static_cast<bool>(p.Read(is));
}

// A locale whose decimal point is a comma, as a user's might be.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // A stream honouring this locale would write 1234.5 as 1.234,5 and group the digits of 1234567;
  // the locale test checks that neither happens.
  std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(Property, EveryKindStartsChangedWithItsTypeId) {
  SXBoolProperty b;
  SXIntProperty i;
  SXDoubleProperty d;
  SXRangeProperty r;
  SXCStringProperty s;
  SX8CharsProperty e;
  const std::pair<SXProperty*, std::uint16_t> cases[] = {{&b, 0}, {&i, 1}, {&d, 2},
                                                         {&r, 3}, {&s, 5}, {&e, 6}};
  for (auto [p, id] : cases) {
    // While a property is marked changed, its flags carry 0x4000 on top of the type id; clearing
    // leaves the bare id.
    EXPECT_EQ(p->GetFlags(), 0x4000 | id);
    EXPECT_TRUE(p->TestAndClearChanged());
    EXPECT_EQ(p->GetFlags(), id);
    EXPECT_FALSE(p->TestAndClearChanged());
    auto clone = p->Clone();
    EXPECT_EQ(clone->GetFlags(), 0x4000 | id) << "a clone has its changed bit set";
  }
}

TEST(Property, WritesInTheDocumentForm) {
  SX8CharsProperty notes({1, -2, 3, 4, 5, 6, 7, 8});
  const std::pair<std::unique_ptr<SXProperty>, const char*> cases[] = {
      {std::make_unique<SXBoolProperty>(true), "1"},
      {std::make_unique<SXBoolProperty>(false), "0"},
      {std::make_unique<SXIntProperty>(-42), "-42"},
      {std::make_unique<SXDoubleProperty>(0.5), "0.5"},
      {std::make_unique<SXDoubleProperty>(0.1), "0.1"},
      {std::make_unique<SXDoubleProperty>(440.0), "440"},
      {std::make_unique<SXDoubleProperty>(0.00001), "1e-05"},
      {std::make_unique<SXDoubleProperty>(1234567.8), "1.23457e+06"},
      {std::make_unique<SXDoubleProperty>(3.14159265), "3.14159"},
      {std::make_unique<SXRangeProperty>(0.25f, 0.75f), "0.25 0.75"},
      {std::make_unique<SXCStringProperty>(), "\"\""},
      {std::make_unique<SXCStringProperty>("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {notes.Clone(), "1 -2 3 4 5 6 7 8 "},
  };
  // Doubles keep six significant digits and switch to exponent form for 0.00001 and 1234567.8.
  // Texts are quoted, with quotes and backslashes escaped. Each of the eight values ends in a
  // space, the last one too.
  for (const auto& [p, text] : cases) EXPECT_EQ(TextOf(*p), text);
}

TEST(Property, ReadsBackWhatItWrites) {
  SXDoubleProperty d(3.14159265);
  SXDoubleProperty back;
  ASSERT_TRUE(ReadInto(back, TextOf(d)));
  EXPECT_EQ(back.GetValue(), 3.14159) << "documents keep six significant digits";

  SXRangeProperty r(-1.5f, 2e-3f), r2;
  ASSERT_TRUE(ReadInto(r2, TextOf(r)));
  EXPECT_EQ(r2.GetLow(), -1.5f);
  EXPECT_EQ(r2.GetHigh(), 2e-3f);

  SXCStringProperty s("a\"b\\c"), s2("old");
  ASSERT_TRUE(ReadInto(s2, TextOf(s)));
  EXPECT_EQ(s2.GetText(), "a\"b\\c");

  SX8CharsProperty e({1, -2, 3, 4, 5, 6, 7, 8}), e2;
  ASSERT_TRUE(ReadInto(e2, TextOf(e)));
  EXPECT_EQ(e2.GetValues(), e.GetValues());

  SXIntProperty i;
  // Leading spaces are skipped and the number ends at the comma, with the read still good.
  ASSERT_TRUE(ReadInto(i, "  -17,"));
  EXPECT_EQ(i.GetValue(), -17);

  // Number forms that stream extraction accepts.
  const std::pair<const char*, double> doubles[] = {{"1.", 1.0}, {".5", 0.5},    {"-.5e-3", -0.0005},
                                                    {"+2", 2.0}, {"1E2", 100.0}, {"5e-400", 0.0}};
  for (auto [text, expected] : doubles) {
    SXDoubleProperty x(9.0);
    EXPECT_TRUE(ReadInto(x, text)) << text;
    // 5e-400 underflows and reads as 0 with the stream still good, whereas 1e400 among the
    // malformed cases fails.
    EXPECT_EQ(x.GetValue(), expected) << text;
  }
}

// Control characters (a Linux file name may hold a line feed) are written as
// \x and two hex digits, so no text breaks the line it is written on.
TEST(Property, TextsKeepControlCharactersOnOneLine) {
  std::vector<char> controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(char(c));
  controls.push_back(char(0x7f));
  const char* hex = "0123456789ABCDEF";
  for (char c : controls) {
    const auto u = static_cast<unsigned char>(c);
    const std::string text = std::string("a") + c + "b";
    SXCStringProperty s(""), back("old");
    s.SetValue(std::string_view(text));
    const std::string written = TextOf(s);
    // The hex digits are upper case, so a line feed, 10, is written as \x0A.
    EXPECT_EQ(written, std::string("\"a\\x") + hex[u >> 4] + hex[u & 0xf] + "b\"") << int(u);
    // The text after the closing quote checks that reading stops at that quote.
    ASSERT_TRUE(ReadInto(back, written + ", next")) << int(u);
    EXPECT_EQ(back.GetText(), text) << int(u);
  }
  SXCStringProperty all(""), back;
  std::string text(controls.begin(), controls.end());
  text += "\\x0A\"\xc3\xa9"; // an escape's look-alike, a quote, a two-byte letter
  all.SetValue(std::string_view(text));
  // The literal backslash before x0A is written escaped, so it reads back as text and not as a
  // line feed.
  ASSERT_TRUE(ReadInto(back, TextOf(all)));
  EXPECT_EQ(back.GetText(), text);
  ASSERT_TRUE(ReadInto(back, "\"\\x0a\\x1f\\x7f\""));
  EXPECT_EQ(back.GetText(), "\n\x1f\x7f") << "lower-case digits read too";
}

// Texts of files written before control characters were escaped mean what
// they always meant: a backslash stands for the character after it (only the
// pairs no writer made, \x with the digits of a control character, changed),
// and bare control characters are taken as they are.
TEST(Property, TextsOfEarlierFilesKeepTheirMeaning) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\\\new\\\\x.wav\"", "C:\\new\\x.wav"},
      {"\"a\\qb\\n\\\"\"", "aqbn\""},
      {"\"\\x\"", "x"},
      {"\"\\x0\"", "x0"},
      {"\"\\x41\\x7E\\x80\\xff\\xG1\\x1\"", "x41x7Ex80xffxG1x1"},
      {"\"tab\there\rcr\"", "tab\there\rcr"},
  };
  // Only \x followed by two hex digits naming a control character (00 to 1F, or 7F) is decoded.
  // \x41, \x80, \xff, a non-digit or a single digit give x and the rest as written, and any other
  // backslash gives the character after it.
  for (auto [written, text] : cases) {
    SXCStringProperty s("old");
    EXPECT_TRUE(ReadInto(s, written)) << written;
    EXPECT_EQ(s.GetText(), text) << written;
  }
}

TEST(Property, MalformedTextsFailTheStreamButStillMarkTheProperty) {
  struct Case {
    std::unique_ptr<SXProperty> property;
    const char* text;
  };
  Case cases[] = {
      {std::make_unique<SXBoolProperty>(true), "2"},
      {std::make_unique<SXIntProperty>(5), "x"},
      {std::make_unique<SXIntProperty>(5), "99999999999"},
      {std::make_unique<SXDoubleProperty>(1.0), "-"},
      {std::make_unique<SXDoubleProperty>(1.0), ""},
      {std::make_unique<SXDoubleProperty>(1.0), "1e"},
      {std::make_unique<SXDoubleProperty>(1.0), "1e400"},
      {std::make_unique<SXRangeProperty>(1.0f, 2.0f), "0.5"},
      {std::make_unique<SXCStringProperty>("keep"), "keep"},
      {std::make_unique<SXCStringProperty>("keep"), "\"never closed"},
      {std::make_unique<SX8CharsProperty>(), "1 2 3"},
  };
  // The failures are a bool read from 2, an int that is no number or overflows, a double with no
  // digits, no exponent digits or an overflowing exponent, a range with one number, a text with no
  // opening or no closing quote, and fewer than eight values.
  for (auto& [p, text] : cases) {
    p->ClearChanged();
    const std::string before = TextOf(*p);
    EXPECT_FALSE(ReadInto(*p, text)) << text;
    EXPECT_TRUE(p->IsChanged()) << text;
    if (p->GetTypeId() != SXProperty::BoolType && p->GetTypeId() != SXProperty::EightCharsType) {
      // Bool and eight-value properties are left out of this comparison; the bool case below shows
      // that its value does change.
      EXPECT_EQ(TextOf(*p), before) << "a failed read keeps the value: " << text;
    }
  }
  SXBoolProperty b(true);
  ReadInto(b, "2");
  EXPECT_FALSE(b.GetValue()) << "a bool read from 2 is false";
}

TEST(Property, EightValuesKeepTheLowEightBits) {
  SX8CharsProperty e;
  ASSERT_TRUE(ReadInto(e, "300 -1 0 0 0 0 0 127"));
  // 300 keeps its low eight bits: 300 - 256 = 44. -1 stays -1.
  EXPECT_EQ(e.Get(0), 44);
  EXPECT_EQ(e.Get(1), -1);
  EXPECT_EQ(e.Get(7), 127);
  e.ClearChanged();
  e.SetAtQuiet(2, -128);
  EXPECT_FALSE(e.IsChanged());
  EXPECT_EQ(e.Get(2), -128);
  EXPECT_EQ(e.Get(1), -1) << "writing one value leaves its neighbours";
}

TEST(Property, AssignOnlyBetweenPropertiesOfOneKind) {
  SXIntProperty i(3);
  SXDoubleProperty d(2.5);
  i.ClearChanged();
  d.ClearChanged();
  i.Assign(d);
  // Assign between different kinds does nothing: neither value moves and no changed bit is set, as
  // the bare type ids show.
  d.Assign(i);
  EXPECT_EQ(i.GetValue(), 3);
  EXPECT_EQ(d.GetValue(), 2.5);
  EXPECT_EQ(i.GetFlags(), SXProperty::IntType);
  EXPECT_EQ(d.GetFlags(), SXProperty::DoubleType);

  SXDoubleProperty other(7.0);
  d.Assign(other);
  EXPECT_EQ(d.GetValue(), 7.0);
  EXPECT_TRUE(d.IsChanged());
}

TEST(Property, QuietWritesLeaveTheChangedBitClear) {
  SXDoubleProperty d;
  d.ClearChanged();
  d.SetValueQuiet(0.25);
  EXPECT_FALSE(d.IsChanged());
  EXPECT_EQ(d.GetValue(), 0.25);
  d.SetValue(0.25);
  EXPECT_TRUE(d.IsChanged()) << "every plain write marks a change, even of the same value";
}

TEST(Property, TextWritesCompareFirst) {
  SXCStringProperty s("loop.wav");
  s.ClearChanged();
  s.SetValue("loop.wav");
  // An equal text leaves the mark clear, unlike numbers, which mark on every plain write.
  EXPECT_FALSE(s.IsChanged());
  SXCStringProperty same("loop.wav");
  s.Assign(same);
  EXPECT_FALSE(s.IsChanged());

  s.SetValue("drum.wav");
  EXPECT_TRUE(s.IsChanged());
  EXPECT_EQ(s.GetText(), "drum.wav");

  // A null text empties a non-empty one; onto nothing it does nothing.
  s.ClearChanged();
  s.SetValue(static_cast<const char*>(nullptr));
  EXPECT_TRUE(s.IsChanged());
  EXPECT_FALSE(s.HasText());
  s.ClearChanged();
  s.SetValue(static_cast<const char*>(nullptr));
  EXPECT_FALSE(s.IsChanged());

  // A property without text always takes a given text, even an empty one.
  s.SetValue("");
  EXPECT_TRUE(s.IsChanged());
  EXPECT_TRUE(s.HasText());

  // Reading two quotes gives an empty text, not no text, and always marks.
  SXCStringProperty r;
  r.ClearChanged();
  // The leading space is skipped before the opening quote.
  ASSERT_TRUE(ReadInto(r, " \"\""));
  EXPECT_TRUE(r.HasText());
  EXPECT_EQ(r.GetText(), "");
  EXPECT_TRUE(r.IsChanged());
}

TEST(Property, TextHeldByAReaderSurvivesItsReplacement) {
  SXCStringProperty s("first.wav");
  // GetValue hands out a handle that keeps the text it was taken from through two replacements.
  const auto held = s.GetValue(); // as a block would hold it
  s.SetValue("second.wav");
  s.SetValue("third.wav");
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, "first.wav");
  EXPECT_EQ(s.GetText(), "third.wav");

  auto clone = s.Clone();
  s.SetValue("fourth.wav");
  // The clone holds its own text, which a later write to the source does not reach.
  EXPECT_EQ(static_cast<SXCStringProperty&>(*clone).GetText(), "third.wav");
}

TEST(Property, NumbersIgnoreTheStreamsLocale) {
  const std::locale comma(std::locale::classic(), new CommaPoint);
  SXDoubleProperty d(1234.5);
  std::ostringstream os;
  os.imbue(comma);
  d.Write(os) << ' ';
  SXIntProperty big(1234567);
  big.Write(os);
  // Neither the comma decimal point nor the grouping shows in the output.
  EXPECT_EQ(os.str(), "1234.5 1234567");

  std::istringstream is("0.75 2.5 3.5");
  is.imbue(comma);
  SXDoubleProperty back;
  SXRangeProperty range;
  ASSERT_TRUE(back.Read(is));
  // Reading under the comma locale still takes the dot as the decimal point, for both the double
  // and the range.
  ASSERT_TRUE(range.Read(is));
  EXPECT_EQ(back.GetValue(), 0.75);
  EXPECT_EQ(range.GetLow(), 2.5f);
  EXPECT_EQ(range.GetHigh(), 3.5f);
}

TEST(Property, NoWriteIsLostToTheConsumersClear) {
  SXDoubleProperty d(0.0);
  SXCStringProperty s("0");
  constexpr int writes = 20000;
  std::atomic<bool> done{false};
  double taken = -1.0;
  std::size_t lengths = 0;
  std::thread audio([&] {
    do {
      // The consumer reads the value only after TestAndClearChanged reports a change, so taken
      // follows the writer.
      if (d.TestAndClearChanged()) taken = d.GetValue();
      if (const auto text = s.GetValue()) lengths += text->size(); // never freed under us
    } while (!done.load());
  });
  for (int i = 1; i <= writes; ++i) {
    d.SetValue(i);
    s.SetValue(std::to_string(i));
  }
  done = true;
  audio.join();
  // Either the consumer took the last value, or the change is still waiting.
  EXPECT_TRUE(taken == writes || d.IsChanged());
  EXPECT_EQ(s.GetText(), std::to_string(writes));
  // Every text s holds is non-empty and the do-while body runs at least once, so lengths is above
  // zero however the threads interleave.
  EXPECT_GT(lengths, 0u);
}
