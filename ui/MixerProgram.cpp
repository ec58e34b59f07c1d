/*
 * Finds and starts an external mixer program: the program named in the settings, or else the first
 * known mixer on the PATH, started detached, through a replaceable starter when one is set. Volume
 * control is offered when the ALSA card list names at least one card.
 */
#include "ui/MixerProgram.h"

#include <cctype>
#include <fstream>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/registry/Registry.h"
#include "ui/App.h"

namespace {

const char* const kKnownMixers[] = {"pavucontrol", "pavucontrol-qt", "qasmixer", "gnome-alsamixer"};

// Empty until SetDetachedStarter sets it; while empty, QProcess::startDetached starts the program.
DetachedStarter starter;

// An absolute name must be an executable file; a bare name is looked up on the PATH and returned
// as an absolute path.
std::optional<std::string> Executable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name[0] == '/') {
    const QFileInfo info(QString::fromStdString(name));
    if (info.isFile() && info.isExecutable()) return name;
    return std::nullopt;
  }
  // A bare name only: a relative path with folders would depend on the
  // working folder.
  if (name.find('/') != std::string::npos) return std::nullopt;
  const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
  if (found.isEmpty()) return std::nullopt;
  return QFileInfo(found).absoluteFilePath().toStdString();
}

} // namespace

bool AlsaCardExists(const std::filesystem::path& cardsFile) {
  std::ifstream in(cardsFile);
  std::string line;
  while (std::getline(in, line)) {
    // A card line starts with its number after any leading spaces; a file that cannot be read
    // gives false.
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) return true;
  }
  return false;
}

std::optional<std::string> MixerProgramPath() {
  Registry reg;
  if (reg.OpenKeyReadOnly(kMixerSettingsKey)) {
    const std::string configured = reg.ReadString("Program");
    // A configured program that is not there is not silently replaced.
    if (!configured.empty()) return Executable(configured);
  }
  // Tried in list order, and the first one found wins.
  for (const char* name : kKnownMixers)
    if (auto path = Executable(name)) return path;
  return std::nullopt;
}

void SetDetachedStarter(DetachedStarter s) { starter = std::move(s); }

bool VolumeControlEnabled() { return AlsaCardExists(); }

bool StartMixerProgram() {
  const auto program = MixerProgramPath();
  if (!program) {
    Dialogs().MessageBox(
        "No mixer program was found. Install one (for example pavucontrol) or name it as the "
        "value \"Program\" under the settings key \"Volume Control\".",
        kApplicationTitle, TMsgButtons::OK, TMsgIcon::Warning);
    return false;
  }
  const bool started =
      starter ? starter(*program) : QProcess::startDetached(QString::fromStdString(*program), QStringList());
  if (!started)
    Dialogs().MessageBox("The mixer program \"" + *program + "\" could not be started.", kApplicationTitle,
                         TMsgButtons::OK, TMsgIcon::Warning);
  return started;
}
