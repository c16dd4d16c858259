// Animated GIF images: the frame strip of a GIF with its frame records, the
// current frame and the timing that steps through the frames. The clock is
// injected (the multimedia millisecond clock in the product). Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/DIBImage.h"
#include "html/HtmlGif1.h"
#include "rtl/Types.h"

namespace sievra {

// A bitmap with its own mask (1 bit, 1 for a transparent pixel).
struct ThtBitmap {
  TDIBImage Bitmap;
  std::optional<TDIBImage> Mask;
  bool Transparent = false;
};

struct TgfFrame {
  uint8_t Disposal = 0;  // 0-3
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t Delay = 0;     // milliseconds
};

// The delay of a frame in milliseconds from the file's hundredths: the larger
// of 30 and ten times the delay, a missing or zero delay counting as 1.
int32_t GifFrameDelay(int hundredths);

// Milliseconds of a clock that only goes forward (wrapping at 2^32).
using TMillisecondClock = std::function<uint32_t()>;

class TGIFImage {
public:
  // Builds the strip and frame records of a decoded GIF.
  TGIFImage(const TGif& gif, TMillisecondClock clock);
  // A copy that shares the strip of its source, with its own frame records,
  // current frame 1 and its own timing.
  static std::unique_ptr<TGIFImage> CreateSharedCopy(const TGIFImage& source);

  bool Animate() const { return frames_.size() >= 2; }
  int CurrentFrame() const { return current_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int NumFrames() const { return static_cast<int>(frames_.size()); }
  int NumIterations() const { return iterations_; }  // 0 for ever
  bool IsTransparent() const { return transparent_; }
  bool Visible = true;
  // Drawn since the document's last paint began: only these step.
  bool Shown = false;
  bool IsCopy() const { return isCopy_; }
  const std::vector<TgfFrame>& Frames() const { return frames_; }
  const ThtBitmap& Strip() const { return *strip_; }
  int CurrentInterval() const { return interval_; }
  int LoopsDone() const { return loopsDone_; }
  bool Animating() const { return animating_; }

  void SetAnimating(bool on);
  // N above the frame count gives 1, below 1 the last frame.
  void SelectFrame(int n);
  // One animation step: once the interval has passed, the next frame; the
  // rectangle last drawn is handed to invalidate.
  void StepAnimation(const std::function<void(const TRect&)>& invalidate);

  // The current frame's slice of the strip.
  TRect FrameSourceRect() const;
  // Remembers the destination and, when visible and there are frames, hands
  // the strip, the current frame's slice and the destination to blit (drawn
  // masked when the image is transparent).
  using TBlit = std::function<void(const ThtBitmap& strip, const TRect& source, const TRect& dest)>;
  void Draw(int x, int y, int w, int h, const TBlit& blit);
  const TRect& DrawRect() const { return drawRect_; }

  // The first frame alone, made once on first request.
  const TDIBImage& FirstFrameBitmap();
  const TDIBImage* FirstFrameMask();

private:
  TGIFImage() = default;

  TMillisecondClock clock_;
  std::shared_ptr<ThtBitmap> strip_;
  std::vector<TgfFrame> frames_;
  int width_ = 0, height_ = 0, current_ = 1, iterations_ = 0;
  bool transparent_ = false, animating_ = false, isCopy_ = false;
  TRect drawRect_;
  uint32_t lastChange_ = 0;
  int interval_ = 0, loopsDone_ = 0;
  std::optional<TDIBImage> firstBitmap_, firstMask_;
};

// A GIF image for the bytes of a file; NonAnimated tells fewer than two frames.
// Raises EInvalidGraphicOperation for a broken file.
std::unique_ptr<TGIFImage> MakeGifImageFromStream(bool& nonAnimated, std::string_view data,
                                                  TMillisecondClock clock);
std::unique_ptr<TGIFImage> MakeGifImageFromFile(bool& nonAnimated, const std::string& fileName,
                                                TMillisecondClock clock);

}  // namespace sievra
