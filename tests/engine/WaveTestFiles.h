// Small wave files built byte by byte, a scratch folder, and sox for files made by
// another program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace wavetest {

using Bytes = std::vector<unsigned char>;

class TempDir {
public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder, removed whole: a parameterised test's names hold "/".
    std::string name =
        "pf-wave-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return (path / name).string(); }

  std::filesystem::path path;
};

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// A chunk with its pad byte when the size is odd; declaredSize overrides the size field.
inline Bytes Chunk(const std::string& id, const Bytes& contents, std::int64_t declaredSize = -1) {
  Bytes b(id.begin(), id.end());
  Put32(b, declaredSize < 0 ? std::uint32_t(contents.size()) : std::uint32_t(declaredSize));
  b.insert(b.end(), contents.begin(), contents.end());
  if (contents.size() % 2) b.push_back(0);
  return b;
}

inline Bytes Fmt(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                 std::size_t extraBytes = 0) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  b.resize(b.size() + extraBytes, 0);
  return Chunk("fmt ", b);
}

inline Bytes Samples16(const std::vector<int>& values) {
  Bytes b;
  for (int v : values) Put16(b, static_cast<std::uint32_t>(v));
  return b;
}

// "RIFF" + size + form + the chunks, in the order given.
inline Bytes Riff(const std::vector<Bytes>& chunks, const std::string& form = "WAVE") {
  Bytes body(form.begin(), form.end());
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  Put32(b, std::uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool HaveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

// Runs sox with the arguments; true when it succeeded.
inline bool Sox(const std::string& args) {
  return std::system(("sox " + args + " 2>/dev/null").c_str()) == 0;
}

} // namespace wavetest
