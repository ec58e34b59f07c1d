// How everything outside a processor finds its parameters: by index or name,
// with a descriptor per property, and as one text "{ v1, v2, ... }" of the
// persistent values (documents and presets store it).
#pragma once

#include "core/Property.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SXPropertyUnits;

// Reads the values of a "{ v1, v2, ... }" text whose brace and first character
// `c` after it are read, each into the property `next` gives (nullptr when no
// slot is left: the rest is passed over up to the closing brace). A text that
// ends early or has anything but "," or "}" after a value fails the stream.
std::istream& SXReadValuesToBrace(std::istream& is, char c, const std::function<SXProperty*()>& next);

// Descriptor of one registered property.
class SXPropertyInfo {
public:
  SXPropertyInfo(std::string_view name, std::uint16_t typeId, const SXPropertyUnits& units, double minimum,
                 double maximum, bool persistent)
      : name(name), typeId(typeId), units(&units), minimum(minimum), maximum(maximum),
        persistent(persistent) {}
  virtual ~SXPropertyInfo() = default;

  std::string name;
  std::uint16_t typeId; // never carries the changed bit
  const SXPropertyUnits* units;
  double minimum;
  double maximum;
  bool persistent; // part of the document text and of presets
};

class SXPropertyTable {
public:
  virtual ~SXPropertyTable() = default;

  // Lookups never fail: an unknown index or name gives the shared fallback
  // property (a bool, true). A table is a view: it hands out the processor's
  // own properties.
  virtual SXProperty& GetProperty(unsigned index) const = 0;
  virtual SXProperty& FindProperty(std::string_view name) const = 0;
  virtual int GetPropertyCount() const = 0;
  virtual int GetPersistentCount() const { return GetPropertyCount(); }
  // -1 when the name is unknown.
  virtual int IndexOf(std::string_view name) const = 0;
  // Null for an index outside 0 .. count - 1.
  virtual const SXPropertyInfo* GetPropertyInfo(int index) const = 0;
  // The table text. A failed read leaves the stream failed; the values read
  // before the fault stay assigned.
  virtual std::istream& Read(std::istream& is);
  virtual std::ostream& Write(std::ostream& os) const;

  // Entries without a descriptor count as persistent, as in a plug-in's table.
  bool IsPersistent(int index) const;

  static SXBoolProperty& FallbackProperty();
};

std::istream& operator>>(std::istream& is, SXPropertyTable& table);
std::ostream& operator<<(std::ostream& os, const SXPropertyTable& table);

// The table of a built-in processor class. Its properties are members of the
// same object as the table; each is found at a fixed byte distance from the
// table member, measured once when the class registers its properties.
class SXStaticPropertyTable final : public SXPropertyTable {
public:
  // One per processor class, shared by all its instances; filled on the GUI
  // thread by the first GetPropertyTable call, never changed afterwards.
  class ClassInfo {
  public:
    class PropertyInfo : public SXPropertyInfo {
    public:
      PropertyInfo(std::string_view name, std::uint16_t typeId, const SXPropertyUnits& units, double minimum,
                   double maximum, bool persistent, std::ptrdiff_t offset)
          : SXPropertyInfo(name, typeId, units, minimum, maximum, persistent), offset(offset) {}
      std::ptrdiff_t offset; // from the table member to the property member; negative when before it
    };

    ClassInfo() = default;
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    // Appends one descriptor; the call order is the index order and the order
    // of values in documents and presets. A repeated name keeps its first index.
    void AddProperty(const SXStaticPropertyTable& table, const SXProperty& member, std::string_view name,
                     const SXPropertyUnits& units, double minimum, double maximum, bool persistent);

    // The body of a processor's GetPropertyTable: registers the class's
    // properties on the first call (registerProperties(*this)), points the table
    // at this class information, and returns the table.
    template <class Register>
    SXStaticPropertyTable* Bind(SXStaticPropertyTable& table, Register&& registerProperties) {
      if (!initialised) {
        registerProperties(*this);
        initialised = true;
      }
      table.SetClassInfo(this);
      return &table;
    }

    bool initialised = false;
    std::vector<std::unique_ptr<PropertyInfo>> entries;
    int persistentCount = 0;
    std::map<std::string, int, std::less<>> nameMap;
  };

  // Points at the shared empty class information until SetClassInfo.
  SXStaticPropertyTable();
  SXStaticPropertyTable(const SXStaticPropertyTable&) = delete;
  SXStaticPropertyTable& operator=(const SXStaticPropertyTable&) = delete;

  void SetClassInfo(ClassInfo* info) { classInfo = info; }
  const ClassInfo* GetClassInfo() const { return classInfo; }

  SXProperty& GetProperty(unsigned index) const override;
  SXProperty& FindProperty(std::string_view name) const override;
  int GetPropertyCount() const override;
  int GetPersistentCount() const override;
  int IndexOf(std::string_view name) const override;
  const SXPropertyInfo* GetPropertyInfo(int index) const override;

  static ClassInfo& EmptyClassInfo();

private:
  ClassInfo* classInfo;
};

// The table of a processor whose parameters are known only at run time (a
// plug-in): one double property per parameter, all persistent. The table owns
// its properties.
class SXDynamicPropertyTable final : public SXPropertyTable {
public:
  // One per plug-in type, owned by its maker, shared by its contraptions.
  class ClassInfo {
  public:
    class PropertyInfo : public SXPropertyInfo {
    public:
      using SXPropertyInfo::SXPropertyInfo;
    };

    ClassInfo() = default;
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    // Appends a parameter's descriptor: a double from 0 to 1, plain units,
    // persistent. A repeated name keeps its first index.
    void AddProperty(std::string_view name);

    bool initialised = false;
    std::vector<std::unique_ptr<PropertyInfo>> descriptors;
    std::map<std::string, int, std::less<>> nameMap;
  };

  explicit SXDynamicPropertyTable(const ClassInfo* info) : classInfo(info) {}
  SXDynamicPropertyTable(const SXDynamicPropertyTable&) = delete;
  SXDynamicPropertyTable& operator=(const SXDynamicPropertyTable&) = delete;

  // Appends the property of the next parameter index.
  void AddProperty(std::unique_ptr<SXProperty> property) { properties.push_back(std::move(property)); }
  const ClassInfo* GetClassInfo() const { return classInfo; }

  SXProperty& GetProperty(unsigned index) const override;
  SXProperty& FindProperty(std::string_view name) const override;
  int GetPropertyCount() const override { return static_cast<int>(properties.size()); }
  int IndexOf(std::string_view name) const override;
  const SXPropertyInfo* GetPropertyInfo(int index) const override;

private:
  const ClassInfo* classInfo;
  std::vector<std::unique_ptr<SXProperty>> properties;
};
