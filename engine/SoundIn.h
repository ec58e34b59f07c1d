// "SoundIn": the patch's main input. Its two outlets carry either the stereo
// pair of the device mapped to input slot 0 or a wave file played with
// optional looping, a gap between loops and automatic rewinding. The engine
// (or the offline render) fills the outlets once per block, before the graph
// runs, through FillFromDevice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Property.h"
#include "core/PropertyTable.h"
#include "engine/IOPool.h"
#include "engine/SoundfileStream.h"
#include "engine/WaveFile.h"

class PFSoundIn final : public PFPooledProcessor {
public:
  using Stream = PFSoundfileStream<PFIndexedBufferIterator<SXSignal>>;
  using Stream16 = PFSoundfileStream<PFInterleavedBufferIterator<short>>;

  // Any thread; with a context, its graph lock held.
  explicit PFSoundIn(SXDynSigContext* context);
  // Editing thread, graph lock held.
  ~PFSoundIn() override;

  // The outlets are filled by FillFromDevice, not by the graph.
  void Process() override {}
  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Reopens the file named by "InputFile". Editing thread, graph lock held.
  void PropertiesChanged() override;
  // GUI thread, graph lock held.
  void ReturnToPool() override { ResetForRelease(); }

  // One block into the outlets: from the interleaved 16-bit device buffer (null
  // for none: silence) in device mode, from the file in file mode. Device mode
  // sets the peaks; file mode raises them. Audio thread, graph lock held (or
  // the offline render with the engine stopped).
  void FillFromDevice(const std::int16_t* buffer, int channelOffset, int channelCount, float& leftPeak,
                      float& rightPeak);
  // (Re)opens the file named by "InputFile"; stopped, at its start. Editing
  // thread, graph lock held.
  void OpenInputFile();
  // Properties to their defaults, file closed. GUI thread, graph lock held.
  void ResetForRelease();
  // Whether the file plays now (what SoundOut's synchronised punch follows).
  // Any thread.
  bool FilePlaying() const { return Active.GetValue(); }
  // The facts of the open file (valid = false without one). Editing thread,
  // graph lock held.
  const WaveFileStats& FileStats() const { return stats_; }

  SXBoolProperty UseADC{true};
  SXCStringProperty InputFile;
  SXBoolProperty FileIsGood{false};
  SXBoolProperty Active{false};
  SXBoolProperty Loop{false};
  SXDoubleProperty LoopDelay{0.0}; // milliseconds
  SXBoolProperty AutoRewind{false};
  SXDoubleProperty Location{0.0}; // milliseconds
  SXDoubleProperty Duration{0.0}; // milliseconds
  SXStaticPropertyTable Table;

private:
  void FillFromFile(float& leftPeak, float& rightPeak);

  WaveFileStats stats_;
  // One of the two while a file is open.
  std::unique_ptr<Stream> stream_;
  std::unique_ptr<Stream16> stream16_;
  std::array<short, 2 * SXBlockSize> frames16_{};

  static SXStaticPropertyTable::ClassInfo Info;
};

inline constexpr int PFSoundInHelpContext = 1000;

class PFSoundInContraption final : public PFIOContraption {
public:
  PFSoundInContraption(PFContraptionMaker* maker, std::string_view requestedName,
                       PFPooledProcessor* processor)
      : PFIOContraption(maker, requestedName, processor, true, 0) {}
};

// "SoundIn": fixed name, at most one. At start-up, before other threads run.
class PFSoundInMaker final : public PFIOContraptionMaker {
public:
  PFSoundInMaker();
  // GUI thread, graph lock held.
  PFContraption* Create(std::string_view requestedName) override;
};
