// The VST 2 binary interface that Linux plug-ins export: the effect record,
// the calls the host makes through it, and the host callback. Declared here
// from the published layout (x86-64, the platform's C calling convention).
#pragma once

#include <cstddef>
#include <cstdint>

struct AEffect;

// (effect, opcode, index, value, pointer, float argument) -> answer
using VSTHostCallback = std::intptr_t (*)(AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*, float);
using VSTDispatcher = std::intptr_t (*)(AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*, float);
using VSTProcess = void (*)(AEffect*, float** inputs, float** outputs, std::int32_t frames);
using VSTProcessDouble = void (*)(AEffect*, double** inputs, double** outputs, std::int32_t frames);
using VSTSetParameter = void (*)(AEffect*, std::int32_t index, float value);
using VSTGetParameter = float (*)(AEffect*, std::int32_t index);
// The exported entry: takes the host callback, gives the effect or null.
using VSTEntryPoint = AEffect* (*)(VSTHostCallback);

// The plug-in's record, field by field in memory order.
struct AEffect {
  std::int32_t magic;
  VSTDispatcher dispatcher;
  VSTProcess process; // adds into the outputs
  VSTSetParameter setParameter;
  VSTGetParameter getParameter;
  std::int32_t numPrograms;
  std::int32_t numParams;
  std::int32_t numInputs;
  std::int32_t numOutputs;
  std::int32_t flags;
  std::intptr_t reserved1;
  std::intptr_t reserved2;
  std::int32_t initialDelay;
  std::int32_t realQualities;
  std::int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  std::int32_t uniqueID;
  std::int32_t version;
  VSTProcess processReplacing; // overwrites the outputs
  VSTProcessDouble processDoubleReplacing;
  char future[56];
};

static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(AEffect) == 192);

// An editor's rectangle, in pixels.
struct ERect {
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

// 'VstP' and 'NvEf' as 32-bit values.
inline constexpr std::int32_t kEffectMagic = 0x56737450;
inline constexpr std::int32_t kIdentifyAnswer = 0x4E764566;

// Bits of AEffect::flags.
inline constexpr std::int32_t effFlagsHasEditor = 0x1;
inline constexpr std::int32_t effFlagsCanReplacing = 0x10;
inline constexpr std::int32_t effFlagsProgramChunks = 0x20;
inline constexpr std::int32_t effFlagsIsSynth = 0x100;
inline constexpr std::int32_t effFlagsCanDoubleReplacing = 0x1000;

// Dispatcher opcodes the host sends.
inline constexpr std::int32_t effOpen = 0;
inline constexpr std::int32_t effClose = 1; // the record is gone afterwards
inline constexpr std::int32_t effSetProgram = 2;
inline constexpr std::int32_t effGetProgram = 3;
inline constexpr std::int32_t effGetParamLabel = 6;
inline constexpr std::int32_t effGetParamDisplay = 7;
inline constexpr std::int32_t effGetParamName = 8;
inline constexpr std::int32_t effSetSampleRate = 10;
inline constexpr std::int32_t effSetBlockSize = 11;
inline constexpr std::int32_t effMainsChanged = 12;
inline constexpr std::int32_t effEditGetRect = 13; // ptr: where the plug-in stores its ERect*
inline constexpr std::int32_t effEditOpen = 14;    // ptr: the X11 parent window id
inline constexpr std::int32_t effEditClose = 15;
inline constexpr std::int32_t effEditIdle = 19;
inline constexpr std::int32_t effIdentify = 22;
// A key offered to the plug-in's editor: index the character, value a
// VSTVirtualKey, opt the VSTModifier bits; the answer is 1 when it used it.
inline constexpr std::int32_t effEditKeyDown = 59;
inline constexpr std::int32_t effEditKeyUp = 60;

// Keys without a character, in the interface's numbering (0: none).
enum VSTVirtualKey : std::int32_t {
  vstKeyBack = 1,
  vstKeyTab,
  vstKeyClear,
  vstKeyReturn,
  vstKeyPause,
  vstKeyEscape,
  vstKeySpace,
  vstKeyNext,
  vstKeyEnd,
  vstKeyHome,
  vstKeyLeft,
  vstKeyUp,
  vstKeyRight,
  vstKeyDown,
  vstKeyPageUp,
  vstKeyPageDown,
  vstKeySelect,
  vstKeyPrint,
  vstKeyEnter, // the keypad's
  vstKeySnapshot,
  vstKeyInsert,
  vstKeyDelete,
  vstKeyHelp,
  vstKeyNumpad0, // to vstKeyNumpad0 + 9
  vstKeyMultiply = vstKeyNumpad0 + 10,
  vstKeyAdd,
  vstKeySeparator,
  vstKeySubtract,
  vstKeyDecimal,
  vstKeyDivide,
  vstKeyF1, // to vstKeyF1 + 11
  vstKeyNumLock = vstKeyF1 + 12,
  vstKeyScrollLock,
  vstKeyShift,
  vstKeyControl,
  vstKeyAlt,
  vstKeyEquals,
};

// Bits of the modifiers that come with a key.
enum VSTModifier : std::int32_t {
  vstModifierShift = 1,
  vstModifierAlt = 2,
  vstModifierControl = 8,
};

// Host callback opcodes the host answers; every other one gets 0.
inline constexpr std::int32_t audioMasterAutomate = 0;
inline constexpr std::int32_t audioMasterVersion = 1;
inline constexpr std::int32_t audioMasterCurrentId = 2;
inline constexpr std::int32_t audioMasterIdle = 3;
inline constexpr std::int32_t audioMasterPinConnected = 4;
// How a plug-in tells of changes it made itself beyond audioMasterAutomate:
// everything it shows may have changed (a program it loaded, say), and the
// start and end of a gesture on one parameter (index).
inline constexpr std::int32_t audioMasterUpdateDisplay = 42;
inline constexpr std::int32_t audioMasterBeginEdit = 43;
inline constexpr std::int32_t audioMasterEndEdit = 44;
