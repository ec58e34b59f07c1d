// Where the sound files named by documents are found, without the user
// interface: the document's folder, the search folders, the program's folder.
#include "engine/SoundfilePaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "WaveTestFiles.h"
#include "engine/Document.h"
#include "platform/Files.h"
#include "support/QuietDialogs.h"

namespace {

class SoundfilePaths : public ::testing::Test {
protected:
  void TearDown() override {
    SetSoundfileSearchDirectories({});
    SetSoundfileDocumentFolder("");
  }
  std::string Path(const std::string& rel) const { return dir.File(rel); }
  std::string Touch(const std::string& rel) const {
    const auto p = dir.path / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p).put('x');
    return p.string();
  }

  wavetest::TempDir dir;
};

TEST_F(SoundfilePaths, NamesResolveAgainstTheSearchFoldersInOrder) {
  const std::string first = Path("first/"), second = Path("second/");
  const std::string loop = Touch("second/loops/a.wav");
  Touch("first/b.wav");
  Touch("second/b.wav");
  SetSoundfileSearchDirectories({first, second});

  EXPECT_EQ(ResolveSoundfilePath("loops/a.wav"), loop);
  // A name written on Windows.
  EXPECT_EQ(ResolveSoundfilePath("loops\\a.wav"), loop);
  EXPECT_EQ(ResolveSoundfilePath("b.wav"), first + "b.wav");
  // A full path that exists resolves to itself; one found nowhere stays as stored.
  EXPECT_EQ(ResolveSoundfilePath(loop), loop);
  EXPECT_EQ(ResolveSoundfilePath("gone.wav"), "gone.wav");
  EXPECT_EQ(ResolveSoundfilePath("gone\\x.wav"), "gone\\x.wav");
  EXPECT_EQ(ResolveSoundfilePath(""), "");
  EXPECT_TRUE(SoundfileExists("loops/a.wav"));
  EXPECT_FALSE(SoundfileExists("gone.wav"));
  // A folder is not a sound file, nor is a FIFO.
  EXPECT_FALSE(SoundfileExists("loops"));
  ASSERT_EQ(::mkfifo(Path("first/pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(SoundfileExists("pipe.wav"));

  EXPECT_EQ(MakeRelativeSoundfilePath(loop), "loops/a.wav");
  EXPECT_EQ(MakeRelativeSoundfilePath("/other/c.wav"), "/other/c.wav");
  EXPECT_EQ(MakeRelativeSoundfilePath(second), second); // not shorter than the folder
  EXPECT_EQ(MakeRelativeSoundfilePath(""), "");
  // Folder names compare with case, as the file system does.
  EXPECT_EQ(MakeRelativeSoundfilePath(Path("SECOND/x.wav")), Path("SECOND/x.wav"));
}

TEST_F(SoundfilePaths, TheWorkingFolderIsNeverSearched) {
  const std::string here = Touch("here/only-here.wav");
  const auto started = std::filesystem::current_path();
  std::filesystem::current_path(Path("here"));
  EXPECT_EQ(FindSoundfile("only-here.wav"), std::nullopt);
  EXPECT_FALSE(SoundfileExists("only-here.wav"));
  // Where a new file goes: beside the document, never here.
  EXPECT_EQ(SoundfileOutputPath("only-here.wav"), "");
  SetSoundfileDocumentFolder(Path("song/song.pfg"));
  EXPECT_EQ(SoundfileOutputPath("take.wav"), Path("song/take.wav"));
  EXPECT_EQ(SoundfileOutputPath("takes\\b.wav"), Path("song/takes/b.wav"));
  EXPECT_EQ(SoundfileOutputPath(here), here);
  std::filesystem::current_path(started);
}

// A backslash is an ordinary character of a name here. A name as it stands
// comes first; one that is not a full path is then read as written on
// Windows, and a full path never is.
TEST_F(SoundfilePaths, ABackslashIsPartOfANameBeforeItIsAFolder) {
  const std::string literal = Touch("s/a\\b.wav"), folder = Touch("s/a/b.wav"), only = Touch("s/c/d.wav");
  SetSoundfileSearchDirectories({Path("s")});
  SetSoundfileDocumentFolder(Path("song/song.pfg"));
  const struct {
    std::string name, found, output;
  } cases[] = {
      {"a\\b.wav", literal, literal},               // both exist: the name as it stands
      {"c\\d.wav", only, only},                     // an older document's folders
      {Path("s/c\\d.wav"), "", Path("s/c\\d.wav")}, // a full path here is never read as Windows
      {Path("s/a\\b.wav"), literal, literal},
      {"new\\take.wav", "", Path("song/new/take.wav")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindSoundfile(c.name).value_or(""), c.found) << c.name;
    EXPECT_EQ(SoundfileOutputPath(c.name), c.output) << c.name;
  }
  // Stored relative only where no Windows reading can change what it names.
  EXPECT_EQ(MakeRelativeSoundfilePath(literal), literal);
  EXPECT_EQ(MakeRelativeSoundfilePath(folder), "a/b.wav");
}

// A full path written on Windows names a file on that machine and none here,
// however this one's files are named: it is found nowhere and has no place to
// be written. Names relative to the document keep their Windows reading.
TEST_F(SoundfilePaths, AWindowsFullPathNamesNoFileHere) {
  SetSoundfileSearchDirectories({Path("s")});
  SetSoundfileDocumentFolder(Path("song/song.pfg"));
  // Where each name's readings as a relative name would lead.
  Touch("song/\\take.wav");
  Touch("s/\\\\server\\share\\take.wav");
  Touch("song/C:/takes/take.wav");
  Touch("song/c:\\take.wav");
  const std::string kick = Touch("s/samples/kick.wav");
  Touch("x.wav");
  const struct {
    std::string name;
    bool windows;
    std::string found, output;
  } cases[] = {
      {"\\take.wav", true, "", ""},
      {"\\\\server\\share\\take.wav", true, "", ""},
      {"C:\\takes\\take.wav", true, "", ""},
      {"C:/takes/take.wav", true, "", ""},
      {"c:\\take.wav", true, "", ""},
      {"samples\\kick.wav", false, kick, kick},
      {"..\\x.wav", false, Path("song/../x.wav"), Path("song/../x.wav")},
      {"C:take.wav", false, "", Path("song/C:take.wav")}, // no separator: a name here
      {"take\\C:\\x.wav", false, "", Path("song/take/C:/x.wav")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWindowsFullPath(c.name), c.windows) << c.name;
    EXPECT_EQ(FindSoundfile(c.name).value_or(""), c.found) << c.name;
    EXPECT_EQ(SoundfileExists(c.name), !c.found.empty()) << c.name;
    EXPECT_EQ(SoundfileOutputPath(c.name), c.output) << c.name;
  }
  // A file here whose stored form would read as a Windows full path is stored whole.
  const std::string drive = Touch("s/C:/takes/take.wav");
  EXPECT_EQ(MakeRelativeSoundfilePath(drive), drive);
  EXPECT_EQ(MakeRelativeSoundfilePath(Path("s/C:x.wav")), "C:x.wav");
}

TEST_F(SoundfilePaths, TheProgramsFolderComesLast) {
  const std::string program = ProgramFolder().string() + "/";
  const std::string name = "pf-paths-test-" + std::to_string(::getpid()) + ".wav";
  std::ofstream(program + name).put('x');
  EXPECT_EQ(ResolveSoundfilePath(name), program + name);
  EXPECT_EQ(MakeRelativeSoundfilePath(program + name), name);
  const std::string search = Touch("search/" + name);
  SetSoundfileSearchDirectories({Path("search")}); // without its "/"
  EXPECT_EQ(ResolveSoundfilePath(name), search);
  std::filesystem::remove(program + name);
}

// The folder of the document being read counts while it is read, the folder
// it was saved to afterwards, and no folder once it is new.
TEST_F(SoundfilePaths, TheDocumentsFolderIsSearchedFirst) {
  QuietDialogs dialogs;
  PFDocument doc(&dialogs, nullptr);
  ASSERT_EQ(CurrentDocument(), &doc);
  const std::string song = Touch("songs/song.pfg");
  std::ofstream(song) << doc.WriteText();
  const std::string beside = Touch("songs/kick.wav");
  const std::string searched = Touch("search/kick.wav");
  SetSoundfileSearchDirectories({Path("search/")});

  ASSERT_TRUE(doc.OpenFile(song));
  EXPECT_EQ(SoundfileLocations()->documentFolder, Path("songs"));
  EXPECT_EQ(ResolveSoundfilePath("kick.wav"), beside);
  // Stored names stay relative to the search folders, so documents can move.
  EXPECT_EQ(MakeRelativeSoundfilePath(beside), beside);

  // A file that is no document replaces nothing and keeps the folder.
  const std::string other = Touch("other/bad.pfg");
  EXPECT_FALSE(doc.OpenFile(other));
  EXPECT_EQ(SoundfileLocations()->documentFolder, Path("songs"));

  ASSERT_TRUE(doc.New());
  EXPECT_EQ(SoundfileLocations()->documentFolder, "");
  EXPECT_EQ(ResolveSoundfilePath("kick.wav"), searched);
}

// The loader thread resolves while the settings dialog replaces the list:
// every resolution sees one whole list, the old or the new.
TEST_F(SoundfilePaths, ReplacingTheFoldersWhileResolvingIsSafe) {
  const std::string a = Touch("a/x.wav"), b = Touch("b/x.wav");
  SetSoundfileSearchDirectories({Path("a/")});
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string r = ResolveSoundfilePath("x.wav");
      if (r != a && r != b) ++wrong;
    }
  });
  for (int i = 0; i < 2000; ++i)
    SetSoundfileSearchDirectories(i % 2 ? std::vector<std::string>{Path("a/"), Path("b/")}
                                        : std::vector<std::string>{Path("b/")});
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
