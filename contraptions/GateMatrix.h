// "4x4Matrix" and "8x8Matrix": N inputs to N outputs through an N x N grid of
// on/off gates; output j is the sum of the inputs whose gate (i, j) is on.
// Each gate's gain follows its state through a one-pole smoother set by
// "FadeTime". One class per size, from one template; one editor for both.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"

class PFGateMatrix : public SXSignalProcessor {
public:
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1023;
  static constexpr double MaxFadeTime = 100000.0; // ms
  static constexpr int MaxSize = 8;

  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  int Size() const { return size; }
  // Gate of input i and output j, both from 1; property index 1 + (i - 1) N + (j - 1).
  SXBoolProperty& Gate(int input, int output) const {
    return gates[std::size_t((input - 1) * size + (output - 1))];
  }
  double Gain(int input, int output) const { return gains[std::size_t((input - 1) * size + (output - 1))]; }
  // The smoother's coefficients: g = b g + a towards an open gate.
  double A() const { return a; }
  double B() const { return b; }
  // "Gate3_5".
  static std::string GateName(int input, int output);

  SXDoubleProperty FadeTime{50.0};

protected:
  // Any thread; with a context, its graph lock held.
  PFGateMatrix(SXDynSigContext* context, int n);
  // "FadeTime", then the gates in index order.
  void RegisterProperties(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table);

  // The N * N gate properties of the sized class, input major.
  SXBoolProperty* gates = nullptr;

private:
  // Output j (from 1) from every input through its gate.
  void Route(int j);

  int size;
  std::vector<double> gains; // N * N, sized at construction
  double a = 1.0, b = 0.0;
};

template <int N> class PFGateMatrixOf final : public PFGateMatrix {
  static_assert(N <= MaxSize);

public:
  static constexpr const char* TypeName = N == 4 ? "4x4Matrix" : "8x8Matrix";

  // Any thread; with a context, its graph lock held.
  // The gates are bound once they exist: the base is made before them.
  explicit PFGateMatrixOf(SXDynSigContext* context) : PFGateMatrix(context, N) {
    gates = GateProperties.data();
  }

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override {
    return Info.Bind(Table,
                     [this](SXStaticPropertyTable::ClassInfo& info) { RegisterProperties(info, Table); });
  }

  std::array<SXBoolProperty, N * N> GateProperties;
  SXStaticPropertyTable Table;

private:
  static inline SXStaticPropertyTable::ClassInfo Info;
};

using PF4x4Matrix = PFGateMatrixOf<4>;
using PF8x8Matrix = PFGateMatrixOf<8>;
