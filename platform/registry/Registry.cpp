/*
 * Keeps the whole settings tree in memory as one Store and rewrites its file after every change.
 * Store maps lower-case key paths to Keys, and each Key holds an ordered list of typed Values.
 * TheStore builds the Store on first use and reloads it whenever RegistryFile() names a different
 * file. Each Registry method resolves its name against the handle's current key, normalises it,
 * takes storeMutex, then looks up or creates entries in the Store and calls Save after any change.
 * Save formats the full tree and writes it only when the text differs from what was last read or
 * written.
 */
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged. For
// example, "WaveStream" becomes "wavestream".
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower keeps the length, so the size test only rejects early, before two lowered copies are
// built.
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Lower(a) == Lower(b); }

// The order of the variant's alternatives (0 integer, 1 text, 2 bytes) is what GetDataType
// switches on. An empty name is the key's default value, which Format writes as "@".
struct Value {
  std::string name;
  std::variant<std::int32_t, std::string, std::vector<std::uint8_t>> data;
};

struct Key {
  // Later lookups that use a different case find this key but do not change the stored spelling.
  std::string path; // as first created
  std::vector<Value> values;

  // Linear search that returns the first case-insensitive match. Values stay in insertion order,
  // and Format writes them in that order.
  Value* Find(std::string_view name) {
    for (Value& v : values)
      if (SameName(v.name, name)) return &v;
    return nullptr;
  }
};

// The whole tree of one settings file, read once and written on every change.
struct Store {
  // TheStore compares this with RegistryFile() on every use.
  fs::path file;
  std::map<std::string, Key> keys; // by lower-case path; parents sort before children
  // What the file holds, as this process read or wrote it: a write that
  // changes nothing (the program stores its whole state as it ends) costs no
  // replacement and no sync of the disk.
  mutable std::optional<std::string> stored;

  void Load();
  void Save() const;

  // Expects a normalised path: no trailing backslash and no leading one.
  Key* Find(const std::string& path) {
    auto it = keys.find(Lower(path));
    return it == keys.end() ? nullptr : &it->second;
  }

  // Makes the key and every missing parent, as creating a key does on Windows.
  Key& Create(const std::string& path) {
    // Walks each backslash and emplaces every prefix in turn. For "A\B\C" it emplaces "A", then
    // "A\B", then "A\B\C", and returns the last. try_emplace leaves existing keys alone, so a
    // parent keeps its first spelling.
    std::size_t pos = 0;
    for (;;) {
      const std::size_t end = path.find('\\', pos);
      const std::string part = path.substr(0, end);
      auto [it, added] = keys.try_emplace(Lower(part));
      if (added) it->second.path = part;
      if (end == std::string::npos) return it->second;
      pos = end + 1;
    }
  }
};

// Every shown access to store and fileOverride through the Registry API happens with this lock
// held.
std::mutex storeMutex;
std::optional<fs::path> fileOverride;
std::unique_ptr<Store> store;

// Callers hold storeMutex. RegistryFile() is evaluated on every call, so a change to
// XDG_CONFIG_HOME or HOME between calls drops the tree and reads the other file.
Store& TheStore() {
  const fs::path file = RegistryFile();
  if (!store || store->file != file) {
    store = std::make_unique<Store>();
    store->file = file;
    store->Load();
  }
  return *store;
}

// Keys are given as "a\b\c", with an optional leading "\" (from the root) and
// trailing "\". Returns nothing for an empty component.
std::optional<std::string> Normalise(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  // An empty string means the root; nullopt means a malformed name. Callers keep these two cases
  // apart.
  if (key.empty()) return std::string();
  // Two adjacent backslashes are an empty component, for example a\\b.
  if (key.find("\\\\") != std::string_view::npos) return std::nullopt;
  // Control characters are rejected, which keeps line breaks out of the section headers that
  // Format writes unquoted.
  for (char c : key)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return std::string(key);
}

// Escapes only backslash, quote, newline, carriage return and tab, so that every name and text
// stays on one line; Unquote reverses it.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text starting at s[pos]; pos ends after the closing quote.
std::optional<std::string> Unquote(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\') {
      if (++pos >= s.size()) return std::nullopt;
      switch (s[pos]) {
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      default:
        c = s[pos];
      }
    }
    out += c;
  }
  return std::nullopt;
}

// Returns -1 for a non-hex character, which every caller treats as a malformed line.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts name=dword:XXXXXXXX, name=hex:xx,xx,… or name="text", where name is either @ (the
// default value) or a quoted name.
std::optional<Value> ParseValue(std::string_view line) {
  Value v;
  std::size_t pos = 0;
  // Setting pos to 1 leaves it on the '=' that the shared check below expects.
  if (line.substr(0, 2) == "@=") {
    pos = 1;
  } else {
    auto name = Unquote(line, pos);
    if (!name) return std::nullopt;
    v.name = *name;
  }
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  std::string_view rest = line.substr(pos + 1);
  if (rest.substr(0, 6) == "dword:") {
    rest.remove_prefix(6);
    // Exactly eight hex digits are required. For example, ffffffff builds 0xffffffff, which
    // converts to -1.
    if (rest.size() != 8) return std::nullopt;
    std::uint32_t x = 0;
    for (char c : rest) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      x = x << 4 | static_cast<std::uint32_t>(d);
    }
    v.data = static_cast<std::int32_t>(x);
    return v;
  }
  if (rest.substr(0, 4) == "hex:") {
    rest.remove_prefix(4);
    std::vector<std::uint8_t> bytes;
    // An empty "hex:" gives an empty byte list, and an odd number of digits fails at the next
    // check.
    for (std::size_t i = 0; i < rest.size();) {
      if (i + 2 > rest.size()) return std::nullopt;
      const int hi = HexDigit(rest[i]), lo = HexDigit(rest[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
      i += 2;
      if (i < rest.size()) {
        if (rest[i] != ',') return std::nullopt;
        ++i;
      }
    }
    v.data = std::move(bytes);
    return v;
  }
  std::size_t p = 0;
  auto text = Unquote(rest, p);
  // Any text after the closing quote makes the whole line malformed.
  if (!text || p != rest.size()) return std::nullopt;
  v.data = std::move(*text);
  return v;
}

// Declared here because Load uses Format to set stored.
std::string Format(const Store& s);

// A malformed line is skipped; everything else in the file is kept.
void Store::Load() {
  // Opened in binary mode so that a trailing '\r' from CRLF files is seen and stripped below.
  std::ifstream in(file, std::ios::binary);
  // When the file is missing, the tree starts empty and stored stays unset, so the first Save
  // always writes.
  if (!in) return;
  Key* key = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with ';' are comments and are skipped.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Uses the last ']' on the line, so a key name that contains ']' survives. "[]" gives an
      // empty path and is rejected.
      const std::size_t close = line.rfind(']');
      auto path =
          close == std::string::npos ? std::nullopt : Normalise(std::string_view(line).substr(1, close - 1));
      // The root and paths starting with a backslash are rejected. With key null, the value lines
      // that follow are skipped up to the next valid header.
      if (path && !path->empty() && (*path)[0] != '\\')
        key = &Create(*path);
      else
        key = nullptr;
      continue;
    }
    if (!key) continue;
    if (auto v = ParseValue(line)) {
      // A duplicated value name keeps its first position but takes the later line's data.
      if (Value* old = key->Find(v->name))
        *old = std::move(*v);
      else
        key->values.push_back(std::move(*v));
    }
  }
  // Because stored is the formatted form and not the raw text, comments and dropped lines stay in
  // the file until the first real change rewrites it.
  stored = Format(*this);
}

std::string Format(const Store& s) {
  std::ostringstream out;
  // Keeps the output independent of the global C++ locale.
  out.imbue(std::locale::classic());
  out << "; Patchforge settings\n";
  for (const auto& [lower, key] : s.keys) {
    out << "\n[" << key.path << "]\n";
    for (const Value& v : key.values) {
      out << (v.name.empty() ? std::string("@") : Quote(v.name)) << '=';
      if (auto* i = std::get_if<std::int32_t>(&v.data)) {
        char buf[16];
        // Matches the eight-digit form ParseValue requires. Negative numbers are written through
        // uint32, so -1 becomes ffffffff.
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<std::uint32_t>(*i));
        out << buf;
      } else if (auto* t = std::get_if<std::string>(&v.data)) {
        out << Quote(*t);
      } else {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(v.data);
        out << "hex:";
        static const char digits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          if (i) out << ',';
          // Writes two lower-case digits per byte, so 0xA5 becomes "a5".
          out << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
        }
      }
      out << '\n';
    }
  }
  return out.str();
}

// Written to a temporary file beside the settings file, then renamed over it,
// so a crash never leaves a half-written tree. A settings file that is a
// symbolic link (kept with the user's other settings elsewhere) stays one:
// the file it names is the one replaced.
void Store::Save() const {
  std::string text = Format(*this);
  // An unset stored never equals the text, so the file is written.
  if (text == stored) return;
  std::error_code ec;
  // An error here is ignored; a missing folder then surfaces as a failure to create the temporary
  // file.
  fs::create_directories(file.parent_path(), ec);
  const std::string failed = "Failed to write the settings file " + file.string() + ": ";
  const std::optional<fs::path> target = FileBehindLinks(file, ec);
  if (!target) throw ERegistryException(failed + ec.message());
  // Named after the file, cut short where that would make too long a name.
  fs::path temp;
  try {
    const fs::path folder = target->parent_path();
    // The temporary file is placed in the target's own folder (or "." for a bare name), so the
    // rename below stays on one filesystem.
    temp = MakeTempFile(target->filename().string() + ".", folder.empty() ? fs::path(".") : folder);
  } catch (const fs::filesystem_error& e) {
    throw ERegistryException(failed + e.code().message());
  }
  // O_NOFOLLOW makes the open fail if the temporary path has been replaced by a symbolic link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    unlink(temp.c_str());
    throw ERegistryException(failed + std::strerror(e));
  }
  const char* p = text.data();
  std::size_t left = text.size();
  int err = 0;
  // Loops over partial writes and retries on EINTR. Any other error stops the loop with its errno
  // kept.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushes the data to disk before the rename makes it the settings file.
  if (err == 0 && fsync(fd) != 0) err = errno;
  // Leaves the file readable and writable by its owner only; the result of this call is not
  // checked.
  fchmod(fd, 0600);
  close(fd);
  if (err == 0 && std::rename(temp.c_str(), target->c_str()) != 0) err = errno;
  // On failure the in-memory tree keeps the change but stored does not, so the next Save tries
  // again.
  if (err != 0) {
    unlink(temp.c_str());
    throw ERegistryException(failed + std::strerror(err));
  }
  stored = std::move(text);
}

} // namespace

fs::path RegistryFile() {
  if (fileOverride) return *fileOverride;
  fs::path base;
  // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME/.config, and /tmp
  // when HOME is unset or empty.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".config";
  else
    base = "/tmp";
  return base / "patchforge" / "settings.reg";
}

void SetRegistryFile(const fs::path& file) {
  std::lock_guard lock(storeMutex);
  if (file.empty())
    fileOverride.reset();
  else
    fileOverride = file;
  // Dropping the Store makes TheStore read the named file on its next use.
  store.reset();
}

Registry::Registry() = default;
Registry::~Registry() = default;

// A leading backslash strips to a root path. Otherwise the key is appended to current: for
// example, current "Software\X" with key "Y" gives "Software\X\Y", and an empty key gives current
// itself.
std::string Registry::Resolve(std::string_view key) const {
  if (!key.empty() && key[0] == '\\') return std::string(key.substr(1));
  if (current.empty()) return std::string(key);
  if (key.empty()) return current;
  return current + "\\" + std::string(key);
}

bool Registry::OpenKey(std::string_view key, bool canCreate) {
  auto path = Normalise(Resolve(key));
  if (!path) return false;
  std::lock_guard lock(storeMutex);
  Store& s = TheStore();
  // Opening the root only clears current; no Key entry exists for it.
  if (path->empty()) {
    current.clear();
    return true;
  }
  if (Key* k = s.Find(*path)) {
    // current takes the stored spelling, not the caller's case.
    current = k->path;
    return true;
  }
  if (!canCreate) return false;
  // A new key is saved at once, which may throw ERegistryException.
  current = s.Create(*path).path;
  s.Save();
  return true;
}

void Registry::CloseKey() { current.clear(); }

bool Registry::KeyExists(std::string_view key) const {
  auto path = Normalise(Resolve(key));
  if (!path) return false;
  // The root always exists, so no lock is needed.
  if (path->empty()) return true;
  std::lock_guard lock(storeMutex);
  return TheStore().Find(*path) != nullptr;
}

bool Registry::CreateKey(std::string_view key) {
  auto path = Normalise(Resolve(key));
  // The root cannot be created. An existing key returns true without saving.
  if (!path || path->empty()) return false;
  std::lock_guard lock(storeMutex);
  Store& s = TheStore();
  if (!s.Find(*path)) {
    s.Create(*path);
    s.Save();
  }
  return true;
}

bool Registry::DeleteKey(std::string_view key) {
  auto path = Normalise(Resolve(key));
  if (!path || path->empty()) return false;
  std::lock_guard lock(storeMutex);
  Store& s = TheStore();
  const std::string lower = Lower(*path);
  auto it = s.keys.find(lower);
  if (it == s.keys.end()) return false;
  // The trailing backslash keeps "a\b" from matching "a\bc". The loop walks forward from the key
  // while entries equal it or carry this prefix.
  const std::string prefix = lower + "\\";
  while (it != s.keys.end() && (it->first == lower || it->first.compare(0, prefix.size(), prefix) == 0))
    it = s.keys.erase(it);
  // A handle whose current key lay in the deleted subtree falls back to the root.
  if (Lower(current) == lower || Lower(current).compare(0, prefix.size(), prefix) == 0) current.clear();
  s.Save();
  return true;
}

std::vector<std::string> Registry::GetKeyNames() const {
  std::lock_guard lock(storeMutex);
  std::vector<std::string> names;
  const std::string prefix = current.empty() ? std::string() : Lower(current) + "\\";
  for (const auto& [lower, key] : TheStore().keys) {
    // Only direct children pass: the prefix must match and no further backslash may follow it.
    // With current "a", "a\b" yields "b", while "a\b\c" is skipped. At the root the prefix is
    // empty, so only top-level keys pass.
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    if (lower.find('\\', prefix.size()) != std::string::npos) continue;
    names.push_back(key.path.substr(prefix.size()));
  }
  return names;
}

std::vector<std::string> Registry::GetValueNames() const {
  std::lock_guard lock(storeMutex);
  std::vector<std::string> names;
  // No Key exists for the root, so at the root this list is empty.
  if (Key* k = TheStore().Find(current))
    for (const Value& v : k->values) names.push_back(v.name);
  return names;
}

namespace {

// The current key's value, or null; callers hold storeMutex.
Value* FindValue(const std::string& current, std::string_view name) {
  Key* k = TheStore().Find(current);
  return k ? k->Find(name) : nullptr;
}

void Put(const std::string& current, std::string_view name, Value v) {
  // Values cannot live at the root, so writing there throws.
  if (current.empty())
    throw ERegistryException("No settings key is open for the value \"" + std::string(name) + "\"");
  std::lock_guard lock(storeMutex);
  Store& s = TheStore();
  // Create brings the current key back, with its parents, if another handle has deleted it.
  Key& k = s.Create(current);
  // A replaced value takes the caller's spelling of the name and may change its type.
  v.name = std::string(name);
  if (Value* old = k.Find(name))
    *old = std::move(v);
  else
    k.values.push_back(std::move(v));
  // Save writes nothing when the new data equals what the file already holds.
  s.Save();
}

} // namespace

bool Registry::ValueExists(std::string_view name) const {
  std::lock_guard lock(storeMutex);
  return FindValue(current, name) != nullptr;
}

bool Registry::DeleteValue(std::string_view name) {
  std::lock_guard lock(storeMutex);
  Store& s = TheStore();
  Key* k = s.Find(current);
  if (!k) return false;
  auto it = std::find_if(k->values.begin(), k->values.end(),
                         [&](const Value& v) { return SameName(v.name, name); });
  if (it == k->values.end()) return false;
  k->values.erase(it);
  s.Save();
  return true;
}

RegDataType Registry::GetDataType(std::string_view name) const {
  std::lock_guard lock(storeMutex);
  const Value* v = FindValue(current, name);
  if (!v) return RegDataType::Unknown;
  // The cases follow the alternative order of Value::data.
  switch (v->data.index()) {
  case 0:
    return RegDataType::Integer;
  case 1:
    return RegDataType::String;
  default:
    return RegDataType::Binary;
  }
}

std::int32_t Registry::ReadInteger(std::string_view name, std::int32_t def) const {
  std::lock_guard lock(storeMutex);
  const Value* v = FindValue(current, name);
  const auto* i = v ? std::get_if<std::int32_t>(&v->data) : nullptr;
  return i ? *i : def;
}

// Any nonzero integer reads as true. A missing or non-integer value gives def.
bool Registry::ReadBool(std::string_view name, bool def) const { return ReadInteger(name, def ? 1 : 0) != 0; }

std::string Registry::ReadString(std::string_view name, std::string_view def) const {
  std::lock_guard lock(storeMutex);
  const Value* v = FindValue(current, name);
  const auto* t = v ? std::get_if<std::string>(&v->data) : nullptr;
  return t ? *t : std::string(def);
}

double Registry::ReadFloat(std::string_view name, double def) const {
  const std::vector<std::uint8_t> bytes = ReadBinaryData(name);
  // A missing value, a non-binary value or one of any other length gives def. The bytes are in
  // host order.
  if (bytes.size() != sizeof(double)) return def;
  double x;
  std::memcpy(&x, bytes.data(), sizeof x);
  return x;
}

std::vector<std::uint8_t> Registry::ReadBinaryData(std::string_view name) const {
  std::lock_guard lock(storeMutex);
  const Value* v = FindValue(current, name);
  const auto* b = v ? std::get_if<std::vector<std::uint8_t>>(&v->data) : nullptr;
  return b ? *b : std::vector<std::uint8_t>();
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
  Put(current, name, Value{{}, value});
}

void Registry::WriteString(std::string_view name, std::string_view value) {
  Put(current, name, Value{{}, std::string(value)});
}

void Registry::WriteFloat(std::string_view name, double value) {
  // WriteFloat stores the double's own 8 bytes; ReadFloat copies them back.
  std::uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  WriteBinaryData(name, bytes);
}

void Registry::WriteBinaryData(std::string_view name, std::span<const std::uint8_t> data) {
  Put(current, name, Value{{}, std::vector<std::uint8_t>(data.begin(), data.end())});
}
