// The access-password dialog: asks for the password that protects the
// main window and keeps asking until it is typed right or cancelled. Win32.
#pragma once
#include <memory>
#include <string>

#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TPasswordDlg : public TForm {
public:
  // Stored: the access password, scrambled as kept.
  TPasswordDlg(const std::string& Stored, HWND Owner);
  std::string FormName() const override { return "TPasswordDlg"; }
  std::unique_ptr<TLabel> lblPassword;
  std::unique_ptr<TEdit> edPassword;
  std::unique_ptr<TButton> btnOk;
  std::unique_ptr<TButton> btnCancel;

protected:
  bool CloseQuery(int Result) override;

private:
  std::string stored_;
};

inline constexpr const char* PasswordIncorrectText = "The password is incorrect.\rPlease try again.";

// Shows the dialog; true when the right password was typed.
bool AskAccessPassword(const std::string& Stored, HWND Owner = nullptr);

}  // namespace sievra
