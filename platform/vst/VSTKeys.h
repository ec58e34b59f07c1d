// A key of the Linux keyboard as the plug-in interface tells it to an
// editor (effEditKeyDown, effEditKeyUp).
#pragma once

#include <cstdint>

#include "platform/vst/VSTInterface.h"

struct VSTKeyCode {
  std::int32_t character = 0;  // index: the ASCII character typed, or 0
  std::int32_t virtualKey = 0; // value: a VSTVirtualKey, or 0
  std::int32_t modifiers = 0;  // opt: VSTModifier bits
};

// From an X key symbol (at the level Shift selects) and the modifiers held.
// A key with neither a character nor a virtual key gives both 0.
VSTKeyCode VSTKeyFromKeysym(std::uint32_t keysym, bool shift, bool control, bool alt);
