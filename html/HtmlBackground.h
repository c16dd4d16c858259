// Background images of boxes, table cells and the document: where the tiles
// go (background-position and background-repeat), and drawing only the tiles
// that meet the clip. Small tiles are widened once to at least 64 pixels per
// repeating axis so that a spacer image never costs one blit per pixel.
// Portable.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "html/Canvas.h"
#include "html/DIBImage.h"

namespace sievra {

class TLayoutDocument;
struct TBitmapItem;

// background-position and background-repeat, per axis (0 X, 1 Y).
struct TBackgroundSpec {
  enum TKind { Start, Centre, End, Percent, Pixels };
  TKind Kind[2] = {Start, Start};
  int32_t Value[2] = {0, 0};  // Percent or Pixels
  bool Repeat[2] = {true, true};
};

// From the style's texts ("left top", "50% 20px", "center"; "repeat-x",
// "no-repeat"); unknown words keep the defaults.
TBackgroundSpec ParseBackgroundSpec(const std::string& position, const std::string& repeat);
// The image name of a background-image value: "url(a.gif)", quotes
// stripped; "none" and empty give "".
std::string BackgroundImageName(const std::string& value);

// Where the first tile of one axis starts, from the box's edge: the
// position clamped to -image..box; when repeating, moved back by the image
// size until at most 0. image must be at least 1.
int32_t TileStart(const TBackgroundSpec& spec, int axis, int32_t box, int32_t image);

// A background image ready to tile: the picture (and mask), widened for
// small tiles. Made once per image and box kind, kept by its owner.
class TBackgroundTile {
public:
  // Null when the entry has no still picture or frame, or is under 1 x 1.
  static std::unique_ptr<TBackgroundTile> Make(const TBitmapItem& item, const TBackgroundSpec& spec);
  int32_t Width() const { return image_.Width(); }
  int32_t Height() const { return image_.Height(); }
  // The size of one tile of the original picture.
  int32_t TileWidth() const { return tileW_; }
  int32_t TileHeight() const { return tileH_; }
  // Paints the tiles that meet box and clip (canvas coordinates).
  void Paint(ICanvas& canvas, TLayoutDocument& document, const TRect& box, const TRect& clip,
             const TBackgroundSpec& spec) const;
  // Blits the last Paint made (for tests and benchmarks).
  mutable int LastBlits = 0;

private:
  void PrintTiles(ICanvas& canvas, TLayoutDocument& document, const TRect& area, int64_t x0, int64_t x1, int64_t y0,
                  int64_t y1) const;
  TDIBImage image_;
  std::unique_ptr<TDIBImage> mask_;
  int32_t tileW_ = 0, tileH_ = 0;
};

}  // namespace sievra
