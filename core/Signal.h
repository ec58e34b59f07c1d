// Blocks of samples: every outlet, inlet and scratch buffer of the signal
// library carries one block of SXBlockSize float samples of one channel.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t SXBlockSize = 256;
inline constexpr double SXSampleRate = 44100.0;

// One block of one channel. The sample array is allocated once and never moves,
// so an inlet may point straight at an outlet's signal.
class SXSignal {
public:
  SXSignal();                     // contents undefined
  explicit SXSignal(float value); // every sample = value
  SXSignal(const SXSignal& other);
  SXSignal& operator=(const SXSignal&) = delete;
  ~SXSignal();

  float& operator[](std::uint32_t i) { return samples[i]; }
  const float& operator[](std::uint32_t i) const { return samples[i]; }
  float* data() { return samples; }
  const float* data() const { return samples; }

  // Whole-block arithmetic; each returns *this so calls chain. A source that is
  // *this itself is read sample by sample before it is written.
  SXSignal& Assign(const SXSignal& other);
  SXSignal& Fill(float x);
  SXSignal& Add(const SXSignal& other);
  SXSignal& AddConstant(float x);
  SXSignal& Subtract(const SXSignal& other);
  SXSignal& SubtractConstant(float x);
  SXSignal& Divide(const SXSignal& other);
  SXSignal& DivideConstant(float x);
  SXSignal& Multiply(const SXSignal& other);
  SXSignal& Scale(float x);
  SXSignal& AddScaled(const SXSignal& other, float x);
  SXSignal& AddScaled(float x, const SXSignal& other) { return AddScaled(other, x); }
  SXSignal& AddProduct(const SXSignal& a, const SXSignal& b);
  SXSignal& SetScaled(const SXSignal& other, float x);
  SXSignal& SetScaled(float x, const SXSignal& other) { return SetScaled(other, x); }
  SXSignal& SetProduct(const SXSignal& a, const SXSignal& b);

  // Whether every sample is a finite number.
  bool IsFinite() const;
  // Every sample that is not a finite number becomes 0.
  SXSignal& ZeroNonFinite();

  float* samples;
};

// Read by every inlet without a source; nothing ever writes it.
extern const SXSignal SXSilentSignal;
