/*
 * The first capture clones the table's persistent properties, and later captures copy into those
 * clones, matching stored values to properties by their order among the persistent ones. Recall
 * writes them back in that same order. Write and Read use brace-delimited, comma-separated text,
 * and Read leaves the values to SXReadValuesToBrace.
 */
#include "core/Preset.h"

#include "core/PropertyTable.h"

#include <istream>
#include <ostream>

void SXPreset::Capture() {
  if (!table) return;
  const int count = table->GetPropertyCount();
  if (!set) {
    values.clear();
    values.reserve(static_cast<std::size_t>(table->GetPersistentCount()));
    for (int i = 0; i < count; ++i)
      if (table->IsPersistent(i)) values.push_back(table->GetProperty(static_cast<unsigned>(i)).Clone());
    set = true;
    return;
  }
  std::size_t next = 0;
  // Stops at the stored count, so persistent properties beyond what the first capture stored are
  // skipped.
  for (int i = 0; i < count && next < values.size(); ++i)
    if (table->IsPersistent(i)) values[next++]->Assign(table->GetProperty(static_cast<unsigned>(i)));
}

void SXPreset::Recall() {
  if (!set || !table) return;
  const int count = table->GetPropertyCount();
  std::size_t next = 0;
  for (int i = 0; i < count && next < values.size(); ++i)
    if (table->IsPersistent(i)) table->GetProperty(static_cast<unsigned>(i)).Assign(*values[next++]);
}

void SXPreset::Clear() {
  values.clear();
  set = false;
}

std::ostream& SXPreset::Write(std::ostream& os) const {
  os << "{ ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) os << ", ";
    values[i]->Write(os);
  }
  return os << " }";
}

std::istream& SXPreset::Read(std::istream& is) {
  char c = 0;
  if (!(is >> c)) return is;
  if (c != '{') {
    is.setstate(std::ios::failbit);
    return is;
  }
  if (!(is >> c)) return is;
  if (c == '}') {
    Clear();
    return is;
  }
  is.putback(c);
  // Values the text does not reach are the processor's current ones.
  if (!set) Capture();
  // Reads the first character of the values before handing off. The lambda gives out stored clones
  // in order and nullptr once they run out.
  if (!(is >> c)) return is;
  std::size_t i = 0;
  return SXReadValuesToBrace(
      is, c, [this, &i]() -> SXProperty* { return i < values.size() ? values[i++].get() : nullptr; });
}

std::ostream& operator<<(std::ostream& os, const SXPreset& preset) { return preset.Write(os); }
std::istream& operator>>(std::istream& is, SXPreset& preset) { return preset.Read(is); }
