/*
 * Turns the shared cursor shapes into Win32 cursors, keeping one per kind for the life of the
 * process. It also turns a TDib into a device-dependent bitmap for a device context, with an
 * optional palette selected and realized during the conversion.
 */
#include "html/HtmlDrawWin32.h"

#include <array>

#include "rtl/Exceptions.h"

namespace sievra {

HCURSOR CreateHtmlCursor(THtmlCursor which) {
  const TCursorShape& s = HtmlCursorShape(which);
  return CreateCursor(GetModuleHandleW(nullptr), s.HotX, s.HotY, TCursorShape::Size, TCursorShape::Size,
                      s.AndMask.data(), s.XorMask.data());
}

HCURSOR HtmlCursor(THtmlCursor which) {
  static std::array<HCURSOR, 6> made{};
  const size_t i = static_cast<size_t>(which);
  // Kinds past the six cache slots get no cursor rather than an out-of-range write.
  if (i >= made.size()) return nullptr;
  if (!made[i]) made[i] = CreateHtmlCursor(which);
  return made[i];
}

TGdiBitmap CreateDeviceBitmap(HDC dc, const TDib& dib, HPALETTE palette) {
  if (dib.Width() <= 0 || dib.Height() <= 0) return nullptr;
  HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(dc);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.Info().data());
  HBITMAP h = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, dib.Bits().data(), info, DIB_RGB_COLORS);
  // The previous palette goes back before the result is checked, so a failed conversion also
  // leaves the DC as it was.
  if (palette) SelectPalette(dc, old, FALSE);
  if (!h) throw Exception("Out of system resources");
  return TGdiBitmap(h);
}

}  // namespace sievra
