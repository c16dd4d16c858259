// The viewer's own cursors, drawn by us: a hand over a link, a text beam,
// and the three of middle-button scrolling (up and down, up only, down
// only). Each is a 32 x 32 monochrome cursor: an AND mask and an XOR mask of
// one bit per pixel, rows of 4 bytes, top row first, the leftmost pixel in
// the high bit; AND 1 keeps the screen, AND 0 with XOR 0 is black, with XOR 1
// white. Portable; the Win32 side makes system cursors of them.
#pragma once
#include <cstdint>
#include <vector>

namespace sievra {

// Numbered as the viewer registers them with the screen.
enum class THtmlCursor { Link = 1, Text = 2, UpDown = 3, UpOnly = 4, DownOnly = 5 };

struct TCursorShape {
  static constexpr int Size = 32;
  int HotX = 0, HotY = 0;
  std::vector<uint8_t> AndMask, XorMask;  // 128 bytes each
  // 0 transparent, 1 black, 2 white, 3 inverted.
  int PixelKind(int x, int y) const;
};

const TCursorShape& HtmlCursorShape(THtmlCursor which);

}  // namespace sievra
