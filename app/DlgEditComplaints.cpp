/*
 * Builds the complaint editor's controls in code, loads them from the template each time the
 * dialog shows, and writes them back only when OK passes the checks in CloseQuery. A template with
 * a blank Name counts as new, so every field starts empty. Any result other than OK closes the
 * dialog without touching the template.
 */
#include "app/DlgEditComplaints.h"

#include <cstring>

#include "app/DlgLayout.h"
#include "app/Boxes.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// EM_LIMITTEXT caps each of the three edit fields at this many characters.
constexpr int kFieldLength = 70;

// Builds the warning by putting a space between each pair of forbidden characters after the line
// break; for a list "ab" the second line reads "a b".
std::string ForbiddenText() {
  std::string s = "You cannot use these characters:\r";
  for (const char* p = NameForbiddenChars; *p; ++p) {
    if (p != NameForbiddenChars) s += ' ';
    s += *p;
  }
  return s;
}

}  // namespace

TEditComplaintDlg::TEditComplaintDlg(TTemplate& Template, HWND Owner) : TForm(DialogArgs("Complaint Message", 460, 420, Owner)), template_(Template) {
  const int w = ClientWidth();
  // Places one label and edit pair: the label sits at the left, 3 pixels lower than the edit so
  // their text lines up, and the edit runs from x 120 to 8 pixels short of the right edge.
  auto field = [&](std::unique_ptr<TLabel>& label, std::unique_ptr<TEdit>& edit, int top, const char* caption) {
    TLabelArgs l;
    static_cast<TControlArgs&>(l) = At(8, top + 3, 110, 16, caption);
    // The & in each caption marks an access key instead of being shown as text.
    l.NoPrefix = false;
    label = std::make_unique<TLabel>(*this, l);
    TEditArgs e;
    static_cast<TControlArgs&>(e) = At(120, top, w - 128, 21);
    edit = std::make_unique<TEdit>(*this, e);
    SendMessageA(edit->Handle(), EM_LIMITTEXT, kFieldLength, 0);
  };
  field(lblDescription, edDescription, 8, "&Description:");
  field(lblSubject, edSubject, 36, "&Subject:");
  field(lblCc, edCc, 64, "&Carbon copy to:");
  TMemoArgs m;
  // The memo fills the space from y 94 down to 110 pixels above the bottom, which leaves room for
  // the three check boxes and the buttons.
  static_cast<TControlArgs&>(m) = At(8, 94, w - 16, ClientHeight() - 94 - 110);
  m.ReadOnly = false;
  m.WantReturn = true;  // Enter in the text is a new line, not OK
  memText = std::make_unique<TMemo>(*this, m);
  // The three check boxes start 104 pixels above the bottom and are 22 pixels apart.
  const int checks = ClientHeight() - 104;
  chkInclSubject = std::make_unique<TCheckBox>(*this, At(8, checks, w - 16, 18, "&Append original subject"));
  chkInclHeaders = std::make_unique<TCheckBox>(*this, At(8, checks + 22, w - 16, 18, "Include original &headers"));
  chkInclBody = std::make_unique<TCheckBox>(*this, At(8, checks + 44, w - 16, 18, "Include original &message"));
  AddOkCancel(*this, btnOk, btnCancel);
  OnShow = [this] { FormShow(); };
}

// A blank Name clears every field and check box instead of loading whatever the template still
// holds.
void TEditComplaintDlg::FormShow() {
  const bool named = !template_.Name.empty();
  edDescription->SetText(named ? template_.Name : "");
  edSubject->SetText(named ? template_.Subject : "");
  edCc->SetText(named ? template_.Cc : "");
  memText->SetLines(named ? template_.Text.Items() : std::vector<std::string>{});
  chkInclSubject->SetChecked(named && template_.InclSubject);
  chkInclHeaders->SetChecked(named && template_.InclHeaders);
  chkInclBody->SetChecked(named && template_.InclText);
}

bool TEditComplaintDlg::CloseQuery(int Result) {
  // Only OK is checked; every other result closes the dialog and leaves the template unchanged.
  if (Result != mrOk) return true;
  const std::string name = Trim(edDescription->Text()), subject = Trim(edSubject->Text());
  auto refuse = [&](TEdit& field, const std::string& text) {
    ShowWarning(text, Handle());
    field.SetFocus();
    return false;
  };
  if (name.empty()) return refuse(*edDescription, "You cannot leave this field blank.");
  // Compared as unsigned, so control bytes below 0x20 and DEL are refused, and bytes from 0x80 up
  // pass unless NameForbiddenChars lists them.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || std::strchr(NameForbiddenChars, static_cast<char>(c)))
      return refuse(*edDescription, ForbiddenText());
  if (subject.empty()) return refuse(*edSubject, "You cannot leave this field blank.");
  // Nothing is written until every check has passed, so a refused OK leaves the template as it
  // was.
  template_.Name = name;
  template_.Subject = subject;
  template_.Cc = Trim(edCc->Text());
  TStringList lines;
  lines.SetText(memText->Text());
  template_.Text = lines;
  template_.InclSubject = chkInclSubject->Checked();
  template_.InclHeaders = chkInclHeaders->Checked();
  template_.InclText = chkInclBody->Checked();
  return true;
}

}  // namespace sievra
