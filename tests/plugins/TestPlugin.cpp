// The project's own test plug-in, built from this one source in variants:
//   PF_GOOD          2 in, 2 out, parameter names far longer than small buffers,
//                    writes into its inputs, changes the floating-point
//                    environment at load and in its entry point
//   PF_ACCUMULATE    as good, but only the adding process
//   PF_BAD_MAGIC     a record without the magic number
//   PF_ID_ZERO       identify answers 0 (as every Debian plug-in does); only "main"
//   PF_ID_OTHER      identify answers neither 0 nor the magic
//   PF_NO_ENTRY      exports no entry point
//   PF_NULL_ENTRY    the entry point returns null
//   PF_WIDE          40 inputs, 1 output: the sum
//   PF_EMPTY_RECT    has an editor whose rectangle is empty until it is open
//   PF_AUTOMATE      reports parameter changes of its editor's idle calls
//                    through audioMasterAutomate, once with a value other
//                    than its own, and once only by audioMasterEndEdit; a
//                    program other than 0 changes parameters 0 and 2 and
//                    tells audioMasterUpdateDisplay
//   PF_KEYS          an X11 editor of its own, 120 x 80: its left half a
//                    knob (a click sets parameter 0 to 0.25), its right half
//                    a text field (a click sets it to 0.75 and takes the
//                    input focus); logs the keys X11 gives it and those the
//                    host offers, and uses "q"
//   PF_REPORTS       has an editor; reports the values it takes from the host,
//                    its editor, its processing and a thread of its own, in
//                    the order and the way the probe asks (before or after it
//                    stores them), and may report from getParameter
// Every variant throws from the call the probe names.
// $PF_TEST_PLUGIN_INPUTS and $PF_TEST_PLUGIN_PARAMS, when set, replace the
// input and parameter counts of the next instance. $PF_TEST_PLUGIN_TEXT makes
// every name, value text and label that many characters long;
// $PF_TEST_PLUGIN_RAISE_PINS makes the instance report that many inputs and
// outputs once asked for a parameter name; $PF_TEST_PLUGIN_NAME_THROWS makes
// the name of that parameter index throw std::bad_alloc, as the host's
// memory running out would. $PF_TEST_PLUGIN_ECHO gives the next instance an
// echo of the block before, a delay line it clears only when told its sample
// rate, as plug-ins that size theirs by it do. $PF_TEST_PLUGIN_THROW_OPCODE
// makes the dispatcher throw for that opcode from the next instance on, as
// the probe's throwIn and throwOpcode do.
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/vst/VSTInterface.h"
#include "tests/plugins/TestPluginProbe.h"

#if defined(PF_KEYS)
#include <xcb/xcb.h>
#endif

#define PF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

PfTestProbe probe;

#if defined(PF_WIDE)
constexpr int kInputs = 40;
constexpr int kOutputs = 1;
#else
constexpr int kInputs = 2;
constexpr int kOutputs = 2;
#endif
constexpr int kParams = 3;

const char* const kNames[kParams] = {
    "Left gain, a name written far beyond what a twenty-character buffer holds",
    "   Right gain, with blanks before it and a long tail that goes on and on",
    "Offset",
};

struct Plugin {
  AEffect effect{};
  VSTHostCallback host = nullptr;
  float params[kParams] = {0.5f, 0.5f, 0.0f};
  bool editorOpen = false;
  ERect rect{};
  bool echo = false;
  float delay[kOutputs][256] = {};
  // Set when the instance is closed; a thread of its own may outlive it.
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
#if defined(PF_KEYS)
  xcb_connection_t* x = nullptr; // its own connection, as toolkits keep one
  xcb_window_t window = 0;
  bool placed = false;
#endif
};

Plugin* Self(AEffect* e) { return static_cast<Plugin*>(e->object); }

// The editor's calls, one line each, appended to the file $PF_TEST_PLUGIN_LOG
// names: what a test of another process reads back.
void Log(const char* format, int a = 0, int b = 0, int c = 0) {
  const char* path = std::getenv("PF_TEST_PLUGIN_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, format, a, b, c);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

// Throws when the probe names `call` (and, for the dispatcher, `opcode`).
void MaybeThrow(int call, std::int32_t opcode = -1) {
  if (probe.throwIn != call) return;
  if (call == PfThrowDispatcher &&
      (probe.throwOpcode == -1 ? opcode == effClose : opcode != probe.throwOpcode))
    return;
  if (probe.throwInt) throw 42;
  throw std::runtime_error("the test plug-in failed on purpose");
}

// Stores a value and reports it, in the order the probe asks.
[[maybe_unused]] void StoreAndReport(AEffect* e, VSTHostCallback host, std::int32_t index, float value,
                                     std::int32_t opcode = audioMasterAutomate) {
  if (!probe.reportFirst) Self(e)->params[index] = value;
  host(e, opcode, opcode == audioMasterAutomate ? index : 0, 0, nullptr, value);
  if (probe.reportFirst) Self(e)->params[index] = value;
}

[[maybe_unused]] void SetParameter(AEffect* e, std::int32_t index, float value) {
  MaybeThrow(PfThrowSetParameter);
  ++probe.setParameterCalls;
  probe.lastSetIndex = index;
  probe.lastSetValue = value;
  if (index < 0 || index >= kParams) return;
#if defined(PF_REPORTS)
  if (probe.setReport != 0) {
    StoreAndReport(e, Self(e)->host, index, value,
                   probe.setReport == 1 ? audioMasterAutomate : audioMasterUpdateDisplay);
    return;
  }
#endif
  Self(e)->params[index] = value;
}

[[maybe_unused]] float GetParameter(AEffect* e, std::int32_t index) {
  MaybeThrow(PfThrowGetParameter);
#if defined(PF_REPORTS)
  ++probe.getParameterCalls;
  if (probe.getReport) Self(e)->host(e, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
#endif
  return index >= 0 && index < kParams ? Self(e)->params[index] : 0.0f;
}

#if defined(PF_REPORTS)
// A thread of the plug-in's own that turns a parameter and reports it; or,
// one that keeps reporting until well after the instance is closed, reading
// nothing of it.
void StartThread(AEffect* e) {
  Plugin* p = Self(e);
  const int index = probe.threadIndex;
  const bool outlives = probe.threadOutlivesClose;
  probe.threadIndex = -1;
  probe.threadOutlivesClose = false;
  ++probe.threadsRunning;
  if (outlives) {
    std::thread([host = p->host, e, closed = p->closed] {
      for (int after = 0; after < 1000; after += closed->load() ? 1 : 0) {
        host(e, audioMasterAutomate, 0, 0, nullptr, 0.5f);
        ++probe.threadReports;
        std::this_thread::yield();
      }
      --probe.threadsRunning;
    }).detach();
    return;
  }
  std::thread([e, index, value = probe.threadValue] {
    StoreAndReport(e, Self(e)->host, index, value);
    ++probe.threadReports;
    --probe.threadsRunning;
  }).detach();
}
#endif

// Takes a value as its own editor would, then tells the host.
[[maybe_unused]] void Automate(AEffect* e, std::int32_t index, float value) {
  if (index >= 0 && index < kParams && !std::isnan(value)) Self(e)->params[index] = std::fmin(value, 1.0f);
  Self(e)->host(e, audioMasterAutomate, index, 0, nullptr, value);
}

// A text of $PF_TEST_PLUGIN_TEXT characters, when set, in place of `text`.
void WriteText(void* ptr, const char* text) {
  if (const char* n = std::getenv("PF_TEST_PLUGIN_TEXT")) {
    const int length = std::atoi(n);
    auto* out = static_cast<char*>(ptr);
    for (int i = 0; i < length; ++i) out[i] = static_cast<char>('a' + i % 26);
    out[length] = '\0';
    return;
  }
  std::strcpy(static_cast<char*>(ptr), text);
}

// out[c] = in[c] * 2 * gain[c] + offset; a wide plug-in sums every input.
void Compute(AEffect* e, float** in, float** out, std::int32_t frames, bool add) {
  Plugin* p = Self(e);
  if (probe.throwIn == PfThrowProcess) {
    // Half done when it fails, as a real one would be.
    for (int c = 0; c < kOutputs; ++c) out[c][0] = 99.0f;
    MaybeThrow(PfThrowProcess);
  }
  for (std::int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < kOutputs; ++c) {
      float v = 0.0f;
      if (kInputs == kOutputs) {
        v = in[c][i] * 2.0f * p->params[c] + p->params[2];
      } else {
        for (int k = 0; k < kInputs; ++k) v += in[k][i];
      }
      if (p->echo && i < 256) v += p->delay[c][i];
      out[c][i] = add ? out[c][i] + v : v;
    }
  }
  if (p->echo && kInputs == kOutputs)
    for (int c = 0; c < kOutputs; ++c)
      for (std::int32_t i = 0; i < frames && i < 256; ++i) p->delay[c][i] = in[c][i];
  // A careless plug-in uses its inputs as scratch space.
  for (int k = 0; k < kInputs; ++k)
    for (std::int32_t i = 0; i < frames; ++i) in[k][i] = 12345.0f;
#if defined(PF_AUTOMATE)
  Automate(e, 1, 0.75f);
#endif
#if defined(PF_REPORTS)
  if (probe.processIndex >= 0) StoreAndReport(e, p->host, probe.processIndex, probe.processValue);
#endif
}

[[maybe_unused]] void ProcessReplacing(AEffect* e, float** in, float** out, std::int32_t frames) {
  Compute(e, in, out, frames, false);
}
[[maybe_unused]] void ProcessAdding(AEffect* e, float** in, float** out, std::int32_t frames) {
  Compute(e, in, out, frames, true);
}

#if defined(PF_KEYS)
void OpenWindow(Plugin* p, void* parent) {
  p->x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(p->x)) return;
  p->window = xcb_generate_id(p->x);
  const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                               XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE |
                               XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_create_window(p->x, XCB_COPY_FROM_PARENT, p->window,
                    static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(parent)), 0, 0, 120, 80, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_map_window(p->x, p->window);
  xcb_flush(p->x);
}

void CloseWindow(Plugin* p) {
  if (!p->x) return;
  xcb_destroy_window(p->x, p->window);
  xcb_disconnect(p->x);
  p->x = nullptr;
}

// What its window got since the last idle call.
void HandleEvents(AEffect* e) {
  Plugin* p = Self(e);
  if (!p->x) return;
  while (xcb_generic_event_t* event = xcb_poll_for_event(p->x)) {
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE:
      if (!p->placed) {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            p->x,
            xcb_translate_coordinates(p->x, p->window,
                                      xcb_setup_roots_iterator(xcb_get_setup(p->x)).data->root, 0, 0),
            nullptr);
        if (at) Log("at %d %d", at->dst_x, at->dst_y);
        std::free(at);
        p->placed = true;
      }
      break;
    case XCB_BUTTON_PRESS: {
      const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
      if (press->event_x < 60) {
        Log("x click knob");
        Automate(e, 0, 0.25f);
      } else {
        Log("x click text");
        Automate(e, 0, 0.75f);
        xcb_set_input_focus(p->x, XCB_INPUT_FOCUS_PARENT, p->window, press->time);
        xcb_flush(p->x);
      }
      break;
    }
    case XCB_KEY_PRESS:
      Log("x key %d", reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
      break;
    case XCB_FOCUS_IN:
      Log("x focus");
      break;
    default:
      break;
    }
    std::free(event);
  }
}
#endif

[[maybe_unused]] std::intptr_t Dispatcher(AEffect* e, std::int32_t opcode, std::int32_t index,
                                          std::intptr_t value, void* ptr, float opt) {
  Plugin* p = Self(e);
  MaybeThrow(PfThrowDispatcher, opcode);
  switch (opcode) {
  case effOpen:
    probe.idAfterEntry = p->host(e, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
    return 0;
  case effClose:
    Log(p->editorOpen ? "close with the editor open" : "close");
    if (p->editorOpen) ++probe.closedWithEditorOpen;
    --probe.instances;
    p->closed->store(true);
    delete p;
    return 0;
  case effGetParamName:
    ++probe.nameQueries;
    if (const char* n = std::getenv("PF_TEST_PLUGIN_RAISE_PINS")) e->numInputs = e->numOutputs = std::atoi(n);
    if (const char* n = std::getenv("PF_TEST_PLUGIN_NAME_THROWS"); n && std::atoi(n) == index)
      throw std::bad_alloc();
    if (index >= 0 && index < kParams) WriteText(ptr, kNames[index]);
    return 0;
  case effGetParamDisplay:
    if (std::getenv("PF_TEST_PLUGIN_TEXT")) {
      WriteText(ptr, "");
    } else if (index >= 0 && index < kParams) {
      // Far more digits than the eight characters the interface allows.
      const long long shown = std::llround(p->params[index] * 1000000000.0);
      char text[64];
      int n = 0;
      long long v = shown;
      do {
        text[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v > 0);
      for (int i = 0; i < n; ++i) static_cast<char*>(ptr)[i] = text[n - 1 - i];
      static_cast<char*>(ptr)[n] = '\0';
    }
    return 0;
  case effGetParamLabel:
    WriteText(ptr, "  units  ");
    return 0;
  case effSetSampleRate:
    probe.sampleRate = opt;
    std::memset(p->delay, 0, sizeof p->delay);
    return 0;
  case effSetBlockSize:
    probe.blockSize = value;
    return 0;
  case effMainsChanged:
    if (value)
      ++probe.mainsOn;
    else
      ++probe.mainsOff;
    probe.pinAnswer = p->host(e, audioMasterPinConnected, 0, 1, nullptr, 0.0f);
    return 0;
  case effEditGetRect:
#if defined(PF_KEYS)
    p->rect = ERect{0, 0, 80, 120};
#else
    // Empty until the editor is open: the size is known only then.
    p->rect = p->editorOpen ? ERect{0, 0, 80, 120} : ERect{0, 0, 0, 0};
#endif
    Log("rect %dx%d", p->rect.right - p->rect.left, p->rect.bottom - p->rect.top);
    *static_cast<ERect**>(ptr) = &p->rect;
    return 1;
  case effEditOpen:
    ++probe.editorOpens;
    probe.editorParent = reinterpret_cast<std::intptr_t>(ptr);
    Log(ptr ? "open in a window" : "open without a window");
    p->editorOpen = true;
#if defined(PF_KEYS)
    if (ptr) OpenWindow(p, ptr);
#endif
    return 1;
  case effEditClose:
    Log("close the editor");
#if defined(PF_KEYS)
    CloseWindow(p);
#endif
    ++probe.editorCloses;
    p->editorOpen = false;
    return 0;
  case effEditIdle:
    if (++probe.idles == 1) Log("idle");
#if defined(PF_KEYS)
    HandleEvents(e);
#endif
#if defined(PF_AUTOMATE)
    Automate(e, 1, 0.25f);
    Automate(e, 7, 0.5f); // no such parameter
    Automate(e, 0, std::nanf(""));
    Automate(e, 0, 3.0f); // beyond the range
    // A knob whose report is not its value, as some DPF editors give.
    p->params[2] = 0.375f;
    p->host(e, audioMasterAutomate, 2, 0, nullptr, -0.95f);
    // A gesture told only by its end.
    p->host(e, audioMasterBeginEdit, 1, 0, nullptr, 0.0f);
    p->params[1] = 0.625f;
    p->host(e, audioMasterEndEdit, 1, 0, nullptr, 0.0f);
#endif
#if defined(PF_REPORTS)
    if (probe.editorIndex >= 0) StoreAndReport(e, p->host, probe.editorIndex, probe.editorValue);
    if (probe.threadIndex >= 0 || probe.threadOutlivesClose) StartThread(e);
#endif
    return 0;
#if defined(PF_AUTOMATE)
  case effSetProgram:
    if (value != 0) {
      p->params[0] = 0.125f * static_cast<float>(value);
      p->params[2] = 0.0625f * static_cast<float>(value);
      p->host(e, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    }
    return 0;
#endif
#if defined(PF_KEYS)
  case effEditKeyDown:
  case effEditKeyUp:
    Log(opcode == effEditKeyDown ? "key down %d %d %d" : "key up %d %d %d", index, static_cast<int>(value),
        static_cast<int>(opt));
    return index == 'q' ? 1 : 0;
#endif
  case effIdentify:
#if defined(PF_ID_ZERO)
    return 0;
#elif defined(PF_ID_OTHER)
    return 42;
#else
    return kIdentifyAnswer;
#endif
  default:
    return 0;
  }
}

[[maybe_unused]] AEffect* Make(VSTHostCallback host) {
  MaybeThrow(PfThrowEntry);
  probe.versionAnswer = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
  probe.idDuringEntry = host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
#if defined(PF_NULL_ENTRY)
  return nullptr;
#else
  auto* p = new Plugin;
  p->host = host;
  AEffect& e = p->effect;
#if defined(PF_BAD_MAGIC)
  e.magic = 0x12345678;
#else
  e.magic = kEffectMagic;
#endif
  e.dispatcher = Dispatcher;
  e.process = ProcessAdding;
  e.setParameter = SetParameter;
  e.getParameter = GetParameter;
  e.numPrograms = 1;
  e.numParams = kParams;
  e.numInputs = kInputs;
  e.numOutputs = kOutputs;
#if defined(PF_ACCUMULATE)
  e.flags = 0;
#else
  e.flags = effFlagsCanReplacing;
  e.processReplacing = ProcessReplacing;
#endif
#if defined(PF_EMPTY_RECT) || defined(PF_AUTOMATE) || defined(PF_KEYS) || defined(PF_REPORTS)
  e.flags |= effFlagsHasEditor;
#endif
  // A test may change what the next instance reports.
  if (const char* n = std::getenv("PF_TEST_PLUGIN_INPUTS")) e.numInputs = std::atoi(n);
  if (const char* n = std::getenv("PF_TEST_PLUGIN_PARAMS")) e.numParams = std::atoi(n);
  p->echo = std::getenv("PF_TEST_PLUGIN_ECHO") != nullptr;
  if (const char* n = std::getenv("PF_TEST_PLUGIN_THROW_OPCODE")) {
    probe.throwIn = PfThrowDispatcher;
    probe.throwOpcode = std::atoi(n);
  }
  e.object = p;
  e.uniqueID = 0x50665473; // 'PfTs'
  e.version = 1;
  ++probe.instances;
  // Some plug-ins leave the rounding mode changed; the host must not notice.
  std::fesetround(FE_UPWARD);
  return &e;
#endif
}

// So does the start-up of some libraries.
[[maybe_unused]] const int kLoadedWithOtherRounding = std::fesetround(FE_DOWNWARD);

} // namespace

PF_EXPORT PfTestProbe* PfTestPluginProbe() { return &probe; }

#if !defined(PF_NO_ENTRY)
#if defined(PF_ID_ZERO)
// The older entry name only, as Debian's plug-ins export it.
PF_EXPORT AEffect* PfPluginMainOnly(VSTHostCallback host) __asm__("main");
AEffect* PfPluginMainOnly(VSTHostCallback host) { return Make(host); }
#else
PF_EXPORT AEffect* VSTPluginMain(VSTHostCallback host) { return Make(host); }
#endif
#endif
