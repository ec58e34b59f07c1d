// Number, note and path texts shared by the editors and dialogs, and the wait
// for a mouse release after a file dialog. GUI thread.
#pragma once

#include <functional>
#include <string>

// x with 10 significant digits in fixed notation, cut (not rounded) n places
// after the point; a whole number gets ".00" whatever n is.
std::string FloatToTextDecimals(double x, int n);
// The same cut two places after the point, followed by " (sec)".
std::string SecondsText(double seconds);

// "c5" for 60: the note's name and its octave (note div 12).
std::string NoteNameText(int note);
double NoteToFrequency(int note);
// 0 for a frequency that is not a positive finite number.
int FrequencyToNote(double hz);
int FrequencyToNoteInTune(double hz, bool& inTune);

// The width of a text in pixels, as the label that shows it measures it.
using TextWidth = std::function<int(const std::string&)>;

// The path shortened with "..." so that it fits `width`; the root and the
// file name stay while they fit, then folder names from both ends.
std::string EllipsizePath(const std::string& path, const TextWidth& textWidth, int width);
class QFontMetrics;
std::string EllipsizePath(const std::string& path, const QFontMetrics& metrics, int width);

// Swallows the release of the left button that closed a file dialog, so it
// does not act on the window beneath; gives up after about 500 ms.
void WaitForMouseUp();

// The read-only notice text of the small dialogs: borderless, button-face
// background, arrow cursor, never takes the focus.
class QPlainTextEdit;
class QString;
class QWidget;
QPlainTextEdit* MakeNoticeMemo(QWidget* parent, const QString& text);

// The only button of a notice dialog: "OK" (named "Button1"), the default,
// closing the dialog as accepted.
class QDialog;
class QPushButton;
QPushButton* MakeNoticeOkButton(QDialog* dialog);
