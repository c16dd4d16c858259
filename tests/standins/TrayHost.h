// A stand-in notification area: a "Shell_TrayWnd" window of the calling
// process that the system's shell addresses in place of Wine's own tray. It
// answers TRUE to every request and records each add, modify and delete
// with the icon's owner, id and tip. It sits along one edge of the screen
// as a taskbar does and is registered there as an application bar. Win32.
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

  // Edge: ABE_LEFT, ABE_TOP, ABE_RIGHT or ABE_BOTTOM.
  explicit TTrayHost(UINT Edge = 3);
  ~TTrayHost();
  TTrayHost(const TTrayHost&) = delete;
  TTrayHost& operator=(const TTrayHost&) = delete;

  HWND Handle() const { return handle_; }
  // Moves the bar to another edge (its application-bar place with it).
  void SetEdge(UINT Edge);
  UINT Edge() const { return edge_; }
  // The thickness of the bar across its edge.
  static constexpr int Thickness = 28;
  // What arrived so far (the caller's thread must handle its messages).
  const std::vector<TRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }
  // The records of one owner's window.
  std::vector<TRecord> Of(HWND Owner) const;

private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  HWND handle_ = nullptr;
  UINT edge_ = 3;
  bool appBar_ = false;
  std::vector<TRecord> records_;
};

}  // namespace sievra::test
