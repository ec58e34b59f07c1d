// Wave devices of the sound systems RtAudio reaches (ALSA, PulseAudio, JACK).
// Each opened device is one RtAudio stream whose callback plays or fills
// the queued buffers and reports each one done.
#pragma once

#include "platform/audio/WaveDevice.h"

class RtAudioWaveSystem : public WaveSystem {
public:
  // Every compiled sound system, or just those given (RtAudio::Api values).
  RtAudioWaveSystem();
  explicit RtAudioWaveSystem(std::vector<int> apis);

  // Names are "<system>: <device>", such as "ALSA: default" or "Jack: system".
  std::vector<WaveDeviceCaps> Inputs() override;
  std::vector<WaveDeviceCaps> Outputs() override;
  std::unique_ptr<WaveDevice> OpenInput(int id, int channels, WaveDoneProc done, void* context) override;
  std::unique_ptr<WaveDevice> OpenOutput(int id, int channels, WaveDoneProc done, void* context) override;

  struct Entry {
    int api = 0;
    unsigned index = 0;     // RtAudio's device number when listed
    std::string deviceName; // RtAudio's own name, to find it again if numbers moved
    WaveDeviceCaps caps;
  };

private:
  void Scan();
  void ScanJack();
  std::unique_ptr<WaveDevice> Open(WaveDirection direction, int id, int channels, WaveDoneProc done,
                                   void* context);

  std::vector<int> apis;
  std::vector<Entry> inputs, outputs;
  bool scanned = false;
};
