/*
 * Builds the modal notice that lists the contraption type names a document used but this
 * installation lacks. The constructor lays out a warning icon, a read-only memo sized to the fixed
 * notice lines, a two-column list and one OK button. ShowTypes fills the list through Fill and
 * then runs the dialog modally through Dialogs(), and Rows reads the list back as name and count
 * pairs. UnknownContraptionsForm hands out a single form made on its first call, so each ShowTypes
 * replaces what the previous one listed.
 */
#include "ui/UnknownContraptionsFrm.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/App.h"
#include "ui/TextUtils.h"

namespace {

// Each entry is one line of the notice as shown; the empty entry becomes the blank line between
// the two paragraphs.
const char* const kNotice[] = {
    "The selected Patchforge document could not be opened successfully as ",
    "it makes use of contraptions that are unavailable. The available portions of ",
    "the document will be loaded into a new untitled document.",
    "",
    "Unavailable contraptions used by this document are listed below, these are ",
    "likely to be third-party plugins. To open the document successfully, exit ",
    "Patchforge and install the listed plugins.",
};

} // namespace

TUnknownContraptionsForm::TUnknownContraptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("UnknownContraptionsForm");
  setWindowTitle("Document Contains Unavailable Contraptions");

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setFixedSize(32, 32);

  QString text;
  for (const char* line : kNotice) text += QString::fromLatin1(line) + "\n";
  // Drops the newline added after the last line, so the memo gets no trailing empty block that
  // would add to its measured height.
  text.chop(1);
  auto* memo = MakeNoticeMemo(this, text);
  // The notice is broken into lines already; the memo is as wide as its
  // widest line and as high as its lines, so none is broken again.
  const QFontMetrics fm(memo->font());
  int widest = 0;
  // Measured with the memo's own font, so the minimum width fits the longest line exactly.
  for (const char* line : kNotice) widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(line)));
  qreal high = 0;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
    high += memo->document()->documentLayout()->blockBoundingRect(b).height();
  // Counted for both sides: the document margin rounded up, the frame width and one spare pixel.
  const int margins = 2 * (int(std::ceil(memo->document()->documentMargin())) + memo->frameWidth() + 1);
  memo->setMinimumWidth(widest + margins);
  // The height is fixed to the summed block heights, so the memo never grows or shrinks with the
  // dialog.
  memo->setFixedHeight(int(std::ceil(high)) + margins);
  // A scroll bar would take width from the lines and break them after all.
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  list_ = new QTreeWidget(this);
  list_->setObjectName("ListView1");
  list_->setColumnCount(2);
  list_->setHeaderLabels({"Contraption ", "Times Used"});
  list_->setRootIsDecorated(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The two sections sum to 348 pixels, inside the 360-pixel minimum width.
  list_->header()->resizeSection(0, 248);
  list_->header()->resizeSection(1, 100);
  list_->setMinimumWidth(360);

  button1_ = MakeNoticeOkButton(this);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(memo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(button1_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
}

// Clears first so a reused form never keeps rows from an earlier document; updates stay off while
// rows are added, so the list repaints once.
void TUnknownContraptionsForm::Fill(const std::vector<std::string>& typeNames) {
  list_->setUpdatesEnabled(false);
  list_->clear();
  // Counted by exact name; listed alphabetically as a reader expects, case
  // deciding only between names that differ in nothing else.
  struct Alphabetical {
    bool operator()(const std::string& a, const std::string& b) const {
      const int c = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
      // Example: "Delay" and "delay" are equal ignoring case, so byte order decides and "Delay"
      // comes first, each on its own row; "apple" still sorts before "Banana" although 'B'
      // precedes 'a' in bytes.
      return c != 0 ? c < 0 : a < b;
    }
  };
  std::map<std::string, int, Alphabetical> counts;
  // Each occurrence of a name adds one; the map's order becomes the row order.
  for (const auto& name : typeNames) ++counts[name];
  for (const auto& [name, count] : counts) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::fromStdString(name));
    item->setText(1, QString::number(count));
  }
  list_->setUpdatesEnabled(true);
}

int TUnknownContraptionsForm::ShowTypes(const std::vector<std::string>& typeNames) {
  Fill(typeNames);
  return Dialogs().ShowModal(*this);
}

std::vector<std::pair<std::string, int>> TUnknownContraptionsForm::Rows() const {
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    // The count is parsed back from the text Fill wrote with QString::number, so it reads back as
    // the same number.
    rows.emplace_back(item->text(0).toStdString(), item->text(1).toInt());
  }
  return rows;
}

TUnknownContraptionsForm& UnknownContraptionsForm() {
  // Made without a parent on the first call and never deleted.
  static TUnknownContraptionsForm* form = new TUnknownContraptionsForm;
  return *form;
}
