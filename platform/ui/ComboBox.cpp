/*
 * Widens a drop-down's open list before it shows, to fit its widest item, frame and any scroll
 * bar, but never narrower than the box.
 */
#include "platform/ui/ComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QScrollBar>

void TComboBox::showPopup() {
  QAbstractItemView* list = view();
  int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
  if (count() > maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(std::max(width, this->width()));
  QComboBox::showPopup();
}
