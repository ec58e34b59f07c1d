#pragma once
// A strip of piano keys for a range of MIDI notes. Key sizes follow from the
// height; with AutoSize the width follows the key range, ending on a white key.
#include <array>
#include <vector>

#include "platform/ui/Control.h"

enum class CXQDKeyboardMode { kbMomentary, kbSingle, kbMultiple };

class CXPianoKeyboard : public TCustomControl {
public:
  explicit CXPianoKeyboard(QWidget* parent = nullptr);

  // Raised by selection changes the mouse makes, never by the setters.
  TNotifyEvent OnChange;

  int SelectedKeysCount() const { return int(selectedList_.size()); }
  // The i-th selected note, ascending; 0 outside the list.
  int SelectedKeys(int i) const;
  // The one selected note, 0 unless exactly one is selected.
  int GetSelectedKey() const { return selectedList_.size() == 1 ? selectedList_[0] : 0; }
  void SetSelectedKey(int note);
  int BottomKey() const { return bottomKey_; }
  void SetBottomKey(int key);
  int KeyRange() const { return keyRange_; }
  void SetKeyRange(int range);
  CXQDKeyboardMode InputMode() const { return mode_; }
  void SetInputMode(CXQDKeyboardMode mode);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);

  void SelectKey(int note);
  void DeselectKey(int note);
  void ClearSelectedKeys();
  bool IsKeySelected(int note) const;
  // The note under a client point, 0 for none.
  int KeyAtPoint(int x, int y) const;

  int WhiteKeyWidth() const { return whiteW_; }
  int BlackKeyWidth() const { return blackW_; }
  int BlackKeyHeight() const { return blackH_; }
  int ScrollOffset() const { return scroll_; }

  void SetBounds(int left, int top, int w, int h) override;

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void KeySizesFor(int height);
  void KeyTable();
  int KeyX(int note) const;
  void DrawBlackKey(int note);
  void DrawKey(int note);
  bool Shown(int note) const { return note >= bottomKey_ && note <= bottomKey_ + keyRange_; }

  int bottomKey_ = 1;
  int keyRange_ = 64;
  bool autoSize_ = false;
  int scroll_ = 0;
  std::array<bool, 128> selected_{};
  std::vector<int> selectedList_;
  CXQDKeyboardMode mode_ = CXQDKeyboardMode::kbSingle;
  int whiteW_ = 0;
  int blackW_ = 0;
  int blackH_ = 0;
  std::array<int, 12> keyX_{};
  bool inSetBounds_ = false;
};
