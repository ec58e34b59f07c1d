// The realtime engine: maps the input and output contraption slots onto wave
// devices and channel pairs, runs the document once per 256-frame block inside
// the wave stream's output callback, keeps meter snapshots for the GUI, owns
// the two MIDI inputs (controllers and clock sync), follows an external MIDI
// clock and plays the file dialog's sound-file preview. No Qt here.
#pragma once

#include "core/Signal.h"
#include "engine/MidiControl.h"
#include "engine/MidiInput.h"
#include "engine/SoundfileStream.h"
#include "engine/WaveStream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PFDocument;

// Messages the engine posts (never sends) from the output thread.
inline constexpr unsigned PFWM_SYNC_STARTED = PFWM_USER;     // chasing started the transport
inline constexpr unsigned PFWM_SYNC_STOPPED = PFWM_USER + 1; // chasing stopped it
inline constexpr unsigned PFWM_SOUNDFILE_ENDED = 957;        // the preview reached its file's end

// A clock position in whole ticks, as snapshots and the time code show it:
// truncated, and held within 32 bits.
inline std::int32_t ClockTicks(double position) {
  return position >= 2147483647.0    ? 2147483647
         : position <= -2147483647.0 ? -2147483647
                                     : static_cast<std::int32_t>(position);
}

// One meter and clock snapshot.
struct TRealTimeEngineSnapshot {
  float inputPeaks[8][2] = {};  // input slots 0 to 7, {left, right}, linear
  float outputPeaks[8][2] = {}; // output slots 0 to 7
  bool clockRunning = false;
  std::int32_t clockPosition = 0; // ticks, truncated
  double tempo = 100.0;           // beats per minute
  bool chasing = false;           // the tempo comes from the MIDI clock
  std::uint32_t dueTime = 0;      // ms at which the audio of that block sounds
};

class TRealTimeEngine {
public:
  static constexpr int Slots = 8;
  static constexpr int MaxBlocks = 64; // per buffer: 65536 bytes of stereo
  static constexpr int SnapshotCount = 60;
  static constexpr int SnapshotInterval = 8; // blocks
  static constexpr int PreviewChannels = 16;
  static constexpr double BlockMs = 256000.0 / 44100.0;
  static constexpr double PeakDecay = 0.5952381;

  // GUI thread. The stream takes its device lists from `waves`; the MIDI
  // inputs list `midi`'s ports. All must outlive the engine.
  TRealTimeEngine(WaveSystem& waves, MidiInDriver& midi = SystemMidiInDriver(),
                  PFMidiControlServer& server = PFMidiControlServer::Global(),
                  PFMessagePost& post = PFMessagePost::Global());
  // GUI thread: stops audio and the preview; closes the MIDI inputs.
  ~TRealTimeEngine();
  TRealTimeEngine(const TRealTimeEngine&) = delete;
  TRealTimeEngine& operator=(const TRealTimeEngine&) = delete;

  // GUI thread, no lock: reads the device, buffer and MIDI settings.
  void RealTimeEngineCreate();
  // GUI thread, no lock: stops the stream and writes the settings back.
  void RealTimeEngineDestroy();

  CXWaveStream& WaveStream() { return stream; }

  // GUI thread; takes the graph lock only while it reads the pool, never
  // while the stream starts, so a device error reaches the caller (and any
  // message box) with no lock held. Raises EWaveInError / EWaveOutError.
  // False, changing nothing, while the document is rendered offline.
  bool Start();
  // GUI thread, no lock. Raises what the stream raises.
  bool Stop();
  bool IsActive() const { return active; }
  bool CanStart() const { return true; }
  // GUI thread, no lock held by the caller: restarts when the used slots changed.
  void RestartIfIOChanged();

  // GUI thread; takes the stream's lock for the index walk.
  TRealTimeEngineSnapshot CurrentSnapshot();
  // GUI thread, no lock: whether the stream reported a dropout since the last
  // call, and how many it reported since audio was last started.
  bool TakeDropoutFlag() { return dropout.exchange(false); }
  std::int64_t DropoutCount() const { return dropoutCount.load(std::memory_order_relaxed); }
  // GUI thread, no lock: what the document threw on the output thread since
  // the last call (the buffer was silenced); false when nothing.
  bool TakeProcessError(std::string& text);
  // GUI thread; takes the graph lock.
  bool SoundOutInUse() const;

  // GUI thread, audio stopped: per slot the index into the stream's device
  // list (0 = no device); indexes past the list become 0.
  int InDevice(int slot) const { return inDevice[Clamp(slot)]; }
  int OutDevice(int slot) const { return outDevice[Clamp(slot)]; }
  void SetInDevice(int slot, int index);
  void SetOutDevice(int slot, int index);

  // GUI thread: the main window, which hears when chasing starts or stops
  // the transport.
  void SetMainWindow(PFMessagePost::ReceiverId window) { mainWindow.store(window); }

  // GUI thread: the engine's millisecond clock (the system's by default). Tests
  // on stepped devices give the devices' clock. Audio stopped.
  void SetClock(std::function<std::uint32_t()> clock) { now = std::move(clock); }

  // ---- MIDI input (GUI thread) ----
  CXMidiIn& ControllersInput() { return *controllersIn; }
  CXMidiIn& SyncInput() { return *syncIn; }
  bool CanEnableMidiControllers() const;
  bool MidiControllersEnabled() const { return controllersEnabled; }
  // Takes the stream's lock while it clears the queue and swaps the handler.
  // False when the device could not be opened (see the input's LastError).
  bool EnableMidiControllers();
  bool DisableMidiControllers();
  bool CanChaseSync() const;
  bool ChaseSyncEnabled() const { return chaseEnabled.load(); }
  bool EnableChaseSync();
  bool DisableChaseSync();
  // Afterwards every input in use is open on its own device and every other
  // input is closed.
  void SetMidiDevices(int controllersId, int syncInId);
  double GetSyncOffset() const { return syncOffset.load(); }
  void SetSyncOffset(double ms) { syncOffset.store(ms); }

  // ---- Preview (GUI thread) ----
  // Opens the file outside the stream's lock and swaps it in under it. With
  // audio off the preview opens a stream of its own. `stats` may be null.
  // Raises what the stream raises.
  void PlaySoundfile(PFMessagePost::ReceiverId notify, const std::string& path, const WaveFileStats* stats);
  void StopSoundfile();
  // A preview stream exists and has not reached its end.
  bool PreviewPlaying() const;

  // ---- Output thread, inside the stream's lock ----
  void ProcessBuffers(CXWaveStream& sender, std::int16_t* const* inputs, std::int16_t* const* outputs,
                      int frames, std::uint32_t time);
  void PreviewBuffers(CXWaveStream& sender, std::int16_t* const* inputs, std::int16_t* const* outputs,
                      int frames, std::uint32_t time);
  // Also inside the graph lock: follows the MIDI clock for a buffer.
  void ChaseSync(int frames, std::uint32_t time);
  // Output thread's state; read elsewhere only while it is idle (tests).
  bool Chasing() const { return chasing.load(std::memory_order_relaxed); }
  const double* ChaseTable() const { return chaseTable.data(); }

  // GUI thread: the mapping made by the last Start (settings dialog, tests).
  int OutputDeviceSlotOf(int slot) const { return outMap.deviceSlot[Clamp(slot)]; }
  int OutputOffsetOf(int slot) const { return outMap.offset[Clamp(slot)]; }
  int OutputOrder(int position) const { return outputOrder[Clamp(position)]; }
  int InputDeviceSlotOf(int slot) const { return inMap.deviceSlot[Clamp(slot)]; }

  // Buffer settings as read: counts outside 2 to 8 become 4; an output size
  // becomes the nearest whole multiple of 1024 bytes from 1024 to 65536, and
  // an input size the nearest whole multiple of the output size (at least one,
  // at most 65536 where the output size allows).
  static int ValidBufferCount(int count);
  static int ValidOutputBufferSize(int bytes);
  static int ValidInputBufferSize(int bytes, int outputBytes);

private:
  enum class Mode { Engine, Preview };
  using Preview = PFSoundfileStream<PFInterleavedBufferIterator<short>>;

  struct Mapping {
    std::array<int, Slots> channels{};   // per device slot: channels to open
    std::array<int, Slots> deviceSlot{}; // per contraption slot, -1 = not mapped
    std::array<int, Slots> offset{};     // per contraption slot: first channel
    std::array<int, Slots> device{};     // per device slot: the device list index
    int deviceSlots = 0;
  };

  static std::size_t Clamp(int slot) {
    return static_cast<std::size_t>(slot < 0 ? 0 : (slot > 7 ? 7 : slot));
  }

  void Dispatch(CXWaveStream& sender, std::int16_t* const* inputs, std::int16_t* const* outputs, int frames,
                std::uint32_t time);
  void SetMode(Mode m);
  void UsedSlots(std::array<bool, Slots>& in, std::array<bool, Slots>& out) const;
  void MapSlots(const std::array<int, Slots>& devices, const std::array<bool, Slots>& used, bool output,
                Mapping& map) const;
  void NormaliseBuffers();
  void RunBlocks(PFDocument& doc, std::int16_t* const* inputs, std::int16_t* const* outputs, int frames,
                 std::uint32_t time, std::uint32_t wallNow);
  void WriteOutputs(std::int16_t* const* outputs, int frame);
  int PreviewDestinations(std::int16_t* const* outputs, PFInterleavedBufferIterator<short>* list) const;
  void MixPreview(std::int16_t* const* outputs, int frames);
  void ResetSnapshots(PFDocument* doc);
  void Post(PFMessagePost::ReceiverId window, unsigned message);
  void ReconcileMidi();
  std::unique_ptr<Preview> TakePreview();

  CXWaveStream stream;
  PFMidiControlServer& server;
  PFMessagePost& post;
  std::function<std::uint32_t()> now;

  bool active = false;
  bool controllersEnabled = false;
  std::atomic<bool> chaseEnabled{false};

  std::array<std::array<float, 2>, Slots> inputPeaks{};
  std::array<std::array<float, 2>, Slots> outputPeaks{};

  std::array<TRealTimeEngineSnapshot, SnapshotCount> snapshots{};
  int readIndex = 0;
  int writeIndex = 0;
  int blocksToSnapshot = 0;
  std::atomic<bool> dropout{false};
  std::atomic<std::int64_t> dropoutCount{0};

  std::array<int, Slots> inDevice{};
  std::array<int, Slots> outDevice{};
  Mapping inMap, outMap;
  std::array<int, Slots> outputOrder{};
  int idlePairs = 0;
  std::array<int, Slots> idleDeviceSlot{};
  std::array<int, Slots> idleOffset{};
  std::array<bool, Slots> inUseIn{};
  std::array<bool, Slots> inUseOut{};

  SXSignal scratchLeft, scratchRight;

  std::unique_ptr<CXMidiIn> controllersIn, syncIn;
  int controllersOpenedOn = -2, syncOpenedOn = -2; // device each input is open on
  // Both uses on one device: the output thread reads this, never the ids.
  std::atomic<bool> sharedInput{true};
  std::atomic<double> syncOffset{0.0};
  std::atomic<bool> chasing{false};
  std::array<double, MaxBlocks> chaseTable{};
  std::atomic<PFMessagePost::ReceiverId> mainWindow{0};

  std::atomic<Mode> mode{Mode::Engine};
  bool previewOpenedStream = false;
  PFMessagePost::ReceiverId previewWindow = 0; // output thread while a preview plays
  std::unique_ptr<Preview> preview;            // swapped under the stream's lock
  std::atomic<bool> previewEnded{false};

  // An exception from the document on the output thread, kept without allocating.
  std::atomic<bool> processFailed{false};
  char processError[256] = {};
};
