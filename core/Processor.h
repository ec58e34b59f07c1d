// The base of every contraption's processor: a pipe of the signal graph that
// owns typed, persistent properties, reached through its property table, and
// reads and writes their values as the table's text.
#pragma once

#include "core/PropertyTable.h"
#include "core/SigGraph.h"

#include <iosfwd>

// A concrete processor holds its properties and one SXStaticPropertyTable as
// members, and a static SXStaticPropertyTable::ClassInfo for its class:
//
//   SXPropertyTable* GetPropertyTable() override {
//     return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
//       info.AddProperty(Table, Gain, "Gain", SXGainUnits::Instance, 0.0, 2.0, true);
//     });
//   }
//
// Process tests and clears the changed bits of the properties whose derived
// quantities are costly (TestAndClearChanged) at the start of each block.
class SXSignalProcessor : public SXDynSigPipe {
public:
  // Any thread; with a context, its graph lock held.
  SXSignalProcessor(SXDynSigContext* context, int inletCount, int outletCount)
      : SXDynSigPipe(context, inletCount, outletCount) {}
  // Editing thread, graph lock held.
  ~SXSignalProcessor() override = default;

  // Never null. The base gives one shared table without properties; a concrete
  // class registers its properties on the first call for the class. GUI thread.
  virtual SXPropertyTable* GetPropertyTable();
  // Reacts to values just read or recalled that cannot be taken inside a block
  // (open a file, reload a table). Editing thread, graph lock held.
  virtual void PropertiesChanged() {}
  // Resets, reads the table text, then lets the processor react.
  // GUI thread; takes the graph lock for PropertiesChanged.
  virtual std::istream& ReadProperties(std::istream& is);
  // The table text. GUI thread.
  virtual std::ostream& WriteProperties(std::ostream& os);

protected:
  // Marks every value but the texts changed, so the next block takes each as
  // a new processor's first block does; a changed text (a file name) would
  // ask for its file again. For Clear. Editing thread, graph lock held.
  void MarkValuesChanged();
};

std::istream& operator>>(std::istream& is, SXSignalProcessor& processor);
std::ostream& operator<<(std::ostream& os, SXSignalProcessor& processor);
