// Reading BMP files: every header kind (core, info and its V2 to V5
// extensions, OS/2 2.x), 1, 2, 4, 8, 16, 24 and 32 bits per pixel, bit-field
// masks and RLE4/RLE8 compression, bottom-up or top-down. 16- and 32-bit
// pixels are widened to 24 bits, 2-bit pixels to 4. Portable.
#pragma once
#include <string_view>

#include "html/DIBImage.h"

namespace sievra {

// Decodes a whole BMP file (from its "BM" header). Any fault, or a size over
// the shared pixel limit, raises Exception "Bitmap image is not valid".
TDIBImage LoadBMPImage(std::string_view data);

}  // namespace sievra
