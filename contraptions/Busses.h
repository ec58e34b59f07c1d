// The busses: signals added together with no scaling, so several sources can
// feed one input. "M2Buss" ... "M12Buss" sum N inlets into one outlet;
// "S2Buss" ... "S12Buss" sum N left/right inlet pairs into a left and a right
// outlet. No properties and no editor; the maker gives the inlet count.
#pragma once

#include "core/Processor.h"

class PFMonoBuss final : public SXSignalProcessor {
public:
  static constexpr const char* TypeNamePattern = "M%dBuss";
  static constexpr const char* Category = "Busses";
  static constexpr int HelpContext = 1018;
  static constexpr int InletsPerInput = 1;

  // Any thread; with a context, its graph lock held.
  PFMonoBuss(SXDynSigContext* context, int inletCount) : SXSignalProcessor(context, inletCount, 1) {}

  // Audio thread, graph lock held.
  void Process() override;
};

// Inlet 2k is the left and 2k + 1 the right input of pair k. A pair with one
// side connected plays that side on both outputs.
class PFStereoBuss final : public SXSignalProcessor {
public:
  static constexpr const char* TypeNamePattern = "S%dBuss";
  static constexpr const char* Category = "Busses";
  static constexpr int HelpContext = 1019;
  static constexpr int InletsPerInput = 2;

  // Any thread; with a context, its graph lock held.
  PFStereoBuss(SXDynSigContext* context, int inletCount) : SXSignalProcessor(context, inletCount, 2) {}

  // Audio thread, graph lock held.
  void Process() override;
};
