/*
 * Writes the two files that register ".pfg" documents with a freedesktop desktop: a
 * shared-mime-info package and a desktop entry naming the program. Both go under the user's data
 * folder, and after each file changes its database tool is run. WriteIfChanged first compares the
 * new text with what is on disk, so a repeated registration writes nothing and starts no tool.
 * QuoteExecArgument escapes the program path twice: once for the Exec key's quoting and once for
 * the desktop file's string escapes. The overload that takes a runner lets the tools be replaced;
 * the plain overload starts them detached through QProcess.
 */
#include "ui/FileAssoc.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives nothing. Nothing compares unequal to any text, so a missing
  // file always gets written.
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file only when the text differs, through a temporary file so
// a reader never sees half of it.
bool WriteIfChanged(const fs::path& file, const std::string& text) {
  if (FileText(file) == text) return false;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return false;
  // The temporary file sits beside the target (for example "patchforge.xml.new"), so the rename
  // stays within one folder and replaces the file in one step.
  const fs::path temp = file.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is closed before it is checked, so a failed flush also counts as a failed write.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  // If the rename fails, the temporary file is removed and the old file is left as it was.
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

void RunTool(const ProgramRunner& run, const char* tool, const fs::path& folder) {
  // The tool is skipped quietly when it is not found on PATH or when no runner was given.
  const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
  if (!found.isEmpty() && run) run(found.toStdString(), {folder.string()});
}

} // namespace

fs::path XdgDataHome() {
  // Only an absolute XDG_DATA_HOME is used. Without HOME the result is "/.local/share".
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share";
}

std::optional<std::string> QuoteExecArgument(const std::string& arg) {
  // Inside double quotes the launcher takes \" \` \$ \\ as escapes, and "%%"
  // stands for "%"; the desktop file's own string escapes come on top, so a
  // backslash of the path ends up as four.
  std::string quoted = "\"";
  for (char c : arg) {
    const auto u = static_cast<unsigned char>(c);
    // Other control characters and DEL have no form an Exec argument can carry, so the whole
    // argument is refused.
    if (u < 0x20 && c != '\n' && c != '\t' && c != '\r') return std::nullopt;
    if (u == 0x7f) return std::nullopt;
    switch (c) {
    case '"':
    case '`':
    case '$':
      quoted += '\\';
      quoted += c;
      break;
    case '\\':
      quoted += "\\\\";
      break;
    case '%':
      quoted += "%%";
      break;
    default:
      quoted += c;
    }
  }
  quoted += '"';
  // Second pass, the desktop file's string escapes. For example, "$x" becomes "\$x" inside quotes
  // in the first pass, and the value then holds "\\$x".
  std::string value;
  for (char c : quoted) {
    switch (c) {
    case '\\':
      value += "\\\\";
      break;
    case '\n':
      value += "\\n";
      break;
    case '\t':
      value += "\\t";
      break;
    case '\r':
      value += "\\r";
      break;
    default:
      value += c;
    }
  }
  return value;
}

std::optional<std::string> DesktopEntryText(const std::string& programPath) {
  const auto exec = QuoteExecArgument(programPath);
  if (!exec) return std::nullopt;
  std::string t;
  t += "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Name=Patchforge\n";
  t += "Comment=Modular audio workstation\n";
  // "%f" hands the launched program the one file it was opened with.
  t += "Exec=" + *exec + " %f\n";
  t += "Terminal=false\n";
  t += "Categories=AudioVideo;Audio;\n";
  t += std::string("MimeType=") + kDocumentMimeType + ";\n";
  return t;
}

std::string MimePackageText() {
  std::string t;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  t += std::string("  <mime-type type=\"") + kDocumentMimeType + "\">\n";
  t += "    <comment>" + XmlEscaped("Patchforge Document") + "</comment>\n";
  t += "    <glob pattern=\"*.pfg\"/>\n";
  t += "  </mime-type>\n";
  t += "</mime-info>\n";
  return t;
}

bool RegisterFileAssociation(const fs::path& programPath, const fs::path& dataHome,
                             const ProgramRunner& run) {
  bool wrote = false;
  const fs::path mimeFolder = dataHome / "mime";
  if (WriteIfChanged(mimeFolder / "packages" / "patchforge.xml", MimePackageText())) {
    wrote = true;
    RunTool(run, "update-mime-database", mimeFolder);
  }
  // A program whose own path is unknown cannot be named as the handler.
  const auto entry = programPath.is_absolute() ? DesktopEntryText(programPath.string()) : std::nullopt;
  if (entry) {
    const fs::path applications = dataHome / "applications";
    if (WriteIfChanged(applications / "patchforge.desktop", *entry)) {
      wrote = true;
      RunTool(run, "update-desktop-database", applications);
    }
  }
  // True when either file was written, whatever the tools did.
  return wrote;
}

bool RegisterFileAssociation() {
  return RegisterFileAssociation(ProgramFile(), XdgDataHome(),
                                 [](const std::string& program, const std::vector<std::string>& args) {
                                   QStringList list;
                                   for (const auto& a : args) list << QString::fromStdString(a);
                                   // The tool is started detached, and its result is not looked
                                   // at.
                                   QProcess::startDetached(QString::fromStdString(program), list);
                                 });
}
