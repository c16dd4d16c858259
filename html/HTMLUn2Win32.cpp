/*
 * Reads the display's bits per pixel times planes into the engine's screen, and puts ANSI text on
 * the clipboard as CF_TEXT in movable global memory that the clipboard keeps once it accepts it.
 */
#include "html/HTMLUn2Win32.h"

#include <windows.h>

#include <cstring>

#include "html/DIBImageWin32.h"

namespace sievra {

THtmlScreen ReadHtmlScreen() {
  HDC dc = GetDC(nullptr);
  // Without a screen device context, the 24-bit class stands.
  int bits = 24;
  if (dc) {
    bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
  }
  return MakeHtmlScreen(bits, StockDefaultPalette());
}

bool TWin32Clipboard::SetText(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  bool done = false;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(mem);
      // The clipboard owns the memory once it has taken it.
      done = SetClipboardData(CF_TEXT, mem) != nullptr;
      if (!done) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
  return done;
}

}  // namespace sievra
