/*
 * Tests the remembered folders. DirectoryOf cuts a path down to its folder. Sound and export
 * folders fall back to the document folder, and the document folder falls back to the program
 * folder. The sound search list is saved to the settings registry, and the values left over from a
 * longer list are removed. The fixture forgets all four settings before and after each test, so
 * stored values never carry from one test to another.
 */
#include "ui/FileLocations.h"

#include <fstream>

#include "UiFilesKit.h"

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
  // Empty values forget each folder and the search list.
  static void Forget() {
    SetDocumentDirectory("");
    SetSoundfileDirectory("");
    SetExportDirectory("");
    SetSoundfileSearchDirectories({});
  }
};

TEST_F(FileLocations, DirectoryOfTakesTheTextBeforeTheLastSlash) {
  // Empty input has no folder at all, while a bare name or a name after only a leading slash gives
  // an empty folder.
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
  // Moving the document folder later leaves sound and export folders that were already set.
  SetDocumentDirectory("/elsewhere/b.pfg");
  EXPECT_EQ(SoundfileDirectory(), "/samples");
  EXPECT_EQ(ExportDirectory(), "/renders");

  SetExportDirectory(""); // forgets
  EXPECT_EQ(ExportDirectory(), "/elsewhere");
}

TEST_F(FileLocations, SearchPathsSavedAndLoadedSurplusRemoved) {
  // Saving three paths and then one must delete the extra numbered values, so loading brings back
  // only "/b/".
  SetSoundfileSearchDirectories({"/a/", "/b/", "/c/"});
  SaveSoundfileSearchPaths();
  SetSoundfileSearchDirectories({"/b/"});
  SaveSoundfileSearchPaths();

  SetSoundfileSearchDirectories({});
  LoadSoundfileSearchPaths();
  EXPECT_EQ(SoundfileSearchDirectories(), std::vector<std::string>{"/b/"});
  Registry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Tallowcrest\\Patchforge\\0.8\\SFPaths"));
  EXPECT_FALSE(reg.ValueExists("Path_1"));
  EXPECT_FALSE(reg.ValueExists("Path_2"));
}

} // namespace
