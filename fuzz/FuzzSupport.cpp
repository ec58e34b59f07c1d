/*
 * Makes the process's own temporary folder its working folder and removes it at exit, and builds
 * the maker list and the one document lazily as function statics. FuzzMakers touches the folder
 * first and FuzzDocument touches the makers first, so whichever helper runs first, the setup
 * happens in the same order. A seed maker kept through FuzzGeneratedSeeds is written out at
 * initialization when PF_FUZZ_SEEDS_OUT names a folder.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "contraptions/Catalogue.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/ExportWave.h"
#include "support/QuietDialogs.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path folder = [] {
    // The process id keeps parallel fuzzer workers out of each other's folders.
    fs::path f = fs::temp_directory_path() / ("pf-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(f);
    // Names a document gives relative to the working folder stay in ours.
    fs::current_path(f);
    // A capturing lambda cannot be passed to atexit, so the path is rebuilt from the same process
    // id; the error code keeps a failed removal from throwing at exit.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("pf-fuzz-" + std::to_string(::getpid())), ec);
    });
    return f;
  }();
  return folder;
}

// Only the most recently constructed FuzzGeneratedSeeds is kept; null yields no seeds.
FuzzSeedMaker seedMaker = nullptr;

} // namespace

std::string FuzzPath(std::string_view name) { return (Folder() / name).string(); }

void WriteFuzzFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFuzzFile(const std::string& path, std::string_view text) {
  WriteFuzzFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

const std::vector<PFContraptionMaker*>& FuzzMakers() {
  static const std::vector<PFContraptionMaker*> makers = [] {
    Folder();
    RegisterAllContraptionMakers();
    std::vector<PFContraptionMaker*> all;
    PFContraptionFactory& factory = ContraptionFactory();
    for (int i = 0; i < factory.GetMakerCount(); ++i) all.push_back(factory.GetMaker(i));
    return all;
  }();
  return makers;
}

PFDocument& FuzzDocument() {
  static QuietDialogs dialogs;
  static PFDocument* document = [] {
    FuzzMakers();
    return CreateDocument(&dialogs, nullptr);
  }();
  return *document;
}

PFContraption* FuzzContraption(PFContraptionMaker& maker) {
  PFDocument& doc = FuzzDocument();
  doc.New();
  PFContraptionFactory& factory = ContraptionFactory();
  for (int i = 0; i < factory.GetMakerCount(); ++i)
    if (factory.GetMaker(i) == &maker) return doc.NewContraption(i);
  return nullptr;
}

void FuzzPlay(int blocks) {
  static std::vector<std::int16_t> buffer;
  // The buffer holds two samples per frame and 256 frames per block, e.g. 4 blocks need 2048
  // samples; it stays static so later calls reuse it.
  buffer.resize(std::size_t(blocks) * 2 * 256);
  RenderChunk(FuzzDocument(), buffer.data(), std::uint32_t(blocks) * 256);
}

void FuzzFail(const char* what, std::string_view expected, std::string_view got) {
  // The %.*s precision prints exactly each view's size, so the views need no terminating null.
  std::fprintf(stderr, "\n*** %s\n--- expected (%zu bytes):\n%.*s\n--- got (%zu bytes):\n%.*s\n", what,
               expected.size(), int(expected.size()), expected.data(), got.size(), int(got.size()),
               got.data());
  std::abort();
}

FuzzGeneratedSeeds::FuzzGeneratedSeeds(FuzzSeedMaker maker) { seedMaker = maker; }

std::vector<std::string> FuzzSeeds() { return seedMaker ? seedMaker() : std::vector<std::string>{}; }

// libFuzzer calls this once before the campaign; the replay does too.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("PF_FUZZ_SEEDS_OUT"); out && *out) {
    fs::create_directories(out);
    int n = 0;
    // Seeds are written as generated-0, generated-1 and so on, in the order FuzzSeeds returns
    // them.
    for (const std::string& seed : FuzzSeeds())
      WriteFuzzFile((fs::path(out) / ("generated-" + std::to_string(n++))).string(), seed);
  }
  return 0;
}
