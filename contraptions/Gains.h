// Level and sign without mixing. "MGain", "SGain", "QGain" and "OGain" scale
// 1, 2, 4 or 8 parallel channels (inlet c to outlet c) by one gain of up to
// 4, gliding over one block after every change; "Invert" turns its input
// upside down and has no properties and no editor.
#pragma once

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFGain : public SXSignalProcessor {
public:
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1029;
  static constexpr double MaxGain = 4.0;

  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  const SXVInterp& Ramp() const { return ramp; }

  SXDoubleProperty Gain{0.0};

protected:
  // Any thread; with a context, its graph lock held.
  PFGain(SXDynSigContext* context, int channels) : SXSignalProcessor(context, channels, channels) {}
  // The one property of every size, for GetPropertyTable.
  void RegisterGain(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table);

private:
  SXVInterp ramp;
};

template <int Channels> class PFGainOf final : public PFGain {
public:
  static constexpr const char* TypeName = Channels == 1   ? "MGain"
                                          : Channels == 2 ? "SGain"
                                          : Channels == 4 ? "QGain"
                                                          : "OGain";

  // Any thread; with a context, its graph lock held.
  explicit PFGainOf(SXDynSigContext* context) : PFGain(context, Channels) {}

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override {
    return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) { RegisterGain(info, Table); });
  }

  SXStaticPropertyTable Table;

private:
  static inline SXStaticPropertyTable::ClassInfo Info;
};

using PFMGain = PFGainOf<1>;
using PFSGain = PFGainOf<2>;
using PFQGain = PFGainOf<4>;
using PFOGain = PFGainOf<8>;

class PFInvert final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Invert";
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1028;

  // Any thread; with a context, its graph lock held.
  explicit PFInvert(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {}

  // Audio thread, graph lock held.
  void Process() override;
};
