#include "html/HTMLUn2Win32.h"

#include <windows.h>

#include <cstring>

#include "html/DIBImageWin32.h"

namespace sievra {

THtmlScreen ReadHtmlScreen() {
  HDC dc = GetDC(nullptr);
  int bits = 24;
  if (dc) {
    bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
  }
  return MakeHtmlScreen(bits, StockDefaultPalette());
}

void TWin32Clipboard::SetAnsiText(const std::string& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(mem);
      // The clipboard owns the memory once it has taken it.
      if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
}

}  // namespace sievra
