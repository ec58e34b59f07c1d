#pragma once
// A drop-down list whose open list is as wide as its longest item: forms give
// their lists tight widths, and the open list would otherwise take that width
// and cut its items short ("Semi…vers").
#include <QComboBox>

class TComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;

  void showPopup() override;
};
