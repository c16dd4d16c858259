// The shell's notification area behind the tray icon: Shell_NotifyIconA
// with the 88-byte record of the first shell version. Win32.
#pragma once
#include "app/TrayIcon.h"

namespace sievra {

// The size of the record the shell is given: the first version's layout
// (size, window, id, flags, callback message, icon, a 64-byte tip), which
// every shell reads; the SDK's structure is larger.
inline constexpr unsigned TrayRecordSize = 88;

class TShellTray : public ITrayShell {
public:
  bool Notify(TTrayNotify Message, const TTrayIconRecord& Record) override;
};

}  // namespace sievra
