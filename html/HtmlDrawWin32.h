// The Win32 side of the drawing routines: system cursors made from our own
// cursor shapes, and device bitmaps made from a TDib.
#pragma once
#include <windows.h>

#include "html/DIBImageWin32.h"
#include "html/HtmlCursors.h"
#include "html/HtmlDraw.h"

namespace sievra {

// A new cursor of the shape (the caller destroys it); none on failure.
HCURSOR CreateHtmlCursor(THtmlCursor which);
// The process's cursor of each kind, made at first use and kept to the end.
HCURSOR HtmlCursor(THtmlCursor which);

// A device bitmap compatible with dc made from the DIB with the palette (the
// shared palette, or none) selected; "Out of system resources" when the
// system cannot make it.
TGdiBitmap CreateDeviceBitmap(HDC dc, const TDib& dib, HPALETTE palette);

}  // namespace sievra
