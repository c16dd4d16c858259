/*
 * Works out how the class layer's own drawn controls look and move, as pure functions that share
 * no state: gradient bands with each colour channel blended linearly, the hot button's look and
 * glyph slice per state, and the button bar's layout and arrow scrolling.
 */
#include "winlib/CustomLogic.h"

#include <algorithm>

namespace sievra {

namespace {
// Takes one 8-bit channel: shift 0 is red, 8 green and 16 blue in the 0x00BBGGRR layout.
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
}  // namespace

std::vector<TGradientBand> GradientBands(int Width, int Height, uint32_t FromColor, uint32_t ToColor,
                                         int Direction) {
  if (Direction < 0 || Direction > 3) Direction = DefaultGradientDirection;
  const int extent = std::max(0, GradientIsVertical(Direction) ? Height : Width);
  std::vector<TGradientBand> bands;
  if (extent == 0) return bands;
  uint32_t start = FromColor, end = ToColor;
  // Directions 1 and 3 blend the same way with the ends swapped.
  if (Direction == 1 || Direction == 3) std::swap(start, end);
  // Example: an extent of 10 gives n = 2, and band i takes the fraction i / n, so the first band
  // is exactly the start colour and the last stops one step short of the end.
  const int n = std::max(1, extent / 4);
  bands.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    uint32_t color = 0;
    for (int shift : {0, 8, 16}) {
      const int s = Channel(start, shift), e = Channel(end, shift);
      // i < n keeps each channel within its two ends, so it never spills into the next byte; the
      // top byte stays 0.
      color |= static_cast<uint32_t>(s + (e - s) * i / n) << shift;
    }
    // The 64-bit product cannot overflow, and the edges spread the remainder: extent 10, n 2 gives
    // 0..5 and 5..10.
    bands.push_back({static_cast<int>(static_cast<int64_t>(extent) * i / n),
                     static_cast<int>(static_cast<int64_t>(extent) * (i + 1) / n), color});
  }
  return bands;
}

THotButtonLook HotButtonLook(bool Enabled, bool Hot, bool Pressed, bool Designing) {
  // Enabled is tested first, so a disabled button ignores Hot and Pressed; Pressed without Hot
  // looks normal.
  if (!Enabled) return {3, Designing ? TEdgeKind::Raised : TEdgeKind::None, 0};
  if (Hot && Pressed) return {2, TEdgeKind::Sunken, 1};
  if (Hot) return {1, TEdgeKind::Raised, 0};
  return {0, Designing ? TEdgeKind::Raised : TEdgeKind::None, 0};
}

TGlyphPart HotButtonGlyphPart(int BitmapWidth, int Image, bool SingleGlyph) {
  BitmapWidth = std::max(0, BitmapWidth);
  if (SingleGlyph) return {0, BitmapWidth};
  // Example: a 100-pixel strip gives w = 25, so Image 2 starts at 50; a width that is not a
  // multiple of 4 leaves its remainder undrawn.
  const int w = BitmapWidth / 4;
  return {std::clamp(Image, 0, 3) * w, w};
}

int AcceptButtonBarStep(int Current, int Value) { return Value >= MinButtonBarStep ? Value : Current; }

TButtonBarLayout ButtonBarLayout(int Width, int Available, int PanelMin, int Position) {
  TButtonBarLayout l{};
  Available = std::max(0, Available);
  l.InnerWidth = std::max(0, Width - 4);
  l.InnerHeight = std::max(Available, PanelMin);
  // Example: 100 available and a panel minimum of 160 give a range of 60; when the panel fits, the
  // range is 0 and both arrows are off.
  l.Range = l.InnerHeight - Available;
  l.Position = std::clamp(Position, 0, l.Range);
  l.BackEnabled = l.Position > 0;
  l.OnEnabled = l.Position < l.Range;
  return l;
}

std::vector<int> ButtonBarScroll(int Position, int Range, int Step, bool Back) {
  std::vector<int> out;
  Range = std::max(0, Range);
  Position = std::clamp(Position, 0, Range);
  // Steps below 20 still move 1. Example: Position 55, Range 60, Step 25 forward gives 57, 59, 60
  // and stops at the limit.
  const int move = std::max(1, Step / 10);
  for (int i = 0; i < 10; ++i) {
    const int limit = Back ? 0 : Range;
    if (Position == limit) break;
    Position = Back ? std::max(0, Position - move) : std::min(Range, Position + move);
    out.push_back(Position);
  }
  return out;
}

}  // namespace sievra
