/*
 * Finds a processor's properties by index or name for built-in and plug-in processors, and turns
 * their persistent values into and out of one "{ ... }" text. Any index or name a table cannot
 * resolve yields the single static fallback bool, so callers never check for null. A static table
 * locates each property by a byte offset stored in its class's shared descriptors. A dynamic table
 * owns its properties and takes descriptors from its plug-in type's class information. Reading
 * walks the persistent indices in order and feeds each property in turn to SXReadValuesToBrace.
 */
#include "core/PropertyTable.h"

#include "core/Units.h"

#include <istream>
#include <ostream>

// ---- the interface

SXBoolProperty& SXPropertyTable::FallbackProperty() {
  // One object serves every table, so a value written through an unknown index or name is what
  // every later unknown lookup returns.
  static SXBoolProperty fallback(true);
  return fallback;
}

bool SXPropertyTable::IsPersistent(int index) const {
  const SXPropertyInfo* info = GetPropertyInfo(index);
  // A dynamic table's properties beyond its type's descriptors have no descriptor, so they are
  // written and read like persistent ones.
  return info == nullptr || info->persistent;
}

namespace {

// Index of the first persistent entry after `after`, or -1.
int NextPersistent(const SXPropertyTable& table, int after) {
  const int count = table.GetPropertyCount();
  for (int i = after + 1; i < count; ++i)
    if (table.IsPersistent(i)) return i;
  return -1;
}

} // namespace

std::istream& SXReadValuesToBrace(std::istream& is, char c, const std::function<SXProperty*()>& next) {
  while (c != '}') {
    SXProperty* property = next();
    if (!property) break;
    // The first character of each value was already taken to test for the closing brace, so it is
    // pushed back before the property reads. For "{ 1, 0 }": c is '1', which is put back and read;
    // then ',' is taken and c becomes '0'; after that value '}' ends the loop.
    is.putback(c);
    if (!property->Read(is)) return is;
    // After a value only "," or "}" may follow.
    if (!(is >> c)) return is;
    if (c == ',') {
      if (!(is >> c)) return is;
    } else if (c != '}') {
      is.setstate(std::ios::failbit);
      return is;
    }
  }
  // Values beyond the last slot are passed over; a text that ends before its
  // brace fails instead of waiting for more.
  while (c != '}')
    if (!(is >> c)) return is;
  return is;
}

std::istream& SXPropertyTable::Read(std::istream& is) {
  char c = 0;
  if (!(is >> c)) return is;
  if (c != '{') {
    is.setstate(std::ios::failbit);
    return is;
  }
  if (!(is >> c)) return is;
  // Starting below zero makes the first call return the first persistent index, counting from 0.
  int p = -1;
  return SXReadValuesToBrace(is, c, [this, &p]() -> SXProperty* {
    p = NextPersistent(*this, p);
    return p >= 0 ? &GetProperty(static_cast<unsigned>(p)) : nullptr;
  });
}

std::ostream& SXPropertyTable::Write(std::ostream& os) const {
  // With no persistent values the text is "{  }", which Read accepts: the first character after
  // "{" is already the brace.
  os << "{ ";
  bool first = true;
  const int count = GetPropertyCount();
  for (int i = 0; i < count; ++i) {
    if (!IsPersistent(i)) continue;
    if (!first) os << ", ";
    GetProperty(static_cast<unsigned>(i)).Write(os);
    first = false;
  }
  return os << " }";
}

std::istream& operator>>(std::istream& is, SXPropertyTable& table) { return table.Read(is); }
std::ostream& operator<<(std::ostream& os, const SXPropertyTable& table) { return table.Write(os); }

// ---- static tables

void SXStaticPropertyTable::ClassInfo::AddProperty(const SXStaticPropertyTable& table,
                                                   const SXProperty& member, std::string_view name,
                                                   const SXPropertyUnits& units, double minimum,
                                                   double maximum, bool persistent) {
  // The new entry's index is the current entry count: the first call gives 0, the second 1.
  const int index = static_cast<int>(entries.size());
  nameMap.emplace(std::string(name), index); // a repeated name keeps its first index
  // Measured on whichever instance first calls Bind and reused for every instance of the class, so
  // the property must be a member of the same object as the table.
  const std::ptrdiff_t offset =
      reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&table);
  entries.push_back(
      std::make_unique<PropertyInfo>(name, member.GetTypeId(), units, minimum, maximum, persistent, offset));
  if (persistent) ++persistentCount;
}

SXStaticPropertyTable::ClassInfo& SXStaticPropertyTable::EmptyClassInfo() {
  static ClassInfo empty;
  return empty;
}

SXStaticPropertyTable::SXStaticPropertyTable() : classInfo(&EmptyClassInfo()) {}

SXProperty& SXStaticPropertyTable::GetProperty(unsigned index) const {
  // Before SetClassInfo the table uses the shared empty class information, so every index falls
  // back.
  if (index >= classInfo->entries.size()) return FallbackProperty();
  // The property lives in the same object as this table, at the distance
  // measured when the class registered it.
  const char* self = reinterpret_cast<const char*>(this);
  // The offset may be negative, as when the property member comes before the table member.
  return *reinterpret_cast<SXProperty*>(const_cast<char*>(self + classInfo->entries[index]->offset));
}

SXProperty& SXStaticPropertyTable::FindProperty(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? FallbackProperty() : GetProperty(static_cast<unsigned>(index));
}

int SXStaticPropertyTable::GetPropertyCount() const { return static_cast<int>(classInfo->entries.size()); }

int SXStaticPropertyTable::GetPersistentCount() const { return classInfo->persistentCount; }

int SXStaticPropertyTable::IndexOf(std::string_view name) const {
  const auto it = classInfo->nameMap.find(name);
  return it == classInfo->nameMap.end() ? -1 : it->second;
}

const SXPropertyInfo* SXStaticPropertyTable::GetPropertyInfo(int index) const {
  if (index < 0 || index >= GetPropertyCount()) return nullptr;
  return classInfo->entries[static_cast<std::size_t>(index)].get();
}

// ---- dynamic tables

void SXDynamicPropertyTable::ClassInfo::AddProperty(std::string_view name) {
  const int index = static_cast<int>(descriptors.size());
  nameMap.emplace(std::string(name), index);
  descriptors.push_back(std::make_unique<PropertyInfo>(name, SXProperty::DoubleType,
                                                       SXAbstractUnits::Instance, 0.0, 1.0, true));
}

SXProperty& SXDynamicPropertyTable::GetProperty(unsigned index) const {
  if (index >= properties.size()) return FallbackProperty();
  return *properties[index];
}

SXProperty& SXDynamicPropertyTable::FindProperty(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? FallbackProperty() : GetProperty(static_cast<unsigned>(index));
}

// An instance may have fewer parameters than its type's descriptors: what
// lies past its own properties is unknown here.
int SXDynamicPropertyTable::IndexOf(std::string_view name) const {
  if (!classInfo) return -1;
  const auto it = classInfo->nameMap.find(name);
  // A name whose index lies past this instance's property count is treated as unknown and gives
  // -1.
  return it == classInfo->nameMap.end() || it->second >= GetPropertyCount() ? -1 : it->second;
}

const SXPropertyInfo* SXDynamicPropertyTable::GetPropertyInfo(int index) const {
  // A descriptor is returned only when the index fits both this instance's properties and the
  // type's descriptors.
  if (!classInfo || index < 0 || index >= GetPropertyCount() ||
      index >= static_cast<int>(classInfo->descriptors.size()))
    return nullptr;
  return classInfo->descriptors[static_cast<std::size_t>(index)].get();
}
