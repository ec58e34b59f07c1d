/*
 * A modal folder picker made of a combo of mounted volume roots, a tree that lists only
 * directories, and a sunken label showing the chosen path. SetDirectory keeps current_ and the
 * label in step and, when the tree has a model, selects and scrolls to the folder. A pick in the
 * tree writes back to current_ through the selection model's currentChanged. Execute builds the
 * file-system model, runs the dialog modally, then tears the model down, so SetDirectory touches
 * the tree only while the dialog is up.
 */
#include "ui/DirectorySelectionFrm.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/ui/ComboBox.h"
#include "ui/App.h"

TDirectorySelectionForm::TDirectorySelectionForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DirectorySelectionForm");
  setWindowTitle("Select A Directory...");

  // The mounted volumes stand in for drives.
  drives_ = new TComboBox(this);
  drives_->setObjectName("DriveComboBox1");
  // Volumes that are not valid or not ready are left out of the combo.
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) drives_->addItem(volume.rootPath());

  tree_ = new QTreeView(this);
  tree_->setObjectName("DirectoryListBox1");
  tree_->setHeaderHidden(true);
  tree_->setMinimumSize(260, 16 * 12);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label_ = new QLabel(panel);
  label_->setObjectName("Label1");
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(4, 2, 4, 2);
  panelLayout->addWidget(label_);

  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OkButton");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("CancelButton");
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // Choosing a volume jumps to its root path.
  connect(drives_, &QComboBox::activated, this,
          [this](int index) { SetDirectory(drives_->itemText(index).toStdString()); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(drives_);
  layout->addWidget(tree_, 1);
  layout->addWidget(panel);
  layout->addLayout(buttons);

  // model_ is still null here, so this sets only current_ and the label; the tree catches up in
  // OpenTree.
  SetDirectory(QDir::homePath().toStdString());
}

void TDirectorySelectionForm::SetDirectory(const std::string& path) {
  // A relative path is resolved against the working directory, and "." and ".." parts and any
  // trailing slash are removed; for example "/home/u/../v/" becomes "/home/v".
  const QString clean = QDir::cleanPath(QDir(QString::fromStdString(path)).absolutePath());
  current_ = clean.toStdString();
  label_->setText(clean);
  if (!model_) return;
  // The index stays invalid until the model has read the folders on the way, and then nothing is
  // selected yet.
  const QModelIndex index = model_->index(clean);
  if (index.isValid()) {
    // Blocking the selection model keeps this programmatic move from reaching the currentChanged
    // handler, which would clear revealing_.
    const QSignalBlocker block(tree_->selectionModel());
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
  }
}

void TDirectorySelectionForm::OpenTree() {
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath("/");
  tree_->setModel(model_);
  // Only the name column is kept.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            // A move in the tree ends the reveal and takes over current_.
            if (index.isValid()) {
              revealing_ = false;
              current_ = QDir::cleanPath(model_->filePath(index)).toStdString();
              label_->setText(QString::fromStdString(current_));
            }
          });
  // The folders on the way are read in the background; as each arrives the
  // shown folder is revealed again, until it has arrived or the user moved.
  revealing_ = true;
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    const QString shown = QString::fromStdString(current_);
    // A loaded folder counts when it is the shown folder or one of its ancestors. A "/" is
    // appended unless one is already there (the root), so "/home/us" does not match "/home/user".
    // For example, with "/home/user/docs" shown, loading "/home" matches through "/home/".
    if (!revealing_ || !(shown == loaded || shown.startsWith(loaded.endsWith('/') ? loaded : loaded + '/')))
      return;
    // Once the shown folder itself has loaded, later loads stop moving the selection.
    if (shown == loaded) revealing_ = false;
    SetDirectory(current_);
  });
  SetDirectory(current_);
}

void TDirectorySelectionForm::CloseTree() {
  QItemSelectionModel* selection = tree_->selectionModel();
  // setModel does not delete the old selection model, hence the explicit delete after detaching.
  tree_->setModel(nullptr);
  delete selection;
  delete model_;
  // With model_ null, SetDirectory updates only current_ and the label until the next OpenTree.
  model_ = nullptr;
}

std::optional<std::string> TDirectorySelectionForm::Execute() {
  // The tree watches every folder it has read, so it lives only while shown:
  // an idle program must not wake for files other programs write.
  OpenTree();
  // current_ is kept on Cancel too, so the next Execute reopens at the last folder shown.
  const bool ok = Dialogs().ShowModal(*this) == QDialog::Accepted;
  CloseTree();
  if (!ok) return std::nullopt;
  return current_;
}

TDirectorySelectionForm& DirectorySelectionForm() {
  static TDirectorySelectionForm* form = new TDirectorySelectionForm;
  return *form;
}
