// The wait box: a small tool window that stays on top and says "Please
// wait..." (or the text given) over a window it disables while work runs.
// At most one exists: a ShowWait while it is shown reuses it (the newer
// text shown) and counts the nesting; each HideWait undoes one ShowWait,
// the last one frees it. The focus an owner had comes back to it when it is
// enabled again (without it, the keys would reach the owner as system keys).
// Win32.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TWaitDlg : public TForm {
public:
  TWaitDlg();
  std::string FormName() const override { return "TWaitDlg"; }
  std::unique_ptr<TLabel> lblWait;
  // The owners disabled, one per nesting level (nullptr where none was).
  std::vector<HWND> Disabled;
  // The control of each disabled owner that had the keyboard focus:
  // disabling the owner takes the focus away, enabling it gives none back.
  std::vector<HWND> Focused;
};

// Text nullptr: "Please wait...".
void ShowWait(HWND Owner, const char* Text = nullptr);
void HideWait();
// The box while it is shown, else nullptr.
TWaitDlg* WaitDlg();

}  // namespace sievra
