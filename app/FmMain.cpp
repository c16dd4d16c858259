/*
 * Builds and runs the program's main window: a cool bar holding the tool bar and an account
 * selector, a button bar of page buttons on the left, a status bar, and a stack of page sheets of
 * which only one is visible at a time. Tool buttons, page buttons, the help menu and a key preview
 * hooked into the application's message handler all lead into the same click methods, most of them
 * wrapped in UserAction so they run under the host's guard. The window keeps the shown page in
 * page_ and the selected account in currentAccount_, and after each change it refreshes the tool
 * buttons, the status bar and the message lists from them. FormShow applies the settings, fills
 * the selector and opens the Killed page; TryClose saves the layout and gives back what the window
 * took before it closes.
 */
#include "app/FmMain.h"
#include "app/PrintOuts.h"
#include "html/vwPrintWin32.h"

#include <shellapi.h>

#include <algorithm>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/Boxes.h"
#include "app/BusyWindow.h"
#include "app/DlgFilterBase.h"
#include "app/DlgEmailAddrBook.h"
#include "app/DlgWait.h"
#include "app/FilterDialogs.h"
#include "app/IconsWin32.h"
#include "app/PgAccounts.h"
#include "app/PgFilters.h"
#include "app/PgFriends.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "core/SvcWindows.h"
#include "core/Synchronization.h"
#include "winlib/Application.h"
#include "winlib/BarCtrls.h"
#include "winlib/Boundary.h"

namespace sievra {

namespace {

// Width of the left button bar; Layout starts the page area at this x, and each page button is
// centred in it at (92 - 60) / 2 - 2 = 14.
constexpr int kBarWidth = 92;
constexpr const char* kFaqPage = "faq.html";
constexpr const char* kTutorialPage = "tutorial.html";
constexpr const char* kSupportPage = "support.html";

// Copies the four edges unchanged, so width and height stay right minus left and bottom minus top.
TRect ToRect(const RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

RECT WorkArea() {
  RECT r{};
  // A failed query or an empty work area falls back to the whole primary screen, so placement
  // always gets a rectangle with positive size.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0) || r.right <= r.left || r.bottom <= r.top)
    r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return r;
}

// Default is an output: it reports whether MainWindowPlacement used its own placement instead of
// the saved Settings->Window; with no settings an empty rectangle is passed in its place.
TFormArgs MainArgs(const TSettings* Settings, bool& Default) {
  TFormArgs a;
  a.Text = TMainWindow::Title;
  a.WindowClass = TMainWindow::WindowClassName;
  a.BorderStyle = TFormBorderStyle::bsSizeable;
  a.Visible = false;
  const TMainPlacement p = MainWindowPlacement(Settings ? Settings->Window : TRect{}, ToRect(WorkArea()),
                                               GetSystemMetrics(SM_CXSCREEN));
  a.Left = p.Bounds.Left;
  a.Top = p.Bounds.Top;
  a.Width = p.Bounds.Width();
  a.Height = p.Bounds.Height();
  Default = p.Default;
  return a;
}

// A page picture for a hot button: four 32 x 32 states (normal, hot,
// pressed, disabled) of a status picture on the transparent colour.
HBITMAP PageGlyph(int StatusImage) {
  // The strip is 128 x 32: four 32-pixel cells, one per button state.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // The bitmap is made compatible with the screen DC, not the memory DC, because a new memory DC
  // holds a monochrome bitmap and a bitmap made from it would lose the colours.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 128, 32);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 128, 32};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(mem, &all, magenta);
  DeleteObject(magenta);
  HICON icon = MakeStatusIcon(StatusImage);
  for (int i = 0; i < 4; ++i)
    DrawIconEx(mem, i * 32 + (i == 2 ? 3 : 2), i == 2 ? 3 : 2, icon, 28, 28, 0, nullptr,
               DI_NORMAL);
  DestroyIcon(icon);
  // The old object goes back into the DC before the DC is deleted, so the returned bitmap is no
  // longer selected anywhere; the caller owns it and must delete it.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return bmp;
}

}  // namespace

TMainWindow::TMainWindow(const TMainWindowHost& Host)
    : TForm([&] {
        bool ignored = false;
        return MainArgs(Host.Settings, ignored);
      }()),
      host_(Host) {
  bool placeDefault = false;
  // MainArgs runs again only to learn whether the placement was the default; if so, the window is
  // moved near the tray instead.
  MainArgs(host_.Settings, placeDefault);
  if (placeDefault) PlaceNearTray(*this);
  // The current account: the active one at LastAcct.
  if (host_.Accounts && host_.Settings)
    currentAccount_ = host_.Accounts->GetAccount(host_.Accounts->IndexOfActive(host_.Settings->LastAcct));

  // The hint window is created first because the page-button loop below registers each button's
  // hint with it.
  hwMain = std::make_unique<THintWindow>(*this);

  // ---- the cool bar: the tool bar and the account selector ----
  cbrMain = std::make_unique<TCoolBar>(*this);
  toolImages_ = std::make_unique<TImageList>(16, 16);
  // The image list position is the image index the tool buttons use: Check gets position 0 (status
  // picture 2), Check All 1, Suspend 2 (tray picture 4), Print 3, Delete 4, E-mail 5 and Help 6
  // (status picture 0).
  for (int i : {2, 7, 4, 6, 1, 5, 0}) {
    HICON icon = i == 4 ? MakeTrayIcon(4) : MakeStatusIcon(i);
    toolImages_->AddIcon(icon);
    // Each icon is destroyed right after it is added, so this loop holds no icon handles
    // afterwards.
    DestroyIcon(icon);
  }
  TToolBarArgs ta;
  ta.Width = 420;
  ta.Height = 45;
  tbMain = std::make_unique<TToolBar>(*cbrMain, ta);
  tbMain->SetImages(toolImages_.get());
  tbtCheck = tbMain->AddButton("&Check", 0, TToolButtonStyle::Button, "Check this account");
  tbtCheckAll = tbMain->AddButton("Check A&ll", 1, TToolButtonStyle::Button, "Check all accounts");
  tbMain->AddButton("", 0, TToolButtonStyle::Separator);
  tbtSuspend = tbMain->AddButton("Suspe&nd", 2, TToolButtonStyle::Check, "Suspend Sievra");
  tbMain->AddButton("", 0, TToolButtonStyle::Separator);
  tbtPrint = tbMain->AddButton("&Print", 3, TToolButtonStyle::Button, "Print the selected item");
  tbtDelete = tbMain->AddButton("&Delete", 4, TToolButtonStyle::Button, "Delete the selected item");
  tbMain->AddButton("", 0, TToolButtonStyle::Separator);
  tbtEmailProgram = tbMain->AddButton("&E-mail", 5, TToolButtonStyle::Button, "Run your e-mail program");
  tbtHelp = tbMain->AddButton("&Help", 6, TToolButtonStyle::DropDown, "Display online help");
  // Buttons are matched by the indexes AddButton returned. Suspend passes true to mean the user
  // pressed it, and Delete with Shift held skips the confirmation in tbtDeleteClick.
  tbMain->OnClick = [this](int Index) {
    if (Index == tbtCheck) tbtCheckClick(false);
    else if (Index == tbtCheckAll) tbtCheckClick(true);
    else if (Index == tbtSuspend) tbtSuspendClick(true);
    else if (Index == tbtPrint) tbtPrintClick();
    else if (Index == tbtDelete) tbtDeleteClick(GetKeyState(VK_SHIFT) < 0);
    else if (Index == tbtEmailProgram) tbtEmailProgramClick();
    else if (Index == tbtHelp) miHelpClick();
  };
  // The drop-down arrow of Help pops up the help menu at the point below the button; clicking the
  // button itself opens the documentation.
  tbMain->OnDropDown = [this](int, POINT Below) { mnHelp.Popup(Handle(), Below.x, Below.y); };

  TControlArgs pa;
  pa.Width = 290;
  pa.Height = 30;
  pa.TabStop = false;
  pnlAccount = std::make_unique<TPanel>(*cbrMain, pa);
  TLabelArgs la;
  la.Text = "View Account:";
  la.Left = 4;
  la.Top = 8;
  la.Width = 72;
  la.Height = 16;
  lblAccount = std::make_unique<TLabel>(*pnlAccount, la);
  TButtonArgs ba;
  ba.Width = 22;
  ba.Height = 22;
  ba.Top = 4;
  ba.Left = 78;
  ba.Text = "<";
  sbPreviousAcct = std::make_unique<TButton>(*pnlAccount, ba);
  // The Ctrl state is read at click time and passed on to sievra::StepAccount together with the
  // direction.
  sbPreviousAcct->OnClick = [this] { StepAccount(false, GetKeyState(VK_CONTROL) < 0); };
  ba.Left = 102;
  ba.Text = ">";
  sbNextAcct = std::make_unique<TButton>(*pnlAccount, ba);
  sbNextAcct->OnClick = [this] { StepAccount(true, GetKeyState(VK_CONTROL) < 0); };
  TComboBoxArgs ca;
  ca.Left = 128;
  ca.Top = 4;
  ca.Width = 158;
  ca.Height = 200;
  ca.DropDownCount = 7;
  // The selector starts disabled; FillAccountsCombo enables it only when at least one active
  // account exists.
  ca.Enabled = false;
  cbAccounts = std::make_unique<TComboBox>(*pnlAccount, ca);
  // Choosing an account reloads both message lists, so the change runs under the user-action guard
  // like any other command.
  cbAccounts->OnChange = [this] { UserAction([&] { cbAccountsChange(); }); };
  cbrMain->AddBand(*tbMain, tbMain->ButtonsWidth(), 45);
  cbrMain->AddBand(*pnlAccount, 290, 30);
  // The cool bar's height is the top of the button bar and of the pages, so a change in band
  // height must lay everything out again.
  cbrMain->OnHeightChange = [this] { Layout(); };

  // ---- the status bar ----
  sbMain = std::make_unique<TStatusBar>(*this);
  // Panel 1 gets the last-check text and panel 2 the next-check text from UpdateStatusBar.
  sbMain->SetPanels({24, 250, -1});

  // ---- the button bar ----
  TButtonBarArgs bb;
  bb.Width = kBarWidth;
  bb.PanelColor = 13404249;
  bb.PanelMin = 420;
  bb.Step = 60;
  bbMain = std::make_unique<TButtonBar>(*this, bb);
  struct THot {
    const char* Caption;
    int Tag;
    const char* Hint;
    int Picture;
  } hot[] = {
      {"Live &Mail", mpInbox, "View the messages in the selected account's inbox", 6},
      {"&Killed Mail", mpKilled, "View killed messages for the selected account", 1},
      {"&Filters", mpFilters, "Add, edit and remove message filters", 3},
      {"F&riends", mpFriends, "Add, edit and remove entries in your Friends list", 5},
      {"&Updates", mpUpdates, "View the filter updates that have been installed", 2},
      {"&Accounts", mpAccounts, "Add, edit and remove e-mail accounts", 7},
      {"Se&ttings", mpSettings, "Change the program's settings", 4},
  };
  // Buttons are stacked 62 pixels apart from y = 4, so the seventh (Settings) sits at 4 + 6 * 62 =
  // 376.
  int y = 4;
  for (const THot& h : hot) {
    THotButtonArgs a;
    a.Text = h.Caption;
    a.Left = (kBarWidth - 60) / 2 - 2;
    a.Top = y;
    a.TextColor = RGB(255, 255, 255);
    y += 62;
    auto b = std::make_unique<THotButton>(bbMain->Panel(), a);
    b->Tag = h.Tag;
    // PageGlyph returns a new bitmap that this loop owns, so it is deleted as soon as the button
    // has been given it.
    HBITMAP g = PageGlyph(h.Picture);
    b->SetGlyph(g);
    DeleteObject(g);
    // The tag is copied out because the lambda outlives h, the loop's reference into the local
    // array.
    const int tag = h.Tag;
    b->OnClick = [this, tag] { hbClick(tag); };
    hwMain->AddTool(*b, h.Hint);
    hotButtons.push_back(std::move(b));
  }
  bbMain->Realign();

  // ---- the pages ----
  TControlArgs host;
  host.TabStop = false;
  pcPages = std::make_unique<TPanel>(*this, host);
  // One hidden sheet per page, indexed by the mp page constants; SetPage shows exactly one of
  // them.
  for (int i = 0; i < MainPageCount; ++i) {
    TControlArgs s;
    s.TabStop = false;
    s.Visible = false;
    sheets.push_back(std::make_unique<TPanel>(*pcPages, s));
  }
  // Runs while no page object exists yet, so the sheets are sized before the pages are built on
  // them; Layout skips each page that is still null.
  Layout();
  killedPg_ = std::make_unique<TKilledPg>(*sheets[mpKilled], *this);
  inboxPg_ = std::make_unique<TInboxPg>(*sheets[mpInbox], *this);
  filtersPg_ = std::make_unique<TFiltersPg>(*sheets[mpFilters], *this);
  friendsPg_ = std::make_unique<TFriendsPg>(*sheets[mpFriends], *this);
  friendsPg_->OnImportAddresses = [this] { return ImportAddresses(); };
  // The Updates page joins later; its sheet shows its caption meanwhile.
  const char* later[] = {"    Updates"};
  for (int i = 0; i < 1; ++i) {
    TControlArgs p;
    p.TabStop = false;
    // The placeholder panel and its caption sit on the Updates sheet (mpUpdates + 0); HostPage
    // removes both when a real page is hosted there.
    laterPages_.push_back(std::make_unique<TPanel>(*sheets[static_cast<size_t>(mpUpdates + i)], p));
    TControlArgs c;
    c.Text = later[i];
    c.TabStop = false;
    laterCaptions_.push_back(std::make_unique<TCaptionPanel>(*laterPages_.back(), c));
  }
  // hosted_ has one slot per page so HostPage and HostedPage can index it by page number.
  hosted_.resize(MainPageCount);
  // The Updates page is built only when the host supplies both updates and filters; otherwise the
  // placeholder stays and updatesPg_ stays null, which every later use checks.
  if (host_.Updates && host_.Filters) {
    auto updates = std::make_unique<TUpdatesPg>(Sheet(mpUpdates), *host_.Updates, *host_.Filters);
    updates->OnUserAction = [this](const std::function<void()>& Run) { return UserAction(Run); };
    updates->OnRefilterInboxes = [this] { RefilterInboxes(nullptr); };
    updates->OnRefreshFilters = [this] { RefreshFilterLists(); };
    updates->OnButtonsChanged = [this] { UpdateToolButtons(); };
    // updatesPg_ is a non-owning pointer into hosted_, so the destructor clears it before clearing
    // hosted_.
    updatesPg_ = updates.get();
    HostPage(mpUpdates, std::move(updates));
  }
  accountsPg_ = std::make_unique<TAccountsPg>(*sheets[mpAccounts], *this);
  // Hints are added last because they name controls of every page built above.
  AddHints();

  // ---- the help menu ----
  miHelp = &mnHelp.Items.Add("&Documentation\tF1");
  miHelp->OnClick = [this](TMenuItem&) { miHelpClick(); };
  miFAQ = &mnHelp.Items.Add("&Common Questions");
  miFAQ->OnClick = [this](TMenuItem&) { miWebPageClick(kFaqPage); };
  miTutorial = &mnHelp.Items.Add("&Tutorial");
  miTutorial->OnClick = [this](TMenuItem&) { miWebPageClick(kTutorialPage); };
  miWeb = &mnHelp.Items.Add("&Tarvane Web Site");
  miWeb->OnClick = [this](TMenuItem&) { miWebPageClick(""); };
  miSupport = &mnHelp.Items.Add("Customer &Support");
  miSupport->OnClick = [this](TMenuItem&) { miWebPageClick(kSupportPage); };
  mnHelp.Items.Add("-");
  miAbout = &mnHelp.Items.Add("&About Tarvane Sievra");
  miAbout->OnClick = [this](TMenuItem&) {
    if (host_.About) host_.About();
  };
  // About is disabled while the host reports its About box already shown; with no AboutShown hook
  // it stays enabled.
  mnHelp.OnPopup = [this] { miAbout->Enabled = !(host_.AboutShown && host_.AboutShown()); };

  // Key preview: the window sees its controls' keys first.
  previousOnMessage_ = Application().OnMessage;
  Application().OnMessage = [this](MSG& Msg) {
    // A message the previous handler consumed is not looked at again.
    if (previousOnMessage_ && previousOnMessage_(Msg)) return true;
    if (Msg.message != WM_KEYDOWN && Msg.message != WM_SYSKEYDOWN) return false;
    // Keys are ignored once TryClose has run or while a modal dialog has disabled this window.
    if (!HandleAllocated() || closed_ || !IsWindowEnabled(Handle())) return false;
    // Only keys aimed at this window or one of its descendants are previewed, not those of other
    // top-level windows.
    if (Msg.hwnd != Handle() && !IsChild(Handle(), Msg.hwnd)) return false;
    // While the account list is dropped down the combo box keeps every key for itself.
    if (cbAccounts->DroppedDown()) return false;
    const bool alt = Msg.message == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0;
    // A true result from FormKeyDown means the key was handled and the message is swallowed.
    return FormKeyDown(static_cast<WORD>(Msg.wParam), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, alt);
  };
  Application().ProcessMessages();
}

void TMainWindow::AddHints() {
  auto add = [&](TWinControl* Control, const char* Text) {
    // Controls a page did not create are null and simply get no hint.
    if (Control) hwMain->AddTool(*Control, Text);
  };
  add(sbPreviousAcct.get(), "Select previous account");
  add(sbNextAcct.get(), "Select next account");
  add(cbAccounts.get(), "Select e-mail account");
  for (TMessagePg* page : {static_cast<TMessagePg*>(killedPg_.get()), static_cast<TMessagePg*>(inboxPg_.get())}) {
    add(page->sbAddFilter.get(), "Add a message filter");
    add(page->sbAddFriend.get(), "Add a friend");
    add(page->sbError.get(), "Send an error message");
    add(page->sbComplain.get(), "Complain about a message");
    add(page->sbRescue.get(), "Rescue a message by sending a copy back to yourself");
    add(page->sbDetails.get(), "Toggle display of message headers");
  }
  add(filtersPg_->sbAdd.get(), "Add a message filter");
  add(friendsPg_->sbAdd.get(), "Add a friend");
  add(friendsPg_->sbRemove.get(), "Remove a friend");
  add(friendsPg_->sbProperties.get(), "View or edit a friend");
  add(friendsPg_->sbImport.get(), "Import an address book");
  add(friendsPg_->sbSaveCopy.get(), "Save a copy of your friends list");
  if (updatesPg_) {
    add(updatesPg_->sbCheck.get(), "Check for new filter updates");
    add(updatesPg_->sbRemove.get(), "Remove update or selected filters");
  }
  add(accountsPg_->sbAdd.get(), "Add an e-mail account");
  add(accountsPg_->sbRemove.get(), "Remove an e-mail account");
  add(accountsPg_->sbProperties.get(), "View or edit an e-mail account");
  // Hints are on when there are no settings, otherwise as ShowHints says.
  hwMain->SetActive(!host_.Settings || host_.Settings->ShowHints);
}

TMainWindow::~TMainWindow() {
  // The key preview is removed first, since its lambda captures this and must not run on a
  // half-destroyed window.
  Application().OnMessage = previousOnMessage_;
  updatesPg_ = nullptr;
  hosted_.clear();
  killedPg_.reset();
  inboxPg_.reset();
  filtersPg_.reset();
  friendsPg_.reset();
  accountsPg_.reset();
  // Releases the guard TryClose took, if it took it.
  if (guardHeldForClose_) LeaveUserAction();
}

void TMainWindow::HostPage(int Page, std::unique_ptr<TWinControl> Content) {
  if (Page < 0 || Page >= MainPageCount || !Content) return;
  // later is the sheet's position among the placeholder sheets: mpUpdates gives 0, and pages
  // before it give a negative value that is skipped.
  const int later = Page - mpUpdates;  // the only sheet with a caption of its own
  if (later >= 0 && static_cast<size_t>(later) < laterPages_.size()) {
    laterCaptions_[static_cast<size_t>(later)].reset();
    laterPages_[static_cast<size_t>(later)].reset();
  }
  // An earlier page hosted in the same slot is released here, being replaced.
  hosted_[static_cast<size_t>(Page)] = std::move(Content);
  Layout();
}

TWinControl* TMainWindow::HostedPage(int Page) const {
  // Out-of-range pages, including negative ones, give null instead of indexing past hosted_.
  if (Page < 0 || static_cast<size_t>(Page) >= hosted_.size()) return nullptr;
  return hosted_[static_cast<size_t>(Page)].get();
}

TManagePage* TMainWindow::ManagePage(int Page) const {
  if (Page == mpFilters) return filtersPg_.get();
  if (Page == mpFriends) return friendsPg_.get();
  if (Page == mpAccounts) return accountsPg_.get();
  return nullptr;
}

void TMainWindow::RefreshFilterLists() {
  if (filtersPg_) filtersPg_->RefreshFilterLists();
}

bool TMainWindow::ImportAddresses() {
  if (!host_.Filters) return false;
  int32_t added = 0;
  bool ok = false;
  {
    // The wizard is scoped so it is destroyed before the inbox is refiltered below.
    TEmailAddrBookDlg wizard(*host_.Filters, host_.Accounts, host_.Settings, Handle());
    ok = wizard.Execute() == mrOk;
    added = wizard.Added();
  }
  // New friends take effect on the messages already listed, as a friend
  // added by hand does.
  if (added > 0) RefilterInboxes(nullptr);
  // Friends imported before a Cancel on a later page are in the list too.
  return ok || added > 0;
}

TMessagePg* TMainWindow::MessagePage(int Page) const {
  if (Page == mpInbox) return inboxPg_.get();
  if (Page == mpKilled) return killedPg_.get();
  return nullptr;
}

void TMainWindow::Layout() {
  // Called during construction and on WM_SIZE, possibly before these exist; nothing is laid out
  // until all four have been built.
  if (!cbrMain || !sbMain || !bbMain || !pcPages) return;
  cbrMain->Realign();
  sbMain->Realign();
  const int top = cbrMain->Height();
  // bottom never goes above top, so the heights below are never negative. Example: client height
  // 600, cool bar 50, status bar 20 gives a bar and page area from y = 50 with height 530.
  const int bottom = std::max(ClientHeight() - sbMain->Height(), top);
  bbMain->SetBounds(0, top, kBarWidth, bottom - top);
  // The page area takes the width right of the bar, at least 0; a 700-wide client gives 608.
  pcPages->SetBounds(kBarWidth, top, std::max(ClientWidth() - kBarWidth, 0), bottom - top);
  const int w = pcPages->ClientWidth(), h = pcPages->ClientHeight();
  // Every sheet and every page fills the whole page area, since only one sheet is visible at a
  // time.
  for (auto& s : sheets) s->SetBounds(0, 0, w, h);
  if (killedPg_) killedPg_->SetBounds(0, 0, w, h);
  if (inboxPg_) inboxPg_->SetBounds(0, 0, w, h);
  for (int p : {mpFilters, mpFriends, mpAccounts})
    if (TManagePage* m = ManagePage(p)) m->SetBounds(0, 0, w, h);
  for (size_t i = 0; i < laterPages_.size(); ++i) {
    if (!laterPages_[i]) continue;
    laterPages_[i]->SetBounds(0, 0, w, h);
    // The placeholder's caption is a 22-pixel strip across the top of its panel.
    laterCaptions_[i]->SetBounds(0, 0, w, 22);
  }
  for (auto& p : hosted_)
    if (p) p->SetBounds(0, 0, w, h);
}

LRESULT TMainWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      Layout();
      break;
    case WM_ACTIVATE:
      // After the activation has ended: the focus moves on from there.
      if (LOWORD(wp) != WA_INACTIVE) PostMessageA(Handle(), kActivatedMessage, 0, 0);
      break;
    case kActivatedMessage:
      FormActivate();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // The window cannot be dragged smaller than 480 x 360; the message is answered here and not
      // passed to the base procedure.
      mm->ptMinTrackSize.x = 480;
      mm->ptMinTrackSize.y = 360;
      return 0;
    }
    default:
      break;
  }
  return TForm::WndProc(msg, wp, lp);
}

namespace {

BOOL CALLBACK CollectWindow(HWND h, LPARAM lp) {
  // Returning TRUE keeps the enumeration going, so every top-level window of the thread is
  // collected.
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

}  // namespace

void TMainWindow::FormActivate() {
  // A check's or a rescue's progress, when shown, keeps the focus: its Stop
  // is what the user can do meanwhile.
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
  // The check dialog is searched for first, then the rescue dialog; the first that is visible and
  // enabled gets the foreground and the focus, and the search ends.
  for (const char* name : {"TCheckMailDlg", "TRescueDlg"}) {
    for (HWND h : windows) {
      auto* form = dynamic_cast<TForm*>(TWinControl::FromHandle(h));
      if (!form || form->FormName() != name || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
      SetForegroundWindow(h);
      ::SetFocus(h);
      return;
    }
  }
}

// ---- showing ----

void TMainWindow::FormShow() {
  // The order matters: settings first so fonts, column widths and bands are in place before the
  // pages show and the lists fill.
  ApplySettings();
  killedPg_->OnPageShow();
  inboxPg_->OnPageShow();
  if (updatesPg_ && host_.Settings) updatesPg_->RestoreSplit(host_.Settings->SplitUpdates);
  FillAccountsCombo();
  if (host_.Settings) {
    const int n = cbAccounts->Count();
    // The saved account is clamped into the list: LastAcct 5 with three entries selects 2, and
    // with no entries selects 0.
    cbAccounts->SetItemIndex(std::clamp(host_.Settings->LastAcct, 0, std::max(n - 1, 0)));
  }
  // Called explicitly because FillAccountsCombo only reports a change when an item was already
  // selected, which is not the case on first fill.
  cbAccountsChange();
  TAccountList* list = host_.Accounts;
  if (list && list->Running) {
    if (host_.ShowCheckProgress) host_.ShowCheckProgress(Handle());
  } else if (list && !list->Suspended) {
    if (host_.ToggleSuspend) host_.ToggleSuspend();
    suspendedByThis_ = list->Suspended;
  }
  // false only brings the Suspend button, its hint and the status bar in line with the current
  // state.
  tbtSuspendClick(false);
  // The Killed page opens whether or not a run goes on.
  SetPage(mpFilters);
  SetPage(mpKilled);
}

void TMainWindow::ApplySettings() {
  const TSettings* s = host_.Settings;
  if (!s) return;
  tbMain->SetShowCaptions(s->ToolBarText);
  tbMain->ShowHints = s->ShowHints;
  hwMain->SetActive(s->ShowHints);
  UpdateToolButtons();
  if (s->HasBandInfo()) {
    cbrMain->SetBandBreak(1, s->BandInfo[1].Break);
    // Pending messages are processed after the band break so the cool bar has rearranged its rows
    // before band 0's width is set.
    Application().ProcessMessages();
    cbrMain->SetBandWidth(0, s->BandInfo[0].Width);
  }
  if (s->HasColumnWidths()) {
    // The pages' current widths are read first so the settings can overwrite only the widths they
    // hold.
    std::vector<int32_t> inbox = inboxPg_->ColumnWidths(), killed = killedPg_->ColumnWidths();
    s->ApplyColumnWidths(inbox, killed);
    inboxPg_->SetColumnWidths(inbox);
    killedPg_->SetColumnWidths(killed);
  }
  inboxPg_->ApplyFont(s->FontSize);
  killedPg_->ApplyFont(s->FontSize);
  // All three management pages exist after construction, so ManagePage is not null here.
  for (int p : {mpFilters, mpFriends, mpAccounts}) ManagePage(p)->ApplyFont(s->FontSize);
  if (updatesPg_) updatesPg_->ApplyFont(s->FontSize);
  Layout();
}

// ---- the account selector ----

std::vector<TAccountEntry> TMainWindow::ActiveEntries() const {
  // Only active accounts, in list order, so a position in the result matches a combo index and the
  // position IndexOfActive maps back to a list index.
  std::vector<TAccountEntry> r;
  if (!host_.Accounts) return r;
  for (int i = 0; i < host_.Accounts->Count(); ++i) {
    const TAccount& a = (*host_.Accounts)[i];
    if (a.Active) r.push_back({a.Description, a.NewCount});
  }
  return r;
}

void TMainWindow::FillAccountsCombo() {
  // The old selection is read before Clear, so RestoredAccountIndex can keep it within the new
  // item count.
  const int old = cbAccounts->ItemIndex();
  const std::vector<TAccountEntry> entries = ActiveEntries();
  cbAccounts->Clear();
  for (const std::string& item : AccountComboItems(entries)) cbAccounts->Add(DisplayText(item));
  cbAccounts->SetEnabled(!entries.empty());
  cbAccounts->SetItemIndex(RestoredAccountIndex(old, cbAccounts->Count()));
  // No change is reported when nothing was selected before, as on the first fill.
  if (old >= 0) cbAccountsChange();
}

void TMainWindow::cbAccountsChange() {
  const int pos = cbAccounts->ItemIndex();
  const int count = static_cast<int>(ActiveEntries().size());
  // The combo position is mapped to the list index of that active account; with no active accounts
  // there is no current account.
  currentAccount_ = host_.Accounts && count > 0 ? host_.Accounts->GetAccount(host_.Accounts->IndexOfActive(pos)) : nullptr;
  sbPreviousAcct->SetEnabled(count > 0 && pos > 0);
  // Example with three entries: at position 0 only Next is enabled, at position 2 only Previous.
  sbNextAcct->SetEnabled(count > 0 && pos < count - 1);
  ReloadInbox(true);
  ReloadKilled();
  UpdateToolButtons();
}

void TMainWindow::StepAccount(bool Next, bool Ctrl) {
  UserAction([&] {
    const auto to = sievra::StepAccount(ActiveEntries(), cbAccounts->ItemIndex(), Next, Ctrl);
    // No index back means there is nowhere to step to, and the selection stays as it is.
    if (!to) return;
    cbAccounts->SetItemIndex(*to);
    cbAccountsChange();
  });
}

// ---- states ----

bool TMainWindow::PrinterAvailable() const {
  // A host hook, when given, decides instead of the print spooler.
  if (host_.PrinterAvailable) return host_.PrinterAvailable();
  return PrintSpooler().HasDefaultPrinter();
}

void TMainWindow::UpdateToolButtons() {
  if (!tbMain) return;
  TToolInput in;
  in.Page = page_;
  in.ActiveAccounts = static_cast<int>(ActiveEntries().size());
  in.Suspended = host_.Accounts && host_.Accounts->Suspended;
  in.PrinterAvailable = PrinterAvailable();
  // Whichever kind of page is shown supplies the selection: messages, a management list, or below
  // the Updates page's filter list.
  if (TMessagePg* p = MessagePage(page_)) in.PageSelection = p->SelCount() > 0;
  if (TManagePage* m = ManagePage(page_)) in.PageSelection = m->HasSelection();
  // The Updates page: filters of the update selected.
  if (page_ == mpUpdates && updatesPg_) in.PageSelection = updatesPg_->lvFilters->SelCount() > 0;
  in.EmailClientSet = host_.Settings && !host_.Settings->EmailClient.empty();
  const TToolState s = ToolButtonStates(in);
  tbMain->SetButtonEnabled(tbtCheck, s.Check);
  tbMain->SetButtonEnabled(tbtCheckAll, s.CheckAll);
  tbMain->SetDown(tbtSuspend, s.SuspendDown);
  tbMain->SetButtonEnabled(tbtPrint, s.Print);
  tbMain->SetButtonEnabled(tbtDelete, s.Delete);
  tbMain->SetButtonEnabled(tbtEmailProgram, s.EmailProgram);
}

void TMainWindow::UpdateStatusBar() {
  if (!sbMain) return;
  std::string last, next;
  if (currentAccount_) {
    last = DateTimeCaption(" Last checked at", currentAccount_->LastCheck);
    // The next-check time is left blank while checking is suspended, and both panels are blanked
    // when there is no current account.
    if (!(host_.Accounts && host_.Accounts->Suspended)) next = DateTimeCaption(" Next check at", currentAccount_->NextCheck);
  }
  sbMain->SetPanelText(1, last);
  sbMain->SetPanelText(2, next);
}

// ---- the guard ----

bool TMainWindow::EnterUserAction() {
  // With no guard the user action is refused; otherwise the guard is acquired for the user as
  // owner.
  return host_.Guard && host_.Guard->Acquire(TSynchronization::OwnerUser);
}

void TMainWindow::LeaveUserAction() {
  if (host_.Guard) host_.Guard->Leave();
}

// ---- reloading ----

void TMainWindow::ReloadInbox(bool KeepSelection) {
  inboxPg_->Reload(KeepSelection);
  UpdateStatusBar();
  // The list takes the focus only when the Inbox is the shown page.
  if (page_ == mpInbox && inboxPg_->lvMessages->CanFocus()) inboxPg_->lvMessages->SetFocus();
}

void TMainWindow::ReloadKilled() {
  killedPg_->Reload(false);
  if (page_ == mpKilled && killedPg_->lvMessages->CanFocus()) killedPg_->lvMessages->SetFocus();
}

void TMainWindow::RefilterInboxes(TFilter* Filter) {
  if (!host_.Accounts) return;
  // Only a call with no filter shows the wait window; THide's destructor hides it again however
  // the loop ends.
  if (!Filter) ShowWait(Handle());
  struct THide {
    bool on;
    ~THide() {
      if (on) HideWait();
    }
  } hide{Filter == nullptr};
  for (int i = 0; i < host_.Accounts->Count(); ++i) {
    TAccount& a = (*host_.Accounts)[i];
    // Only active accounts are refiltered.
    if (a.Active) a.RefilterInbox(Filter);
  }
  ReloadInbox(false);
}

std::unique_ptr<TFilterDlg> TMainWindow::CreateFilterDialog(TFilter& Filter, bool Option) {
  return sievra::CreateFilterDialog(Filter, Option, Handle());
}

// ---- commands ----

void TMainWindow::tbtCheckClick(bool All) {
  UserAction([&] {
    TAccountList* list = host_.Accounts;
    // Nothing is started while a check is already running.
    if (!list || list->Running) return;
    TAccountSet set;
    if (All) {
      // All takes the first 256 accounts at most; accounts beyond that are not put in the set.
      for (int i = 0; i < list->Count() && i < 256; ++i) set.set(static_cast<size_t>(i));
    } else {
      const int index = list->IndexOf(currentAccount_);
      // A current account no longer in the list gives -1 and nothing is checked.
      if (index < 0) return;
      set.set(static_cast<size_t>(index));
    }
    // The check is marked with the manual reason bit, 1 shifted left by crManual.
    list->CheckSelected(set, 1u << crManual);
    // The inbox is re-sorted and fully repainted so messages brought in by the check show in
    // order.
    inboxPg_->Model().Sort();
    InvalidateRect(inboxPg_->lvMessages->Handle(), nullptr, TRUE);
    if (inboxPg_->lvMessages->CanFocus()) inboxPg_->lvMessages->SetFocus();
  });
}

void TMainWindow::tbtSuspendClick(bool Pressed) {
  if (Pressed) {
    if (host_.ToggleSuspend) host_.ToggleSuspend();
    // A press by the user clears suspendedByThis_, so closing will not undo the user's own choice.
    suspendedByThis_ = false;
  }
  const bool down = host_.Accounts && host_.Accounts->Suspended;
  tbMain->SetDown(tbtSuspend, down);
  tbMain->SetHint(tbtSuspend, SuspendHint(down));
  UpdateStatusBar();
}

void TMainWindow::tbtPrintClick() {
  UserAction([&] {
    TMessagePg* p = MessagePage(page_);
    // Nothing prints if the print setup is cancelled or the shown page has no message folder or
    // there is no print-out object.
    if (!PrintSpooler().SetupDialog(Handle()) || !p || !p->Folder() || !host_.PrintOut) return;
    host_.PrintOut->Details = p->DetailsDown();
    // The print handles window messages while it runs: no other command
    // (a Delete, a second Print) may change what it prints.
    TBusyWindow busy(Handle());
    host_.PrintOut->Print(*p->Folder(), p->SelectedIndexes());
  });
}

void TMainWindow::tbtDeleteClick(bool Shift) {
  UserAction([&] {
    if (TMessagePg* p = MessagePage(page_)) {
      const int count = p->SelCount();
      if (count == 0 || !tbMain->ButtonEnabled(tbtDelete)) return;
      // Without Shift the user must confirm, and only an answer of 1 goes on.
      if (!Shift && ShowConfirm(DeleteQuestion(page_, count), Handle()) != 1) return;
      p->DeleteSelected();
    }
    // Management pages delete only through their own Remove, when it is enabled.
    if (TManagePage* m = ManagePage(page_)) m->RemoveIfEnabled();
    // The Updates page asks itself: the selected filters when its filter
    // list has the focus, else the whole update's.
    if (page_ == mpUpdates && updatesPg_ && updatesPg_->sbRemove->Enabled())
      updatesPg_->sbRemoveClick(GetFocus() == updatesPg_->lvFilters->Handle());
    // Buttons are refreshed because the selection or page content has changed.
    UpdateToolButtons();
  });
}

void TMainWindow::tbtEmailProgramClick() {
  UserAction([&] {
    const TSettings* s = host_.Settings;
    if (!s || s->EmailClient.empty()) return;
    // The setting holds program and parameters together; they are split, and empty parameters are
    // passed as null.
    const std::string program = ExtractProgramPath(s->EmailClient, true);
    const std::string params = ExtractProgramParams(s->EmailClient);
    ShellExecuteA(Handle(), "open", program.c_str(), params.empty() ? nullptr : params.c_str(), nullptr,
                  SW_SHOWNORMAL);
  });
}

void TMainWindow::miHelpClick() {
  WinHelpA(Handle(), Application().HelpFile.c_str(), HELP_FINDER, 0);
}

void TMainWindow::miWebPageClick(const char* Page) {
  // The page name is appended to the host's web address; an empty name opens the address itself.
  const std::string address = host_.WebAddress + Page;
  ShellExecuteA(Handle(), "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TMainWindow::hbClick(int Tag) {
  UserAction([&] {
    if (Tag == mpSettings) {
      // The settings are saved and applied only when the dialog reports true; otherwise nothing
      // changes.
      if (OnSettingsDialog && OnSettingsDialog()) {
        if (host_.Settings) host_.Settings->SaveAll();
        ApplySettings();
      }
    } else if (Tag != page_) {
      SetPage(Tag);
    }
    UpdateToolButtons();
  });
}

void TMainWindow::SetPage(int Page) {
  if (Page < 0 || Page >= MainPageCount) return;
  page_ = Page;
  // Exactly one sheet stays visible.
  for (int i = 0; i < MainPageCount; ++i) sheets[static_cast<size_t>(i)]->SetVisible(i == Page);
  // The shown page's read timer takes the settings as they are now.
  for (TMessagePg* p : {static_cast<TMessagePg*>(inboxPg_.get()), static_cast<TMessagePg*>(killedPg_.get())}) {
    // Only the shown message page runs its read timer; the other's is stopped.
    if (p == MessagePage(Page)) p->StartReadTimer();
    else p->tmrRead.Stop();
  }
  if (TMessagePg* p = MessagePage(Page)) {
    p->Layout();
    if (p->lvMessages->CanFocus()) p->lvMessages->SetFocus();
  }
  // The Updates page and the management pages get their own shown events after the sheet is
  // visible.
  if (Page == mpUpdates && updatesPg_) updatesPg_->OnPageShow();
  if (TManagePage* m = ManagePage(Page)) m->PageShown();
  UpdateToolButtons();
}

bool TMainWindow::FormKeyDown(WORD Key, bool Shift, bool Ctrl, bool Alt) {
  TMessagePg* page = MessagePage(page_);
  if (Alt && !Ctrl) {
    // Alt+S passes the current message's headers on to the network tool, and with Shift also its
    // body; it counts as handled even with no current message.
    if (Key == 'S' && page) {
      if (TEmail* e = page->Current()) {
        e->LoadText();
        PassTextToNetworkTool(e->Headers.Text(), Shift ? e->Text.Text() : std::string());
      }
      return true;
    }
    // Alt keys outside A to U are left to the window, as are those AltShortcut maps to None.
    if (Key < 'A' || Key > 'U') return false;
    const TShortcutAction a = AltShortcut(static_cast<char>(Key));
    auto enabled = [&](int b) { return tbMain->ButtonEnabled(b); };
    switch (a.Action) {
      case TShortcut::Page: hbClick(a.Page); return true;
      case TShortcut::Settings: hbClick(mpSettings); return true;
      // Commands whose tool button is disabled are swallowed without running.
      case TShortcut::Check: if (enabled(tbtCheck)) tbtCheckClick(false); return true;
      case TShortcut::CheckAll: if (enabled(tbtCheckAll)) tbtCheckClick(true); return true;
      case TShortcut::Delete: if (enabled(tbtDelete)) tbtDeleteClick(Shift); return true;
      case TShortcut::EmailProgram: if (enabled(tbtEmailProgram)) tbtEmailProgramClick(); return true;
      case TShortcut::Help: miHelpClick(); return true;
      case TShortcut::Suspend: tbtSuspendClick(true); return true;
      case TShortcut::Print: if (enabled(tbtPrint)) tbtPrintClick(); return true;
      case TShortcut::None: return false;
    }
    return false;
  }
  // Any other Alt combination, such as Ctrl+Alt, is not handled here.
  if (Alt) return false;
  // A management page gets first chance at every key but Delete, which always goes to the common
  // delete below.
  if (TManagePage* m = ManagePage(page_); m && Key != VK_DELETE && m->PageKey(Key, Shift, Ctrl)) return true;
  if (Key == VK_DELETE && !Ctrl) {
    if (tbMain->ButtonEnabled(tbtDelete)) tbtDeleteClick(Shift);
    return true;
  }
  if (Key == VK_INSERT && !Ctrl && !Shift) {
    if (page && page->sbAddFilter->Enabled()) UserAction([&] { page->AddFilter(); });
    // Insert counts as handled only on a message page, even when adding a filter is disabled.
    return page != nullptr;
  }
  if (Key == VK_RETURN && Ctrl) {
    if (page && page->sbComplain->Enabled()) UserAction([&] { page->Complain(); });
    return page != nullptr;
  }
  if (Key == 'A' && Ctrl && !Shift && page) {
    page->SelectAllMessages();
    return true;
  }
  // The view's menu shortcut: Ctrl+C copies the view's selection.
  if (Key == 'C' && Ctrl && !Shift && page && page->ViewFocused()) {
    if (page->htmlView->HasSelection()) page->htmlView->CopyToClipboard();
    return true;
  }
  // Ctrl+S works only on the Inbox page.
  if (Key == 'S' && Ctrl && !Shift && page_ == mpInbox) {
    UserAction([&] { inboxPg_->SelectSpam(); });
    return true;
  }
  if (Key == VK_F1 && !Ctrl && !Shift) {
    miHelpClick();
    return true;
  }
  return false;
}

// ---- closing ----

bool TMainWindow::TryClose() {
  if (closed_) return true;
  // Closing is refused while the guard is held by anything else.
  if (!host_.Guard || !host_.Guard->IsFree()) return false;
  // The guard stays held through closing and is given back by the destructor.
  guardHeldForClose_ = EnterUserAction();
  SaveLayout();
  if (TAccountList* list = host_.Accounts) {
    list->ResetCounters();
    // The accounts' clear handler runs inside Guarded.
    if (list->OnClear) Guarded([&] { list->OnClear(*list); });
    // Checking resumes when this window suspended it and it still is.
    if (suspendedByThis_ && list->Suspended && host_.ToggleSuspend) host_.ToggleSuspend();
    suspendedByThis_ = false;
  }
  inboxPg_->tmrRead.Stop();
  killedPg_->tmrRead.Stop();
  // Once set, later calls return true at once and the key preview ignores keys.
  closed_ = true;
  if (host_.Closed) host_.Closed();
  return true;
}

void TMainWindow::SaveLayout() noexcept {
  TSettings* s = host_.Settings;
  if (!s) return;
  Guarded([&] {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // The placement's normal position is the restored-size rectangle, saved along with the current
    // bounds so a maximized or minimized window can come back at its normal size.
    GetWindowPlacement(Handle(), &wp);
    RECT bounds{};
    GetWindowRect(Handle(), &bounds);
    const TWindowState state = IsZoomed(Handle()) ? wsMaximized : (IsIconic(Handle()) ? wsMinimized : wsNormal);
    std::vector<TBandLayout> bands;
    for (int i = 0; i < cbrMain->BandCount(); ++i) bands.push_back({cbrMain->BandBreak(i), cbrMain->BandWidth(i)});
    s->SaveWindowLayout(ToRect(bounds), ToRect(wp.rcNormalPosition), state, bands, inboxPg_->ListHeight(),
                        killedPg_->ListHeight(), updatesPg_ ? updatesPg_->ListHeight() : s->SplitUpdates);
    s->SaveColumnWidths(inboxPg_->ColumnWidths(), killedPg_->ColumnWidths());
    s->SaveLastAccount(cbAccounts->ItemIndex());
  });
  // The filters are saved in a Guarded call of their own, apart from the layout above.
  Guarded([&] {
    if (host_.Filters) host_.Filters->SaveIfModified();
  });
}

}  // namespace sievra
