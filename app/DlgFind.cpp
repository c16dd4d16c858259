#include "app/DlgFind.h"

#include "app/Boxes.h"
#include "app/DlgLayout.h"
#include "rtl/SysUtils.h"

namespace sievra {

TFindDlg::TFindDlg(const std::vector<TFilter*>& Rows, std::function<void(int Row)> Select, HWND Owner)
    : TForm(DialogArgs(" Find filter", 330, 120, Owner)), rows_(Rows), select_(std::move(Select)) {
  SetBounds(Left(), Top(), Width(), OuterHeight(Handle(), 76));
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(8, 11, 40, 16, "Find:");
  lblFind = std::make_unique<TLabel>(*this, l);
  TEditArgs e;
  static_cast<TControlArgs&>(e) = At(48, 8, 180, 21);
  e.MaxLength = 50;
  edFind = std::make_unique<TEdit>(*this, e);
  chkFromTop = std::make_unique<TCheckBox>(*this, At(48, 38, 190, 18, "&Search from top of list"));
  chkFromTop->SetChecked(true);
  TButtonArgs f;
  static_cast<TControlArgs&>(f) = At(238, 7, 80, 23, "&Find next");
  f.Default = true;
  btnFind = std::make_unique<TButton>(*this, f);
  btnFind->SetEnabled(false);
  TButtonArgs c;
  static_cast<TControlArgs&>(c) = At(238, 36, 80, 23, "Close");
  c.Cancel = true;
  c.ModalResult = mrCancel;
  btnClose = std::make_unique<TButton>(*this, c);
  edFind->OnChange = [this] {
    if (setting_) return;
    state_.TextChanged();
    chkFromTop->SetChecked(true);
    btnFind->SetEnabled(TFindState::CanFind(edFind->Text()));
  };
  chkFromTop->OnClick = [this] { state_.SetFromTop(chkFromTop->Checked()); };
  btnFind->OnClick = [this] { btnFindClick(); };
  OnShow = [this] { edFind->SetFocus(); };
}

void TFindDlg::btnFindClick() {
  const std::string text = Trim(edFind->Text());
  if (text.empty()) return;
  const int hit = state_.FindNext(rows_, text);
  chkFromTop->SetChecked(state_.FromTop());
  if (hit >= 0) {
    if (select_) select_(hit);
    return;
  }
  ShowMessageBox(NotFoundText(text), Handle());
}

}  // namespace sievra
