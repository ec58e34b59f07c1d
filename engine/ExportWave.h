// "Export as Wave File...": renders the document offline into a 16-bit stereo
// 44.1 kHz wave file, capturing what reaches SoundOut block by block while the
// graph is driven directly, audio stopped. A clock-synchronised pattern is
// measured in bars, a timed segment or the processed SoundIn file in seconds;
// an optional pre-roll is rendered first and thrown away.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

class PFDocument;
class SXSignal;

// The progress window as the export drives it; the export dialog implements
// it. The defaults do nothing and never cancel, for headless renders.
class PFExportProgress {
public:
  enum class Icon { Error, None };

  virtual ~PFExportProgress() = default;
  virtual void SetCaption(const std::string& /*caption*/) {}
  virtual void SetLines(const std::string& /*first*/, const std::string& /*second*/) {}
  // Progress 0, not cancelled, shown, animation running.
  virtual void Start() {}
  // 0 .. 1.
  virtual void SetProgress(double /*fraction*/) {}
  // Lets the windows repaint and the Cancel button work.
  virtual void ProcessMessages() {}
  virtual bool Cancelled() { return false; }
  // Animation stopped, hidden.
  virtual void Finish() {}
  // A message box with an OK button.
  virtual void ShowMessage(const std::string& /*text*/, const std::string& /*caption*/, Icon /*icon*/) {}
};

enum class PFExportKind {
  Pattern,      // bars, from the clock's bar 80 after the pre-roll
  TimedSegment, // seconds
  InputFile,    // seconds, the SoundIn file from its start
};

struct PFExportSettings {
  PFExportKind kind = PFExportKind::Pattern;
  double preRoll = 0.0; // bars in a pattern, else seconds
  double record = 1.0;  // bars in a pattern, else seconds
  std::string path;     // the wave file to write
};

enum class PFExportResult {
  Done,
  Cancelled,      // no file left behind
  NotEnoughSpace, // nothing done; the dialog shows itself again
  TooLong,        // past what a wave file can hold; nothing done
  FileError,      // the file could not be made or written
};

// What the user is told when a wave file could not be written whole: an
// export, or a recording of SoundOut.
inline constexpr const char* PFSaveErrorText = "An error occurred while saving the file.\n";
inline constexpr const char* PFSaveErrorCaption = "Patchforge";
// That text, then the file and what kept it from being written, when that is
// known.
std::string SaveErrorText(const std::string& path, const std::error_code& ec);

inline constexpr std::uint32_t PFExportChunkFrames = 131072; // 512 blocks
inline constexpr double PFExportTicksPerBar = 96.0;
inline constexpr double PFExportRecordStartTick = 7680.0; // bar 80, counted from 0

// The whole export after the file has been chosen. GUI thread with audio
// stopped; each block takes the graph lock.
PFExportResult ExportWaveFile(PFDocument& document, const PFExportSettings& settings,
                              PFExportProgress& progress);

// Frames of a length: bars at the document's samples per tick, or seconds.
// Negative and NaN lengths give 0. Any thread.
std::uint64_t ExportFrames(double length, bool bars, double samplesPerTick);

// Bytes the volume holding the path has free for the user; all bits set when
// that cannot be asked (unlimited). Any thread.
std::uint64_t GetFreeDiskSpace(const std::string& path);

// Renders frames / 256 blocks of the document into the buffer as interleaved
// 16-bit stereo: SoundIn fills itself without device data, the document runs a
// block, SoundOut's signals are stored. Sample files asked for are loaded
// before the block that follows. GUI thread, audio stopped; takes the
// graph lock per block.
void RenderChunk(PFDocument& document, std::int16_t* buffer, std::uint32_t frames);
// The same render, block by block, handing SoundOut's two signals (silence
// without SoundOut) to `take` after each block. GUI thread, audio stopped;
// takes the graph lock per block and holds it while `take` runs.
void RenderBlocks(PFDocument& document, std::uint32_t blocks,
                  const std::function<void(const SXSignal& left, const SXSignal& right)>& take);

// The dialog's unit switch at the document's samples per tick: a length in
// seconds as bars, and a pre-roll or a record length in bars as seconds (the
// record one millisecond longer). Both keep whole thousandths. Any thread.
double ExportSecondsToBars(double seconds, double samplesPerTick);
double ExportBarsToSeconds(double bars, double samplesPerTick, bool recordLength);

// Whether the processed SoundIn file can be exported: SoundIn exists, takes
// part in the graph's processing order, plays from a good file. GUI thread.
bool ExportSoundInAvailable();
// "SoundIn file duration is 12.35 seconds", or empty when not available.
std::string ExportSoundInDurationText();
