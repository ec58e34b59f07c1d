// The help file beside the program, opened by the desktop's viewer. When it
// is missing the user is told so. GUI thread.
#pragma once

#include <string>

// Opens a help file at a topic; a test replaces it.
class THelpService {
public:
  virtual ~THelpService() = default;
  // context 0: the contents. False when the file could not be shown.
  virtual bool Show(const std::string& file, int context) = 0;
};

THelpService& Help();
// Null goes back to the desktop viewer. Not owned.
void SetHelpService(THelpService* service);

inline constexpr const char* kHelpFileName = "forgehelp.hlp";
inline constexpr int kIntroductionHelpContext = 2000;

// The program's folder followed by the help file's name.
void SetHelpFileName();
void SetHelpFileName(const std::string& file);
const std::string& HelpFileName();

// The help's contents, or one topic. A missing file is reported in a
// message box; false when nothing was shown.
bool ShowHelpContents();
bool ShowHelpContext(int context);
