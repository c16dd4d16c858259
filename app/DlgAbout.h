// The About box: the program's picture, its version and an OK button; it
// stays on top and has no caption bar. One exists while it is shown. Win32.
#pragma once
#include <memory>
#include <string>

#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TAboutDlg : public TForm {
public:
  explicit TAboutDlg(HWND Owner);
  ~TAboutDlg() override;
  std::string FormName() const override { return "TAboutDlg"; }
  std::unique_ptr<TCustomControl> imgPicture;
  std::unique_ptr<TLabel> lblVersion;
  std::unique_ptr<TButton> btnOk;
};

// The About box while it is shown, else nullptr.
TAboutDlg* AboutDlg();
// Shows the About box modally: NearTray places it next to the notification
// area, else it is centred over Owner (over the desktop without one).
// Nothing happens while one is shown.
void ShowAbout(HWND Owner, bool NearTray);

}  // namespace sievra
