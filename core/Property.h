// Typed parameter values of a processor. Every write sets the changed bit in
// the flags word; the processor tests and clears it on the audio thread when it
// takes the value, so writers never need the graph lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    return (flags.fetch_and(static_cast<std::uint16_t>(~ChangedBit), std::memory_order_acq_rel) &
            ChangedBit) != 0;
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

  explicit SXRangeProperty(float low = 0.0f, float high = 0.0f)
      : SXProperty(RangeType), value(Pack(low, high)) {}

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

// A text (a file name, as a rule). Each write publishes a new immutable copy
// with one atomic swap. A reader pins the text it sees with a Guard, which
// takes no lock and allocates nothing; a replaced text is freed by a later
// write (or with the property) once no guard can still be showing it. Written
// on the GUI thread.
class SXCStringProperty final : public SXProperty {
public:
  // Pins the text seen at construction until destruction; behaves as a pointer,
  // null while the property holds no text. Hold it for a block at most.
  class Guard {
  public:
    explicit Guard(const SXCStringProperty& property);
    ~Guard() { owner.readers[slot].fetch_sub(1, std::memory_order_seq_cst); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    const std::string* get() const { return text; }
    const std::string& operator*() const { return *text; }
    const std::string* operator->() const { return text; }
    explicit operator bool() const { return text != nullptr; }

  private:
    const SXCStringProperty& owner;
    unsigned slot = 0;
    const std::string* text = nullptr;
  };

  SXCStringProperty() : SXProperty(CStringType) {}
  explicit SXCStringProperty(const char* text);
  // No guard may be alive any more.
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

  // The current text, pinned; null while the property holds no text (which
  // differs from an empty text). Any thread; never blocks or allocates.
  Guard GetValue() const { return Guard(*this); }
  // A copy of the text, empty when there is none.
  std::string GetText() const;
  bool HasText() const { return GetValue().get() != nullptr; }

private:
  struct Retired {
    const std::string* text;
    bool drained[2];
  };

  // Takes ownership of text (null for none); sets the changed bit.
  void Publish(const std::string* text, bool onlyWhenDifferent);
  void Reclaim();

  std::atomic<const std::string*> value{nullptr};
  // Readers count themselves in the slot of the epoch they saw; every
  // publication starts a new epoch. A replaced text is safe to free once each
  // slot has been seen empty after its replacement.
  mutable std::atomic<std::uint32_t> epoch{0};
  mutable std::atomic<std::uint32_t> readers[2] = {0, 0};
  std::mutex writing; // writers only; readers never touch it
  std::vector<Retired> retired;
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
