#include "app/FmApplication.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <fstream>
#include <map>

#include "access/Account.h"
#include "access/AccountList.h"
#include "access/AddressBookAccounts.h"
#include "access/WebMailAccount.h"
#include "app/Boxes.h"
#include "app/CheckTick.h"
#include "app/DlgAbout.h"
#include "app/DlgAccount.h"
#include "app/DlgCheckMail.h"
#include "app/DlgEmailAddrBook.h"
#include "app/DlgNewAccount.h"
#include "app/DlgPassword.h"
#include "app/DlgPopUp.h"
#include "app/DlgSettings.h"
#include "app/ErrorLog.h"
#include "app/FmMain.h"
#include "app/IconsWin32.h"
#include "app/PgAccounts.h"
#include "app/PgFriends.h"
#include "app/PrintOuts.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "services/Updates.h"
#include "services/Templates.h"
#include "winlib/Application.h"
#include "winlib/Boundary.h"

namespace sievra {

namespace {

bool HasTag(const TTrayIcon& Icon, int Tag) {
  for (int t : Icon.Tags())
    if (t == Tag) return true;
  return false;
}

const char* const kTerminate = "The program will terminate.";
const char* const kNoPasswords =
    "There is no password entered for some of your email accounts.\r\rPlease go to Accounts, Properties "
    "and enter the correct password \rfor these accounts:\r\r";

using TWTSRegister = BOOL(WINAPI*)(HWND, DWORD);
using TWTSUnRegister = BOOL(WINAPI*)(HWND);
TWTSRegister g_wtsRegister = nullptr;
TWTSUnRegister g_wtsUnRegister = nullptr;

// On Windows XP only, the session notification functions by name.
void BindSessionNotifications() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  if (!IsWinXP()) return;
  HMODULE lib = LoadLibraryA("wtsapi32.dll");
  if (!lib) return;
  g_wtsRegister = reinterpret_cast<TWTSRegister>(
      reinterpret_cast<void*>(GetProcAddress(lib, "WTSRegisterSessionNotification")));
  g_wtsUnRegister = reinterpret_cast<TWTSUnRegister>(
      reinterpret_cast<void*>(GetProcAddress(lib, "WTSUnRegisterSessionNotification")));
}

TFormArgs AppWindowArgs() {
  TFormArgs a;
  a.Text = TAppWindow::Title;
  a.WindowClass = TAppWindow::WindowClassName;
  a.Visible = false;
  a.Width = 0;
  a.Height = 0;
  a.BorderStyle = TFormBorderStyle::bsNone;
  return a;
}

// Name=value lines of "Branding.dat".
bool ReadBrandingFile(const std::string& FileName, std::map<std::string, std::string>& Values) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    Values[UpperCase(Trim(line.substr(0, eq)))] = line.substr(eq + 1);
  }
  return true;
}

struct TInvokeTarget {
  HWND self;
  UINT msg;
  WPARAM code;
};

BOOL CALLBACK PostInvoke(HWND h, LPARAM l) {
  auto* c = reinterpret_cast<TInvokeTarget*>(l);
  if (h == c->self) return TRUE;
  char cls[64] = {}, title[51] = {};
  GetClassNameA(h, cls, sizeof cls);
  GetWindowTextA(h, title, sizeof title);
  // Only the other copy's application window acts on the request.
  if (lstrcmpA(cls, TAppWindow::WindowClassName) == 0 && lstrcmpiA(title, TAppWindow::Title) == 0)
    PostMessageA(h, c->msg, c->code, 0);
  return TRUE;
}

}  // namespace

std::vector<std::string> CommandLineParams() {
  std::vector<std::string> params;
  for (int i = 1; i < __argc; ++i) params.emplace_back(__argv[i] ? __argv[i] : "");
  return params;
}

TAppWindow::TAppWindow(const std::vector<std::string>& Params, TRegistryStore& Registry)
    : TForm(AppWindowArgs()), registry_(Registry) {
  Application().HelpFile = ProgramFolder() + "Sievra.hlp";
  invokeMessage_ = RegisterWindowMessageA("InvokeSievra");
  Switches = ParseSwitches(Params);
  // One copy runs: the first to create the mutex. (Counting processes alone
  // lets two copies started together both see two and both end.)
  mutex_ = CreateMutexA(nullptr, FALSE, MutexName);
  if (!mutex_ || GetLastError() == ERROR_ALREADY_EXISTS) {
    SignalRunningInstance();
    Application().Terminate();
    return;
  }
  runs_ = true;
  // The wait before the programs an account starts after a check.
  SetAppDelay(Switches.AppDelay);
  taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");
  BindSessionNotifications();
  if (IsWinXP() && g_wtsRegister) sessionNotices_ = g_wtsRegister(Handle(), NOTIFY_FOR_THIS_SESSION) != FALSE;
  for (TTrayImage* i : {&Images.Normal, &Images.NewMail, &Images.NewPossible, &Images.Suspend, &Images.NewSpam,
                        &Images.Checking}) {
    icons_[i->Tag] = MakeTrayIcon(i->Tag);
    i->Icon = icons_[i->Tag];
  }
  BuildMenu();
  closeRetry_.OnTimer = [this] {
    closeRetry_.Stop();
    PostMessageA(Handle(), WM_CLOSE, 0, 0);
  };
  tmrCheckMail.OnTimer = [this] { DeferredStartup(); };
  tmrCheckMail.Start();
}

TAppWindow::~TAppWindow() {
  if (runs_) {
    LogFile().Add("FormDestroy");
    tmrCheckMail.Stop();
    // A copy whose start-up never made its objects saves nothing: it would
    // overwrite what the settings hold with defaults.
    if (objectsMade_) {
      if (accounts_) accounts_->Abort();
      SaveOnExit();
    }
    if (sessionNotices_ && g_wtsUnRegister) g_wtsUnRegister(Handle());
    Guard.Reset();
    if (tray_) tray_->Hide();
    tray_.reset();
    // The dialogs let go of the account list's hooks before it goes.
    mainWnd_.reset();
    popUpDlg_.reset();
    checkMailDlg_.reset();
    updates_.reset();
    accounts_.reset();
    filters_.reset();
    SetProgramTemplates(nullptr);
    recent_.reset();
    templates_.reset();
    SetProgramSettings(nullptr);
    settings_.reset();
    LogFile().Add("FormDestroy OK");
  }
  // The hook goes with the window (the main window put its own back).
  if (appMessageHooked_) Application().OnMessage = previousOnMessage_;
  for (HICON i : icons_)
    if (i) DestroyIcon(i);
  if (mutex_) CloseHandle(mutex_);
}

void TAppWindow::BuildMenu() {
  TMenuItem& m = mnMenu.Items;
  miOpen = &m.Add("&Open...");
  miOpen->Default = true;
  miOpen->OnClick = [this](TMenuItem&) { miOpenClick(); };
  m.Add("-");
  miCheckNow = &m.Add("&Check Now");
  miCheckAll = &m.Add("Check A&ll Now");
  miCheckAll->OnClick = [this](TMenuItem&) { miCheckAllClick(); };
  miSuspend = &m.Add("&Suspend");
  miSuspend->OnClick = [this](TMenuItem&) { miSuspendClick(); };
  m.Add("-");
  miEmailProgram = &m.Add("&Run E-mail Program");
  miEmailProgram->OnClick = [this](TMenuItem&) { miEmailProgramClick(); };
  m.Add("-");
  miHelp = &m.Add("&Help");
  miHelp->OnClick = [this](TMenuItem&) { miHelpClick(); };
  miAbout = &m.Add("&About");
  miAbout->OnClick = [this](TMenuItem&) { miAboutClick(true); };
  miExit = &m.Add("E&xit");
  miExit->OnClick = [this](TMenuItem&) { miExitClick(); };
  mnMenu.OnPopup = [this] { miPopUpClick(); };
}

void TAppWindow::SignalRunningInstance() {
  const WPARAM code = static_cast<WPARAM>(InvokeCode(Switches));
  TInvokeTarget ctx{Handle(), invokeMessage_, code};
  EnumWindows(&PostInvoke, reinterpret_cast<LPARAM>(&ctx));
}

void TAppWindow::LoadSettings() {
  settings_ = std::make_unique<TSettings>(registry_);
  try {
    settings_->Load();
  } catch (const std::exception&) {
    // Defaults are saved only where nothing is stored yet: a key that exists
    // but cannot be read keeps what it holds, and start-up ends.
    TRegistry reg(registry_);
    if (reg.KeyExists(SettingsKey)) throw;
    settings_->SaveAll();
    settings_->Load();
  }
  SetProgramSettings(settings_.get());
}

void TAppWindow::ReadBranding() {
  std::map<std::string, std::string> values;
  if (!ReadBrandingFile(DataFolder() + "Branding.dat", values) || values.count("URL") == 0)
    throw Exception(LoadStr(sErrorDuringStartup) + "Unable to retrieve version settings.");
  if (!Trim(values["URL"]).empty()) WebAddress = Trim(values["URL"]);
  Info = values["INFO"];
  UpdateHost = Trim(values["UPDATEHOST"]);
  UpdateDomain = Trim(values["UPDATEDOMAIN"]);
  const int64_t port = StrToIntDef(Trim(values["UPDATEPORT"]), 0);
  UpdatePort = port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

void TAppWindow::CreateObjects() {
  LogFile().Add("Init:   Filters");
  filters_ = std::make_unique<TFilterList>();
  filters_->FileName = DataFolder() + "Filters.dat";
  filters_->Load(true);
  LogFile().Add("Init:   EmailAccounts");
  // The web-mail providers' host names, before any account is made.
  {
    TRegistry reg(registry_);
    LoadWebMailHosts(reg);
  }
  accounts_ = std::make_unique<TAccountList>();
  try {
    accounts_->Initialize(filters_.get());
  } catch (const std::exception& e) {
    throw Exception(LoadStr(sErrorDuringStartup) + e.what());
  }
  accounts_->SetLogging(settings_->Logging);
  accounts_->OnCheckStarted = [this](TAccountList&) { CheckStarted(); };
  accounts_->OnCheckFinished = [this](TAccountList&) { CheckFinished(); };
  accounts_->OnConfirmTimed = [this](const std::string& text) {
    const int answer = ShowConfirmTimed(text, nullptr);
    // The old copies go only while no window can show them: a main window
    // opened during the question counts as no answer, and a later tick
    // asks again.
    return answer == 1 && MainWindowOpen() ? 3 : answer;
  };
  LogFile().Add("Init:   Templates");
  // The complaint templates of the complaints folder; the complaints and
  // error messages of the pages and of the filters' reactions use them.
  templates_ = std::make_unique<TTemplates>();
  SetProgramTemplates(templates_.get());
  recent_ = std::make_unique<TRecentComplaints>();
  LogFile().Add("Init:   Printer");
  printOut_ = std::make_unique<TPrintOut>(*this, settings_.get());
  LogFile().Add("Init:   Dialogs");
  ilStatus_ = std::make_unique<TImageList>();
  FillStatusImages(*ilStatus_);
  checkMailDlg_ = std::make_unique<TCheckMailDlg>(*accounts_);
  popUpDlg_ = std::make_unique<TPopUpDlg>(*accounts_, ilStatus_.get());
  popUpDlg_->MainWindowOpen = [this] { return MainWindowOpen(); };
  popUpDlg_->OnOpenMainWindow = [this] { miOpenClick(); };
  objectsMade_ = true;
}

void TAppWindow::CheckPasswords() {
  std::string names;
  for (int i = 0; i < accounts_->Count(); ++i) {
    const TAccount& a = (*accounts_)[i];
    if (a.AccountType == 1 && a.Password.empty()) names += a.Description + "\r";
  }
  if (names.empty()) return;
  ShowWarning(kNoPasswords + names, nullptr);
  Switches.Open = true;
  Switches.Once = false;
}

void TAppWindow::DeferredStartup() {
  tmrCheckMail.Stop();
  Application().SetOnException([this](const std::string& text, const std::exception*) { AppException(text); });
  if (!appMessageHooked_) {
    previousOnMessage_ = Application().OnMessage;
    appMessageHooked_ = true;
  }
  Application().OnMessage = [this](MSG& Msg) { return AppMessage(Msg); };
  try {
    LoadSettings();
    LogFile().SetEnabled(settings_->Logging);
    LogFile().SetFileName(DataFolder() + "Sievra.log");
    LogFile().Add("Init: Configuration");
    ReadBranding();
    LogFile().Add("Init: Folders");
    for (const char* f : {"Complaints\\", "Sounds\\", "Updates\\"}) CreateDirectoryA((DataFolder() + f).c_str(), nullptr);
    LogFile().Add("Init: Objects");
    CreateObjects();
    LogFile().Add("Init: Passwords");
    CheckPasswords();
    LogFile().Add("Init: Old messages");
    PurgeOldMessages();
    LogFile().Add("Init: Updates");
    CreateUpdates();
    LogFile().Add("Init: Tray icon");
    tray_ = std::make_unique<TTrayIcon>(reinterpret_cast<uintptr_t>(Handle()), shell_);
    tray_->SetBase(Images.Normal);
    UpdateTrayHint();
    if (FirstRun()) {
      StartCheckTimer();
    } else if (Switches.Once) {
      TAccountSet all;
      for (int i = 0; i < accounts_->Count() && i < 256; ++i) all.set(static_cast<size_t>(i));
      RunTrayCheck([&] { accounts_->CheckSelected(all, 1u << crManual); });
      Application().ProcessMessages();
      Application().Terminate();
    } else {
      LogFile().Add("Init: On startup");
      RunTrayCheck([&] { accounts_->CheckSelected({}, 1u << crStartup); });
      StartCheckTimer();
      if (Switches.Open || Switches.Settings) {
        OpenAfterPassword(Switches.Settings);
      } else if (Switches.Suspend) {
        miSuspendClick();
      } else if (Switches.About) {
        miAboutClick(false);
        miExitClick();
      }
    }
  } catch (const std::exception& e) {
    ShowWarning(std::string(e.what()) + "\r\r" + kTerminate, nullptr);
    Application().Terminate();
    return;
  }
  StartupDone = true;
  LogFile().Add("Init: Done");
}

bool TAppWindow::FirstRun() {
  if (accounts_->Count() != 0) return false;
  // The getting-started wizard; when the user asks there for an account,
  // the new-account wizard follows, and an account it returns is added.
  {
    TEmailAddrBookDlg wizard(*filters_, accounts_.get(), settings_.get());
    wizard.SetFirstRun(true);
    if (wizard.Execute() == mrNewAccount) {
      TNewAccountDlg accountWizard(*accounts_);
      accountWizard.SetFirstRun();
      if (accountWizard.Execute() == mrOk) Guarded([&] {
          if (auto account = accountWizard.TakeAccount()) accounts_->AddAccount(std::move(account));
        });
    }
  }
  miOpenClick();
  return true;
}

void TAppWindow::CreateUpdates() {
  updates_ = std::make_unique<TUpdates>(DataFolder() + "Updates\\");
  if (!UpdateHost.empty()) updates_->Host = UpdateHost;
  if (UpdatePort) updates_->Port = UpdatePort;
  if (!UpdateDomain.empty()) updates_->VendorDomain = UpdateDomain;
  updates_->Settings = settings_.get();
  updates_->SaveSettings = [this] { settings_->SaveAll(); };
  // The files a check downloaded before the program last ended.
  if (updates_->ApplyAll(*filters_) && updates_->HighestNumber > settings_->LastUpdate) {
    settings_->LastUpdate = updates_->HighestNumber;
    settings_->SaveAll();
  }
  if (!updates_->ApplyError.empty()) LogFile().Add("Updates: " + updates_->ApplyError);
}

void TAppWindow::CheckForUpdates() {
  if (!updates_ || !settings_ || !settings_->AutoCheckUpdates || !updates_->IsDue(settings_->LastUpdateCheck))
    return;
  if (MainWindowOpen() || PopUpShown() || accounts_->Suspended || SessionDisconnected) return;
  // Busy for the whole step, whatever leaves it: the tray callbacks and the
  // next tick wait for it.
  struct TBusy {
    TUpdates& u;
    explicit TBusy(TUpdates& U) : u(U) { u.SetBusy(true); }
    ~TBusy() { u.SetBusy(false); }
  } busy(*updates_);
  if (!IsInternetConnected()) return;
  if (GetForegroundWindow() == Handle()) SendMessageA(Handle(), WM_CANCELMODE, 0, 0);
  // The tick that called this restarts the check timer.
  tmrCheckMail.Stop();
  struct TIcon {
    TAppWindow& w;
    bool pushed;
    ~TIcon() {
      Guarded([&] {
        if (pushed && w.tray_) w.tray_->Remove(w.Images.Checking.Tag);
        w.UpdateTrayHint();
      });
    }
  } icon{*this, tray_ != nullptr};
  if (tray_) tray_->Push(Images.Checking);
  UpdateTrayHint();
  updates_->Progress = nullptr;  // no dialog: the automatic check cannot be cancelled
  const bool downloaded = updates_->Download();
  if (!downloaded || updates_->Cancelled) {
    LogFile().Add("Updates: " + updates_->ErrorText);
    return;
  }
  FinishUpdateCheck(*updates_, downloaded, *filters_, nullptr, nullptr);
  if (!updates_->ApplyError.empty()) LogFile().Add("Updates: " + updates_->ApplyError);
  settings_->LastUpdateCheck = static_cast<int>(Platform().Now());
  settings_->SaveAll();
  // The main window is closed (checked above): its lists are filled anew
  // when it opens.
}

void TAppWindow::StartCheckTimer() {
  tmrCheckMail.SetInterval(7000);
  tmrCheckMail.OnTimer = [this] { CheckMailTimer(); };
  tmrCheckMail.Start();
}

void TAppWindow::SaveFilters() noexcept {
  try {
    if (filters_) filters_->SaveIfModified();
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Filters: ") + e.what());
  }
}

template <class Fn>
void TAppWindow::RunTrayCheck(Fn&& Check) {
  RunHeldCheck(Guard, Check, [this] {
    // The run's end may never have been announced (the check raised): the
    // checking icon goes all the same.
    if (tray_ && HasTag(*tray_, Images.Checking.Tag)) Guarded([&] { CheckFinished(); });
    TimerWorkEnded();
    // Hit counts and filters switched to "Kill" are kept after every check.
    SaveFilters();
    if (closePending_) PostMessageA(Handle(), WM_CLOSE, 0, 0);
  });
}

void TAppWindow::CheckMailTimer() {
  if (tray_ && !tray_->Shown()) tray_->Show();
  const bool skip = Sleeping || OutsideRequest(TOutsideRequest::TimerWork, Activity()) == TOutsideAction::Skip;
  CheckTimerTick(
      tmrCheckMail, Guard, skip, [this] { return Closing; },
      [this] {
        accounts_->CheckScheduled();
        if (!MainWindowOpen() && !Closing) {
          CheckForUpdates();
          PurgeOldMessages();
        }
      },
      [this] {
        if (tray_ && HasTag(*tray_, Images.Checking.Tag)) Guarded([&] { CheckFinished(); });
        TimerWorkEnded();
        SaveFilters();
        if (closePending_) PostMessageA(Handle(), WM_CLOSE, 0, 0);
      });
}

void TAppWindow::PurgeOldMessages() {
  const TDateTime today = static_cast<int>(Platform().Now());
  if (today <= LastPurgeDate) return;
  if (accounts_->PurgeOldKilled() != 3) LastPurgeDate = today;
}

void TAppWindow::miPopUpClick() {
  const bool running = accounts_ && accounts_->Running;
  miOpen->Enabled = !MainWindowOpen();
  miCheckNow->Clear();
  if (accounts_)
    for (int i = 0; i < accounts_->Count(); ++i) {
      const TAccount& a = (*accounts_)[i];
      if (!a.Active) continue;
      TMenuItem& sub = miCheckNow->Add(a.Description);
      sub.OnClick = [this](TMenuItem& s) { miCheckNowClick(miCheckNow->IndexOf(&s)); };
    }
  const bool updating = updates_ && updates_->IsBusy();
  miCheckNow->Enabled = !running && !updating && !PopUpShown() && miCheckNow->Count() > 0;
  miCheckAll->Enabled = miCheckNow->Enabled;
  miSuspend->Checked = accounts_ && accounts_->Suspended;
  miSuspend->Enabled = !running;
  miEmailProgram->Enabled = settings_ && !settings_->EmailClient.empty();
  miAbout->Enabled = !AboutShown();
  miExit->Enabled = !MainWindowOpen() && !running && !updating;
}

void TAppWindow::miCheckNowClick(int ActivePosition) {
  IconAcknowledged = false;
  const int index = accounts_->IndexOfActive(ActivePosition);
  if (index < 0 || OutsideRequest(TOutsideRequest::TimerWork, Activity()) != TOutsideAction::Run) return;
  TAccountSet one;
  one.set(static_cast<size_t>(index));
  RunTrayCheck([&] { accounts_->CheckSelected(one, 1u << crManual); });
}

void TAppWindow::miCheckAllClick() {
  IconAcknowledged = false;
  if (OutsideRequest(TOutsideRequest::TimerWork, Activity()) != TOutsideAction::Run) return;
  RunTrayCheck([&] { accounts_->CheckSelected({}, 1u << crManual); });
}

bool TAppWindow::PopUpShown() const { return popUpDlg_ && popUpDlg_->Visible(); }

bool TAppWindow::AboutShown() const { return AboutDlg() != nullptr; }

void TAppWindow::miOpenClick() { OpenAfterPassword(false); }

void TAppWindow::OpenAfterPassword(bool PressSettings) {
  // Every road to the main window comes here, and the one rule decides.
  const TOutsideAction action =
      OutsideRequest(PressSettings ? TOutsideRequest::Settings : TOutsideRequest::Open, Activity());
  if (action == TOutsideAction::BringForward) {
    BringForward();
    return;
  }
  if (action == TOutsideAction::Skip) return;
  // Entered, not waited for: during a check the window opens under the
  // progress dialog. Held from the password box on, so that no timed check
  // starts inside it.
  Guard.Enter(TSynchronization::OwnerUser);
  struct TLeave {
    TSynchronization& g;
    ~TLeave() { g.Leave(); }
  } leave{Guard};
  // A wrong or cancelled password ends it. A window already open was let
  // in when it opened.
  if (!mainWindowOpen() && settings_ && settings_->UsePassword) {
    passwordAsked_ = true;
    struct TAsked {
      bool& b;
      ~TAsked() { b = false; }
    } asked{passwordAsked_};
    if (!AskAccessPassword(settings_->Password, nullptr)) return;
  }
  IconAcknowledged = false;
  OpenMainWindow(PressSettings && action == TOutsideAction::Run);
}

TAppActivity TAppWindow::Activity() const {
  TAppActivity a;
  const HWND main = MainWindowHandle();
  a.MainWindowOpen = main != nullptr;
  a.PasswordAsked = passwordAsked_;
  // A main window without input waits for a dialog of its own or a run.
  a.Busy = !Guard.IsFree() || (main && !IsWindowEnabled(main));
  return a;
}

namespace {

BOOL CALLBACK CollectThreadWindow(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

// A shown window with a caption that takes input.
bool Answers(HWND W) {
  return W && IsWindowVisible(W) && IsWindowEnabled(W) &&
         (GetWindowLongA(W, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

}  // namespace

void TAppWindow::BringForward() {
  HWND target = nullptr;
  const HWND main = MainWindowHandle();
  if (main) {
    if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
    const HWND popup = GetLastActivePopup(main);
    if (Answers(popup)) target = popup;
    else if (IsWindowEnabled(main)) target = main;
  }
  if (!target) {
    // The password box, a question of the timer, the check's progress: the
    // top one of this thread's shown windows that take input (z-order).
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectThreadWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND h : windows)
      if (h != Handle() && h != main && Answers(h)) {
        target = h;
        break;
      }
  }
  if (!target) target = main;
  if (target) SetForegroundWindow(target);
}

bool TAppWindow::TimerWorkRuns() const {
  return !Guard.IsFree() && Guard.Owner() == TSynchronization::OwnerTimer;
}

void TAppWindow::TimerWorkEnded() {
  if (mainWindowOpen() && !IsWindowEnabled(mainWnd_->Handle()) && !(accounts_ && accounts_->Running))
    EnableWindow(mainWnd_->Handle(), TRUE);
}

bool TAppWindow::mainWindowOpen() const { return mainWnd_ && !mainWnd_->Closed(); }

HWND TAppWindow::MainWindowHandle() const { return mainWindowOpen() ? mainWnd_->Handle() : nullptr; }

void TAppWindow::OpenMainWindow(bool PressSettings) {
  if (!objectsMade_) return;
  if (!mainWindowOpen()) {
    // A window closed a moment ago may still wait to be freed.
    mainWnd_.reset();
    TMainWindowHost host;
    host.Guard = &Guard;
    host.Settings = settings_.get();
    host.Accounts = accounts_.get();
    host.Filters = filters_.get();
    host.Registry = &registry_;
    host.ilStatus = ilStatus_.get();
    host.WebAddress = WebAddress;
    host.ToggleSuspend = [this] { miSuspendClick(true); };
    host.About = [this] { miAboutClick(false); };
    host.AboutShown = [this] { return AboutShown(); };
    host.ShowCheckProgress = [this](HWND Over) {
      if (checkMailDlg_) checkMailDlg_->ShowDuringRun(Over);
    };
    host.Closed = [this] { MainWindowClosed(); };
    host.PrintOut = printOut_.get();
    host.Templates = templates_.get();
    host.Recent = recent_.get();
    host.Updates = updates_.get();
    mainWnd_ = std::make_unique<TMainWindow>(host);
    mainWnd_->OnSettingsDialog = [this] { return ShowSettingsDialog(); };
    WireManagePages(*mainWnd_);
    // Opened while the timer's work runs: no command of it starts inside
    // that work; it takes input again when the work ends.
    if (TimerWorkRuns()) EnableWindow(mainWnd_->Handle(), FALSE);
    mainWnd_->FormShow();
    ShowWindow(mainWnd_->Handle(), settings_->WindowState == wsMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    LogFile().Add("Main window opened");
  }
  // Under the timer's work the window that waits for the user comes first.
  if (IsWindowEnabled(mainWnd_->Handle())) SetForegroundWindow(mainWnd_->Handle());
  else BringForward();
  if (PressSettings) mainWnd_->hbClick(mpSettings);
}

void TAppWindow::WireManagePages(TMainWindow& Main) {
  // The Accounts page: the new-account wizard adds, the account dialog
  // edits, a new web-mail account's contacts can join the Friends list.
  if (TAccountsPg* page = Main.AccountsPage()) {
    page->OnNewAccount = [this](bool& ImportContacts) -> std::unique_ptr<TAccount> {
      TNewAccountDlg wizard(*accounts_, MainWindowHandle());
      if (wizard.Execute() != mrOk) return nullptr;
      ImportContacts = wizard.WantsWebContacts();
      return wizard.TakeAccount();
    };
    page->OnAccountDialog = [this](TAccount& Account) { return EditAccount(Account, MainWindowHandle()); };
    page->OnImportContacts = [this](TAccount& Account) {
      THotmailAddressBook book;
      if (auto* web = dynamic_cast<TWebMailAccount*>(&Account)) book.Accounts.push_back(web);
      book.Filters = filters_.get();
      book.OwnAddress = [this](std::string_view a) { return accounts_->EmailExists(std::string(a)); };
      book.Locate();
      book.Open();
      struct TClose {
        TAddressBook& b;
        ~TClose() { b.Close(); }
      } close{book};
      book.Import();
      return static_cast<int>(book.Added);
    };
  }
}

bool TAppWindow::ShowSettingsDialog() {
  TSettingsDlgHost host;
  host.Filters = filters_.get();
  host.Templates = ProgramTemplates();
  host.Accounts = accounts_.get();
  host.Recent = recent_.get();
  host.ClearLastPurgeDate = [this] { ClearLastPurgeDate(); };
  TSettingsDlg dlg(*settings_, host, MainWindowHandle());
  return dlg.ShowModal() == mrOk;
}

void TAppWindow::MainWindowClosed() {
  // The progress dialog outlives this main window: freeing an owner would
  // destroy the windows it owns.
  if (checkMailDlg_ && mainWnd_) checkMailDlg_->LetGoOfOwner(mainWnd_->Handle());
  RestoreTrayIcon();
  PostMessageA(Handle(), FreeMainWindowMessage, 0, 0);
}

void TAppWindow::RefreshMainWindow() {
  if (!mainWindowOpen()) return;
  mainWnd_->FillAccountsCombo();
  mainWnd_->UpdateStatusBar();
}

void TAppWindow::miSuspendClick(bool FromMainWindow) {
  if (!accounts_) return;
  accounts_->Suspended = !accounts_->Suspended;
  if (mainWindowOpen() && !FromMainWindow) mainWnd_->tbtSuspendClick(false);
  if (tray_) ShowSuspended(*tray_, Images, accounts_->Suspended);
  UpdateTrayHint();
}

void TAppWindow::miEmailProgramClick() {
  if (!settings_ || settings_->EmailClient.empty()) return;
  const std::string program = ExtractProgramPath(settings_->EmailClient, true);
  const std::string params = ExtractProgramParams(settings_->EmailClient);
  ShellExecuteA(Handle(), "open", program.c_str(), params.empty() ? nullptr : params.c_str(), nullptr,
                SW_SHOWNORMAL);
}

void TAppWindow::miHelpClick() {
  WinHelpA(Handle(), Application().HelpFile.c_str(), HELP_FINDER, 0);
}

void TAppWindow::miAboutClick(bool FromTray) {
  // From the tray the box belongs to this window, next to the notification
  // area; from elsewhere it is centred over the main window (the desktop
  // while there is none).
  ShowAbout(FromTray ? Handle() : MainWindowHandle(), FromTray);
}

void TAppWindow::miExitClick() { Close(); }

bool TAppWindow::CloseQuery() {
  LogFile().Add("CloseQuery");
  Closing = true;
  if (accounts_ && accounts_->Running) {
    // The check unwinds first; its end posts the close again.
    accounts_->Abort();
    closePending_ = true;
    return false;
  }
  if (popUpDlg_ && popUpDlg_->Visible()) popUpDlg_->Close();
  // The main window closes as its close box does (saving its layout); a
  // closed one lets go of its hold on the guard as it is freed.
  if (mainWindowOpen() && Guard.IsFree()) mainWnd_->TryClose();
  if (mainWnd_ && mainWnd_->Closed()) mainWnd_.reset();
  if (!Guard.IsFree()) {
    // A command of the main window runs (a box may be open): ask again
    // once it had time to end.
    closePending_ = true;
    closeRetry_.Start();
    return false;
  }
  LogFile().Add("CloseQuery OK");
  return true;
}

void TAppWindow::SaveOnExit() noexcept {
  try {
    if (settings_) settings_->SaveAll();
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Settings: ") + e.what());
  }
  SaveFilters();
}

void TAppWindow::Invoke(int32_t Code) {
  const bool suspended = accounts_ && accounts_->Suspended;
  switch (InvokeAction(Code, StartupDone, suspended, AboutShown(), MainWindowOpen())) {
    case TInvokeAction::Suspend:
    case TInvokeAction::Resume:
      miSuspendClick();
      break;
    case TInvokeAction::About:
      miAboutClick(false);
      break;
    case TInvokeAction::Settings:
      OpenAfterPassword(true);
      break;
    case TInvokeAction::Open:
      miOpenClick();
      break;
    case TInvokeAction::None:
      break;
  }
}

void TAppWindow::TrayMessage(LPARAM Mouse) {
  if (!tray_) return;
  if (updates_ && updates_->IsBusy()) return;  // filter updates run
  switch (Mouse) {
    case WM_LBUTTONDOWN:
      try {
        if (AcknowledgeTrayIcon(*tray_, accounts_->Suspended, accounts_->Running)) IconAcknowledged = true;
      } catch (...) {
      }
      break;
    case WM_LBUTTONDBLCLK:
      try {
        IconAcknowledged = false;
        // An open main window comes forward (the rule of outside requests).
        if (PopUpShown()) SetForegroundWindow(popUpDlg_->Handle());
        else miOpenClick();
      } catch (...) {
      }
      break;
    case WM_RBUTTONDOWN:
      if (!PopUpShown()) {
        POINT p;
        GetCursorPos(&p);
        SetForegroundWindow(Handle());
        mnMenu.Popup(Handle(), p.x, p.y);
        PostMessageA(Handle(), WM_NULL, 0, 0);
      }
      break;
    default:
      break;
  }
}

LRESULT TAppWindow::PowerBroadcast(WPARAM Event) {
  switch (Event) {
    case 4:  // suspend
      Sleeping = true;
      break;
    case 2:   // suspend refused
    case 6:   // resumed after a critical suspension
    case 7:   // resumed by the user
    case 18:  // resumed by itself: checks go on before the user returns
      Sleeping = false;
      break;
    default:
      break;
  }
  return TRUE;
}

bool TAppWindow::AppMessage(MSG& Msg) {
  if (Msg.message != WM_SYSCOMMAND) return false;
  const WPARAM command = Msg.wParam & 0xFFF0;
  const HWND main = MainWindowHandle();
  // The hidden application window is never minimised onto the screen; the
  // main window may be.
  if (command == SC_MINIMIZE) return !main || Msg.hwnd != main;
  // A close from the system menu or the task bar closes the main window,
  // never the program behind it.
  if (command == SC_CLOSE && main && (Msg.hwnd == main || Msg.hwnd == Handle())) {
    PostMessageA(main, WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

void TAppWindow::AppException(const std::string& Text) {
  Application().ShowException(Text);
  AppendErrorLog(ProgramFolder() + "Sievra.err", Text, Platform().Now());
}

void TAppWindow::CheckStarted() {
  // A menu of this window open in front is cancelled.
  if (GetForegroundWindow() == Handle()) SendMessageA(Handle(), WM_CANCELMODE, 0, 0);
  if (tray_) {
    if (accounts_->Suspended) tray_->Remove(Images.Suspend.Tag);
    tray_->Push(Images.Checking);
  }
  UpdateTrayHint();
  if (checkMailDlg_) checkMailDlg_->Reset();
  if (popUpDlg_) popUpDlg_->RunStarting();
  Application().ProcessMessages();
  if (MainWindowOpen() && checkMailDlg_) {
    EnableWindow(MainWindowHandle(), FALSE);
    checkMailDlg_->ShowDuringRun(MainWindowHandle());
  }
}

void TAppWindow::CheckFinished() {
  if (MainWindowOpen()) EnableWindow(MainWindowHandle(), TRUE);
  RefreshMainWindow();
  if (checkMailDlg_) checkMailDlg_->RunEnded();
  if (accounts_->NewTally > 0) IconAcknowledged = false;
  UpdateTrayAfterCheck();
}

void TAppWindow::UpdateTrayAfterCheck() {
  if (!tray_) return;
  TTrayRun run;
  run.NewMail = accounts_->TotalNew();
  run.NewPossible = accounts_->TotalNewPossibleSpam();
  run.NewSpam = accounts_->TotalNewSpam();
  run.MessagesLeft = accounts_->TotalMessages() > 0;
  run.PossibleLeft = accounts_->TotalPossibleSpam() > 0;
  sievra::UpdateTrayAfterCheck(*tray_, Images, settings_->IconMode, IconAcknowledged, accounts_->Suspended, run);
  UpdateTrayHint();
}

void TAppWindow::RestoreTrayIcon() {
  if (!tray_) return;
  sievra::RestoreTrayIcon(*tray_, Images, settings_->IconMode, settings_->ResetCountOnClose,
                          accounts_->Suspended, accounts_->TotalMessages() > 0,
                          accounts_->TotalPossibleSpam() > 0);
  UpdateTrayHint();
}

void TAppWindow::UpdateTrayHint() {
  if (!tray_) return;
  tray_->SetHint(TrayHint(tray_->TopTag(), accounts_ ? accounts_->GetTrayHint() : std::string(Title)));
}

LRESULT TAppWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (CloseQuery()) DestroyWindow(Handle());
      return 0;
    case WM_DESTROY:
      Application().Terminate();
      return 0;
    case WM_QUERYENDSESSION:
      Closing = true;
      if (accounts_ && accounts_->Running) accounts_->Abort();
      return TRUE;
    case WM_ENDSESSION:
      // The process may end without another message: keep everything now.
      if (wp && objectsMade_) SaveOnExit();
      return 0;
    case WM_POWERBROADCAST:
      return PowerBroadcast(wp);
    case WM_WTSSESSION_CHANGE:
      if (wp == 1) SessionDisconnected = false;
      else if (wp == 2) SessionDisconnected = true;
      return 0;
    default:
      break;
  }
  if (msg == TTrayIcon::CallbackMessage) {
    if (StartupDone || tray_) TrayMessage(lp);
    return 0;
  }
  if (taskbarCreated_ && msg == taskbarCreated_) {
    if (tray_) {
      tray_->MarkHidden();
      tray_->Show();
    }
    return 0;
  }
  if (msg == FreeMainWindowMessage) {
    if (mainWnd_ && mainWnd_->Closed()) {
      mainWnd_.reset();
      IconAcknowledged = false;
    }
    return 0;
  }
  if (invokeMessage_ && msg == invokeMessage_) {
    Invoke(static_cast<int32_t>(wp));
    return 0;
  }
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace sievra
