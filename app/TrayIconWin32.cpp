/*
 * Turns the portable tray record into the shell's NOTIFYICONDATAA and passes it to
 * Shell_NotifyIconA, returning whether the shell accepted it.
 */
#include "app/TrayIconWin32.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

namespace sievra {

// Ties cbSize to where the tip ends in the SDK layout, so the size covers exactly the fields
// filled here.
static_assert(offsetof(NOTIFYICONDATAA, szTip) + 64 == TrayRecordSize,
              "the first shell version's record ends with its 64-byte tip");

bool TShellTray::Notify(TTrayNotify Message, const TTrayIconRecord& Record) {
  NOTIFYICONDATAA data;
  std::memset(&data, 0, sizeof data);
  data.cbSize = TrayRecordSize;
  data.hWnd = reinterpret_cast<HWND>(Record.Window);
  data.uID = Record.Id;
  data.uFlags = Record.Flags;
  data.uCallbackMessage = Record.CallbackMessage;
  data.hIcon = static_cast<HICON>(Record.Icon);
  // The zeroed record keeps a 63-byte copy terminated.
  std::strncpy(data.szTip, Record.Tip.c_str(), 63);
  // Indexed by TTrayNotify: 0 add, 1 modify, 2 delete.
  const DWORD codes[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
  return Shell_NotifyIconA(codes[Message], &data) != FALSE;
}

}  // namespace sievra
