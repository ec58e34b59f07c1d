// The null device: plays into nothing and records silence at the pace of a
// clock of its own. Paced by real time, it lets audio run on a machine without
// sound; stepped by hand, it lets tests run the wave path frame by frame.
#pragma once

#include "platform/audio/WaveDevice.h"

#include <functional>
#include <memory>

class NullWaveSystem : public WaveSystem {
public:
  enum class Pacing { RealTime, Stepped };

  // One stereo input "Null Input" and one stereo output "Null Output" unless
  // other lists are given. Devices accept any channel count from 1 to
  // WaveMaxChannels, whatever they report.
  explicit NullWaveSystem(Pacing pacing = Pacing::RealTime,
                          std::vector<WaveDeviceCaps> inputs = {{"Null Input", 2}},
                          std::vector<WaveDeviceCaps> outputs = {{"Null Output", 2}});
  ~NullWaveSystem() override;

  std::vector<WaveDeviceCaps> Inputs() override;
  std::vector<WaveDeviceCaps> Outputs() override;
  std::unique_ptr<WaveDevice> OpenInput(int id, int channels, WaveDoneProc done, void* context) override;
  std::unique_ptr<WaveDevice> OpenOutput(int id, int channels, WaveDoneProc done, void* context) override;
  // Starts every device at the same frame of the clock.
  int StartTogether(std::span<WaveDevice* const> devices, WaveDevice** failed) override;

  // Stepped pacing: runs every started device for `frames` frames on the
  // calling thread, which then receives the completion calls.
  void Step(std::uint32_t frames);
  // Frames the clock has run, and its time in milliseconds: from 0 (or what
  // SetStartMs gave) when stepped; the system clock's once real time paces it.
  std::uint64_t Frames() const;
  std::uint32_t NowMs() const;
  void SetStartMs(std::uint32_t ms);

  // Hooks for tests, called on the stepping thread: `played` sees what an
  // output device played in each step (silence where no buffer was queued),
  // `record` makes what an input device records (silence when unset).
  using PlayedHook =
      std::function<void(int id, const std::int16_t* samples, std::uint32_t frames, int channels)>;
  using RecordHook = std::function<void(int id, std::int16_t* samples, std::uint32_t frames, int channels)>;
  void SetPlayedHook(PlayedHook hook);
  void SetRecordHook(RecordHook hook);
  // Buffers queued on the started devices of list entry `id`, counted
  // between steps of the clock.
  std::uint32_t QueuedBuffers(WaveDirection direction, int id) const;

  struct Core;

private:
  std::shared_ptr<Core> core;
};
