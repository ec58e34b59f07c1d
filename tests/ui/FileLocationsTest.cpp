#include "ui/FileLocations.h"

#include <fstream>

#include "UiFilesKit.h"
#include "engine/Document.h"

namespace {

class FileLocations : public uifiles::TempSettings {
protected:
  void SetUp() override {
    TempSettings::SetUp();
    Forget();
  }
  void TearDown() override {
    Forget();
    TempSettings::TearDown();
  }
  static void Forget() {
    SetDocumentDirectory("");
    SetSoundfileDirectory("");
    SetExportDirectory("");
    SoundfileSearchDirectories().clear();
  }
};

TEST_F(FileLocations, DirectoryOfTakesTheTextBeforeTheLastSlash) {
  EXPECT_EQ(DirectoryOf(""), std::nullopt);
  EXPECT_EQ(DirectoryOf("song.pfg"), "");
  EXPECT_EQ(DirectoryOf("/song.pfg"), "");
  EXPECT_EQ(DirectoryOf("/home/u/song.pfg"), "/home/u");
}

TEST_F(FileLocations, RememberedFoldersFallBackToDocumentThenProgram) {
  const std::string program = ProgramFolder().string();
  EXPECT_EQ(ApplicationDirectory(), program);
  EXPECT_EQ(DocumentDirectory(), program);
  EXPECT_EQ(SoundfileDirectory(), program);
  EXPECT_EQ(ExportDirectory(), program);

  SetDocumentDirectory("/home/u/songs/a.pfg");
  EXPECT_EQ(DocumentDirectory(), "/home/u/songs");
  EXPECT_EQ(SoundfileDirectory(), "/home/u/songs");
  EXPECT_EQ(ExportDirectory(), "/home/u/songs");

  SetSoundfileDirectory("/samples/kick.wav");
  SetExportDirectory("/renders/out.wav");
  SetDocumentDirectory("/elsewhere/b.pfg");
  EXPECT_EQ(SoundfileDirectory(), "/samples");
  EXPECT_EQ(ExportDirectory(), "/renders");

  SetExportDirectory(""); // forgets
  EXPECT_EQ(ExportDirectory(), "/elsewhere");
}

TEST_F(FileLocations, SoundfilesResolveAgainstTheSearchFoldersInOrder) {
  const std::string first = Path("first/"), second = Path("second/");
  const std::string loop = Touch("second/loops/a.wav");
  Touch("first/b.wav");
  Touch("second/b.wav");
  SoundfileSearchDirectories() = {first, second};

  EXPECT_EQ(ResolveSoundfilePath("loops/a.wav"), loop);
  // A name written on Windows.
  EXPECT_EQ(ResolveSoundfilePath("loops\\a.wav"), loop);
  EXPECT_EQ(ResolveSoundfilePath("b.wav"), first + "b.wav");
  // A full path that exists resolves to itself; one found nowhere stays as stored.
  EXPECT_EQ(ResolveSoundfilePath(loop), loop);
  EXPECT_EQ(ResolveSoundfilePath("gone.wav"), "gone.wav");
  EXPECT_EQ(ResolveSoundfilePath(""), "");
  EXPECT_TRUE(SoundfileExists("loops/a.wav"));
  EXPECT_FALSE(SoundfileExists("gone.wav"));
  // A folder is not a sound file.
  EXPECT_FALSE(SoundfileExists("loops"));

  EXPECT_EQ(MakeRelativeSoundfilePath(loop), "loops/a.wav");
  EXPECT_EQ(MakeRelativeSoundfilePath("/other/c.wav"), "/other/c.wav");
  EXPECT_EQ(MakeRelativeSoundfilePath(second), second); // not shorter than the folder
  EXPECT_EQ(MakeRelativeSoundfilePath(""), "");
  // Folder names compare with case, as the file system does.
  EXPECT_EQ(MakeRelativeSoundfilePath(Path("SECOND/x.wav")), Path("SECOND/x.wav"));
}

class SilentDialogs final : public PFDocumentDialogs {
public:
  bool AskSaveChanges(bool& cancel) override { return cancel = false; }
  bool ConfirmRevert() override { return true; }
  std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
  std::optional<std::string> AskSaveFileName() override { return std::nullopt; }
  void ReportUnknownContraptions(const std::vector<std::string>&) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
};

TEST_F(FileLocations, TheOpenDocumentsFolderIsSearchedFirst) {
  SilentDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  const std::string song = Path("songs/song.pfg");
  Touch("songs/song.pfg");
  std::ofstream(song) << doc.WriteText();
  ASSERT_TRUE(doc.OpenFile(song));
  ASSERT_EQ(CurrentDocument(), &doc);

  const std::string beside = Touch("songs/kick.wav");
  Touch("search/kick.wav");
  SoundfileSearchDirectories() = {Path("search/")};
  EXPECT_EQ(ResolveSoundfilePath("kick.wav"), beside);
  // Stored names stay relative to the search folders, so documents can move.
  EXPECT_EQ(MakeRelativeSoundfilePath(beside), beside);
}

TEST_F(FileLocations, SearchPathsSavedAndLoadedSurplusRemoved) {
  SoundfileSearchDirectories() = {"/a/", "/b/", "/c/"};
  SaveSoundfileSearchPaths();
  SoundfileSearchDirectories() = {"/b/"};
  SaveSoundfileSearchPaths();

  SoundfileSearchDirectories().clear();
  LoadSoundfileSearchPaths();
  EXPECT_EQ(SoundfileSearchDirectories(), std::vector<std::string>{"/b/"});
  Registry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Tallowcrest\\Patchforge\\0.8\\SFPaths"));
  EXPECT_FALSE(reg.ValueExists("Path_1"));
  EXPECT_FALSE(reg.ValueExists("Path_2"));
}

} // namespace
