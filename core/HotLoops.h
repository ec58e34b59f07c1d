// Markers for the block loops that carry most of the sound's cost.
#pragma once

// Built once per instruction set; the program picks the widest its processor
// has when it starts. Every build keeps -ffp-contract=off and the loops do only
// IEEE operations in a fixed order, so all of them give the same bits. Mark
// only functions declared nowhere else (a file's own kernels): Clang wants the
// mark on every declaration.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PF_PORTABLE_ONLY) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define PF_HOT_LOOP __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#endif
#ifndef PF_HOT_LOOP
#define PF_HOT_LOOP
#endif

// The loop that follows has no dependence from one iteration to a later one
// (an output may be the same array as an input at the same index), so it may
// run as vectors without the compiler's overlap checks.
#if defined(__clang__)
#define PF_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define PF_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#else
#define PF_INDEPENDENT_ITERATIONS
#endif

// Two bodies of one function, chosen at start-up the same way: one for every
// processor and one for those that fuse a multiply with an add. SXMulAdd
// rounds a * b + c once; it is used only where a * b is exact in double (a
// product of two floats), so both bodies give the bits of the separate multiply
// and add, the fused one with a shorter chain of dependent steps.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PF_PORTABLE_ONLY)
#define PF_FMA_VARIANTS 1
#define PF_PLAIN_VARIANT __attribute__((target("default")))
#define PF_FMA_VARIANT __attribute__((target("fma")))
#else
#define PF_FMA_VARIANTS 0
#define PF_PLAIN_VARIANT
#endif

template <bool Fused> [[gnu::always_inline]] inline double SXMulAdd(double a, double b, double c) {
  if constexpr (Fused)
    return __builtin_fma(a, b, c);
  else
    return a * b + c;
}
