// The one writer of sound files: 16-bit PCM wave files with the canonical 44-byte
// header, created empty or continued when an existing file has exactly the format
// asked for, then written, overwritten, appended to, sought in and read back. Chunks
// an existing file has after its data stay after the data, however much it grows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/types.h>

class PFWaveOutFile {
public:
  // Opens the file at path when it is a wave file of exactly this format (and truncate
  // is false), else creates or empties it. Without a usable regular file HasFile() is
  // false and the writer is to be discarded; an existing file that does not match is
  // left as it was. Links are followed as a save follows them (FileBehindLinks):
  // another user's link in a sticky folder anyone may write to is refused, and so
  // is another user's file there, unless the folder is theirs. Sound-file
  // users: SoundOut (audio thread or GUI under the graph lock) and the export (GUI
  // thread, audio stopped); the writer has no lock.
  PFWaveOutFile(const std::string& path, std::int32_t sampleRate, std::uint16_t channels, bool truncate);
  // Closes as Close does.
  ~PFWaveOutFile();
  PFWaveOutFile(const PFWaveOutFile&) = delete;
  PFWaveOutFile& operator=(const PFWaveOutFile&) = delete;

  bool HasFile() const { return file != nullptr; }
  // Why the constructor or Restart left no file: the errno of the call that failed,
  // or one of these; 0 when they made or opened one.
  static constexpr int NotARegularFile = -1;
  static constexpr int OtherFormat = -2;
  static constexpr int ForeignLinkInSharedFolder = -3;
  static constexpr int ForeignFileInSharedFolder = -4;
  int Error() const { return error; }
  // The reason an Error() value stands for, as the system words its own ("No such
  // file or directory"). Not for the audio thread.
  static std::string ErrorText(int error);
  std::uint32_t Position() const { return position; }
  std::uint32_t Length() const { return length; }
  std::int32_t SampleRate() const { return sampleRate; }
  std::int32_t Channels() const { return channels; }

  // Moves to a frame, clamped to the length.
  void Seek(std::uint32_t frame);
  // Empties a non-empty file, leaving a fresh header. Loses the file if it cannot be made
  // again, or a link, or a file the writer may not open, now stands at the name the
  // links led to.
  void Restart();
  // Reads up to count frames at the position into buffer (room for count frames); the
  // frames after those read are zeroed. Returns the frames read.
  std::int32_t ReadFrames(std::int16_t* buffer, std::uint32_t count);
  // Writes count frames at the position. Returns the frames written: count, or fewer
  // when the disk refuses them or the file would outgrow a wave file's 4 GiB limit.
  std::int32_t WriteFrames(const std::int16_t* buffer, std::uint32_t count);
  // Writes the RIFF and data sizes for the present contents, and the chunks kept from
  // after the old data right after the data; the position stays. False when the disk
  // refused any of it, or frames written before that were still buffered.
  bool UpdateHeader();
  // Brings the header up to date and closes the file; HasFile() is false afterwards.
  // False when the file is not complete on the disk: frames are buffered until here,
  // so a full disk may show only now.
  bool Close();

private:
  // Creates or empties the file at the path with a fresh header; no file when it cannot.
  void Create();
  // The file at the path, opened for reading and writing (made empty when `create`),
  // when it is a regular file the folder lets the user record into; nothing, with the
  // error set, otherwise.
  std::FILE* Open(bool create);
  // Whether the folder lets the user write into a file or through a link of this
  // owner: in a sticky folder anyone may write to (/tmp), only the user's own and
  // the folder owner's, as the kernel's fs.protected_regular and
  // fs.protected_symlinks have it; elsewhere any.
  bool FolderAllows(uid_t owner) const;
  // Why the file cannot be opened where the system refused it: a link at the path
  // (put there since the writer was made, and never followed), or another user's
  // file in a sticky folder anyone may write to. 0 when neither stands there.
  int RefusalAtName() const;
  bool WriteFreshHeader();
  bool AcceptExisting();
  bool SeekToPosition();
  bool ChunksUpToEnd(std::int64_t from, std::int64_t end);

  // Chunks after the data are held here and written back after it; an existing file
  // with more than this after its data is not taken on.
  static constexpr std::int64_t MaxTailBytes = 16 << 20;
  std::vector<unsigned char> tail;
  std::int64_t tailPlace = -1; // where the file holds them intact, or -1

  std::uint32_t position = 0;
  std::uint32_t length = 0;
  std::string path;   // the file the links lead to
  std::string folder; // the folder holding it
  std::int32_t sampleRate;
  std::int32_t channels;
  std::FILE* file = nullptr;
  int error = 0;
  std::int64_t riffSizePlace = 4;
  std::int64_t dataSizePlace = 40;
  std::int64_t dataStart = 44;
  std::uint32_t maxLength = 0; // frames that fit below the 32-bit RIFF size
};
