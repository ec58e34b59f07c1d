// What the harnesses share: a private folder for the files they feed the
// program, the one document, the registered contraption types, and the
// failure of an oracle (a check that holds for every input, bad or good).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PFContraption;
class PFContraptionMaker;
class PFDocument;

// A file in the harness's own temporary folder, removed at exit.
std::string FuzzPath(std::string_view name);
void WriteFuzzFile(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteFuzzFile(const std::string& path, std::string_view text);

// Every registered contraption type, the library's included; the document
// that the harnesses open, paste into and play. Its messages go nowhere.
const std::vector<PFContraptionMaker*>& FuzzMakers();
PFDocument& FuzzDocument();
// A fresh contraption of the type in the empty document; null when the type
// makes none now.
PFContraption* FuzzContraption(PFContraptionMaker& maker);
// Plays `blocks` blocks of the document as the offline render does.
void FuzzPlay(int blocks);

// An oracle failed: prints what and both texts, then aborts, which the fuzzer
// and the replay report as a finding.
[[noreturn]] void FuzzFail(const char* what, std::string_view expected, std::string_view got);

// Inputs a harness makes itself, so that types registered later are covered
// with no seed written by hand: the replay feeds them, and the campaign
// writes them into its corpus (the folder in $PF_FUZZ_SEEDS_OUT).
using FuzzSeedMaker = std::vector<std::string> (*)();
struct FuzzGeneratedSeeds {
  explicit FuzzGeneratedSeeds(FuzzSeedMaker maker);
};
std::vector<std::string> FuzzSeeds();
