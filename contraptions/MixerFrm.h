// What the mixer editors share: each is designed with the master knob and the
// first channel's controls, and makes the knobs and number labels of the
// further channels at run time, one column per channel at a 45-pixel pitch.
#pragma once

#include <string>

#include <Qt>

#include "ui/ContraptionForm.h"

class CXQDKnob;
class QLabel;
class QString;

class TMixerForm : public TContraptionForm {
public:
  static constexpr int Pitch = 45;

protected:
  using TContraptionForm::TContraptionForm;

  // GUI thread, in the constructor. A designed 35 x 35 knob.
  CXQDKnob* Knob(int x, int y);
  // A designed label; `autoSize` fits it to its caption.
  QLabel* Label(const QString& caption, int x, int y, int w, int h, Qt::Alignment alignment,
                bool autoSize = false);
  // Channel k's copy of a designed knob (column 0), bound to `property` and
  // tagged with k.
  CXQDKnob* ChannelKnob(const CXQDKnob* designed, int k, const std::string& property);
  // Channel k's copy of a designed label, with its own caption.
  QLabel* ChannelLabel(const QLabel* designed, int k, const QString& caption);
  // The form ends one pitch after the last channel's knob.
  void FitToChannels(const CXQDKnob* last, int clientHeight);
};
