#pragma once
// A document of the test's own with SoundOut in it (the current one while it
// lives), and small wave files written byte by byte.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "contraptions/Catalogue.h"
#include "engine/Document.h"
#include "support/QuietDialogs.h"

namespace enginedialogs {

using NoDocDialogs = QuietDialogs;

struct SoundOutDocument {
  SoundOutDocument() {
    RegisterAllContraptionMakers();
    doc = std::make_unique<PFDocument>(&dialogs, nullptr);
    soundOut = doc->NewContraptionNamed("SoundOut", {});
  }
  NoDocDialogs dialogs;
  std::unique_ptr<PFDocument> doc;
  PFContraption* soundOut = nullptr;
};

inline void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A PCM wave file of `frames` silent frames.
inline void WriteWave(const std::string& path, std::uint32_t rate, int bits, int channels,
                      std::uint32_t frames) {
  const std::uint32_t align = std::uint32_t(channels * bits / 8);
  const std::uint32_t data = frames * align;
  std::vector<std::uint8_t> b;
  for (char c : std::string("RIFF")) b.push_back(std::uint8_t(c));
  Put(b, 36 + data, 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(std::uint8_t(c));
  Put(b, 16, 4);
  Put(b, 1, 2);
  Put(b, std::uint32_t(channels), 2);
  Put(b, rate, 4);
  Put(b, rate * align, 4);
  Put(b, align, 2);
  Put(b, std::uint32_t(bits), 2);
  for (char c : std::string("data")) b.push_back(std::uint8_t(c));
  Put(b, data, 4);
  b.resize(b.size() + data, bits == 8 ? 128 : 0);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

} // namespace enginedialogs
