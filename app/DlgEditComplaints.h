// The complaint template editor ("Complaint Message"): description (the
// template's name and file name), subject, carbon copy, text and the three
// options of one TTemplate. OK is refused, with the field focused and a
// warning, while the description or subject is blank or the description
// holds a character a file name cannot. Win32.
#pragma once
#include <memory>
#include <string>

#include "services/Templates.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TEditComplaintDlg : public TForm {
public:
  // Edits Template (not owned), which OK writes back.
  explicit TEditComplaintDlg(TTemplate& Template, HWND Owner = nullptr);
  std::string FormName() const override { return "TEditComplaintDlg"; }

  std::unique_ptr<TLabel> lblDescription, lblSubject, lblCc;
  std::unique_ptr<TEdit> edDescription, edSubject, edCc;
  std::unique_ptr<TMemo> memText;
  std::unique_ptr<TCheckBox> chkInclSubject, chkInclHeaders, chkInclBody;
  std::unique_ptr<TButton> btnOk, btnCancel;

  void FormShow();

protected:
  bool CloseQuery(int Result) override;

private:
  TTemplate& template_;
};

// The characters a description cannot hold besides control characters.
inline constexpr const char* NameForbiddenChars = "\\/:*?\"<>|";

}  // namespace sievra
