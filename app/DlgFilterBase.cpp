/*
 * Builds the controls that the filter property dialogs share and ties the reaction combo to the
 * complaint pop-up. A derived constructor makes its own controls first, then calls MakeReaction
 * and MakeButtons in that order: PlaceButtons reads the reaction group's place, and the OnShow
 * handler set by MakeButtons uses cbReaction and spuComplainTo. When the dialog is shown,
 * ReadFilter fills the derived controls and the reaction is loaded. On OK, CloseQuery runs Check,
 * then StoreFilter, and then writes the reaction and complaint targets into Filter. TPatternFltDlg
 * adds a condition combo and a pattern edit whose enabled state follows the chosen condition.
 */
#include "app/DlgFilterBase.h"

#include "app/Boxes.h"
#include "app/DlgLayout.h"
#include "core/Emails.h"
#include "core/Settings.h"

namespace sievra {

TFilterDlg::TFilterDlg(TFilter& F, const char* Caption, int Width, int Height, HWND Owner)
    : TForm(DialogArgs(Caption, Width, Height, Owner)), Filter(F) {}

std::unique_ptr<TGroupBox> TFilterDlg::Group(TWinControl& Parent, int Left, int Top, int Width, int Height,
                                             const char* Caption) {
  TControlArgs g;
  g.Left = Left;
  g.Top = Top;
  g.Width = Width;
  g.Height = Height;
  g.Text = Caption;
  return std::make_unique<TGroupBox>(Parent, g);
}

void TFilterDlg::Fill(TComboBox& Combo, const std::vector<std::string>& Names) {
  Combo.Clear();
  for (const auto& n : Names) Combo.Add(n);
}

void TFilterDlg::MakeReaction(int Top, const char* GroupCaption, bool ComplaintOnly) {
  complaintOnly_ = ComplaintOnly;
  const int w = ClientWidth() - 16;
  TComboBoxArgs c;
  c.Left = 20;
  c.Top = Top + 22;
  c.Width = 180;
  c.DropDownCount = 5;
  cbReaction = std::make_unique<TComboBox>(*this, c);
  Fill(*cbReaction, ReactionNames());
  TSpeedPopUpArgs p;
  p.Left = 212;
  p.Top = Top + 21;
  // The group spans x = 8 to 8 + w, so this width ends the pop-up 12 pixels inside the group's
  // right edge.
  p.Width = w - 212 + 8 - 12;
  p.Height = 23;
  p.Enabled = false;
  spuComplainTo = std::make_unique<TSpeedPopUp>(*this, p);
  spuComplainTo->SetItems(ComplainTargetCaptions());
  // The group is made after the combo and pop-up and then sent to the back, so those two stay
  // drawn in front of it.
  grpReaction = Group(*this, 8, Top, w, 56, GroupCaption);
  grpReaction->SendToBack();
  // held_ is the reaction before the user's change. It is taken when the list drops down and again
  // when it closes, so ReactionChanged can compare the new choice with it.
  cbReaction->OnDropDown = [this] { held_ = Reaction(); };
  cbReaction->OnCloseUp = [this] { held_ = Reaction(); };
  cbReaction->OnChange = [this] { ReactionChanged(); };
}

void TFilterDlg::MakeCaseBox(int Left, int Top) {
  TControlArgs a;
  a.Left = Left;
  a.Top = Top;
  a.Width = 160;
  a.Height = 17;
  a.Text = "&Case matters";
  chkCaseMatters = std::make_unique<TCheckBox>(*this, a);
}

void TFilterDlg::MakeButtons() {
  TButtonArgs ok;
  ok.Text = "OK";
  ok.Default = true;
  ok.ModalResult = mrOk;
  btnOk = std::make_unique<TButton>(*this, ok);
  TButtonArgs cancel;
  cancel.Text = "Cancel";
  cancel.Cancel = true;
  cancel.ModalResult = mrCancel;
  btnCancel = std::make_unique<TButton>(*this, cancel);
  PlaceButtons();
  OnShow = [this] {
    ReadFilter();
    // A reaction missing from the list leaves the index at -1, and Reaction then keeps
    // Filter.Action.
    cbReaction->SetItemIndex(ReactionIndexOf(Filter.Action));
    held_ = Reaction();
    spuComplainTo->SetTicks(Filter.ComplainTo);
    UpdateComplainButton();
  };
}

void TFilterDlg::PlaceButtons() {
  // Below the reaction group, the form growing when its frame left less
  // room than that (a larger caption or border than the form was made for).
  int top = ClientHeight() - 31;
  if (grpReaction) {
    const int below = grpReaction->Top() + grpReaction->Height() + 8;
    if (top < below) {
      SetBounds(Left(), Top(), Width(), OuterHeight(Handle(), below + 31));
      top = below;
    }
  }
  // Cancel sits 8 pixels from the right edge, with OK 6 pixels to its left; both are 75 wide.
  btnOk->SetBounds(ClientWidth() - 8 - 75 - 6 - 75, top, 75, 23);
  btnCancel->SetBounds(ClientWidth() - 8 - 75, top, 75, 23);
}

int TFilterDlg::Reaction() const {
  // A reaction the list does not offer stays until the user picks one.
  const int i = cbReaction->ItemIndex();
  return i < 0 ? Filter.Action : ReactionAt(i);
}

void TFilterDlg::ChooseReaction(int Action) {
  // Replays the user's sequence: drop-down holds the old reaction, the index changes,
  // ReactionChanged compares against the held one, and close-up holds the new one.
  if (cbReaction->OnDropDown) cbReaction->OnDropDown();
  cbReaction->SetItemIndex(ReactionIndexOf(Action));
  ReactionChanged();
  if (cbReaction->OnCloseUp) cbReaction->OnCloseUp();
}

void TFilterDlg::ReactionChanged() {
  const int chosen = Reaction();
  // Without program settings the ticks are never reset; ResetComplainTicks decides from the new
  // and held reactions whether to replace them.
  if (const TSettings* s = ProgramSettings())
    if (auto ticks = ResetComplainTicks(chosen, held_, *s)) spuComplainTo->SetTicks(*ticks);
  // Chosen by keyboard on the closed list, the reaction is held at once.
  if (!cbReaction->DroppedDown()) held_ = chosen;
  UpdateComplainButton();
}

void TFilterDlg::UpdateComplainButton() {
  // The pop-up's caption and enabled state come only from the current reaction and whether the
  // dialog is complaint-only.
  const TComplainButtonState s = ComplainButtonFor(Reaction(), complaintOnly_);
  spuComplainTo->SetText(s.Caption);
  spuComplainTo->SetEnabled(s.Enabled);
  spuComplainTo->Invalidate();
}

void TFilterDlg::SetCaseBox(const TCaseBoxState& State) {
  if (!chkCaseMatters) return;
  chkCaseMatters->SetEnabled(State.Enabled);
  // A state without Ticked leaves the box's tick as the user set it.
  if (State.Ticked) chkCaseMatters->SetChecked(*State.Ticked);
}

bool TFilterDlg::CloseQuery(int Result) {
  // Cancel and other results close without checks and leave Filter untouched.
  if (Result != mrOk) return true;
  if (auto refusal = Check()) {
    TWinControl* field = FieldControl(refusal->Focus);
    // Focus goes to the refused field before the warning and again after it, so the field has the
    // focus when the dialog is active again.
    if (field && field->CanFocus()) field->SetFocus();
    ShowWarning(refusal->Message, Handle());
    if (field && field->CanFocus()) field->SetFocus();
    return false;
  }
  StoreFilter();
  // Written after StoreFilter, so these two values are what Filter ends with.
  Filter.Action = static_cast<TFilterAction>(Reaction());
  // Only the low five bits of the pop-up's ticks are kept.
  Filter.ComplainTo = static_cast<TComplainSet>(spuComplainTo->Ticks() & 0x1F);
  return true;
}

// ---- TPatternFltDlg ----

TPatternFltDlg::TPatternFltDlg(TFilter& F, const char* Caption, const char* ConditionCaption, TConditionList List,
                               HWND Owner)
    : TFilterDlg(F, Caption, 380, 214, Owner), list_(List) {
  const int w = ClientWidth() - 16;
  TComboBoxArgs c;
  c.Left = 20;
  c.Top = 30;
  c.Width = 150;
  c.DropDownCount = 12;
  cbCondition = std::make_unique<TComboBox>(*this, c);
  // The combo's rows are the names of the dialog's condition list, so an index maps back to a code
  // through list_.
  Fill(*cbCondition, ConditionListNames(List));
  TEditArgs e;
  e.Left = 180;
  e.Top = 30;
  e.Width = w - 180 + 8 - 12;
  e.MaxLength = FilterEditMax;
  edPattern = std::make_unique<TEdit>(*this, e);
  MakeCaseBox(20, 60);
  grpCondition = Group(*this, 8, 8, w, 76, ConditionCaption);
  grpCondition->SendToBack();
  MakeReaction(92, "then...", false);
  MakeButtons();
  cbCondition->OnChange = [this] { ConditionChanged(); };
}

int TPatternFltDlg::Condition() const {
  // A condition the list does not offer stays until the user picks one.
  const int i = cbCondition->ItemIndex();
  return i < 0 ? Filter.Condition1 : ConditionAt(list_, i);
}

void TPatternFltDlg::ChooseCondition(int Code) {
  // A code not in the list leaves the combo without a selection, and Condition then keeps
  // Filter.Condition1.
  cbCondition->SetItemIndex(ConditionIndexOf(list_, Code));
  ConditionChanged();
}

void TPatternFltDlg::ConditionChanged() {
  const int c = Condition();
  // The pattern edit is enabled only for conditions that take a pattern.
  edPattern->SetEnabled(ConditionTakesPattern(c));
  SetCaseBox(CaseBoxForCondition(c));
}

void TPatternFltDlg::ReadFilter() {
  cbCondition->SetItemIndex(ConditionIndexOf(list_, Filter.Condition1));
  edPattern->SetText(Filter.Pattern1);
  chkCaseMatters->SetChecked(Filter.MatchCase);
  // ConditionChanged runs after the values are loaded, so the edit's enabled state is settled
  // before focus is chosen below.
  ConditionChanged();
  if (edPattern->Enabled())
    edPattern->SetFocus();
  else
    cbCondition->SetFocus();
}

std::optional<TRefusal> TPatternFltDlg::Check() { return CheckPattern(Condition(), edPattern->Text()); }

void TPatternFltDlg::StoreFilter() {
  // The condition, the pattern text and the case box all go to StorePattern together.
  StorePattern(Filter, Condition(), edPattern->Text(), chkCaseMatters->Checked());
}

}  // namespace sievra
