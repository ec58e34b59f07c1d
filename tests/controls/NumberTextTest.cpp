// The number text: typed numbers inside the range pass on, those outside grey
// the text, texts that are no number are reported, and code sets the text
// quietly.
#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXNumberText.h"
#include "support/QtApp.h"

using namespace testsupport;

TEST(NumberText, AWholeTextIsANumberOnlyWithNothingButBlanksAroundIt) {
  struct Case {
    const char* text;
    std::optional<double> v;
  } cases[] = {{"300", 300.0}, {" 16.5 ", 16.5}, {"-2", -2.0},  {"1e3", 1000.0}, {".5", 0.5},
               {"12 abc", {}}, {"1 2", {}},      {"", {}},      {"  ", {}},      {"-", {}},
               {"nan", {}},    {"inf", {}},      {"12abc", {}}, {"1e", {}}};
  for (const auto& c : cases) EXPECT_EQ(ParseWholeNumberText(c.text), c.v) << '"' << c.text << '"';
}

struct Typed {
  std::vector<double> values;
  std::vector<std::string> notNumbers;
};

// Typing one character after another, as a user does.
void Type(CXNumberText& t, const char* text) {
  for (const char* c = text; *c; ++c) Key(&t, Qt::Key_unknown, Qt::NoModifier, QString(QChar(*c)));
}

TEST(NumberText, TypingPassesOnlyNumbersInsideTheRange) {
  CXNumberText t;
  t.SetMin(16.0);
  t.SetMax(2000.0);
  Typed got;
  t.OnChange = [&](QWidget* sender, double v) {
    EXPECT_EQ(sender, &t);
    EXPECT_EQ(t.FontColor(), clWindowText);
    got.values.push_back(v);
  };
  t.OnNotANumber = [&](QWidget*, const std::string& s) { got.notNumbers.push_back(s); };

  // "3" is below the range and "3000" above it; "30" and "300" pass.
  Type(t, "3000");
  EXPECT_EQ(got.values, (std::vector<double>{30.0, 300.0}));
  EXPECT_EQ(t.FontColor(), clGrayText);
  EXPECT_EQ(t.palette().color(QPalette::Text), ToQColor(clGrayText));
  EXPECT_TRUE(got.notNumbers.empty());

  // Back into the range: the text turns black again. The ends belong to it.
  Key(&t, Qt::Key_Backspace);
  EXPECT_EQ(t.FontColor(), clWindowText);
  EXPECT_EQ(got.values.back(), 300.0);
  t.clear();
  Type(t, "16");
  EXPECT_EQ(got.values.back(), 16.0);

  // Emptying the text is neither a number nor an error.
  const std::size_t before = got.values.size();
  t.selectAll();
  Key(&t, Qt::Key_Delete);
  EXPECT_EQ(t.Text(), "");
  EXPECT_EQ(got.values.size(), before);
  EXPECT_TRUE(got.notNumbers.empty());

  Type(t, "4x");
  EXPECT_EQ(got.notNumbers, (std::vector<std::string>{"4x"}));
  EXPECT_EQ(got.values.size(), before) << "4 is below the range";
}

TEST(NumberText, TextSetFromCodeRaisesNothingAndIsBlack) {
  CXNumberText t;
  t.SetMin(20.0);
  t.SetMax(1000.0);
  int events = 0;
  t.OnChange = [&](QWidget*, double) { ++events; };
  t.OnNotANumber = [&](QWidget*, const std::string&) { ++events; };
  Type(t, "5");
  ASSERT_EQ(t.FontColor(), clGrayText);
  t.SetText("1500.00");
  t.SetText("abc");
  EXPECT_EQ(t.Text(), "abc");
  EXPECT_EQ(t.FontColor(), clWindowText);
  EXPECT_EQ(events, 0);
}
