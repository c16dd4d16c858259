// The text on the clipboard, for the Windows tests that copy.
#pragma once
#include <windows.h>

#include <string>

namespace sievra::test {

// The clipboard's ANSI text; "(no clipboard)" when it cannot be opened.
inline std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "(no clipboard)";
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace sievra::test
