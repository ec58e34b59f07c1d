/*
 * Gives processors a default empty property table, reads and writes their properties as text, and
 * marks values as changed. Reading resets the processor, fills the table, and then calls
 * PropertiesChanged, holding the graph lock when the processor belongs to a graph.
 */
#include "core/Processor.h"

#include <mutex>

SXPropertyTable* SXSignalProcessor::GetPropertyTable() {
  static SXStaticPropertyTable none;
  return &none;
}

std::istream& SXSignalProcessor::ReadProperties(std::istream& is) {
  // Reset first, so no stale state meets the new values.
  Reset();
  GetPropertyTable()->Read(is);
  if (SXDynSigContext* graph = Context()) {
    std::lock_guard<SXMutex> hold(graph->lock);
    PropertiesChanged();
  } else {
    PropertiesChanged(); // in no graph, so no block can be running it
  }
  return is;
}

std::ostream& SXSignalProcessor::WriteProperties(std::ostream& os) { return GetPropertyTable()->Write(os); }

std::istream& operator>>(std::istream& is, SXSignalProcessor& processor) {
  return processor.ReadProperties(is);
}
std::ostream& operator<<(std::ostream& os, SXSignalProcessor& processor) {
  return processor.WriteProperties(os);
}

void SXSignalProcessor::MarkValuesChanged() {
  const SXPropertyTable& table = *GetPropertyTable();
  for (int i = 0, n = table.GetPropertyCount(); i < n; ++i) {
    SXProperty& p = table.GetProperty(unsigned(i));
    // C-string properties are left unmarked; every other type gets its changed bit set.
    if (p.GetTypeId() != SXProperty::CStringType) p.SetChanged();
  }
}
