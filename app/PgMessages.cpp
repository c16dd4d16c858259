/*
 * Runs the Inbox and Killed pages: a caption, an owner-data message list drawn from model_, a
 * splitter, the To and Reply-to labels, an HTML viewer and a column of command buttons. Selection
 * changes go through SelectionChanged to ShowCurrentMessage and UpdateButtons, while updating_
 * silences that path when the page changes the selection itself. Commands act on folder positions
 * mapped from the selected rows and then reload the model, keeping or resetting the selection. A
 * stale model is rebuilt through a posted message rather than while the list is asking for texts.
 */
#include "app/PgMessages.h"

#include <windowsx.h>

#include <algorithm>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/Boxes.h"
#include "app/BusyWindow.h"
#include "app/DlgComplain.h"
#include "app/DlgFilterWizard.h"
#include "app/DlgRescue.h"
#include "app/DlgRescueMsg.h"
#include "app/DlgSendComplaints.h"
#include "app/DlgVenner.h"
#include "app/DlgWait.h"
#include "app/FmMain.h"
#include "app/IconsWin32.h"
#include "app/PageFonts.h"
#include "app/PgFilters.h"
#include "app/PgFriends.h"
#include "core/Countries.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/QStrings.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "core/SvcWindows.h"
#include "services/Templates.h"
#include "winlib/Boundary.h"

namespace sievra {

namespace {

// A message's text in memory for as long as it is read: loaded when it was
// not (a body fetched and not yet saved counts as loaded), and then let go
// again, so that nothing is left in memory that the page did not find there.
class TLoadedText {
public:
  // here_ is true only when the text is neither in memory nor freshly fetched. Only then does this
  // object load the text and unload it again, so a text that was already present stays.
  explicit TLoadedText(TEmail& E) : e_(E), here_(!E.TextLoaded && E.TextState != tsFetched) {
    if (here_) e_.LoadText();
  }
  ~TLoadedText() {
    if (here_) e_.UnloadText();
  }
  // A copy would unload the same text twice.
  TLoadedText(const TLoadedText&) = delete;
  TLoadedText& operator=(const TLoadedText&) = delete;

private:
  TEmail& e_;
  bool here_;
};

constexpr int kCaptionHeight = 22;
constexpr int kButtonColumn = 124;
constexpr int kGap = 4;
constexpr const char* kIncompleteText =
    "This message could not be shown whole: what follows a fault in it is missing. View details shows its text.";
constexpr const char* kNoTemplates = "You have no complaint messages available.";

// The TRUE argument asks the control to redraw with the new font.
void SetFont(const TWinControl& C, HFONT F) { SendMessageA(C.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(F), TRUE); }

// The pictures of the marks and states, from the status pictures.
void FillMarkImages(TImageList& Marks, TImageList& States) {
  // Marks by image index: 2 complained, 3 error message sent, 4 both.
  const int marks[] = {0, 0, 4, 6, 3};
  // The array position is the image index, so icons can repeat where two indexes share a picture.
  for (int m : marks) {
    HICON i = MakeStatusIcon(m);
    Marks.AddIcon(i);
    DestroyIcon(i);
  }
  // States by image index: 0 possible spam, 1 spam, 5 friend.
  const int states[] = {8, 3, 0, 0, 0, 5};
  for (int s : states) {
    HICON i = MakeStatusIcon(s);
    States.AddIcon(i);
    DestroyIcon(i);
  }
}

}  // namespace

// ---- TCaptionPanel ----

TCaptionPanel::TCaptionPanel(TWinControl& Parent, const TControlArgs& Args) : TCustomControl(Parent, Args) {}

TCaptionPanel::~TCaptionPanel() {
  // bold_ is made on first paint and owned here.
  if (bold_) DeleteObject(bold_);
}

void TCaptionPanel::Paint(HDC Dc, const RECT& Client) {
  // The brush is made and deleted on each paint, so no GDI object outlives the call.
  HBRUSH b = CreateSolidBrush(Color);
  FillRect(Dc, &Client, b);
  DeleteObject(b);
  // The bold font is created once, on the first paint.
  if (!bold_) bold_ = PageFont(10, true, "Arial");
  HGDIOBJ old = SelectObject(Dc, bold_);
  SetBkMode(Dc, TRANSPARENT);
  SetTextColor(Dc, RGB(255, 255, 255));
  RECT r = Client;
  const std::string t = Text();
  DrawTextA(Dc, t.c_str(), static_cast<int>(t.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The previous font is put back so bold_ is never left selected in the DC.
  SelectObject(Dc, old);
}

// ---- TMessagePg ----

TMessagePg::TMessagePg(TWinControl& Parent, TMainWindow& Main, TMessagePageKind Kind)
    : TPanel(Parent, [&] {
        TControlArgs a;
        a.Width = Parent.ClientWidth();
        a.Height = Parent.ClientHeight();
        a.TabStop = false;
        return a;
      }()),
      main_(Main),
      model_(Kind) {
  const bool inbox = Kind == TMessagePageKind::Inbox;
  FillMarkImages(marks_, states_);
  TControlArgs c;
  c.Text = PageCaption(Kind, 0);
  c.TabStop = false;
  pnlCaption = std::make_unique<TCaptionPanel>(*this, c);

  TListViewArgs la;
  la.MultiSelect = true;
  la.RowSelect = true;
  la.OwnerData = true;
  lvMessages = std::make_unique<TListView>(*this, la);
  lvMessages->AddColumn("", 36);
  lvMessages->AddColumn("Sender", 120);
  lvMessages->AddColumn("Subject", 180);
  lvMessages->AddColumn("Date", 110);
  // The Inbox shows message sizes in this column, the Killed page the action taken.
  lvMessages->AddColumn(inbox ? "Size" : "Action", 60, inbox);
  lvMessages->AddColumn("Reason", 140);
  lvMessages->SetSmallImages(&marks_);
  if (inbox) lvMessages->SetDataStateImages(&states_);
  // Each cell request checks for staleness, but the reload is posted, so this draw still uses the
  // current rows.
  lvMessages->OnData = [this](int Item, int Column) {
    ReloadWhenStale();
    return model_.Text(Item, Column);
  };
  lvMessages->OnDataImage = [this](int Item) { return model_.MarkImage(Item); };
  if (inbox)
    lvMessages->OnDataState = [this](int Item) {
      const int s = model_.StateImage(Item);
      // The model's -1 means no state and maps to 0, which the list view takes as no state image.
      // Other values shift up one because state images count from 1.
      return s < 0 ? 0 : s + 1;
    };
  lvMessages->OnBold = [this](int Item) { return model_.Unread(Item); };
  lvMessages->OnSelectItem = [this] { SelectionChanged(); };
  lvMessages->OnColumnClick = [this] {
    // The model re-sorts and rewrites sel to the new rows. updating_ keeps SelectRows from
    // starting SelectionChanged, so the message is not shown again.
    std::vector<int> sel = SelectedRows();
    model_.ColumnClick(lvMessages->ClickedColumn, sel);
    updating_ = true;
    SelectRows(sel);
    updating_ = false;
    InvalidateRect(lvMessages->Handle(), nullptr, TRUE);
  };

  TSplitterArgs sa;
  sa.Height = kGap;
  sa.MinSize = 50;
  splMessages = std::make_unique<TSplitter>(*this, sa);
  splMessages->OnBeginDrag = [this] { return lvMessages->Height(); };
  splMessages->OnMoved = [this](int Size) {
    // The dragged size is clamped before Layout uses it.
    listHeight_ = FitListHeight(Size);
    Layout();
    UpdateWindow(Handle());
  };

  TControlArgs pa;
  pa.TabStop = false;
  pnlAddresses = std::make_unique<TPanel>(*this, pa);
  TLabelArgs l;
  l.Text = "To:";
  lblTo = std::make_unique<TLabel>(*pnlAddresses, l);
  l.Text = "";
  lblToAddress = std::make_unique<TLabel>(*pnlAddresses, l);
  l.Text = "Reply to:";
  lblReply = std::make_unique<TLabel>(*pnlAddresses, l);
  l.Text = "";
  lblReplyAddress = std::make_unique<TLabel>(*pnlAddresses, l);
  TControlArgs va;
  va.Width = 100;
  va.Height = 100;
  htmlView = std::make_unique<THTMLViewer2>(*this, va);
  TLabelArgs n;
  n.Text = kIncompleteText;
  n.Visible = false;
  lblIncomplete = std::make_unique<TLabel>(*this, n);
  htmlView->OnShown = [this] { UpdateIncomplete(); };
  htmlView->Model().OnRightClick = [this](const TRightClickParameters&) {
    POINT p;
    GetCursorPos(&p);
    puView.Popup(Handle(), p.x, p.y);
  };

  auto button = [this](const char* Text, auto Handler) {
    TButtonArgs b;
    b.Text = Text;
    b.Width = kButtonColumn - 12;
    b.Height = 25;
    auto r = std::make_unique<TButton>(*this, b);
    // Each button calls its member handler through main_.UserAction.
    r->OnClick = [this, Handler] { main_.UserAction([&] { (this->*Handler)(); }); };
    return r;
  };
  sbAddFilter = button("Add a filter", &TMessagePg::AddFilter);
  sbAddFriend = button("Add a friend", &TMessagePg::AddFriend);
  sbError = button("Send an error", &TMessagePg::SendError);
  sbComplain = button("Send complaint", &TMessagePg::Complain);
  if (!inbox) sbRescue = button("Rescue message", &TMessagePg::Rescue);
  TControlArgs d;
  d.Text = "View details";
  d.Width = kButtonColumn - 12;
  d.Height = 25;
  sbDetails = std::make_unique<TCheckBox>(*this, d);
  // BS_PUSHLIKE makes the check box a button that stays down. Each click shows the message again
  // in the details or normal view.
  SetWindowLongA(sbDetails->Handle(), GWL_STYLE, GetWindowLongA(sbDetails->Handle(), GWL_STYLE) | BS_PUSHLIKE);
  sbDetails->OnClick = [this] { ShowCurrentMessage(); };

  miMarkAsRead = &puList.Items.Add("Mark as &Read");
  miMarkAsRead->OnClick = [this](TMenuItem&) { main_.UserAction([&] { SetReadMarks(true); }); };
  miMarkAsUnread = &puList.Items.Add("Mark as &Unread");
  miMarkAsUnread->OnClick = [this](TMenuItem&) { main_.UserAction([&] { SetReadMarks(false); }); };
  puList.Items.Add("-");
  miDelete = &puList.Items.Add("&Delete");
  // Holding Shift is passed on to the main window's delete.
  miDelete->OnClick = [this](TMenuItem&) { main_.tbtDeleteClick(GetKeyState(VK_SHIFT) < 0); };
  miSelectAllMsgs = &puList.Items.Add("Se&lect All");
  miSelectAllMsgs->OnClick = [this](TMenuItem&) { SelectAllMessages(); };
  puList.OnPopup = [this] { ListMenu(); };

  miCopy = &puView.Items.Add("&Copy\tCtrl+C");
  miCopy->OnClick = [this](TMenuItem&) { htmlView->CopyToClipboard(); };
  miSelectAll = &puView.Items.Add("Se&lect All");
  miSelectAll->OnClick = [this](TMenuItem&) {
    htmlView->SetFocus();
    htmlView->SelectAll();
  };
  if (inbox) {
    miRetrieve = &puView.Items.Add("&Retrieve");
    miRetrieve->OnClick = [this](TMenuItem&) { main_.UserAction([&] { Retrieve(); }); };
  }
  puView.OnPopup = [this] { ViewMenu(); };

  tmrRead.OnTimer = [this] { ReadTimer(); };
  Layout();
  UpdateButtons();
}

TMessagePg::~TMessagePg() {
  // The timer is stopped first so ReadTimer cannot run on a page being destroyed.
  tmrRead.Stop();
  if (font_) DeleteObject(font_);
}

TEmailList* TMessagePg::Folder() const {
  TAccount* a = main_.CurrentAccount();
  if (!a) return nullptr;
  return Kind() == TMessagePageKind::Inbox ? &a->Inbox : &a->Killed;
}

int TMessagePg::AddressHeight() const {
  // Two label rows of the page's font.
  return 2 * rowHeight_ + 6;
}

int TMessagePg::FitListHeight(int Wanted) const {
  // avail is the height below the caption and the gap. The lower bound never exceeds 50 and the
  // upper bound never falls below it, so clamp always gets lo ≤ hi. With client height 500 and row
  // height 16, the address height is 38, avail is 474, and the range is 50 to 382, so a wanted 400
  // becomes 382.
  const int avail = std::max(ClientHeight() - kCaptionHeight - kGap, 0);
  return std::clamp(Wanted, std::min(50, avail), std::max(avail - AddressHeight() - kGap - 50, 50));
}

void TMessagePg::Layout() {
  const int w = ClientWidth(), h = ClientHeight();
  pnlCaption->SetBounds(0, 0, w, kCaptionHeight);
  // The column widens when the font's captions need more room.
  const int column = std::max(buttonColumn_, kButtonColumn);
  const int listW = std::max(w - column, 50);
  const int top = kCaptionHeight + kGap;
  // The first layout gives the list two fifths of the space below the caption; a client height of
  // 526 gives 200.
  if (listHeight_ <= 0) listHeight_ = std::max(h - top, 0) * 2 / 5;
  const int row = rowHeight_;
  const int kAddressHeight = AddressHeight();
  const int listH = FitListHeight(listHeight_);
  lvMessages->SetBounds(0, top, listW, listH);
  splMessages->SetBounds(0, top + listH, listW, kGap);
  const int addrTop = top + listH + kGap;
  pnlAddresses->SetBounds(0, addrTop, listW, kAddressHeight);
  const int labelW = std::max(labelWidth_, 48);
  lblTo->SetBounds(4, 2, labelW, row);
  lblToAddress->SetBounds(labelW + 8, 2, std::max(listW - labelW - 12, 10), row);
  lblReply->SetBounds(4, row + 4, labelW, row);
  lblReplyAddress->SetBounds(labelW + 8, row + 4, std::max(listW - labelW - 12, 10), row);
  const int viewTop = addrTop + kAddressHeight;
  // The notice takes a row at the bottom only while it is visible.
  const int noticeH = lblIncomplete->Visible() ? row + 4 : 0;
  htmlView->SetBounds(0, viewTop, listW, std::max(h - viewTop - noticeH, 10));
  if (noticeH) lblIncomplete->SetBounds(4, std::max(h - noticeH, viewTop) + 2, std::max(listW - 8, 10), row);
  int y = top;
  for (TWinControl* b : std::initializer_list<TWinControl*>{sbAddFilter.get(), sbAddFriend.get(), sbError.get(),
                                                            sbComplain.get(), sbRescue.get(), sbDetails.get()}) {
    // sbRescue is null on the Inbox and is skipped.
    if (!b) continue;
    b->SetBounds(listW + 6, y, column - 12, buttonHeight_);
    y += buttonHeight_ + 4;
  }
  // Sender, Subject and Reason (and Action) share what the others leave.
  if (lvMessages->Visible() && lvMessages->Width() > 0) {
    // The stretched columns are Sender (1), Subject (2) and Reason (5), plus Action (4) on the
    // Killed page.
    std::vector<int> stretch = {1, 2, 5};
    if (Kind() == TMessagePageKind::Killed) stretch.push_back(4);
    StretchListColumns(*lvMessages, stretch);
  }
}

void TMessagePg::ReloadWhenStale() {
  // A check changed the folder under the rows (it pumps messages while it
  // runs): they are made again once the list has finished drawing.
  if (!model_.Stale() || reloadPosted_ || !Handle()) return;
  // reloadPosted_ is set only when the post succeeded, so a failed post is tried again on the next
  // cell request.
  reloadPosted_ = PostMessageA(Handle(), ReloadStaleMessage, 0, 0) != FALSE;
}

LRESULT TMessagePg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case ReloadStaleMessage:
      // The flag is cleared first so later staleness can post again. Staleness is checked again
      // because a reload may already have happened.
      reloadPosted_ = false;
      if (model_.Stale()) Reload(true);
      return 0;
    case WM_SIZE:
      Layout();
      break;
    case WM_CONTEXTMENU: {
      const HWND from = reinterpret_cast<HWND>(wp);
      int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      // Coordinates of -1, -1 mean the menu was opened from the keyboard; it then appears 20
      // pixels into the control that asked.
      if (x == -1 && y == -1) {
        POINT p{20, 20};
        ClientToScreen(from, &p);
        x = p.x;
        y = p.y;
      }
      if (from == lvMessages->Handle()) {
        puList.Popup(Handle(), x, y);
        return 0;
      }
      if (from == htmlView->Handle() || from == htmlView->PaintPanelHandle()) {
        puView.Popup(Handle(), x, y);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return TPanel::WndProc(msg, wp, lp);
}

void TMessagePg::OnPageShow() {
  model_.ResetOrder();
  const TSettings* s = main_.Host().Settings;
  if (s) {
    const int split = Kind() == TMessagePageKind::Inbox ? s->SplitInbox : s->SplitKilled;
    // A saved split is used only when positive, and then at least 50.
    if (split > 0) listHeight_ = std::max(split, 50);
    // The delay is clamped to 1 to 3600 seconds and converted to milliseconds.
    tmrRead.SetInterval(static_cast<unsigned>(std::clamp(s->AutoReadAfter, 1, 3600)) * 1000u);
  }
  Layout();
}

void TMessagePg::ApplyFont(int Size) {
  // The size is clamped to 6 to 24.
  fontSize_ = std::clamp(Size, 6, 24);
  HFONT f = PageFont(fontSize_);
  for (TWinControl* c : std::initializer_list<TWinControl*>{lvMessages.get(), lblTo.get(), lblToAddress.get(),
                                                            lblReply.get(), lblReplyAddress.get(), lblIncomplete.get(),
                                                            sbAddFilter.get(),
                                                            sbAddFriend.get(), sbError.get(), sbComplain.get(),
                                                            sbRescue.get(), sbDetails.get()})
    if (c) SetFont(*c, f);
  // The old font is deleted only after every control has been given the new one.
  if (font_) DeleteObject(font_);
  font_ = f;
  // The layout follows the font: rows of its height, captions whole.
  rowHeight_ = std::max(16, LineHeightOf(font_) + 2);
  std::vector<std::string> captions;
  for (TWinControl* b : std::initializer_list<TWinControl*>{sbAddFilter.get(), sbAddFriend.get(), sbError.get(),
                                                            sbComplain.get(), sbRescue.get(), sbDetails.get()})
    if (b) captions.push_back(b->Text());
  // The column fits the widest caption, with at least kButtonColumn - 12 plus a 12-pixel margin.
  buttonColumn_ = ButtonWidthFor(font_, captions, kButtonColumn - 12) + 12;
  buttonHeight_ = ButtonHeightFor(font_, 25);
  // The label column fits the longer of the two label texts.
  labelWidth_ = ButtonWidthFor(font_, {lblTo->Text(), lblReply->Text()}, 0);
  Layout();
}

std::vector<int> TMessagePg::SelectedRows() const { return GetSelectedIndices(*lvMessages); }

// The model maps list rows to positions in the folder.
std::vector<int> TMessagePg::SelectedIndexes() const { return model_.FolderIndexes(SelectedRows()); }

void TMessagePg::SelectRows(const std::vector<int>& Rows) {
  lvMessages->SetItemSelected(-1, false);
  for (int r : Rows)
    if (r >= 0 && static_cast<size_t>(r) < model_.Count()) lvMessages->SetItemSelected(r, true);
  if (!Rows.empty()) {
    lvMessages->SetItemFocused(Rows.front());
    lvMessages->MakeVisible(Rows.front());
  }
}

void TMessagePg::SelectAllMessages() {
  // Select All applies to the viewer while it has focus, otherwise to the list.
  if (ViewFocused()) {
    htmlView->SelectAll();
    return;
  }
  lvMessages->SetItemSelected(-1, true);
}

bool TMessagePg::ViewFocused() const {
  const HWND f = GetFocus();
  // IsChild also covers the viewer's inner windows, such as its paint panel.
  return f && (f == htmlView->Handle() || IsChild(htmlView->Handle(), f));
}

void TMessagePg::Reload(bool KeepSelection) {
  // The selection is captured before the model is loaded; afterwards it is applied again by row
  // number, not by message.
  const std::vector<int> old = KeepSelection ? SelectedRows() : std::vector<int>{};
  const int top = lvMessages->TopIndex();
  // updating_ keeps the deselection and count change from showing messages halfway through.
  updating_ = true;
  model_.Load(Folder());
  lvMessages->SetItemSelected(-1, false);
  lvMessages->SetItemCount(static_cast<int>(model_.Count()));
  pnlCaption->SetText(PageCaption(Kind(), model_.Count()));
  pnlCaption->Invalidate();
  updating_ = false;
  if (model_.Count() == 0) {
    htmlView->Clear();
    lblToAddress->SetText("");
    lblReplyAddress->SetText("");
  } else if (KeepSelection) {
    updating_ = true;
    SelectRows(KeptRows(old, model_.Count()));
    if (top >= 0 && static_cast<size_t>(top) < model_.Count()) lvMessages->MakeVisible(top);
    updating_ = false;
    // One SelectionChanged follows the restored selection, showing the message and updating the
    // buttons.
    SelectionChanged();
  } else {
    // Here updating_ is false, so selecting row 0 shows the first message through
    // SelectionChanged.
    SelectRows({0});
  }
  InvalidateRect(lvMessages->Handle(), nullptr, TRUE);
  UpdateButtons();
}

void TMessagePg::SelectionChanged() {
  if (updating_) return;
  const int count = lvMessages->SelCount();
  // A message is shown only when exactly one row is selected.
  TEmail* single = count == 1 ? model_.Message(lvMessages->Selected()) : nullptr;
  if (single) {
    const TSettings* s = main_.Host().Settings;
    // The read timer starts only for an unread message with automatic read marking on.
    if (!single->Read && s && s->AutoRead) StartReadTimer();
    ShowCurrentMessage();
  }
  UpdateButtons();
}

void TMessagePg::UpdateButtons() {
  const int count = lvMessages->SelCount();
  const TEmail* current = Current();
  const bool any = current != nullptr;
  htmlView->SetEnabled(any);
  // Taken at the next load; ShowView sets it per message.
  htmlView->SetDefFontColor(any && current->TextState != tsNone ? clWindowText : clGrayText);
  sbAddFilter->SetEnabled(count == 1);
  sbAddFriend->SetEnabled(count == 1);
  sbError->SetEnabled(any);
  sbComplain->SetEnabled(any);
  sbDetails->SetEnabled(any);
  if (sbRescue) sbRescue->SetEnabled(any);
  // With no current message, the viewer and both address labels are cleared.
  if (!any) {
    htmlView->Clear();
    lblToAddress->SetText("");
    lblReplyAddress->SetText("");
  }
  main_.UpdateToolButtons();
}

TEmail* TMessagePg::Current() const {
  return model_.Current(lvMessages->Selected(), lvMessages->SelCount());
}

void TMessagePg::ShowCurrentMessage() {
  TEmail* e = Current();
  if (!e) {
    htmlView->Clear();
    return;
  }
  lblToAddress->SetText(DisplayText(e->FirstRecipient()));
  // Reply-to falls back to From when the message has none.
  lblReplyAddress->SetText(DisplayText(e->ReplyTo.empty() ? e->From : e->ReplyTo));
  // The view keeps a copy of its own: a text loaded for it goes again at
  // once, and one that was in memory (a check's, a command's) stays as it is.
  TLoadedText text(*e);
  // The text loaded for display is unloaded when text leaves scope, right after ShowView.
  ShowView(*e, sbDetails->Checked());
}

void TMessagePg::ShowView(TEmail& E, bool Details) {
  htmlView->SetDefFontColor(E.TextState != tsNone ? clWindowText : clGrayText);
  if (Details) {
    // Details show the headers, a blank line and then the raw text lines.
    std::vector<std::string> lines = E.Headers.Items();
    lines.emplace_back();
    lines.insert(lines.end(), E.Text.Items().begin(), E.Text.Items().end());
    htmlView->SetDefFontSize(10);
    htmlView->ShowText(lines);
    return;
  }
  // The explanation in place of a text never fetched wraps to the view.
  if (E.TextState == tsNone) {
    htmlView->SetDefFontSize(12);
    htmlView->ShowHtml(ParagraphsHtml(E.Text.Items()));
    return;
  }
  // A decoded copy: the message stays as received, on disk and in memory.
  bool isHtml = false;
  std::string charset;
  // The decoded copy reports whether it is HTML and which charset to render with.
  const TStringList text = E.DecodedText(isHtml, &charset);
  htmlView->SetDefFontSize(12);
  if (isHtml) htmlView->ShowHtml(JoinHtmlLines(text), charset);
  else htmlView->ShowText(text.Items());
}

void TMessagePg::UpdateIncomplete() {
  const bool show = !htmlView->LoadError().empty();
  // Layout runs only when the notice's visibility actually changes.
  if (show == lblIncomplete->Visible()) return;
  lblIncomplete->SetVisible(show);
  Layout();
}

void TMessagePg::StartReadTimer() {
  const TSettings* s = main_.Host().Settings;
  if (!s || !s->AutoRead) {
    tmrRead.Stop();
    return;
  }
  tmrRead.SetInterval(static_cast<unsigned>(std::clamp(s->AutoReadAfter, 1, 3600)) * 1000u);
  tmrRead.Start();
}

void TMessagePg::ReadTimer() {
  // "Mark as read" turned off since the timer started: nothing is marked.
  const TSettings* s = main_.Host().Settings;
  if (s && !s->AutoRead) {
    tmrRead.Stop();
    return;
  }
  // During a run the Inbox waits: the timer stays on and tries again.
  TAccountList* list = main_.Host().Accounts;
  // Returning without stopping makes the timer fire again after another interval.
  if (Kind() == TMessagePageKind::Inbox && list && list->Running) return;
  tmrRead.Stop();
  const int page = Kind() == TMessagePageKind::Inbox ? mpInbox : mpKilled;
  // Nothing is marked unless the page is still shown with one row selected. The message marked is
  // whichever row is selected when the timer fires.
  if (main_.PageIndex() != page || lvMessages->SelCount() != 1) return;
  TEmail* e = model_.Message(lvMessages->Selected());
  if (!e || e->Read) return;
  e->SetRead(true);
  InvalidateRect(lvMessages->Handle(), nullptr, TRUE);
}

void TMessagePg::SetReadMarks(bool Read) {
  TEmailList* f = Folder();
  if (!f) return;
  // All selected messages are marked in one call on the folder.
  f->SetReadMany(SelectedIndexes(), Read);
  InvalidateRect(lvMessages->Handle(), nullptr, TRUE);
}

void TMessagePg::ListMenu() {
  const int count = lvMessages->SelCount();
  // Read and Unread are enabled from the message at Selected() alone, even when several rows are
  // selected.
  const TEmail* e = count >= 1 ? model_.Message(lvMessages->Selected()) : nullptr;
  miMarkAsRead->Enabled = e && !e->Read;
  miMarkAsUnread->Enabled = e && e->Read;
  miDelete->Enabled = count > 0;
}

void TMessagePg::ViewMenu() {
  miCopy->Enabled = htmlView->HasSelection();
  const TEmail* current = Current();
  // Select All needs a fetched text, and Retrieve only applies while there is none.
  miSelectAll->Enabled = current && current->TextState != tsNone;
  if (miRetrieve) miRetrieve->Enabled = current && current->TextState == tsNone;
}

void TMessagePg::Retrieve() {
  TAccount* a = main_.CurrentAccount();
  if (!a || lvMessages->SelCount() == 0) return;
  const std::vector<int> indexes = SelectedIndexes();
  ShowWait(main_.Handle());
  struct THide {
    // The wait window is hidden on every exit, including an exception from the fetch.
    ~THide() { HideWait(); }
  } hide;
  a->FetchMessages(indexes);
  UpdateButtons();
  ShowCurrentMessage();
}

void TMessagePg::DeleteSelected() {
  TEmailList* f = Folder();
  TAccount* a = main_.CurrentAccount();
  if (!f || !a || lvMessages->SelCount() == 0) return;
  // The first selected row decides which row is selected after the deletion.
  const int oldRow = lvMessages->Selected();
  const std::vector<int> indexes = SelectedIndexes();
  // The timer is stopped during deletion and restarted by TAfter on exit.
  tmrRead.Stop();
  ShowWait(main_.Handle());
  struct TAfter {
    TMessagePg* p;
    ~TAfter() {
      HideWait();
      p->StartReadTimer();
    }
  } after{this};
  // Unselected first: the rows go away under the list while it deletes.
  updating_ = true;
  lvMessages->SetItemSelected(-1, false);
  updating_ = false;
  // refill is declared after after, so its destructor runs first: the list is refilled before the
  // wait window goes and the timer restarts.
  struct TRefill {
    TMessagePg* p;
    int old;
    ~TRefill() {
      // The list shows what the folder holds now, also after a failure.
      Guarded([&] {
        p->Reload(false);
        const int row = RowAfterDelete(old, p->model_.Count());
        if (row >= 0) p->SelectRows({row});
        else p->lvMessages->SetItemSelected(-1, false);
        p->UpdateButtons();
      });
    }
  } refill{this, oldRow};
  // Inbox deletions go through the account; Killed deletions go straight to the folder.
  if (Kind() == TMessagePageKind::Inbox) a->DeleteMessages(indexes);
  else f->DeleteMany(indexes, true);
}

void TMessagePg::SelectSpam() {
  TAccount* a = main_.CurrentAccount();
  // Spam selection applies only to the Inbox of an account holding spam.
  if (Kind() != TMessagePageKind::Inbox || !a || a->SpamCount() <= 0) return;
  SelectRows(model_.SpamRows());
}

void TMessagePg::AddFilter() {
  TFilterList* filters = main_.Host().Filters;
  TEmail* current = Current();
  if (!filters || lvMessages->SelCount() != 1 || !current || !main_.Host().Registry) return;
  // Filters match decoded text: the wizard gets a decoded copy.
  std::unique_ptr<TEmail> decoded;
  {
    // The text is in memory only while the decoded copy is made.
    TLoadedText text(*current);
    decoded = current->DecodedCopy();
  }
  TFilterWizardDlg dlg(decoded.get(), filters->Countries.get(), *main_.Host().Registry, main_.Handle());
  if (dlg.Execute() != mrOk) return;
  // No filter means the wizard only marked countries.
  if (std::unique_ptr<TFilter> f = dlg.TakeFilter()) {
    const int kind = f->FilterType;
    filters->Add(std::move(f));
    // Only the Filters page list of the new filter's kind is refreshed.
    if (TFiltersPg* p = main_.FiltersPage()) p->RefreshList(kind);
  } else {
    // The country choice marked countries in the table: kept at once.
    if (filters->Countries) filters->Countries->Save();
    if (TFiltersPg* p = main_.FiltersPage()) p->FillCountries();
  }
  main_.RefilterInboxes(nullptr);
}

void TMessagePg::AddFriend() {
  TFilterList* filters = main_.Host().Filters;
  TEmail* current = Current();
  if (!filters || lvMessages->SelCount() != 1 || !current) return;
  auto f = std::make_unique<TFriendFilter>();
  TDlgVennerArgs a;
  a.Message = current;
  a.MessagePresent = Kind() == TMessagePageKind::Killed;
  a.ExtendedMapi = Kind() == TMessagePageKind::Killed && main_.CurrentAccount() &&
                   main_.CurrentAccount()->AccountType == atXMapi;
  a.Filters = filters;
  if (TAccountList* accounts = main_.Host().Accounts)
    a.OwnAddress = [accounts](const std::string& s) { return accounts->EmailExists(s); };
  a.Owner = main_.Handle();
  a.WarningOwner = main_.Handle();
  TDlgVenner dlg(*f, a);
  if (dlg.ShowModal() != mrOk) return;
  int similar = -1;
  // The similar-filter check runs after the dialog. On a match, the new friend is dropped with a
  // warning.
  if (filters->FindSimilar(*f, similar)) {
    ShowWarning("You already have a similar filter.", main_.Handle());
    return;
  }
  filters->Add(std::move(f));
  if (TFriendsPg* p = main_.FriendsPage()) p->Reload();
  main_.RefilterInboxes(nullptr);
  // The optional rescue runs only after the friend has been added and the inboxes refiltered.
  if (Kind() == TMessagePageKind::Killed && dlg.Rescue()) RescueCurrentAtOnce();
}

void TMessagePg::RescueCurrentAtOnce() {
  TAccount* a = main_.CurrentAccount();
  TAccountList* list = main_.Host().Accounts;
  const std::vector<int> indexes = SelectedIndexes();
  if (!a || !list || indexes.size() != 1) return;
  // Accounts of type atXMapi restore directly, with no target dialog.
  if (a->AccountType == atXMapi) {
    list->RestoreMessages(*a, indexes);
    return;
  }
  // To the current account itself.
  TAccountSet to;
  // Only the current account's bit is set, so the message returns to its own account.
  to.set(static_cast<size_t>(list->IndexOf(a)));
  TBusyWindow busy(main_.Handle());
  RescueWithProgress(*list, *a, indexes, false, std::string(), to, main_.Handle());
}

void TMessagePg::SendError() {
  TAccount* a = main_.CurrentAccount();
  TEmailList* f = Folder();
  TTemplates* templates = main_.Host().Templates;
  if (!a || !f || lvMessages->SelCount() == 0) return;
  if (!templates || templates->Count() == 0) {
    ShowMessageBox(kNoTemplates, main_.Handle());
    return;
  }
  // Each selected message adds its error messages to the account's queue; nothing is sent while
  // the queue is empty.
  for (int i : SelectedIndexes()) {
    TComplaint c;
    c.SetMessage(f->GetItem(static_cast<size_t>(i)));
    c.PrepareErrorMessage(nullptr);
    c.BuildMessages(a->ComplaintQueue, *templates);
  }
  if (a->ComplaintQueue.Count() == 0 || !main_.Host().Accounts) return;
  {
    TBusyWindow busy(main_.Handle());
    SendComplaintsWithProgress(*main_.Host().Accounts, *a, *f, true, main_.Handle());
  }
  // The selection is kept because only marks changed.
  Reload(true);
}

void TMessagePg::Complain() {
  TAccount* a = main_.CurrentAccount();
  TEmailList* f = Folder();
  TTemplates* templates = main_.Host().Templates;
  if (!a || !f || lvMessages->SelCount() == 0) return;
  // Templates are loaded before the count check, so an unloaded set is not reported as empty.
  if (templates) templates->LoadAll();
  if (!templates || templates->Count() == 0 || !main_.Host().Recent) {
    ShowMessageBox(kNoTemplates, main_.Handle());
    return;
  }
  // When details were off, they are switched on for the dialogs, and TDetails switches them off
  // again on every exit.
  const bool wasUp = !sbDetails->Checked();
  struct TDetails {
    TMessagePg* p;
    bool up;
    ~TDetails() {
      if (up) {
        p->sbDetails->SetChecked(false);
        Guarded([&] { p->ShowCurrentMessage(); });
      }
    }
  } details{this, wasUp};
  if (wasUp) {
    sbDetails->SetChecked(true);
    ShowCurrentMessage();
  }
  for (int i : SelectedIndexes()) {
    TComplaint c;
    c.SetMessage(f->GetItem(static_cast<size_t>(i)));
    TComplainDlg dlg(c, *templates, *main_.Host().Recent, main_.Handle());
    // Only complaints confirmed with OK are added to the queue.
    if (dlg.ShowModal() == mrOk) c.BuildMessages(a->ComplaintQueue, *templates);
  }
  if (a->ComplaintQueue.Count() == 0 || !main_.Host().Accounts) return;
  {
    TBusyWindow busy(main_.Handle());
    SendComplaintsWithProgress(*main_.Host().Accounts, *a, *f, false, main_.Handle());
  }
  Reload(true);
}

void TMessagePg::Rescue() {
  TAccount* a = main_.CurrentAccount();
  TAccountList* list = main_.Host().Accounts;
  if (!a || !list || Kind() != TMessagePageKind::Killed || lvMessages->SelCount() == 0) return;
  const std::vector<int> indexes = SelectedIndexes();
  if (a->AccountType == atXMapi) {
    ShowWait(main_.Handle());
    struct THide {
      ~THide() { HideWait(); }
    } hide;
    list->RestoreMessages(*a, indexes);
    return;
  }
  TRescueMsgDlg dlg(*list, list->IndexOf(a), main_.Handle());
  if (dlg.ShowModal() != mrOk) return;
  TBusyWindow busy(main_.Handle());
  RescueWithProgress(*list, *a, indexes, dlg.IncludeHeaders, dlg.CopyTo, dlg.Accounts, main_.Handle());
}

std::vector<int32_t> TMessagePg::ColumnWidths() const {
  std::vector<int32_t> r;
  for (int i = 0; i < lvMessages->ColumnCount(); ++i) r.push_back(lvMessages->ColumnWidth(i));
  return r;
}

void TMessagePg::SetColumnWidths(const std::vector<int32_t>& Widths) {
  // Extra widths, and widths of zero or less, are ignored.
  for (int i = 0; i < lvMessages->ColumnCount() && static_cast<size_t>(i) < Widths.size(); ++i)
    if (Widths[static_cast<size_t>(i)] > 0) lvMessages->SetColumnWidth(i, Widths[static_cast<size_t>(i)]);
}

}  // namespace sievra
