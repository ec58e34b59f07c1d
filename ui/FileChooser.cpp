#include "ui/FileChooser.h"

#include <algorithm>

#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

namespace {

// "Name (*.a)|*.a|All (*.*)|*.*" -> "Name (*.a);;All (*.*)"
QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
  if (out.isEmpty() && !parts.isEmpty()) out << parts[0];
  return out.join(";;");
}

class FileListFitter final : public QObject {
public:
  FileListFitter(QFileDialog& dialog, QTreeView& list)
      : QObject(&dialog), list_(list), viewport_(list.viewport()) {
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, [this] { Fit(); });
    const auto schedule = [this] { pending_.start(); };
    // A folder seen before (by the name completer, say) is not loaded again,
    // and sizes and types may come in after its names.
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
      connect(model, &QFileSystemModel::directoryLoaded, this, schedule);
      connect(model, &QFileSystemModel::rootPathChanged, this, schedule);
    }
    if (QAbstractItemModel* rows = list.model()) {
      connect(rows, &QAbstractItemModel::rowsInserted, this, schedule);
      connect(rows, &QAbstractItemModel::dataChanged, this, schedule);
    }
    list.installEventFilter(this);
    // The list's width settles after it shows (the dialog's layout, a scroll
    // bar coming or going); the name column follows it.
    viewport_->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only pointers are compared here: the list may be half destroyed.
    if (event->type() == QEvent::Show && watched == &list_) pending_.start();
    if (event->type() == QEvent::Resize && watched == viewport_) {
      const auto* e = static_cast<QResizeEvent*>(event);
      if (e->size().width() != e->oldSize().width()) pending_.start();
    }
    return false;
  }

private:
  void Fit() {
    if (!list_.isVisible()) return; // fitted when shown
    QHeaderView* header = list_.header();
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      list_.resizeColumnToContents(column);
      others += header->sectionSize(column);
    }
    header->resizeSection(0, std::max(list_.viewport()->width() - others, FileListNameMinimum(list_)));
  }

  QTreeView& list_;
  QWidget* viewport_;
  QTimer pending_; // one fit for a burst of changes
};

} // namespace

int FileListNameMinimum(const QWidget& list) {
  // Room for this many average characters.
  return list.fontMetrics().averageCharWidth() * 24;
}

void FitFileListColumns(QFileDialog& dialog) {
  if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
    new FileListFitter(dialog, *list);
}

std::unique_ptr<QFileDialog> MakeFileChooser(QWidget* parent, const std::string& title,
                                             const std::string& filter, const std::string& directory,
                                             bool save, const std::string& defaultExtension) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString::fromStdString(title),
                                              QString::fromStdString(directory), QtFilter(filter));
  if (save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    std::string ext = defaultExtension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    dialog->setDefaultSuffix(QString::fromStdString(ext));
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  }
  FitFileListColumns(*dialog);
  return dialog;
}
