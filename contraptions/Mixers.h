// The mixers: N inputs, each through its own gain, all through a master gain.
// Every change of a gain glides over one block. Three families of six sizes:
// "M2Mixer" ... "M12Mixer" mix mono inputs into one output, "S2Mixer" ...
// "S12Mixer" stereo inputs (inlet 2k left, 2k + 1 right of pair k) into a left
// and a right output, and "P2Mixer" ... "P12Mixer" mono inputs, each with its
// own pan, into a left and a right output. A family's base holds the master
// gain and the block's work; PFMixerOf makes its size classes.
#pragma once

#include <array>
#include <cstdint>

#include "core/FunctionTable.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

// The master gain the three families share.
class PFMixer : public SXSignalProcessor {
public:
  static constexpr const char* Category = "Mixers";

  SXDoubleProperty MasterGain{0.0};

protected:
  using SXSignalProcessor::SXSignalProcessor;
  // Tests and clears the master's changed bit; the master as it plays.
  bool TakeMaster(double& master);
};

// A channel's gain and the ramp its factor glides on. The ramp steps only in
// blocks in which the channel has a connection.
struct PFGainChannel {
  SXDoubleProperty Gain{0.0};
  SXVInterp Ramp;

  void Restart() { Ramp = SXVInterp{}; }
};

// "MasterGain", then "Gain_0" ... of the channels.
void PFRegisterGainChannels(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                            const SXDoubleProperty& master, const PFGainChannel* channels, int n);

class PFMonoMixer : public PFMixer {
public:
  using Channel = PFGainChannel;
  static constexpr const char* TypeNamePattern = "M%dMixer";
  static constexpr int HelpContext = 1016;

protected:
  PFMonoMixer(SXDynSigContext* context, int channels) : PFMixer(context, channels, 1) {}
  void RegisterChannels(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                        const Channel* channels, int n) {
    PFRegisterGainChannels(info, table, MasterGain, channels, n);
  }
  void Mix(Channel* channels, int n);
};

// A pair with one side connected plays that side on both outputs.
class PFStereoMixer : public PFMixer {
public:
  using Channel = PFGainChannel; // one per pair
  static constexpr const char* TypeNamePattern = "S%dMixer";
  static constexpr int HelpContext = 1014;

protected:
  PFStereoMixer(SXDynSigContext* context, int pairs) : PFMixer(context, 2 * pairs, 2) {}
  void RegisterChannels(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                        const Channel* channels, int n) {
    PFRegisterGainChannels(info, table, MasterGain, channels, n);
  }
  void Mix(Channel* channels, int n);
};

// The pan law gives the centre full level on both sides.
class PFPanPotMixer : public PFMixer {
public:
  struct Channel {
    SXDoubleProperty Gain{0.0};
    SXDoubleProperty Pan{0.5}; // 0 hard left, 0.5 centre, 1 hard right
    SXVInterp Left, Right;     // the two sides' factors

    void Restart() { Left = Right = SXVInterp{}; }
  };
  static constexpr const char* TypeNamePattern = "P%dMixer";
  static constexpr int HelpContext = 1015;
  static constexpr std::uint32_t PanLawEntries = 1024;

  // The left side's factor at a pan position (the right side's is that of
  // 1 - position): 1 at 0 and at the centre, 0.5 at 0.75, ~0 at 1. Positions
  // outside 0..1 (NaN included) read the nearest end.
  float PanLaw(double position) const;

protected:
  // Any thread (allocates the pan law); with a context, its graph lock held.
  PFPanPotMixer(SXDynSigContext* context, int channels);
  // "MasterGain", then "Gain_0", "Pan_0", "Gain_1", "Pan_1" ...
  void RegisterChannels(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                        const Channel* channels, int n);
  void Mix(Channel* channels, int n);

private:
  SXFunctionTable panLaw{PanLawEntries};
};

// One size of a family: the channels' properties and ramps, and the class's
// own table (its property names depend on the size).
template <class Family, int N> class PFMixerOf final : public Family {
public:
  // Any thread; with a context, its graph lock held.
  explicit PFMixerOf(SXDynSigContext* context) : Family(context, N) {}

  // GUI thread: "MasterGain", then each channel's properties in channel order.
  SXPropertyTable* GetPropertyTable() override {
    return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
      this->RegisterChannels(info, Table, Channels.data(), N);
    });
  }
  // Audio thread, graph lock held.
  void Process() override { this->Mix(Channels.data(), N); }
  // Every ramp unset, so the next block takes the gains at once, as a new
  // mixer's first does. Editing thread, graph lock held, no block running.
  void Clear() override {
    this->MarkValuesChanged();
    for (auto& c : Channels) c.Restart();
  }

  std::array<typename Family::Channel, N> Channels;
  SXStaticPropertyTable Table;

private:
  static inline SXStaticPropertyTable::ClassInfo Info;
};

template <int N> using PFMonoMixerOf = PFMixerOf<PFMonoMixer, N>;
template <int N> using PFStereoMixerOf = PFMixerOf<PFStereoMixer, N>;
template <int N> using PFPanPotMixerOf = PFMixerOf<PFPanPotMixer, N>;
