// The rules of the class layer's own drawn controls, as pure functions so
// that they are tested without a window: the gradient's bands, the hot
// button's look per state, the button bar's scrolling and the pop-up check
// button's tick set. Colours are 0x00BBGGRR. Portable.
#pragma once
#include <cstdint>
#include <vector>

namespace sievra {

// ---- gradient ----

struct TGradientBand {
  int From;  // first pixel of the band along the banding direction
  int To;    // one past its last pixel
  uint32_t Color;
};

// Directions 0 and 1 band along the height, 2 and 3 along the width; 0 and
// 2 run from FromColor to ToColor, 1 and 3 the other way. The band count is
// the extent divided by 4; an extent below 4 still gets one band (the start
// colour) so that the control is never left unpainted. A direction outside
// 0..3 is read as 2, the default.
std::vector<TGradientBand> GradientBands(int Width, int Height, uint32_t FromColor, uint32_t ToColor,
                                         int Direction);
inline constexpr int DefaultGradientDirection = 2;
// Whether Direction bands along the height.
inline bool GradientIsVertical(int Direction) { return Direction == 0 || Direction == 1; }

// ---- hot button ----

enum class TEdgeKind { None, Raised, Sunken };

struct THotButtonLook {
  int Image;      // 0 normal, 1 hot, 2 pressed, 3 disabled
  TEdgeKind Edge;
  int Shift;      // pixels the picture and caption move right and down
};
THotButtonLook HotButtonLook(bool Enabled, bool Hot, bool Pressed, bool Designing = false);

struct TGlyphPart {
  int Left;  // in the bitmap
  int Width;
};
// The part of a glyph bitmap BitmapWidth wide drawn for Image: the whole of
// it with SingleGlyph, else that image's quarter of a strip of four.
TGlyphPart HotButtonGlyphPart(int BitmapWidth, int Image, bool SingleGlyph);

// ---- button bar ----

inline constexpr int MinButtonBarStep = 10;
// The step after setting Value: values below 10 leave Current unchanged.
int AcceptButtonBarStep(int Current, int Value);

struct TButtonBarLayout {
  int InnerWidth;
  int InnerHeight;
  int Range;      // how far the inner panel can scroll
  int Position;   // clamped to 0..Range
  bool BackEnabled;  // the scroll-back (up) arrow
  bool OnEnabled;    // the scroll-on (down) arrow
};
// Width: the bar's width; Available: the height between the arrows;
// PanelMin: the inner panel's minimum height.
TButtonBarLayout ButtonBarLayout(int Width, int Available, int PanelMin, int Position);
// The positions one arrow press moves through: ten moves of Step / 10
// toward the limit (Back: toward 0), stopping early at it.
std::vector<int> ButtonBarScroll(int Position, int Range, int Step, bool Back);

// ---- pop-up check button ----

// Bit i of a tick set is item i (i < 32).
inline bool TickSetHas(uint32_t Set, int Item) {
  return Item >= 0 && Item < 32 && (Set >> Item) & 1u;
}
// The set after clicking Item: its tick flipped.
inline uint32_t TickSetFlip(uint32_t Set, int Item) {
  return Item >= 0 && Item < 32 ? Set ^ (1u << Item) : Set;
}

}  // namespace sievra
