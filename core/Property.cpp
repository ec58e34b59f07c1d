#include "core/Property.h"

#include <bit>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Numbers in documents never depend on the stream's locale: they are scanned
// and printed here with from_chars/to_chars, which always use ".".

// Takes the characters of a number as stream extraction would: blanks skipped,
// then sign, digits and (for reals) a fraction and an exponent.
bool ScanNumber(std::istream& is, std::string& out, bool real) {
  out.clear();
  const std::istream::sentry ok(is); // skips white space, fails at the end
  if (!ok) return false;
  std::streambuf* sb = is.rdbuf();
  using Traits = std::char_traits<char>;
  auto peek = [&] { return sb->sgetc(); };
  auto take = [&](int c) {
    out.push_back(static_cast<char>(c));
    sb->sbumpc();
  };
  auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
  int c = peek();
  if (c == '+' || c == '-') take(c), c = peek();
  bool digits = false;
  while (isDigit(c)) take(c), c = peek(), digits = true;
  if (real) {
    if (c == '.') {
      take(c), c = peek();
      while (isDigit(c)) take(c), c = peek(), digits = true;
    }
    if (digits && (c == 'e' || c == 'E')) {
      take(c), c = peek();
      if (c == '+' || c == '-') take(c), c = peek();
      while (isDigit(c)) take(c), c = peek();
    }
  }
  if (Traits::eq_int_type(c, Traits::eof())) is.setstate(std::ios::eofbit);
  if (!digits) {
    is.setstate(std::ios::failbit);
    return false;
  }
  if (out.front() == '+') out.erase(0, 1); // from_chars takes no plus sign
  return true;
}

template <class T> bool ParseAll(std::istream& is, const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if constexpr (std::is_floating_point_v<T>) {
    // Too small to represent reads as zero; only too large is an error.
    const std::size_t e = text.find_first_of("eE");
    if (ec == std::errc::result_out_of_range && ptr == end && e != std::string::npos && e + 1 < text.size() &&
        text[e + 1] == '-') {
      value = text.front() == '-' ? -T(0) : T(0);
      return true;
    }
  }
  if (ec != std::errc() || ptr != end) {
    is.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

bool ReadInteger(std::istream& is, long long& value) {
  std::string text;
  return ScanNumber(is, text, false) && ParseAll(is, text, value);
}

bool ReadDouble(std::istream& is, double& value) {
  std::string text;
  return ScanNumber(is, text, true) && ParseAll(is, text, value);
}

bool ReadFloat(std::istream& is, float& value) {
  std::string text;
  return ScanNumber(is, text, true) && ParseAll(is, text, value);
}

std::ostream& WriteInteger(std::ostream& os, long long value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return os.write(buf, r.ptr - buf);
}

// As stream insertion with default settings: general form, six significant digits.
std::ostream& WriteDouble(std::ostream& os, double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return os.write(buf, r.ptr - buf);
}

// Control characters in a text are written as a backslash, "x" and two
// upper-case hex digits, so a text (a Linux file name may hold a line feed)
// never breaks the line of the document it is written on. Earlier writers
// doubled every backslash, so none of their files holds a lone backslash
// before an "x"; in any other pair the backslash still just stands for the
// character after it, and control characters they left bare still read as
// themselves.
constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsEscapedControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends what a backslash and "x" stand for: the control character named by
// the two hex digits that follow; otherwise, as earlier readers took it, the
// "x" itself, with the characters after it left to be read as they are.
void ReadEscapeAfterX(std::istream& is, std::string& text) {
  text.push_back('x');
  const int high = HexValue(is.peek());
  if (high < 0) return;
  text.push_back(static_cast<char>(is.get()));
  const int low = HexValue(is.peek());
  if (low < 0) return;
  const auto c = static_cast<unsigned char>(high * 16 + low);
  if (!IsEscapedControl(c)) return;
  is.get();
  text.resize(text.size() - 2);
  text.push_back(static_cast<char>(c));
}

// Takes the other's value only when it is of the same kind, so the cast is safe.
template <class P> SXProperty& AssignSameKind(P& self, const SXProperty& other) {
  if (other.GetTypeId() == self.GetTypeId()) self.CopyFrom(static_cast<const P&>(other));
  return self;
}

} // namespace

// ---- bool

std::unique_ptr<SXProperty> SXBoolProperty::Clone() const {
  return std::make_unique<SXBoolProperty>(GetValue());
}

SXProperty& SXBoolProperty::Assign(const SXProperty& other) { return AssignSameKind(*this, other); }

std::istream& SXBoolProperty::Read(std::istream& is) {
  SetChanged();
  long long n = 0;
  if (!ReadInteger(is, n)) return is;
  if (n == 0 || n == 1) {
    SetValue(n == 1);
  } else {
    SetValue(false);
    is.setstate(std::ios::failbit);
  }
  return is;
}

std::ostream& SXBoolProperty::Write(std::ostream& os) const { return os << (GetValue() ? '1' : '0'); }

// ---- int

std::unique_ptr<SXProperty> SXIntProperty::Clone() const {
  return std::make_unique<SXIntProperty>(GetValue());
}

SXProperty& SXIntProperty::Assign(const SXProperty& other) { return AssignSameKind(*this, other); }

std::istream& SXIntProperty::Read(std::istream& is) {
  SetChanged();
  long long n = 0;
  if (!ReadInteger(is, n)) return is;
  if (n < INT32_MIN || n > INT32_MAX) {
    is.setstate(std::ios::failbit);
    return is;
  }
  SetValue(static_cast<std::int32_t>(n));
  return is;
}

std::ostream& SXIntProperty::Write(std::ostream& os) const { return WriteInteger(os, GetValue()); }

// ---- double

std::unique_ptr<SXProperty> SXDoubleProperty::Clone() const {
  return std::make_unique<SXDoubleProperty>(GetValue());
}

SXProperty& SXDoubleProperty::Assign(const SXProperty& other) { return AssignSameKind(*this, other); }

std::istream& SXDoubleProperty::Read(std::istream& is) {
  SetChanged();
  double v = 0.0;
  if (ReadDouble(is, v)) SetValue(v);
  return is;
}

std::ostream& SXDoubleProperty::Write(std::ostream& os) const { return WriteDouble(os, GetValue()); }

// ---- range

std::uint64_t SXRangeProperty::Pack(float low, float high) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(low)} |
         (std::uint64_t{std::bit_cast<std::uint32_t>(high)} << 32);
}

SXRangeProperty::Range SXRangeProperty::Unpack(std::uint64_t bits) {
  return {std::bit_cast<float>(static_cast<std::uint32_t>(bits)),
          std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32))};
}

std::unique_ptr<SXProperty> SXRangeProperty::Clone() const {
  const Range r = GetValue();
  return std::make_unique<SXRangeProperty>(r.low, r.high);
}

SXProperty& SXRangeProperty::Assign(const SXProperty& other) { return AssignSameKind(*this, other); }

std::istream& SXRangeProperty::Read(std::istream& is) {
  SetChanged();
  float low = 0.0f, high = 0.0f;
  if (!ReadFloat(is, low)) return is;
  if (!ReadFloat(is, high)) return is;
  SetValue(low, high);
  return is;
}

std::ostream& SXRangeProperty::Write(std::ostream& os) const {
  const Range r = GetValue();
  WriteDouble(os, r.low) << ' ';
  return WriteDouble(os, r.high);
}

// ---- text

SXCStringProperty::Guard::Guard(const SXCStringProperty& property) : owner(property) {
  for (;;) {
    const std::uint32_t e = owner.epoch.load(std::memory_order_seq_cst);
    slot = e & 1;
    owner.readers[slot].fetch_add(1, std::memory_order_seq_cst);
    // Counted in the slot of the epoch that is still current: any writer that
    // replaces the text from now on will see this reader.
    if (owner.epoch.load(std::memory_order_seq_cst) == e) break;
    owner.readers[slot].fetch_sub(1, std::memory_order_seq_cst);
  }
  text = owner.value.load(std::memory_order_seq_cst);
}

SXCStringProperty::SXCStringProperty(const char* text) : SXProperty(CStringType) {
  if (text) value.store(new std::string(text));
}

SXCStringProperty::~SXCStringProperty() {
  delete value.load();
  for (const Retired& r : retired) delete r.text;
}

std::unique_ptr<SXProperty> SXCStringProperty::Clone() const {
  auto copy = std::make_unique<SXCStringProperty>();
  const Guard text(*this);
  if (text) copy->value.store(new std::string(*text));
  return copy;
}

SXProperty& SXCStringProperty::Assign(const SXProperty& other) { return AssignSameKind(*this, other); }

void SXCStringProperty::Publish(const std::string* text, bool onlyWhenDifferent) {
  {
    const std::lock_guard<std::mutex> hold(writing);
    const std::string* current = value.load(std::memory_order_relaxed); // only writers change it
    if (onlyWhenDifferent) {
      const bool same = text ? current && *current == *text : !current || current->empty();
      if (same) {
        delete text;
        return;
      }
    }
    value.exchange(text, std::memory_order_seq_cst);
    epoch.fetch_add(1, std::memory_order_seq_cst);
    if (current) retired.push_back({current, {false, false}});
    Reclaim();
  }
  SetChanged();
}

void SXCStringProperty::Reclaim() {
  for (unsigned s = 0; s < 2; ++s)
    if (readers[s].load(std::memory_order_seq_cst) == 0)
      for (Retired& r : retired) r.drained[s] = true;
  std::erase_if(retired, [](const Retired& r) {
    if (!(r.drained[0] && r.drained[1])) return false;
    delete r.text;
    return true;
  });
}

void SXCStringProperty::SetValue(std::string_view text) { Publish(new std::string(text), true); }

// No text onto a non-empty text empties it; onto none or an empty one, nothing.
void SXCStringProperty::SetValue(const char* text) { Publish(text ? new std::string(text) : nullptr, true); }

void SXCStringProperty::CopyFrom(const SXCStringProperty& other) {
  const Guard text(other);
  Publish(text ? new std::string(*text) : nullptr, true);
}

std::string SXCStringProperty::GetText() const {
  const Guard text(*this);
  return text ? *text : std::string();
}

std::istream& SXCStringProperty::Read(std::istream& is) {
  SetChanged();
  char c = 0;
  if (!(is >> c)) return is;
  if (c != '"') {
    is.setstate(std::ios::failbit);
    return is;
  }
  std::string text;
  for (;;) {
    if (!is.get(c)) return is; // ended before the closing quote: keep the old text
    if (c == '"') break;
    if (c == '\\') {
      if (!is.get(c)) return is;
      if (c == 'x') {
        ReadEscapeAfterX(is, text);
        continue;
      }
    }
    text.push_back(c);
  }
  // A read always replaces the text, even with an equal one.
  Publish(new std::string(std::move(text)), false);
  return is;
}

std::ostream& SXCStringProperty::Write(std::ostream& os) const {
  const Guard text(*this);
  os << '"';
  if (text) {
    for (char c : *text) {
      const auto u = static_cast<unsigned char>(c);
      if (IsEscapedControl(u)) {
        const char form[] = {'\\', 'x', HexDigits[u >> 4], HexDigits[u & 0xf]};
        os.write(form, sizeof form);
        continue;
      }
      if (c == '\\' || c == '"') os << '\\';
      os << c;
    }
  }
  return os << '"';
}

// ---- eight values

std::uint64_t SX8CharsProperty::Pack(const Values& values) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < 8; ++i) bits |= std::uint64_t{static_cast<std::uint8_t>(values[i])} << (8 * i);
  return bits;
}

SX8CharsProperty::Values SX8CharsProperty::Unpack(std::uint64_t bits) {
  Values values{};
  for (unsigned i = 0; i < 8; ++i)
    values[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(bits >> (8 * i)));
  return values;
}

void SX8CharsProperty::SetAtQuiet(unsigned i, std::int8_t v) {
  const unsigned shift = 8 * (i & 7);
  const std::uint64_t mask = std::uint64_t{0xff} << shift;
  const std::uint64_t bits = std::uint64_t{static_cast<std::uint8_t>(v)} << shift;
  std::uint64_t old = value.load(std::memory_order_relaxed);
  while (!value.compare_exchange_weak(old, (old & ~mask) | bits, std::memory_order_acq_rel)) {
  }
}

std::unique_ptr<SXProperty> SX8CharsProperty::Clone() const {
  return std::make_unique<SX8CharsProperty>(GetValues());
}

SXProperty& SX8CharsProperty::Assign(const SXProperty& other) { return AssignSameKind(*this, other); }

std::istream& SX8CharsProperty::Read(std::istream& is) {
  SetChanged();
  for (unsigned i = 0; i < 8; ++i) {
    long long n = 0;
    if (!ReadInteger(is, n)) return is; // the values read so far stay
    SetAtQuiet(i, static_cast<std::int8_t>(static_cast<std::uint8_t>(n & 0xff)));
  }
  return is;
}

std::ostream& SX8CharsProperty::Write(std::ostream& os) const {
  for (std::int8_t v : GetValues()) WriteInteger(os, v) << ' ';
  return os;
}
