// The program's own tray pictures, drawn in code: a round envelope badge
// whose colour tells the state. Win32.
#pragma once
#include <windows.h>

namespace sievra {

// The 16 x 16 icon of a tray image by its Tag (1 normal ... 6 checking);
// owned by the caller (DestroyIcon).
HICON MakeTrayIcon(int Tag);

}  // namespace sievra
