/*
 * Plays clips that come from three sources: frames drawn in code by the program's own clips,
 * circling markers for the common clips, or frames decoded from an AVI file held whole in memory.
 * Each source is turned into a TAviClip whose Render callback draws frame i on demand. TAnimate
 * opens that clip lazily through CheckOpen, then steps a 0-based current frame with a QTimer
 * between from_ and to_ for count_ passes, repainting on each step. Only one source is selected at
 * a time, since each setter clears the other two. Stops from interrupted plays are counted in
 * stopsToSwallow_ so OnStop fires once per stop.
 */
#include "controls/Animate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QPainter>

#include "platform/ui/Align.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A sound wave flowing into a sheet that fills up line by line: the clip of
// the progress window while a file is written, a strip of 256 x 32 above the
// window's two lines of text.
constexpr int kFileGenerationFrames = 27;

// kStep is 3 * 36 / 27 = 4 pixels a frame, so after 27 frames the wave has moved exactly 108
// pixels, which is three wavelengths.
QImage FileGenerationFrame(int frame) {
  constexpr int kW = 256, kH = 32;
  QImage img(kW, kH, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Three wavelengths pass in one round, so the loop shows no seam.
  constexpr double kWavelength = 36.0, kStep = 3 * kWavelength / kFileGenerationFrames;
  p.setPen(QColor(0, 0, 128));
  for (int x = 4; x < 196; ++x) {
    const double phase = (x - frame * kStep) * 6.2831853 / kWavelength;
    // Envelope that is 0 at x = 4 and x = 196 and 1 in the middle, so the wave swells from flat
    // edges to an amplitude of 11 pixels.
    const double swell = std::sin((x - 4) * 3.1415927 / 192);
    p.drawPoint(x, kH / 2 - int(std::lround(std::sin(phase) * 11.0 * swell)));
  }
  // The arrow jiggles by 0, 2 or 4 pixels; 27 is a multiple of 3, so this also loops without a
  // jump.
  const int arrowX = 202 + (frame % 3) * 2;
  p.setPen(Qt::black);
  p.drawLine(arrowX, kH / 2, arrowX + 12, kH / 2);
  p.drawLine(arrowX + 12, kH / 2, arrowX + 9, kH / 2 - 3);
  p.drawLine(arrowX + 12, kH / 2, arrowX + 9, kH / 2 + 3);
  p.setBrush(Qt::white);
  p.drawRect(225, 1, 24, 29);
  p.setPen(QColor(128, 128, 128));
  // The sheet fills from 0 lines at frame 0 to 8 at frame 26; for example, frame 13 gives 13 * 8 /
  // 26 = 4 lines.
  const int lines = frame * 8 / (kFileGenerationFrames - 1);
  for (int line = 0; line < lines; ++line) p.drawLine(229, 5 + line * 3, 245, 5 + line * 3);
  return img;
}

// The common clips: a busy marker circling, one position a frame.
QImage CommonFrame(int frame, int variant) {
  QImage img(48, 48, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(Qt::black);
  // Each common clip gets its own hue, 40 degrees apart, wrapping at 360.
  p.setBrush(QColor::fromHsv((variant * 40) % 360, 200, 200));
  // Eight positions on a circle of radius 16 around the image centre (24, 24), one eighth of a
  // turn per frame.
  const double a = frame * 6.2831852 / 8;
  p.drawEllipse(QPoint(24 + int(16 * std::cos(a)), 24 + int(16 * std::sin(a))), 5, 5);
  return img;
}

std::map<std::string, TAviClip>& Resources() {
  // Built once, on first use; keys are stored lower-cased so lookups ignore case.
  static std::map<std::string, TAviClip> clips = [] {
    std::map<std::string, TAviClip> m;
    m[Lower("FileGenerationAvi")] = TAviClip{kFileGenerationFrames, 256, 32, 66, FileGenerationFrame};
    return m;
  }();
  return clips;
}

std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
  // Little-endian 32-bit read; the top byte is widened to unsigned before the shift by 24 so the
  // result stays in unsigned range.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

std::string FourCC(const std::vector<unsigned char>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}

// The video of a clip file: the bitmap format of its first video stream and
// where each of its frames lies in the file.
struct AviVideo {
  std::vector<unsigned char> bytes;
  int width = 0, height = 0, bits = 0;
  bool bottomUp = true;
  std::uint32_t compression = 0;
  std::vector<QRgb> palette;
  std::vector<std::pair<std::size_t, std::size_t>> frames; // offset, size
  int frameMs = 66;
  // Run-length frames draw over the one before: the last frame decoded.
  QImage last;
  int lastIndex = -1;
};

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1;
constexpr std::size_t kMaxClipBytes = 64u << 20;

// Walks the chunks in [from, to): lists are entered, everything else handed on.
template <class F>
void WalkChunks(const std::vector<unsigned char>& b, std::size_t from, std::size_t to, F&& f) {
  std::size_t at = from;
  // Each chunk is an 8-byte header (four-character id, then a 32-bit size) followed by its body. A
  // size running past `to` ends the walk.
  while (at + 8 <= to) {
    const std::string id = FourCC(b, at);
    const std::size_t size = Le32(b, at + 4);
    const std::size_t body = at + 8;
    if (size > to - body) return;
    // A LIST body starts with its own four-character type, which is passed as the id with the
    // range after it; the callback decides whether to descend.
    if (id == "LIST" && size >= 4)
      f(FourCC(b, body), body + 4, body + size, true);
    else
      f(id, body, body + size, false);
    // Bodies of odd size are followed by one pad byte.
    at = body + size + (size & 1);
  }
}

bool ParseVideo(AviVideo& v) {
  const auto& b = v.bytes;
  int stream = -1, videoStream = -1;
  bool formatFound = false;
  std::string movi;
  std::size_t moviFrom = 0, moviTo = 0;
  // Held in a std::function so the lambda can hand itself to WalkChunks and recurse into hdrl and
  // strl lists. The movi list is only recorded here and walked later.
  std::function<void(const std::string&, std::size_t, std::size_t, bool)> visit =
      [&](const std::string& id, std::size_t from, std::size_t to, bool list) {
        if (list) {
          // stream counts stream lists from 0, so inside the n-th strl it equals n - 1.
          if (id == "strl") ++stream;
          if (id == "movi") moviFrom = from, moviTo = to;
          if (id == "hdrl" || id == "strl") WalkChunks(b, from, to, visit);
          return;
        }
        if (id == "avih" && to - from >= 4) {
          const std::uint32_t us = Le32(b, from);
          // The main header's first field is microseconds per frame; for example, 66666 gives 66
          // ms, kept within 1 to 10000.
          if (us > 0) v.frameMs = int(std::clamp<std::uint32_t>(us / 1000, 1, 10000));
        } else if (id == "strh" && to - from >= 4 && FourCC(b, from) == "vids" && videoStream < 0) {
          videoStream = stream;
        } else if (id == "strf" && stream == videoStream && !formatFound && to - from >= 40) {
          formatFound = true;
          const std::size_t hsize = Le32(b, from);
          v.width = int(std::int32_t(Le32(b, from + 4)));
          const int h = int(std::int32_t(Le32(b, from + 8)));
          // A negative height marks rows stored top to bottom.
          v.bottomUp = h > 0;
          v.height = std::abs(h);
          v.bits = b[from + 14] | (b[from + 15] << 8);
          v.compression = Le32(b, from + 16);
          std::size_t colours = Le32(b, from + 32);
          if (v.bits == 8 && colours == 0) colours = 256;
          // The palette follows the header's own size, capped at the chunk end. Entries are blue,
          // green, red, pad quads, and at most 256 are read, stopping where the chunk ends.
          const std::size_t pal = from + std::min<std::size_t>(hsize, to - from);
          for (std::size_t i = 0; i < std::min<std::size_t>(colours, 256) && pal + 4 * i + 4 <= to; ++i)
            v.palette.push_back(qRgb(b[pal + 4 * i + 2], b[pal + 4 * i + 1], b[pal + 4 * i]));
        }
      };
  // Starts at 12 to skip the RIFF header and its "AVI " form type.
  WalkChunks(b, 12, b.size(), visit);
  if (!formatFound || v.width <= 0 || v.height <= 0 || v.width > 4096 || v.height > 4096) return false;
  const bool rgb = v.compression == kBiRgb && (v.bits == 8 || v.bits == 24 || v.bits == 32);
  const bool rle = v.compression == kBiRle8 && v.bits == 8;
  if (!rgb && !rle) return false;
  char prefix[3] = {};
  // Frame chunks are named by the stream number in two digits plus "db" or "dc"; for stream 0,
  // that is "00db" or "00dc".
  std::snprintf(prefix, sizeof prefix, "%02d", std::clamp(videoStream, 0, 99));
  std::function<void(const std::string&, std::size_t, std::size_t, bool)> frames =
      [&](const std::string& id, std::size_t from, std::size_t to, bool list) {
        if (list) {
          // Frames may be grouped inside "rec " lists, which are entered; any other list is
          // skipped.
          if (id == "rec ") WalkChunks(b, from, to, frames);
          return;
        }
        if (id.compare(0, 2, prefix) == 0 && (id.compare(2, 2, "db") == 0 || id.compare(2, 2, "dc") == 0))
          v.frames.emplace_back(from, to - from);
      };
  WalkChunks(b, moviFrom, moviTo, frames);
  return true;
}

// Decodes one frame over `img` (which holds the previous frame for run-length
// data). Data that runs short leaves the rest of the picture as it was.
void DecodeFrame(const AviVideo& v, std::size_t from, std::size_t size, QImage& img) {
  const auto& b = v.bytes;
  const std::size_t to = from + size;
  // Palette indices past the palette's end draw black.
  auto colour = [&](unsigned i) { return i < v.palette.size() ? v.palette[i] : qRgb(0, 0, 0); };
  // Maps a picture row to the image scan line, flipping for bottom-up data.
  auto row = [&](int y) { return reinterpret_cast<QRgb*>(img.scanLine(v.bottomUp ? v.height - 1 - y : y)); };
  if (v.compression == kBiRgb) {
    // Rows are padded to whole 4-byte words; for example, 10 pixels at 24 bits is 240 bits, giving
    // (240 + 31) / 32 * 4 = 32 bytes.
    const std::size_t stride = (std::size_t(v.width) * v.bits + 31) / 32 * 4;
    for (int y = 0; y < v.height; ++y) {
      const std::size_t line = from + stride * y;
      // A frame too short for a full row stops here, leaving the remaining rows untouched.
      if (line + stride > to) break;
      QRgb* out = row(y);
      for (int x = 0; x < v.width; ++x) {
        if (v.bits == 8)
          out[x] = colour(b[line + x]);
        else {
          const std::size_t px = line + std::size_t(x) * (v.bits / 8);
          out[x] = qRgb(b[px + 2], b[px + 1], b[px]);
        }
      }
    }
    return;
  }
  // Run-length 8-bit decoding, with x and y counted from the first stored row.
  int x = 0, y = 0;
  std::size_t at = from;
  auto put = [&](unsigned index) {
    // Pixels outside the picture are counted but not written.
    if (x < v.width && y < v.height) row(y)[x] = colour(index);
    ++x;
  };
  while (at + 2 <= to && y < v.height) {
    const unsigned n = b[at], c = b[at + 1];
    at += 2;
    // Encoded run: n copies of palette index c.
    if (n > 0) {
      for (unsigned k = 0; k < n; ++k) put(c);
    } else if (c == 0) {
      // Escape 0, 0: end of line.
      x = 0, ++y;
    } else if (c == 1) {
      // Escape 0, 1: end of the picture.
      break;
    } else if (c == 2) {
      // Escape 0, 2: the next two bytes move the position right and down.
      if (at + 2 > to) break;
      x += b[at], y += b[at + 1];
      at += 2;
    } else {
      // Escape 0, n with n of 3 or more: n literal indices follow, padded to an even byte count.
      if (at + c > to) break;
      for (unsigned k = 0; k < c; ++k) put(b[at + k]);
      at += c + (c & 1);
    }
  }
}

} // namespace

bool ReadAviFile(const std::string& path, TAviClip& clip) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  auto video = std::make_shared<AviVideo>();
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // Files under 12 bytes cannot hold the RIFF header; files above 64 MiB are refused before
  // anything is read.
  if (length < 12 || std::uint64_t(length) > kMaxClipBytes) return false;
  in.seekg(0);
  video->bytes.resize(std::size_t(length));
  in.read(reinterpret_cast<char*>(video->bytes.data()), length);
  const auto& b = video->bytes;
  if (!in || FourCC(b, 0) != "RIFF" || FourCC(b, 8) != "AVI ") return false;
  if (!ParseVideo(*video)) return false;
  // Count and size as the main header gives them, as far as the file reaches.
  auto value = [&](std::size_t at) {
    // Header fields are read at fixed file offsets, capped at 0xFFFF. A file too short for a field
    // gives 0.
    return b.size() >= at + 4 ? int(std::min<std::uint32_t>(Le32(b, at), 0xFFFF)) : 0;
  };
  // The frame count comes from the header, not from the frame chunks found; Render skips indices
  // with no chunk.
  clip.Frames = value(48);
  clip.Width = value(64);
  clip.Height = value(68);
  clip.FrameMs = video->frameMs;
  // The clip shares the parsed file and its decode cache through the shared pointer, so copies of
  // the clip share one cache.
  clip.Render = [video](int frame) {
    AviVideo& v = *video;
    // Decoding restarts from a blank picture when there is none yet, when going back, or for
    // uncompressed data. Uncompressed frames stand alone, so only the requested frame is decoded.
    // For run-length data, showing frame 7 after 5 decodes 6 and 7; showing frame 3 after 5
    // decodes 0 to 3 afresh.
    if (v.last.isNull() || frame <= v.lastIndex || v.compression == kBiRgb) {
      v.last = QImage(v.width, v.height, QImage::Format_RGB32);
      v.last.fill(v.palette.empty() ? qRgb(0, 0, 0) : v.palette[0]);
      v.lastIndex = -1;
      if (v.compression == kBiRgb) v.lastIndex = frame - 1;
    }
    for (int i = v.lastIndex + 1; i <= frame; ++i)
      if (i >= 0 && std::size_t(i) < v.frames.size())
        DecodeFrame(v, v.frames[i].first, v.frames[i].second, v.last);
    v.lastIndex = frame;
    return v.last;
  };
  return true;
}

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
  // Every timer tick advances the play by one frame.
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { NextFrame(); });
}

TAnimate::~TAnimate() { timer_.stop(); }

void TAnimate::SetActive(bool on) {
  // While the form is loading, the wish is kept and Loaded starts the play.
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
  // Changing the play range or count stops any running play, which seeks to the start frame.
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
  // Each source setter clears the other sources, so OpenClip sees exactly one. Reset closes and
  // reopens at frame 1; none closes.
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
    // Restores the previous selection and passes on the error thrown by CheckOpen.
    fileName_ = oldFile, resName_ = oldRes, commonAvi_ = oldCommon;
    throw;
  }
}

void TAnimate::Reset() {
  SetOpen(false);
  // Seek opens the clip through CheckOpen and shows frame 1, throwing if the clip cannot be
  // opened.
  Seek(1);
}

bool TAnimate::OpenClip() {
  TAviClip clip;
  bool ok = false;
  if (commonAvi_ != TCommonAVI::aviNone) {
    const int variant = int(commonAvi_);
    // Common clips have 8 frames of 48 x 48 at 100 ms a frame.
    clip = TAviClip{8, 48, 48, 100, [variant](int f) { return CommonFrame(f, variant); }};
    ok = true;
  } else if (!fileName_.empty()) {
    ok = ReadAviFile(fileName_, clip);
  } else if (!resName_.empty()) {
    ok = FindAviResource(resName_, clip);
  }
  if (!ok) return false;
  clip_ = std::move(clip);
  frameCount_ = clip_.Frames;
  frameWidth_ = clip_.Width;
  frameHeight_ = clip_.Height;
  current_ = 0;
  // Opening resets the play range to the whole clip.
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
  // Stops while open_ is still true, since PlayFrames refuses a closed clip; open_ is cleared only
  // at the end.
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
  // Reached when OpenClip found no usable clip.
  if (!open_) throw std::runtime_error("Can't open AVI");
}

void TAnimate::Play(int from, int to, int count) {
  CheckOpen();
  active_ = true;
  // Takes 1-based frames; a `to` of 0 becomes -1, meaning the last frame. A count of 0 becomes -1,
  // meaning endless. A rejected range leaves the control inactive.
  if (!PlayFrames(from - 1, to - 1, count == 0 ? -1 : count)) active_ = false;
}

void TAnimate::Stop() {
  // The interrupted play reports its stop too; that notice is not a second stop.
  if (playing_) ++stopsToSwallow_;
  // Seeking to the start frame ends the play; with the swallowed notice, OnStop fires once, below.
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
  // Rejects ranges outside the clip or reversed; for example, with 27 frames, frames 0 to 26 are
  // valid.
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
  // Starts a play: the timer steps frames every FrameMs, at least 1 ms.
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
  // A stop caused by Stop's own seek is consumed here so listeners see a single stop.
  if (stopsToSwallow_ > 0) {
    --stopsToSwallow_;
    return;
  }
  active_ = false;
  if (OnStop) OnStop(this);
}

void TAnimate::SetBounds(int left, int top, int w, int h) {
  // With auto-size on, the frame size overrides the sides the alignment leaves free: top and
  // bottom alignment take the frame height, left and right take the frame width, client alignment
  // keeps both, and anything else takes both.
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
  // Reapplies the current bounds through SetBounds so the auto-size rule takes effect; deferred
  // while loading until Loaded.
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
  // Nothing beyond the background is drawn unless an open clip can render the current frame.
  if (!open_ || !clip_.Render || current_ < 0 || current_ >= frameCount_) return;
  const QImage frame = clip_.Render(current_);
  // When centred, a frame larger than the control gets a negative offset and is cropped on both
  // sides.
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
