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

// A session ending (SIGTERM, SIGHUP at logout, SIGINT) ends the program at
// once, asking nothing: audio stopped, a recording kept, settings saved.
void WatchTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
    // Should anything hold the way out, the process ends anyway: what
    // matters is saved by now.
    ::alarm(10);
    if (MainForm)
      MainForm->Terminate();
    else
      QCoreApplication::exit(0);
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
