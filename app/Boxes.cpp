#include "app/Boxes.h"

#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra {

namespace {

// MessageBoxTimeoutA: the system's own timed box, looked up by name.
using TMessageBoxTimeout = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT, WORD, DWORD);

int Box(const char* Name, const char* Caption, const std::string& Text, HWND Owner, UINT Flags,
        unsigned Timeout = 0) {
  if (auto a = AnswerModal({Name, Caption, Text, nullptr})) return *a;
  int r = 0;
  if (Timeout) {
    static auto timed = reinterpret_cast<TMessageBoxTimeout>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBoxTimeoutA")));
    if (timed) {
      r = timed(Owner, Text.c_str(), Caption, Flags, 0, Timeout);
      if (r == 32000) return 3;  // timed out
    }
  }
  if (!r) r = MessageBoxA(Owner, Text.c_str(), Caption, Flags | MB_SETFOREGROUND);
  return r == IDYES || r == IDOK ? 1 : 2;
}

}  // namespace

void ShowMessageBox(const std::string& Text, HWND Owner) {
  Box("TMessageDlg", "Tarvane Sievra", Text, Owner, MB_OK | MB_ICONINFORMATION);
}

int ShowConfirm(const std::string& Text, HWND Owner) {
  return Box("TConfirmDlg", "Confirm", Text, Owner, MB_YESNO | MB_ICONQUESTION);
}

int ShowConfirmTimed(const std::string& Text, HWND Owner) {
  return Box("TConfirmDlg", "Confirm", Text, Owner, MB_YESNO | MB_ICONQUESTION, ConfirmTimeout);
}

void ShowWarning(const std::string& Text, HWND Owner) {
  Box("TWarningDlg", "Tarvane Sievra", Text, Owner, MB_OK | MB_ICONWARNING);
}

int ShowErrorBox(const std::string& Text, HWND Owner) {
  return Box("TWarningDlg", "Tarvane Sievra", Text, Owner, MB_OK | MB_ICONHAND);
}

}  // namespace sievra
