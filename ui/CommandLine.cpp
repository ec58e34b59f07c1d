/*
 * Turns the argument list into options in one pass. Switches are matched in upper case; the first
 * plain argument becomes the absolute document path. The first unknown switch or second path is
 * reported and stops the scan. The audio and clock flags are applied only after the scan ends.
 */
#include "ui/CommandLine.h"

#include <cctype>
#include <filesystem>

#include "ui/App.h"

namespace {

// "/x" is a switch. "/" alone is not, because of the size check. "/a/b" contains a second slash,
// so it counts as a path.
bool IsSwitch(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

} // namespace

CommandLineOptions ParseCommandLine(const std::vector<std::string>& args,
                                    const CommandLineErrorReporter& report) {
  CommandLineOptions o;
  bool dacs = false, adcs = false, clock = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The argument's number is 1-based, as the error message shows it.
    const int number = int(i) + 1;
    if (IsSwitch(arg)) {
      std::string word = arg.substr(1);
      for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (word == "STARTDACS") {
        dacs = true;
      } else if (word == "STARTADCS") {
        adcs = true;
      } else if (word == "STARTCLOCK") {
        clock = true;
      } else {
        if (report) report(number, arg);
        break;
      }
    } else if (o.documentPath) {
      if (report) report(number, arg);
      break;
    } else {
      o.documentPath = ExpandLongPath(arg);
    }
  }
  // The ADC and clock switches count only together with STARTDACS. For example, "/startclock"
  // alone leaves all three flags false.
  if (dacs) {
    o.startDacs = true;
    o.startAdcs = adcs;
    o.startClock = clock;
  }
  return o;
}

CommandLineOptions ParseCommandLine(const std::vector<std::string>& args) {
  return ParseCommandLine(args, ShowCommandLineError);
}

void ShowCommandLineError(int index, const std::string& argument) {
  Dialogs().MessageBox("Bad command line parameter number " + std::to_string(index) + ": \"" + argument +
                           "\"",
                       "Patchforge Command Line Error", TMsgButtons::OK, TMsgIcon::None);
}

std::string ExpandLongPath(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, it is returned exactly as given.
  return ec ? path : absolute.lexically_normal().string();
}
