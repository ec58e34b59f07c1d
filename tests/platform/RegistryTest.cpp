/*
 * Tests a settings store of keys and typed values kept in one text file. Each test points
 * SetRegistryFile at a fresh scratch folder, writes through Registry handles, and checks either
 * the file's text or what a handle reads after Reload drops the in-memory tree. Writes replace the
 * whole file, so a hard link to the old file, or the count of entries in its folder, shows whether
 * a write happened and whether a temporary file was left. Tests that need file permissions or a
 * size limit to bind run their body in a child through childprocess::Run, whose lambda returns an
 * empty string when everything held.
 */
#include "platform/registry/Registry.h"

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// Absolute key path shared by most tests; the leading backslash makes it absolute.
constexpr const char* WaveStreamKey = "\\Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream";

class RegistryTest : public testing::Test {
protected:
  void SetUp() override {
    // MakeTempFile gives a unique name; removing that file and making a folder in its place yields
    // a unique scratch folder.
    dir = MakeTempFile("pfreg");
    fs::remove(dir);
    fs::create_directories(dir);
    // The settings file lies in a folder not made yet, so the first write has to create that
    // folder too.
    file = dir / "patchforge" / "settings.reg";
    SetRegistryFile(file);
  }
  void TearDown() override {
    // Detaches the store from the scratch file before the folder holding it is deleted.
    SetRegistryFile({});
    fs::remove_all(dir);
  }
  // Drops the tree in memory so the next handle reads the file again.
  void Reload() { SetRegistryFile(file); }
  // A missing file gives an empty string, since the stream then yields nothing.
  std::string FileText() {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // file is changed by the test of the longest name, which points the store elsewhere.
  fs::path dir, file;
};

TEST_F(RegistryTest, EveryValueTypeSurvivesTheFile) {
  {
    // The block ends the handle before the file is read, and every write below must reach the
    // file.
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
    reg.WriteInteger("InDevice0", 1);
    reg.WriteInteger("Negative", -2);
    reg.WriteBool("Overdrive", true);
    // The string holds backslashes, quotes and a newline, so the file format has to escape all
    // three for it to read back the same.
    reg.WriteString("Path_0", "C:\\loops\\\"odd\"\nname");
    reg.WriteString("Empty", "");
    reg.WriteFloat("SyncOffset", -12.375);
    const std::uint8_t blob[] = {0, 1, 0xfe, 0xff};
    reg.WriteBinaryData("Blob", blob);
    // A key with no values, and with spaces and an apostrophe in its name, must still be written
    // and found after Reload.
    ASSERT_TRUE(reg.CreateKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\Don't Request Initial Help"));
  }
  const std::string text = FileText();
  // Key paths are stored in square brackets without the leading backslash; integers as dword with
  // eight hex digits.
  EXPECT_NE(text.find("[Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"InDevice0\"=dword:00000001"), std::string::npos) << text;

  Reload();
  Registry reg;
  EXPECT_TRUE(reg.KeyExists("\\Software\\Tallowcrest\\Patchforge\\0.8\\Don't Request Initial Help"));
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, false));
  EXPECT_EQ(reg.ReadInteger("InDevice0"), 1);
  EXPECT_EQ(reg.ReadInteger("Negative"), -2);
  EXPECT_TRUE(reg.ReadBool("Overdrive"));
  EXPECT_EQ(reg.ReadString("Path_0"), "C:\\loops\\\"odd\"\nname");
  EXPECT_TRUE(reg.ValueExists("Empty"));
  EXPECT_EQ(reg.ReadString("Empty", "x"), "");
  EXPECT_EQ(reg.ReadFloat("SyncOffset"), -12.375);
  EXPECT_EQ(reg.ReadBinaryData("Blob"), (std::vector<std::uint8_t>{0, 1, 0xfe, 0xff}));
  EXPECT_EQ(reg.GetDataType("InDevice0"), RegDataType::Integer);
  EXPECT_EQ(reg.GetDataType("Path_0"), RegDataType::String);
  // A float is reported as Binary, so its type alone does not tell it apart from a blob.
  EXPECT_EQ(reg.GetDataType("SyncOffset"), RegDataType::Binary);
  EXPECT_EQ(reg.GetDataType("Missing"), RegDataType::Unknown);
}

TEST_F(RegistryTest, MissingOrMistypedValuesReadAsTheirDefaults) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
  reg.WriteString("OutputBufferSize", "16384");
  reg.WriteInteger("SyncOffset", 5);
  // A value of the wrong type reads as the default: the string "16384" is not taken as an integer,
  // nor the integer 5 as a string or float.
  EXPECT_EQ(reg.ReadInteger("OutputBufferSize", 4096), 4096);
  EXPECT_EQ(reg.ReadInteger("OutputBufferCount", 4), 4);
  EXPECT_EQ(reg.ReadString("SyncOffset", "none"), "none");
  EXPECT_EQ(reg.ReadFloat("SyncOffset", 1.5), 1.5);
  EXPECT_TRUE(reg.ReadBool("Overdrive", true));
  EXPECT_TRUE(reg.ReadBinaryData("Nothing").empty());
}

TEST_F(RegistryTest, KeysOpenAbsoluteOrRelativeIgnoringCase) {
  Registry reg;
  // Opening without create fails on a missing key and makes nothing, so no parent appears either.
  EXPECT_FALSE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\Meters", false));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tallowcrest"));
  // A trailing backslash is accepted, and create makes every missing parent along the path.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\", true));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Tallowcrest")) << "parents are made with the key";
  // A path without a leading backslash is taken relative to the open key.
  ASSERT_TRUE(reg.OpenKey("Meters", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Tallowcrest\\Patchforge\\0.8\\Meters");
  reg.WriteInteger("InputMeters", 3);
  reg.CloseKey();
  // Both key components and value names match regardless of case.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\tallowcrest\\patchforge\\0.8\\meters", false));
  EXPECT_EQ(reg.ReadInteger("inputmeters"), 3);
  // The C string is a\\b, whose two backslashes leave an empty component between them.
  EXPECT_FALSE(reg.OpenKey("a\\\\b", true)) << "an empty component is malformed";
}

TEST_F(RegistryTest, DeletingValuesAndKeysWithTheirSubkeys) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\Closed Files", true));
  for (const char* name : {"File_0", "File_1", "File_2"}) reg.WriteString(name, name);
  // The name is matched regardless of case; the second delete finds nothing and returns false.
  EXPECT_TRUE(reg.DeleteValue("file_1"));
  EXPECT_FALSE(reg.DeleteValue("File_1"));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"File_0", "File_2"}));
  ASSERT_TRUE(reg.CreateKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\Toolbars\\Transport"));

  ASSERT_TRUE(reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Closed Files", "Toolbars"}));
  // Deleting a key takes its subkeys with it, as the next line checks.
  EXPECT_TRUE(reg.DeleteKey("Toolbars"));
  EXPECT_FALSE(reg.KeyExists("Toolbars\\Transport"));
  EXPECT_FALSE(reg.DeleteKey("Toolbars"));
  Reload();
  // After Reload the deletion is seen to have reached the file, not only the tree in memory.
  EXPECT_EQ(Registry().KeyExists("\\Software\\Tallowcrest\\Patchforge\\0.8\\Toolbars"), false);
  EXPECT_TRUE(Registry().KeyExists("\\Software\\Tallowcrest\\Patchforge\\0.8\\Closed Files"));
}

TEST_F(RegistryTest, MalformedLinesAreSkippedAndTheRestKept) {
  fs::create_directories(file.parent_path());
  // Lines end in both CRLF and LF. Dropped here: a value before any key, a dword with a non-hex
  // digit, a quoted name that never closes, a hex list with a one-digit byte, a line without "=",
  // and the malformed headers "[" and one with an empty component.
  std::ofstream(file) << "; hand-edited\r\n"
                         "\"Orphan\"=dword:00000001\n"
                         "[Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream]\n"
                         "\"InDevice0\"=dword:0000000g\n"
                         "\"InDevice1\"=dword:00000002\r\n"
                         "\"Broken=\"\n"
                         "\"Blob\"=hex:0,12\n"
                         "garbage line\n"
                         "\"Name\"=\"ALSA: default\"\n"
                         "[\n"
                         "[Software\\\\Bad]\n"
                         "\"Lost\"=dword:00000001\n";
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, false));
  EXPECT_FALSE(reg.ValueExists("InDevice0"));
  EXPECT_EQ(reg.ReadInteger("InDevice1"), 2);
  EXPECT_FALSE(reg.ValueExists("Blob"));
  EXPECT_EQ(reg.ReadString("Name"), "ALSA: default");
  // Only InDevice1 and Name remain: "Lost", after the malformed headers, is not added to
  // WaveStream.
  EXPECT_EQ(reg.GetValueNames().size(), 2u);
}

TEST_F(RegistryTest, WritesReplaceTheFileWholeAndFailuresRaise) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
  // Five writes, each replacing the file, must leave only the settings file in its folder.
  for (int i = 0; i < 5; ++i) reg.WriteInteger("InputBufferCount", i);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    ++entries;
    EXPECT_EQ(e.path(), file) << "no temporary file may be left behind";
  }
  EXPECT_EQ(entries, 1);
  // A fresh handle has no key open, and a write there raises rather than being ignored.
  EXPECT_THROW(Registry().WriteInteger("AtTheRoot", 1), ERegistryException);

  // A settings folder that cannot exist: its parent is a plain file.
  const fs::path blocker = dir / "blocker";
  std::ofstream(blocker) << "x";
  // The parent of the settings folder is a plain file, so creating the folder fails and the open
  // raises.
  SetRegistryFile(blocker / "settings.reg");
  Registry bad;
  EXPECT_THROW(bad.OpenKey(WaveStreamKey, true), ERegistryException);
}

// The program stores its whole state as it ends; what the file holds already
// is not written again (each write replaces and syncs the file), whether the
// handle wrote it or the file had it when read. A change is written at once.
TEST_F(RegistryTest, AWriteThatChangesNothingLeavesTheFileAlone) {
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
    reg.WriteInteger("InputBufferCount", 4);
    reg.WriteString("Device", "null");
  }
  // A second name for the file as written: a replacement takes the name away.
  const fs::path written = dir / "written";
  // A replacement gives the settings name a new file, so the hard link then names the old one;
  // fs::equivalent tells whether any write happened.
  fs::create_hard_link(file, written);
  {
    Registry again;
    ASSERT_TRUE(again.OpenKey(WaveStreamKey, false));
    // The value equals what the file holds, so the file stays the same.
    again.WriteInteger("InputBufferCount", 4);
  }
  EXPECT_TRUE(fs::equivalent(file, written));
  // After Reload the values come from the file, and writing the same ones again still writes
  // nothing.
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, false));
  reg.WriteInteger("InputBufferCount", 4);
  reg.WriteString("Device", "null");
  // Opening an existing key with create also leaves the file alone.
  EXPECT_TRUE(reg.OpenKey(WaveStreamKey, true));
  EXPECT_TRUE(fs::equivalent(file, written));

  // A changed value is written at once, so the two names now differ.
  reg.WriteInteger("InputBufferCount", 5);
  EXPECT_FALSE(fs::equivalent(file, written));
  Reload();
  EXPECT_EQ(reg.ReadInteger("InputBufferCount"), 5);
}

// A settings file kept with the user's other settings and linked into place
// stays linked: the file the link names takes every write. A link to a file
// not made yet (a dotfiles folder set up before the program ever ran) makes
// it there; a link into a folder that is not there raises, and makes none.
TEST_F(RegistryTest, ASettingsFileReachedThroughALinkStaysLinked) {
  const fs::path kept = dir / "dotfiles" / "settings.reg";
  fs::create_directories(kept.parent_path());
  fs::create_directories(file.parent_path());
  std::ofstream(kept) << "; Patchforge settings\n";
  // The relative target is resolved from the link's folder, reaching dotfiles beside the settings
  // folder.
  fs::create_symlink("../dotfiles/settings.reg", file);
  Reload();
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
    reg.WriteInteger("InputBufferCount", 7);
  }
  EXPECT_TRUE(fs::is_symlink(file));
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, false));
  EXPECT_EQ(reg.ReadInteger("InputBufferCount"), 7);
  // Only the target is in dotfiles: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), {}), 1);

  fs::remove(kept);
  // With the target gone, the write makes it where the link points and keeps the link.
  reg.WriteInteger("InputBufferCount", 8);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(fs::is_regular_file(kept));
  Reload();
  {
    Registry again;
    ASSERT_TRUE(again.OpenKey(WaveStreamKey, false));
    EXPECT_EQ(again.ReadInteger("InputBufferCount"), 8);
  }

  fs::remove_all(kept.parent_path());
  // The target's folder is gone, so the write raises, keeps the link, and does not make the
  // folder.
  EXPECT_THROW(reg.WriteInteger("InputBufferCount", 9), ERegistryException);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_FALSE(fs::exists(kept.parent_path()));
}

// A settings link that cannot be written through says why, from the error
// that happened, and makes nothing; the link stays. In a child that heeds
// file permissions as a user does, even when the tests run as root; a link
// another user planted in a shared folder only where root can plant one.
TEST_F(RegistryTest, ASettingsLinkThatCannotBeWrittenThroughSaysWhy) {
  fs::create_directories(file.parent_path());
  std::ofstream(dir / "plain") << "a file, not a folder";
  fs::create_directories(dir / "closed");
  std::ofstream(dir / "victim.reg") << "someone's own settings";
  const bool root = ::geteuid() == 0;
  const std::string said = childprocess::Run([&]() -> std::string {
    // Mode 0 on the folder shuts it, giving the "Permission denied" case.
    if (!childprocess::HeedFilePermissions() || ::chmod((dir / "closed").c_str(), 0) != 0)
      return "the permissions cannot be made to hold";
    // Each link target paired with the error text that must end the message; the link named
    // settings.reg points at itself, a loop.
    std::vector<std::pair<std::string, std::string>> cases{
        {"../closed/settings.reg", "Permission denied"},
        {"../plain/settings.reg", "Not a directory"},
        {"../nowhere/settings.reg", "No such file or directory"},
        {"settings.reg", "Too many levels of symbolic links"}};
    // Only root can give a link to another user, so this case is added only then.
    if (root) cases.push_back({"../victim.reg", "Link in a shared folder belongs to someone else"});
    std::string wrong;
    for (const auto& [to, reason] : cases) {
      fs::remove(file);
      fs::create_symlink(to, file);
      // For the foreign-link case the settings folder is made sticky and writable by anyone, and
      // the link is given to uid 4242.
      if (reason.rfind("Link", 0) == 0 &&
          (::chmod(file.parent_path().c_str(), 01777) != 0 || ::lchown(file.c_str(), 4242, 4242) != 0))
        return "no link of another user";
      Reload();
      try {
        Registry reg;
        reg.OpenKey(WaveStreamKey, true);
        reg.WriteInteger("InputBufferCount", 9);
        wrong += to + " was written through; ";
      } catch (const ERegistryException& e) {
        // The message names the settings file by its link, not by the link's target, and ends with
        // the reason.
        const std::string expected = "Failed to write the settings file " + file.string() + ": " + reason;
        if (e.what() != expected) wrong += to + " -> " + std::string(e.what()) + "; ";
      }
      if (!fs::is_symlink(file)) wrong += to + " is no link now; ";
    }
    return wrong;
  });
  EXPECT_EQ(said, "");
  // The child shut the folder; reopening it lets the checks below and TearDown reach inside.
  fs::permissions(dir / "closed", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir / "closed"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  std::ifstream victim(dir / "victim.reg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "someone's own settings");
  // Only the link is left in the settings folder, and no case made a file anywhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
}

// A settings file whose name is as long as the file system allows is written
// whole, and no temporary file is left beside it.
TEST_F(RegistryTest, ASettingsFileWithTheLongestNameIsWritten) {
  // 251 characters plus ".reg" make a name of 255 bytes.
  file = dir / "patchforge" / (std::string(251, 's') + ".reg");
  SetRegistryFile(file);
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
    reg.WriteInteger("InputBufferCount", 6);
  }
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey(WaveStreamKey, false));
  EXPECT_EQ(reg.ReadInteger("InputBufferCount"), 6);
  // A temporary file beside a name this long must still fit, and none is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
}

// A settings file that would outgrow the file size limit raises, keeps the
// stored settings and leaves no temporary file (in a child, which takes the
// limit with it).
TEST_F(RegistryTest, AWriteBeyondTheSizeLimitRaisesAndKeepsTheFile) {
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(WaveStreamKey, true));
    reg.WriteInteger("InputBufferCount", 3);
  }
  const std::string before = FileText();
  const std::string said = childprocess::Run([&]() -> std::string {
    // Ignoring SIGXFSZ turns a write past the limit into an error instead of ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft limit is the file's present size, so the larger file cannot be written; the hard
    // limit stays unlimited.
    const rlimit small{rlim_t(before.size()), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "no file size limit";
    Registry reg;
    reg.OpenKey(WaveStreamKey, false);
    try {
      reg.WriteString("A longer value", std::string(1000, 'x'));
    } catch (const ERegistryException&) {
      return "";
    }
    return "no exception";
  });
  EXPECT_EQ(said, "");
  // The failed write left the stored file untouched, in the parent as well as the child.
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
}

TEST(RegistryFileTest, LivesUnderTheXdgConfigFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  // An absolute XDG_CONFIG_HOME is used as given, with patchforge/settings.reg below it.
  EXPECT_EQ(RegistryFile(), fs::path("/some/config/patchforge/settings.reg"));
  setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative value is ignored in favour of a folder named .config.
  EXPECT_EQ(RegistryFile().parent_path().parent_path().filename(), ".config")
      << "a relative value is ignored";
  // The environment is restored so that later tests see the variable as it was.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
