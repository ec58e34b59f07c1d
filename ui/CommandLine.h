// The program's command line: one document to open and the switches that
// start audio and the transport at once, for installations that play a
// patch unattended. GUI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CommandLineOptions {
  std::optional<std::string> documentPath; // absolute
  bool startDacs = false;
  bool startAdcs = false; // kept; nothing reads it
  bool startClock = false;
};

// Called with the 1-based number and the text of a bad argument.
using CommandLineErrorReporter = std::function<void(int index, const std::string& argument)>;

// `args` without the program name. An argument is a switch when it is "/"
// and a word with no further "/" ("/STARTDACS", any case); everything else
// is a path. An unknown switch or a second path is reported and ends the
// parsing; what was read before it still counts. "STARTADCS" and
// "STARTCLOCK" only count together with "STARTDACS".
CommandLineOptions ParseCommandLine(const std::vector<std::string>& args,
                                    const CommandLineErrorReporter& report);
// Reports through ShowCommandLineError.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& args);

// "Bad command line parameter number N: "arg"" in a box captioned
// "Patchforge Command Line Error".
void ShowCommandLineError(int index, const std::string& argument);

// A command-line path made absolute against the working folder, so it still
// names the same file after the program changes folder.
std::string ExpandLongPath(const std::string& path);
