/*
 * Makes the pages' fonts at a point size and measures text in them on the screen's device context.
 * Button widths and heights are derived from the measured captions plus fixed margins.
 */
#include "app/PageFonts.h"

#include <algorithm>

namespace sievra {

namespace {

// Measures with Font selected into the screen's device context.
template <class Fn>
void Measure(HFONT Font, Fn&& Do) {
  HDC dc = GetDC(nullptr);
  // A null font measures in the default GUI font. The old object is selected back before the
  // context is released.
  HGDIOBJ old = SelectObject(dc, Font ? Font : GetStockObject(DEFAULT_GUI_FONT));
  Do(dc);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

}  // namespace

HFONT PageFont(int Points, bool Bold, const char* Face) {
  HDC dc = GetDC(nullptr);
  // A negative height asks for character height; 8 points at 96 dpi gives MulDiv(8, 96, 72) = 11,
  // so -11.
  const int h = -MulDiv(Points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  return CreateFontA(h, 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, Face);
}

int LineHeightOf(HFONT Font) {
  TEXTMETRICA tm{};
  Measure(Font, [&](HDC dc) { GetTextMetricsA(dc, &tm); });
  return tm.tmHeight + tm.tmExternalLeading;
}

int ButtonWidthFor(HFONT Font, const std::vector<std::string>& Captions, int Least) {
  int widest = 0;
  Measure(Font, [&](HDC dc) {
    for (const std::string& c : Captions) {
      std::string shown;
      for (size_t i = 0; i < c.size(); ++i) {
        // An "&" is skipped in favour of the next character, so "&Add" measures as "Add" and "&&"
        // as one "&".
        if (c[i] == '&' && i + 1 < c.size()) ++i;
        shown += c[i];
      }
      SIZE sz{};
      GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &sz);
      widest = std::max<int>(widest, sz.cx);
    }
  });
  // The button's frame and focus rectangle on each side.
  return std::max(Least, widest + 16);
}

int ButtonHeightFor(HFONT Font, int Least) { return std::max(Least, LineHeightOf(Font) + 10); }

}  // namespace sievra
