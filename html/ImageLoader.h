// The image loader seam: what layout asks for when a document names an image.
// The product's loader decodes BMP, PNG, JPEG and GIF (HTMLUn2.h); tests may
// put their own in its place.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "html/DIBImage.h"
#include "html/HTMLGif2.h"

namespace sievra {

// How an image's transparent pixels are known: none, by the bitmap's own
// transparent colour (its lower-left pixel unless it names one), or by the
// transparency entry of a PNG file.
enum TTransparency : uint8_t { NotTransp = 0, LLCorner = 1, TrPng = 3 };

// A still image fitted to the screen, with its mask (1 bit, 1 for a
// transparent pixel) when it has transparent pixels; those pixels are black
// in Bitmap, ready for masked drawing.
struct TLoadedImage {
  TDIBImage Bitmap;
  std::optional<TDIBImage> Mask;
  uint8_t Transp = NotTransp;
};

class TImageLoader {
public:
  virtual ~TImageLoader() = default;
  // A BMP, PNG or JPEG picture, or nothing (too short, unknown type, GIF).
  // Transp asks for a transparency kind and tells the one found. A decoder
  // failure raises its own exception: the caller shows a broken image.
  virtual std::optional<TLoadedImage> LoadImageStream(std::string_view data, uint8_t& transp) = 0;
  // A GIF image (animated when it has two frames or more); raises
  // EInvalidGraphicOperation for a broken file.
  virtual std::unique_ptr<TGIFImage> LoadGifStream(std::string_view data, bool& nonAnimated) = 0;
};

}  // namespace sievra
