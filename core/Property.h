// Typed parameter values of a processor. Every write sets the changed bit in
// the flags word; the processor tests and clears it on the audio thread when it
// takes the value, so writers never need the graph lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

class SXProperty {
public:
  static constexpr std::uint16_t ChangedBit = 0x4000;
  static constexpr std::uint16_t TypeIdMask = 0x3fff;

  // Type ids as stored in descriptors; 4 belongs to no kind.
  static constexpr std::uint16_t BoolType = 0;
  static constexpr std::uint16_t IntType = 1;
  static constexpr std::uint16_t DoubleType = 2;
  static constexpr std::uint16_t RangeType = 3;
  static constexpr std::uint16_t CStringType = 5;
  static constexpr std::uint16_t EightCharsType = 6;

  SXProperty(const SXProperty&) = delete;
  SXProperty& operator=(const SXProperty&) = delete;
  virtual ~SXProperty() = default;

  // A new property of the same kind and value, changed bit set.
  virtual std::unique_ptr<SXProperty> Clone() const = 0;
  // Takes the other's value when both are of the same kind; otherwise does nothing.
  virtual SXProperty& Assign(const SXProperty& other) = 0;
  // Sets the changed bit (even when the text is malformed), then reads the value.
  virtual std::istream& Read(std::istream& is) = 0;
  virtual std::ostream& Write(std::ostream& os) const = 0;

  std::uint16_t GetFlags() const { return flags.load(std::memory_order_acquire); }
  std::uint16_t GetTypeId() const { return GetFlags() & TypeIdMask; }

  // Changed bit: any thread sets it with a write; the consumer clears it when it
  // takes the value. Both are single atomic operations on the flags word, so a
  // set on one thread is never lost to a clear on the other.
  bool IsChanged() const { return (GetFlags() & ChangedBit) != 0; }
  void SetChanged() { flags.fetch_or(ChangedBit, std::memory_order_acq_rel); }
  void ClearChanged() { flags.fetch_and(static_cast<std::uint16_t>(~ChangedBit), std::memory_order_acq_rel); }
  // Clears the bit and says whether it was set: the usual start of a block.
  bool TestAndClearChanged() {
    return (flags.fetch_and(static_cast<std::uint16_t>(~ChangedBit), std::memory_order_acq_rel) & ChangedBit) !=
           0;
  }

protected:
  explicit SXProperty(std::uint16_t typeId) : flags(static_cast<std::uint16_t>(typeId | ChangedBit)) {}

private:
  std::atomic<std::uint16_t> flags;
};

class SXBoolProperty final : public SXProperty {
public:
  explicit SXBoolProperty(bool value = false) : SXProperty(BoolType), value(value) {}

  std::unique_ptr<SXProperty> Clone() const override;
  SXProperty& Assign(const SXProperty& other) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  void CopyFrom(const SXBoolProperty& other) { SetValue(other.GetValue()); }
  void SetValue(bool v) {
    value.store(v, std::memory_order_relaxed);
    SetChanged();
  }
  // Stores without marking a change, for values that came from the consumer itself.
  void SetValueQuiet(bool v) { value.store(v, std::memory_order_release); }
  bool GetValue() const { return value.load(std::memory_order_acquire); }

private:
  std::atomic<bool> value;
};

class SXIntProperty final : public SXProperty {
public:
  explicit SXIntProperty(std::int32_t value = 0) : SXProperty(IntType), value(value) {}

  std::unique_ptr<SXProperty> Clone() const override;
  SXProperty& Assign(const SXProperty& other) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  void CopyFrom(const SXIntProperty& other) { SetValue(other.GetValue()); }
  void SetValue(std::int32_t v) {
    value.store(v, std::memory_order_relaxed);
    SetChanged();
  }
  void SetValueQuiet(std::int32_t v) { value.store(v, std::memory_order_release); }
  std::int32_t GetValue() const { return value.load(std::memory_order_acquire); }

private:
  std::atomic<std::int32_t> value;
};

class SXDoubleProperty final : public SXProperty {
public:
  explicit SXDoubleProperty(double value = 0.0) : SXProperty(DoubleType), value(value) {}

  std::unique_ptr<SXProperty> Clone() const override;
  SXProperty& Assign(const SXProperty& other) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  void CopyFrom(const SXDoubleProperty& other) { SetValue(other.GetValue()); }
  void SetValue(double v) {
    value.store(v, std::memory_order_relaxed);
    SetChanged();
  }
  void SetValueQuiet(double v) { value.store(v, std::memory_order_release); }
  double GetValue() const { return value.load(std::memory_order_acquire); }

private:
  std::atomic<double> value;
  static_assert(std::atomic<double>::is_always_lock_free);
};

// Low and high end of a range, packed into one 64-bit atomic so the audio thread
// never sees the ends of two different writes.
class SXRangeProperty final : public SXProperty {
public:
  struct Range {
    float low;
    float high;
  };

  SXRangeProperty(float low = 0.0f, float high = 0.0f) : SXProperty(RangeType), value(Pack(low, high)) {}

  std::unique_ptr<SXProperty> Clone() const override;
  SXProperty& Assign(const SXProperty& other) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  void CopyFrom(const SXRangeProperty& other) {
    value.store(other.value.load(std::memory_order_acquire), std::memory_order_relaxed);
    SetChanged();
  }
  void SetValue(float low, float high) {
    value.store(Pack(low, high), std::memory_order_relaxed);
    SetChanged();
  }
  void SetValue(Range r) { SetValue(r.low, r.high); }
  void SetValueQuiet(float low, float high) { value.store(Pack(low, high), std::memory_order_release); }
  Range GetValue() const { return Unpack(value.load(std::memory_order_acquire)); }
  float GetLow() const { return GetValue().low; }
  float GetHigh() const { return GetValue().high; }

private:
  static std::uint64_t Pack(float low, float high);
  static Range Unpack(std::uint64_t bits);

  std::atomic<std::uint64_t> value;
};

// A text (a file name, as a rule). Each write publishes a new immutable copy by
// an atomic swap; a reader holds its own reference, so a text in use is never
// freed under it and reading allocates nothing. Texts are written on the GUI
// thread.
class SXCStringProperty final : public SXProperty {
public:
  using Text = std::shared_ptr<const std::string>;

  SXCStringProperty() : SXProperty(CStringType) {}
  explicit SXCStringProperty(const char* text);
  ~SXCStringProperty() override;

  std::unique_ptr<SXProperty> Clone() const override;
  SXProperty& Assign(const SXProperty& other) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  // Writes compare first: the text it already holds changes nothing, not even
  // the changed bit. A null text empties a non-empty one.
  void CopyFrom(const SXCStringProperty& other);
  void SetValue(const char* text);
  void SetValue(std::string_view text);

  // Null while the property holds no text (distinct from an empty text).
  Text GetValue() const { return value.load(std::memory_order_acquire); }
  std::string GetText() const;
  bool HasText() const { return GetValue() != nullptr; }

private:
  void Publish(Text text);

  std::atomic<Text> value;
  // The text replaced last stays alive here until the next write, so a reader on
  // the audio thread that still holds it never drops the last reference.
  std::atomic<Text> retired;
};

// Eight signed 8-bit values (the notes of an eight-step sequence), packed into
// one 64-bit atomic.
class SX8CharsProperty final : public SXProperty {
public:
  using Values = std::array<std::int8_t, 8>;

  SX8CharsProperty() : SXProperty(EightCharsType), value(0) {}
  explicit SX8CharsProperty(const Values& values) : SXProperty(EightCharsType), value(Pack(values)) {}

  std::unique_ptr<SXProperty> Clone() const override;
  SXProperty& Assign(const SXProperty& other) override;
  std::istream& Read(std::istream& is) override;
  std::ostream& Write(std::ostream& os) const override;

  void CopyFrom(const SX8CharsProperty& other) {
    value.store(other.value.load(std::memory_order_acquire), std::memory_order_relaxed);
    SetChanged();
  }
  Values GetValues() const { return Unpack(value.load(std::memory_order_acquire)); }
  std::int8_t Get(unsigned i) const { return GetValues()[i & 7]; }
  void SetValues(const Values& values) {
    value.store(Pack(values), std::memory_order_relaxed);
    SetChanged();
  }
  void SetAt(unsigned i, std::int8_t v) {
    SetAtQuiet(i, v);
    SetChanged();
  }
  void SetAtQuiet(unsigned i, std::int8_t v);

private:
  static std::uint64_t Pack(const Values& values);
  static Values Unpack(std::uint64_t bits);

  std::atomic<std::uint64_t> value;
};
