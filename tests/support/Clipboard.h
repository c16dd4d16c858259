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

// The clipboard's Unicode text, its characters as the program put them, in
// code page CodePage ("?" for what it lacks): no conversion by the system's
// code page comes between.
inline std::string ClipboardUnicodeText(UINT CodePage = 1252) {
  std::wstring w;
  if (!OpenClipboard(nullptr)) return "(no clipboard)";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* t = static_cast<const wchar_t*>(GlobalLock(h))) {
      w = t;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  std::string r(w.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CodePage, 0, w.c_str(), static_cast<int>(w.size()), r.data(),
                                    static_cast<int>(r.size()), "?", nullptr);
  r.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return r;
}

}  // namespace sievra::test
