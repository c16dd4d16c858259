/*
 * Collects new-mail news during a check run and shows them afterwards. Before a run, marks_
 * records each account's next Inbox and Killed ids, so any message whose id reaches that mark is
 * new. As each account is checked, its bold node (found in nodes_ by description) is refilled with
 * those messages, newest first. When the run is done, the window appears near the tray without
 * taking focus and may close itself on a timer. Hiding or clearing the list empties the tree. Open
 * takes the chosen account's root node, stores its position as the last account, closes, then asks
 * for the main window.
 */
#include "app/DlgPopUp.h"

#include <algorithm>

#include "access/AccountList.h"
#include "core/Emails.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "core/SvcWindows.h"

namespace sievra {

namespace {

TFormArgs PopUpArgs() {
  TFormArgs a;
  a.Text = "Tarvane Sievra";
  a.BorderStyle = TFormBorderStyle::bsDialog;
  a.SystemMenu = false;
  a.StayOnTop = true;
  a.Width = 360;
  a.Height = 250;
  return a;
}

std::string MessageLine(const TEmail& E) {
  return AddressDisplayName(E.From) + ": " + E.Subject;
}

// The messages of Folder with an id of at least From, newest first.
std::vector<const TEmail*> NewestFirst(const TEmailList& Folder, int32_t From) {
  // A mark is the NextId taken before the check, so an id equal to it is already the first new
  // message. The sort is by descending id.
  std::vector<const TEmail*> r;
  for (size_t i = 0; i < Folder.Count(); ++i)
    if (Folder[i]->Id >= From) r.push_back(Folder[i]);
  std::sort(r.begin(), r.end(), [](const TEmail* a, const TEmail* b) { return a->Id > b->Id; });
  return r;
}

}  // namespace

std::string PopUpAccountText(const TAccount& Account) {
  // The message count is always written; the possible-spam and spam parts appear only when above
  // zero.
  std::string s = Account.Description + ": " + CountPhrase(Account.NewCount, "message");
  if (Account.PossibleSpamCount() > 0) s += ", " + CountPhrase(Account.PossibleSpamCount(), "possible spam");
  if (Account.NewSpam > 0) s += ", " + CountPhrase(Account.NewSpam, "spam");
  return s;
}

TPopUpDlg::TPopUpDlg(TAccountList& List, TImageList* Status) : TForm(PopUpArgs()), list_(List) {
  TTreeViewArgs t;
  t.Left = 8;
  t.Top = 8;
  t.Width = ClientWidth() - 16;
  t.Height = ClientHeight() - 47;
  t.ShowRoot = false;
  tvPopup = std::make_unique<TTreeView>(*this, t);
  tvPopup->SetStateImages(Status);
  TButtonArgs b;
  b.Top = ClientHeight() - 31;
  b.Left = ClientWidth() - 8 - 75 - 6 - 75;
  b.Text = "&Open";
  b.Default = true;
  btnOpen = std::make_unique<TButton>(*this, b);
  TButtonArgs c;
  c.Top = b.Top;
  c.Left = ClientWidth() - 8 - 75;
  c.Text = "&Close";
  c.Cancel = true;
  btnClose = std::make_unique<TButton>(*this, c);
  btnOpen->OnClick = [this] { btnOpenClick(); };
  btnClose->OnClick = [this] { btnCloseClick(); };
  tvPopup->OnDblClick = [this] { btnOpenClick(); };
  const TSettings* s = ProgramSettings();
  // The interval is in seconds, with a minimum of 1. Without settings it is 10 s, and a setting of
  // 0 still gives 1000 ms.
  tmrClose.SetInterval(static_cast<unsigned>(std::max(s ? s->HidePopUpAfter : 10, 1)) * 1000u);
  tmrClose.OnTimer = [this] { btnCloseClick(); };
  OnShow = [this] {
    const TSettings* st = ProgramSettings();
    tvPopup->SetToolTips(!st || st->ShowHints);
  };
  OnHide = [this] {
    tmrClose.Stop();
    Clear();
  };
  // Marking at construction means mail already held before the first run is not reported as new.
  for (int i = 0; i < list_.Count(); ++i) Mark(list_[i]);
  // These handlers overwrite whatever the list had; the destructor resets them so the list never
  // calls into a destroyed dialog.
  list_.OnClear = [this](TAccountList&) { Clear(); };
  list_.OnAccountChecked = [this](TAccount& a) { AccountChecked(a); };
  list_.OnDone = [this](TAccountList&) { RunDone(); };
}

TPopUpDlg::~TPopUpDlg() {
  list_.OnClear = nullptr;
  list_.OnAccountChecked = nullptr;
  list_.OnDone = nullptr;
}

void TPopUpDlg::Mark(TAccount& Account) {
  marks_[Account.ID] = {Account.Inbox.NextId, Account.Killed.NextId};
}

void TPopUpDlg::RunStarting() {
  for (int i = 0; i < list_.Count(); ++i) Mark(list_[i]);
}

TTreeView::TNode TPopUpDlg::AccountNode(const std::string& Description) const {
  for (const auto& [d, n] : nodes_)
    if (d == Description) return n;
  return nullptr;
}

void TPopUpDlg::AccountChecked(TAccount& Account) {
  const TSettings* s = ProgramSettings();
  // An account met for the first time: everything it holds is new.
  const TMarks marks = marks_.count(Account.ID) ? marks_[Account.ID] : TMarks{};
  // Marks advance even when nothing is shown, so the next run compares against this check.
  Mark(Account);
  if (!s || !s->ShowPopUp || Account.NewCount <= 0 || MainOpen()) return;
  TTreeView::TNode node = AccountNode(Account.Description);
  if (!node) {
    // The node is made with empty text; the text is set just below for both new and reused nodes.
    node = tvPopup->Add(nullptr, "", siAccount);
    nodes_.emplace_back(Account.Description, node);
  }
  tvPopup->SetNodeText(node, PopUpAccountText(Account));
  tvPopup->SetBold(node, true);
  // A later run's news replace the earlier ones.
  tvPopup->DeleteChildren(node);
  // Killed messages are added first, then the inbox ones, each group newest first.
  for (const TEmail* e : NewestFirst(Account.Killed, marks.Killed)) tvPopup->Add(node, MessageLine(*e), siKilledMessage);
  for (const TEmail* e : NewestFirst(Account.Inbox, marks.Inbox)) {
    const int image = e->Status == esPossibleSpam ? siPossibleSpamMessage
                      : e->Status == esFriend     ? siFriendMessage
                                                  : siMessage;
    tvPopup->Add(node, MessageLine(*e), image);
  }
  tvPopup->Expand(node);
}

void TPopUpDlg::RunDone() {
  const TSettings* s = ProgramSettings();
  // The tree keeps its news across runs until hidden, so it is shown once there is anything in it
  // and it is not already on screen.
  if (!s || !s->ShowPopUp || tvPopup->Count() == 0 || MainOpen() || Visible()) return;
  tvPopup->Select(tvPopup->FirstNode());
  PlaceNearTray(*this);
  // SW_SHOWNOACTIVATE leaves focus with the user's window. ShowWindow does not run OnShow, so it
  // is called by hand to apply the hint setting.
  ShowWindow(Handle(), SW_SHOWNOACTIVATE);
  if (OnShow) OnShow();
  if (s->HidePopup) tmrClose.Start();
}

void TPopUpDlg::Clear() {
  tvPopup->Clear();
  nodes_.clear();
}

void TPopUpDlg::btnOpenClick() {
  TTreeView::TNode node = tvPopup->Selected();
  if (!node) node = tvPopup->FirstNode();
  while (node && tvPopup->ParentNode(node)) node = tvPopup->ParentNode(node);
  for (const auto& [d, n] : nodes_)
    if (n == node) {
      const int position = list_.ActivePositionOf(d);
      // LastAcct changes only when the description still has an active position.
      if (TSettings* s = ProgramSettings(); s && position >= 0) s->LastAcct = position;
    }
  // The pop-up is closed before the main window opens.
  btnCloseClick();
  if (OnOpenMainWindow) OnOpenMainWindow();
}

void TPopUpDlg::btnCloseClick() {
  tmrClose.Stop();
  Close();
}

}  // namespace sievra
