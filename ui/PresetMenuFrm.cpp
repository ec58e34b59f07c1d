/*
 * Shows the preset grid as a popup and reports a choice through Action and HotCell. PopupAt shows
 * the grid and runs a nested QEventLoop, which hideEvent quits. Every way of finishing (a left
 * release, a menu item through Choose, a click outside, deactivation) therefore works by hiding
 * the grid. Mouse movement updates HotCell and asks DrawCell to repaint only the old and new
 * cells. paintEvent draws the bevel only when the whole widget is repainted. PresetMenuForm hands
 * out one shared instance.
 */
#include "ui/PresetMenuFrm.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "platform/ui/Input.h"
#include "platform/ui/SysColors.h"

int PresetCellAt(int x, int y, int cellWidth, int cellHeight, int clientWidth, int clientHeight) {
  // Guards the divisions below against a zero cell size.
  if (cellWidth <= 0 || cellHeight <= 0) return -1;
  if (x > 3 && x < clientWidth - 3 && y > 3 && y < clientHeight - 3)
    return (y - 3) / cellHeight * 5 + (x - 3) / cellWidth + 1;
  return -1;
}

QPoint PresetCellOrigin(int n, int cellWidth, int cellHeight) {
  // The inverse of PresetCellAt. For example, n = 8 with 26 x 20 cells gives (7 % 5 * 26 + 3, 7 /
  // 5 * 20 + 3) = (55, 23).
  return {(n - 1) % 5 * cellWidth + 3, (n - 1) / 5 * cellHeight + 3};
}

// Same clamp as NotePickerPlacement, except that (x, y) is already the top left rather than the
// centre.
QPoint ClampToScreen(int x, int y, int w, int h, int screenWidth, int screenHeight) {
  if (x < 0)
    x = 0;
  else if (x + w > screenWidth)
    x = screenWidth - w;
  if (y < 0)
    y = 0;
  else if (y + h > screenHeight)
    y = screenHeight - h;
  return {x, y};
}

TPresetMenuForm::TPresetMenuForm(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  const QFontMetrics fm(font());
  // Each cell is as wide as two digits plus two spaces.
  CellWidth = fm.horizontalAdvance(QStringLiteral("99  "));
  CellHeight = int(fm.height() * 1.5);
  // Five columns and four rows, plus the 3-pixel border on each side.
  setFixedSize(5 * CellWidth + 6, 4 * CellHeight + 6);

  menu_ = new QMenu(this);
  // Captions are indexed by action value, so index 0 (None) is never read.
  const char* captions[] = {nullptr, "Recall", "Store", "Clear", "Cut", "Copy", "Paste"};
  for (unsigned char a = Recall; a <= Paste; ++a) {
    // Separators split the menu into groups: Recall | Store, Clear | Cut, Copy, Paste.
    if (a == Store || a == Cut) menu_->addSeparator();
    items_[a] = menu_->addAction(QString::fromLatin1(captions[a]));
    // The captured value of a tells Choose which action was picked.
    QObject::connect(items_[a], &QAction::triggered, this, [this, a] { Choose(a); });
  }
  menu_->setDefaultAction(items_[Recall]);
}

TPresetMenuForm::~TPresetMenuForm() {
  // Ends a wait still running in PopupAt.
  if (loop_) loop_->quit();
}

void TPresetMenuForm::Choose(unsigned char action) {
  Action = action;
  hide();
}

bool TPresetMenuForm::PopupAt(int x, int y) {
  QRect screen(0, 0, 1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
  move(ClampToScreen(x, y, width(), height(), screen.width(), screen.height()));
  // Action is reset for each popup, but HotCell keeps its last value.
  Action = None;
  pressedInside_ = false;
  show();
  raise();
  // Waits for events; one of the handlers hides the grid and ends the wait.
  QEventLoop loop;
  loop_ = &loop;
  // The loop is entered only while the grid is shown. A quit sent before exec would not stop the
  // loop, so without this check it could wait forever.
  if (isVisible()) loop.exec();
  loop_ = nullptr;
  // Closes a context menu that may still be open when the wait ends.
  menu_->hide();
  hide();
  return Action != None;
}

void TPresetMenuForm::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Every hide ends PopupAt's wait, whatever caused it.
  if (loop_) loop_->quit();
}

void TPresetMenuForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The grid's own context menu taking activation does not close it, and neither does switching to
  // another application.
  if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !menu_->isVisible() &&
      QApplication::activeWindow() != nullptr)
    hide();
}

int TPresetMenuForm::CellAt(int x, int y) const { return PresetCellAt(x, y, CellWidth, CellHeight, width(), height()); }

void TPresetMenuForm::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const int cell = CellAt(p.x(), p.y());
  // Only a change of cell repaints, and only the two cells involved. DrawCell ignores -1.
  if (cell != HotCell) {
    const int old = HotCell;
    HotCell = cell;
    DrawCell(old);
    DrawCell(cell);
  }
}

void TPresetMenuForm::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // As a popup, the grid receives presses outside itself, and such a press dismisses it. Pixels on
  // the edge at 0 also count as outside.
  if (p.x() <= 0 || p.x() >= width() || p.y() <= 0 || p.y() >= height()) {
    hide();
    return;
  }
  // A release counts only after a left press inside the grid.
  pressedInside_ = e->button() == Qt::LeftButton;
  if (e->button() != Qt::RightButton || HotCell < 1) return;
  const bool filled = Filled[std::size_t(HotCell)];
  // Recall, Clear, Cut and Copy need a filled cell, Store is always allowed, and Paste depends on
  // PastePossible.
  for (unsigned char a : {Recall, Clear, Cut, Copy}) items_[a]->setEnabled(filled);
  items_[Store]->setEnabled(true);
  items_[Paste]->setEnabled(PastePossible);
  menu_->popup(CursorPos());
}

void TPresetMenuForm::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressedInside_) return;
  pressedInside_ = false;
  const QPoint p = e->position().toPoint();
  if (p.x() < 0 || p.x() >= width() || p.y() < 0 || p.y() >= height()) return;
  // Action is set before hide so PopupAt returns true for it. An empty cell or the border leaves
  // Action at None, so PopupAt returns false.
  if (HotCell > 0 && Filled[std::size_t(HotCell)]) Action = Recall;
  hide(); // an empty cell closes the menu without action
}

void TPresetMenuForm::DrawCell(int n) {
  if (n < 1 || n > 20) return;
  // Records every repaint request made for a valid cell.
  DrawnCells.push_back(n);
  const QPoint o = PresetCellOrigin(n, CellWidth, CellHeight);
  update(QRect(o, QSize(CellWidth, CellHeight)));
}

void TPresetMenuForm::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const int w = width(), h = height();
  // The bevel is redrawn only when the whole widget is repainted; the partial updates from
  // DrawCell skip it.
  if (e->rect().contains(rect())) {
    p.fillRect(rect(), ToQColor(clBtnFace));
    p.setPen(ToQColor(clBtnHighlight));
    p.drawLine(1, h - 1, 1, 1);
    p.drawLine(1, 1, w - 1, 1);
    p.setPen(ToQColor(clBtnShadow));
    p.drawLine(w - 2, 1, w - 2, h - 2);
    p.drawLine(w - 2, h - 2, 0, h - 2);
    p.setPen(ToQColor(cl3DDkShadow));
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, 0, h - 1);
  }
  const QFontMetrics fm(font());
  for (int n = 1; n <= 20; ++n) {
    const QPoint o = PresetCellOrigin(n, CellWidth, CellHeight);
    const QRect cell(o, QSize(CellWidth, CellHeight));
    if (!e->rect().intersects(cell)) continue;
    const QString text = QString::number(n);
    const int tx = o.x() + (CellWidth - fm.horizontalAdvance(text)) / 2;
    const int ty = o.y() + (CellHeight - fm.height()) / 2 + fm.ascent();
    const bool filled = Filled[std::size_t(n)];
    // The hot cell is highlighted, with dimmed text when empty. Filled cells show plain text.
    // Empty cells show text embossed: a highlight copy one pixel down and right under the shadow
    // text.
    if (n == HotCell) {
      p.fillRect(cell, ToQColor(clHighlight));
      p.setPen(ToQColor(filled ? clHighlightText : clBtnShadow));
      p.drawText(tx, ty, text);
    } else if (filled) {
      p.fillRect(cell, ToQColor(clBtnFace));
      p.setPen(ToQColor(clBtnText));
      p.drawText(tx, ty, text);
    } else {
      p.fillRect(cell, ToQColor(clBtnFace));
      p.setPen(ToQColor(clBtnHighlight));
      p.drawText(tx + 1, ty + 1, text);
      p.setPen(ToQColor(clBtnShadow));
      p.drawText(tx, ty, text);
    }
  }
}

TPresetMenuForm& PresetMenuForm() {
  // Made on the first call with no parent and never deleted here.
  static TPresetMenuForm* form = new TPresetMenuForm;
  return *form;
}
