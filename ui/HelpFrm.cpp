/*
 * Shows one Markdown topic of a help set at a time in a text browser. Back and Forward follow the
 * browser's own history, and Contents shows context 0 of the last folder shown. ShowTopic reads
 * the folder's index on every call, finds the topic file for the context and checks that it is a
 * regular file before changing anything. HelpForm makes the single window on first use and never
 * deletes it.
 */
#include "ui/HelpFrm.h"

#include <filesystem>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/HelpFile.h"

THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpForm");
  setWindowTitle("Patchforge Help");
  resize(620, 560);

  auto* bar = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  contents_ = button("ContentsButton", "Contents");
  QToolButton* back = button("BackButton", "Back");
  QToolButton* forward = button("ForwardButton", "Forward");
  bar->addStretch(1);

  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  browser_->setOpenExternalLinks(false);
  QFont text = browser_->font();
  text.setPixelSize(13);
  browser_->setFont(text);

  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);
  connect(back, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  // Before any successful ShowTopic, folder_ is empty, so Contents is looked up in an empty folder
  // name.
  connect(contents_, &QToolButton::clicked, this, [this] { ShowTopic(folder_, kContentsHelpContext); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addWidget(browser_, 1);
}

bool THelpForm::ShowTopic(const std::string& folder, int context) {
  // Each step returns early on failure (unreadable index, unknown context, missing file), so
  // folder_ and the browser keep showing the previous topic.
  const auto index = ReadHelpIndex(folder);
  if (!index) return false;
  const auto topic = index->find(context);
  if (topic == index->end()) return false;
  const std::filesystem::path path = std::filesystem::path(folder) / topic->second;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // folder_ is set only after the file is found, so Contents always goes back to a folder that
  // worked.
  folder_ = folder;
  browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(path.string())),
                      QTextDocument::MarkdownResource);
  if (isHidden()) {
    // Reopened help starts in the middle of the screen, wholly on it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Only a window that does not fit shrinks: at 620x560 on an 800x500 work area it becomes
      // 620x500 and is then centred.
      resize(size().boundedTo(area.size()));
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  show();
  raise();
  activateWindow();
  return true;
}

std::string THelpForm::CurrentTopic() const { return browser_->source().fileName().toStdString(); }

THelpForm& HelpForm() {
  static THelpForm* form = new THelpForm;
  return *form;
}
