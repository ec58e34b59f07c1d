/*
 * Builds a tool dialog that holds a piano keyboard, a label with the selected note's name and a
 * wide Cancel button. PickNote sets the keyboard's range and selection, resizes the dialog and
 * button to the keyboard's auto-sized width, and places the dialog centred on the given point
 * within the primary screen before showing it modal. Releasing the mouse on a key ends the dialog
 * with that note. Cancel, Esc and switching to another window of this program end it with -1.
 */
#include "ui/NotePickerFrm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "controls/CXPianoKeyboard.h"
#include "ui/App.h"
#include "ui/TextUtils.h"

// Each axis is centred, then clamped. For example, x = 1000, w = 390 on a 1024-wide screen gives
// left = 805, and since 805 + 390 > 1024 it becomes 634. A picker wider than the screen ends up at
// a negative position.
QPoint NotePickerPlacement(int x, int y, int w, int h, int screenWidth, int screenHeight) {
  int left = x - w / 2;
  if (left < 0)
    left = 0;
  else if (screenWidth < left + w)
    left = screenWidth - w;
  int top = y - h / 2;
  if (top < 0)
    top = 0;
  else if (screenHeight < top + h)
    top = screenHeight - h;
  return {left, top};
}

TPianoNotes::TPianoNotes(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Select A Note..."));
  resize(383, 88);
  Keyboard = new CXPianoKeyboard(this);
  // Auto size lets the keyboard set its own width, which PickNote reads after changing the key
  // range.
  Keyboard->SetAutoSize(true);
  Keyboard->SetBounds(0, 0, 383, 65);
  Keyboard->SetBottomKey(12);
  Keyboard->SetKeyRange(65);
  Keyboard->SetSelectedKey(12);
  Panel2 = new QLabel(this);
  Panel2->setFrameShape(QFrame::Panel);
  Panel2->setFrameShadow(QFrame::Sunken);
  Panel2->setAlignment(Qt::AlignCenter);
  Panel2->setGeometry(0, 67, 41, 21);
  Button1 = new QPushButton(QStringLiteral("Cancel"), this);
  Button1->setGeometry(43, 67, 340, 21);
  Button1->setFocusPolicy(Qt::NoFocus);
  Button1->setAutoDefault(false);
  // Cancel gives the same -1 as reject.
  QObject::connect(Button1, &QPushButton::clicked, this, [this] { done(-1); });
  Keyboard->OnChange = [this](QWidget*) { KeyboardChange(); };
  Keyboard->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { KeyboardMouseUp(); };
  // Fills the label for the initial key 12.
  KeyboardChange();
}

void TPianoNotes::KeyboardChange() {
  Panel2->setText(QString::fromStdString(NoteNameText(Keyboard->GetSelectedKey())));
}

void TPianoNotes::KeyboardMouseUp() {
  const int note = Keyboard->GetSelectedKey();
  // A selected key of 0 means none, so the picker stays open.
  if (note > 0) done(note);
}

void TPianoNotes::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Closes as cancelled only when another window of this program becomes active. If the user
  // switches to another application, activeWindow() is null and the picker stays open.
  if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() &&
      QApplication::activeWindow() != nullptr)
    done(-1);
}

int PickNote(int x, int y, int selectedNote, int bottomKey, int keyCount) {
  TPianoNotes picker(QApplication::activeWindow());
  picker.Keyboard->SetBottomKey(bottomKey);
  picker.Keyboard->SetKeyRange(keyCount);
  picker.Keyboard->SetSelectedKey(selectedNote);
  picker.Panel2->setText(QString::fromStdString(NoteNameText(selectedNote)));
  // The width is read after SetKeyRange because the keyboard auto-sizes. The dialog is 7 pixels
  // wider than the keyboard, and the button, placed at x = 43, gets width kw - 42 so it ends at kw
  // + 1.
  const int kw = picker.Keyboard->width();
  picker.resize(kw + 7, picker.height());
  picker.Button1->resize(std::max(0, kw - 42), picker.Button1->height());
  // Falls back to 1024 x 768 when there is no primary screen.
  QRect screen(0, 0, 1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
  picker.move(NotePickerPlacement(x, y, picker.width(), picker.height(), screen.width(), screen.height()));
  return Dialogs().ShowModal(picker);
}
