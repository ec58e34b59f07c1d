/*
 * Text helpers for the editors: number formatting with a fixed count of decimals, note names and
 * note-to-frequency conversion, path shortening to a pixel width, a short wait that eats the next
 * left mouse release, and the memo and OK button of notice dialogs.
 */
#include "ui/TextUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include "platform/ui/SysColors.h"

namespace {

// x with 10 significant digits, always in fixed notation: the general format
// would switch to an exponent for very small or large numbers, and cutting
// its text after the point would then drop that exponent.
std::string TenDigits(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 10);
  std::string g(buf, r.ptr);
  const auto e = g.find('e');
  if (e == std::string::npos || !std::isfinite(x)) return g;

  // Worked example: 1.5e-07 gives exponent -7 and digits "15", so out is "0." plus six zeros plus
  // "15", that is "0.00000015"; 1.5e+20 gives 21 whole digits, "15" followed by nineteen zeros.
  const int exponent = std::atoi(g.c_str() + e + 1);
  std::string mantissa = g.substr(0, e);
  std::string sign;
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // digits[0] stands for 10^exponent.
  std::string out;
  if (exponent < 0) {
    out = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
  } else {
    const std::size_t whole = std::size_t(exponent) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0');
    } else {
      out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return sign + out;
}

std::string CutAfterPoint(const std::string& t, int n, const char* suffix) {
  const auto point = t.find('.');
  if (point == std::string::npos) {
    if (t.find_first_of("ni") != std::string::npos) return t + suffix; // nan, inf
    // Whole numbers gain ".00", so "12" becomes "12.00"; nan and inf pass through with only the
    // suffix.
    return t + ".00" + suffix;
  }
  // Digits after the point are cut, not rounded, and never padded: with n = 2, "3.14159" gives
  // "3.14" but "1.5" stays "1.5".
  const std::size_t keep = std::min(t.size(), point + 1 + std::size_t(std::max(n, 0)));
  return t.substr(0, keep) + suffix;
}

const char* const kNoteNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

} // namespace

std::string FloatToTextDecimals(double x, int n) { return CutAfterPoint(TenDigits(x), n, ""); }

std::string SecondsText(double seconds) { return CutAfterPoint(TenDigits(seconds), 2, " (sec)"); }

std::string NoteNameText(int note) {
  // Floored so a negative note still names a note instead of reading outside the table.
  int octave = note / 12, index = note % 12;
  if (index < 0) {
    index += 12;
    --octave;
  }
  return std::string(kNoteNames[index]) + std::to_string(octave);
}

double NoteToFrequency(int note) {
  const long double octaves = static_cast<long double>(note) / 12.0L;
  // Each 12 notes doubles the frequency, so note 12 is exactly twice note 0.
  return static_cast<double>(std::pow(2.0L, octaves + 3.0L) * 1.021975L);
}

int FrequencyToNote(double hz) {
  // Zero, negative, NaN and infinite input all give note 0.
  if (!(hz > 0.0) || !std::isfinite(hz)) return 0;
  const double n = (std::log(hz * 0.9784975170625504) * 1.4426950420544162 - 3.0) * 12.0 + 0.5;
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // Clamping to the int range first keeps the cast defined; the 0.5 added above makes truncation
  // round non-negative results to the nearest note.
  return static_cast<int>(std::trunc(std::clamp(n, lo, hi)));
}

int FrequencyToNoteInTune(double hz, bool& inTune) {
  const int note = FrequencyToNote(hz);
  // In tune means within 0.05 % of the input frequency of the nearest note.
  inTune = std::fabs(NoteToFrequency(note) - hz) < 0.0005 * hz;
  return note;
}

std::string EllipsizePath(const std::string& path, const TextWidth& w, int width) {
  if (path.empty() || w(path) <= width) return path;

  std::size_t nameStart = 0;
  if (path.size() >= 2) {
    // The search starts before the last character, so a trailing "/" stays part of the name.
    const auto slash = path.rfind('/', path.size() - 2);
    if (slash != std::string::npos) nameStart = slash + 1;
  }
  const std::string name = path.substr(nameStart);

  if (w(name) > width) {
    const int dots = w("... ");
    // A name too wide by itself loses leading characters until it fits with room for "... ",
    // falling back to its last character.
    for (std::size_t k = 1; k < name.size(); ++k) {
      const std::string tail = name.substr(k);
      if (w(tail) + dots <= width) return "..." + tail;
    }
    return "..." + name.substr(name.size() - 1);
  }
  if (w(".../" + name) > width) return name;

  const auto firstSlash = path.find('/');
  // Without any "/", firstSlash + 1 wraps to 0 and root is empty.
  const std::string root = path.substr(0, firstSlash + 1);
  if (w(root + ".../" + name) > width) return ".../" + name;

  std::string head = root, tail = name;
  // Each round moves one folder from each end of the hidden middle into view, else only the last
  // one, else only the first; for "/a/b/c/d/f.wav" the first round tries "/a/.../d/f.wav". It
  // stops when fewer than two folders remain hidden, so at least one folder is always replaced by
  // "...".
  for (;;) {
    if (head.size() + tail.size() >= path.size()) break;
    const std::string middle = path.substr(head.size(), path.size() - head.size() - tail.size());
    // Folder names between head and tail, each ended by "/".
    const auto firstEnd = middle.find('/');
    if (firstEnd == std::string::npos || firstEnd + 1 >= middle.size()) break; // fewer than two
    const auto lastStart = middle.rfind('/', middle.size() - 2);
    if (lastStart == std::string::npos) break;
    const std::string head2 = head + middle.substr(0, firstEnd + 1);
    const std::string tail2 = middle.substr(lastStart + 1) + tail;
    if (w(head2 + ".../" + tail2) <= width) {
      head = head2;
      tail = tail2;
    } else if (w(head + ".../" + tail2) <= width) {
      tail = tail2;
    } else if (w(head2 + ".../" + tail) <= width) {
      head = head2;
    } else {
      break;
    }
  }
  return head + ".../" + tail;
}

std::string EllipsizePath(const std::string& path, const QFontMetrics& metrics, int width) {
  return EllipsizePath(
      path, [&metrics](const std::string& t) { return metrics.horizontalAdvance(QString::fromStdString(t)); },
      width);
}

namespace {

class ReleaseSwallower final : public QObject {
public:
  bool swallowed = false;

protected:
  // Only the first left-button release after installation is eaten; every other event goes on to
  // its target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!swallowed && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      swallowed = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

} // namespace

void WaitForMouseUp() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  ReleaseSwallower swallower;
  app->installEventFilter(&swallower);
  // At most 10 rounds of 50 ms sleep, about half a second in all, ending early once the release
  // has been eaten.
  for (int i = 0; i < 10 && !swallower.swallowed; ++i) {
    QThread::msleep(50);
    QCoreApplication::processEvents();
  }
  // The filter is removed before the stack object it points to goes out of scope.
  app->removeEventFilter(&swallower);
}

QPlainTextEdit* MakeNoticeMemo(QWidget* parent, const QString& text) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName("Memo1");
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setTextInteractionFlags(Qt::NoTextInteraction);
  // Read-only, unfocusable and without text interaction or the text cursor, with the button-face
  // background, so the memo reads like static text.
  memo->viewport()->setCursor(Qt::ArrowCursor);
  QPalette pal = memo->palette();
  pal.setColor(QPalette::Base, ToQColor(clBtnFace));
  memo->setPalette(pal);
  memo->setPlainText(text);
  return memo;
}

QPushButton* MakeNoticeOkButton(QDialog* dialog) {
  auto* button = new QPushButton("OK", dialog);
  button->setObjectName("Button1");
  // As the default button it is triggered by Enter, and clicking it accepts the dialog.
  button->setDefault(true);
  QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
  return button;
}
