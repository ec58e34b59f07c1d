#include "controls/Animate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

#include <QPainter>

#include "platform/ui/Align.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A sound wave flowing into a sheet that fills up line by line: the clip of
// the progress window while a file is written.
QImage FileGenerationFrame(int frame) {
  constexpr int kW = 96, kH = 56;
  QImage img(kW, kH, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0, 0, 128));
  for (int x = 4; x < 36; ++x) {
    const double phase = (x + frame * 4) * 0.39;
    const int y = kH / 2 - int(std::lround(std::sin(phase) * 10.0 * std::sin((x - 4) * 0.098)));
    p.drawPoint(x, y);
  }
  const int arrowX = 40 + (frame % 4) * 3;
  p.setPen(Qt::black);
  p.drawLine(arrowX, kH / 2, arrowX + 10, kH / 2);
  p.drawLine(arrowX + 10, kH / 2, arrowX + 7, kH / 2 - 3);
  p.drawLine(arrowX + 10, kH / 2, arrowX + 7, kH / 2 + 3);
  p.setBrush(Qt::white);
  p.drawRect(62, 6, 28, 42);
  p.setPen(QColor(128, 128, 128));
  for (int line = 0; line < frame % 9; ++line) p.drawLine(66, 11 + line * 4, 85, 11 + line * 4);
  return img;
}

// The common clips: a busy marker circling, one position a frame.
QImage CommonFrame(int frame, int variant) {
  QImage img(48, 48, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setBrush(QColor::fromHsv((variant * 40) % 360, 200, 200));
  const double a = frame * 6.2831852 / 8;
  p.drawEllipse(QPoint(24 + int(16 * std::cos(a)), 24 + int(16 * std::sin(a))), 5, 5);
  return img;
}

std::map<std::string, TAviClip>& Resources() {
  static std::map<std::string, TAviClip> clips = [] {
    std::map<std::string, TAviClip> m;
    m[Lower("FileGenerationAvi")] = TAviClip{16, 96, 56, 66, FileGenerationFrame};
    return m;
  }();
  return clips;
}

// Frame count and size from a RIFF AVI file's main header; false when the
// file is not one.
bool ReadAviHeader(const std::string& path, TAviClip& clip) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned char head[72] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const std::streamsize got = in.gcount();
  if (got < 12 || std::string(reinterpret_cast<char*>(head), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(head) + 8, 4) != "AVI ")
    return false;
  auto value = [&](int at) -> int {
    if (got < at + 4) return 0;
    const std::uint32_t v =
        head[at] | (head[at + 1] << 8) | (head[at + 2] << 16) | (std::uint32_t(head[at + 3]) << 24);
    return int(std::min<std::uint32_t>(v, 0xFFFF));
  };
  clip.Frames = value(48);
  clip.Width = value(64);
  clip.Height = value(68);
  // The frames themselves are not decoded: the clip shows as its background.
  clip.Render = nullptr;
  return true;
}

} // namespace

bool FindAviResource(const std::string& name, TAviClip& clip) {
  const auto it = Resources().find(Lower(name));
  if (it == Resources().end()) return false;
  clip = it->second;
  return true;
}

void RegisterAviResource(const std::string& name, TAviClip clip) {
  Resources()[Lower(name)] = std::move(clip);
}

TAnimate::TAnimate(QWidget* parent) : TCustomControl(parent) {
  resize(100, 80);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { NextFrame(); });
}

TAnimate::~TAnimate() { timer_.stop(); }

void TAnimate::SetActive(bool on) {
  if (IsLoading()) {
    activateOnLoad_ = on;
    return;
  }
  if (on == active_) return;
  if (on)
    Play(startFrame_, stopFrame_, repetitions_);
  else
    Stop();
}

void TAnimate::SetAutoSize(bool on) {
  autoSize_ = on;
  if (on) AdjustSize();
}

void TAnimate::SetCenter(bool on) {
  center_ = on;
  Invalidate();
}

void TAnimate::SetTransparent(bool on) {
  transparent_ = on;
  Invalidate();
}

void TAnimate::SetRepetitions(int n) {
  repetitions_ = n;
  if (!IsLoading()) Stop();
}

void TAnimate::SetStopFrame(int frame) {
  stopFrame_ = frame;
  if (!IsLoading()) Stop();
}

void TAnimate::SetStartFrame(int frame) {
  startFrame_ = frame;
  if (!IsLoading()) Stop();
}

void TAnimate::SetCommonAVI(TCommonAVI clip) {
  if (clip == commonAvi_) return;
  commonAvi_ = clip;
  fileName_.clear();
  resName_.clear();
  if (clip != TCommonAVI::aviNone)
    Reset();
  else
    SetOpen(false);
}

void TAnimate::SetResName(const std::string& name) {
  if (name == resName_) return;
  resName_ = name;
  commonAvi_ = TCommonAVI::aviNone;
  fileName_.clear();
  if (!name.empty())
    Reset();
  else
    SetOpen(false);
}

void TAnimate::SetFileName(const std::string& name) {
  if (Lower(name) == Lower(fileName_)) return;
  const std::string oldFile = fileName_, oldRes = resName_;
  const TCommonAVI oldCommon = commonAvi_;
  fileName_ = name;
  commonAvi_ = TCommonAVI::aviNone;
  resName_.clear();
  try {
    if (!name.empty())
      Reset();
    else
      SetOpen(false);
  } catch (...) {
    fileName_ = oldFile, resName_ = oldRes, commonAvi_ = oldCommon;
    throw;
  }
}

void TAnimate::Reset() {
  SetOpen(false);
  Seek(1);
}

bool TAnimate::OpenClip() {
  TAviClip clip;
  bool ok = false;
  if (commonAvi_ != TCommonAVI::aviNone) {
    const int variant = int(commonAvi_);
    clip = TAviClip{8, 48, 48, 100, [variant](int f) { return CommonFrame(f, variant); }};
    ok = true;
  } else if (!fileName_.empty()) {
    ok = ReadAviHeader(fileName_, clip);
  } else if (!resName_.empty()) {
    ok = FindAviResource(resName_, clip);
  }
  if (!ok) return false;
  clip_ = std::move(clip);
  frameCount_ = clip_.Frames;
  frameWidth_ = clip_.Width;
  frameHeight_ = clip_.Height;
  current_ = 0;
  startFrame_ = 1;
  stopFrame_ = frameCount_;
  if (OnOpen) OnOpen(this);
  return true;
}

void TAnimate::SetOpen(bool on) {
  if (on == open_) return;
  if (on) {
    const bool ok = OpenClip();
    open_ = ok;
    if (ok && autoSize_) AdjustSize();
    Invalidate();
    return;
  }
  if (active_) Stop();
  timer_.stop();
  playing_ = false;
  clip_ = {};
  if (OnClose) OnClose(this);
  Invalidate();
  open_ = false;
}

void TAnimate::CheckOpen() {
  if (!open_) SetOpen(true);
  if (!open_) throw std::runtime_error("Can't open AVI");
}

void TAnimate::Play(int from, int to, int count) {
  CheckOpen();
  active_ = true;
  if (!PlayFrames(from - 1, to - 1, count == 0 ? -1 : count)) active_ = false;
}

void TAnimate::Stop() {
  // The interrupted play reports its stop too; that notice is not a second stop.
  if (playing_) ++stopsToSwallow_;
  PlayFrames(startFrame_ - 1, startFrame_ - 1, 1);
  active_ = false;
  if (OnStop) OnStop(this);
}

void TAnimate::Seek(int frame) {
  CheckOpen();
  PlayFrames(frame - 1, frame - 1, 1);
}

bool TAnimate::PlayFrames(int from0, int to0, int count) {
  if (!open_ || frameCount_ <= 0) return false;
  if (to0 < 0) to0 = frameCount_ - 1;
  if (from0 < 0 || from0 >= frameCount_ || to0 >= frameCount_ || from0 > to0) return false;
  if (from0 == to0 && count == 1) {
    // A single frame is a seek: it ends any play in progress.
    timer_.stop();
    current_ = from0;
    Repaint();
    if (playing_) {
      playing_ = false;
      Notify(kStopped);
    }
    return true;
  }
  from_ = from0, to_ = to0, count_ = count, played_ = 0;
  current_ = from0;
  playing_ = true;
  timer_.start(std::max(1, clip_.FrameMs));
  Repaint();
  Notify(kStarted);
  return true;
}

void TAnimate::NextFrame() {
  if (!playing_) return;
  if (current_ < to_) {
    ++current_;
  } else if (count_ < 0 || ++played_ < count_) {
    current_ = from_;
  } else {
    timer_.stop();
    playing_ = false;
    Notify(kStopped);
    return;
  }
  Repaint();
}

void TAnimate::Notify(Notice notice) {
  if (notice == kStarted) {
    if (OnStart) OnStart(this);
    return;
  }
  if (stopsToSwallow_ > 0) {
    --stopsToSwallow_;
    return;
  }
  active_ = false;
  if (OnStop) OnStop(this);
}

void TAnimate::SetBounds(int left, int top, int w, int h) {
  if (autoSize_ && open_) {
    switch (GetAlign(this)) {
    case TAlign::alTop:
    case TAlign::alBottom:
      h = frameHeight_;
      break;
    case TAlign::alLeft:
    case TAlign::alRight:
      w = frameWidth_;
      break;
    case TAlign::alClient:
      break;
    default:
      w = frameWidth_, h = frameHeight_;
    }
  }
  TCustomControl::SetBounds(left, top, w, h);
}

void TAnimate::AdjustSize() {
  if (!IsLoading()) SetBounds(x(), y(), width(), height());
}

void TAnimate::Loaded() {
  if (activateOnLoad_) {
    activateOnLoad_ = false;
    Play(startFrame_, stopFrame_, repetitions_);
  }
  AdjustSize();
}

void TAnimate::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = Color;
  c.FillRect({0, 0, width(), height()});
  if (!open_ || !clip_.Render || current_ < 0 || current_ >= frameCount_) return;
  const QImage frame = clip_.Render(current_);
  const int x = center_ ? (width() - frame.width()) / 2 : 0;
  const int y = center_ ? (height() - frame.height()) / 2 : 0;
  if (!transparent_) {
    c.Brush.Color = clWindow;
    c.FillRect({x, y, x + frame.width(), y + frame.height()});
  }
  // Blended: the clip's see-through pixels show the control's colour.
  QPainter p(c.Target());
  p.drawImage(x, y, frame);
}
