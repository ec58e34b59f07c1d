#include "engine/WaveOutFile.h"

#include "WaveTestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace wavetest;

namespace {

// Stereo frames whose samples tell their frame and channel: frame f is (f, -f - 1), offset by base.
std::vector<std::int16_t> Frames(std::uint32_t count, int base = 0) {
  std::vector<std::int16_t> v;
  for (std::uint32_t f = 0; f < count; ++f) {
    v.push_back(static_cast<std::int16_t>(base + int(f)));
    v.push_back(static_cast<std::int16_t>(-base - int(f) - 1));
  }
  return v;
}

class WaveOutFileTest : public ::testing::Test {
protected:
  // A finished 1000-frame stereo recording.
  std::string Recording() {
    const std::string path = dir.File("take.wav");
    PFWaveOutFile w(path, 44100, 2, true);
    EXPECT_TRUE(w.HasFile());
    EXPECT_EQ(w.WriteFrames(Frames(1000).data(), 1000), 1000);
    return path;
  }

  TempDir dir;
};

} // namespace

TEST_F(WaveOutFileTest, NewFileHasTheCanonicalHeaderAfterDestruction) {
  const Bytes b = ReadBytes(Recording());
  ASSERT_EQ(b.size(), 4044u);
  Bytes header = Riff({Fmt(1, 2, 44100, 16), Chunk("data", {}, 4000)});
  Bytes expected(header.begin(), header.begin() + 44);
  expected[4] = 4036 & 0xFF;
  expected[5] = 4036 >> 8;
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 44), expected);
  EXPECT_EQ(Get32(b, 4), 4036u);
  EXPECT_EQ(Get32(b, 40), 4000u);
  EXPECT_EQ(b[44 + 4], 1);    // frame 1 left
  EXPECT_EQ(b[44 + 6], 0xFE); // frame 1 right, -2
  EXPECT_EQ(b[44 + 7], 0xFF);

  if (!HaveSox()) GTEST_SKIP() << "sox is not installed; the file was not checked by another reader";
  const std::string copy = dir.File("copy.raw");
  ASSERT_TRUE(Sox(dir.File("take.wav") + " -t raw " + copy));
  EXPECT_EQ(ReadBytes(copy), Bytes(b.begin() + 44, b.end()));
}

TEST_F(WaveOutFileTest, ReopeningContinuesAMatchingFile) {
  const std::string path = Recording();
  PFWaveOutFile w(path, 44100, 2, false);
  ASSERT_TRUE(w.HasFile());
  EXPECT_EQ(w.Length(), 1000u);
  EXPECT_EQ(w.Position(), 0u);
  EXPECT_EQ(w.WriteFrames(Frames(10, 500).data(), 10), 10);
  EXPECT_EQ(w.Length(), 1000u);

  std::vector<std::int16_t> back(2 * 12);
  w.Seek(0);
  EXPECT_EQ(w.ReadFrames(back.data(), 12), 12);
  EXPECT_EQ(back[0], 500);
  EXPECT_EQ(back[19], -510);
  EXPECT_EQ(back[20], 10); // frame 10 is the old recording
}

TEST_F(WaveOutFileTest, AFileOfAnotherFormatIsRefusedAndKept) {
  const std::string path = Recording();
  const Bytes original = ReadBytes(path);
  Bytes longFmt = Riff({Fmt(1, 2, 44100, 16, 2), Chunk("data", Samples16({1, 2, 3, 4}))});
  Bytes noData = Riff({Fmt(1, 2, 44100, 16)});
  Bytes notWave = Riff({Fmt(1, 2, 44100, 16), Chunk("data", Samples16({1, 2}))}, "AVI ");
  Bytes eightBit = Riff({Fmt(1, 2, 44100, 8), Chunk("data", {1, 2})});
  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t rate;
    std::uint16_t channels;
  };
  const Case cases[] = {{"48000 Hz asked", original, 48000, 2},
                        {"mono asked", original, 44100, 1},
                        {"18-byte fmt", longFmt, 44100, 2},
                        {"no data chunk", noData, 44100, 2},
                        {"not WAVE", notWave, 44100, 2},
                        {"8-bit", eightBit, 44100, 2},
                        {"truncated header", Bytes(original.begin(), original.begin() + 30), 44100, 2}};
  for (const Case& c : cases) {
    const std::string p = dir.File("other.wav");
    WriteBytes(p, c.bytes);
    {
      PFWaveOutFile w(p, c.rate, c.channels, false);
      EXPECT_FALSE(w.HasFile()) << c.what;
    }
    EXPECT_EQ(ReadBytes(p), c.bytes) << c.what;
  }
}

TEST_F(WaveOutFileTest, SeekPastTheEndAppends) {
  const std::string path = Recording();
  {
    PFWaveOutFile w(path, 44100, 2, false);
    w.Seek(5000);
    EXPECT_EQ(w.Position(), 1000u);
    EXPECT_EQ(w.WriteFrames(Frames(10, 2000).data(), 10), 10);
    EXPECT_EQ(w.Length(), 1010u);
  }
  const Bytes b = ReadBytes(path);
  EXPECT_EQ(b.size(), 44u + 1010 * 4);
  EXPECT_EQ(Get32(b, 40), 1010u * 4);
  EXPECT_EQ(b[44 + 1000 * 4], 2000 & 0xFF);
}

TEST_F(WaveOutFileTest, ReadFramesStopsAtTheLengthAndZeroesTheRest) {
  PFWaveOutFile w(Recording(), 44100, 2, false);
  std::vector<std::int16_t> buf(2 * 100, 77);
  w.Seek(950);
  EXPECT_EQ(w.ReadFrames(buf.data(), 100), 50);
  EXPECT_EQ(buf[0], 950);
  EXPECT_EQ(buf[99], -1000);
  for (std::size_t i = 100; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;
  EXPECT_EQ(w.Position(), 1000u);

  std::fill(buf.begin(), buf.end(), 77);
  EXPECT_EQ(w.ReadFrames(buf.data(), 100), 0);
  for (std::int16_t s : buf) ASSERT_EQ(s, 0);
}

TEST_F(WaveOutFileTest, RestartEmptiesAndUpdateHeaderKeepsThePosition) {
  const std::string path = Recording();
  PFWaveOutFile w(path, 44100, 2, false);
  w.Restart();
  EXPECT_TRUE(w.HasFile());
  EXPECT_EQ(w.Length(), 0u);
  Bytes b = ReadBytes(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(Get32(b, 4), 0u);
  EXPECT_EQ(Get32(b, 40), 0u);
  w.Restart(); // empty: nothing to do
  EXPECT_TRUE(w.HasFile());

  w.WriteFrames(Frames(300).data(), 300);
  w.Seek(100);
  w.UpdateHeader();
  b = ReadBytes(path);
  EXPECT_EQ(Get32(b, 4), 36u + 1200);
  EXPECT_EQ(Get32(b, 40), 1200u);
  EXPECT_EQ(w.Position(), 100u);
  std::int16_t frame[2];
  EXPECT_EQ(w.ReadFrames(frame, 1), 1);
  EXPECT_EQ(frame[0], 100);
}

TEST_F(WaveOutFileTest, OtherChunksAndACutShortRecording) {
  // An odd-sized chunk (with its pad byte) before "data", and a data size that claims
  // more than the file holds: only the frames present count.
  const std::string path = dir.File("cut.wav");
  Bytes b = Riff({Chunk("LIST", {'a', 'b', 'c'}), Fmt(1, 2, 44100, 16),
                  Chunk("data", Samples16({1, -1, 2, -2, 3, -3}), 400)});
  WriteBytes(path, b);
  PFWaveOutFile w(path, 44100, 2, false);
  ASSERT_TRUE(w.HasFile());
  EXPECT_EQ(w.Length(), 3u);
  std::int16_t frames[8];
  EXPECT_EQ(w.ReadFrames(frames, 4), 3);
  EXPECT_EQ(frames[4], 3);
  EXPECT_EQ(frames[6], 0);
}

TEST_F(WaveOutFileTest, ChunksAfterTheDataStayIntactWhenAppending) {
  // A take from another program with a comment after its data.
  const std::string path = dir.File("tagged.wav");
  if (!HaveSox() || !Sox("-n -r 44100 -c 2 -b 16 " + path + " synth 0.01 sine 440"))
    WriteBytes(path, Riff({Fmt(1, 2, 44100, 16), Chunk("data", Bytes(441 * 4, 0x21))}));
  Bytes original = ReadBytes(path);
  ASSERT_EQ(Get32(original, 40), 441u * 4);
  Bytes info{'I', 'N', 'F', 'O'};
  const Bytes comment = Chunk("ICMT", {'f', 'i', 'r', 's', 't', ' ', 't', 'a', 'k', 'e', 0});
  info.insert(info.end(), comment.begin(), comment.end());
  const Bytes list = Chunk("LIST", info);
  original.insert(original.end(), list.begin(), list.end());
  const std::uint32_t riff = std::uint32_t(original.size() - 8);
  std::memcpy(original.data() + 4, &riff, 4);
  WriteBytes(path, original);

  auto check = [&](std::uint32_t frames, const char* when) {
    const Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 44 + frames * 4 + list.size()) << when;
    EXPECT_EQ(Get32(b, 4), b.size() - 8) << when;
    EXPECT_EQ(Get32(b, 40), frames * 4) << when;
    EXPECT_EQ(Bytes(b.end() - std::ptrdiff_t(list.size()), b.end()), list) << when;
    if (frames >= 441) {
      EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 44 + 441 * 4),
                Bytes(original.begin() + 44, original.begin() + 44 + 441 * 4))
          << when;
    }
  };
  {
    PFWaveOutFile w(path, 44100, 2, false);
    ASSERT_TRUE(w.HasFile());
    EXPECT_EQ(w.Length(), 441u);
    w.Seek(w.Length());
    EXPECT_EQ(w.WriteFrames(Frames(1000).data(), 1000), 1000);
    std::int16_t frame[2];
    w.Seek(441);
    EXPECT_EQ(w.ReadFrames(frame, 1), 1);
    EXPECT_EQ(frame[1], -1);
  }
  check(1441, "after appending");
  if (HaveSox()) {
    const std::string raw = dir.File("tagged.raw");
    ASSERT_TRUE(Sox(path + " -t raw " + raw));
    EXPECT_EQ(ReadBytes(raw).size(), 1441u * 4);
  }
  const Bytes appended = ReadBytes(path);
  {
    PFWaveOutFile w(path, 44100, 2, false); // played, not recorded: nothing changes
    std::int16_t frames[8];
    w.ReadFrames(frames, 4);
  }
  EXPECT_EQ(ReadBytes(path), appended);
  {
    PFWaveOutFile w(path, 44100, 2, false);
    EXPECT_EQ(w.Length(), 1441u); // the chunk is not taken for frames
    w.Seek(w.Length());
    w.WriteFrames(Frames(9).data(), 9);
    w.UpdateHeader();
    check(1450, "after the header is brought up to date");
    w.Restart();
    check(0, "after a restart");
    w.WriteFrames(Frames(5).data(), 5);
  }
  check(5, "after recording anew");
}

TEST_F(WaveOutFileTest, FramesAfterAnUnfinishedHeaderAreNoChunk) {
  // The header says no data (never brought up to date), and frames follow it.
  const std::string path = dir.File("unfinished.wav");
  WriteBytes(path, Riff({Fmt(1, 2, 44100, 16), Chunk("data", Samples16({1000, -1000, 2000, -2000}), 0)}));
  {
    PFWaveOutFile w(path, 44100, 2, false);
    ASSERT_TRUE(w.HasFile());
    EXPECT_EQ(w.Length(), 0u);
    w.WriteFrames(Frames(3).data(), 3);
  }
  const Bytes b = ReadBytes(path);
  ASSERT_EQ(b.size(), 44u + 12);
  EXPECT_EQ(Get32(b, 40), 12u);
}

TEST_F(WaveOutFileTest, OnlyRegularFilesAreOpened) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (bool truncate : {false, true}) {
    EXPECT_FALSE(PFWaveOutFile(fifo, 44100, 2, truncate).HasFile());
    EXPECT_FALSE(PFWaveOutFile(dir.path.string(), 44100, 2, truncate).HasFile());
    EXPECT_FALSE(PFWaveOutFile(dir.File("no/such/folder.wav"), 44100, 2, truncate).HasFile());
  }
  EXPECT_FALSE(PFWaveOutFile(dir.File("zero.wav"), 44100, 0, true).HasFile());
}

// A writer left without a file says why: in the system's own words where the
// system refused, in ours where the writer did.
TEST_F(WaveOutFileTest, AWriterWithoutAFileSaysWhy) {
  const std::string take = Recording();
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string mono = dir.File("mono.wav");
  WriteBytes(mono, Riff({Fmt(1, 1, 44100, 16), Chunk("data", Samples16({1, 2}))}));
  const struct {
    std::string path;
    int error;
    const char* text;
  } cases[] = {
      {dir.File("no/such/take.wav"), ENOENT, "No such file or directory"},
      {take + "/take.wav", ENOTDIR, "Not a directory"},
      {fifo, PFWaveOutFile::NotARegularFile, "Not a regular file"},
      {mono, PFWaveOutFile::OtherFormat, "A wave file of another format"},
      {take, 0, nullptr},
  };
  for (const auto& c : cases) {
    PFWaveOutFile w(c.path, 44100, 2, false);
    EXPECT_EQ(w.HasFile(), c.error == 0) << c.path;
    EXPECT_EQ(w.Error(), c.error) << c.path;
    if (c.text) {
      EXPECT_EQ(PFWaveOutFile::ErrorText(c.error), c.text);
    }
  }

  // Restart cannot make the file again once its folder is gone.
  std::filesystem::create_directories(dir.path / "gone");
  const std::string lost = dir.File("gone/take.wav");
  std::filesystem::copy_file(take, lost);
  PFWaveOutFile w(lost, 44100, 2, false);
  ASSERT_TRUE(w.HasFile());
  std::filesystem::remove_all(dir.path / "gone");
  w.Restart();
  EXPECT_FALSE(w.HasFile());
  EXPECT_EQ(w.Error(), ENOENT);
}

// Another user's link in a sticky folder anyone may write to, as /tmp is, is
// not followed, whatever the system's own setting: neither to a take of the
// user's, which stays as it was, nor to a file not made yet, which is not
// made; nor when such a link stands, by the time Restart makes the file
// again, where the user's own file was. The user's own link there is followed.
TEST_F(WaveOutFileTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const std::string take = Recording();
  const Bytes before = ReadBytes(take);
  const std::filesystem::path shared = dir.path / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  auto plant = [](const std::string& to, const std::filesystem::path& link) {
    std::filesystem::create_symlink(to, link);
    return ::lchown(link.c_str(), 4242, 4242) == 0;
  };
  ASSERT_TRUE(plant(take, shared / "take.wav"));
  ASSERT_TRUE(plant(dir.File("new.wav"), shared / "new.wav"));
  for (const char* name : {"take.wav", "new.wav"})
    for (bool truncate : {false, true}) {
      SCOPED_TRACE(std::string(name) + (truncate ? ", emptied" : ", continued"));
      PFWaveOutFile w((shared / name).string(), 44100, 2, truncate);
      EXPECT_FALSE(w.HasFile());
      EXPECT_EQ(w.Error(), PFWaveOutFile::ForeignLinkInSharedFolder);
    }
  EXPECT_EQ(PFWaveOutFile::ErrorText(PFWaveOutFile::ForeignLinkInSharedFolder),
            "Link in a shared folder belongs to someone else");
  EXPECT_EQ(ReadBytes(take), before);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.wav")));

  const std::string mine = (shared / "mine.wav").string();
  std::filesystem::copy_file(take, mine);
  PFWaveOutFile w(mine, 44100, 2, false);
  ASSERT_TRUE(w.HasFile());
  std::filesystem::remove(mine);
  ASSERT_TRUE(plant(take, mine));
  w.Restart();
  EXPECT_FALSE(w.HasFile());
  EXPECT_EQ(w.Error(), PFWaveOutFile::ForeignLinkInSharedFolder);
  EXPECT_EQ(ReadBytes(take), before);

  std::filesystem::create_symlink(take, shared / "own.wav");
  PFWaveOutFile own((shared / "own.wav").string(), 44100, 2, false);
  ASSERT_TRUE(own.HasFile());
  EXPECT_EQ(own.Length(), 1000u);
  own.Restart();
  ASSERT_TRUE(own.HasFile());
  EXPECT_EQ(own.Length(), 0u);
  own.Close();
  EXPECT_EQ(ReadBytes(take).size(), 44u) << "emptied through the link";
  EXPECT_TRUE(std::filesystem::is_symlink(shared / "own.wav"));
}

// The kernel's rule for regular files in a sticky folder anyone may write to
// (fs.protected_regular), applied whatever the system's own setting: another
// user's file there, which may have been put at the take's name for the user
// to record into, is neither continued nor emptied, and not one of its bytes
// changes. The user's own file, the folder owner's, and another user's file
// in an ordinary folder are recorded into as the kernel allows.
TEST_F(WaveOutFileTest, AnotherUsersFileInASharedFolderIsNeverOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const uid_t me = ::geteuid();
  const uid_t other = 4242;
  const uid_t folderOwner = 4343;
  const Bytes empty = Riff({Fmt(1, 2, 44100, 16), Chunk("data", {})});
  const struct {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, fileOwner;
    bool opened;
  } cases[] = {
      {"another user's file in a shared folder", 01777, me, other, false},
      {"another user's file in a shared folder of a third", 01777, folderOwner, other, false},
      {"the user's own file in a shared folder", 01777, folderOwner, me, true},
      {"the folder owner's file in a shared folder", 01777, folderOwner, folderOwner, true},
      {"another user's file in their own open folder", 0777, other, other, true},
      {"another user's file in a third's open folder", 0777, folderOwner, other, true},
  };
  int n = 0;
  for (const auto& c : cases)
    for (bool truncate : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (truncate ? ", emptied" : ", continued"));
      const std::filesystem::path folder = dir.path / std::to_string(n++);
      std::filesystem::create_directories(folder);
      const std::string take = (folder / "take.wav").string();
      WriteBytes(take, empty);
      ASSERT_EQ(::chown(take.c_str(), c.fileOwner, c.fileOwner), 0);
      ASSERT_EQ(::chmod(take.c_str(), 0666), 0);
      ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
      {
        PFWaveOutFile w(take, 44100, 2, truncate);
        EXPECT_EQ(w.HasFile(), c.opened);
        EXPECT_EQ(w.Error(), c.opened ? 0 : PFWaveOutFile::ForeignFileInSharedFolder);
        if (w.HasFile()) {
          EXPECT_EQ(w.WriteFrames(Frames(10).data(), 10), 10);
        }
      }
      EXPECT_EQ(ReadBytes(take).size(), c.opened ? 84u : 44u);
      struct stat st {};
      ASSERT_EQ(::stat(take.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.fileOwner);
      EXPECT_EQ(st.st_mode & 07777, 0666u);
    }
  EXPECT_EQ(PFWaveOutFile::ErrorText(PFWaveOutFile::ForeignFileInSharedFolder),
            "File in a shared folder belongs to someone else");

  // Another user's file put at the name after the user's own take was
  // removed, by the time Overwrite makes the take again, is left untouched.
  const std::filesystem::path shared = dir.path / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string mine = (shared / "take.wav").string();
  PFWaveOutFile w(mine, 44100, 2, true);
  ASSERT_TRUE(w.HasFile());
  ASSERT_EQ(w.WriteFrames(Frames(10).data(), 10), 10);
  std::filesystem::remove(mine);
  const Bytes planted = Riff({Fmt(1, 2, 44100, 16), Chunk("data", Samples16({1, 2, 3, 4}))});
  WriteBytes(mine, planted);
  ASSERT_EQ(::chown(mine.c_str(), other, other), 0);
  w.Restart();
  EXPECT_FALSE(w.HasFile());
  EXPECT_EQ(w.Error(), PFWaveOutFile::ForeignFileInSharedFolder);
  EXPECT_EQ(ReadBytes(mine), planted);
}
