/*
 * Tabbed settings dialog whose six pages are built in code from form-level controls; each page's
 * controls are listed in pcSettings->Pages so the page control can switch them. FormShow copies a
 * TSettingsView made from Settings into the controls, View reads the controls back into one, and
 * CloseQuery checks it on OK, then stores it and runs the host's follow-ups. The host's hooks
 * (templates, e-mail programs, printer fonts, filters, accounts, recent list) are optional; the
 * dialog falls back or skips when one is missing. Template add, remove and edit change the
 * template collection at once, while every other value waits for OK. While shown, the dialog
 * chains Application().OnMessage so Ctrl+Tab turns pages.
 */
#include "app/DlgSettings.h"

#include <commdlg.h>

#include <algorithm>
#include <set>

#include "access/AccountList.h"
#include "access/EmailApps.h"
#include "app/Boxes.h"
#include "app/DlgEditComplaints.h"
#include "app/DlgLayout.h"
#include "app/FilterDlgLogic.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "winlib/Application.h"
#include "winlib/Boundary.h"

namespace sievra {

namespace {

constexpr int kDialogWidth = 470;
constexpr int kDialogHeight = 440;

// NoPrefix is turned off so the & in each caption marks the access key of the control that
// follows.
TLabelArgs LabelAt(int Left, int Top, int Width, const char* Text) {
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(Left, Top, Width, 16, Text);
  l.NoPrefix = false;
  return l;
}

std::unique_ptr<TGroupBox> Group(TWinControl& Parent, int Left, int Top, int Width, int Height, const char* Text) {
  return std::make_unique<TGroupBox>(Parent, At(Left, Top, Width, Height, Text));
}

std::unique_ptr<TComboBox> Combo(TWinControl& Parent, int Left, int Top, int Width) {
  TComboBoxArgs c;
  static_cast<TControlArgs&>(c) = At(Left, Top, Width, 200);
  // Ten items are shown when the list drops down.
  c.DropDownCount = 10;
  return std::make_unique<TComboBox>(Parent, c);
}

std::unique_ptr<TEdit> Edit(TWinControl& Parent, int Left, int Top, int Width, size_t Max, bool Password = false) {
  TEditArgs e;
  static_cast<TControlArgs&>(e) = At(Left, Top, Width, 21);
  // The size_t limits used by the callers are narrowed to the edit's int MaxLength.
  e.MaxLength = static_cast<int>(Max);
  e.Password = Password;
  return std::make_unique<TEdit>(Parent, e);
}

// A number edit of Width with its up-down inside its right end, of the range's
// size.
void NumberEdit(TWinControl& Parent, int Left, int Top, int Width, TNumberRange Range, std::unique_ptr<TEdit>& Ed,
                std::unique_ptr<TUpDown>& Ud) {
  // Six characters cover every range these edits take.
  Ed = Edit(Parent, Left, Top, Width, 6);
  TUpDownArgs u;
  static_cast<TControlArgs&>(u) = At(Left + Width, Top, 17, 21);
  u.Min = Range.Low;
  u.Max = Range.High;
  // Each up-down starts at its range's low end until FormShow sets the stored value.
  u.Position = Range.Low;
  u.Associate = Ed.get();
  u.Thousands = false;
  Ud = std::make_unique<TUpDown>(Parent, u);
}

void SetNumber(TEdit& Ed, TUpDown& Ud, const std::string& Text) {
  // A text that is not a number puts the up-down at its minimum. The text is written after the
  // position because an up-down tied to its edit writes its position into the edit; this way the
  // stored text shows unchanged.
  Ud.SetPosition(StrToIntDef(Text, Ud.Min()));
  Ed.SetText(Text);
}

}  // namespace

namespace {

struct TLessText {
  // CompareText ignores case, so face names differing only in case count as one entry and the set
  // iterates in case-blind order.
  bool operator()(const std::string& A, const std::string& B) const { return CompareText(A, B) < 0; }
};
using TFontNames = std::set<std::string, TLessText>;

// Called once per font by EnumFontFamiliesExA; returning nonzero keeps the enumeration going, and
// empty face names are skipped as well.
int CALLBACK CollectPrinterFont(const LOGFONTA* Font, const TEXTMETRICA*, DWORD, LPARAM Param) {
  // Vertical faces ("@Name") are not for printing messages.
  if (Font->lfFaceName[0] != '@' && Font->lfFaceName[0] != 0)
    reinterpret_cast<TFontNames*>(Param)->insert(Font->lfFaceName);
  return 1;
}

}  // namespace

// Collects the font names of the default printer, sorted and unique, or an empty list if there is
// no default printer or it cannot be opened.
std::vector<std::string> DefaultPrinterFonts() {
  char device[512] = {};
  // The [windows] device entry looks like "name,driver,port"; only the part before the first comma
  // names the printer, and with no comma the whole string is used.
  if (GetProfileStringA("windows", "device", "", device, sizeof device) == 0) return {};
  std::string name = device;
  name = name.substr(0, name.find(','));
  if (name.empty()) return {};
  // An information-only context is enough for listing fonts; it is deleted right after the
  // enumeration.
  HDC dc = CreateDCA("WINSPOOL", name.c_str(), nullptr, nullptr);
  if (!dc) return {};
  TFontNames names;
  LOGFONTA lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExA(dc, &lf, &CollectPrinterFont, reinterpret_cast<LPARAM>(&names), 0);
  DeleteDC(dc);
  return {names.begin(), names.end()};
}

TSettingsDlg::TSettingsDlg(TSettings& S, const TSettingsDlgHost& Host, HWND Owner)
    : TForm(DialogArgs("Settings", kDialogWidth, kDialogHeight, Owner)), Settings(S), host_(Host) {
  const int w = ClientWidth(), h = ClientHeight();
  // The tabs fill the client area with an 8-pixel margin, leaving 41 pixels at the bottom for OK
  // and Cancel.
  pcSettings = std::make_unique<TPageControl>(*this, At(8, 8, w - 16, h - 8 - 41));
  for (const char* p : {"General", "Display", "Filtering", "Messages", "Complaints", "Advanced"}) pcSettings->AddPage(p);
  const RECT pr = pcSettings->PageRect();
  // Controls sit 10 pixels inside the page rectangle but are children of the form itself; on()
  // records which page owns each one.
  const int x = pr.left + 10, y = pr.top + 10, pw = pr.right - pr.left - 20;
  std::vector<TGroupBox*> groups;
  auto on = [this](int Page, std::initializer_list<TWinControl*> Controls) {
    for (TWinControl* c : Controls) pcSettings->Pages[static_cast<size_t>(Page)].push_back(c);
  };
  auto check = [this](int Left, int Top, int Width, const char* Text) {
    return std::make_unique<TCheckBox>(*this, At(Left, Top, Width, 18, Text));
  };

  // ---- General ----
  cbEmailProgram = Combo(*this, x + 12, y + 22, pw - 24);
  edEmailProgram = Edit(*this, x + 12, y + 52, pw - 24 - 86, EmailProgramMax);
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(x + pw - 12 - 80, y + 51, 80, 23, "B&rowse...");
  btnEmailProgram = std::make_unique<TButton>(*this, b);
  grpEmailProgram = Group(*this, x, y, pw, 88, "E-mail program");
  chkEnableSounds = check(x, y + 102, pw, "Enable &sounds");
  chkPassword = check(x, y + 128, pw, "&Use password protection");
  lblPassword = std::make_unique<TLabel>(*this, LabelAt(x + 18, y + 157, 70, "&Password:"));
  edPassword = Edit(*this, x + 90, y + 154, 180, PasswordMax, true);
  groups.push_back(grpEmailProgram.get());
  on(spGeneral, {grpEmailProgram.get(), cbEmailProgram.get(), edEmailProgram.get(), btnEmailProgram.get(),
                 chkEnableSounds.get(), chkPassword.get(), lblPassword.get(), edPassword.get()});

  // ---- Display ----
  lblFont = std::make_unique<TLabel>(*this, LabelAt(x, y + 3, 80, "&Font size:"));
  cbFont = Combo(*this, x + 84, y, 150);
  for (const std::string& n : FontSizeNames()) cbFont->Add(n);
  chkShowHints = check(x, y + 34, pw, "Show &hints");
  chkButtonText = check(x, y + 58, pw, "&Show text in toolbar");
  chkShowPopup = check(x, y + 84, pw, "Show notification &window when new e-mail arrives");
  chkClosePopup = check(x + 18, y + 110, 190, "&Close automatically after");
  NumberEdit(*this, x + 212, y + 108, 48, ClosePopupRange, edClosePopup, udClosePopup);
  lblClosePopup = std::make_unique<TLabel>(*this, LabelAt(x + 266, y + 111, 80, "seconds"));
  TRadioButtonArgs r;
  static_cast<TControlArgs&>(r) = At(x + 12, y + 160, pw - 24, 18, "Re&port new e-mail, possible spam and killed spam");
  // Group on the first radio button starts a new group, and the next two join it, so the three
  // exclude each other.
  r.Group = true;
  rbIconAll = std::make_unique<TRadioButton>(*this, r);
  static_cast<TControlArgs&>(r) = At(x + 12, y + 182, pw - 24, 18, "Report &new e-mail");
  r.Group = false;
  rbIconNewMail = std::make_unique<TRadioButton>(*this, r);
  static_cast<TControlArgs&>(r) = At(x + 12, y + 204, pw - 24, 18, "Ne&ver change");
  rbIconNone = std::make_unique<TRadioButton>(*this, r);
  grpIcon = Group(*this, x, y + 140, pw, 90, "Task bar icon");
  chkResetIcon = check(x, y + 242, pw, "&Reset icon when window is closed");
  groups.push_back(grpIcon.get());
  on(spDisplay, {lblFont.get(), cbFont.get(), chkShowHints.get(), chkButtonText.get(), chkShowPopup.get(),
                 chkClosePopup.get(), edClosePopup.get(), udClosePopup.get(), lblClosePopup.get(), grpIcon.get(),
                 rbIconAll.get(), rbIconNewMail.get(), rbIconNone.get(), chkResetIcon.get()});

  // ---- Filtering ----
  TCheckListBoxArgs cl;
  static_cast<TControlArgs&>(cl) = At(x + 12, y + 22, pw - 24, 96);
  clbActiveFilters = std::make_unique<TCheckListBox>(*this, cl);
  for (const std::string& n : OfferedFilterNames()) clbActiveFilters->Add(n);
  grpActiveFilters = Group(*this, x, y, pw, 130, "Active filter types");
  chkFriendsOnly = check(x, y + 140, pw, "A&ccept mail from friends only");
  cbStdReaction = Combo(*this, x + 12, y + 190, 220);
  for (const std::string& n : ReactionNames()) cbStdReaction->Add(n);
  grpStdReaction = Group(*this, x, y + 168, pw, 56, "Default action for new filters");
  chkAutoUpdates = check(x, y + 236, pw, "&Check for filter updates automatically");
  groups.push_back(grpActiveFilters.get());
  groups.push_back(grpStdReaction.get());
  on(spFiltering, {grpActiveFilters.get(), clbActiveFilters.get(), chkFriendsOnly.get(), grpStdReaction.get(),
                   cbStdReaction.get(), chkAutoUpdates.get()});

  // ---- Messages ----
  chkMarkAsRead = check(x, y + 2, 210, "&Automatically mark as read after");
  NumberEdit(*this, x + 214, y, 48, MarkAsReadRange, edMarkAsRead, udMarkAsRead);
  lblMarkAsRead = std::make_unique<TLabel>(*this, LabelAt(x + 268, y + 3, 80, "seconds"));
  lblPrinterFont = std::make_unique<TLabel>(*this, LabelAt(x, y + 39, 80, "&Print using"));
  cbPrinterFont = Combo(*this, x + 84, y + 36, 180);
  cbPrntFontSize = Combo(*this, x + 272, y + 36, 96);
  for (const std::string& n : PrinterSizeNames()) cbPrntFontSize->Add(n);
  chkSkipLargeMsgs = check(x, y + 76, 210, "&Skip messages larger than");
  NumberEdit(*this, x + 214, y + 74, 64, LargeMsgRange, edLargeMsgSize, udLargeMsgSize);
  lblLargeMsgSize = std::make_unique<TLabel>(*this, LabelAt(x + 284, y + 77, 80, "kilobytes"));
  chkSaveKilled = check(x, y + 112, pw, "Sa&ve a copy of killed messages");
  chkAutoDelKilled = check(x + 18, y + 138, 192, "De&lete automatically after");
  NumberEdit(*this, x + 214, y + 136, 56, AutoDelRange, edAutoDelKilled, udAutoDelKilled);
  lblAutoDelKilled = std::make_unique<TLabel>(*this, LabelAt(x + 276, y + 139, 60, "days"));
  chkAskFirst = check(x + 36, y + 164, 200, "Ask &first");
  on(spMessages, {chkMarkAsRead.get(), edMarkAsRead.get(), udMarkAsRead.get(), lblMarkAsRead.get(),
                  lblPrinterFont.get(), cbPrinterFont.get(), cbPrntFontSize.get(), chkSkipLargeMsgs.get(),
                  edLargeMsgSize.get(), udLargeMsgSize.get(), lblLargeMsgSize.get(), chkSaveKilled.get(),
                  chkAutoDelKilled.get(), edAutoDelKilled.get(), udAutoDelKilled.get(), lblAutoDelKilled.get(),
                  chkAskFirst.get()});

  // ---- Complaints ----
  TListBoxArgs lb;
  static_cast<TControlArgs&>(lb) = At(x + 12, y + 22, pw - 24 - 92, 110);
  lbTemplates = std::make_unique<TListBox>(*this, lb);
  static_cast<TControlArgs&>(b) = At(x + pw - 12 - 84, y + 22, 84, 23, "&Add");
  btnAddTmpl = std::make_unique<TButton>(*this, b);
  static_cast<TControlArgs&>(b) = At(x + pw - 12 - 84, y + 50, 84, 23, "Remo&ve");
  btnRemoveTmpl = std::make_unique<TButton>(*this, b);
  static_cast<TControlArgs&>(b) = At(x + pw - 12 - 84, y + 78, 84, 23, "&Edit...");
  btnEditTmpl = std::make_unique<TButton>(*this, b);
  grpTemplates = Group(*this, x, y, pw, 144, "Messages");
  lblStdError = std::make_unique<TLabel>(*this, LabelAt(x + 12, y + 179, 110, "Error messages:"));
  cbStdError = Combo(*this, x + 124, y + 176, pw - 136);
  lblStdUser = std::make_unique<TLabel>(*this, LabelAt(x + 12, y + 207, 110, "&Users:"));
  cbStdUser = Combo(*this, x + 124, y + 204, pw - 136);
  lblStdAdmin = std::make_unique<TLabel>(*this, LabelAt(x + 12, y + 235, 110, "A&dministrators:"));
  cbStdAdmin = Combo(*this, x + 124, y + 232, pw - 136);
  grpDefaults = Group(*this, x, y + 154, pw, 110, "Default messages");
  groups.push_back(grpTemplates.get());
  groups.push_back(grpDefaults.get());
  on(spComplaints, {grpTemplates.get(), lbTemplates.get(), btnAddTmpl.get(), btnRemoveTmpl.get(), btnEditTmpl.get(),
                    grpDefaults.get(), lblStdError.get(), cbStdError.get(), lblStdUser.get(), cbStdUser.get(),
                    lblStdAdmin.get(), cbStdAdmin.get()});

  // ---- Advanced ----
  chkProxy = check(x + 12, y + 20, pw - 24, "Connect to updates server via a &proxy");
  lblProxyName = std::make_unique<TLabel>(*this, LabelAt(x + 12, y + 47, 44, "&Name:"));
  edProxyName = Edit(*this, x + 58, y + 44, 190, ProxyNameMax);
  lblProxyPort = std::make_unique<TLabel>(*this, LabelAt(x + 262, y + 47, 36, "P&ort:"));
  edProxyPort = Edit(*this, x + 300, y + 44, 60, ProxyPortMax);
  grpProxy = Group(*this, x, y, pw, 76, "FTP proxy");
  chkDelBounces = check(x + 12, y + 102, pw - 24, "&Automatically delete failed complaints");
  chkAutoSetToKill = check(x + 30, y + 124, pw - 42, "Au&tomatically set filter action to 'Kill'");
  chkRecent = check(x + 12, y + 148, 86, "&Remember");
  NumberEdit(*this, x + 100, y + 146, 56, RecentRange, edRecent, udRecent);
  lblRecent = std::make_unique<TLabel>(*this, LabelAt(x + 162, y + 149, 130, "manual complaints"));
  grpComplaints = Group(*this, x, y + 84, pw, 90, "Complaints");
  lblStdAdrError = std::make_unique<TLabel>(*this, LabelAt(x + 12, y + 204, 140, "Error messages:"));
  TSpeedPopUpArgs sp;
  static_cast<TControlArgs&>(sp) = At(x + 156, y + 200, 120, 23, "&Send to...");
  spuStdAdrError = std::make_unique<TSpeedPopUp>(*this, sp);
  static_cast<TControlArgs&>(b) = At(x + 284, y + 200, 70, 23, "App&ly");
  btnStdAdrError = std::make_unique<TButton>(*this, b);
  lblStdAdrCompl = std::make_unique<TLabel>(*this, LabelAt(x + 12, y + 232, 140, "Automatic complaints:"));
  static_cast<TControlArgs&>(sp) = At(x + 156, y + 228, 120, 23, "Compla&in to...");
  spuStdAdrCompl = std::make_unique<TSpeedPopUp>(*this, sp);
  static_cast<TControlArgs&>(b) = At(x + 284, y + 228, 70, 23, "Appl&y");
  btnStdAdrCompl = std::make_unique<TButton>(*this, b);
  spuStdAdrError->SetItems(ComplainTargetCaptions());
  spuStdAdrCompl->SetItems(ComplainTargetCaptions());
  grpRecipients = Group(*this, x, y + 182, pw, 80, "Default complaint recipients");
  chkLogging = check(x + 12, y + 288, pw - 24, "&Log to file");
  grpTroubleshooting = Group(*this, x, y + 270, pw, 44, "Troubleshooting");
  for (TGroupBox* g : {grpProxy.get(), grpComplaints.get(), grpRecipients.get(), grpTroubleshooting.get()})
    groups.push_back(g);
  on(spAdvanced, {grpProxy.get(), chkProxy.get(), lblProxyName.get(), edProxyName.get(), lblProxyPort.get(),
                  edProxyPort.get(), grpComplaints.get(), chkDelBounces.get(), chkAutoSetToKill.get(),
                  chkRecent.get(), edRecent.get(), udRecent.get(), lblRecent.get(), grpRecipients.get(),
                  lblStdAdrError.get(), spuStdAdrError.get(), btnStdAdrError.get(), lblStdAdrCompl.get(),
                  spuStdAdrCompl.get(), btnStdAdrCompl.get(), grpTroubleshooting.get(), chkLogging.get()});

  AddOkCancel(*this, btnOk, btnCancel);
  DefaultButton = btnOk.get();
  CancelButton = btnCancel.get();
  // The frames lie below their controls, the tabs below everything.
  for (TGroupBox* g : groups) g->SendToBack();
  SetWindowPos(pcSettings->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // ---- events ----
  const auto enabling = [this] { UpdateEnabling(); };
  // Item 0 is "(Other)", so item i maps to programCommands_[i - 1]; choosing Other keeps whatever
  // is typed in the edit.
  cbEmailProgram->OnChange = [this] {
    const int i = cbEmailProgram->ItemIndex();
    if (i > 0 && static_cast<size_t>(i) <= programCommands_.size())
      edEmailProgram->SetText(programCommands_[static_cast<size_t>(i) - 1]);
    UpdateEnabling();
  };
  btnEmailProgram->OnClick = [this] { BrowseProgram(); };
  // Each of these boxes gates other controls, so a click re-runs the enabling rules.
  for (TCheckBox* c : {chkPassword.get(), chkShowPopup.get(), chkFriendsOnly.get(), chkSaveKilled.get(),
                       chkAutoDelKilled.get(), chkProxy.get(), chkDelBounces.get(), chkRecent.get()})
    c->OnClick = enabling;
  clbActiveFilters->OnClickCheck = enabling;
  // Unticking warns once per opening of the dialog; FormShow resets skipWarned_.
  chkSkipLargeMsgs->OnClick = [this] {
    if (!chkSkipLargeMsgs->Checked() && !skipWarned_) {
      skipWarned_ = true;
      ShowWarning(SkipWarningText, Handle());
    }
  };
  lbTemplates->OnDblClick = [this] { EditTemplate(); };
  btnAddTmpl->OnClick = [this] { AddTemplate(); };
  btnRemoveTmpl->OnClick = [this] { RemoveTemplate(); };
  btnEditTmpl->OnClick = [this] { EditTemplate(); };
  // The combos change only the remembered names; FillTemplates and View work from these strings,
  // not from the combos.
  cbStdError->OnChange = [this] { ErrorTemplate = cbStdError->Item(cbStdError->ItemIndex()); };
  cbStdUser->OnChange = [this] { UserTemplate = cbStdUser->Item(cbStdUser->ItemIndex()); };
  cbStdAdmin->OnChange = [this] { AdminTemplate = cbStdAdmin->Item(cbStdAdmin->ItemIndex()); };
  btnStdAdrError->OnClick = [this] { ApplyRecipients(true); };
  btnStdAdrCompl->OnClick = [this] { ApplyRecipients(false); };
  // Page controls are listed in creation order, so focus goes to the first control on the page
  // that can take it.
  pcSettings->OnChange = [this] {
    // The page's first control that takes the focus gets it.
    for (TWinControl* c : pcSettings->Pages[static_cast<size_t>(pcSettings->ActivePage())])
      if (c->TabStop() && c->CanFocus()) {
        c->SetFocus();
        break;
      }
  };

  // The previous message handler gets each message first; only if it does not handle the message
  // is TurnPage tried. OnHide puts the previous handler back.
  OnShow = [this] {
    FormShow();
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from any control.
    previousOnMessage_ = Application().OnMessage;
    Application().OnMessage = [this](MSG& Msg) {
      if (previousOnMessage_ && previousOnMessage_(Msg)) return true;
      return TurnPage(Msg);
    };
  };
  OnHide = [this] { Application().OnMessage = previousOnMessage_; };
}

TSettingsDlg::~TSettingsDlg() {
  // The chained handler captures this, so it must not outlive the form; when Modal() still holds,
  // it is restored here as OnHide would.
  if (Modal()) Application().OnMessage = previousOnMessage_;
}

bool TSettingsDlg::TurnPage(MSG& Msg) {
  // GetKeyState is negative while a key is down, so only Tab pressed with Ctrl passes.
  if (Msg.message != WM_KEYDOWN || Msg.wParam != VK_TAB || GetKeyState(VK_CONTROL) >= 0) return false;
  // Only keys aimed at this form or one of its child windows turn pages.
  if (!HandleAllocated() || (Msg.hwnd != Handle() && !IsChild(Handle(), Msg.hwnd))) return false;
  const int n = pcSettings->PageCount();
  // Going back is a step of n - 1 modulo n; with 6 pages, Ctrl+Shift+Tab from page 0 gives (0 + 5)
  // % 6 = 5.
  const int step = GetKeyState(VK_SHIFT) < 0 ? n - 1 : 1;
  pcSettings->SetActivePage((pcSettings->ActivePage() + step) % n);
  return true;
}

// Uses the host's templates when given; otherwise makes its own collection on first use and keeps
// it for the dialog's life.
TTemplates& TSettingsDlg::Templates() {
  if (host_.Templates) return *host_.Templates;
  if (!ownTemplates_) ownTemplates_ = std::make_unique<TTemplates>();
  return *ownTemplates_;
}

void TSettingsDlg::FormShow() {
  const TSettingsView v = ShowSettings(Settings);
  ErrorTemplate = v.StdError;
  UserTemplate = v.StdUser;
  AdminTemplate = v.StdAdmin;
  // Each opening may warn once again about skipping large messages.
  skipWarned_ = false;
  // General.
  std::vector<std::pair<std::string, std::string>> programs;
  // The host's list of name and command pairs takes the place of the installed e-mail apps when it
  // is given.
  if (host_.EmailPrograms) {
    programs = host_.EmailPrograms();
  } else {
    TEmailApps& apps = EmailApps();
    for (size_t i = 0; i < apps.Count(); ++i) programs.emplace_back(apps.GetItem(i).Name, apps.GetItem(i).Command);
  }
  cbEmailProgram->Clear();
  cbEmailProgram->Add("(Other)");
  // programCommands_ is rebuilt alongside the combo so item i + 1 and command i stay paired.
  programCommands_.clear();
  for (const auto& [name, command] : programs) {
    cbEmailProgram->Add(name);
    programCommands_.push_back(command);
  }
  cbEmailProgram->SetItemIndex(EmailProgramIndexOf(programCommands_, v.EmailProgram));
  edEmailProgram->SetText(v.EmailProgram);
  chkEnableSounds->SetChecked(v.EnableSounds);
  chkPassword->SetChecked(v.UsePassword);
  edPassword->SetText(v.Password);
  // Display.
  cbFont->SetItemIndex(v.FontIndex);
  chkShowHints->SetChecked(v.ShowHints);
  chkButtonText->SetChecked(v.ToolBarText);
  chkShowPopup->SetChecked(v.ShowPopup);
  chkClosePopup->SetChecked(v.ClosePopup);
  SetNumber(*edClosePopup, *udClosePopup, v.ClosePopupSeconds);
  // IconMode 0, 1 and 2 select the three radio buttons in order.
  rbIconAll->SetChecked(v.IconMode == 0);
  rbIconNewMail->SetChecked(v.IconMode == 1);
  rbIconNone->SetChecked(v.IconMode == 2);
  chkResetIcon->SetChecked(v.ResetIcon);
  // Filtering.
  for (int i = 0; i < clbActiveFilters->Count(); ++i)
    clbActiveFilters->SetChecked(i, v.ActiveTypes[static_cast<size_t>(i)]);
  chkFriendsOnly->SetChecked(v.FriendsOnly);
  cbStdReaction->SetItemIndex(v.StdActionIndex);
  chkAutoUpdates->SetChecked(v.AutoUpdates);
  // Messages.
  chkMarkAsRead->SetChecked(v.MarkAsRead);
  SetNumber(*edMarkAsRead, *udMarkAsRead, v.MarkAsReadSeconds);
  std::vector<std::string> fonts;
  Guarded([&] { fonts = host_.PrinterFonts ? host_.PrinterFonts() : DefaultPrinterFonts(); });
  // PrinterFontChoice builds the names offered and the index to select from the fonts found and
  // the stored font name.
  const TPrinterFontChoice pf = PrinterFontChoice(fonts, v.PrinterFont);
  cbPrinterFont->Clear();
  for (const std::string& n : pf.Names) cbPrinterFont->Add(n);
  cbPrinterFont->SetItemIndex(pf.Index);
  cbPrntFontSize->SetItemIndex(v.PrinterSizeIndex);
  chkSkipLargeMsgs->SetChecked(v.SkipLarge);
  SetNumber(*edLargeMsgSize, *udLargeMsgSize, v.LargeSize);
  chkSaveKilled->SetChecked(v.SaveKilled);
  chkAutoDelKilled->SetChecked(v.AutoDelKilled);
  SetNumber(*edAutoDelKilled, *udAutoDelKilled, v.AutoDelDays);
  chkAskFirst->SetChecked(v.AskFirst);
  // Advanced.
  chkProxy->SetChecked(v.Proxy);
  edProxyName->SetText(v.ProxyName);
  edProxyPort->SetText(v.ProxyPort);
  chkDelBounces->SetChecked(v.DelBounces);
  chkAutoSetToKill->SetChecked(v.AutoSetToKill);
  chkRecent->SetChecked(v.Recent);
  SetNumber(*edRecent, *udRecent, v.RecentCount);
  spuStdAdrError->SetTicks(v.RemoveAddr);
  spuStdAdrCompl->SetTicks(v.ComplainAddr);
  chkLogging->SetChecked(v.Logging);

  // Run after every control holds its loaded value, since the rules read them through View.
  UpdateEnabling();
  // A template folder that cannot be read leaves the lists empty; the
  // dialog still opens.
  Guarded([&] { Templates().LoadAll(); });
  FillTemplates();
  // Every opening starts on General.
  pcSettings->SetActivePage(spGeneral);
}

TSettingsView TSettingsDlg::View() const {
  TSettingsView v;
  v.EmailProgram = edEmailProgram->Text();
  v.EnableSounds = chkEnableSounds->Checked();
  v.UsePassword = chkPassword->Checked();
  v.Password = edPassword->Text();
  // No selection reads as the first entry, and the same holds for the other index combos below.
  v.FontIndex = std::max(cbFont->ItemIndex(), 0);
  v.ShowHints = chkShowHints->Checked();
  v.ToolBarText = chkButtonText->Checked();
  v.ShowPopup = chkShowPopup->Checked();
  v.ClosePopup = chkClosePopup->Checked();
  v.ClosePopupSeconds = edClosePopup->Text();
  // None wins over New mail, and New mail over All; with no radio checked the mode is 0.
  v.IconMode = rbIconNone->Checked() ? 2 : rbIconNewMail->Checked() ? 1 : 0;
  v.ResetIcon = chkResetIcon->Checked();
  // At most five filter types are read.
  for (int i = 0; i < clbActiveFilters->Count() && i < 5; ++i)
    v.ActiveTypes[static_cast<size_t>(i)] = clbActiveFilters->Checked(i);
  v.FriendsOnly = chkFriendsOnly->Checked();
  v.StdActionIndex = std::max(cbStdReaction->ItemIndex(), 0);
  v.AutoUpdates = chkAutoUpdates->Checked();
  v.MarkAsRead = chkMarkAsRead->Checked();
  v.MarkAsReadSeconds = edMarkAsRead->Text();
  // No selected font gives an empty name.
  v.PrinterFont = cbPrinterFont->ItemIndex() >= 0 ? cbPrinterFont->Item(cbPrinterFont->ItemIndex()) : std::string();
  v.PrinterSizeIndex = std::max(cbPrntFontSize->ItemIndex(), 0);
  v.SkipLarge = chkSkipLargeMsgs->Checked();
  v.LargeSize = edLargeMsgSize->Text();
  v.SaveKilled = chkSaveKilled->Checked();
  v.AutoDelKilled = chkAutoDelKilled->Checked();
  v.AutoDelDays = edAutoDelKilled->Text();
  v.AskFirst = chkAskFirst->Checked();
  v.StdError = ErrorTemplate;
  v.StdUser = UserTemplate;
  v.StdAdmin = AdminTemplate;
  v.Proxy = chkProxy->Checked();
  v.ProxyName = edProxyName->Text();
  v.ProxyPort = edProxyPort->Text();
  v.DelBounces = chkDelBounces->Checked();
  v.AutoSetToKill = chkAutoSetToKill->Checked();
  v.Recent = chkRecent->Checked();
  v.RecentCount = edRecent->Text();
  // Only the low 8 bits of the ticks are kept in the stored recipient sets.
  v.RemoveAddr = static_cast<uint8_t>(spuStdAdrError->Ticks());
  v.ComplainAddr = static_cast<uint8_t>(spuStdAdrCompl->Ticks());
  v.Logging = chkLogging->Checked();
  return v;
}

void TSettingsDlg::UpdateEnabling() {
  // The rules take the current view plus whether "(Other)" or nothing is chosen as the e-mail
  // program.
  const TSettingsEnabling e = SettingsEnabling(View(), cbEmailProgram->ItemIndex() <= 0);
  btnEmailProgram->SetEnabled(e.BrowseProgram);
  lblPassword->SetEnabled(e.Password);
  edPassword->SetEnabled(e.Password);
  for (TWinControl* c : std::initializer_list<TWinControl*>{chkClosePopup.get(), edClosePopup.get(),
                                                           udClosePopup.get(), lblClosePopup.get()})
    c->SetEnabled(e.ClosePopup);
  clbActiveFilters->SetEnabled(e.FilterList);
  // The list is repainted at once after its enabled state changes.
  InvalidateRect(clbActiveFilters->Handle(), nullptr, TRUE);
  for (TWinControl* c : std::initializer_list<TWinControl*>{chkAutoDelKilled.get(), edAutoDelKilled.get(),
                                                           udAutoDelKilled.get(), lblAutoDelKilled.get()})
    c->SetEnabled(e.AutoDelete);
  chkAskFirst->SetEnabled(e.AskFirst);
  for (TWinControl* c : std::initializer_list<TWinControl*>{lblProxyName.get(), edProxyName.get(),
                                                           lblProxyPort.get(), edProxyPort.get()})
    c->SetEnabled(e.ProxyFields);
  chkDelBounces->SetEnabled(e.DelBounces);
  chkAutoSetToKill->SetEnabled(e.AutoSetToKill);
  edRecent->SetEnabled(e.RecentCount);
  udRecent->SetEnabled(e.RecentCount);
  lblRecent->SetEnabled(e.RecentCount);
}

void TSettingsDlg::FillTemplates() {
  const TTemplates& t = Templates();
  const std::vector<std::string> names = t.Names.Items();
  const int old = lbTemplates->ItemIndex();
  {
    // Redrawing waits until the list is refilled; the selection is then put back through
    // TemplateListSelection from the old index and the new count.
    TUpdateScope scope(*lbTemplates);
    lbTemplates->Clear();
    for (const std::string& n : names) lbTemplates->Add(n);
  }
  lbTemplates->SetItemIndex(TemplateListSelection(old, static_cast<int>(names.size())));
  // A remembered name that is not there any more becomes the one shown, so
  // that OK stores what the combo says.
  auto fill = [&](TComboBox& Box, std::string& Remembered) {
    Box.Clear();
    for (const std::string& n : names) Box.Add(n);
    const int i = TemplateIndexOf(names, Remembered);
    Box.SetItemIndex(i);
    // Remembered takes the listed name's form, so OK stores exactly what the combo shows; a name
    // not found leaves the combo empty and the string unchanged.
    if (i >= 0) Remembered = names[static_cast<size_t>(i)];
  };
  fill(*cbStdError, ErrorTemplate);
  fill(*cbStdUser, UserTemplate);
  fill(*cbStdAdmin, AdminTemplate);
  // Edit and Remove need a template to act on.
  btnEditTmpl->SetEnabled(!names.empty());
  btnRemoveTmpl->SetEnabled(!names.empty());
}

void TSettingsDlg::AddTemplate() {
  auto t = std::make_unique<TTemplate>();
  TEditComplaintDlg editor(*t, Handle());
  // The editor fills a fresh template; Cancel drops it.
  if (editor.ShowModal() != mrOk) return;
  // The name is copied before the template is moved into the collection.
  const std::string name = t->Name;
  try {
    Templates().Add(std::move(t));
  } catch (const std::exception& e) {
    // A refused add only warns; the lists are not refilled.
    ShowWarning(e.what(), Handle());
    return;
  }
  FillTemplates();
  lbTemplates->SetItemIndex(Templates().Names.IndexOf(name));
}

void TSettingsDlg::RemoveTemplate() {
  const int i = lbTemplates->ItemIndex();
  if (i < 0) return;
  const std::string name = lbTemplates->Item(i);
  // Any answer from ShowConfirm other than 1 cancels the removal.
  if (ShowConfirm(DeleteTemplateText, Handle()) != 1) return;
  try {
    Templates().Delete(name);
  } catch (const std::exception& e) {
    ShowWarning(e.what(), Handle());
  }
  // Refilled even after a failed delete, so the list matches the collection.
  FillTemplates();
}

void TSettingsDlg::EditTemplate() {
  const int i = lbTemplates->ItemIndex();
  if (i < 0) return;
  // t points into the collection, so the editor works on the stored template itself.
  TTemplate* t = Templates().Find(lbTemplates->Item(i));
  if (!t) return;
  // The old name is kept so defaults that named it can follow a rename.
  const std::string old = t->Name;
  TEditComplaintDlg editor(*t, Handle());
  if (editor.ShowModal() != mrOk) return;
  try {
    Templates().Update(t);
    // A default that was renamed stays the default.
    for (std::string* r : {&ErrorTemplate, &UserTemplate, &AdminTemplate})
      if (SameText(*r, old)) *r = t->Name;
  } catch (const std::exception& e) {
    ShowWarning(e.what(), Handle());
  }
  FillTemplates();
}

void TSettingsDlg::BrowseProgram() {
  char file[MAX_PATH] = {};
  const std::string folder = ProgramFolder();
  OPENFILENAMEA o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = Handle();
  // The filter is a list of text-and-pattern pairs that ends with an empty string; the literal's
  // own terminating NUL supplies the last zero.
  o.lpstrFilter = "Programs (*.EXE)\0*.exe\0";
  o.lpstrFile = file;
  o.nMaxFile = sizeof file;
  o.lpstrInitialDir = folder.c_str();
  o.lpstrTitle = "Locate";
  // OFN_NOCHANGEDIR keeps the process's current folder unchanged after the file dialog closes.
  o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // Only a confirmed choice replaces the command; Cancel leaves the edit as it was.
  if (GetOpenFileNameA(&o)) edEmailProgram->SetText(file);
}

void TSettingsDlg::ApplyRecipients(bool ErrorFilters) {
  // Without the host's filters there is nothing to apply to, so the button does nothing.
  if (!host_.Filters) return;
  if (ShowConfirm(ErrorFilters ? ApplyErrorText : ApplyComplainText, Handle()) != 1) return;
  // The stored recipients, not the ticks shown: those count after OK.
  ApplyRecipientsToAction(*host_.Filters, ErrorFilters ? faKillErrorMessage : faKillComplain,
                          ErrorFilters ? Settings.RemoveAddr : Settings.ComplainAddr);
}

TWinControl* TSettingsDlg::FieldControl(TSettingsField Field) const {
  switch (Field) {
    case TSettingsField::Password: return edPassword.get();
    case TSettingsField::ProxyName: return edProxyName.get();
    case TSettingsField::ClosePopupSeconds: return edClosePopup.get();
    case TSettingsField::MarkAsReadSeconds: return edMarkAsRead.get();
    case TSettingsField::AutoDelDays: return edAutoDelKilled.get();
    case TSettingsField::LargeSize: return edLargeMsgSize.get();
    case TSettingsField::RecentCount: return edRecent.get();
    case TSettingsField::ProxyPort: return edProxyPort.get();
  }
  return nullptr;
}

bool TSettingsDlg::CloseQuery(int Result) {
  // Cancel and every other result close without checks or storing.
  if (Result != mrOk) return true;
  const TSettingsView v = View();
  // On a refusal the dialog turns to the page named, focuses the field, and warns. It focuses the
  // field again after the message box, which takes the focus, and stays open.
  if (auto refusal = CheckSettings(v)) {
    pcSettings->SetActivePage(refusal->Page);
    TWinControl* field = FieldControl(refusal->Field);
    if (field && field->CanFocus()) field->SetFocus();
    ShowWarning(refusal->Message, Handle());
    if (field && field->CanFocus()) field->SetFocus();
    return false;
  }
  // StoreSettings reports what changed, and the host's follow-ups run only for those changes.
  const TSettingsStored stored = StoreSettings(v, Settings);
  if (stored.PurgeDaysLowered && host_.ClearLastPurgeDate) host_.ClearLastPurgeDate();
  if (stored.RecentCapacity && host_.Recent) host_.Recent->MaxCount = *stored.RecentCapacity;
  // Switching logging on starts a fresh log: only a change switches it.
  if (host_.Accounts && stored.LoggingChanged) host_.Accounts->SetLogging(Settings.Logging);
  return true;
}

LRESULT TSettingsDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Static controls on the pages ask for their background brush here. The page brush makes them
  // match the tab page. The pcSettings test covers messages that arrive before the page control
  // exists.
  if (msg == WM_CTLCOLORSTATIC && pcSettings)
    if (HBRUSH b = pcSettings->PageBrush(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)))
      return reinterpret_cast<LRESULT>(b);
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace sievra
