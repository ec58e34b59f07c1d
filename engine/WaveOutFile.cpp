#include "engine/WaveOutFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"

namespace {

void Put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

std::uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

bool ReadExact(std::FILE* f, void* to, std::size_t n) { return std::fread(to, 1, n, f) == n; }

bool WriteU32At(std::FILE* f, std::int64_t place, std::uint32_t v) {
  unsigned char b[4];
  Put32(b, v);
  return ::fseeko(f, place, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

// A path that exists must be a regular file: never write into a device or a FIFO.
bool MayOpen(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

// Host-order frames to little-endian bytes and back, in place of a plain copy on big-endian hosts.
void SwapIfBigEndian(std::int16_t* s, std::size_t n) {
  if constexpr (std::endian::native == std::endian::big)
    for (std::size_t i = 0; i < n; ++i) {
      const auto u = static_cast<std::uint16_t>(s[i]);
      s[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
    }
}

} // namespace

PFWaveOutFile::PFWaveOutFile(const std::string& path, std::int32_t sampleRate, std::uint16_t channels,
                             bool truncate)
    : path(path), sampleRate(sampleRate), channels(channels) {
  if (channels == 0 || sampleRate <= 0 || path.empty()) {
    error = EINVAL;
    return;
  }
  // Links are followed as a save follows them, never one another user put in
  // /tmp, whatever the system's own setting. The name they lead to is kept,
  // so that Restart, on the audio thread, opens it again without them.
  std::error_code ec;
  const std::optional<std::filesystem::path> resolved = FileBehindLinks(path, ec);
  if (!resolved) {
    error = ec == FileError::ForeignLinkInSharedFolder ? ForeignLinkInSharedFolder : ec.value();
    return;
  }
  this->path = resolved->string();
  folder = resolved->has_parent_path() ? resolved->parent_path().string() : ".";
  if (!MayOpen(this->path)) {
    error = NotARegularFile;
    return;
  }
  // The data size field is 32 bits, and the RIFF size counts 36 more header bytes.
  maxLength = static_cast<std::uint32_t>((0xFFFFFFFFull - 36) / (std::uint64_t(channels) * 2));
  if (!truncate) {
    file = Open(false);
    if (file) {
      if (!AcceptExisting()) {
        std::fclose(file);
        file = nullptr;
        error = OtherFormat;
      }
      return;
    }
  }
  Create();
}

std::FILE* PFWaveOutFile::Open(bool create) {
  errno = 0;
  // Never through a link put at the name since it was found. Emptied only
  // once the file opened is known to be one the user may record into: a file
  // another user put in /tmp keeps every byte, whatever the system's setting.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) {
    // The system words a link or a file refused with O_CREAT in a sticky
    // folder as a lack of permission; what stands there says what it is.
    const int refused = LastFileError().value();
    const int at = RefusalAtName();
    error = at ? at : refused;
    return nullptr;
  }
  // Judged by the file opened, not by its name, which may be another's by now.
  struct stat st {};
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) != 0)
    error = LastFileError().value();
  else if (!S_ISREG(st.st_mode))
    error = NotARegularFile;
  else if (!FolderAllows(st.st_uid))
    error = ForeignFileInSharedFolder;
  else if (create && ::ftruncate(fd, 0) != 0)
    error = LastFileError().value();
  else if (!(f = ::fdopen(fd, create ? "w+b" : "r+b")))
    error = LastFileError().value();
  if (!f) ::close(fd);
  return f;
}

bool PFWaveOutFile::FolderAllows(uid_t owner) const {
  if (owner == ::geteuid()) return true; // the common case, with no look at the folder
  // The kernel's rule for files there is its rule for links. A folder that
  // cannot be looked at allows nothing.
  struct stat dir {};
  return ::stat(folder.c_str(), &dir) == 0 && MayFollowLink(owner, dir.st_uid, dir.st_mode, ::geteuid());
}

int PFWaveOutFile::RefusalAtName() const {
  struct stat at {};
  if (::lstat(path.c_str(), &at) != 0) return 0;
  if (S_ISLNK(at.st_mode)) return FolderAllows(at.st_uid) ? ELOOP : ForeignLinkInSharedFolder;
  if (S_ISREG(at.st_mode) && !FolderAllows(at.st_uid)) return ForeignFileInSharedFolder;
  return 0;
}

void PFWaveOutFile::Create() {
  file = Open(true);
  if (file && !WriteFreshHeader()) {
    error = LastFileError().value();
    std::fclose(file);
    file = nullptr;
    return;
  }
  if (file) error = 0;
}

std::string PFWaveOutFile::ErrorText(int error) {
  switch (error) {
  case NotARegularFile:
    return std::error_code(FileError::NotARegularFile).message();
  case ForeignLinkInSharedFolder:
    return std::error_code(FileError::ForeignLinkInSharedFolder).message();
  case ForeignFileInSharedFolder:
    return "File in a shared folder belongs to someone else";
  case OtherFormat:
    return "A wave file of another format";
  default:
    return std::generic_category().message(error);
  }
}

PFWaveOutFile::~PFWaveOutFile() { Close(); }

bool PFWaveOutFile::Close() {
  if (!file) return false;
  const bool updated = UpdateHeader();
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return updated && closed;
}

bool PFWaveOutFile::WriteFreshHeader() {
  unsigned char h[44];
  const std::uint32_t blockAlign = std::uint32_t(channels) * 2;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 0);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, std::uint32_t(channels));
  Put32(h + 24, std::uint32_t(sampleRate));
  Put32(h + 28, std::uint32_t(sampleRate) * blockAlign);
  Put16(h + 32, blockAlign);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);
  riffSizePlace = 4;
  dataSizePlace = 40;
  dataStart = 44;
  position = length = 0;
  return ::fseeko(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, file) == 44 && std::fflush(file) == 0;
}

bool PFWaveOutFile::AcceptExisting() {
  struct stat st {};
  if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::int64_t fileSize = st.st_size;
  unsigned char b[16];
  if (!ReadExact(file, b, 12) || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return false;
  riffSizePlace = 4;

  // Walks chunks from the current place to the one named id; leaves the file after its size field.
  auto findChunk = [&](const char* id, std::uint32_t& size) {
    for (;;) {
      if (!ReadExact(file, b, 8)) return false;
      size = Get32(b + 4);
      if (std::memcmp(b, id, 4) == 0) return true;
      const std::int64_t next = ::ftello(file) + size + (size & 1);
      if (next > fileSize || ::fseeko(file, next, SEEK_SET) != 0) return false;
    }
  };

  std::uint32_t size = 0;
  if (!findChunk("fmt ", size) || size != 16 || !ReadExact(file, b, 16)) return false;
  const std::uint32_t blockAlign = std::uint32_t(channels) * 2;
  if (Get16(b) != 1 || Get16(b + 2) != std::uint32_t(channels) || Get32(b + 4) != std::uint32_t(sampleRate) ||
      Get32(b + 8) != std::uint32_t(sampleRate) * blockAlign || Get16(b + 12) != blockAlign ||
      Get16(b + 14) != 16)
    return false;
  if (!findChunk("data", size)) return false;
  dataSizePlace = ::ftello(file) - 4;
  dataStart = dataSizePlace + 4;
  // Chunks after the data (tags other programs wrote) are kept and moved along as
  // the data grows, so appending never writes over them.
  const std::int64_t tailStart = dataStart + std::int64_t(size) + (size & 1);
  if (tailStart < fileSize && ChunksUpToEnd(tailStart, fileSize)) {
    if (fileSize - tailStart > MaxTailBytes) return false;
    tail.resize(static_cast<std::size_t>(fileSize - tailStart));
    if (::fseeko(file, tailStart, SEEK_SET) != 0 || !ReadExact(file, tail.data(), tail.size())) return false;
    tailPlace = tailStart;
  }
  // The RIFF size counts everything after its own field, the tail included.
  const std::int64_t room = 0xFFFFFFFFll + 8 - dataStart - std::int64_t(tail.size());
  maxLength = static_cast<std::uint32_t>(std::clamp<std::int64_t>(room / blockAlign, 0, maxLength));
  // A header that claims more data than the file holds (a recording cut short) counts
  // only the frames that are really there.
  const std::uint64_t present = static_cast<std::uint64_t>(std::max<std::int64_t>(0, fileSize - dataStart));
  length = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::min<std::uint64_t>(size, present) / blockAlign, maxLength));
  position = 0;
  return true;
}

// Whether [from, end) is a run of whole chunks with readable names; the last may
// lack its pad byte. Anything else there (the frames of a recording whose header was
// never finished) is no chunk to keep.
bool PFWaveOutFile::ChunksUpToEnd(std::int64_t from, std::int64_t end) {
  unsigned char h[8];
  while (from < end) {
    if (end - from < 8 || ::fseeko(file, from, SEEK_SET) != 0 || !ReadExact(file, h, 8)) return false;
    for (int i = 0; i < 4; ++i)
      if (h[i] < 0x20 || h[i] > 0x7E) return false;
    const std::uint32_t size = Get32(h + 4);
    const std::int64_t contentsEnd = from + 8 + std::int64_t(size);
    if (contentsEnd > end) return false;
    from = contentsEnd == end ? end : contentsEnd + (size & 1);
  }
  return from == end;
}

bool PFWaveOutFile::SeekToPosition() {
  return ::fseeko(file, dataStart + std::int64_t(position) * channels * 2, SEEK_SET) == 0;
}

void PFWaveOutFile::Seek(std::uint32_t frame) {
  if (!file) return;
  position = std::min(frame, length);
  SeekToPosition();
}

void PFWaveOutFile::Restart() {
  if (!file || length == 0) return;
  std::fclose(file);
  Create();
  position = length = 0;
  // The new take keeps the chunks that followed the old one.
  tailPlace = -1;
  if (file && !tail.empty()) UpdateHeader();
}

std::int32_t PFWaveOutFile::ReadFrames(std::int16_t* buffer, std::uint32_t count) {
  std::uint32_t n = 0;
  if (file && position < length) {
    const std::uint32_t want = std::min(length - position, count);
    if (SeekToPosition())
      n = static_cast<std::uint32_t>(std::fread(buffer, std::size_t(channels) * 2, want, file));
    SwapIfBigEndian(buffer, std::size_t(n) * channels);
  }
  if (count > n) std::memset(buffer + std::size_t(n) * channels, 0, std::size_t(count - n) * channels * 2);
  position += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t PFWaveOutFile::WriteFrames(const std::int16_t* buffer, std::uint32_t count) {
  if (!file || !SeekToPosition()) return 0;
  count = std::min(count, maxLength - position);
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    n = std::fwrite(buffer, std::size_t(channels) * 2, count, file);
  } else {
    std::vector<std::int16_t> swapped(buffer, buffer + std::size_t(count) * channels);
    SwapIfBigEndian(swapped.data(), swapped.size());
    n = std::fwrite(swapped.data(), std::size_t(channels) * 2, count, file);
  }
  position += static_cast<std::uint32_t>(n);
  length = std::max(length, position);
  if (tailPlace >= 0 && dataStart + std::int64_t(position) * channels * 2 > tailPlace) tailPlace = -1;
  return static_cast<std::int32_t>(n);
}

bool PFWaveOutFile::UpdateHeader() {
  if (!file || std::fflush(file) != 0) return false;
  const std::int64_t end = dataStart + std::int64_t(length) * channels * 2;
  if (!tail.empty() && tailPlace != end) {
    // The kept chunks go right after the data, where frames written since may lie over them.
    if (::fseeko(file, end, SEEK_SET) != 0 || std::fwrite(tail.data(), 1, tail.size(), file) != tail.size() ||
        std::fflush(file) != 0)
      return false;
    // Frames beyond the length (a partial frame of the old data) would follow the chunks.
    if (::ftruncate(fileno(file), end + std::int64_t(tail.size())) != 0) return false;
    tailPlace = end;
  }
  if (::fseeko(file, 0, SEEK_END) != 0) return false;
  const std::int64_t fileLength = ::ftello(file);
  const bool sized = WriteU32At(file, riffSizePlace,
                                static_cast<std::uint32_t>(std::max<std::int64_t>(fileLength - 8, 0))) &&
                     WriteU32At(file, dataSizePlace, length * std::uint32_t(channels) * 2);
  const bool flushed = std::fflush(file) == 0;
  return SeekToPosition() && sized && flushed;
}
