// The program's own tray and status pictures, drawn in code: a round
// envelope badge whose colour tells the state, and message envelopes. Win32.
#pragma once
#include <windows.h>

#include "winlib/ComCtrls.h"

namespace sievra {

// The 16 x 16 icon of a tray image by its Tag (1 normal ... 6 checking);
// owned by the caller (DestroyIcon).
HICON MakeTrayIcon(int Tag);

// The status images (ilStatus), index 0 (none) to 8: 1 killed message,
// 2 checked, 3 spam, 4 bounce, 5 friend, 6 message, 7 account, 8 possible
// spam. MakeStatusIcon's icon is owned by the caller.
inline constexpr int siAccountImage = 7;
HICON MakeStatusIcon(int Index);
void FillStatusImages(TImageList& Images);

}  // namespace sievra
