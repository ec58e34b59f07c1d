// The help window: one topic of the help set at a time in a text browser,
// with the links between topics, Back, Forward and the contents. GUI thread.
#pragma once

#include <string>

#include <QWidget>

class QTextBrowser;
class QToolButton;

class THelpForm : public QWidget {
public:
  explicit THelpForm(QWidget* parent = nullptr);

  // Shows the topic the folder's index gives the context, and brings the
  // window to the front. False (and nothing changes) when the index names no
  // readable topic for it.
  bool ShowTopic(const std::string& folder, int context);

  // The file name of the topic shown; empty before the first.
  std::string CurrentTopic() const;
  QTextBrowser* Browser() const { return browser_; }
  QToolButton* ContentsButton() const { return contents_; }

private:
  QTextBrowser* browser_ = nullptr;
  QToolButton* contents_ = nullptr;
  std::string folder_;
};

// Made on first use; lives as long as the application.
THelpForm& HelpForm();
