// The program entry.
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "contraptions/Catalogue.h"
#include "contraptions/CatalogueFrm.h"
#include "ui/App.h"
#include "ui/MainFrm.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

// A session ending (SIGTERM, SIGINT) closes the main window the ordinary way,
// so settings are written and the document may still be saved.
void WatchTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
    if (MainForm) MainForm->close();
    else QCoreApplication::quit();
  });
}

} // namespace

int main(int argc, char** argv) {
  RegisterAllContraptionMakers();
  AttachContraptionEditors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* platform = PreferredPlatform(std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM"), args))
    setenv("QT_QPA_PLATFORM", platform, 1);
  TApplication app(argc, argv);
  WatchTerminationSignals();
  return RunProgram(argc, argv);
}
