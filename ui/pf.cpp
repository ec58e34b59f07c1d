// The program entry.
#include <cstdlib>
#include <string>
#include <vector>

#include "contraptions/Catalogue.h"
#include "contraptions/CatalogueFrm.h"
#include "ui/App.h"

int main(int argc, char** argv) {
  // First of all, so that no phase of start-up can miss a session's end.
  WatchTerminationSignals();
  RegisterAllContraptionMakers();
  AttachContraptionEditors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* platform = PreferredPlatform(std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM"), args))
    setenv("QT_QPA_PLATFORM", platform, 1);
  TApplication app(argc, argv);
  return RunProgram(argc, argv);
}
