// One stored set of a processor's persistent values, kept as clones of the
// properties so it reads and writes the same text as the property table and
// can be recalled later. GUI thread only.
#pragma once

#include "core/Property.h"

#include <iosfwd>
#include <memory>
#include <vector>

class SXPropertyTable;

class SXPreset {
public:
  explicit SXPreset(SXPropertyTable* table) : table(table) {}
  SXPreset(const SXPreset&) = delete;
  SXPreset& operator=(const SXPreset&) = delete;
  ~SXPreset() { Clear(); }

  bool IsSet() const { return set; }
  // Stores the current values; a second capture reuses the stored clones.
  void Capture();
  // Writes the stored values back (each write sets its changed bit); nothing
  // when empty. The caller lets the processor react under the graph lock.
  void Recall();
  void Clear();

  // "{ v1, v2 }", "{  }" when empty.
  std::ostream& Write(std::ostream& os) const;
  // "{ }" empties the preset; a shorter text keeps the current values for the
  // rest. A malformed text fails the stream; values read before stay stored.
  std::istream& Read(std::istream& is);

  SXPropertyTable* GetTable() const { return table; }

private:
  SXPropertyTable* table; // not owned
  bool set = false;       // an empty array still counts as stored values
  std::vector<std::unique_ptr<SXProperty>> values;
};

std::ostream& operator<<(std::ostream& os, const SXPreset& preset);
std::istream& operator>>(std::istream& is, SXPreset& preset);
