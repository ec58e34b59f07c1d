#include "engine/RealTimeEng.h"

#include "core/SigGraph.h"
#include "engine/Document.h"
#include "engine/IOPool.h"
#include "engine/SoundIn.h"
#include "platform/Clock.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <span>

namespace {

constexpr const char* SettingsRoot = "\\Software\\Tallowcrest\\Patchforge\\0.8\\";
constexpr int Frames = static_cast<int>(SXBlockSize);

std::string Numbered(const char* word, int n) { return word + std::to_string(n); }

// x * 32767 truncated toward zero and held to -32767 .. 32767; NaN is silence.
inline int ToShort(float x) {
  float v = x * 32767.0f;
  if (!(v == v)) return 0;
  v = std::clamp(v, -32767.0f, 32767.0f);
  return static_cast<int>(v);
}

void ConvertSignalsToShorts(std::int16_t* device, int offset, int channels, const SXSignal& left,
                            const SXSignal& right, float& leftPeak, float& rightPeak) {
  std::int16_t* p = device + offset;
  int maxLeft = 0, maxRight = 0;
  for (int k = 0; k < Frames; ++k, p += channels) {
    const int l = ToShort(left[static_cast<std::uint32_t>(k)]);
    const int r = ToShort(right[static_cast<std::uint32_t>(k)]);
    p[0] = static_cast<std::int16_t>(l);
    p[1] = static_cast<std::int16_t>(r);
    maxLeft = std::max(maxLeft, l < 0 ? -l : l);
    maxRight = std::max(maxRight, r < 0 ? -r : r);
  }
  leftPeak = static_cast<float>(maxLeft) / 32768.0f;
  rightPeak = static_cast<float>(maxRight) / 32768.0f;
}

void ConvertShortsToSignals(const std::int16_t* device, int offset, int channels, SXSignal& left,
                            SXSignal& right, float& leftPeak, float& rightPeak) {
  const std::int16_t* p = device + offset;
  int maxLeft = 0, maxRight = 0;
  for (int k = 0; k < Frames; ++k, p += channels) {
    const int l = p[0], r = p[1];
    left[static_cast<std::uint32_t>(k)] = static_cast<float>(l) / 32768.0f;
    right[static_cast<std::uint32_t>(k)] = static_cast<float>(r) / 32768.0f;
    maxLeft = std::max(maxLeft, l < 0 ? -l : l);
    maxRight = std::max(maxRight, r < 0 ? -r : r);
  }
  leftPeak = static_cast<float>(maxLeft) / 32766.0f;
  rightPeak = static_cast<float>(maxRight) / 32766.0f;
}

void SilencePair(std::int16_t* device, int offset, int channels, int frames) {
  std::int16_t* p = device + offset;
  for (int k = 0; k < frames; ++k, p += channels) p[0] = p[1] = 0;
}

inline void Hold(std::array<float, 2>& peaks, float left, float right) {
  peaks[0] = std::max(peaks[0] * static_cast<float>(TRealTimeEngine::PeakDecay), left);
  peaks[1] = std::max(peaks[1] * static_cast<float>(TRealTimeEngine::PeakDecay), right);
}

inline void Decay(std::array<float, 2>& peaks) {
  peaks[0] *= static_cast<float>(TRealTimeEngine::PeakDecay);
  peaks[1] *= static_cast<float>(TRealTimeEngine::PeakDecay);
}

// A millisecond stamp moved by a signed amount, across the 2^32 wrap.
inline std::uint32_t Shifted(std::uint32_t t, double deltaMs) {
  return t + static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(deltaMs)));
}

// SoundIn wants its device unless its "UseADC" is off.
bool WantsDevice(PFPooledProcessor* processor) {
  if (auto* soundIn = dynamic_cast<PFSoundIn*>(processor)) return soundIn->UseADC.GetValue();
  return processor != nullptr;
}

} // namespace

// ---- Construction and settings -------------------------------------------------

// GUI thread.
TRealTimeEngine::TRealTimeEngine(WaveSystem& waves, MidiInDriver& midi, PFMidiControlServer& server_,
                                 PFMessagePost& post_)
    : stream(waves), server(server_), post(post_), now(&SystemTimeMs), scratchLeft(0.0f), scratchRight(0.0f) {
  // One callback for the stream's life: switching between the engine and the
  // preview is a flag, never a swap of a function the output thread may be in.
  stream.SetOnProcess([this](CXWaveStream& s, std::int16_t* const* in, std::int16_t* const* out, int frames,
                             std::uint32_t time) { Dispatch(s, in, out, frames, time); });
  ResetSnapshots(nullptr);
  snapshots.fill(snapshots[0]);
  inUseIn.fill(false);
  inUseOut.fill(false);
  inMap.deviceSlot.fill(-1);
  outMap.deviceSlot.fill(-1);
  for (int i = 0; i < Slots; ++i) outputOrder[static_cast<std::size_t>(i)] = i;
  inDevice[0] = stream.InputDeviceList().size() > 1 ? 1 : 0;
  outDevice[0] = stream.OutputDeviceList().size() > 1 ? 1 : 0;
  controllersIn = std::make_unique<CXMidiIn>(midi);
  syncIn = std::make_unique<CXMidiIn>(midi);
}

// GUI thread.
TRealTimeEngine::~TRealTimeEngine() {
  try {
    stream.StopStreaming();
  } catch (const WaveError&) {
    // Going away regardless.
  }
  preview.reset();
  controllersIn->SetChannelMessageHandler(nullptr);
  controllersIn->Close();
  syncIn->Close();
}

int TRealTimeEngine::ValidBufferCount(int count) { return count < 2 || count > 8 ? 4 : count; }

int TRealTimeEngine::ValidOutputBufferSize(int bytes) {
  // A buffer holds one to 64 blocks of 256 stereo frames.
  const long long blocks = (static_cast<long long>(bytes) + 512) / 1024;
  return static_cast<int>(std::clamp<long long>(blocks, 1, MaxBlocks) * 1024);
}

int TRealTimeEngine::ValidInputBufferSize(int bytes, int outputBytes) {
  outputBytes = ValidOutputBufferSize(outputBytes);
  const long long most = std::max<long long>(1, 65536 / outputBytes);
  const long long n = (static_cast<long long>(bytes) + outputBytes / 2) / outputBytes;
  return static_cast<int>(std::clamp<long long>(n, 1, most) * outputBytes);
}

// GUI thread, stream stopped.
void TRealTimeEngine::NormaliseBuffers() {
  const int outSize = ValidOutputBufferSize(stream.OutputBufferSize());
  stream.SetOutputBuffers(ValidBufferCount(stream.OutputBufferCount()), outSize);
  stream.SetInputBuffers(ValidBufferCount(stream.InputBufferCount()),
                         ValidInputBufferSize(stream.InputBufferSize(), outSize));
}

// GUI thread, no lock.
void TRealTimeEngine::RealTimeEngineCreate() {
  Registry reg;
  const std::string root = SettingsRoot;
  if (reg.OpenKey(root + "WaveStream", false)) {
    const auto& ins = stream.InputDeviceList();
    const auto& outs = stream.OutputDeviceList();
    for (int n = 0; n < Slots; ++n) {
      const auto i = static_cast<std::size_t>(n);
      inDevice[i] = ResolveDeviceChoice(ins, reg.ReadInteger(Numbered("InDevice", n), inDevice[i]),
                                        reg.ReadString(Numbered("InDeviceName", n)));
      outDevice[i] = ResolveDeviceChoice(outs, reg.ReadInteger(Numbered("OutDevice", n), outDevice[i]),
                                         reg.ReadString(Numbered("OutDeviceName", n)));
    }
    const int inSize = reg.ReadInteger("InputBufferSize", stream.InputBufferSize());
    const int inCount = reg.ReadInteger("InputBufferCount", stream.InputBufferCount());
    const int outSize = ValidOutputBufferSize(reg.ReadInteger("OutputBufferSize", stream.OutputBufferSize()));
    const int outCount = reg.ReadInteger("OutputBufferCount", stream.OutputBufferCount());
    stream.SetOutputBuffers(ValidBufferCount(outCount), outSize);
    stream.SetInputBuffers(ValidBufferCount(inCount), ValidInputBufferSize(inSize, outSize));
    stream.SetOverdrive(reg.ReadBool("Overdrive", stream.Overdrive()));
  }
  NormaliseBuffers();

  if (reg.OpenKey(root + "MidiAndSync", false)) {
    // -1 is "(None)", a choice of its own: never the first device instead.
    auto take = [&](CXMidiIn& in, const char* value) {
      int id = reg.ReadInteger(value, in.DeviceId());
      if (id == -1) {
        in.SetDeviceId(-1);
        return;
      }
      const int byName = in.FindDevice(reg.ReadString(std::string(value) + "Name"));
      if (byName >= 0) id = byName;
      if (id >= 0 && id < in.DeviceCount()) in.SetDeviceId(id);
    };
    take(*controllersIn, "ControllersDevice");
    take(*syncIn, "SyncInDevice");
    if (reg.ValueExists("SyncOffset")) syncOffset.store(reg.ReadFloat("SyncOffset", 0.0));
  }
  ReconcileMidi();
}

// GUI thread, no lock. Raises ERegistryException when a value cannot be stored.
void TRealTimeEngine::RealTimeEngineDestroy() {
  stream.StopStreaming();
  Registry reg;
  const std::string root = SettingsRoot;
  if (reg.OpenKey(root + "WaveStream", true)) {
    const auto& ins = stream.InputDeviceList();
    const auto& outs = stream.OutputDeviceList();
    for (int n = 0; n < Slots; ++n) {
      const auto i = static_cast<std::size_t>(n);
      reg.WriteInteger(Numbered("InDevice", n), inDevice[i]);
      reg.WriteInteger(Numbered("OutDevice", n), outDevice[i]);
      reg.WriteString(Numbered("InDeviceName", n), ins[static_cast<std::size_t>(inDevice[i])]);
      reg.WriteString(Numbered("OutDeviceName", n), outs[static_cast<std::size_t>(outDevice[i])]);
    }
    reg.WriteInteger("InputBufferSize", stream.InputBufferSize());
    reg.WriteInteger("InputBufferCount", stream.InputBufferCount());
    reg.WriteInteger("OutputBufferSize", stream.OutputBufferSize());
    reg.WriteInteger("OutputBufferCount", stream.OutputBufferCount());
    reg.WriteBool("Overdrive", stream.Overdrive());
  }
  if (reg.OpenKey(root + "MidiAndSync", true)) {
    auto put = [&](CXMidiIn& in, const char* value) {
      reg.WriteInteger(value, in.DeviceId());
      const int id = in.DeviceId();
      reg.WriteString(std::string(value) + "Name",
                      id >= 0 && id < in.DeviceCount() ? in.DeviceNames()[static_cast<std::size_t>(id)] : "");
    };
    put(*controllersIn, "ControllersDevice");
    put(*syncIn, "SyncInDevice");
    reg.WriteFloat("SyncOffset", syncOffset.load());
  }
}

// GUI thread, audio stopped.
void TRealTimeEngine::SetInDevice(int slot, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= stream.InputDeviceList().size()) index = 0;
  inDevice[Clamp(slot)] = index;
}

// GUI thread, audio stopped.
void TRealTimeEngine::SetOutDevice(int slot, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= stream.OutputDeviceList().size()) index = 0;
  outDevice[Clamp(slot)] = index;
}

// ---- Starting and stopping -----------------------------------------------------

// GUI thread, or the output thread before the stream runs (no reader yet).
void TRealTimeEngine::ResetSnapshots(PFDocument* doc) {
  TRealTimeEngineSnapshot& first = snapshots[0];
  first = TRealTimeEngineSnapshot{};
  // Until the first block's snapshot comes due, the clock stands where the
  // document has it: a restart after an export or a Play from bar 24 shows
  // bar 24, not 0.
  if (doc) {
    first.clockRunning = doc->IsClockRunning();
    first.clockPosition = ClockTicks(doc->GetClockPosition());
    first.tempo = doc->GetTempo();
  }
  readIndex = writeIndex = blocksToSnapshot = 0;
}

// GUI thread; takes the graph lock while it reads the pool.
void TRealTimeEngine::UsedSlots(std::array<bool, Slots>& in, std::array<bool, Slots>& out) const {
  in.fill(false);
  out.fill(false);
  PFDocument* doc = CurrentDocument();
  if (!doc) return;
  std::lock_guard guard(doc->GetGraph()->lock);
  PFIOContraptionPool& pool = IOContraptionPool();
  for (int n = 0; n < Slots; ++n) {
    in[static_cast<std::size_t>(n)] = pool.InputInUse(n);
    out[static_cast<std::size_t>(n)] = pool.OutputInUse(n);
  }
  if (in[0]) in[0] = WantsDevice(pool.GetSoundIn());
}

// GUI thread, no lock: device slots and channel pairs for one direction.
void TRealTimeEngine::MapSlots(const std::array<int, Slots>& devices, const std::array<bool, Slots>& used,
                               bool output, Mapping& map) const {
  map = Mapping{};
  map.deviceSlot.fill(-1);
  // Slots naming one device take its pairs in slot order, wrapping when the
  // device has fewer pairs than slots; unused slots count too.
  std::array<int, Slots> seenDevice{}, counter{};
  int seen = 0;
  for (int n = 0; n < Slots; ++n) {
    const int d = devices[static_cast<std::size_t>(n)];
    if (d == 0) continue;
    int k = 0;
    while (k < seen && seenDevice[static_cast<std::size_t>(k)] != d) ++k;
    if (k == seen) {
      seenDevice[static_cast<std::size_t>(seen++)] = d;
      counter[static_cast<std::size_t>(k)] = 0;
    } else {
      counter[static_cast<std::size_t>(k)] += 2;
    }
    const int channels = output ? stream.OutputDeviceChannelCount(d) : stream.InputDeviceChannelCount(d);
    map.offset[static_cast<std::size_t>(n)] =
        channels >= 2 ? counter[static_cast<std::size_t>(k)] % channels : 0;
  }
  for (int n = 0; n < Slots; ++n) {
    const int d = devices[static_cast<std::size_t>(n)];
    if (d == 0 || !used[static_cast<std::size_t>(n)]) continue;
    int ds = 0;
    while (ds < map.deviceSlots && map.device[static_cast<std::size_t>(ds)] != d) ++ds;
    if (ds == map.deviceSlots) {
      map.device[static_cast<std::size_t>(ds)] = d;
      map.channels[static_cast<std::size_t>(ds)] = 0;
      ++map.deviceSlots;
    }
    map.deviceSlot[static_cast<std::size_t>(n)] = ds;
    map.channels[static_cast<std::size_t>(ds)] =
        std::max(map.channels[static_cast<std::size_t>(ds)], map.offset[static_cast<std::size_t>(n)] + 2);
  }
}

// GUI thread; the graph lock only while the pool is read. Device errors
// leave the engine inactive and reach the caller with no lock held.
bool TRealTimeEngine::Start() {
  PFDocument* doc = CurrentDocument();
  // The export drives the graph itself; the devices wait until it is done,
  // whoever asks for them meanwhile.
  if (doc && doc->GetGraph()->RenderingOffline()) return false;
  // A restart, or a preview that runs on its own stream: the engine takes over.
  if (stream.Active()) stream.StopStreaming();
  active = false;
  NormaliseBuffers();

  for (auto& p : inputPeaks) p = {0.0f, 0.0f};
  for (auto& p : outputPeaks) p = {0.0f, 0.0f};
  ResetSnapshots(doc);
  dropout.store(false);
  dropoutCount.store(0);
  chasing.store(false);

  UsedSlots(inUseIn, inUseOut);
  MapSlots(inDevice, inUseIn, false, inMap);
  MapSlots(outDevice, inUseOut, true, outMap);

  // Slots sharing a pair sit next to each other; unmapped slots come last.
  std::array<bool, Slots> placed{};
  int k = 0;
  for (int s = 0; s < Slots; ++s) {
    const int ds = outMap.deviceSlot[static_cast<std::size_t>(s)];
    if (ds < 0 || placed[static_cast<std::size_t>(s)]) continue;
    outputOrder[static_cast<std::size_t>(k++)] = s;
    placed[static_cast<std::size_t>(s)] = true;
    for (int t = s + 1; t < Slots; ++t)
      if (!placed[static_cast<std::size_t>(t)] && outMap.deviceSlot[static_cast<std::size_t>(t)] == ds &&
          outMap.offset[static_cast<std::size_t>(t)] == outMap.offset[static_cast<std::size_t>(s)]) {
        outputOrder[static_cast<std::size_t>(k++)] = t;
        placed[static_cast<std::size_t>(t)] = true;
      }
  }
  for (int s = 0; s < Slots; ++s)
    if (!placed[static_cast<std::size_t>(s)]) outputOrder[static_cast<std::size_t>(k++)] = s;

  idlePairs = 0;
  for (int ds = 0; ds < outMap.deviceSlots; ++ds) {
    const int channels = outMap.channels[static_cast<std::size_t>(ds)];
    for (int off = 0; channels > 2 && off + 1 < channels && idlePairs < Slots; off += 2) {
      bool written = false;
      for (int s = 0; s < Slots && !written; ++s)
        written = outMap.deviceSlot[static_cast<std::size_t>(s)] == ds &&
                  outMap.offset[static_cast<std::size_t>(s)] == off;
      if (written) continue;
      idleDeviceSlot[static_cast<std::size_t>(idlePairs)] = ds;
      idleOffset[static_cast<std::size_t>(idlePairs)] = off;
      ++idlePairs;
    }
  }

  for (int j = 0; j < inMap.deviceSlots; ++j) {
    stream.SetInputDevices(j, inMap.device[static_cast<std::size_t>(j)]);
    stream.SetInputDeviceChannels(j, inMap.channels[static_cast<std::size_t>(j)]);
  }
  stream.SetInputDeviceMask((1 << inMap.deviceSlots) - 1);
  for (int j = 0; j < outMap.deviceSlots; ++j) {
    stream.SetOutputDevices(j, outMap.device[static_cast<std::size_t>(j)]);
    stream.SetOutputDeviceChannels(j, outMap.channels[static_cast<std::size_t>(j)]);
  }
  stream.SetOutputDeviceMask((1 << outMap.deviceSlots) - 1);

  stream.SetRampEnds(true);
  stream.SetPrerollUpdates(false);
  SetMode(Mode::Engine);
  server.ClearQueue();
  previewOpenedStream = false;
  if (outMap.deviceSlots > 0) stream.StartStreaming();
  active = true;
  return true;
}

// GUI thread, no lock.
bool TRealTimeEngine::Stop() {
  active = false;
  stream.StopStreaming();
  // What the last buffers counted after the callback last looked.
  dropoutCount.fetch_add(stream.TakeDropoutCount(), std::memory_order_relaxed);
  return true;
}

// GUI thread, no lock held by the caller.
void TRealTimeEngine::RestartIfIOChanged() {
  if (!active) return;
  std::array<bool, Slots> in{}, out{};
  UsedSlots(in, out);
  if (in == inUseIn && out == inUseOut) return;
  Stop();
  Start();
}

// GUI thread; takes the graph lock.
bool TRealTimeEngine::SoundOutInUse() const {
  PFDocument* doc = CurrentDocument();
  if (!doc) return false;
  std::lock_guard guard(doc->GetGraph()->lock);
  return IOContraptionPool().OutputInUse(0);
}

// GUI thread; takes the stream's lock for the walk.
TRealTimeEngineSnapshot TRealTimeEngine::CurrentSnapshot() {
  stream.Lock();
  const std::uint32_t t = now();
  while (readIndex != writeIndex) {
    const int next = readIndex + 1 == SnapshotCount ? 0 : readIndex + 1;
    if (!TimeReached(t, snapshots[static_cast<std::size_t>(next)].dueTime)) break;
    readIndex = next;
  }
  TRealTimeEngineSnapshot copy = snapshots[static_cast<std::size_t>(readIndex)];
  stream.Unlock();
  return copy;
}

// GUI thread, no lock.
bool TRealTimeEngine::TakeProcessError(std::string& text) {
  if (!processFailed.load(std::memory_order_acquire)) return false;
  text = processError;
  processFailed.store(false, std::memory_order_release);
  return true;
}

// GUI thread; the stream's lock makes the switch fall between two buffers.
void TRealTimeEngine::SetMode(Mode m) {
  stream.Lock();
  mode.store(m);
  stream.Unlock();
}

// Any thread: posting never allocates or blocks.
void TRealTimeEngine::Post(PFMessagePost::ReceiverId window, unsigned message) {
  if (window != 0) post.Post(window, message, 0, 0);
}

// ---- The buffer callback -----------------------------------------------------------

// Output thread, stream lock held.
void TRealTimeEngine::Dispatch(CXWaveStream& sender, std::int16_t* const* inputs,
                               std::int16_t* const* outputs, int frames, std::uint32_t time) {
  if (mode.load(std::memory_order_relaxed) == Mode::Engine)
    ProcessBuffers(sender, inputs, outputs, frames, time);
  else
    PreviewBuffers(sender, inputs, outputs, frames, time);
}

// Output thread, stream lock held; takes the graph lock around the chase and
// the blocks. Allocates nothing and makes no system call of its own.
void TRealTimeEngine::ProcessBuffers(CXWaveStream& sender, std::int16_t* const* inputs,
                                     std::int16_t* const* outputs, int frames, std::uint32_t time) {
  const std::uint32_t wall = now();
  if (const int n = sender.TakeDropoutCount()) {
    dropoutCount.fetch_add(n, std::memory_order_relaxed);
    dropout.store(true);
  }

  bool done = false;
  if (PFDocument* doc = CurrentDocument()) {
    SXMutex& graphLock = doc->GetGraph()->lock;
    graphLock.Lock();
    try {
      ChaseSync(frames, time);
      RunBlocks(*doc, inputs, outputs, frames, time, wall);
      done = true;
    } catch (const std::exception& e) {
      if (!processFailed.load(std::memory_order_relaxed)) {
        std::strncpy(processError, e.what(), sizeof processError - 1);
        processFailed.store(true, std::memory_order_release);
      }
    } catch (...) {
      if (!processFailed.load(std::memory_order_relaxed)) {
        std::strncpy(processError, "Unknown error while processing audio.", sizeof processError - 1);
        processFailed.store(true, std::memory_order_release);
      }
    }
    // Released before anything is reported: the GUI takes the error later.
    graphLock.Unlock();
  }
  if (!done)
    for (int ds = 0; ds < outMap.deviceSlots; ++ds)
      if (outputs[ds])
        std::fill_n(outputs[ds],
                    static_cast<std::size_t>(frames) *
                        static_cast<std::size_t>(outMap.channels[static_cast<std::size_t>(ds)]),
                    std::int16_t(0));

  for (int k = 0; k < idlePairs; ++k) {
    const int ds = idleDeviceSlot[static_cast<std::size_t>(k)];
    if (outputs[ds])
      SilencePair(outputs[ds], idleOffset[static_cast<std::size_t>(k)],
                  outMap.channels[static_cast<std::size_t>(ds)], frames);
  }
  MixPreview(outputs, frames);
}

// Output thread, stream and graph locks held.
void TRealTimeEngine::RunBlocks(PFDocument& doc, std::int16_t* const* inputs, std::int16_t* const* outputs,
                                int frames, std::uint32_t time, std::uint32_t wall) {
  PFIOContraptionPool& pool = IOContraptionPool();
  const int blocks = std::min(frames / Frames, MaxBlocks);
  const double bufferMs = stream.OutputBufferDuration();
  const bool chase = chasing.load(std::memory_order_relaxed);

  for (int b = 0; b < blocks; ++b) {
    const int f = Frames * b;
    if (chase) doc.SetSamplesPerTick(chaseTable[static_cast<std::size_t>(b)]);
    // Events are heard one buffer after they arrived, keeping their spacing
    // within the buffer at block resolution.
    server.DispatchUntil(Shifted(wall, (b + 1) * BlockMs - bufferMs));

    // SoundIn fills itself: from its device pair, or from its file.
    if (pool.InputInUse(0)) {
      if (auto* soundIn = dynamic_cast<PFSoundIn*>(pool.GetSoundIn())) {
        const int ds = inMap.deviceSlot[0];
        const std::int16_t* device = ds >= 0 ? inputs[ds] : nullptr;
        const int c = device ? inMap.channels[static_cast<std::size_t>(ds)] : 0;
        float pl = 0.0f, pr = 0.0f;
        soundIn->FillFromDevice(device ? device + static_cast<std::ptrdiff_t>(f) * c : nullptr,
                                device ? inMap.offset[0] : 0, c, pl, pr);
        Hold(inputPeaks[0], pl, pr);
      }
    } else {
      Decay(inputPeaks[0]);
    }

    for (int k = 1; k < Slots; ++k) {
      SXSignal* left = nullptr;
      SXSignal* right = nullptr;
      auto& peaks = inputPeaks[static_cast<std::size_t>(k)];
      if (!pool.GetInputSignals(k, left, right)) {
        Decay(peaks);
        continue;
      }
      const int ds = inMap.deviceSlot[static_cast<std::size_t>(k)];
      const std::int16_t* device = ds >= 0 ? inputs[ds] : nullptr;
      if (device) {
        const int c = inMap.channels[static_cast<std::size_t>(ds)];
        float pl = 0.0f, pr = 0.0f;
        ConvertShortsToSignals(device + static_cast<std::ptrdiff_t>(f) * c,
                               inMap.offset[static_cast<std::size_t>(k)], c, *left, *right, pl, pr);
        Hold(peaks, pl, pr);
      } else {
        left->Fill(0.0f);
        right->Fill(0.0f);
        Decay(peaks);
      }
    }

    doc.ProcessBlock();
    WriteOutputs(outputs, f);

    if (blocksToSnapshot == 0) {
      writeIndex = writeIndex + 1 == SnapshotCount ? 0 : writeIndex + 1;
      TRealTimeEngineSnapshot& e = snapshots[static_cast<std::size_t>(writeIndex)];
      for (int n = 0; n < Slots; ++n)
        for (int side = 0; side < 2; ++side) {
          e.inputPeaks[n][side] = inputPeaks[static_cast<std::size_t>(n)][static_cast<std::size_t>(side)];
          e.outputPeaks[n][side] = outputPeaks[static_cast<std::size_t>(n)][static_cast<std::size_t>(side)];
        }
      e.clockPosition = ClockTicks(doc.GetClockPosition());
      e.tempo = doc.GetTempo();
      e.clockRunning = doc.IsClockRunning();
      e.chasing = chase;
      e.dueTime = Shifted(time, b * BlockMs);
      blocksToSnapshot = SnapshotInterval;
    }
    --blocksToSnapshot;
  }
}

// Output thread, graph lock held: one block of every mapped output slot, with
// slots that share a pair summed.
void TRealTimeEngine::WriteOutputs(std::int16_t* const* outputs, int f) {
  PFIOContraptionPool& pool = IOContraptionPool();
  int i = 0;
  while (i < Slots) {
    const int s = outputOrder[static_cast<std::size_t>(i)];
    const int ds = outMap.deviceSlot[static_cast<std::size_t>(s)];
    if (ds < 0) break;
    const int offset = outMap.offset[static_cast<std::size_t>(s)];
    int end = i + 1;
    while (end < Slots) {
      const int t = outputOrder[static_cast<std::size_t>(end)];
      if (outMap.deviceSlot[static_cast<std::size_t>(t)] != ds ||
          outMap.offset[static_cast<std::size_t>(t)] != offset)
        break;
      ++end;
    }

    const SXSignal* left = nullptr;
    const SXSignal* right = nullptr;
    int givers = 0, first = -1;
    for (int m = i; m < end; ++m) {
      const int t = outputOrder[static_cast<std::size_t>(m)];
      const SXSignal* l = nullptr;
      const SXSignal* r = nullptr;
      if (!pool.GetOutputSamples(t, l, r)) continue;
      if (givers == 0) {
        left = l;
        right = r;
        first = t;
      } else {
        if (givers == 1) {
          scratchLeft.Assign(*left);
          scratchRight.Assign(*right);
          left = &scratchLeft;
          right = &scratchRight;
        }
        scratchLeft.Add(*l);
        scratchRight.Add(*r);
      }
      ++givers;
    }

    std::int16_t* device = outputs[ds];
    const int c = outMap.channels[static_cast<std::size_t>(ds)];
    if (device && givers > 0) {
      float pl = 0.0f, pr = 0.0f;
      ConvertSignalsToShorts(device + static_cast<std::ptrdiff_t>(f) * c, offset, c, *left, *right, pl, pr);
      auto& peaks = outputPeaks[static_cast<std::size_t>(first)];
      Hold(peaks, pl, pr);
      for (int m = i; m < end; ++m)
        outputPeaks[static_cast<std::size_t>(outputOrder[static_cast<std::size_t>(m)])] = peaks;
    } else {
      // A mapped pair that nothing feeds any more is silence, not the ring's
      // old contents played over again.
      if (device) SilencePair(device + static_cast<std::ptrdiff_t>(f) * c, offset, c, Frames);
      for (int m = i; m < end; ++m)
        Decay(outputPeaks[static_cast<std::size_t>(outputOrder[static_cast<std::size_t>(m)])]);
    }
    i = end;
  }
}

// ---- MIDI clock chase ----------------------------------------------------------------

// Output thread, stream and graph locks held.
void TRealTimeEngine::ChaseSync(int frames, std::uint32_t time) {
  CXMidiIn& in = sharedInput.load(std::memory_order_relaxed) ? *controllersIn : *syncIn;
  if (!chaseEnabled.load(std::memory_order_relaxed) || !in.IsOpen()) {
    chasing.store(false, std::memory_order_relaxed);
    return;
  }
  PFDocument* doc = CurrentDocument();
  if (!doc) return;

  double tempo = 0.0;
  int clocks = 0;
  std::uint32_t stamp = 0;
  const bool valid = in.GetSyncState(tempo, clocks, stamp) && tempo > 0.0 && std::isfinite(tempo);
  if (!valid) {
    if (chasing.load(std::memory_order_relaxed)) {
      chasing.store(false, std::memory_order_relaxed);
      doc->StopClock();
      Post(mainWindow.load(std::memory_order_relaxed), PFWM_SYNC_STOPPED);
    }
    return;
  }

  // t0 - S, wrap-safe: the buffer's time less the offset, since the clock's stamp.
  const double since = TimeDiff(time, stamp) - syncOffset.load(std::memory_order_relaxed);
  const double k = tempo * 0.0004; // ticks per ms: 24 per beat over 60000 ms
  if (!chasing.load(std::memory_order_relaxed)) {
    chasing.store(true, std::memory_order_relaxed);
    doc->SetClockPosition(since * k + clocks);
    doc->StartClock();
    Post(mainWindow.load(std::memory_order_relaxed), PFWM_SYNC_STARTED);
  }

  double cur = doc->GetClockPosition();
  double target = (frames * 1000.0 / 44100.0 + since) * k + clocks;
  const double need = frames / (target - cur);
  const double nominal = 44100.0 / (tempo / 60.0 * 24.0);
  if (need > 2.0 * nominal || need < nominal / 2.0 || std::isnan(need)) {
    cur = since * k + clocks;
    doc->SetClockPosition(cur);
    doc->SetSamplesPerTick(nominal);
  }

  const int blocks = std::clamp(frames / Frames, 1, MaxBlocks);
  chaseTable[static_cast<std::size_t>(blocks - 1)] = nominal; // the last block runs at the clock's own rate
  target -= Frames / nominal;
  double front = doc->GetSamplesPerTick();
  double back = nominal;
  double remaining = target - cur;
  double samples = (blocks - 1) * static_cast<double>(Frames);
  // Glide from both ends toward what is needed, halving the gap each block.
  for (int i = 0; i < (blocks - 1) / 2; ++i) {
    const double r = samples / remaining;
    front += (r - front) * 0.5;
    chaseTable[static_cast<std::size_t>(i)] = front;
    remaining -= Frames / front;
    back += (r - back) * 0.5;
    chaseTable[static_cast<std::size_t>(blocks - 2 - i)] = back;
    remaining -= Frames / back;
    samples -= 2.0 * Frames;
  }
  if ((blocks - 1) % 2 == 1) chaseTable[static_cast<std::size_t>((blocks - 1) / 2)] = samples / remaining;
}

// ---- MIDI inputs ---------------------------------------------------------------------

bool TRealTimeEngine::CanEnableMidiControllers() const {
  return controllersIn->DeviceCount() > 0 && controllersIn->DeviceId() != -1;
}

bool TRealTimeEngine::CanChaseSync() const { return syncIn->DeviceCount() > 0 && syncIn->DeviceId() != -1; }

// GUI thread: opens what is in use on its own device and closes the rest. An
// input still open on a device it no longer names is closed and opened again.
void TRealTimeEngine::ReconcileMidi() {
  const bool shared = controllersIn->DeviceId() == syncIn->DeviceId();
  sharedInput.store(shared);
  const bool chase = chaseEnabled.load();
  auto settle = [](CXMidiIn& in, bool want, int& openedOn) {
    if (in.IsOpen() && (!want || openedOn != in.DeviceId())) in.Close();
    if (want && !in.IsOpen() && in.Open() && in.IsOpen()) openedOn = in.DeviceId();
  };
  settle(*controllersIn, controllersEnabled || (chase && shared), controllersOpenedOn);
  settle(*syncIn, chase && !shared, syncOpenedOn);
}

// GUI thread; takes the stream's lock while it clears the queue and installs the handler.
bool TRealTimeEngine::EnableMidiControllers() {
  if (controllersEnabled) return true;
  stream.Lock();
  server.ClearQueue();
  controllersIn->SetChannelMessageHandler(&server);
  stream.Unlock();
  controllersEnabled = true;
  ReconcileMidi();
  if (controllersIn->DeviceId() != -1 && !controllersIn->IsOpen()) {
    DisableMidiControllers();
    return false;
  }
  return true;
}

// GUI thread; takes the stream's lock while it removes the handler and clears the queue.
bool TRealTimeEngine::DisableMidiControllers() {
  if (!controllersEnabled) return true;
  stream.Lock();
  controllersIn->SetChannelMessageHandler(nullptr);
  server.ClearQueue();
  stream.Unlock();
  controllersEnabled = false;
  ReconcileMidi();
  return true;
}

// GUI thread, no lock: the output thread sees the flag at its next buffer.
bool TRealTimeEngine::EnableChaseSync() {
  if (chaseEnabled.load()) return true;
  chaseEnabled.store(true);
  ReconcileMidi();
  CXMidiIn& in = controllersIn->DeviceId() == syncIn->DeviceId() ? *controllersIn : *syncIn;
  if (in.DeviceId() != -1 && !in.IsOpen()) {
    DisableChaseSync();
    return false;
  }
  return true;
}

// GUI thread, no lock. Chasing stops silently; the transport is left as it is.
bool TRealTimeEngine::DisableChaseSync() {
  if (!chaseEnabled.load()) return true;
  chaseEnabled.store(false);
  ReconcileMidi();
  return true;
}

// GUI thread.
void TRealTimeEngine::SetMidiDevices(int controllersId, int syncInId) {
  bool controllersAgain = false, chaseAgain = false;
  if (controllersId != controllersIn->DeviceId()) {
    controllersAgain = controllersEnabled;
    DisableMidiControllers();
    controllersIn->SetDeviceId(controllersId);
  }
  if (syncInId != syncIn->DeviceId()) {
    chaseAgain = chaseEnabled.load();
    DisableChaseSync();
    syncIn->SetDeviceId(syncInId);
  }
  if (controllersAgain) EnableMidiControllers();
  if (chaseAgain) EnableChaseSync();
  // A device shared before or after the change may have moved between inputs.
  ReconcileMidi();
}

// ---- Preview -----------------------------------------------------------------------------

// Output thread: the preview's destinations, every channel of each output
// device slot in order, at most 16.
int TRealTimeEngine::PreviewDestinations(std::int16_t* const* outputs,
                                         PFInterleavedBufferIterator<short>* list) const {
  int n = 0;
  for (int j = 0; j < Slots && n < PreviewChannels; ++j) {
    if (!outputs[j]) continue;
    const int c = stream.OutputDeviceChannels(j);
    for (int ch = 0; ch < c && n < PreviewChannels; ++ch) list[n++] = {outputs[j] + ch, c};
  }
  return n;
}

// Output thread, stream lock held, graph lock released.
void TRealTimeEngine::MixPreview(std::int16_t* const* outputs, int frames) {
  if (!preview || previewEnded.load(std::memory_order_relaxed)) return;
  PFInterleavedBufferIterator<short> list[PreviewChannels];
  const int n = PreviewDestinations(outputs, list);
  preview->Mix(list, n, static_cast<std::uint32_t>(frames), 44100.0);
  if (preview->AtEnd()) {
    // The GUI frees it: freeing here would be a system call on this thread.
    previewEnded.store(true, std::memory_order_relaxed);
    Post(previewWindow, PFWM_SOUNDFILE_ENDED);
    previewWindow = 0;
  }
}

// Output thread, stream lock held: the stream's callback while only the preview plays.
void TRealTimeEngine::PreviewBuffers(CXWaveStream&, std::int16_t* const*, std::int16_t* const* outputs,
                                     int frames, std::uint32_t) {
  PFInterleavedBufferIterator<short> list[PreviewChannels];
  const int n = PreviewDestinations(outputs, list);
  if (!preview) {
    for (int j = 0; j < Slots; ++j)
      if (outputs[j])
        std::fill_n(outputs[j],
                    static_cast<std::size_t>(frames) *
                        static_cast<std::size_t>(stream.OutputDeviceChannels(j)),
                    std::int16_t(0));
    return;
  }
  preview->Read(list, n, static_cast<std::uint32_t>(frames), 44100.0);
  if (preview->AtEnd() && !previewEnded.load(std::memory_order_relaxed)) {
    previewEnded.store(true, std::memory_order_relaxed);
    Post(previewWindow, PFWM_SOUNDFILE_ENDED);
    previewWindow = 0;
  }
}

bool TRealTimeEngine::PreviewPlaying() const { return preview && !previewEnded.load(); }

// GUI thread; takes the stream's lock only for the swap.
std::unique_ptr<TRealTimeEngine::Preview> TRealTimeEngine::TakePreview() {
  stream.Lock();
  std::unique_ptr<Preview> old = std::move(preview);
  previewWindow = 0;
  previewEnded.store(false);
  stream.Unlock();
  return old;
}

// GUI thread. The file is opened outside the stream's lock and swapped in
// under it, so the output thread never waits on the disk for it.
void TRealTimeEngine::PlaySoundfile(PFMessagePost::ReceiverId notify, const std::string& path,
                                    const WaveFileStats* stats) {
  StopSoundfile();
  WaveFileStats read;
  if (!stats) {
    ReadWaveFileStats(path.c_str(), read);
    stats = &read;
  }
  auto fresh = std::make_unique<Preview>(path, *stats);

  if (active && stream.Active()) {
    previewOpenedStream = false;
    stream.Lock();
    preview = std::move(fresh);
    previewWindow = notify;
    previewEnded.store(false);
    stream.Unlock();
    return;
  }

  // Audio is off: a stream of the preview's own, each device opened once.
  preview = std::move(fresh);
  previewWindow = notify;
  previewEnded.store(false);
  const int fileChannels = stats->valid ? stats->channels : 2;
  const int need = std::clamp((fileChannels + 1) / 2 * 2, 2, PreviewChannels);
  std::array<int, Slots> chosen{};
  int slots = 0, channels = 0;
  for (int n = 0; n < Slots && channels < need; ++n) {
    const int d = outDevice[static_cast<std::size_t>(n)];
    if (d == 0 || std::find(chosen.begin(), chosen.begin() + slots, d) != chosen.begin() + slots) continue;
    const int c = std::min(stream.OutputDeviceChannelCount(d), need - channels);
    if (c <= 0) continue;
    stream.SetOutputDevices(slots, d);
    stream.SetOutputDeviceChannels(slots, c);
    chosen[static_cast<std::size_t>(slots++)] = d;
    channels += c;
  }
  if (slots == 0) return; // nowhere to play it
  stream.SetOutputDeviceMask((1 << slots) - 1);
  stream.SetInputDeviceMask(0);
  stream.SetRampEnds(false);
  stream.SetPrerollUpdates(true);
  SetMode(Mode::Preview);
  previewOpenedStream = true;
  try {
    stream.StartStreaming();
  } catch (...) {
    previewOpenedStream = false;
    stream.SetRampEnds(true);
    throw;
  }
  stream.SetRampEnds(true); // stopping fades out
}

// GUI thread. Raises what the stream raises when it stops.
void TRealTimeEngine::StopSoundfile() {
  const bool stop = previewOpenedStream && stream.Active();
  previewOpenedStream = false;
  if (stop) {
    try {
      stream.StopStreaming();
    } catch (...) {
      TakePreview();
      throw;
    }
  }
  // Freed here, outside the stream's lock.
  TakePreview();
}
