/*
 * Adds the bus inputs into the outputs with no scaling. Each Process walks the inlets in order,
 * assigns the first connected one to the output, adds the rest, and fills with silence when none
 * is connected. An unconnected inlet is told by its address being the shared SXSilentSignal.
 */
#include "contraptions/Busses.h"

// The first connected input is copied, later ones added: nothing is cleared
// first, and an unconnected inlet costs one comparison.
void PFMonoBuss::Process() {
  SXSignal& out = OutletSignal(0);
  bool written = false;
  for (int i = 0; i < InletCount(); ++i) {
    const SXSignal& in = InletSignal(i);
    // Compares addresses, not samples, so a connected inlet that carries silence still counts as
    // written.
    if (&in == &SXSilentSignal) continue;
    if (written)
      out.Add(in);
    else
      out.Assign(in);
    written = true;
  }
  // The only place the outlet is cleared: when no inlet wrote to it.
  if (!written) out.Fill(0.0f);
}

void PFStereoBuss::Process() {
  SXSignal& outL = OutletSignal(0);
  SXSignal& outR = OutletSignal(1);
  bool written = false;
  // The bound 2k + 1 < count skips an odd last inlet that has no partner.
  for (int k = 0; 2 * k + 1 < InletCount(); ++k) {
    const SXSignal& inL = InletSignal(2 * k);
    const SXSignal& inR = InletSignal(2 * k + 1);
    const bool left = &inL != &SXSilentSignal, right = &inR != &SXSilentSignal;
    if (!left && !right) continue;
    const SXSignal& l = left ? inL : inR;
    const SXSignal& r = right ? inR : inL;
    if (written) {
      outL.Add(l);
      outR.Add(r);
    } else {
      outL.Assign(l);
      outR.Assign(r);
    }
    written = true;
  }
  if (!written) {
    outL.Fill(0.0f);
    outR.Fill(0.0f);
  }
}
