// A stand-in notification area: a "Shell_TrayWnd" window of the calling
// process that the system's shell addresses in place of Wine's own tray. It
// answers TRUE to every request and records each add, modify and delete
// with the icon's owner, id and tip. Win32.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sievra::test {

class TTrayHost {
public:
  struct TRecord {
    DWORD Code;   // 0 add, 1 modify, 2 delete (the shell's request codes)
    HWND Owner;   // the window that gets the icon's messages
    UINT Id;
    std::string Tip;
    // A fingerprint of the rest of the record (the icon's image and the
    // fields that stay alike): equal for the same icon, unequal for another.
    uint32_t Icon;
  };

  TTrayHost();
  ~TTrayHost();
  TTrayHost(const TTrayHost&) = delete;
  TTrayHost& operator=(const TTrayHost&) = delete;

  HWND Handle() const { return handle_; }
  // What arrived so far (the caller's thread must handle its messages).
  const std::vector<TRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }
  // The records of one owner's window.
  std::vector<TRecord> Of(HWND Owner) const;

private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  HWND handle_ = nullptr;
  std::vector<TRecord> records_;
};

}  // namespace sievra::test
