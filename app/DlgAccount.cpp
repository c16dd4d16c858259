/*
 * Runs the three account dialogs as windows over the portable rules of the account dialog logic.
 * Each dialog fills its controls from those functions and writes back only in CloseQuery, only
 * when the result is mrOk. The account dialog keeps events_ and, for account kinds with an
 * outgoing server, a copy of the SMTP settings; the events dialog and Advanced options edit these,
 * and OK moves them into the account after CheckAccount passes. Every control is listed under its
 * page, and that list drives tab removal and focus. Re-entrant change handlers are silenced with
 * the filling_ and updating_ flags.
 */
#include "app/DlgAccount.h"

#include <commdlg.h>
#include <mmsystem.h>
#include <shlobj.h>

#include "access/SMTPInfo.h"
#include "access/SvcRAS.h"
#include "app/Boxes.h"
#include "app/DlgLayout.h"
#include "core/Globals.h"
#include "core/SvcSystem.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "services/AddressBook.h"

namespace sievra {

namespace {

// Labels sit 3 pixels below the row top, next to the 21-pixel edits; NoPrefix false lets the '&'
// in their captions act as a mnemonic.
TLabelArgs LabelAt(int Left, int Top, int Width, const char* Text) {
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(Left, Top + 3, Width, 16, Text);
  l.NoPrefix = false;
  return l;
}

TEditArgs EditAt(int Left, int Top, int Width, int MaxLength = 0, bool Password = false) {
  TEditArgs e;
  static_cast<TControlArgs&>(e) = At(Left, Top, Width, 21);
  e.MaxLength = MaxLength;
  e.Password = Password;
  return e;
}

TButtonArgs ButtonAt(int Left, int Top, int Width, const char* Text) {
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(Left, Top, Width, 23, Text);
  return b;
}

TCheckState BoxState(TTriState S) {
  return S == TTriState::Checked ? TCheckState::Checked
         : S == TTriState::Grayed ? TCheckState::Grayed
                                  : TCheckState::Unchecked;
}

// The system's open dialog titled Title with a filter "Name|*.ext"; Start
// is a file to pre-set or a folder to start in. Empty when cancelled.
std::string SystemLocate(HWND Owner, const std::string& Title, const std::string& Filter, const std::string& Start) {
  // Each '|' becomes a NUL and one more NUL ends the list, giving the NUL-separated pairs
  // OPENFILENAME expects. For example, "Wave files (*.WAV)|*.wav" becomes name, NUL, pattern, NUL,
  // NUL.
  std::string filter = Filter;
  for (char& c : filter)
    if (c == '|') c = '\0';
  filter.push_back('\0');
  char file[MAX_PATH] = "";
  std::string folder;
  // An existing folder becomes the initial directory; any other Start is copied, cut to MAX_PATH,
  // into the file buffer as the pre-set name.
  if (DirectoryExists(Start))
    folder = Start;
  else
    lstrcpynA(file, Start.c_str(), MAX_PATH);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = Title.c_str();
  // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  return GetOpenFileNameA(&ofn) ? std::string(file) : std::string();
}

// Captions indexed by tag - 1, one per event row.
constexpr const char* kEventNames[AccountEventCount] = {"&Spam", "&Possible spam", "Mail from a &friend",
                                                        "&Other mail"};
constexpr const char* kTagNames[AccountEventCount] = {"Spam", "Possible", "Friend", "Other"};
constexpr int kProgramFilesFolder = 38;

}  // namespace

// True only when the dialog closed with OK, which is also the only case in which CloseQuery stored
// the values.
bool EditAccount(TAccount& Account, HWND Owner, const TAccountDlgSources& Sources) {
  TAccountDlg dlg(Account, Owner, Sources);
  return dlg.ShowModal() == mrOk;
}

// ---- "Advanced options" ----

TAuthSTMPDlg::TAuthSTMPDlg(TSMTPInfo& Info, HWND Owner)
    : TForm(DialogArgs("Advanced options", 340, 200, Owner)), info_(Info) {
  TControlArgs c = At(12, 12, 300, 20, "The &server requires authentication");
  chkAuthentication = std::make_unique<TCheckBox>(*this, c);
  lblUser = std::make_unique<TLabel>(*this, LabelAt(30, 42, 80, "&User name:"));
  edUser = std::make_unique<TEdit>(*this, EditAt(114, 42, 200));
  lblPassword = std::make_unique<TLabel>(*this, LabelAt(30, 70, 80, "&Password:"));
  edPassword = std::make_unique<TEdit>(*this, EditAt(114, 70, 200, 0, true));
  chkSPA = std::make_unique<TCheckBox>(*this, At(30, 98, 290, 20, "Use S&ecure Password Authentication"));
  AddOkCancel(*this, btnOk, btnCancel);
  DefaultButton = btnOk.get();
  CancelButton = btnCancel.get();
  chkAuthentication->OnClick = [this] { UpdateEnabling(); };
  // The controls are filled from ShowAuth; nothing reaches info_ before OK.
  const TAuthValues v = ShowAuth(info_);
  chkAuthentication->SetChecked(v.Auth);
  edUser->SetText(v.User);
  edPassword->SetText(v.Password);
  chkSPA->SetChecked(v.SPA);
  UpdateEnabling();
  CentreOnOwner(*this);
}

// The user name, password and SPA controls follow the authentication box.
void TAuthSTMPDlg::UpdateEnabling() {
  const bool on = chkAuthentication->Checked();
  for (TWinControl* c : std::initializer_list<TWinControl*>{lblUser.get(), edUser.get(), lblPassword.get(),
                                                             edPassword.get(), chkSPA.get()})
    c->SetEnabled(on);
}

bool TAuthSTMPDlg::CloseQuery(int Result) {
  // Cancel or closing leaves info_ untouched; this dialog never refuses to close.
  if (Result == mrOk) StoreAuth(info_, {chkAuthentication->Checked(), edUser->Text(), edPassword->Text(), chkSPA->Checked()});
  return true;
}

// ---- "Sound and Program Settings" ----

TAccountEventsDlg::TAccountEventsDlg(TAccountEvents& Events, HWND Owner)
    : TForm(DialogArgs("Sound and Program Settings", 470, 300, Owner)), events_(Events), edited_(Events) {
  const int w = ClientWidth();
  pcEvents = std::make_unique<TPageControl>(*this, At(8, 8, w - 16, ClientHeight() - 52));
  const int sounds = pcEvents->AddPage("Sounds");
  const int programs = pcEvents->AddPage("Programs");
  const RECT pr = pcEvents->PageRect();
  const int x = pr.left + 12, pw = pr.right - pr.left - 24;
  // Tags run from 1 to AccountEventCount, and each tag builds one row on both pages at the same
  // height, 40 pixels apart. For example, tag 3 gives y = pr.top + 94. Every control is listed
  // under its page.
  for (int tag = 1; tag <= AccountEventCount; ++tag) {
    TRow& r = Row(tag);
    const int y = pr.top + 14 + (tag - 1) * 40;
    const char* name = kEventNames[tag - 1];
    r.chkSound = std::make_unique<TCheckBox>(*this, At(x, y + 1, pw - 180, 20, name));
    r.btnListen = std::make_unique<TButton>(*this, ButtonAt(x + pw - 170, y, 80, "Listen"));
    r.btnBrowseSound = std::make_unique<TButton>(*this, ButtonAt(x + pw - 82, y, 80, "Browse..."));
    for (TWinControl* c : {static_cast<TWinControl*>(r.chkSound.get()), static_cast<TWinControl*>(r.btnListen.get()),
                           static_cast<TWinControl*>(r.btnBrowseSound.get())})
      pcEvents->Pages[static_cast<size_t>(sounds)].push_back(c);
    r.chkApp = std::make_unique<TCheckBox>(*this, At(x, y + 1, 140, 20, name));
    TComboBoxArgs cb;
    static_cast<TControlArgs&>(cb) = At(x + 146, y, pw - 146 - 90, 200);
    cb.Style = TComboBoxStyle::csDropDown;
    r.cbApp = std::make_unique<TComboBox>(*this, cb);
    r.btnBrowseApp = std::make_unique<TButton>(*this, ButtonAt(x + pw - 82, y, 80, "Browse..."));
    for (TWinControl* c : {static_cast<TWinControl*>(r.chkApp.get()), static_cast<TWinControl*>(r.cbApp.get()),
                           static_cast<TWinControl*>(r.btnBrowseApp.get())})
      pcEvents->Pages[static_cast<size_t>(programs)].push_back(c);
    // Each handler captures its tag and finds its record through EventRecordOfTag.
    r.chkSound->OnClick = [this, tag] { SoundClicked(tag); };
    r.chkApp->OnClick = [this, tag] { AppClicked(tag); };
    r.cbApp->OnChange = [this, tag] { ComboChanged(tag); };
    r.btnListen->OnClick = [this, tag] { Listen(tag); };
    r.btnBrowseSound->OnClick = [this, tag] { BrowseSound(tag); };
    r.btnBrowseApp->OnClick = [this, tag] { BrowseApp(tag); };
  }
  AddOkCancel(*this, btnOk, btnCancel);
  DefaultButton = btnOk.get();
  CancelButton = btnCancel.get();
  // The page control goes to the bottom of the z-order, so the row controls, which are its
  // siblings on the form, draw above it.
  SetWindowPos(pcEvents->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // While filling_ is set, ComboChanged ignores the items and selections set here, so they are not
  // taken for user edits.
  filling_ = true;
  for (int tag = 1; tag <= AccountEventCount; ++tag) {
    const TEventRecord& e = edited_[static_cast<size_t>(EventRecordOfTag(tag))];
    TRow& r = Row(tag);
    r.chkSound->SetChecked(e.SoundEnabled);
    r.chkApp->SetChecked(e.AppEnabled);
    const TProgramCombo combo = ProgramComboFor(e);
    for (const std::string& item : combo.Items) r.cbApp->Add(item);
    r.cbApp->SetItemIndex(combo.Selected);
    UpdateRow(tag);
  }
  filling_ = false;
  // Opens on the Sounds page.
  pcEvents->SetActivePage(sounds);
  CentreOnOwner(*this);
}

// Listen and the sound Browse follow the sound box; the program combo and its Browse follow the
// program box.
void TAccountEventsDlg::UpdateRow(int Tag) {
  TRow& r = Row(Tag);
  const bool sound = r.chkSound->Checked(), app = r.chkApp->Checked();
  r.btnListen->SetEnabled(sound);
  r.btnBrowseSound->SetEnabled(sound);
  r.cbApp->SetEnabled(app);
  r.btnBrowseApp->SetEnabled(app);
}

void TAccountEventsDlg::SoundClicked(int Tag) {
  // Only edited_ changes; the caller's events are written at OK.
  edited_[static_cast<size_t>(EventRecordOfTag(Tag))].SoundEnabled = Row(Tag).chkSound->Checked();
  UpdateRow(Tag);
}

void TAccountEventsDlg::AppClicked(int Tag) {
  edited_[static_cast<size_t>(EventRecordOfTag(Tag))].AppEnabled = Row(Tag).chkApp->Checked();
  UpdateRow(Tag);
}

void TAccountEventsDlg::ComboChanged(int Tag) {
  if (filling_) return;
  TComboBox& cb = *Row(Tag).cbApp;
  TEventRecord& e = edited_[static_cast<size_t>(EventRecordOfTag(Tag))];
  const int index = cb.ItemIndex();
  // A picked item gives its own text; typed text leaves the index at -1 and comes from the edit.
  const std::string text = index >= 0 ? cb.Item(index) : cb.Text();
  const bool first = index == 0;
  // Typed text replaces any second item, so the combo holds the first item and at most one other.
  // The caret and selection are read first and put back afterwards, because deleting and adding
  // items and setting the text would move them.
  if (!first && index < 0) {
    // Typed: the text becomes the second item, the edit keeping its caret.
    const TEditSelection sel = GetEditSelection(cb.Handle());
    // Keeps this method from running again for the changes it makes itself.
    filling_ = true;
    if (cb.Count() > 1) SendMessageA(cb.Handle(), CB_DELETESTRING, 1, 0);
    cb.Add(text);
    cb.SetText(text);
    SendMessageA(cb.Handle(), CB_SETEDITSEL, 0, MAKELPARAM(sel.Start, sel.End));
    filling_ = false;
  }
  ProgramComboChanged(e, text, first);
}

void TAccountEventsDlg::Listen(int Tag) {
  const TEventRecord& e = edited_[static_cast<size_t>(EventRecordOfTag(Tag))];
  // SND_ASYNC makes the call return while the sound plays, so the dialog stays responsive.
  PlaySoundA(e.Sound.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
}

void TAccountEventsDlg::BrowseSound(int Tag) {
  TEventRecord& e = edited_[static_cast<size_t>(EventRecordOfTag(Tag))];
  // Starts in the sounds folder when no sound is set, else at the current file. OnLocate, when
  // set, replaces the system dialog. An empty answer (cancelled) leaves the record as it was.
  const std::string start = e.Sound.empty() ? SoundsFolder() : e.Sound;
  const std::string filter = "Wave files (*.WAV)|*.wav";
  const std::string file = OnLocate ? OnLocate("Locate", filter, start) : SystemLocate(Handle(), "Locate", filter, start);
  if (!file.empty()) e.Sound = file;
}

void TAccountEventsDlg::BrowseApp(int Tag) {
  TEventRecord& e = edited_[static_cast<size_t>(EventRecordOfTag(Tag))];
  // Starts at the record's own program, unless it uses the e-mail program or has none; then it
  // starts in the folder GetSpecialFolderPath gives for kProgramFilesFolder.
  const std::string start = !e.UseEmailApp && !e.Application.empty() ? e.Application
                                                                     : GetSpecialFolderPath(kProgramFilesFolder);
  const std::string filter = "Programs (*.EXE)|*.exe";
  const std::string file = OnLocate ? OnLocate("Locate", filter, start) : SystemLocate(Handle(), "Locate", filter, start);
  if (file.empty()) return;
  ProgramLocated(e, file);
  TComboBox& cb = *Row(Tag).cbApp;
  filling_ = true;
  // The chosen file replaces any second item and is selected. filling_ keeps ComboChanged out,
  // because ProgramLocated has already updated the record.
  if (cb.Count() > 1) SendMessageA(cb.Handle(), CB_DELETESTRING, 1, 0);
  cb.Add(file);
  cb.SetItemIndex(1);
  filling_ = false;
}

bool TAccountEventsDlg::CloseQuery(int Result) {
  if (Result != mrOk) return true;
  // Texts are stored by record index, not by tag, to match FinishEvents; only after it runs does
  // edited_ replace the caller's events.
  std::array<std::string, AccountEventCount> texts;
  for (int tag = 1; tag <= AccountEventCount; ++tag)
    texts[static_cast<size_t>(EventRecordOfTag(tag))] = Row(tag).cbApp->Text();
  FinishEvents(edited_, texts);
  events_ = edited_;
  return true;
}

LRESULT TAccountEventsDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Controls that ask through WM_CTLCOLORSTATIC get the page's brush when PageBrush returns one,
  // so they match the tab background. The pcEvents test covers messages that arrive before the
  // page control exists.
  if (msg == WM_CTLCOLORSTATIC && pcEvents)
    if (HBRUSH b = pcEvents->PageBrush(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)))
      return reinterpret_cast<LRESULT>(b);
  return TForm::WndProc(msg, wp, lp);
}

// ---- "Account Properties" ----

TAccountDlg::TAccountDlg(TAccount& Account, HWND Owner, const TAccountDlgSources& Sources)
    : TForm(DialogArgs("Account Properties", 440, 430, Owner)),
      account_(Account),
      sources_(Sources),
      type_(Account.AccountType),
      events_(Account.Events) {
  // Only account kinds with an outgoing server get smtp_, a copy that Advanced options edits;
  // without it both Advanced buttons do nothing.
  if (const TSMTPInfo* smtp = OutgoingOf(Account)) smtp_ = std::make_unique<TSMTPInfo>(*smtp);
  // The controls must exist before Fill writes values into them.
  MakePages();
  Fill();
  CentreOnOwner(*this);
}

TAccountDlg::~TAccountDlg() = default;

// A linear search of the page indices kept for the account's type.
bool TAccountDlg::PageShown(int Page) const {
  for (int p : shown_)
    if (p == Page) return true;
  return false;
}

// All eight pages are built with their controls, and the pages the type lacks are deleted
// afterwards.
void TAccountDlg::MakePages() {
  const int w = ClientWidth();
  pcAccount = std::make_unique<TPageControl>(*this, At(8, 8, w - 16, ClientHeight() - 52));
  static constexpr TAccountPage kAll[] = {TAccountPage::General,    TAccountPage::Internet, TAccountPage::MAPI,
                                          TAccountPage::Http,       TAccountPage::Connection,
                                          TAccountPage::Checking,   TAccountPage::Events,   TAccountPage::Advanced};
  for (TAccountPage p : kAll) pcAccount->AddPage(AccountPageCaption(p));
  const RECT pr = pcAccount->PageRect();
  const int x = pr.left + 12, y = pr.top + 14, pw = pr.right - pr.left - 24;
  const int fx = x + 150, fw = pw - 150;  // the fields beside their labels
  int page = 0;
  // Adds a control to the list of the page being built. page is captured by reference, so each
  // block's assignment to page decides where its controls go.
  auto on = [&](TWinControl& C) -> TWinControl& {
    pcAccount->Pages[static_cast<size_t>(page)].push_back(&C);
    return C;
  };
  // Labels without a member live in decor_; the returned reference stays valid as the vector
  // grows, because it holds unique_ptrs.
  auto label = [&](int Left, int Top, int Width, const char* Text) -> TLabel& {
    decor_.push_back(std::make_unique<TLabel>(*this, LabelAt(Left, Top, Width, Text)));
    on(*decor_.back());
    return static_cast<TLabel&>(*decor_.back());
  };
  auto edit = [&](std::unique_ptr<TEdit>& E, int Top, const char* Caption, int MaxLength = 0, bool Password = false) {
    label(x, Top, 146, Caption);
    E = std::make_unique<TEdit>(*this, EditAt(fx, Top, fw, MaxLength, Password));
    on(*E);
  };
  auto check = [&](std::unique_ptr<TCheckBox>& C, int Left, int Top, int Width, const char* Caption) {
    C = std::make_unique<TCheckBox>(*this, At(Left, Top, Width, 20, Caption));
    on(*C);
  };

  // These indices pick the page lists by position, so they must follow the order in which kAll
  // added the pages.
  page = tsGeneral;
  edit(edDescription, y, "&Description:", AccountTextMax);
  edit(edRealName, y + 30, "&Your name:", AccountTextMax);
  edit(edEmail, y + 60, "E-&mail address:", AccountTextMax);
  label(x, y + 100, 146, "Account type:");
  // The type is only shown as a caption here and cannot be changed.
  lblAccountType = std::make_unique<TLabel>(*this, LabelAt(fx, y + 100, fw, ""));
  on(*lblAccountType);

  page = tsInternet;
  edit(edPOP, y, "Incoming mail (&POP3):");
  edit(edUserName, y + 30, "&User name:");
  edit(edPassword, y + 60, "Pass&word:", 0, true);
  check(chkSPA, fx, y + 88, fw, "Use S&ecure Password Authentication");
  edit(edSMTP, y + 124, "Outgoing mail (SM&TP):");
  btnAdvanced = std::make_unique<TButton>(*this, ButtonAt(x + pw - 90, y + 156, 90, "&Advanced"));
  on(*btnAdvanced);

  page = tsMAPI;
  label(x, y, 146, "&Log on using:");
  TComboBoxArgs cb;
  static_cast<TControlArgs&>(cb) = At(fx, y, fw, 200);
  cbMAPIProfile = std::make_unique<TComboBox>(*this, cb);
  on(*cbMAPIProfile);
  edit(edMAPIPassword, y + 30, "Pass&word:", 0, true);

  page = tsHttp;
  edit(edHttpIncoming, y, "&Incoming mail (HTTP):");
  edit(edHttpUser, y + 30, "&User name:");
  edit(edHttpPassword, y + 60, "Pass&word:", 0, true);
  check(chkHttpUseSMTP, x, y + 94, pw, "Use an S&MTP server for outgoing mail");
  lblHttpOutgoing = std::make_unique<TLabel>(*this, LabelAt(x, y + 122, 146, "&Outgoing mail (SMTP):"));
  on(*lblHttpOutgoing);
  edHttpOutgoing = std::make_unique<TEdit>(*this, EditAt(fx, y + 122, fw));
  on(*edHttpOutgoing);
  btnHttpAdvanced = std::make_unique<TButton>(*this, ButtonAt(x + pw - 90, y + 154, 90, "&Advanced"));
  on(*btnHttpAdvanced);

  page = tsConnection;
  TRadioButtonArgs rb;
  static_cast<TControlArgs&>(rb) = At(x, y, pw, 20, "&Direct connection");
  // Group on the first button starts the group that the dial-up button joins.
  rb.Group = true;
  rbDirect = std::make_unique<TRadioButton>(*this, rb);
  on(*rbDirect);
  TRadioButtonArgs rb2;
  static_cast<TControlArgs&>(rb2) = At(x, y + 26, pw, 20, "Dial-&up connection");
  rbDialUp = std::make_unique<TRadioButton>(*this, rb2);
  on(*rbDialUp);
  check(chkDialUsing, x + 18, y + 56, pw - 18, "If &not connected, dial up using:");
  // The MAPI combo's arguments are reused with new bounds, so both combos share their other
  // settings.
  static_cast<TControlArgs&>(cb) = At(x + 36, y + 82, pw - 36, 200);
  cbDialUsing = std::make_unique<TComboBox>(*this, cb);
  on(*cbDialUsing);
  lblRasUser = &label(x + 36, y + 114, 110, "User na&me:");
  edRasUser = std::make_unique<TEdit>(*this, EditAt(fx, y + 114, fw));
  on(*edRasUser);
  lblRasPassword = &label(x + 36, y + 144, 110, "&Password:");
  edRasPassword = std::make_unique<TEdit>(*this, EditAt(fx, y + 144, fw, 0, true));
  on(*edRasPassword);
  check(chkStayConnected, x + 18, y + 178, pw - 18, "&Stay connected");

  page = tsChecking;
  // Only rbMinutes opens a group, so the four schedule buttons form one group.
  auto schedule = [&](std::unique_ptr<TRadioButton>& R, int Top, const char* Caption, bool Group) {
    TRadioButtonArgs a;
    static_cast<TControlArgs&>(a) = At(x, Top, 120, 20, Caption);
    a.Group = Group;
    R = std::make_unique<TRadioButton>(*this, a);
    on(*R);
  };
  auto bar = [&](std::unique_ptr<TTrackBar>& B, std::unique_ptr<TLabel>& L, int Left, int Top, int Width, int Min,
                 int Max, int Position) {
    // The value label fills the space right of the bar up to the page edge. For example, a bar of
    // width pw - 210 at x + 120 leaves a label at x + pw - 84 that is 84 wide.
    L = std::make_unique<TLabel>(*this, LabelAt(Left + Width + 6, Top + 2, x + pw - Left - Width - 6, ""));
    on(*L);
    TTrackBarArgs t;
    static_cast<TControlArgs&>(t) = At(Left, Top, Width, 28);
    t.Min = Min;
    t.Max = Max;
    t.Position = Position;
    t.Frequency = 0;
    B = std::make_unique<TTrackBar>(*this, t);
    on(*B);
  };
  schedule(rbMinutes, y + 4, "Every", true);
  bar(tbMinutes, lblMinutes, x + 120, y, pw - 120 - 90, MinutesLow, MinutesHigh, MinutesDefault);
  schedule(rbHours, y + 40, "Every", false);
  bar(tbHours, lblHours, x + 120, y + 36, pw - 120 - 90, HoursLow, HoursHigh, HoursDefault);
  schedule(rbDaily, y + 76, "Check &daily at", false);
  dtpDaily = std::make_unique<TDateTimePicker>(*this, At(x + 124, y + 74, 110, 22));
  on(*dtpDaily);
  schedule(rbManual, y + 108, "Ma&nual checking", false);
  // Widened to the full page width; the other schedule buttons keep 120 pixels.
  rbManual->SetBounds(x, y + 108, pw, 20);
  label(x, y + 146, pw, "Also check:");
  check(chkOnStartUp, x + 18, y + 168, pw - 18, "On &startup");
  check(chkOnConnection, x + 18, y + 192, pw - 18, "On &connection");

  page = tsEvents;
  // Tri-state boxes, because records can differ: grayed shows a mix.
  chkPlaySound = std::make_unique<TTriStateBox>(*this, At(x, y, pw, 20, "&Play a sound when new mail arrives"));
  on(*chkPlaySound);
  chkRunProgram = std::make_unique<TTriStateBox>(*this, At(x, y + 28, pw, 20, "&Run email program when new mail arrives"));
  on(*chkRunProgram);
  btnAdvancedEvents = std::make_unique<TButton>(*this, ButtonAt(x + pw - 90, y + 64, 90, "&Advanced..."));
  on(*btnAdvancedEvents);

  page = tsAdvanced;
  label(x, y, 146, "&POP3 port:");
  edPOP3Port = std::make_unique<TEdit>(*this, EditAt(fx, y, 60, PortTextMax));
  on(*edPOP3Port);
  label(x, y + 30, 146, "&SMTP port:");
  edSMTPPort = std::make_unique<TEdit>(*this, EditAt(fx, y + 30, 60, PortTextMax));
  on(*edSMTPPort);
  label(x, y + 66, 146, "Server &time-out:");
  lblTimeouts = std::make_unique<TLabel>(*this, LabelAt(x, y + 96, pw, ""));
  on(*lblTimeouts);
  TTrackBarArgs t;
  // The time-out bar spans 30 to 300 seconds, 4 pixels left of the field column.
  static_cast<TControlArgs&>(t) = At(fx - 4, y + 62, fw + 4, 28);
  t.Min = TimeoutLow;
  t.Max = TimeoutHigh;
  t.Position = TimeoutDefault;
  t.Frequency = 30;
  t.PageSize = 15;
  tbTimeouts = std::make_unique<TTrackBar>(*this, t);
  on(*tbTimeouts);
  // The label is moved under the bar, into the field column.
  lblTimeouts->SetBounds(fx, y + 94, fw, 16);
  check(chkAppStart, x, y + 130, pw, "Start programs even if they are already running");

  AddOkCancel(*this, btnOk, btnCancel);
  DefaultButton = btnOk.get();
  CancelButton = btnCancel.get();
  // Sent to the bottom of the z-order so the page's controls, its siblings, draw above it.
  SetWindowPos(pcAccount->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // The tabs of the account's type; the others go with their controls.
  for (TAccountPage p : AccountPages(type_)) shown_.push_back(static_cast<int>(p));
  // Deletes from the highest index down, so a deletion never shifts the indices of pages not yet
  // visited.
  for (int p = tsAdvanced; p >= tsGeneral; --p)
    if (!PageShown(p)) pcAccount->DeletePage(p);

  chkHttpUseSMTP->OnClick = [this] { UpdateEnabling(); };
  rbDirect->OnClick = [this] { UpdateEnabling(); };
  rbDialUp->OnClick = [this] { UpdateEnabling(); };
  chkDialUsing->OnClick = [this] { UpdateEnabling(); };
  cbDialUsing->OnChange = [this] { DialEntryChosen(); };
  tbMinutes->OnChange = [this] { UpdateLabels(); };
  tbHours->OnChange = [this] { UpdateLabels(); };
  tbTimeouts->OnChange = [this] { UpdateLabels(); };
  // updating_ ignores clicks raised while UpdateEventBoxes sets the state. A user click sets every
  // record, then the box shows the resulting state.
  chkPlaySound->OnClick = [this] {
    if (updating_) return;
    SetAllSounds(events_, chkPlaySound->Checked());
    UpdateEventBoxes();
  };
  chkRunProgram->OnClick = [this] {
    if (updating_) return;
    SetAllPrograms(events_, chkRunProgram->Checked());
    UpdateEventBoxes();
  };
  // The events dialog writes events_ only on OK, and only then are the two boxes refreshed from
  // it.
  btnAdvancedEvents->OnClick = [this] {
    TAccountEventsDlg dlg(events_, Handle());
    if (dlg.ShowModal() == mrOk) UpdateEventBoxes();
  };
  // Both Advanced buttons share this handler and edit the same copy.
  auto advanced = [this] {
    if (!smtp_) return;
    TAuthSTMPDlg dlg(*smtp_, Handle());
    dlg.ShowModal();
  };
  btnAdvanced->OnClick = advanced;
  btnHttpAdvanced->OnClick = advanced;
  pcAccount->OnChange = [this] {
    // The first control of the page that takes the focus gets it.
    const int page = pcAccount->ActivePage();
    // Nothing is focused while no page is active or the dialog is not visible.
    if (page < 0 || !IsWindowVisible(Handle())) return;
    for (TWinControl* c : pcAccount->Pages[static_cast<size_t>(page)])
      if (c->TabStop() && c->CanFocus()) {
        c->SetFocus();
        break;
      }
  };
}

void TAccountDlg::Fill() {
  pcAccount->SetActivePage(tsGeneral);
  const bool nt = IsWinNT();
  // MapiProfiles and Ras in sources_, when set, replace the registry and the system phone book.
  TStringList profiles = sources_.MapiProfiles ? sources_.MapiProfiles(nt) : ListMAPIProfiles(Win32Registry(), nt);
  for (size_t i = 0; i < profiles.Count(); ++i) cbMAPIProfile->Add(profiles[i]);
  cbMAPIProfile->SetItemIndex(cbMAPIProfile->Count() > 0 ? 0 : -1);
  TRAS& ras = sources_.Ras ? *sources_.Ras : RAS();
  // Entries are listed only when ReadEntries returns 0; otherwise the combo stays empty, with no
  // selection.
  if (ras.ReadEntries() == 0)
    for (size_t i = 0; i < ras.Entries.Count(); ++i) cbDialUsing->Add(ras.Entries[i]);
  cbDialUsing->SetItemIndex(cbDialUsing->Count() > 0 ? 0 : -1);

  const TAccountDlgValues v = ShowAccount(account_);
  edDescription->SetText(v.Description);
  edRealName->SetText(v.RealName);
  edEmail->SetText(v.Email);
  lblAccountType->SetCaption(v.TypeName);
  edPOP->SetText(v.POP);
  edUserName->SetText(v.UserName);
  edSMTP->SetText(v.SMTP);
  edPassword->SetText(v.Password);
  chkSPA->SetChecked(v.SPA);
  edPOP3Port->SetText(v.POP3Port);
  edSMTPPort->SetText(v.SMTPPort);
  tbTimeouts->SetPosition(v.Timeout);
  const int profile = cbMAPIProfile->IndexOf(v.MAPIProfile);
  // A saved profile missing from the list falls back to the first profile, or to no selection when
  // the list is empty.
  cbMAPIProfile->SetItemIndex(profile >= 0 ? profile : cbMAPIProfile->Count() > 0 ? 0 : -1);
  edMAPIPassword->SetText(v.MAPIPassword);
  edHttpIncoming->SetText(v.HttpIncoming);
  edHttpUser->SetText(v.HttpUser);
  edHttpPassword->SetText(v.HttpPassword);
  chkHttpUseSMTP->SetChecked(v.HttpUseSMTP);
  edHttpOutgoing->SetText(v.HttpOutgoing);
  rbDirect->SetChecked(!v.DialUp);
  rbDialUp->SetChecked(v.DialUp);
  chkDialUsing->SetChecked(v.DialUsing);
  edRasUser->SetText(v.RasUser);
  edRasPassword->SetText(v.RasPassword);
  const int entry = cbDialUsing->IndexOf(v.Connection);
  // An unknown connection keeps the first entry selected.
  if (entry >= 0) cbDialUsing->SetItemIndex(entry);
  // Runs after the saved credentials are in the fields, so the chosen entry's credentials are
  // applied over them by TakeEntryCredentials.
  DialEntryChosen();
  chkStayConnected->SetChecked(v.StayConnected);
  rbMinutes->SetChecked(v.Schedule == itMinutes);
  rbHours->SetChecked(v.Schedule == itHours);
  rbDaily->SetChecked(v.Schedule == itDaily);
  rbManual->SetChecked(v.Schedule == itManual);
  tbMinutes->SetPosition(v.Minutes);
  tbHours->SetPosition(v.Hours);
  dtpDaily->SetTime(v.Daily);
  chkOnStartUp->SetChecked(v.OnStartUp);
  chkOnConnection->SetChecked(v.OnConnection);
  // The event boxes, labels and enabling come last, once every value they read is set.
  UpdateEventBoxes();
  chkAppStart->SetChecked(v.AppStart);
  UpdateLabels();
  UpdateEnabling();
}

void TAccountDlg::UpdateEnabling() {
  const bool smtp = chkHttpUseSMTP->Checked();
  lblHttpOutgoing->SetEnabled(smtp);
  edHttpOutgoing->SetEnabled(smtp);
  btnHttpAdvanced->SetEnabled(smtp);
  // Everything except the direct button counts as dial-up.
  const bool dialUp = !rbDirect->Checked();
  chkDialUsing->SetEnabled(dialUp);
  chkStayConnected->SetEnabled(dialUp);
  // The entry combo and the credentials also need "dial up using".
  const bool dial = dialUp && chkDialUsing->Checked();
  for (TWinControl* c : std::initializer_list<TWinControl*>{cbDialUsing.get(), lblRasUser, edRasUser.get(),
                                                             lblRasPassword, edRasPassword.get()})
    c->SetEnabled(dial);
}

void TAccountDlg::UpdateLabels() {
  lblMinutes->SetCaption(MinutesLabel(tbMinutes->Position()));
  lblHours->SetCaption(HoursLabel(tbHours->Position()));
  lblTimeouts->SetCaption(TimeoutLabel(tbTimeouts->Position()));
}

void TAccountDlg::UpdateEventBoxes() {
  updating_ = true;
  chkPlaySound->SetState(BoxState(SoundState(events_)));
  chkRunProgram->SetState(BoxState(ProgramState(events_)));
  updating_ = false;
}

void TAccountDlg::DialEntryChosen() {
  const int index = cbDialUsing->ItemIndex();
  // With no selection, or when no credentials can be read, the fields stay as they are.
  if (index < 0) return;
  TRAS& ras = sources_.Ras ? *sources_.Ras : RAS();
  std::string user, password;
  if (!ras.GetEntryCredentials(index, user, password)) return;
  // Only the fields take them; the account gets them with OK.
  std::string shownUser = edRasUser->Text(), shownPassword = edRasPassword->Text();
  TakeEntryCredentials(shownUser, shownPassword, user, password);
  edRasUser->SetText(shownUser);
  edRasPassword->SetText(shownPassword);
}

// Reads every control, including those on pages deleted for this type.
TAccountDlgValues TAccountDlg::Values() const {
  TAccountDlgValues v;
  v.Type = type_;
  v.Description = edDescription->Text();
  v.RealName = edRealName->Text();
  v.Email = edEmail->Text();
  v.POP = edPOP->Text();
  v.UserName = edUserName->Text();
  v.Password = edPassword->Text();
  v.SMTP = edSMTP->Text();
  v.SPA = chkSPA->Checked();
  v.POP3Port = edPOP3Port->Text();
  v.SMTPPort = edSMTPPort->Text();
  v.Timeout = tbTimeouts->Position();
  v.AppStart = chkAppStart->Checked();
  // The profile is taken from the combo's text, not its index.
  v.MAPIProfile = cbMAPIProfile->Text();
  v.MAPIPassword = edMAPIPassword->Text();
  v.HttpIncoming = edHttpIncoming->Text();
  v.HttpUser = edHttpUser->Text();
  v.HttpPassword = edHttpPassword->Text();
  v.HttpOutgoing = edHttpOutgoing->Text();
  v.HttpUseSMTP = chkHttpUseSMTP->Checked();
  v.DialUp = rbDialUp->Checked();
  v.DialUsing = chkDialUsing->Checked();
  v.Connection = cbDialUsing->Text();
  v.RasUser = edRasUser->Text();
  v.RasPassword = edRasPassword->Text();
  v.StayConnected = chkStayConnected->Checked();
  // Manual when none of the other three schedule buttons is checked.
  v.Schedule = rbMinutes->Checked() ? itMinutes : rbHours->Checked() ? itHours : rbDaily->Checked() ? itDaily : itManual;
  v.Minutes = tbMinutes->Position();
  v.Hours = tbHours->Position();
  v.Daily = dtpDaily->Time();
  v.OnStartUp = chkOnStartUp->Checked();
  v.OnConnection = chkOnConnection->Checked();
  v.Events = events_;
  return v;
}

TWinControl* TAccountDlg::FieldControl(TAccountField Field) {
  using F = TAccountField;
  switch (Field) {
    case F::Description: return edDescription.get();
    case F::RealName: return edRealName.get();
    case F::Email: return edEmail.get();
    case F::POP: return edPOP.get();
    case F::UserName: return edUserName.get();
    case F::Password: return edPassword.get();
    case F::SMTP: return edSMTP.get();
    case F::POP3Port: return edPOP3Port.get();
    case F::SMTPPort: return edSMTPPort.get();
    case F::HttpIncoming: return edHttpIncoming.get();
    case F::HttpUser: return edHttpUser.get();
    case F::HttpPassword: return edHttpPassword.get();
    case F::HttpOutgoing: return edHttpOutgoing.get();
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

int TAccountDlg::PageOf(TAccountField Field) const { return static_cast<int>(PageOfField(Field)); }

bool TAccountDlg::CloseQuery(int Result) {
  if (Result != mrOk) return true;
  const TAccountDlgValues v = Values();
  if (auto refusal = CheckAccount(v)) {
    // Shows the refused field's page and focuses the field before the warning, and focuses it
    // again after the warning closes. Returning false keeps the dialog open.
    pcAccount->SetActivePage(PageOf(refusal->Field));
    if (TWinControl* c = FieldControl(refusal->Field)) c->SetFocus();
    ShowWarning(refusal->Message, Handle());
    if (TWinControl* c = FieldControl(refusal->Field)) c->SetFocus();
    return false;
  }
  StoreAccount(account_, v);
  // After StoreAccount has written the account, only the four authentication settings are carried
  // over from the copy.
  if (smtp_)
    if (TSMTPInfo* target = OutgoingOf(account_)) {
      // The server and port are the dialog's own fields; the rest is what
      // "Advanced options" confirmed.
      target->Auth = smtp_->Auth;
      target->AuthUser = smtp_->AuthUser;
      target->AuthPass = smtp_->AuthPass;
      target->SPA = smtp_->SPA;
    }
  return true;
}

LRESULT TAccountDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Gives controls on the account pages the page's brush, as the events dialog does.
  if (msg == WM_CTLCOLORSTATIC && pcAccount)
    if (HBRUSH b = pcAccount->PageBrush(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)))
      return reinterpret_cast<LRESULT>(b);
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace sievra
