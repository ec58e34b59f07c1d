/*
 * Sends help requests to a replaceable THelpService, by default one that shows the topic in the
 * program's help form, and keeps the help folder in a file-level string. ShowHelpContext fills in
 * the default folder on first use, checks that the index file exists, and warns the user when the
 * folder or the topic is missing. ReadHelpIndex parses that index into pairs of context number and
 * file name.
 */
#include "ui/HelpFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "ui/App.h"
#include "ui/HelpFrm.h"

namespace {

class ProgramHelp final : public THelpService {
public:
  bool Show(const std::string& folder, int context) override { return HelpForm().ShowTopic(folder, context); }
};

THelpService* installed = nullptr;
std::string helpFolder;

// Only a plain name: the index must not reach outside its folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

} // namespace

THelpService& Help() {
  static ProgramHelp real;
  // The installed service is used when one is set; SetHelpService(nullptr) returns to the
  // program's own.
  return installed ? *installed : real;
}

void SetHelpService(THelpService* service) { installed = service; }

void SetHelpFileName() { helpFolder = (ProgramFolder() / kHelpFileName).string(); }
void SetHelpFileName(const std::string& folder) { helpFolder = folder; }
const std::string& HelpFileName() { return helpFolder; }

std::optional<std::map<int, std::string>> ReadHelpIndex(const std::string& folder) {
  std::ifstream in(std::filesystem::path(folder) / kHelpIndexName);
  if (!in) return std::nullopt;
  std::map<int, std::string> index;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // The classic locale keeps the context number's parsing independent of the global locale.
    fields.imbue(std::locale::classic());
    int context = 0;
    std::string file;
    // Skips empty lines, lines starting with "#", lines without a number and a name, and names
    // that are not plain. So "12 intro.html" gives {12, "intro.html"}, while "12 ../x.html" is
    // dropped.
    if (line.empty() || line[0] == '#' || !(fields >> context >> file) || !IsPlainFileName(file)) continue;
    // emplace keeps the first file named for a context; later duplicates are ignored.
    index.emplace(context, file);
  }
  return index;
}

bool ShowHelpContext(int context) {
  if (helpFolder.empty()) SetHelpFileName();
  std::error_code ec;
  // An error while checking the index counts as not found instead of throwing.
  if (!std::filesystem::is_regular_file(std::filesystem::path(helpFolder) / kHelpIndexName, ec)) {
    Dialogs().MessageBox("The help file \"" + helpFolder + "\" could not be found.", kApplicationTitle,
                         TMsgButtons::OK, TMsgIcon::Warning);
    return false;
  }
  // A service that returns false is reported as a missing topic.
  if (!Help().Show(helpFolder, context)) {
    Dialogs().MessageBox("The help file \"" + helpFolder + "\" has no topic " + std::to_string(context) + ".",
                         kApplicationTitle, TMsgButtons::OK, TMsgIcon::Warning);
    return false;
  }
  return true;
}

bool ShowHelpContents() { return ShowHelpContext(kContentsHelpContext); }
