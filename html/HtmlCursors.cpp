/*
 * Turns ASCII artwork into the viewer's five cursor bitmaps and reads them back pixel by pixel.
 * Draw converts each art grid into a 128-byte AND mask and a 128-byte XOR mask. HtmlCursorShape
 * builds all five shapes in function-local statics on its first call and returns references to
 * them. The three scrolling cursors are put together from shared rows for the up arrow, the centre
 * dot and the down arrow.
 */
#include "html/HtmlCursors.h"

#include <cstring>

namespace sievra {

namespace {

// Artwork: 'X' black, 'o' white, anything else transparent; the hot spot
// is given apart.
struct TArt {
  int HotX, HotY;
  // Draw stops at the first null row, and elements left out of the initializer are null too, so
  // art of fewer than 20 rows always ends.
  const char* Rows[20];
};

// Hot spot (5, 0) is the first 'X' of the fingertip in the top row.
constexpr TArt LinkArt{5, 0,
                       {"     XX          ",
                        "    XooX         ",
                        "    XooX         ",
                        "    XooX         ",
                        "    XooXXX       ",
                        "    XooXooXXX    ",
                        "    XooXooXooXX  ",
                        " XX XooXooXooXoX ",
                        "XooXXooooooooXoX ",
                        "XoooXoooooooooX  ",
                        " XooXoooooooooX  ",
                        "  XoXoooooooooX  ",
                        "  XooooooooooX   ",
                        "   XoooooooooX   ",
                        "    XooooooooX   ",
                        "    XoooooooX    ",
                        "     XoooooX     ",
                        "     XXXXXXX     ",
                        nullptr}};

// Hot spot (4, 8) is the 'o' in the middle of the beam's ninth row.
constexpr TArt TextArt{4, 8,
                       {"XXXX XXXX",
                        "oooXXXooo",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "   XoX   ",
                        "oooXXXooo",
                        "XXXX XXXX",
                        nullptr}};

#define SIEVRA_UP_ARROW                                                                                   \
  "        X        ", "       XoX       ", "      XoooX      ", "     XoooooX     ", "    XoooooooX    ", \
      "   XXXXXXXXXXX   "
#define SIEVRA_DOT "                 ", "       XXX       ", "      XXoXX      ", "       XXX       ", "                 "
#define SIEVRA_DOWN_ARROW                                                                                 \
  "   XXXXXXXXXXX   ", "    XoooooooX    ", "     XoooooX     ", "      XoooX      ", "       XoX       ", \
      "        X        "

// Each hot spot is the centre 'o' of the dot: row 8 when the 6-row up arrow comes first, row 2 in
// DownOnlyArt, where the dot leads.
constexpr TArt UpDownArt{8, 8, {SIEVRA_UP_ARROW, SIEVRA_DOT, SIEVRA_DOWN_ARROW, nullptr}};
constexpr TArt UpOnlyArt{8, 8, {SIEVRA_UP_ARROW, SIEVRA_DOT, nullptr}};
constexpr TArt DownOnlyArt{8, 2, {SIEVRA_DOT, SIEVRA_DOWN_ARROW, nullptr}};

#undef SIEVRA_UP_ARROW
#undef SIEVRA_DOT
#undef SIEVRA_DOWN_ARROW

TCursorShape Draw(const TArt& art) {
  TCursorShape s;
  s.HotX = art.HotX;
  s.HotY = art.HotY;
  // 32 rows of 4 bytes; with every AND bit 1 and every XOR bit 0, each pixel stays transparent
  // until the art marks it.
  s.AndMask.assign(128, 0xFF);
  s.XorMask.assign(128, 0x00);
  for (int y = 0; y < TCursorShape::Size && art.Rows[y]; ++y) {
    const char* row = art.Rows[y];
    for (int x = 0; x < TCursorShape::Size && row[x]; ++x) {
      if (row[x] != 'X' && row[x] != 'o') continue;
      // Byte and bit for pixel (x, y): for example x = 10, y = 3 gives byte 3 * 4 + 1 = 13 and bit
      // 0x80 >> 2 = 0x20.
      const size_t at = size_t(y) * 4 + size_t(x) / 8;
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
      // Clearing the AND bit makes the pixel opaque; the XOR bit then picks white ('o') over black
      // ('X').
      s.AndMask[at] &= static_cast<uint8_t>(~bit);
      if (row[x] == 'o') s.XorMask[at] |= bit;
    }
  }
  return s;
}

}  // namespace

int TCursorShape::PixelKind(int x, int y) const {
  if (x < 0 || y < 0 || x >= Size || y >= Size || AndMask.size() < 128 || XorMask.size() < 128) return 0;
  const size_t at = size_t(y) * 4 + size_t(x) / 8;
  const int bit = 7 - x % 8;
  const int a = (AndMask[at] >> bit) & 1, o = (XorMask[at] >> bit) & 1;
  // AND 1 with XOR 0 is transparent (0), AND 1 with XOR 1 inverted (3), AND 0 with XOR 1 white
  // (2), and AND 0 with XOR 0 black (1).
  return a ? (o ? 3 : 0) : (o ? 2 : 1);
}

const TCursorShape& HtmlCursorShape(THtmlCursor which) {
  // Built once, on the first call; the returned references stay valid for the life of the program.
  static const TCursorShape link = Draw(LinkArt), text = Draw(TextArt), upDown = Draw(UpDownArt),
                            upOnly = Draw(UpOnlyArt), downOnly = Draw(DownOnlyArt);
  switch (which) {
    case THtmlCursor::Link: return link;
    case THtmlCursor::Text: return text;
    case THtmlCursor::UpDown: return upDown;
    case THtmlCursor::UpOnly: return upOnly;
    // Any value other than the four above, DownOnly included, gets the down-only cursor.
    default: return downOnly;
  }
}

}  // namespace sievra
