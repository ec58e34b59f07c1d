// The help set beside the program: a folder of topics, written in Markdown,
// with an index that names the topic of each help context. The program shows
// them in its own help window. When the set is missing the user is told so.
// GUI thread.
#pragma once

#include <map>
#include <optional>
#include <string>

// Opens the help set at a topic; a test replaces it.
class THelpService {
public:
  virtual ~THelpService() = default;
  // context 0: the contents. False when the topic could not be shown.
  virtual bool Show(const std::string& folder, int context) = 0;
};

THelpService& Help();
// Null goes back to the program's help window. Not owned.
void SetHelpService(THelpService* service);

inline constexpr const char* kHelpFileName = "forgehelp";
// The index inside the folder: one line per topic, the context number and the
// topic's file name; "#" starts a comment.
inline constexpr const char* kHelpIndexName = "contexts";
inline constexpr int kContentsHelpContext = 0;
inline constexpr int kIntroductionHelpContext = 2000;
inline constexpr int kModulationHelpContext = 2001;

// The program's folder followed by the help set's name.
void SetHelpFileName();
void SetHelpFileName(const std::string& folder);
const std::string& HelpFileName();

// The index of a help set: context to topic file name. Lines that name no
// plain file of the folder are skipped. Nothing when the index is unreadable.
std::optional<std::map<int, std::string>> ReadHelpIndex(const std::string& folder);

// The help's contents, or one topic. A missing help set or topic is reported
// in a message box; false when nothing was shown.
bool ShowHelpContents();
bool ShowHelpContext(int context);
