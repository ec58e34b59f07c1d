// The "Volume Control" command: starts the mixer program the user
// configured (else a known one found on the PATH) by its absolute path,
// never through a shell. GUI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Settings: the value "Program" under this key names the mixer program.
inline constexpr const char* kMixerSettingsKey = "\\Software\\Tallowcrest\\Patchforge\\0.8\\Volume Control";

// Whether ALSA knows a sound card ("/proc/asound/cards" lists one).
bool AlsaCardExists(const std::filesystem::path& cardsFile = "/proc/asound/cards");

// The mixer to start: the configured program (a bare name is looked up on
// the PATH), else the first known mixer installed; always absolute and
// executable; nothing when none is found.
std::optional<std::string> MixerProgramPath();

// Starts a program detached; a test replaces it.
using DetachedStarter = std::function<bool(const std::string& program)>;
void SetDetachedStarter(DetachedStarter starter);

// The command is enabled only when a sound card exists.
bool VolumeControlEnabled();
// Starts the mixer; when there is none, or it fails to start, the user is
// told. False when nothing was started.
bool StartMixerProgram();
