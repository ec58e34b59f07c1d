#include "ui/HelpFile.h"

#include <filesystem>

#include <QDesktopServices>
#include <QUrl>

#include "platform/Files.h"
#include "ui/App.h"

namespace {

class DesktopHelp final : public THelpService {
public:
  bool Show(const std::string& file, int) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file)));
  }
};

THelpService* installed = nullptr;
std::string helpFile;

} // namespace

THelpService& Help() {
  static DesktopHelp real;
  return installed ? *installed : real;
}

void SetHelpService(THelpService* service) { installed = service; }

void SetHelpFileName() { helpFile = (ProgramFolder() / kHelpFileName).string(); }
void SetHelpFileName(const std::string& file) { helpFile = file; }
const std::string& HelpFileName() { return helpFile; }

bool ShowHelpContext(int context) {
  if (helpFile.empty()) SetHelpFileName();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(helpFile, ec)) {
    Dialogs().MessageBox("The help file \"" + helpFile + "\" could not be found.", kApplicationTitle,
                         TMsgButtons::OK, TMsgIcon::Warning);
    return false;
  }
  if (!Help().Show(helpFile, context)) {
    Dialogs().MessageBox("The help file \"" + helpFile + "\" could not be opened.", kApplicationTitle,
                         TMsgButtons::OK, TMsgIcon::Warning);
    return false;
  }
  return true;
}

bool ShowHelpContents() { return ShowHelpContext(0); }
