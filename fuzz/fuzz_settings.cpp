// The settings file, as the program reads it at start-up: every key and value
// walked and read as each type, the engine's device, buffer and MIDI settings
// taken, and one value written. The file written must read back as the same
// tree with that value changed.
#include <cstdint>
#include <string>

#include "engine/RealTimeEng.h"
#include "fuzz/FuzzSupport.h"
#include "platform/audio/NullWaveSystem.h"
#include "platform/midi/MidiLoopback.h"
#include "platform/registry/Registry.h"

namespace {

// The whole tree as text, keys in order, each value as every reader sees it.
void Walk(Registry& reg, const std::string& key, std::string& out) {
  if (!reg.OpenKey("\\" + key, false)) return;
  out += "[" + key + "]\n";
  for (const std::string& name : reg.GetValueNames()) {
    out += name + "=" + std::to_string(int(reg.GetDataType(name))) + " " +
           std::to_string(reg.ReadInteger(name)) + " " + reg.ReadString(name) + " " +
           std::to_string(reg.ReadBinaryData(name).size()) + " " + std::to_string(reg.ReadFloat(name)) + "\n";
  }
  for (const std::string& sub : reg.GetKeyNames()) {
    Walk(reg, key.empty() ? sub : key + "\\" + sub, out);
    reg.OpenKey("\\" + key, false);
  }
}

std::string Tree() {
  Registry reg;
  std::string out;
  Walk(reg, "", out);
  return out;
}

FuzzGeneratedSeeds generated([]() -> std::vector<std::string> {
  return {"[Software\\Tallowcrest\\Patchforge\\0.8\\WaveStream]\n\"OutputBufferSize\"=dword:00004000\n"
          "\"Overdrive\"=dword:00000001\n\"OutDeviceName0\"=\"Null\"\n"
          "[Software\\Tallowcrest\\Patchforge\\0.8\\MidiAndSync]\n\"SyncOffset\"=hex:00,00,00,00,00,00,f0,"
          "3f\n"};
});

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = FuzzPath("settings.reg");
  WriteFuzzFile(path, data, size);
  SetRegistryFile(path);
  Tree();
  {
    static NullWaveSystem waves(NullWaveSystem::Pacing::Stepped);
    static MidiLoopback midi;
    TRealTimeEngine engine(waves, midi);
    engine.RealTimeEngineCreate();
  }
  try {
    Registry reg;
    if (reg.OpenKey("\\Software\\Tallowcrest\\Patchforge\\0.8\\Fuzz", true)) reg.WriteInteger("Written", 7);
  } catch (const ERegistryException&) {
    return 0; // the file could not be replaced: nothing to compare
  }
  const std::string written = Tree();
  SetRegistryFile(path); // read anew from the file just written
  if (Tree() != written) FuzzFail("the settings file reads back otherwise", written, Tree());
  return 0;
}
