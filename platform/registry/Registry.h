// The settings tree: keys and typed values named as on Windows (under
// HKEY_CURRENT_USER, e.g. "\Software\Tallowcrest\Patchforge\0.8\WaveStream"),
// kept in one human-readable file that is replaced atomically on every change.
// Key and value names compare without regard to ASCII case, as on Windows.
// GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A change that could not be stored, or a bad key name given to a write.
class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class RegDataType { Unknown, String, Integer, Binary };

// The settings file: $XDG_CONFIG_HOME (default ~/.config)/patchforge/settings.reg,
// unless a test has named another.
std::filesystem::path RegistryFile();
// Points the settings tree at another file (tests); empty restores the default.
// The tree is read again from that file on next use.
void SetRegistryFile(const std::filesystem::path& file);

// A handle with a current key, like the class library's registry object.
// Reads of missing values, or values of another type, give the default.
class Registry {
public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // A key that starts with "\" is taken from the root, else from the current
  // key. Returns false when the key is missing and may not be created, or its
  // name is malformed (an empty component).
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key) { return OpenKey(key, false); }
  void CloseKey();
  // Path of the current key from the root, without the leading "\"; empty at the root.
  const std::string& CurrentPath() const { return current; }

  bool KeyExists(std::string_view key) const;
  bool CreateKey(std::string_view key);
  // Deletes a key with its values and subkeys.
  bool DeleteKey(std::string_view key);
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;

  bool ValueExists(std::string_view name) const;
  bool DeleteValue(std::string_view name);
  RegDataType GetDataType(std::string_view name) const;

  std::int32_t ReadInteger(std::string_view name, std::int32_t def = 0) const;
  bool ReadBool(std::string_view name, bool def = false) const;
  std::string ReadString(std::string_view name, std::string_view def = {}) const;
  // A double kept as an 8-byte binary value.
  double ReadFloat(std::string_view name, double def = 0.0) const;
  // Empty when the value is missing or not binary.
  std::vector<std::uint8_t> ReadBinaryData(std::string_view name) const;

  // Each write that changes the tree is stored at once (one that changes
  // nothing leaves the file alone); a failure raises ERegistryException.
  void WriteInteger(std::string_view name, std::int32_t value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void WriteString(std::string_view name, std::string_view value);
  void WriteFloat(std::string_view name, double value);
  void WriteBinaryData(std::string_view name, std::span<const std::uint8_t> data);

private:
  std::string Resolve(std::string_view key) const;
  std::string current;
};
