/*
 * Checks the recent-files list that CXReloadManager keeps under one registry key. AddFile puts a
 * path at the head, ignores empty paths, moves an exact (case-sensitive) repeat to the head and
 * keeps at most ten. The constructor reads stored File_N values in index order. Save rewrites them
 * from File_0 and removes surplus values. BuildMenu replaces a menu's items with numbered entries
 * that hand their path to a callback.
 */
#include "ui/RecentFiles.h"

#include <QAction>
#include <QMenu>

#include "UiFilesKit.h"

namespace {

constexpr const char* kKey = "\\Software\\Tallowcrest\\Patchforge\\0.8\\Closed Files";

using RecentFiles = uifiles::TempSettings;
using List = std::vector<std::string>;

// Builds distinct paths from an index, e.g. F(3) is "/docs/song3.pfg".
std::string F(int i) { return "/docs/song" + std::to_string(i) + ".pfg"; }

TEST_F(RecentFiles, AddFileKeepsTenNewestFirstWithoutRepeats) {
  struct Case {
    const char* what;
    List added;
    List expected;
  } cases[] = {
      {"empty ignored", {"", F(1), ""}, {F(1)}},
      {"existing moves to the head", {F(1), F(2), F(3), F(1)}, {F(1), F(3), F(2)}},
      {"letter case differs: two entries", {"/docs/A.pfg", "/docs/a.pfg"}, {"/docs/a.pfg", "/docs/A.pfg"}},
      {"ten kept",
       {F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9)},
       {F(9), F(8), F(7), F(6), F(5), F(4), F(3), F(2), F(1), F(0)}},
      {"eleventh drops the oldest",
       {F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10)},
       {F(10), F(9), F(8), F(7), F(6), F(5), F(4), F(3), F(2), F(1)}},
      {"a full list's oldest moves up",
       {F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(0)},
       {F(0), F(9), F(8), F(7), F(6), F(5), F(4), F(3), F(2), F(1)}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh manager on the same key; since no case calls Save, none sees
    // another's entries.
    CXReloadManager m(kKey);
    for (const auto& p : c.added) m.AddFile(p);
    EXPECT_EQ(m.Files(), c.expected) << c.what;
  }
}

TEST_F(RecentFiles, SavedExplicitlyReadBackAndSurplusRemoved) {
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("File_0", F(0));
    reg.WriteString("File_2", F(2)); // index 1 missing: skipped, order kept
    reg.WriteString("File_9", F(9));
  }
  {
    CXReloadManager m(kKey);
    EXPECT_EQ(m.Files(), (List{F(0), F(2), F(9)}));
    m.AddFile(F(5));
    // Nothing is written until Save, and the destructor writes nothing.
  }
  // A new manager rereads the key, so this shows the unsaved F(5) left nothing stored.
  EXPECT_EQ(CXReloadManager(kKey).Files(), (List{F(0), F(2), F(9)}));

  CXReloadManager m(kKey);
  m.AddFile(F(5));
  // The list is now F(5), F(0), F(2), F(9), so Save writes it to File_0 through File_3 and the old
  // File_9 must be removed.
  m.Save();
  Registry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_EQ(reg.ReadString("File_0"), F(5));
  EXPECT_EQ(reg.ReadString("File_3"), F(9));
  EXPECT_FALSE(reg.ValueExists("File_9"));
  EXPECT_EQ(CXReloadManager(kKey).Files(), m.Files());
}

TEST_F(RecentFiles, MissingKeyGivesAnEmptyListAndDisabledMenu) {
  CXReloadManager m(kKey);
  EXPECT_TRUE(m.Files().empty());
  QMenu menu;
  menu.addAction("stale");
  // An empty callback is enough here; the stale item goes even though there are no files to list.
  m.BuildMenu(&menu, {});
  EXPECT_TRUE(menu.actions().isEmpty());
  EXPECT_FALSE(menu.isEnabled());
}

TEST_F(RecentFiles, MenuItemsCarryTheirPathAndOpenIt) {
  CXReloadManager m(kKey);
  m.AddFile("/docs/rock & roll.pfg");
  m.AddFile(F(1));
  QMenu menu;
  std::string opened;
  m.BuildMenu(&menu, [&](const std::string& p) { opened = p; });
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_TRUE(menu.isEnabled());
  // Entries are numbered from &0, newest first; the ampersand in a path is doubled so Qt shows it
  // literally instead of taking it as a mnemonic.
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "&0 " + F(1));
  EXPECT_EQ(menu.actions()[1]->text().toStdString(), "&1 /docs/rock && roll.pfg");
  menu.actions()[1]->trigger();
  // The callback receives the stored path with its single ampersand, not the menu text.
  EXPECT_EQ(opened, "/docs/rock & roll.pfg");
}

} // namespace
