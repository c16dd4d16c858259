// The pages' font at the size the settings choose, and the room a control
// needs in it: every page lays its buttons and rows out from these, so that
// captions stay whole at every size. Win32.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace sievra {

// A font of Points points at the screen's resolution; the caller owns it.
HFONT PageFont(int Points, bool Bold = false, const char* Face = "MS Sans Serif");
// The height of a line of text in Font (ascent, descent and leading).
int LineHeightOf(HFONT Font);
// The width a push button needs to show the widest of Captions whole in
// Font ("&" marks no character), at least Least.
int ButtonWidthFor(HFONT Font, const std::vector<std::string>& Captions, int Least);
// The height of a push button in Font, at least Least.
int ButtonHeightFor(HFONT Font, int Least);

}  // namespace sievra
