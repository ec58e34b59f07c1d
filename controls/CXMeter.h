#pragma once
// Segmented level meter, up to 16 channels of up to 16 segments, 6 dB apart.
// It draws from a lit and an unlit image and on a value change copies only
// the segments whose state changed.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

enum class CXMeterOrientation { trHorizontal, trVertical };

constexpr int kMeterMaxChannels = 16;
constexpr int kMeterMaxSegments = 16;

// Segments lit by a linear level (0 for levels below zero or not a number).
int MeterLitCount(float value, int segments);
// Colour of each segment, the lowest first.
std::vector<TColor> MeterSegmentColours(int segments);

// Where segments lie on the screen and in the images.
struct MeterGeometry {
  CXMeterOrientation Orientation = CXMeterOrientation::trVertical;
  int W = 0, H = 0, Segments = 1, Channels = 1;
  int SegmentLength = 0;    // along the bar (sw or sh)
  int ChannelThickness = 0; // across it (ch or cw)
  int ImageWidth = 0, ImageHeight = 0;
  bool Drawable() const { return SegmentLength > 0 && ChannelThickness > 0; }
  TRect Screen(int channel, int segment) const;
  // The same rectangle in the images.
  TRect Image(int channel, int segment) const;
};
MeterGeometry MeterGeometryOf(int w, int h, CXMeterOrientation o, int segments, int channels);

class CXMeter : public TCustomControl {
public:
  explicit CXMeter(QWidget* parent = nullptr);
  ~CXMeter() override;

  void SetValues(int channel, float value);
  float GetValues(int channel) const;
  void ResetValues();
  int LitCount(int channel) const { return lit_.at(size_t(channel)); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  CXMeterOrientation Orientation() const { return orientation_; }
  void SetOrientation(CXMeterOrientation o);
  int SegmentCount() const { return segments_; }
  void SetSegmentCount(int n);
  int ChannelCount() const { return channels_; }
  void SetChannelCount(int n);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool HasImages() const { return litImage_ != nullptr; }

protected:
  void Paint() override;
  void Resize() override { Invalidate(); }

private:
  void MakeImages();
  bool ImagesCurrent() const;
  void CopySegments(int channel, int from, int to, bool lit);

  std::array<float, kMeterMaxChannels> values_{};
  bool enabled_ = true;
  CXMeterOrientation orientation_ = CXMeterOrientation::trVertical;
  int segments_ = 10;
  int channels_ = 1;
  std::array<int, kMeterMaxChannels> lit_{};
  std::string caption_;
  MeterGeometry geom_;
  std::unique_ptr<TBitmap> litImage_;
  std::unique_ptr<TBitmap> unlitImage_;
};
