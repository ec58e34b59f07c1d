// Whether every text of a form fits where the form puts it: a label, check
// box, radio button, push button or group title whose text is wider than its
// own box, runs past its parent's edge or into a sibling control is reported
// with the form, the text and the pixels it lacks. The form must be shown (or
// be a child of a shown pane), so its widgets have the sizes they show with.
#pragma once

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QWidget>

namespace labelfit {

inline std::string ClassName(const QObject* o) {
  const char* mangled = typeid(*o).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? name.get() : mangled;
}

// "QLabel \"Wet/dry mix:\"", "CXQDSlider WetnessSlider", "QLabel at (5, 103)".
inline std::string Describe(const QWidget* w, const QString& text = {}) {
  std::string s = ClassName(w);
  if (!text.isEmpty()) return s + " \"" + text.toStdString() + "\"";
  if (!w->objectName().isEmpty()) return s + " " + w->objectName().toStdString();
  return s + " at (" + std::to_string(w->x()) + ", " + std::to_string(w->y()) + ")";
}

// A text as the widget draws it, in its parent's coordinates.
struct PlacedText {
  QString text;   // as shown (mnemonic marks removed)
  QRect box;      // advance wide, ink high
  QRect room;     // the part of the widget the text may use
  QRect occupied; // what the widget covers for its siblings (with a button's indicator)
};

inline QRect LineBox(const QFontMetrics& fm, const QString& text, int flags, const QRect& room) {
  const Qt::Alignment align = Qt::Alignment(flags) & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
  const QRect line = QStyle::alignedRect(Qt::LeftToRight, align, fm.size(flags, text), room);
  // Down from the first line's capitals: the space above them is no ink.
  const int top = line.top() + fm.ascent() - fm.capHeight();
  return QRect(line.left(), top, line.width(), std::max(1, line.bottom() + 1 - top));
}

inline std::optional<PlacedText> PlaceText(const QWidget* w) {
  const QPoint at = w->pos();
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    QString text = label->text();
    if (text.isEmpty() || label->wordWrap() ||
        (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)))
      return std::nullopt;
    int flags = int(label->alignment()) | Qt::TextExpandTabs;
    if (label->buddy()) flags |= Qt::TextShowMnemonic;
    QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
      indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
      if (label->alignment() & Qt::AlignLeft) room.setLeft(room.left() + indent);
      if (label->alignment() & Qt::AlignRight) room.setRight(room.right() - indent);
    }
    const QRect box = LineBox(label->fontMetrics(), text, flags, room);
    if (flags & Qt::TextShowMnemonic) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return PlacedText{text, box.translated(at), room.translated(at), box.translated(at)};
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
    QString text = button->text();
    if (text.isEmpty()) return std::nullopt;
    QStyle::SubElement contents, indicator;
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = text;
    int flags = Qt::TextShowMnemonic;
    if (qobject_cast<const QCheckBox*>(w)) {
      contents = QStyle::SE_CheckBoxContents, indicator = QStyle::SE_CheckBoxIndicator;
      flags |= Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QRadioButton*>(w)) {
      contents = QStyle::SE_RadioButtonContents, indicator = QStyle::SE_RadioButtonIndicator;
      flags |= Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QPushButton*>(w)) {
      contents = indicator = QStyle::SE_PushButtonContents;
      flags |= Qt::AlignCenter;
    } else {
      return std::nullopt;
    }
    const QRect room = button->style()->subElementRect(contents, &opt, button);
    const QRect box = LineBox(button->fontMetrics(), text, flags, room);
    QRect occupied = box;
    if (indicator != contents)
      occupied = occupied.united(button->style()->subElementRect(indicator, &opt, button));
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return PlacedText{text, box.translated(at), room.translated(at), occupied.translated(at)};
  }
  if (auto* group = qobject_cast<const QGroupBox*>(w)) {
    if (group->title().isEmpty()) return std::nullopt;
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label =
        group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
    QString text = group->title();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    // The title may use the group's width, less the frame's corners.
    const QRect room(label.left(), label.top(), group->width() - label.left() - 2, label.height());
    return PlacedText{text, label.translated(at), room.translated(at), group->geometry()};
  }
  return std::nullopt;
}

// What a sibling covers: its text and indicator, or its whole box.
inline QRect Occupied(const QWidget* w) {
  if (auto placed = PlaceText(w); placed && !qobject_cast<const QGroupBox*>(w)) return placed->occupied;
  return w->geometry();
}

inline void CheckText(const QWidget& top, const std::string& form, const QWidget* w,
                      std::vector<std::string>& problems) {
  const std::optional<PlacedText> t = PlaceText(w);
  if (!t) return;
  const QWidget* parent = w->parentWidget();
  std::string what = Describe(w, t->text);
  if (parent && parent != &top) {
    const auto* group = qobject_cast<const QGroupBox*>(parent);
    what += " in " + Describe(parent, group ? group->title() : QString());
  }
  const QRect& box = t->box;
  auto px = [](int n) { return std::to_string(n) + " px"; };
  if (box.left() < t->room.left() || box.right() > t->room.right())
    problems.push_back(form + ": " + what + " is " + px(box.width()) + " wide but has " +
                       px(t->room.width()) + " of room in its own box; it lacks " +
                       px(box.width() - t->room.width()));
  if (!parent) return;
  if (box.right() >= parent->width())
    problems.push_back(form + ": " + what + " runs " + px(box.right() + 1 - parent->width()) +
                       " past the edge of " + Describe(parent) + " (it ends at x " +
                       std::to_string(box.right() + 1) + ", the edge is at " +
                       std::to_string(parent->width()) + ")");
  const QObjectList& siblings = parent->children();
  const qsizetype self = siblings.indexOf(const_cast<QWidget*>(w));
  for (qsizetype i = 0; i < siblings.size(); ++i) {
    auto* other = qobject_cast<QWidget*>(siblings[i]);
    if (!other || other == w || other->isWindow() || !other->isVisibleTo(parent)) continue;
    // A panel or bevel beneath the text is its background, not a neighbour.
    if (i < self && other->geometry().contains(w->geometry())) continue;
    const QRect theirs = Occupied(other);
    if (!theirs.intersects(box)) continue;
    std::string detail;
    if (theirs.left() > box.left())
      detail = " (the text is " + px(box.width()) + " wide from x " + std::to_string(box.left()) +
               "; the neighbour starts at x " + std::to_string(theirs.left()) + ", leaving " +
               px(theirs.left() - box.left()) + " of room)";
    problems.push_back(form + ": " + what + " overlaps " +
                       Describe(other, PlaceText(other) ? PlaceText(other)->text : QString()) + " by " +
                       px(box.intersected(theirs).width()) + detail);
  }
}

// Every problem of the form's visible texts; empty when all fit.
inline void CheckVisibleTexts(const QWidget& form, const std::string& name,
                              std::vector<std::string>& problems) {
  for (const QWidget* w : form.findChildren<QWidget*>())
    if (!w->isWindow() && w->isVisibleTo(&form)) CheckText(form, name, w, problems);
}

// Every problem of the form's texts, on every page of its tab widgets; empty
// when all fit.
inline std::vector<std::string> Problems(QWidget& form) {
  std::vector<std::string> problems;
  std::string name = ClassName(&form);
  if (!form.windowTitle().isEmpty()) name += " (\"" + form.windowTitle().toStdString() + "\")";
  CheckVisibleTexts(form, name, problems);
  for (QTabWidget* tabs : form.findChildren<QTabWidget*>()) {
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      if (i == shown) continue;
      tabs->setCurrentIndex(i);
      std::vector<std::string> page;
      CheckVisibleTexts(form, name, page);
      for (std::string& p : page)
        if (std::find(problems.begin(), problems.end(), p) == problems.end())
          problems.push_back(std::move(p));
    }
    tabs->setCurrentIndex(shown);
  }
  return problems;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

} // namespace labelfit
