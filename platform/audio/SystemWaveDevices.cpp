#include "platform/audio/NullWaveSystem.h"
#include "platform/audio/RtAudioWaveSystem.h"

std::unique_ptr<WaveSystem> MakeSystemWaveDevices() {
  std::vector<std::unique_ptr<WaveSystem>> systems;
  systems.push_back(std::make_unique<RtAudioWaveSystem>());
  // Last, so a real device stays the first choice when there is one.
  systems.push_back(std::make_unique<NullWaveSystem>());
  return std::make_unique<CombinedWaveSystem>(std::move(systems));
}
