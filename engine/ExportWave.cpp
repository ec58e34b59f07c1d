#include "engine/ExportWave.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/SigGraph.h"
#include "engine/Document.h"
#include "engine/IOPool.h"
#include "engine/SampleFile.h"
#include "engine/SoundIn.h"
#include "engine/SoundOut.h"
#include "engine/WaveOutFile.h"
#include "platform/Files.h"

namespace {

constexpr std::uint64_t Unlimited = ~std::uint64_t(0);
// The data size field and the RIFF size (36 header bytes more) are 32 bits.
constexpr std::uint64_t MaxWaveFrames = (0xFFFFFFFFull - 36) / 4;
// Far beyond any real render, yet exact in a double.
constexpr double MaxFrames = 9007199254740992.0;

PFSoundIn* PoolSoundIn() { return dynamic_cast<PFSoundIn*>(IOContraptionPool().GetSoundIn()); }

// What the export changes on the document and gives back at the end, however
// it ends.
class TransportKeeper {
public:
  explicit TransportKeeper(PFDocument& document)
      : document_(document), running_(document.IsClockRunning()),
        position_(std::trunc(document.GetClockPosition())) {}
  ~TransportKeeper() {
    if (running_) {
      document_.SetClockPosition(position_);
    } else {
      document_.StopClock();
      document_.SetClockPosition(0.0);
    }
  }
  TransportKeeper(const TransportKeeper&) = delete;
  TransportKeeper& operator=(const TransportKeeper&) = delete;

private:
  PFDocument& document_;
  bool running_;
  double position_;
};

// SoundIn's file as the live performance left it: the render plays it (from
// its start in the SoundIn mode, else from where it stands), and afterwards
// it stands where it stood, playing or not as before, so a recording that
// follows it goes on as if no export had run. Its play state comes back
// without a start of its own, which would rewind it.
class SoundInKeeper {
public:
  SoundInKeeper(PFSoundIn* in, bool fromStart) : in_(in) {
    if (!in_) return;
    location_ = in_->Location.GetValue();
    active_ = in_->Active.GetValue();
    activeChanged_ = in_->Active.IsChanged();
    if (!fromStart) return;
    in_->Location.SetValue(0.0);
    in_->Active.SetValue(false);
  }
  ~SoundInKeeper() {
    if (!in_) return;
    in_->Location.SetValue(location_); // a seek back to it at the next block
    in_->Active.SetValueQuiet(active_);
    if (activeChanged_)
      in_->Active.SetChanged();
    else
      in_->Active.ClearChanged();
  }
  SoundInKeeper(const SoundInKeeper&) = delete;
  SoundInKeeper& operator=(const SoundInKeeper&) = delete;

private:
  PFSoundIn* in_;
  double location_ = 0.0;
  bool active_ = false;
  bool activeChanged_ = false;
};

std::filesystem::path FolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A new empty file beside the target (beside the file it names, where it is a
// link, so the rename stays on one file system); empty, with the reason in
// `ec`, when none can be made there, or when the target is something other
// than a regular file, which the export must not replace.
std::filesystem::path TemporaryBeside(const std::string& target, std::error_code& ec) {
  const std::optional<std::filesystem::path> file = FileBehindLinks(target, ec);
  if (!file) return {};
  std::error_code unknown; // a file not there yet, or one the temporary file will fail beside
  const auto status = std::filesystem::status(*file, unknown);
  if (std::filesystem::is_directory(status)) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return {};
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    ec = FileError::NotARegularFile;
    return {};
  }
  try {
    std::string prefix(1, '.');
    prefix += file->filename().string();
    prefix += '.';
    return MakeTempFile(prefix, FolderOf(file->string()));
  } catch (const std::filesystem::filesystem_error& e) {
    ec = e.code();
    return {};
  }
}

// The error a failed call of the C library left, or none.
std::error_code ErrorLeft() {
  return errno ? std::error_code(errno, std::generic_category()) : std::error_code();
}

} // namespace

std::string SaveErrorText(const std::string& path, const std::error_code& ec) {
  return ec ? PFSaveErrorText + std::string("\n") + path + ": " + ec.message() : PFSaveErrorText;
}

std::uint64_t ExportFrames(double length, bool bars, double samplesPerTick) {
  const double frames =
      bars ? std::trunc(samplesPerTick * (length * PFExportTicksPerBar)) : std::trunc(length * SXSampleRate);
  if (!(frames > 0.0)) return 0;
  return frames >= MaxFrames ? std::uint64_t(MaxFrames) : static_cast<std::uint64_t>(frames);
}

std::uint64_t GetFreeDiskSpace(const std::string& path) {
  // The space where the file lands: behind a link, the linked file's folder.
  const std::optional<std::filesystem::path> file = FileBehindLinks(path);
  const std::optional<std::uint64_t> free = FreeDiskSpace(FolderOf(file ? file->string() : path));
  return free ? *free : Unlimited;
}

void RenderBlocks(PFDocument& document, std::uint32_t blocks,
                  const std::function<void(const SXSignal& left, const SXSignal& right)>& take) {
  PFIOContraptionPool& pool = IOContraptionPool();
  SXDynSigContext& graph = *document.GetGraph();
  const SXOfflineRender offline(graph);
  PFSoundIn* in = nullptr; // looked up once: nothing replaces it while a chunk renders
  for (std::uint32_t b = 0; b < blocks; ++b) {
    // A file a player asked for in the last block is in place for the next,
    // however long reading it takes, so every render comes out the same.
    if (PFSampleLoadsPending()) PFWaitForSampleLoads();
    std::lock_guard hold(graph.lock);
    if (b == 0 && pool.InputInUse(0)) in = dynamic_cast<PFSoundIn*>(pool.GetSoundIn());
    // No device runs during an export: the aux inputs are silent, not
    // whatever the engine last left in them.
    for (int slot = 1; slot < PFIOContraptionPool::SlotCount; ++slot) {
      SXSignal* l = nullptr;
      SXSignal* r = nullptr;
      if (pool.GetInputSignals(slot, l, r)) {
        l->Fill(0.0f);
        r->Fill(0.0f);
      }
    }
    if (in) {
      float leftPeak = 0.0f;
      float rightPeak = 0.0f;
      in->FillFromDevice(nullptr, 0, 0, leftPeak, rightPeak);
    }
    document.ProcessBlock();
    const SXSignal* left = nullptr;
    const SXSignal* right = nullptr;
    if (!pool.GetOutputSamples(0, left, right)) left = right = &SXSilentSignal;
    take(*left, *right);
  }
}

void RenderChunk(PFDocument& document, std::int16_t* buffer, std::uint32_t frames) {
  RenderBlocks(document, frames / SXBlockSize, [&buffer](const SXSignal& left, const SXSignal& right) {
    PFStoreStereoBlock(left, right, buffer);
    buffer += 2 * SXBlockSize;
  });
}

PFExportResult ExportWaveFile(PFDocument& document, const PFExportSettings& settings,
                              PFExportProgress& progress) {
  const bool bars = settings.kind == PFExportKind::Pattern;
  const double spt = document.GetSamplesPerTick();
  std::uint64_t preRollFrames = ExportFrames(settings.preRoll, bars, spt);
  const std::uint64_t recordFrames = ExportFrames(settings.record, bars, spt);

  // Refused before anything is made: the sizes in the header would wrap.
  if (recordFrames > MaxWaveFrames) {
    progress.ShowMessage("A wave file cannot hold more than 4 GB of sound (about 6 hours and 45 minutes).\r"
                         "Reduce the export duration.",
                         "Export too long", PFExportProgress::Icon::Error);
    return PFExportResult::TooLong;
  }
  if (GetFreeDiskSpace(settings.path) < 4 * recordFrames + 2048) {
    progress.ShowMessage(
        "There is not enough space on the specified drive to export\rthe file. Reduce the export "
        "duration or select another drive.",
        "Not enough disk space", PFExportProgress::Icon::Error);
    return PFExportResult::NotEnoughSpace;
  }

  progress.SetCaption("Exporting Wave File...");
  progress.SetLines("Pre-rolling...", "");
  progress.Start();
  progress.ProcessMessages();

  const std::uint64_t chunks = (preRollFrames + recordFrames) / PFExportChunkFrames + 1;
  const float step = 1.0f / float(chunks);
  float done = 0.0f;
  std::vector<std::int16_t> buffer(std::size_t(PFExportChunkFrames) * 2);

  const bool soundInMode = settings.kind == PFExportKind::InputFile;
  PFSoundIn* soundIn = PoolSoundIn();
  PFExportResult result = PFExportResult::Done;
  bool cancelled = false;
  std::filesystem::path temp;
  {
    // Between the chunks too, while the windows take their events.
    const SXOfflineRender offline(*document.GetGraph());
    SoundInKeeper keepSoundIn(soundIn, soundInMode);
    TransportKeeper keepTransport(document);
    document.ResetProcessors();
    document.StartClock();

    auto advance = [&] {
      done += step;
      progress.SetProgress(done);
      progress.ProcessMessages();
    };

    if (preRollFrames > 0) {
      // Whole chunks, one more when already whole, so that recording starts
      // exactly at bar 80.
      preRollFrames = (preRollFrames / PFExportChunkFrames + 1) * PFExportChunkFrames;
      document.SetClockPosition(PFExportRecordStartTick - double(preRollFrames) / spt);
      for (std::uint64_t c = 0; c < preRollFrames / PFExportChunkFrames; ++c) {
        if ((cancelled = progress.Cancelled())) break;
        RenderChunk(document, buffer.data(), PFExportChunkFrames);
        advance();
      }
    } else {
      document.SetClockPosition(0.0);
    }

    std::unique_ptr<PFWaveOutFile> writer;
    if (!cancelled) {
      progress.SetLines("Exporting to:", settings.path);
      // Rendered beside the target under a name of its own, which takes the
      // target's place only once it is whole: a failed or cancelled export
      // leaves an existing file as it was.
      std::error_code why;
      temp = TemporaryBeside(settings.path, why);
      if (!temp.empty()) {
        // The writer says only that it failed; the C library says why.
        errno = 0;
        writer = std::make_unique<PFWaveOutFile>(temp.string(), PFSoundOut::FileRate, 2, true);
        if (!writer->HasFile()) why = ErrorLeft();
      }
      if (writer && writer->HasFile()) {
        if (soundIn && soundInMode) soundIn->Active.SetValue(true);
        std::uint64_t written = 0;
        bool failed = false;
        for (std::uint64_t c = 0; c < recordFrames / PFExportChunkFrames && !failed; ++c) {
          if ((cancelled = progress.Cancelled())) break;
          RenderChunk(document, buffer.data(), PFExportChunkFrames);
          errno = 0;
          failed =
              writer->WriteFrames(buffer.data(), PFExportChunkFrames) != std::int32_t(PFExportChunkFrames);
          if (failed) why = ErrorLeft();
          written += PFExportChunkFrames;
          advance();
        }
        if (!cancelled && !failed && written < recordFrames) {
          const auto rest = static_cast<std::uint32_t>(recordFrames - written);
          // Only the blocks that reach the file.
          RenderChunk(document, buffer.data(), (rest + SXBlockSize - 1) / SXBlockSize * SXBlockSize);
          errno = 0;
          failed = writer->WriteFrames(buffer.data(), rest) != std::int32_t(rest);
          if (failed) why = ErrorLeft();
        }
        // A full disk must not pass for a finished export, nor put a broken
        // file in the target's place.
        errno = 0;
        if (!writer->Close()) {
          if (!failed) why = ErrorLeft();
          failed = true;
        }
        writer.reset();
        if (failed || (!cancelled && !ReplaceFileWith(temp, settings.path, why))) {
          progress.ShowMessage(SaveErrorText(settings.path, why), PFSaveErrorCaption,
                               PFExportProgress::Icon::None);
          result = PFExportResult::FileError;
        }
      } else {
        writer.reset();
        progress.ShowMessage(SaveErrorText(settings.path, why), PFSaveErrorCaption,
                             PFExportProgress::Icon::None);
        result = PFExportResult::FileError;
      }
    }
    if (cancelled) {
      progress.SetLines("Cancelling...", "");
      progress.SetProgress(1.0);
      result = PFExportResult::Cancelled;
    }
    if (!temp.empty()) {
      std::error_code ec;
      std::filesystem::remove(temp, ec); // gone already when it took the target's place
    }
  }
  progress.Finish();
  return result;
}

double ExportSecondsToBars(double seconds, double samplesPerTick) {
  return std::trunc(seconds * SXSampleRate * 1000.0 / (samplesPerTick * PFExportTicksPerBar)) * 0.001;
}

double ExportBarsToSeconds(double bars, double samplesPerTick, bool recordLength) {
  const double ms = std::trunc(samplesPerTick * bars * PFExportTicksPerBar * 1000.0 / SXSampleRate);
  return (recordLength ? ms + 1.0 : ms) * 0.001;
}

bool ExportSoundInAvailable() {
  const PFSoundIn* in = PoolSoundIn();
  return in && in->InCurrentOrder() && !in->UseADC.GetValue() && in->FileIsGood.GetValue();
}

std::string ExportSoundInDurationText() {
  const PFSoundIn* in = PoolSoundIn();
  if (!ExportSoundInAvailable()) return {};
  char digits[64];
  const auto r = std::to_chars(digits, digits + sizeof digits, in->Duration.GetValue() * 0.001,
                               std::chars_format::fixed, 2);
  return "SoundIn file duration is " + std::string(digits, r.ec == std::errc() ? r.ptr : digits) + " seconds";
}
