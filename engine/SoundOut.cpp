#include "engine/SoundOut.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>

#include "core/Units.h"
#include "engine/ExportWave.h"
#include "engine/SoundIn.h"
#include "engine/SoundfilePaths.h"
#include "platform/Files.h"

SXStaticPropertyTable::ClassInfo PFSoundOut::Info;

namespace {

constexpr float PlayScale = 1.0f / 32768.0f; // 3.0517578125e-05

bool SoundInFilePlaying() {
  const auto* in = dynamic_cast<const PFSoundIn*>(IOContraptionPool().GetSoundIn());
  return in && in->FilePlaying();
}

// Why a write of frames came out short: the disk's reason, or where it gave
// none, the wave format's 4 GiB limit.
int ShortWriteError() { return errno ? errno : EFBIG; }

// Worded as the system words its own reasons, which follow the colon.
std::string CannotRecordText(const std::string& file, const std::string& reason) {
  return "The sound file \"" + file + "\" cannot be recorded: " + reason + ".";
}

} // namespace

void PFStoreStereoBlock(const SXSignal& left, const SXSignal& right, std::int16_t* out) {
  const float* l = left.data();
  const float* r = right.data();
#if defined(__SSE2__)
  // The same arithmetic as PFSampleToInt16, four frames at a time: the render
  // spends much of its time here.
  const __m128d scale = _mm_set1_pd(32767.0);
  const __m128d top = _mm_set1_pd(32767.0);
  const __m128d bottom = _mm_set1_pd(-32767.0);
  auto convert = [&](__m128 x) {
    auto two = [&](__m128d d) {
      d = _mm_mul_pd(d, scale);
      d = _mm_and_pd(d, _mm_cmpord_pd(d, d)); // NaN is silence
      return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(d, top), bottom));
    };
    const __m128i low = two(_mm_cvtps_pd(x));
    const __m128i high = two(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
    return _mm_unpacklo_epi64(low, high);
  };
  for (std::uint32_t i = 0; i < SXBlockSize; i += 4) {
    const __m128i a = convert(_mm_loadu_ps(l + i));
    const __m128i b = convert(_mm_loadu_ps(r + i));
    const __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), frames);
  }
#else
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    out[2 * i] = PFSampleToInt16(l[i]);
    out[2 * i + 1] = PFSampleToInt16(r[i]);
  }
#endif
}

PFSoundOut::PFSoundOut(SXDynSigContext* context) : PFPooledProcessor(context, 2, 0) { Action.ClearChanged(); }

PFSoundOut::~PFSoundOut() { CloseWriter(); }

SXPropertyTable* PFSoundOut::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& units = SXAbstractUnits::Instance;
    info.AddProperty(Table, OutputFile, "OutputFile", units, 0.0, 0.0, true);
    info.AddProperty(Table, Action, "Action", units, 0.0, 0.0, true);
    info.AddProperty(Table, FileMode, "FileMode", units, 0.0, 0.0, true);
    info.AddProperty(Table, PunchMode, "PunchMode", units, 0.0, 0.0, true);
    info.AddProperty(Table, RecordDuration, "RecordDuration", units, 0.0, 0.0, true);
  });
}

void PFSoundOut::GetOutputSignals(const SXSignal*& left, const SXSignal*& right) const {
  if (State.GetValue() == StatePlaying) {
    left = &playLeft_;
    right = &playRight_;
    return;
  }
  left = inLeft_ ? inLeft_ : &SXSilentSignal;
  right = inRight_ ? inRight_ : &SXSilentSignal;
}

void PFSoundOut::PropertiesChanged() {
  // A document saved while recording must not record (nor empty its file)
  // when it is opened: whatever request it held, the recorder starts stopped.
  Action.SetValueQuiet(ActionStop);
  Action.ClearChanged();
  OpenOutputFile();
  OutputFile.ClearChanged();
}

void PFSoundOut::CloseWriter() {
  if (writer_ && State.GetValue() == StateRecording) FlushRecording();
  writer_.reset(); // completes the header
  fillCount_ = 0;
  frameCount_ = 0;
  // Told with this file's name, whichever file comes next.
  if (writeFailure_.empty()) writeFailure_ = WriteFailureText();
}

void PFSoundOut::NoteWriteFailure(int error) {
  int none = 0;
  writeError_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
}

std::string PFSoundOut::WriteFailureText() {
  const int error = writeError_.exchange(0, std::memory_order_acq_rel);
  return error ? SaveErrorText(writerPath_, std::error_code(error, std::generic_category())) : std::string();
}

std::string PFSoundOut::TakeWriteFailure() {
  std::string text = std::exchange(writeFailure_, std::string());
  return text.empty() ? WriteFailureText() : text;
}

void PFSoundOut::OpenOutputFile() {
  CloseWriter();
  State.SetValue(StateNoFile);
  startFailure_.clear();
  startError_.store(0, std::memory_order_relaxed);
  const std::string name = OutputFile.GetText();
  const std::string path = SoundfileOutputPath(name);
  // A Windows full path names no file here, yet the recorder rests on it as
  // on a name not made yet, so that recording to it can say why it cannot.
  if (path.empty() && !IsWindowsFullPath(name)) return;

  // Idle on the name, to be made when recording starts.
  auto restOnName = [this] {
    Position.SetValue(0.0);
    Duration.SetValue(0.0);
    State.SetValue(StateIdle);
  };
  // The file its links lead to, as the writer follows them: one reached only
  // through another user's link in /tmp rests on the name, so that recording
  // to it says why it cannot.
  std::error_code ec;
  const std::optional<std::filesystem::path> file = path.empty() ? std::nullopt : FileBehindLinks(path, ec);
  struct stat st {};
  if (!file || ::stat(file->c_str(), &st) != 0) return restOnName(); // not there yet
  if (!S_ISREG(st.st_mode)) return;
  auto writer = std::make_unique<PFWaveOutFile>(path, FileRate, 2, false);
  if (!writer->HasFile()) {
    // Another user's file in /tmp is never opened; resting on its name,
    // recording to it says why it cannot.
    if (writer->Error() == PFWaveOutFile::ForeignFileInSharedFolder) restOnName();
    return;
  }
  writer_ = std::move(writer);
  writerPath_ = path;
  Duration.SetValue(double(writer_->Length()) / FileRate * 1000.0);
  Position.SetValue(0.0);
  State.SetValue(StateIdle);
}

bool PFSoundOut::PrepareRecording() {
  if (State.GetValue() == StateNoFile) return false;
  startFailure_.clear();
  startError_.store(0, std::memory_order_relaxed);
  if (writer_) return true;
  const std::string name = OutputFile.GetText();
  const std::string path = SoundfileOutputPath(name);
  std::string reason;
  if (path.empty()) {
    reason = IsWindowsFullPath(name) ? "A full path written on Windows names no file on this computer"
                                     : "A relative name has no folder before the document is saved";
  } else {
    auto writer = std::make_unique<PFWaveOutFile>(path, FileRate, 2, false);
    if (writer->HasFile()) {
      writer_ = std::move(writer);
      writerPath_ = path;
      Duration.SetValue(double(writer_->Length()) / FileRate * 1000.0);
      Position.SetValue(0.0);
      return true;
    }
    reason = PFWaveOutFile::ErrorText(writer->Error());
  }
  startFailure_ = CannotRecordText(path.empty() ? name : path, reason);
  State.SetValue(StateNoFile);
  return false;
}

std::string PFSoundOut::TakeStartFailure() {
  std::string text = std::exchange(startFailure_, std::string());
  const int error = startError_.exchange(0, std::memory_order_acq_rel);
  if (text.empty() && error != 0) {
    const std::string name = OutputFile.GetText();
    const std::string path = SoundfileOutputPath(name);
    text = CannotRecordText(path.empty() ? name : path, PFWaveOutFile::ErrorText(error));
  }
  return text;
}

void PFSoundOut::ResetForRelease() {
  CloseWriter();
  startFailure_.clear();
  startError_.store(0, std::memory_order_relaxed);
  OutputFile.SetValue(std::string_view{});
  Action.SetValue(ActionStop);
  FileMode.SetValue(ModeAppend);
  State.SetValue(StateNoFile);
  PunchMode.SetValue(PunchManual);
  RecordDuration.SetValue(300);
  Position.SetValue(0.0);
  Duration.SetValue(0.0);
  inLeft_ = inRight_ = nullptr;
}

void PFSoundOut::Finish() {
  const int state = State.GetValue();
  if (state != StateNoFile && state != StateIdle) Stop();
}

void PFSoundOut::StartPlayback() {
  writer_->Seek(0);
  frameCount_ = static_cast<std::uint32_t>(writer_->ReadFrames(buffer_.data(), BufferFrames));
  fillCount_ = 0;
}

void PFSoundOut::StartRecording() {
  if (FileMode.GetValue() == ModeOverwrite)
    writer_->Restart();
  else
    writer_->Seek(writer_->Length());
  fillCount_ = 0;
  frameCount_ = 0;
  writeError_.store(0, std::memory_order_release);
}

void PFSoundOut::FlushRecording() {
  if (!writer_) return;
  const auto frames = fillCount_ / 2;
  errno = 0;
  if (writer_->WriteFrames(buffer_.data(), frames) != std::int32_t(frames))
    NoteWriteFailure(ShortWriteError());
  fillCount_ = 0;
  errno = 0;
  if (!writer_->UpdateHeader()) NoteWriteFailure(LastFileError().value());
}

void PFSoundOut::Stop() {
  if (State.GetValue() != StatePlaying) FlushRecording();
  Action.SetValueQuiet(ActionStop);
  Action.ClearChanged();
  State.SetValue(StateIdle);
}

void PFSoundOut::Process() {
  inLeft_ = &InletSignal(0);
  inRight_ = &InletSignal(1);
  const bool soundInPlaying = SoundInFilePlaying();
  int state = State.GetValue();
  if (state == StateNoFile) return;
  // An offline render (the export) is not the performance being recorded:
  // the take gets none of its blocks, no punch moves on it, and a request
  // waits for the live blocks that follow.
  const bool live = !(context && context->RenderingOffline());

  bool stop = false;
  if (live && Action.TestAndClearChanged()) {
    switch (Action.GetValue()) {
    case ActionStop:
      stop = state != StateIdle;
      break;
    case ActionPlay:
      if (!writer_) {
        stop = true; // nothing recorded yet
        break;
      }
      if (state == StateRecording) FlushRecording();
      state = StatePlaying;
      State.SetValue(state);
      StartPlayback();
      break;
    case ActionRecord:
      if (!writer_) {
        stop = true; // the file was never made (PrepareRecording)
        break;
      }
      if (state == StateRecording) FlushRecording();
      StartRecording();
      if (!writer_->HasFile()) {
        // Overwriting could not make the file again; the editor tells why.
        startError_.store(writer_->Error(), std::memory_order_release);
        writer_.reset();
        Action.SetValueQuiet(ActionStop);
        State.SetValue(StateNoFile);
        return;
      }
      state = PunchMode.GetValue() == PunchSoundInSync && !soundInPlaying ? StateArmed : StateRecording;
      State.SetValue(state);
      break;
    default:
      break;
    }
  }

  if (Action.GetValue() != ActionStop && !stop) {
    if (live && state == StateArmed && soundInPlaying) {
      state = StateRecording;
      State.SetValue(state);
    }
    if (state == StateRecording && live) {
      const SXSignal& l = *inLeft_;
      const SXSignal& r = *inRight_;
      PFStoreStereoBlock(l, r, buffer_.data() + fillCount_);
      fillCount_ += 2 * SXBlockSize;
      frameCount_ += SXBlockSize;
      if (fillCount_ >= buffer_.size()) {
        // A short write is a full disk or the format's 4 GiB limit: stop there.
        errno = 0;
        if (writer_->WriteFrames(buffer_.data(), BufferFrames) < std::int32_t(BufferFrames)) {
          NoteWriteFailure(ShortWriteError());
          stop = true;
        }
        fillCount_ = 0;
      }
      const int punch = PunchMode.GetValue();
      if (punch == PunchSoundInSync && !soundInPlaying) stop = true;
      if (punch == PunchTimed &&
          std::int64_t(frameCount_ / std::uint32_t(FileRate)) >= RecordDuration.GetValue())
        stop = true;
    } else if (state == StatePlaying) {
      const std::int16_t* in = buffer_.data() + fillCount_;
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
        playLeft_[i] = float(in[2 * i]) * PlayScale;
        playRight_[i] = float(in[2 * i + 1]) * PlayScale;
      }
      fillCount_ += 2 * SXBlockSize;
      if (fillCount_ >= 2 * frameCount_ && writer_->Position() >= writer_->Length()) {
        stop = true;
      } else if (fillCount_ >= buffer_.size()) {
        frameCount_ = static_cast<std::uint32_t>(writer_->ReadFrames(buffer_.data(), BufferFrames));
        fillCount_ = 0;
      }
    }
  }

  if (writer_) {
    Position.SetValue(double(writer_->Position()) / FileRate * 1000.0);
    Duration.SetValue(double(writer_->Length()) / FileRate * 1000.0);
  }
  if (stop) Stop();
}

// ---------------------------------------------------------------------------

PFSoundOutMaker::PFSoundOutMaker() : PFIOContraptionMaker("SoundOut", PFSoundOutHelpContext, false, 0) {}

PFContraption* PFSoundOutMaker::Create(std::string_view requestedName) {
  // The pool makes the processor on first use; only this maker asks for it,
  // so the way to make it is lent for the one call.
  PFIOContraptionPool::SetSoundOutCreator([] { return std::make_unique<PFSoundOut>(nullptr); });
  PFPooledProcessor* processor = IOContraptionPool().AcquireSoundOut();
  PFIOContraptionPool::SetSoundOutCreator(nullptr);
  if (!processor) return nullptr;
  return new PFSoundOutContraption(this, requestedName, processor);
}
