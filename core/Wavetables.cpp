/*
 * Builds the three shared synthesiser wavetables of SXSynthTableSize samples during static
 * initialisation, by filling samples or summing sines into an SXFunctionTable. The accessors at
 * the end only return references to tables that are already built.
 */
#include "core/Wavetables.h"

#include "core/FunctionTable.h"

namespace {
SXFunctionTable* MakeSawtooth() {
  auto* t = new SXFunctionTable(SXSynthTableSize);
  const std::uint32_t steep = SXSynthTableSize / 8, fall = 3 * SXSynthTableSize / 8;
  const double top = double(0.7f) * 1.5;
  // With 1024 samples, steep is 128: sample 0 holds about 1.05 and sample 127 about 1.05/128.
  for (std::uint32_t i = 0; i < steep; ++i) t->data[i] = static_cast<float>((1.0 - i * (1.0 / steep)) * top);
  // The inclusive bound writes samples 128 through 512, so sample 512 holds exactly -0.7.
  for (std::uint32_t j = 0; j <= fall; ++j)
    t->data[steep + j] = static_cast<float>(-(double(j) / fall) * double(0.7f));
  t->AddSine(1.0f, 0.27f, 0.0f, 0.0f);
  return t;
}

SXFunctionTable* MakeSquare() {
  auto* t = new SXFunctionTable(SXSynthTableSize);
  // The odd k from 1 to 339 give 170 harmonics before normalising.
  for (int k = 1; k <= 339; k += 2) t->AddSine(float(k), 1.0f / float(k), 0.0f, 0.0f);
  t->Normalise(0.55f);
  return t;
}

SXFunctionTable* MakeSine() {
  auto* t = new SXFunctionTable(SXSynthTableSize);
  t->AddSine(1.0f, 1.0f, 0.0f, 0.0f);
  return t;
}

// Made during static initialisation, so no audio thread ever builds one; never
// freed, so no voice outlives its table at exit.
const SXFunctionTable& kSawtooth = *MakeSawtooth();
const SXFunctionTable& kSquare = *MakeSquare();
const SXFunctionTable& kSine = *MakeSine();
} // namespace

const SXFunctionTable& SXSynthSawtooth() { return kSawtooth; }
const SXFunctionTable& SXSynthSquare() { return kSquare; }
const SXFunctionTable& SXSynthSine() { return kSine; }
