// "DigiGrunge": digital degradation by sample-and-hold decimation (a new
// sample every "Decimation" input samples, fractions allowed) and quantising
// to "BitDepth" bits (fractions too) behind an input gain.
#pragma once

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"

class PFDigiGrunge final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "DigiGrunge";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1026;

  // Any thread; with a context, its graph lock held.
  explicit PFDigiGrunge(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // The phase and the held sample as when new. Editing thread, graph lock held.
  void Clear() override;

  double InputScale() const { return inputScale; }
  double OutputScale() const { return outputScale; }

  SXDoubleProperty InputGain{1.0};
  SXDoubleProperty BitDepth{24.0};
  SXDoubleProperty Decimation{1.0};
  SXStaticPropertyTable Table;

private:
  float phase = 0.0f;
  float step = 1.0f;
  float held = 0.0f;
  double inputScale = 0.0;
  double outputScale = 0.0;

  static SXStaticPropertyTable::ClassInfo Info;
};
