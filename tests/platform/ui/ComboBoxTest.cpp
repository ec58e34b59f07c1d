/*
 * Opens the popup of a 40-pixel-wide combo box. The open list must be at least as wide as its
 * longest item's text and as its column's size hint.
 */
#include <QAbstractItemView>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include "platform/ui/ComboBox.h"
#include "support/QtApp.h"

// A narrow drop-down list opens as wide as its longest item.
TEST(ComboBox, TheOpenListShowsItsLongestItemWhole) {
  TComboBox combo;
  combo.addItems({QStringLiteral("Milliseconds"), QStringLiteral("Semiquavers")});
  combo.setGeometry(0, 0, 40, 21);
  combo.show();
  combo.showPopup();
  QAbstractItemView* list = combo.view();
  const QFontMetrics metrics(list->font());
  EXPECT_GE(list->viewport()->width(), metrics.horizontalAdvance(QStringLiteral("Milliseconds")));
  EXPECT_GE(list->width(), list->sizeHintForColumn(0));
  combo.hidePopup();
}
