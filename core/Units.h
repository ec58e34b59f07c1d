// Display units of a property: how a stored value is shown (decibels, percent,
// cents, ...). Stateless; each kind has exactly one shared instance,
// <Class>::Instance, which descriptors point at and dialogs compare against.
#pragma once

#include <string>
#include <string_view>

class SXPropertyUnits {
public:
  SXPropertyUnits(const SXPropertyUnits&) = delete;
  SXPropertyUnits& operator=(const SXPropertyUnits&) = delete;

  // The number shown for a stored value, and back.
  virtual double ToDisplay(double value) const { return value; }
  virtual double FromDisplay(double shown) const { return shown; }
  // The unit's name for labels; empty where the unit has none.
  std::string_view GetName() const { return m_Name; }
  // The widest display text any value between minimum and maximum can give;
  // for most units that of the maximum.
  virtual std::string GetWidestText(double minimum, double maximum) const;
  // The display text of a stored value.
  virtual std::string Format(double value) const = 0;
  virtual bool IsFrequencyUnits() const { return false; }

protected:
  constexpr explicit SXPropertyUnits(std::string_view name) : m_Name(name) {}
  ~SXPropertyUnits() = default; // the shared instances are never deleted

private:
  std::string_view m_Name;
};

// Hertz, two decimals.
class SXFrequencyUnits final : public SXPropertyUnits {
public:
  static const SXFrequencyUnits Instance;
  std::string Format(double value) const override;
  bool IsFrequencyUnits() const override { return true; }

private:
  constexpr SXFrequencyUnits() : SXPropertyUnits("Hz") {}
};

// A plain linear volume, two decimals.
class SXVolumeUnits final : public SXPropertyUnits {
public:
  static const SXVolumeUnits Instance;
  std::string Format(double value) const override;

private:
  constexpr SXVolumeUnits() : SXPropertyUnits("") {}
};

// A linear gain factor shown in decibels.
class SXGainUnits final : public SXPropertyUnits {
public:
  static const SXGainUnits Instance;
  double ToDisplay(double value) const override;
  double FromDisplay(double shown) const override;
  std::string GetWidestText(double minimum, double maximum) const override;
  std::string Format(double value) const override;

private:
  constexpr SXGainUnits() : SXPropertyUnits("dB") {}
};

// A value that is already in decibels.
class SXDecibelUnits final : public SXPropertyUnits {
public:
  static const SXDecibelUnits Instance;
  std::string GetWidestText(double minimum, double maximum) const override;
  std::string Format(double value) const override;

private:
  constexpr SXDecibelUnits() : SXPropertyUnits("dB") {}
};

// A plain number without a unit.
class SXAbstractUnits final : public SXPropertyUnits {
public:
  static const SXAbstractUnits Instance;
  std::string Format(double value) const override;

private:
  constexpr SXAbstractUnits() : SXPropertyUnits("") {}
};

// 0 to 1 shown as a whole percentage.
class SXFractionUnits final : public SXPropertyUnits {
public:
  static const SXFractionUnits Instance;
  double ToDisplay(double value) const override;
  double FromDisplay(double shown) const override;
  std::string GetWidestText(double minimum, double maximum) const override;
  std::string Format(double value) const override;

private:
  constexpr SXFractionUnits() : SXPropertyUnits("%") {}
};

// Milliseconds, stored as they are shown.
class SXTimeMillisecondsUnits final : public SXPropertyUnits {
public:
  static const SXTimeMillisecondsUnits Instance;
  std::string Format(double value) const override;

private:
  constexpr SXTimeMillisecondsUnits() : SXPropertyUnits("ms") {}
};

// Seconds, stored as they are shown.
class SXTimeSecondsUnits final : public SXPropertyUnits {
public:
  static const SXTimeSecondsUnits Instance;
  std::string Format(double value) const override;

private:
  constexpr SXTimeSecondsUnits() : SXPropertyUnits("sec(s)") {}
};

// 0 (left) through 0.5 (centre) to 1 (right).
class SXPanningUnits final : public SXPropertyUnits {
public:
  static const SXPanningUnits Instance;
  double ToDisplay(double value) const override;
  double FromDisplay(double shown) const override;
  std::string GetWidestText(double minimum, double maximum) const override;
  std::string Format(double value) const override;

private:
  constexpr SXPanningUnits() : SXPropertyUnits("%") {}
};

// A frequency ratio shown in cents.
class SXTranspositionUnits final : public SXPropertyUnits {
public:
  static const SXTranspositionUnits Instance;
  double ToDisplay(double value) const override;
  double FromDisplay(double shown) const override;
  std::string GetWidestText(double minimum, double maximum) const override;
  std::string Format(double value) const override;

private:
  constexpr SXTranspositionUnits() : SXPropertyUnits("cents") {}
};
