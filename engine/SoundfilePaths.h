// Where the sound files that documents and presets name are found: the open
// document's folder, then the search folders of the settings, then the
// program's folder. The folders are kept as one immutable snapshot that a
// writer replaces whole, so the loader thread resolves names while the
// settings dialog or a document changes them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PFSoundfileLocations {
  std::string documentFolder;             // without a trailing "/"; empty without a document file
  std::vector<std::string> searchFolders; // in search order
};

// The current snapshot; never null. Any thread but the audio thread.
std::shared_ptr<const PFSoundfileLocations> SoundfileLocations();

// The search folders in order. A copy; any thread but the audio thread.
std::vector<std::string> SoundfileSearchDirectories();
// Replaces the whole list (the settings dialog, the start-up load). GUI thread.
void SetSoundfileSearchDirectories(std::vector<std::string> folders);
// The folder of the document being read or last saved ("" for none). GUI
// thread, by the current document.
void SetSoundfileDocumentFolder(const std::string& documentPath);

// Whether a stored name is a full path on Windows: from the root of a drive
// ("\take.wav"), a share ("\\server\share\take.wav") or a drive letter
// ("C:\take.wav", "C:/take.wav"). It names a file on the machine that wrote the
// document and none here: such a name is never found, and nothing is written
// for it.
bool IsWindowsFullPath(const std::string& name);

// Where a stored sound-file name is found: the document's folder, the search
// folders in order, the program's folder; else the name itself (so a full path
// stands for itself). A backslash is part of a file name here; a name that is
// not a full path is also read as written on Windows ("loops\a.wav", with "\"
// as a separator) when it is not found as it stands. A Windows full path is
// found nowhere. Only regular files count. Any thread but the audio thread.
std::string ResolveSoundfilePath(const std::string& name);
// The regular file where the name resolves, as above; nothing when there is
// none (never a file in the working folder). Any thread but the audio thread.
std::optional<std::string> FindSoundfile(const std::string& name);
// Where a file the name stands for is written: the file where it resolves, a
// full path as it stands, else beside the document (a Windows name's folders
// read as folders); "" for a relative name without a document folder and for
// a Windows full path. Any thread but the audio thread.
std::string SoundfileOutputPath(const std::string& name);
// The form to store: the path after the first search folder (or the
// program's folder) that it lies in, unless that holds a backslash or reads
// as a Windows full path, either of which would name another file; else the
// path itself.
std::string MakeRelativeSoundfilePath(const std::string& path);
// A regular file exists where the name resolves.
bool SoundfileExists(const std::string& name);
// Regular files only, so a name that leads to a folder, a FIFO or a device is no sound file.
bool IsRegularFile(const std::string& path);
