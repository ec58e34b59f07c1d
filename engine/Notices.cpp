#include "engine/Notices.h"

#include <utility>

namespace {
std::vector<PFNotice>& Pending() {
  static std::vector<PFNotice> notices;
  return notices;
}
std::function<void(const PFNotice&)>& Handler() {
  static std::function<void(const PFNotice&)> handler;
  return handler;
}
} // namespace

void PostNotice(PFNotice notice) { Pending().push_back(std::move(notice)); }

void ShowPendingNotices() {
  if (!Handler()) return;
  // A box runs an event loop, in which more notices may come.
  while (!Pending().empty()) {
    PFNotice notice = std::move(Pending().front());
    Pending().erase(Pending().begin());
    const auto handler = Handler(); // a box may replace it
    handler(notice);
  }
}

std::vector<PFNotice> TakePendingNotices() { return std::exchange(Pending(), {}); }

void SetNoticeHandler(std::function<void(const PFNotice&)> handler) { Handler() = std::move(handler); }
