/*
 * Tests how a program path becomes a quoted Exec argument for a desktop entry, and how the file
 * association is registered under a data folder. LauncherReads decodes a quoted argument the way a
 * launcher would, so each tricky path must come back unchanged. The fixture records program runs
 * instead of running them. Registration must write the entry and the MIME package once, rewrite
 * only when the program path changes, and leave the user's own defaults list untouched.
 * XdgDataHome follows XDG_DATA_HOME only when it is absolute.
 */
#include "ui/FileAssoc.h"

#include <fstream>
#include <sstream>

#include "UiFilesKit.h"

namespace {

namespace fs = std::filesystem;

// What a launcher makes of one quoted Exec argument: the file's string
// escapes first, then the quoting, then "%%".
std::string LauncherReads(const std::string& value) {
  // First pass undoes the file's string escapes: \n, \t, \r and \s become newline, tab, return and
  // space, and any other escaped character stands for itself. A lone backslash at the very end is
  // kept as it is.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char c = value[++i];
      unescaped += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    } else {
      unescaped += value[i];
    }
  }
  // After the string escapes, the whole value must be wrapped in double quotes.
  EXPECT_GE(unescaped.size(), 2u);
  EXPECT_EQ(unescaped.front(), '"');
  EXPECT_EQ(unescaped.back(), '"');
  std::string arg;
  // Second pass walks between the quotes. A backslash may escape only ", `, $ or \, and a bare
  // quote inside would end the argument early.
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '\\') {
      c = unescaped[++i];
      EXPECT_TRUE(c == '"' || c == '`' || c == '$' || c == '\\') << "stray escape in " << value;
    } else {
      EXPECT_NE(c, '"') << "unescaped quote in " << value;
    }
    // A percent sign must be doubled, and the pair yields one percent. For example, "/opt/100%/pf"
    // must appear with "%%".
    if (c == '%') {
      EXPECT_EQ(unescaped[i + 1], '%');
      ++i;
    }
    arg += c;
  }
  return arg;
}

TEST(FileAssoc, ExecArgumentsComeBackUnchanged) {
  const std::string paths[] = {
      "/usr/bin/patchforge", "/home/u/My Programs/patchforge",
      "/opt/a\"b/pf",        "/opt/back\\slash/pf",
      "/opt/$HOME/`x`/pf",   "/opt/100%/pf",
      "/opt/new\nline/pf",   "/opt/ümlaut/pf",
  };
  for (const auto& p : paths) {
    const auto q = QuoteExecArgument(p);
    ASSERT_TRUE(q) << p;
    EXPECT_EQ(LauncherReads(*q), p);
    EXPECT_EQ(q->find('\n'), std::string::npos) << "a raw line break ends the key";
  }
  // The path's one backslash becomes four. Quoting doubles it to two, and the file's string escape
  // doubles each of those again.
  EXPECT_EQ(*QuoteExecArgument("/opt/back\\slash"), "\"/opt/back\\\\\\\\slash\"");
  // Control characters such as bell and escape have no form the launcher reads back, so both
  // functions return empty.
  EXPECT_FALSE(QuoteExecArgument(std::string("/opt/bell\a/pf")));
  EXPECT_FALSE(DesktopEntryText(std::string("/opt/esc\x1b/pf")));
}

class FileAssociation : public uifiles::TempSettings {
protected:
  std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Logs each run as the program's file name plus its first argument, without starting anything.
  ProgramRunner Recorder() {
    return [this](const std::string& program, const std::vector<std::string>& args) {
      runs.push_back(fs::path(program).filename().string() + " " + (args.empty() ? "" : args[0]));
    };
  }
  std::vector<std::string> runs;
};

TEST_F(FileAssociation, WrittenOnceAndAgainOnlyWhenTheProgramMoved) {
  const fs::path data = dir / "data";
  // A default the user chose stays as it is.
  const fs::path userDefaults = data / "applications" / "mimeapps.list";
  fs::create_directories(userDefaults.parent_path());
  const std::string chosen = "[Default Applications]\napplication/x-patchforge-document=other.desktop\n";
  std::ofstream(userDefaults) << chosen;

  // True means the entry was written.
  EXPECT_TRUE(RegisterFileAssociation("/opt/pf dir/patchforge", data, Recorder()));
  const fs::path desktop = data / "applications" / "patchforge.desktop";
  const fs::path mime = data / "mime" / "packages" / "patchforge.xml";
  const std::string entry = Read(desktop);
  EXPECT_NE(entry.find("Exec=\"/opt/pf dir/patchforge\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-patchforge-document;\n"), std::string::npos);
  EXPECT_NE(Read(mime).find("<glob pattern=\"*.pfg\"/>"), std::string::npos);
  // The entry's write time, kept to prove the next call leaves the file untouched.
  const auto stamp = fs::last_write_time(desktop);

  const std::size_t runsAfterFirst = runs.size();
  // The same path again returns false, runs nothing and writes nothing.
  EXPECT_FALSE(RegisterFileAssociation("/opt/pf dir/patchforge", data, Recorder()));
  EXPECT_EQ(runs.size(), runsAfterFirst) << "nothing changed, no database update";
  EXPECT_EQ(fs::last_write_time(desktop), stamp);

  EXPECT_TRUE(RegisterFileAssociation("/usr/local/bin/patchforge", data, Recorder()));
  EXPECT_NE(Read(desktop).find("Exec=\"/usr/local/bin/patchforge\" %f\n"), std::string::npos);
  // The prefix check is rfind at position 0, applied to every run made after the first
  // registration.
  for (const auto& r : std::vector<std::string>(runs.begin() + long(runsAfterFirst), runs.end()))
    EXPECT_EQ(r.rfind("update-desktop-database", 0), 0u) << "only the entry changed: " << r;

  EXPECT_EQ(Read(userDefaults), chosen);
  // Besides the user's list, registration leaves exactly two files, the entry and the MIME
  // package.
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    if (e.is_regular_file()) {
      EXPECT_TRUE(e.path() == desktop || e.path() == mime || e.path() == userDefaults) << e.path();
    }
  }
}

TEST_F(FileAssociation, UnknownProgramPathWritesNoEntry) {
  const fs::path data = dir / "data";
  // An empty program path still installs the MIME package but writes no desktop entry.
  RegisterFileAssociation("", data, Recorder());
  EXPECT_FALSE(fs::exists(data / "applications" / "patchforge.desktop"));
  EXPECT_TRUE(fs::exists(data / "mime" / "packages" / "patchforge.xml"));
}

TEST(FileAssoc, DataHomeFollowsXdgOnlyWhenAbsolute) {
  // The variable is saved and restored because setenv changes the environment for the whole
  // process and for later tests.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(XdgDataHome(), fs::path("/x/data"));
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative value is ignored, and the folder falls back to HOME/.local/share.
  EXPECT_EQ(XdgDataHome(), fs::path(std::getenv("HOME")) / ".local" / "share");
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

} // namespace
