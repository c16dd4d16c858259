// The program's hidden main form: deferred start-up, the check timer, the
// notification-area icon and its menu, the single-copy hand-over, the
// command line, suspension, power and session notices, the error log and
// the orderly shutdown. Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/Switches.h"
#include "app/TrayIcon.h"
#include "app/TrayIconWin32.h"
#include "app/TrayLogic.h"
#include "core/Synchronization.h"
#include "rtl/Platform.h"
#include "winlib/Forms.h"
#include "winlib/Menus.h"
#include "winlib/Timers.h"

namespace sievra {

class TAccountList;
class TCheckMailDlg;
class TMainWindow;
class TFilterList;
class TImageList;
class TPopUpDlg;
class TPrintOut;
class TRecentComplaints;
class TSettings;
class TTemplates;
class TRegistryStore;
class TUpdates;

class TAppWindow : public TForm {
public:
  static constexpr const char* WindowClassName = "TAppWindow";
  static constexpr const char* Title = "Tarvane Sievra";
  static constexpr const char* MutexName = "Local\\TarvaneSievraRunning";

  // FormCreate. Params: the command line without the program name.
  TAppWindow(const std::vector<std::string>& Params, TRegistryStore& Registry);
  ~TAppWindow() override;  // FormDestroy

  // False when this copy handed its request to a running one (or another
  // copy holds the start) and must end without running.
  bool Runs() const { return runs_; }

  // Fields.
  TSynchronization Guard;
  std::string WebAddress = "http://www.tarvane.example/sievra/";
  std::string Info;
  TDateTime LastPurgeDate = 0;
  // The next purge runs again (the settings lowered its age).
  void ClearLastPurgeDate() { LastPurgeDate = 0; }
  bool IconAcknowledged = false;
  bool StartupDone = false;
  TSwitches Switches;
  bool Sleeping = false;
  bool SessionDisconnected = false;
  bool Closing = false;

  TPopupMenu mnMenu;
  TMenuItem *miOpen = nullptr, *miCheckNow = nullptr, *miCheckAll = nullptr, *miSuspend = nullptr,
            *miEmailProgram = nullptr, *miHelp = nullptr, *miAbout = nullptr, *miExit = nullptr;
  TClockTimer tmrCheckMail{1000};
  TTrayImages Images;

  TSettings* Settings() const { return settings_.get(); }
  TAccountList* Accounts() const { return accounts_.get(); }
  TFilterList* Filters() const { return filters_.get(); }
  TTrayIcon* Tray() const { return tray_.get(); }
  TCheckMailDlg* CheckMailDlg() const { return checkMailDlg_.get(); }
  TPopUpDlg* PopUpDlg() const { return popUpDlg_.get(); }
  // The status images the pop-up and the pages show.
  TImageList* ilStatus() const { return ilStatus_.get(); }

  void DeferredStartup();
  void CheckMailTimer();
  void StartCheckTimer();
  void miPopUpClick();
  void miOpenClick();
  // The password asked (unless the main window is open), then the main
  // window opened, and its settings button pressed when PressSettings.
  void OpenAfterPassword(bool PressSettings);
  void miCheckNowClick(int ActivePosition);
  void miCheckAllClick();
  void miSuspendClick(bool FromMainWindow = false);
  void miEmailProgramClick();
  void miHelpClick();
  void miAboutClick(bool FromTray);
  void miExitClick();
  bool CloseQuery();
  void TrayMessage(LPARAM Mouse);
  LRESULT PowerBroadcast(WPARAM Event);
  // The application's message hook: true when the message was handled.
  bool AppMessage(MSG& Msg);
  void AppException(const std::string& Text);
  void CheckStarted();
  void CheckFinished();
  void UpdateTrayAfterCheck();
  void RestoreTrayIcon();
  void UpdateTrayHint();
  void PurgeOldMessages();
  void SignalRunningInstance();
  // What runs now, for the rule of outside requests (OutsideRequest).
  TAppActivity Activity() const;
  // The window the user works in comes to the front: the main window's
  // dialog or the main window, else a box or progress of this program.
  void BringForward();

  // The main window, while it is open.
  TMainWindow* MainWindow() const { return mainWindowOpen() ? mainWnd_.get() : nullptr; }
  bool MainWindowOpen() const { return mainWindowOpen(); }
  bool PopUpShown() const;
  bool AboutShown() const;
  HWND MainWindowHandle() const;
  // Creates, shows and raises the main window (or raises the open one);
  // PressSettings then presses its settings button.
  void OpenMainWindow(bool PressSettings);
  // After a run: the selector, the message pages and the status bar.
  void RefreshMainWindow();
  // The daily check for filter updates (from the check timer's tick).
  void CheckForUpdates();
  bool FirstRun();
  // The filter updates, from "Init: Updates" on.
  TUpdates* Updates() const { return updates_.get(); }
  // The update server as "Branding.dat" names it ("UPDATEHOST",
  // "UPDATEPORT", "UPDATEDOMAIN"); the built-in names when it does not.
  std::string UpdateHost, UpdateDomain;
  uint16_t UpdatePort = 0;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TRegistryStore& registry_;
  bool runs_ = false;
  HANDLE mutex_ = nullptr;
  UINT invokeMessage_ = 0;
  UINT taskbarCreated_ = 0;
  bool sessionNotices_ = false;
  bool closePending_ = false;  // a close waits for the check to unwind
  bool passwordAsked_ = false;  // the access password box is up
  TClockTimer closeRetry_{100};  // a close waiting for a user command
  bool objectsMade_ = false;
  TShellTray shell_;
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TFilterList> filters_;
  std::unique_ptr<TAccountList> accounts_;
  std::unique_ptr<TTrayIcon> tray_;
  std::unique_ptr<TImageList> ilStatus_;
  // The application's message hook before AppMessage took it.
  std::function<bool(MSG&)> previousOnMessage_;
  bool appMessageHooked_ = false;
  std::unique_ptr<TCheckMailDlg> checkMailDlg_;
  std::unique_ptr<TPopUpDlg> popUpDlg_;
  std::unique_ptr<TTemplates> templates_;  // the complaint templates, also ProgramTemplates()
  std::unique_ptr<TRecentComplaints> recent_;
  std::unique_ptr<TPrintOut> printOut_;  // goes after the main window that prints through it
  std::unique_ptr<TMainWindow> mainWnd_;
  std::unique_ptr<TUpdates> updates_;
  // Posted when the main window closed: it is freed outside its own handlers.
  static constexpr UINT FreeMainWindowMessage = WM_APP + 25;
  bool mainWindowOpen() const;
  void MainWindowClosed();
  // The settings dialog over the main window; true when it closed with OK.
  bool ShowSettingsDialog();
  // The Accounts page's dialogs: the new-account wizard, the account dialog
  // and the web-mail contacts import.
  void WireManagePages(TMainWindow& Main);
  HICON icons_[7] = {};

  void CreateObjects();
  void CheckPasswords();
  void LoadSettings();
  void ReadBranding();
  void BuildMenu();
  void SaveFilters() noexcept;
  void SaveOnExit() noexcept;
  void CreateUpdates();
  // Runs a check held as the timer's owner; the guard is reset and a
  // pending close carried out whatever happens.
  template <class Fn>
  void RunTrayCheck(Fn&& Check);
  void Invoke(int32_t Code);
  // The timer's work (a check, the update check, the purge question) holds
  // the guard.
  bool TimerWorkRuns() const;
  // The timer's work ended: a main window opened meanwhile takes input again.
  void TimerWorkEnded();
};

// The program's command line parameters (without the program name).
std::vector<std::string> CommandLineParams();

}  // namespace sievra
