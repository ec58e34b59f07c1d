// The contraption types built into the program, registered from one list so
// the factory (and with it the "New" menu) keeps the catalogue's order.
#pragma once

#include <array>
#include <string>
#include <utility>

// GUI thread, at start-up before other threads run (tests call it too); later
// calls do nothing. "TestGen" comes first, then the input/output types, then
// the library's types. Call this instead of RegisterBuiltinMakers, which it
// calls itself: registering the input/output types first would put them
// before "TestGen".
void RegisterAllContraptionMakers();

// The sizes of the busses and mixers (inputs, or stereo pairs), smallest
// first: the order of each family in the "New" menu.
using PFFamilySizes = std::integer_sequence<int, 2, 3, 4, 6, 8, 12>;
template <int... N> constexpr std::array<int, sizeof...(N)> PFSizesOf(std::integer_sequence<int, N...>) {
  return {N...};
}
inline constexpr auto FamilySizes = PFSizesOf(PFFamilySizes{});

// One size's type name from its family's pattern: ("M%dMixer", 8) is "M8Mixer".
std::string FamilyTypeName(const char* pattern, int size);
