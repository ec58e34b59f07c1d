#include "core/Signal.h"

#include "core/HotLoops.h"

#include <algorithm>
#include <new>

// Aligned for vector loads; the array is never reallocated.
static float* AllocateBlock() {
  return static_cast<float*>(::operator new[](SXBlockSize * sizeof(float), std::align_val_t(64)));
}

SXSignal::SXSignal() : samples(AllocateBlock()) {}

SXSignal::SXSignal(float value) : samples(AllocateBlock()) { Fill(value); }

SXSignal::SXSignal(const SXSignal& other) : samples(AllocateBlock()) { Assign(other); }

SXSignal::~SXSignal() { ::operator delete[](samples, std::align_val_t(64)); }

SXSignal& SXSignal::Assign(const SXSignal& other) {
  std::copy(other.samples, other.samples + SXBlockSize, samples);
  return *this;
}

SXSignal& SXSignal::Fill(float x) {
  std::fill(samples, samples + SXBlockSize, x);
  return *this;
}

// The loops below index both arrays, so an argument aliasing *this is fine.
PF_HOT_LOOP SXSignal& SXSignal::Add(const SXSignal& o) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] + o.samples[i];
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::AddConstant(float x) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] + x;
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::Subtract(const SXSignal& o) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] - o.samples[i];
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::SubtractConstant(float x) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] - x;
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::Divide(const SXSignal& o) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] / o.samples[i];
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::DivideConstant(float x) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] / x;
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::Multiply(const SXSignal& o) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] * o.samples[i];
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::Scale(float x) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = samples[i] * x;
  return *this;
}

// The product is exact in double and the sum is rounded once, when stored.
PF_HOT_LOOP SXSignal& SXSignal::AddScaled(const SXSignal& o, float x) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i)
    samples[i] = static_cast<float>(samples[i] + double(o.samples[i]) * x);
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::AddProduct(const SXSignal& a, const SXSignal& b) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i)
    samples[i] = static_cast<float>(samples[i] + double(a.samples[i]) * b.samples[i]);
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::SetScaled(const SXSignal& o, float x) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = o.samples[i] * x;
  return *this;
}

PF_HOT_LOOP SXSignal& SXSignal::SetProduct(const SXSignal& a, const SXSignal& b) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) samples[i] = a.samples[i] * b.samples[i];
  return *this;
}

const SXSignal SXSilentSignal(0.0f);

bool SXSignal::IsFinite() const {
  // One pass without early exit or calls, so it vectorises: x - x is 0 for
  // every finite x and NaN otherwise.
  bool finite = true;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) finite &= (samples[i] - samples[i]) == 0.0f;
  return finite;
}
