// The note picker: a transient keyboard that asks for one MIDI note at a
// screen point.
#pragma once

#include <QDialog>

class CXPianoKeyboard;
class QLabel;
class QPushButton;

// Top left of a picker of w x h centred on (x, y), kept on the screen.
QPoint NotePickerPlacement(int x, int y, int w, int h, int screenWidth, int screenHeight);

class TPianoNotes : public QDialog {
public:
  explicit TPianoNotes(QWidget* parent = nullptr);

  void KeyboardChange();
  // A single selected key closes with that note; no key (0) keeps it open.
  void KeyboardMouseUp();
  // Cancel, Esc and losing the activation all answer -1.
  void reject() override { done(-1); }

  CXPianoKeyboard* Keyboard;
  QLabel* Panel2;
  QPushButton* Button1;

protected:
  void changeEvent(QEvent* e) override;
};

// The chosen note (1 to 127), or a value below 1 when the user cancelled.
int PickNote(int x, int y, int selectedNote, int bottomKey, int keyCount);
