// "SoundOut": the patch's main output. The engine sends what reaches its two
// inlets to output slot 0; it also records that into a 16-bit stereo 44.1 kHz
// wave file (appending or overwriting, punched by hand, in step with the
// SoundIn file or for a set time) and plays the file back in place of its
// input.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Property.h"
#include "core/PropertyTable.h"
#include "engine/IOPool.h"
#include "engine/WaveOutFile.h"

// A sample as the recorder and the export store it: x * 32767 truncated towards
// zero, clamped to -32767 .. 32767; NaN is silence. Written without branches
// so that block loops over it vectorise.
inline std::int16_t PFSampleToInt16(float x) {
  double s = x == x ? double(x) * 32767.0 : 0.0;
  s = s < 32767.0 ? s : 32767.0;
  s = s > -32767.0 ? s : -32767.0;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(s));
}

// One block of two signals as interleaved 16-bit frames.
void PFStoreStereoBlock(const SXSignal& left, const SXSignal& right, std::int16_t* out);

class PFSoundOut final : public PFPooledProcessor {
public:
  // "Action" requests.
  static constexpr int ActionStop = 0;
  static constexpr int ActionPlay = 1;
  static constexpr int ActionRecord = 2;
  // "FileMode".
  static constexpr int ModeAppend = 0;
  static constexpr int ModeOverwrite = 1;
  // "PunchMode".
  static constexpr int PunchManual = 0;
  static constexpr int PunchSoundInSync = 1;
  static constexpr int PunchTimed = 2;
  // State.
  static constexpr int StateNoFile = -1;
  static constexpr int StateIdle = 0;
  static constexpr int StateRecording = 1;
  static constexpr int StateArmed = 2;
  static constexpr int StatePlaying = 3;

  static constexpr std::uint32_t BufferFrames = 16384;
  static constexpr std::int32_t FileRate = 44100;

  // Any thread; with a context, its graph lock held.
  explicit PFSoundOut(SXDynSigContext* context);
  // Editing thread, graph lock held. Frames still buffered are written first.
  ~PFSoundOut() override;

  // The recorder's block; a block of an offline render is never recorded.
  // Audio thread (or an offline render), graph lock held.
  void Process() override;
  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Values read from a document or a preset: the recorder comes up stopped on
  // the file named by "OutputFile". Editing thread, graph lock held.
  void PropertiesChanged() override;
  // GUI thread, graph lock held.
  void ReturnToPool() override { ResetForRelease(); }
  // While playing the file, the playback signals; otherwise what the inlets
  // held in the last block. Audio thread, graph lock held.
  void GetOutputSignals(const SXSignal*& left, const SXSignal*& right) const override;

  // Closes the file (writing what is buffered) and opens the one named by
  // "OutputFile" when it exists and has our format. A name with no file yet
  // (a Windows full path among them, which names none here) leaves the
  // recorder idle: the file is made by PrepareRecording, never by opening.
  // Editing thread, graph lock held.
  void OpenOutputFile();
  // Makes the file named by "OutputFile" when it is not there yet, so that a
  // record request finds it; call before setting "Action" to record. False
  // when there is no file to record into: the state is then "no file", and
  // TakeStartFailure says why. GUI thread, graph lock held.
  bool PrepareRecording();
  // The message for the user when the last recording asked for could not
  // start: the file was not made by PrepareRecording, or Overwrite could not
  // make it again when the request reached the recorder. Empty otherwise;
  // clears it. GUI thread.
  std::string TakeStartFailure();
  // Properties to their defaults, file closed. GUI thread, graph lock held.
  void ResetForRelease();
  // Stops whatever runs now, a recording with its buffered frames written and
  // its header complete; the file stays open. For the program's end. GUI
  // thread, audio stopped, graph lock held.
  void Finish();

  // Audio thread, graph lock held (the recorder's own steps).
  void StartPlayback();
  void StartRecording();
  void FlushRecording();

  // The message for the user when the disk refused part of a recording (its
  // frames or its header) since the last call or the last start of a
  // recording: the usual text, then the file and why. Empty otherwise; clears
  // it. The editor reports it once the recording has stopped. GUI thread.
  std::string TakeWriteFailure();

  int GetState() const { return State.GetValue(); }
  bool HasWriter() const { return writer_ != nullptr; }

  SXCStringProperty OutputFile;
  SXIntProperty Action{ActionStop};
  SXIntProperty FileMode{ModeAppend};
  SXIntProperty State{StateNoFile};
  SXIntProperty PunchMode{PunchManual};
  SXIntProperty RecordDuration{300}; // whole seconds
  SXDoubleProperty Position{0.0};    // milliseconds
  SXDoubleProperty Duration{0.0};    // milliseconds
  SXStaticPropertyTable Table;

private:
  // Writes the buffered frames when recording, then drops the writer, keeping
  // the message for a failure noted for its file.
  void CloseWriter();
  // Notes why the disk refused part of the recording; the first reason stays.
  // Any thread.
  void NoteWriteFailure(int error);
  // The message for the failure noted for the writer's file; clears it.
  std::string WriteFailureText();
  void Stop();

  const SXSignal* inLeft_ = nullptr;
  const SXSignal* inRight_ = nullptr;
  SXSignal playLeft_{0.0f};
  SXSignal playRight_{0.0f};
  std::unique_ptr<PFWaveOutFile> writer_;
  std::uint32_t frameCount_ = 0;
  std::array<std::int16_t, BufferFrames * 2> buffer_{};
  std::uint32_t fillCount_ = 0;    // samples
  std::atomic<int> writeError_{0}; // the errno of what the disk refused, or 0
  std::string writerPath_;         // GUI thread: the file writer_ writes, as named
  std::string writeFailure_;       // GUI thread: the message for a writer dropped since
  std::string startFailure_;       // GUI thread: PrepareRecording's message
  std::atomic<int> startError_{0}; // the writer's error when a request could not start

  static SXStaticPropertyTable::ClassInfo Info;
};

inline constexpr int PFSoundOutHelpContext = 1001;

class PFSoundOutContraption final : public PFIOContraption {
public:
  PFSoundOutContraption(PFContraptionMaker* maker, std::string_view requestedName,
                        PFPooledProcessor* processor)
      : PFIOContraption(maker, requestedName, processor, false, 0) {}
};

// "SoundOut": fixed name, at most one. At start-up, before other threads run.
class PFSoundOutMaker final : public PFIOContraptionMaker {
public:
  PFSoundOutMaker();
  // GUI thread, graph lock held.
  PFContraption* Create(std::string_view requestedName) override;
};
