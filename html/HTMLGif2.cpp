/*
 * Turns a decoded GIF into an animated image. The constructor copies the frame strip, in which
 * frames sit side by side one screen width apart, and builds one timing record per frame.
 * SetAnimating starts the timing. StepAnimation reads the injected clock, moves current_ on once
 * the frame's delay has passed and invalidates the rectangle last given to Draw, and Draw blits
 * the current slice. Shared copies hold the same strip through the shared pointer but keep their
 * own counter and timing. The first frame's bitmap and mask are cut from the strip on first
 * request and cached.
 */
#include "html/HTMLGif2.h"

#include <algorithm>
#include <cstring>

#include "rtl/SysUtils.h"

namespace sievra {

// Example: 0 or a negative delay counts as 1, giving 10 ms, which is raised to 30; a delay of 5
// gives 50 ms.
int32_t GifFrameDelay(int hundredths) { return std::max(30, 10 * std::max(1, hundredths)); }

TGIFImage::TGIFImage(const TGif& gif, TMillisecondClock clock) : clock_(std::move(clock)) {
  // Held by a shared pointer so that CreateSharedCopy can hand the same strip to its copies.
  strip_ = std::make_shared<ThtBitmap>();
  strip_->Bitmap = gif.GetStripBitmap(strip_->Mask);
  strip_->Transparent = strip_->Mask.has_value();
  width_ = gif.ScreenWidth();
  height_ = gif.ScreenHeight();
  transparent_ = gif.IsTransparent();
  // A negative loop count becomes 0, which StepAnimation treats as looping for ever because it
  // only stops when iterations_ is at least 1.
  iterations_ = std::max(0, gif.LoopCount());
  for (int i = 0; i < gif.ImageCount(); ++i) {
    TgfFrame f;
    // Only the low two bits are kept, so the disposal is always 0 to 3.
    f.Disposal = static_cast<uint8_t>(gif.ImageDisposal(i) & 3);
    f.Left = gif.ImageLeft(i);
    f.Top = gif.ImageTop(i);
    f.Width = gif.ImageWidth(i);
    f.Height = gif.ImageHeight(i);
    f.Delay = GifFrameDelay(gif.ImageDelay(i));
    frames_.push_back(f);
  }
}

// The copy starts with the default state: not animating, frame 1, no draw rectangle and no cached
// first frame. The clock function is copied, so it reads the same time source as its source.
std::unique_ptr<TGIFImage> TGIFImage::CreateSharedCopy(const TGIFImage& source) {
  std::unique_ptr<TGIFImage> copy(new TGIFImage());
  copy->clock_ = source.clock_;
  copy->strip_ = source.strip_;
  copy->frames_ = source.frames_;
  copy->width_ = source.width_;
  copy->height_ = source.height_;
  copy->iterations_ = source.iterations_;
  copy->transparent_ = source.transparent_;
  copy->isCopy_ = true;
  copy->Visible = true;
  return copy;
}

void TGIFImage::SetAnimating(bool on) {
  if (on == animating_) return;
  animating_ = on;
  // Each change restarts the pass count at 1, the pass in progress. Example: with iterations_ 2,
  // the first arrival at the last frame raises it to 2, and the second arrival stops the animation
  // there.
  loopsDone_ = 1;
  if (on && frames_.size() > 1) {
    // current_ is 1-based, hence the - 1. The interval is at least 1 ms.
    interval_ = std::max(1, frames_[size_t(current_ - 1)].Delay);
    // Without a clock the time is always 0, so the elapsed time never reaches the interval and the
    // image never steps.
    lastChange_ = clock_ ? clock_() : 0;
  }
}

void TGIFImage::SelectFrame(int n) {
  if (frames_.empty()) return;
  // Example with 4 frames: 5 gives 1 and 0 gives 4.
  if (n > NumFrames()) n = 1;
  if (n < 1) n = NumFrames();
  current_ = n;
}

void TGIFImage::StepAnimation(const std::function<void(const TRect&)>& invalidate) {
  if (!animating_ || frames_.size() < 2) return;
  const uint32_t now = clock_ ? clock_() : 0;
  // The unsigned difference stays correct when the clock wraps at 2^32.
  if (now - lastChange_ < uint32_t(interval_)) return;
  lastChange_ = now;
  // The loop limit is checked only when leaving the last frame. On stopping, that frame stays
  // shown and nothing is invalidated.
  if (current_ == NumFrames()) {
    if (iterations_ >= 1 && iterations_ <= loopsDone_) {
      animating_ = false;
      return;
    }
    ++loopsDone_;
  }
  current_ = current_ >= NumFrames() ? 1 : current_ + 1;
  // This is the rectangle of the last Draw, so the new frame is repainted where the image was last
  // shown.
  if (invalidate) invalidate(drawRect_);
  interval_ = std::max(1, frames_[size_t(current_ - 1)].Delay);
}

TRect TGIFImage::FrameSourceRect() const {
  // Example: frame 3 of a 100-pixel-wide image is columns 200 to 300 of the strip.
  return TRect{(current_ - 1) * width_, 0, current_ * width_, height_};
}

void TGIFImage::Draw(int x, int y, int w, int h, const TBlit& blit) {
  // The destination is stored even when nothing is drawn, so StepAnimation always has a rectangle
  // to invalidate.
  drawRect_ = TRect{x, y, x + w, y + h};
  if (!Visible || frames_.empty() || !blit) return;
  Shown = true;
  blit(*strip_, FrameSourceRect(), drawRect_);
}

const TDIBImage& TGIFImage::FirstFrameBitmap() {
  if (!firstBitmap_) {
    // The strip's rows are read as 24-bit pixels: the first width_ * 3 bytes of each row are the
    // first frame.
    TDIBImage b(width_, height_, 24);
    for (int y = 0; y < height_; ++y)
      std::memcpy(b.ScanLine(y), strip_->Bitmap.ScanLine(y), size_t(width_) * 3);
    firstBitmap_ = std::move(b);
  }
  return *firstBitmap_;
}

const TDIBImage* TGIFImage::FirstFrameMask() {
  if (!strip_->Mask) return nullptr;
  if (!firstMask_) {
    TDIBImage m(width_, height_, 1);
    m.Palette = strip_->Mask->Palette;
    // The first slot starts at column 0, so its bits are the rows' first bits.
    for (int y = 0; y < height_; ++y) {
      std::memcpy(m.ScanLine(y), strip_->Mask->ScanLine(y), (size_t(width_) + 7) / 8);
      // Clears the bits past width_ that belong to the second frame. Example: width 10 masks byte
      // 1 with 0xC0, which keeps columns 8 and 9.
      if (width_ & 7) m.ScanLine(y)[width_ / 8] &= static_cast<uint8_t>(0xFF00u >> (width_ & 7));
    }
    firstMask_ = std::move(m);
  }
  // Returns nullptr when the strip has no mask.
  return &*firstMask_;
}

std::unique_ptr<TGIFImage> MakeGifImageFromStream(bool& nonAnimated, std::string_view data,
                                                  TMillisecondClock clock) {
  TGif gif;
  gif.LoadFromStream(data);
  auto image = std::make_unique<TGIFImage>(gif, std::move(clock));
  // Set only after a successful load; if LoadFromStream raises, nonAnimated is left as it was.
  nonAnimated = image->NumFrames() < 2;
  return image;
}

std::unique_ptr<TGIFImage> MakeGifImageFromFile(bool& nonAnimated, const std::string& fileName,
                                                TMillisecondClock clock) {
  std::string data;
  // Set before reading, so an unreadable file returns nullptr with nonAnimated true.
  nonAnimated = true;
  if (!ReadFileBytes(fileName, data)) return nullptr;
  return MakeGifImageFromStream(nonAnimated, data, std::move(clock));
}

}  // namespace sievra
