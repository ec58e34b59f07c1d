/*
 * Draws a strip of piano keys for a run of notes and keeps the selection of notes 1 to 127 in two
 * forms that always match: a flag per note and an ascending list. KeySizesFor derives the key
 * sizes from the height, and KeyTable turns them into each pitch class's left edge within an
 * octave. KeyX, Paint and KeyAtPoint place keys from that table and from the scroll, which is the
 * width of all white keys below the bottom key. The setters change the selection without raising
 * OnChange. The mouse handlers find the note under the pointer, apply it according to the input
 * mode, then raise OnChange.
 */
#include "controls/CXPianoKeyboard.h"

#include <algorithm>
#include <cmath>

namespace {
// These are per-pitch-class tables for one octave. The first two give, for each key, whether it is
// white and the index among the seven white keys of the white key at or below it. The third gives
// that white key's pitch class. The last two list the pitch classes of the white keys and of the
// black keys in order.
constexpr bool kWhite[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr int kWhiteAtOrBelow[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
constexpr int kWhitePitch[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kBlackPitch[5] = {1, 3, 6, 8, 10};

// Note 0 is excluded, so 0 can mean "no note" in SelectKeys, GetSelectedKey and KeyAtPoint.
bool ValidNote(int n) { return n >= 1 && n <= 127; }
} // namespace

CXPianoKeyboard::CXPianoKeyboard(QWidget* parent) : TCustomControl(parent) {
  // Note 1 starts selected, matching the default single mode and the default bottom key.
  selected_[1] = true;
  selectedList_ = {1};
  KeySizesFor(height());
  KeyTable();
  // Bottom key 25 with 10-pixel white keys gives (7*2 + kWhiteIndex[1]) * 10 = 140.
  scroll_ = (7 * (bottomKey_ / 12) + kWhiteIndex[bottomKey_ % 12]) * whiteW_;
}

int CXPianoKeyboard::SelectedKeys(int i) const {
  return i >= 0 && i < int(selectedList_.size()) ? selectedList_[i] : 0;
}

void CXPianoKeyboard::KeySizesFor(int h) {
  // Each size is a fixed fraction of the height less the 2-pixel border, truncated. A height of 60
  // gives white width 10, black width 7 and black height 34.
  whiteW_ = std::max(0, int(std::trunc((h - 2) * 0.173)));
  blackW_ = int(std::trunc(whiteW_ * 0.75));
  blackH_ = std::max(0, int(std::trunc((h - 2) * 0.6)));
}

void CXPianoKeyboard::KeyTable() {
  // An even black width grows by one, so h is half the width rounded down. For example, 8 becomes
  // 9 and h is 4.
  if (blackW_ % 2 == 0) ++blackW_;
  const int h = blackW_ / 2, w = whiteW_;
  // These are the left edges of the twelve pitch classes within one octave. With w 10 and h 3 they
  // are 0, 6, 10, 18, 20, 30, 36, 40, 47, 50, 58 and 60.
  keyX_ = {0,     w - h - 1, w,     2 * w - h + 1, 2 * w, 3 * w, 4 * w - h - 1,
           4 * w, 5 * w - h, 5 * w, 6 * w - h + 1, 6 * w};
}

void CXPianoKeyboard::SetBounds(int left, int top, int w, int h) {
  KeySizesFor(h);
  if (autoSize_) {
    const int topNote = bottomKey_ + keyRange_;
    // The top note is pulled down to the white key at or below it, capped so the highest note
    // stays at 127. The width covers the white keys plus a border. For example, bottom 1 and range
    // 64 give top note 65, g = 66 and keyRange 64; with 10-pixel white keys, w = (65*7/12)*10 + 3
    // = 373.
    const int g = std::min(128, kWhiteAtOrBelow[topNote % 12] + (topNote / 12) * 12 + 1);
    keyRange_ = g - bottomKey_ - 1;
    w = ((g - bottomKey_) * 7 / 12) * whiteW_ + 3;
  }
  // The base call can trigger Resize, and the flag stops Resize from repeating the sizing done
  // below.
  inSetBounds_ = true;
  TCustomControl::SetBounds(left, top, w, h);
  inSetBounds_ = false;
  KeyTable();
  // Setting the bottom key again recomputes the scroll for the new white width and repaints.
  SetBottomKey(bottomKey_);
}

void CXPianoKeyboard::Resize() {
  // Resized by a layout rather than through SetBounds: keys follow the height.
  if (inSetBounds_) return;
  KeySizesFor(height());
  KeyTable();
  SetBottomKey(bottomKey_);
}

void CXPianoKeyboard::SetBottomKey(int key) {
  if (!ValidNote(key)) return;
  bottomKey_ = key;
  scroll_ = (7 * (key / 12) + kWhiteIndex[key % 12]) * whiteW_;
  // Notes below the new bottom are deselected, highest first. lower_bound finds the first selected
  // note at or above key, and the entry before it is the highest note below. DrawKey skips these
  // notes because they are no longer shown.
  while (!selectedList_.empty() && selectedList_.front() < key) {
    auto below = std::lower_bound(selectedList_.begin(), selectedList_.end(), key);
    DeselectKey(*(below - 1));
  }
  // Single mode must keep one note selected, so it falls back to the bottom key.
  if (mode_ == CXQDKeyboardMode::kbSingle && selectedList_.empty()) SelectKey(key);
  Repaint();
}

void CXPianoKeyboard::SetKeyRange(int range) {
  if (range == keyRange_) return;
  keyRange_ = range;
  if (autoSize_) SetBounds(x(), y(), width(), height());
}

void CXPianoKeyboard::SetAutoSize(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  if (on) SetBounds(x(), y(), width(), height());
}

void CXPianoKeyboard::SetInputMode(CXQDKeyboardMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  if (mode == CXQDKeyboardMode::kbMomentary) {
    ClearSelectedKeys();
  } else if (mode == CXQDKeyboardMode::kbSingle) {
    // Single mode keeps the lowest selected note, or the bottom key when none is selected.
    // Multiple mode keeps the selection as it is.
    const int keep = selectedList_.empty() ? bottomKey_ : selectedList_.front();
    ClearSelectedKeys();
    SelectKey(keep);
  }
  Repaint();
}

void CXPianoKeyboard::SelectKey(int note) {
  if (!ValidNote(note) || selected_[note]) return;
  selected_[note] = true;
  // Inserting at the lower bound keeps the list ascending, which SelectedKeys and SetBottomKey
  // rely on.
  selectedList_.insert(std::lower_bound(selectedList_.begin(), selectedList_.end(), note), note);
  DrawKey(note);
}

void CXPianoKeyboard::DeselectKey(int note) {
  if (!ValidNote(note) || !selected_[note]) return;
  selected_[note] = false;
  // The flag guarantees the note is in the list, so find does not return end.
  selectedList_.erase(std::find(selectedList_.begin(), selectedList_.end(), note));
  DrawKey(note);
}

void CXPianoKeyboard::ClearSelectedKeys() {
  selected_.fill(false);
  selectedList_.clear();
  Repaint();
}

bool CXPianoKeyboard::IsKeySelected(int note) const { return ValidNote(note) && selected_[note]; }

void CXPianoKeyboard::SetSelectedKey(int note) {
  // Nothing happens while several notes are selected. Otherwise the old note is cleared and
  // redrawn before the new one is set, even when they are the same note.
  if (selectedList_.size() > 1 || !ValidNote(note)) return;
  if (!selectedList_.empty()) {
    const int old = selectedList_[0];
    selected_[old] = false;
    selectedList_.clear();
    DrawKey(old);
  }
  selected_[note] = true;
  selectedList_ = {note};
  DrawKey(note);
}

int CXPianoKeyboard::KeyX(int note) const {
  // Note 13 with 10-pixel white keys and no scroll gives 6 + 70 - 0 + 1 = 77.
  return keyX_[note % 12] + (note / 12) * 7 * whiteW_ - scroll_ + 1;
}

void CXPianoKeyboard::DrawBlackKey(int note) {
  TCanvas& c = Canvas();
  c.Pen.Color = clBlack;
  c.Brush.Color = selected_[note] ? clHighlight : clBlack;
  const int x = KeyX(note);
  c.Rectangle(x, 1, x + blackW_, blackH_);
}

void CXPianoKeyboard::DrawKey(int note) {
  // Keys outside the shown range have no place on the strip.
  if (!Shown(note) || whiteW_ <= 0) return;
  TCanvas& c = Canvas();
  // The white fill covers the lower part of the neighbouring black keys' area, so each shown
  // neighbouring black key is drawn again on top.
  if (kWhite[note % 12]) {
    c.Pen.Color = clBlack;
    c.Brush.Color = selected_[note] ? clHighlight : clWhite;
    const int x = KeyX(note) + 1;
    c.FillRect({x, 2, x + whiteW_ - 1, ClientHeight() - 2});
    for (int n : {note - 1, note + 1})
      if (ValidNote(n) && !kWhite[n % 12] && Shown(n)) DrawBlackKey(n);
  } else {
    DrawBlackKey(note);
  }
}

void CXPianoKeyboard::Paint() {
  TCanvas& c = Canvas();
  const int cw = ClientWidth(), ch = ClientHeight(), w = whiteW_;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBtnFace;
  c.FillRect({0, 0, cw, ch});
  c.Pen.Color = clBlack;
  c.Pen.Mode = TPenMode::pmCopy;
  if (w > 0) {
    // A black bottom key: the strip starts at the white key the scroll counts from.
    int first = bottomKey_;
    if (!kWhite[first % 12]) --first;
    int x = 1;
    // White keys are laid left to right from x = 1. Each outline is one pixel wider than the step,
    // so neighbouring keys share an edge.
    for (int i = first; x < cw && i <= bottomKey_ + keyRange_ && i <= 127; ++i) {
      if (!kWhite[i % 12]) continue;
      c.Brush.Color = selected_[i] ? clHighlight : clWhite;
      c.Rectangle(x, 1, x + w + 1, ch);
      x += w;
    }
    // Black keys are drawn in a second pass so they lie over the white keys. lastX ends the pass
    // once a key starts past the right edge.
    int lastX = 0;
    for (int j = bottomKey_; lastX < cw && j <= bottomKey_ + keyRange_ && j <= 127; ++j) {
      if (kWhite[j % 12]) continue;
      DrawBlackKey(j);
      lastX = KeyX(j);
    }
  }
  const int W = width(), H = height();
  // The bevel has shadow on the left and top, highlight on the right and bottom, and a
  // face-coloured inner line along the bottom and right.
  c.Pen.Color = clBtnShadow;
  c.MoveTo(0, H - 2);
  c.LineTo(0, 0);
  c.LineTo(W - 1, 0);
  c.Pen.Color = clBtnHighlight;
  c.LineTo(W - 1, H - 1);
  c.LineTo(-1, H - 1);
  c.Pen.Color = clBtnFace;
  c.MoveTo(1, H - 2);
  c.LineTo(W - 2, H - 2);
  c.LineTo(W - 2, 0);
}

int CXPianoKeyboard::KeyAtPoint(int x, int y) const {
  // Too low a strip has no keys at all.
  if (whiteW_ <= 0 || x < 2 || x > width() - 4) return 0;
  // The point is first resolved to the white key under it in unscrolled strip space; in the upper
  // band, a black key hit replaces it. With 10-pixel white keys, no scroll, a 34-pixel black
  // height and the point (77, 10): white index 7 gives octave 1 and note 12, rel is 7, and 7 lies
  // inside black pitch class 1 at 6..13, so the result is 13.
  const int xs = x + scroll_;
  const int wi = xs / whiteW_;
  if (wi >= 127) return 0;
  const int octave = wi / 7;
  int note = kWhitePitch[wi % 7] + octave * 12;
  if (y < blackH_) {
    const int rel = xs - octave * 7 * whiteW_;
    for (int pc : kBlackPitch) {
      if (keyX_[pc] <= rel && rel <= keyX_[pc] + blackW_) {
        note = octave * 12 + pc;
        break;
      }
    }
  }
  // White index 0 with no black key hit yields note 0, which callers read as no key.
  return note > 127 ? 0 : note;
}

void CXPianoKeyboard::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  const int note = KeyAtPoint(x, y);
  if (note == 0) return;
  // OnChange is raised for every press on a key, whether or not the selection changed.
  switch (mode_) {
  case CXQDKeyboardMode::kbMomentary:
    SelectKey(note);
    break;
  case CXQDKeyboardMode::kbSingle:
    SetSelectedKey(note);
    break;
  case CXQDKeyboardMode::kbMultiple:
    if (selected_[note])
      DeselectKey(note);
    else
      SelectKey(note);
    break;
  }
  if (OnChange) OnChange(this);
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXPianoKeyboard::MouseMove(TShiftState shift, int x, int y) {
  if (MouseCapture()) {
    const int note = KeyAtPoint(x, y);
    if (note == 0) return;
    // While the button is held, Momentary and Single modes move their single note to the key under
    // the pointer. Multiple mode ignores drags.
    if (mode_ != CXQDKeyboardMode::kbMultiple && !selected_[note]) {
      SetSelectedKey(note);
      if (OnChange) OnChange(this);
    }
  }
  TCustomControl::MouseMove(shift, x, y);
}

void CXPianoKeyboard::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Any button release in Momentary mode frees the lowest selected note.
  if (mode_ == CXQDKeyboardMode::kbMomentary && !selectedList_.empty()) {
    DeselectKey(selectedList_.front());
    if (OnChange) OnChange(this);
  }
  TCustomControl::MouseUp(button, shift, x, y);
}
