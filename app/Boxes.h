// The message boxes every window uses. Each first asks the answerer seam
// (tests answer there); otherwise the user answers. Results: 1 OK or yes,
// 2 no, 3 the timed question ran out. Win32.
#pragma once
#include <windows.h>

#include <string>

namespace sievra {

void ShowMessageBox(const std::string& Text, HWND Owner = nullptr);
int ShowConfirm(const std::string& Text, HWND Owner = nullptr);
// As ShowConfirm; no answer within 30 seconds gives 3.
int ShowConfirmTimed(const std::string& Text, HWND Owner = nullptr);
void ShowWarning(const std::string& Text, HWND Owner = nullptr);
int ShowErrorBox(const std::string& Text, HWND Owner = nullptr);

inline constexpr unsigned ConfirmTimeout = 30000;

}  // namespace sievra
