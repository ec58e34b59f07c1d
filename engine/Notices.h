// Messages for the user from code that must not show a box itself: it may
// hold the graph lock (a modal box under it would stop the audio) or run in a
// tool without a user interface. They wait here until a caller that holds no
// lock shows them through the handler the user interface installs.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct PFNotice {
  std::string text;
  std::string caption;
  bool warning = false; // the warning icon
};

// GUI thread. Queues a notice.
void PostNotice(PFNotice notice);
// GUI thread, no lock held: shows the queued notices in order through the
// handler. Without a handler they stay queued.
void ShowPendingNotices();
// GUI thread: takes the queued notices without showing them (tests, tools).
std::vector<PFNotice> TakePendingNotices();
// GUI thread, at start-up; an empty function removes it.
void SetNoticeHandler(std::function<void(const PFNotice&)> handler);
