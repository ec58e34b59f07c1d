// "Shaper": a waveshaper whose transfer function is a weighted sum of 28
// polynomials of rising order, tabulated over -1 ... 1. A second table holds,
// for every input level, the reciprocal of the function's peak up to it, so
// the output gain follows the input gain. A weight change builds the spare
// pair of tables and crossfades to it over one block.
#pragma once

#include <cstdint>

#include "core/FunctionTable.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFShaper final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Shaper";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1027;
  static constexpr int WeightCount = 28;
  static constexpr std::uint32_t TransferEntries = 2048;
  static constexpr std::uint32_t NormalisationEntries = 1024;

  // f(x) = sum of w[n] P[n + 1](x), with P[0] = 0, P[1] = x and
  // P[k + 1] = 2x P[k] - P[k - 1]: even indices weigh odd functions, odd
  // indices even ones. Each step is rounded to float.
  static float Shape(float x, const double weights[WeightCount]);

  // Any thread; with a context, its graph lock held.
  explicit PFShaper(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The weights as they play: each held within 0 ... 1. Any thread.
  void PlayedWeights(double weights[WeightCount]) const;
  // The tables in use and the two gain smoothers.
  const SXFunctionTable& Transfer() const { return transfer[current]; }
  const SXFunctionTable& Normalisation() const { return normalisation[current]; }
  const SXSmoother& InputSmoother() const { return inputSmoother; }
  const SXSmoother& OutputSmoother() const { return outputSmoother; }

  SXDoubleProperty InputGain{0.0};
  SXDoubleProperty OutputGain{0.0};
  SXDoubleProperty Weight[WeightCount];
  SXStaticPropertyTable Table;

private:
  // Fills the transfer and normalisation tables of pair `pair`.
  void Build(int pair);

  SXFunctionTable transfer[2] = {SXFunctionTable(TransferEntries), SXFunctionTable(TransferEntries)};
  SXFunctionTable normalisation[2] = {SXFunctionTable(NormalisationEntries),
                                      SXFunctionTable(NormalisationEntries)};
  int current = 0;
  SXSmoother inputSmoother{44100.0f, 0.0f};
  SXSmoother outputSmoother{44100.0f, 0.0f};

  static SXStaticPropertyTable::ClassInfo Info;
};
