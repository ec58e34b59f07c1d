#pragma once
// A player of silent clips: the program's own clips (drawn in code, looked up
// by resource name), the common clips, or a RIFF AVI file. It
// sizes itself to the clip, plays between a start and a stop frame a number
// of times, and reports open, close, start and stop.
#include <cstdint>
#include <functional>
#include <string>

#include <QImage>
#include <QTimer>

#include "platform/ui/Control.h"

enum class TCommonAVI {
  aviNone,
  aviFindFolder,
  aviFindFile,
  aviFindComputer,
  aviCopyFiles,
  aviCopyFile,
  aviRecycleFile,
  aviEmptyRecycle,
  aviDeleteFile
};

// A clip: its size, frame count and pace, and how to draw frame i (0-based).
struct TAviClip {
  int Frames = 0;
  int Width = 0;
  int Height = 0;
  int FrameMs = 66;
  std::function<QImage(int frame)> Render;
};

// The program's clips by resource name (compared without regard to case);
// "FileGenerationAvi" is always there. False when there is no such clip.
// A RIFF AVI file whose first video stream is uncompressed (8, 24 or 32 bits)
// or run-length coded 8-bit. False when it is not one or cannot be read.
bool ReadAviFile(const std::string& path, TAviClip& clip);
bool FindAviResource(const std::string& name, TAviClip& clip);
void RegisterAviResource(const std::string& name, TAviClip clip);

class TAnimate : public TCustomControl {
public:
  explicit TAnimate(QWidget* parent = nullptr);
  ~TAnimate() override;

  bool Active() const { return active_; }
  void SetActive(bool on);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool Center() const { return center_; }
  void SetCenter(bool on);
  TCommonAVI CommonAVI() const { return commonAvi_; }
  void SetCommonAVI(TCommonAVI clip);
  const std::string& FileName() const { return fileName_; }
  // Throws "Can't open AVI" for a file that cannot be opened; the previous
  // selection is then kept.
  void SetFileName(const std::string& name);
  const std::string& ResName() const { return resName_; }
  void SetResName(const std::string& name);
  int Repetitions() const { return repetitions_; }
  void SetRepetitions(int n);
  int StartFrame() const { return startFrame_; }
  void SetStartFrame(int frame);
  int StopFrame() const { return stopFrame_; }
  void SetStopFrame(int frame);
  bool Timers() const { return timers_; }
  void SetTimers(bool on) { timers_ = on; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  TColor Color = clBtnFace;

  bool Open() const { return open_; }
  int FrameCount() const { return frameCount_; }
  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  // The frame shown now, from 1.
  int CurrentFrame() const { return current_ + 1; }
  bool Playing() const { return playing_; }

  // count 0 or -1 plays endlessly; a stop frame of 0 means the last frame.
  void Play(int from, int to, int count);
  void Stop();
  void Seek(int frame);
  // Shows the next frame as the frame timer does.
  void NextFrame();

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnStart;
  TNotifyEvent OnStop;

  void SetBounds(int left, int top, int w, int h) override;

protected:
  void Paint() override;
  void Loaded() override;

private:
  enum Notice { kStarted, kStopped };
  void SetOpen(bool on);
  void CheckOpen();
  void Reset();
  bool OpenClip();
  void AdjustSize();
  bool PlayFrames(int from0, int to0, int count);
  void Notify(Notice notice);

  bool active_ = false;
  bool autoSize_ = true;
  std::string fileName_;
  bool center_ = true;
  TCommonAVI commonAvi_ = TCommonAVI::aviNone;
  int frameCount_ = 0;
  int frameHeight_ = 0;
  int frameWidth_ = 0;
  bool open_ = false;
  int repetitions_ = 0;
  std::string resName_;
  bool timers_ = false;
  bool transparent_ = true;
  int startFrame_ = 1;
  int stopFrame_ = 0;
  int stopsToSwallow_ = 0;
  bool activateOnLoad_ = false;

  TAviClip clip_;
  QTimer timer_;
  bool playing_ = false;
  int current_ = 0;
  int from_ = 0;
  int to_ = 0;
  int count_ = 0;
  int played_ = 0;
};
