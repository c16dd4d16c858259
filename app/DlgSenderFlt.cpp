/*
 * Property dialog for a sender filter, built on TFilterDlg, which calls the overridden ReadFilter,
 * Check, StoreFilter and FieldControl. Two condition rows cover the user name and the domain name,
 * and a look-in check list sits below the folded height until More grows the form. headers_ holds
 * the whole header set. The list shows headers_ itself, or ForUserCondition(headers_) while a user
 * condition is chosen. ConditionChanged re-ticks the list from headers_, and HeaderClicked writes
 * the user's changed ticks back, so kinds hidden by the user condition survive. Values hands
 * headers_, not the ticks, to the check and store functions.
 */
#include "app/DlgSenderFlt.h"

#include <algorithm>

#include "app/Boxes.h"
#include "core/Globals.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {
// The initial height passed to the base form; the real folded height is measured after the buttons
// are laid out.
constexpr int kFoldedHeight = 262;
// Extra height the form gains when unfolded, holding the look-in frame and list.
constexpr int kLookInHeight = 226;
}  // namespace

TSenderFltDlg::TSenderFltDlg(TFilter& F, bool NewFilter, HWND Owner)
    : TFilterDlg(F, "Sender filter", 380, kFoldedHeight, Owner), newFilter_(NewFilter) {
  const int w = ClientWidth() - 16;
  // Builds one condition row: a combo of sender conditions at 20, a pattern edit at 180, and a
  // frame sent behind both.
  auto part = [&](int top, const char* caption, std::unique_ptr<TComboBox>& cb, std::unique_ptr<TEdit>& ed,
                  std::unique_ptr<TGroupBox>& grp) {
    TComboBoxArgs c;
    c.Left = 20;
    c.Top = top + 22;
    c.Width = 150;
    c.DropDownCount = 16;
    cb = std::make_unique<TComboBox>(*this, c);
    Fill(*cb, ConditionListNames(TConditionList::Sender));
    TEditArgs e;
    e.Left = 180;
    e.Top = top + 22;
    // The edit's right edge is at w - 4, which is 12 inside the frame's right edge at 8 + w.
    e.Width = w - 180 + 8 - 12;
    e.MaxLength = FilterEditMax;
    ed = std::make_unique<TEdit>(*this, e);
    grp = Group(*this, 8, top, w, 54, caption);
    grp->SendToBack();
  };
  part(8, "If user name...", cbUser, edUser, grpUser);
  part(68, "If domain name...", cbDomain, edDomain, grpDomain);
  MakeCaseBox(20, 130);
  MakeReaction(154, "then...", false);
  MakeButtons();
  // Measured after MakeButtons so both heights rest on the laid-out form.
  foldedHeight_ = Height();
  unfoldedHeight_ = foldedHeight_ + kLookInHeight;
  TButtonArgs more;
  more.Text = "&More >>";
  btnMore = std::make_unique<TButton>(*this, more);
  TCheckListBoxArgs l;
  l.Left = 20;
  // Placed below the folded client area, so the list and its frame are only seen once SetFolded
  // grows the form.
  l.Top = ClientHeight() + 18;
  l.Width = w - 24;
  l.Height = kLookInHeight - 36;
  clbHeaders = std::make_unique<TCheckListBox>(*this, l);
  for (THeaderKind k : SenderLookInKinds()) clbHeaders->Add(HeaderKindName(k));
  grpLookIn = Group(*this, 8, ClientHeight(), w, kLookInHeight - 10, "Look in...");
  grpLookIn->SendToBack();
  // Bottom left of the folded client area, level with the base dialog's buttons.
  btnMore->SetBounds(8, ClientHeight() - 31, 75, 23);
  // unfolded_ is passed as Folded, so each click flips the state.
  btnMore->OnClick = [this] { SetFolded(unfolded_); };
  cbUser->OnChange = [this] { ConditionChanged(UserCondition()); };
  cbDomain->OnChange = [this] { ConditionChanged(DomainCondition()); };
  clbHeaders->OnClickCheck = [this] { HeaderClicked(); };
}

// A condition the list does not offer stays until the user picks one.
int TSenderFltDlg::UserCondition() const {
  const int i = cbUser->ItemIndex();
  // ItemIndex is -1 when the stored condition has no entry, and the filter's own code is kept.
  return i < 0 ? Filter.Condition1 : ConditionAt(TConditionList::Sender, i);
}
int TSenderFltDlg::DomainCondition() const {
  const int i = cbDomain->ItemIndex();
  return i < 0 ? Filter.Condition2 : ConditionAt(TConditionList::Sender, i);
}

void TSenderFltDlg::ChooseUserCondition(int Code) {
  cbUser->SetItemIndex(ConditionIndexOf(TConditionList::Sender, Code));
  ConditionChanged(Code);
}

void TSenderFltDlg::ChooseDomainCondition(int Code) {
  cbDomain->SetItemIndex(ConditionIndexOf(TConditionList::Sender, Code));
  ConditionChanged(Code);
}

// Does what a user's click does: toggles the row and runs HeaderClicked. A kind the list does not
// offer does nothing.
void TSenderFltDlg::ClickHeader(THeaderKind Kind) {
  const auto& kinds = SenderLookInKinds();
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == Kind) {
      clbHeaders->SetChecked(static_cast<int>(i), !clbHeaders->Checked(static_cast<int>(i)));
      HeaderClicked();
    }
}

// Only what the list shows is collected; kinds outside SenderLookInKinds are never set.
THeaderKinds TSenderFltDlg::Ticks() const {
  THeaderKinds set = 0;
  const auto& kinds = SenderLookInKinds();
  for (size_t i = 0; i < kinds.size(); ++i)
    if (clbHeaders->Checked(static_cast<int>(i))) set |= KindBit(kinds[i]);
  return set;
}

void TSenderFltDlg::TickFrom(THeaderKinds Set) {
  const auto& kinds = SenderLookInKinds();
  for (size_t i = 0; i < kinds.size(); ++i) clbHeaders->SetChecked(static_cast<int>(i), HasKind(Set, kinds[i]));
}

// Each pattern edit is enabled only when its condition takes a pattern. The case box depends on
// both conditions and on the one just chosen, which is fcNone when the filter is read.
void TSenderFltDlg::ConditionChanged(int Chosen) {
  edUser->SetEnabled(ConditionTakesPattern(UserCondition()));
  edDomain->SetEnabled(ConditionTakesPattern(DomainCondition()));
  SetCaseBox(SenderCaseBox(UserCondition(), DomainCondition(), Chosen));
  // A user condition looks only in headers that carry a user name.
  TickFrom(UserCondition() != fcNone ? ForUserCondition(headers_) : headers_);
}

// Compares each row with what was shown (derived from headers_ just as ConditionChanged does) and
// changes headers_ only for rows that differ. A kind hidden by the user condition is unticked and
// shown as unticked, so it is skipped and keeps its bit. A new tick on a header that cannot carry
// a user name is undone with a warning while a user condition is set.
void TSenderFltDlg::HeaderClicked() {
  const auto& kinds = SenderLookInKinds();
  const bool user = UserCondition() != fcNone;
  const THeaderKinds shown = user ? ForUserCondition(headers_) : headers_;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const bool ticked = clbHeaders->Checked(static_cast<int>(i));
    if (ticked == HasKind(shown, kinds[i])) continue;
    if (ticked && user && !UserNameAllowed(kinds[i])) {
      clbHeaders->SetChecked(static_cast<int>(i), false);
      ShowWarning(UserHeaderRefusedText, Handle());
      continue;
    }
    if (ticked)
      headers_ |= KindBit(kinds[i]);
    else
      headers_ &= ~KindBit(kinds[i]);
  }
}

void TSenderFltDlg::SetFolded(bool Folded) {
  // Only unfolded_ changes here; the heights were fixed in the constructor.
  unfolded_ = !Folded;
  btnMore->SetCaption(Folded ? "&More >>" : "<< &Less");
  clbHeaders->SetVisible(!Folded);
  grpLookIn->SetVisible(!Folded);
  const RECT r = BoundsRect();
  const int height = Folded ? foldedHeight_ : unfoldedHeight_;
  // Grown downwards, the form moves up as far as it needs to stay on its
  // screen's work area.
  int top = r.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoA(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &mi))
    top = std::max(static_cast<int>(mi.rcWork.top), std::min(top, static_cast<int>(mi.rcWork.bottom) - height));
  SetBounds(r.left, top, Width(), height);
}

void TSenderFltDlg::ReadFilter() {
  cbUser->SetItemIndex(ConditionIndexOf(TConditionList::Sender, Filter.Condition1));
  edUser->SetText(Filter.Pattern1);
  cbDomain->SetItemIndex(ConditionIndexOf(TConditionList::Sender, Filter.Condition2));
  edDomain->SetText(Filter.Pattern2);
  chkCaseMatters->SetChecked(Filter.MatchCase);
  // headers_ starts from the filter; for a new filter it is replaced below only if the standard
  // file loads.
  headers_ = Filter.HeaderKinds;
  if (newFilter_) {
    // The ticks built so far stay when the file cannot be read.
    TStringList lines;
    if (lines.LoadFromFile(ProgramFolder() + "StdSenderHeaders.dat")) headers_ = ReadStdSenderHeaders(lines.Text(), 0);
  }
  // fcNone as the chosen condition sets the edits, the case box and the ticks from the loaded
  // values alone.
  ConditionChanged(fcNone);
  // Every opening starts folded, which also hides the look-in list placed below the form.
  SetFolded(true);
}

TSenderValues TSenderFltDlg::Values() const {
  // The header set whole: kinds the list does not offer stay as they were.
  return {UserCondition(), edUser->Text(), DomainCondition(), edDomain->Text(), chkCaseMatters->Checked(), headers_};
}

std::optional<TRefusal> TSenderFltDlg::Check() {
  auto r = CheckSender(Values());
  // The header list must be seen to be fixed.
  if (r && r->Focus == TDlgField::None && Ticks() == 0 && !unfolded_) SetFolded(false);
  return r;
}

// Stores headers_ whole, so kinds the list does not offer are written back unchanged.
void TSenderFltDlg::StoreFilter() { StoreSender(Filter, Values()); }

// Only the two pattern edits can take the focus for a refusal; every other field gives nullptr.
TWinControl* TSenderFltDlg::FieldControl(TDlgField Field) {
  if (Field == TDlgField::Pattern1) return edUser.get();
  if (Field == TDlgField::Pattern2) return edDomain.get();
  return nullptr;
}

}  // namespace sievra
