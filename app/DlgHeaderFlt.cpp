#include "app/DlgHeaderFlt.h"

namespace sievra {

THeaderFltDlg::THeaderFltDlg(TFilter& F, HWND Owner) : TFilterDlg(F, "Header filter", 380, 254, Owner) {
  const int w = ClientWidth() - 16;
  TComboBoxArgs h;
  h.Left = 20;
  h.Top = 30;
  h.Width = w - 24;
  h.Style = TComboBoxStyle::csDropDown;
  h.DropDownCount = 14;
  cbHeader = std::make_unique<TComboBox>(*this, h);
  cbHeader->SetMaxLength(FilterEditMax);
  Fill(*cbHeader, HeaderComboNames());
  TComboBoxArgs c;
  c.Left = 20;
  c.Top = 60;
  c.Width = 150;
  c.DropDownCount = 17;
  cbCondition = std::make_unique<TComboBox>(*this, c);
  Fill(*cbCondition, ConditionListNames(TConditionList::Header));
  TEditArgs e;
  e.Left = 180;
  e.Top = 60;
  e.Width = w - 180 + 8 - 12;
  e.MaxLength = FilterEditMax;
  edCondition = std::make_unique<TEdit>(*this, e);
  TControlArgs a;
  a.Left = 20;
  a.Top = 90;
  a.Width = 200;
  a.Height = 17;
  a.Text = "Filter on &address part only";
  chkOnAddress = std::make_unique<TCheckBox>(*this, a);
  MakeCaseBox(20, 110);
  grpHeader = Group(*this, 8, 8, w, 124, "If header...");
  grpHeader->SendToBack();
  MakeReaction(140, "then...", true);
  MakeButtons();
  cbHeader->OnChange = [this] { HeaderChanged(); };
  cbCondition->OnChange = [this] { ConditionChanged(); };
}

int THeaderFltDlg::Condition() const {
  // A condition the list does not offer stays until the user picks one.
  const int i = cbCondition->ItemIndex();
  return i < 0 ? Filter.Condition1 : ConditionAt(TConditionList::Header, i);
}

void THeaderFltDlg::ChooseCondition(int Code) {
  cbCondition->SetItemIndex(ConditionIndexOf(TConditionList::Header, Code));
  ConditionChanged();
}

void THeaderFltDlg::TypeHeader(const std::string& Name) {
  cbHeader->SetText(Name);
  HeaderChanged();
}

void THeaderFltDlg::ConditionChanged() {
  edCondition->SetEnabled(ConditionTakesPattern(Condition()));
  SetCaseBox(CaseBoxForCondition(Condition()));
  HeaderChanged();
}

void THeaderFltDlg::HeaderChanged() {
  chkOnAddress->SetEnabled(OnAddressEnabled(Condition(), cbHeader->Text()));
}

void THeaderFltDlg::ReadFilter() {
  cbHeader->SetText(Filter.Pattern1.empty() ? cbHeader->Item(0) : Filter.Pattern1);
  cbCondition->SetItemIndex(ConditionIndexOf(TConditionList::Header, Filter.Condition1));
  edCondition->SetText(Filter.Pattern2);
  chkCaseMatters->SetChecked(Filter.MatchCase);
  chkOnAddress->SetChecked(Filter.HasFlag(ffAddressMode));
  ConditionChanged();
}

THeaderValues THeaderFltDlg::Values() const {
  return {cbHeader->Text(), Condition(), edCondition->Text(), chkCaseMatters->Checked(), chkOnAddress->Checked()};
}

std::optional<TRefusal> THeaderFltDlg::Check() { return CheckHeader(Values()); }

void THeaderFltDlg::StoreFilter() { StoreHeader(Filter, Values()); }

TWinControl* THeaderFltDlg::FieldControl(TDlgField Field) {
  if (Field == TDlgField::Pattern1) return cbHeader.get();
  if (Field == TDlgField::Pattern2) return edCondition.get();
  return nullptr;
}

}  // namespace sievra
