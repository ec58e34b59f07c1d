/*
 * Fixed blocks of SXBlockSize floats on 64-byte aligned heap storage, with in-place arithmetic
 * routed through one switch of per-sample loops. Every operation writes this signal and returns it
 * for chaining. SXSilentSignal is the shared zero block that unconnected inlets read. A
 * branch-free scan of the exponent bits detects infinities and NaNs, which ZeroNonFinite then
 * replaces with zero.
 */
#include "core/Signal.h"

#include "core/HotLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Aligned for vector loads; the array is never reallocated.
static float* AllocateBlock() {
  // Paired with the aligned delete in the destructor; the two alignments must match.
  return static_cast<float*>(::operator new[](SXBlockSize * sizeof(float), std::align_val_t(64)));
}

// Leaves the samples unset; the other constructors fill or copy them.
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

namespace {
enum class Op {
  Add,
  AddConstant,
  Subtract,
  SubtractConstant,
  Divide,
  DivideConstant,
  Multiply,
  Scale,
  AddScaled,
  AddProduct,
  SetScaled,
  SetProduct
};

// s[i] = f(i) for the block. f reads index i only, so an argument that is s
// itself is fine.
template <class F> [[gnu::always_inline]] inline void Each(float* s, F f) {
  PF_INDEPENDENT_ITERATIONS
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) s[i] = f(i);
}

// The operands `a` and `b` may be `s` itself, because every loop body reads index i before writing
// it.
PF_HOT_LOOP void Apply(Op op, float* s, const float* a, const float* b, float x) {
  switch (op) {
  case Op::Add:
    return Each(s, [=](std::uint32_t i) { return s[i] + a[i]; });
  case Op::AddConstant:
    return Each(s, [=](std::uint32_t i) { return s[i] + x; });
  case Op::Subtract:
    return Each(s, [=](std::uint32_t i) { return s[i] - a[i]; });
  case Op::SubtractConstant:
    return Each(s, [=](std::uint32_t i) { return s[i] - x; });
  case Op::Divide:
    return Each(s, [=](std::uint32_t i) { return s[i] / a[i]; });
  case Op::DivideConstant:
    return Each(s, [=](std::uint32_t i) { return s[i] / x; });
  case Op::Multiply:
    return Each(s, [=](std::uint32_t i) { return s[i] * a[i]; });
  case Op::Scale:
    return Each(s, [=](std::uint32_t i) { return s[i] * x; });
  // The product is exact in double and the sum is rounded once, when stored.
  case Op::AddScaled:
    return Each(s, [=](std::uint32_t i) { return static_cast<float>(s[i] + double(a[i]) * x); });
  case Op::AddProduct:
    return Each(s, [=](std::uint32_t i) { return static_cast<float>(s[i] + double(a[i]) * b[i]); });
  case Op::SetScaled:
    // The Set forms ignore the old contents of `s`.
    return Each(s, [=](std::uint32_t i) { return a[i] * x; });
  case Op::SetProduct:
    return Each(s, [=](std::uint32_t i) { return a[i] * b[i]; });
  }
}
} // namespace

SXSignal& SXSignal::Add(const SXSignal& o) {
  Apply(Op::Add, samples, o.samples, nullptr, 0.0f);
  return *this;
}

SXSignal& SXSignal::AddConstant(float x) {
  Apply(Op::AddConstant, samples, nullptr, nullptr, x);
  return *this;
}

SXSignal& SXSignal::Subtract(const SXSignal& o) {
  Apply(Op::Subtract, samples, o.samples, nullptr, 0.0f);
  return *this;
}

SXSignal& SXSignal::SubtractConstant(float x) {
  Apply(Op::SubtractConstant, samples, nullptr, nullptr, x);
  return *this;
}

SXSignal& SXSignal::Divide(const SXSignal& o) {
  Apply(Op::Divide, samples, o.samples, nullptr, 0.0f);
  return *this;
}

SXSignal& SXSignal::DivideConstant(float x) {
  Apply(Op::DivideConstant, samples, nullptr, nullptr, x);
  return *this;
}

SXSignal& SXSignal::Multiply(const SXSignal& o) {
  Apply(Op::Multiply, samples, o.samples, nullptr, 0.0f);
  return *this;
}

SXSignal& SXSignal::Scale(float x) {
  Apply(Op::Scale, samples, nullptr, nullptr, x);
  return *this;
}

SXSignal& SXSignal::AddScaled(const SXSignal& o, float x) {
  Apply(Op::AddScaled, samples, o.samples, nullptr, x);
  return *this;
}

SXSignal& SXSignal::AddProduct(const SXSignal& a, const SXSignal& b) {
  Apply(Op::AddProduct, samples, a.samples, b.samples, 0.0f);
  return *this;
}

SXSignal& SXSignal::SetScaled(const SXSignal& o, float x) {
  Apply(Op::SetScaled, samples, o.samples, nullptr, x);
  return *this;
}

SXSignal& SXSignal::SetProduct(const SXSignal& a, const SXSignal& b) {
  Apply(Op::SetProduct, samples, a.samples, b.samples, 0.0f);
  return *this;
}

// Never written; every inlet without a source points here.
const SXSignal SXSilentSignal(0.0f);

namespace {
// The largest exponent field in the block: all ones only for an infinity or a
// NaN. Integer work without early exit, so it is one vector loop (a float
// test would not be, since it may raise the invalid flag).
PF_HOT_LOOP std::uint32_t LargestExponent(const float* s) {
  std::uint32_t largest = 0;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, s + i, sizeof bits);
    // Keeps only the float exponent bits: 1.0f (0x3f800000) gives 0x3f800000, while any infinity
    // or NaN gives 0x7f800000, the largest possible value.
    const std::uint32_t e = bits & 0x7f800000u;
    largest = e > largest ? e : largest;
  }
  return largest;
}
} // namespace

bool SXSignal::IsFinite() const { return LargestExponent(samples) != 0x7f800000u; }

SXSignal& SXSignal::ZeroNonFinite() {
  // The per-sample pass runs only for a block with at least one infinity or NaN.
  if (IsFinite()) return *this;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i)
    if (!std::isfinite(samples[i])) samples[i] = 0.0f;
  return *this;
}
