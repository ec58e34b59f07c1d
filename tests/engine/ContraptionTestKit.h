// Small processors, makers and dialogs for the engine's tests.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Preset.h"
#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "core/SigGraph.h"
#include "core/Units.h"
#include "engine/BuiltinMakers.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"

namespace testkit {

// A processor with a double, an int and a text property; each outlet carries
// Gain times the sum of the inlets (or Gain alone without inlets).
template <int Inlets, int Outlets> class TestProcessor : public SXSignalProcessor {
public:
  explicit TestProcessor(SXDynSigContext* context) : SXSignalProcessor(context, Inlets, Outlets) {}

  void Process() override {
    const float g = static_cast<float>(gain.GetValue());
    for (int o = 0; o < Outlets; ++o) {
      SXSignal& out = OutletSignal(o);
      if (Inlets == 0) {
        out.Fill(g);
        continue;
      }
      out.Fill(0.0f);
      for (int i = 0; i < Inlets; ++i) out.AddScaled(InletSignal(i), g);
    }
  }

  SXPropertyTable* GetPropertyTable() override {
    return classInfo.Bind(table, [this](SXStaticPropertyTable::ClassInfo& info) {
      info.AddProperty(table, gain, "Gain", SXAbstractUnits::Instance, 0.0, 10.0, true);
      info.AddProperty(table, mode, "Mode", SXAbstractUnits::Instance, 0.0, 3.0, true);
      info.AddProperty(table, file, "File", SXAbstractUnits::Instance, 0.0, 0.0, true);
    });
  }

  void PropertiesChanged() override { ++reactions; }

  SXStaticPropertyTable table;
  SXDoubleProperty gain{1.0};
  SXIntProperty mode{0};
  SXCStringProperty file;
  int reactions = 0;
  static inline SXStaticPropertyTable::ClassInfo classInfo;
};

using Source = TestProcessor<0, 1>;
using Effect = TestProcessor<2, 2>;
using Sink = TestProcessor<2, 0>;

// The built-in types, then a few test types: "TestGen" (no inlets),
// "Flanger", "Echo", "Reverb" and "Reverb2" (two in, two out), "TestSink"
// (two inlets, no outlets, so always processed).
inline void RegisterTestMakers() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterBuiltinMakers();
  static PFContraptionMakerTemplate<Source> gen("TestGen", "Signal Generators", 0);
  static PFContraptionMakerTemplate<Effect> flanger("Flanger", "Effects", 1010);
  static PFContraptionMakerTemplate<Effect> echo("Echo", "Effects", 0);
  static PFContraptionMakerTemplate<Effect> reverb("Reverb", "Effects", 0);
  static PFContraptionMakerTemplate<Effect> reverb2("Reverb2", "Effects", 0);
  static PFContraptionMakerTemplate<Sink> sink("TestSink", "", 0);
}

template <class P> P& ProcessorOf(PFContraption* c) { return *static_cast<P*>(c->GetProcessor()); }

// Whether another thread could take the graph lock now, as the GUI thread
// showing a message box would.
inline bool GraphLockFreeElsewhere(SXDynSigContext& graph) {
  bool free = false;
  std::thread([&] {
    free = graph.lock.TryLock();
    if (free) graph.lock.Unlock();
  }).join();
  return free;
}

struct Dialogs : PFDocumentDialogs {
  bool saveAnswer = false;
  bool cancelAnswer = false;
  std::optional<std::string> openName;
  std::optional<std::string> saveName;
  std::vector<std::vector<std::string>> unknownReports;
  std::vector<std::string> messages; // "caption|text"

  bool AskSaveChanges(bool& cancel) override {
    cancel = cancelAnswer;
    return saveAnswer;
  }
  bool ConfirmRevert() override { return true; }
  std::optional<std::string> AskOpenFileName() override { return openName; }
  std::optional<std::string> AskSaveFileName() override { return saveName; }
  void ReportUnknownContraptions(const std::vector<std::string>& types) override {
    unknownReports.push_back(types);
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + "|" + text);
  }
};

} // namespace testkit
