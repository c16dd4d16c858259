// Limits the HTML engine holds hostile mail to: one place for the numbers that
// the decoders, the layout and the viewer all cite.
#pragma once
#include <cstdint>

namespace sievra {

// ---- images ----
// The most pixels a decoded image may have: a PNG or JPEG picture, a BMP, one
// GIF frame, and a GIF's whole frame strip (frames x screen). 16 Mpixel, for
// example 4096 x 4096, 48 MB at 24 bits per pixel.
inline constexpr uint64_t MaxImagePixels = uint64_t(1) << 24;
// The largest width or height a header may give (a GDI bitmap's coordinates).
inline constexpr uint32_t MaxImageDimension = 0x7FFF;
// The most memory libjpeg may take for one picture, and the most scans a
// progressive JPEG may have before it counts as broken.
inline constexpr long MaxJPEGMemory = 160L * 1024 * 1024;
inline constexpr int MaxJPEGScans = 200;

}  // namespace sievra
