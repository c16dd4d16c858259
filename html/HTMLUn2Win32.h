// The Win32 side of the viewer support: the display's colour class and
// shared palette, and the clipboard for copied selections.
#pragma once
#include <string>

#include "html/HTMLUn2.h"

namespace sievra {

// The screen as the display device reports it (bits per pixel times planes),
// with the shared palette built on the system's static colours.
THtmlScreen ReadHtmlScreen();

// Puts text on the clipboard as plain ANSI text (CF_TEXT), replacing what
// was there; a clipboard that cannot be opened is left alone (false).
class TWin32Clipboard final : public IClipboard {
public:
  bool SetText(const std::string& ansiText) override;
};

}  // namespace sievra
