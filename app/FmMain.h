// The main window: the cool bar with the tool bar and the account selector,
// the status bar with the selected account's check times, the button bar
// that switches the pages, and the six pages; it suspends automatic checks
// while open, and every command it or its pages run holds the user side of
// the re-entry guard. Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWndLogic.h"
#include "app/PgMessages.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/Menus.h"
#include "winlib/StdCtrls.h"
#include "winlib/ToolBars.h"

namespace sievra {

class TAccount;
class TAccountList;
class TFilter;
class TFilterDlg;
class TFilterList;
class TImageList;
class TRegistryStore;
class TSettings;
class TRecentComplaints;
class TStatusBar;
class TTemplates;
class TSynchronization;
class TPrintOut;

// What the main window takes from the application window.
struct TMainWindowHost {
  TSynchronization* Guard = nullptr;
  TSettings* Settings = nullptr;
  TAccountList* Accounts = nullptr;
  TFilterList* Filters = nullptr;
  TRegistryStore* Registry = nullptr;
  TImageList* ilStatus = nullptr;
  // The vendor's web site, the help menu's pages below it.
  std::string WebAddress;
  // The complaint templates and recent complaints (nullptr: none yet).
  TTemplates* Templates = nullptr;
  TRecentComplaints* Recent = nullptr;
  // The application window's suspend command, told it comes from here.
  std::function<void()> ToggleSuspend;
  std::function<void()> About;
  std::function<bool()> AboutShown;
  // A run is in progress: the progress dialog over this window.
  std::function<void(HWND)> ShowCheckProgress;
  // Closed and saved: the tray icon for what remains; the owner frees the
  // window afterwards (never inside its own handler).
  std::function<void()> Closed;
  // Whether a default printer exists (nullptr: asks the printer seam).
  std::function<bool()> PrinterAvailable;
  // Prints the selected messages (nullptr: not yet made).
  TPrintOut* PrintOut = nullptr;
};

class TMainWindow : public TForm {
public:
  static constexpr const char* WindowClassName = "TMainWindow";
  static constexpr const char* Title = "Tarvane Sievra";

  explicit TMainWindow(const TMainWindowHost& Host);  // Create + FormCreate
  ~TMainWindow() override;                            // FormDestroy
  std::string FormName() const override { return "TMainWindow"; }

  // FormShow: settings applied, the selector filled, checking suspended
  // (or the progress dialog shown during a run), the Killed page shown.
  void FormShow();

  // ---- fields ----
  TAccount* CurrentAccount() const { return currentAccount_; }
  bool SuspendedByThisWindow() const { return suspendedByThis_; }
  const TMainWindowHost& Host() const { return host_; }
  int PageIndex() const { return page_; }
  TMessagePg* MessagePage(int Page) const;
  TInboxPg& InboxPg() const { return *inboxPg_; }
  TKilledPg& KilledPg() const { return *killedPg_; }

  // ---- components ----
  std::unique_ptr<TCoolBar> cbrMain;
  std::unique_ptr<TToolBar> tbMain;
  int tbtCheck = -1, tbtCheckAll = -1, tbtSuspend = -1, tbtPrint = -1, tbtDelete = -1, tbtEmailProgram = -1,
      tbtHelp = -1;
  std::unique_ptr<TPanel> pnlAccount;
  std::unique_ptr<TLabel> lblAccount;
  std::unique_ptr<TButton> sbPreviousAcct, sbNextAcct;
  std::unique_ptr<TComboBox> cbAccounts;
  std::unique_ptr<TStatusBar> sbMain;
  std::unique_ptr<TButtonBar> bbMain;
  std::vector<std::unique_ptr<THotButton>> hotButtons;  // hbInbox ... hbSettings
  std::unique_ptr<TPanel> pcPages;
  std::vector<std::unique_ptr<TPanel>> sheets;  // by page index
  TPopupMenu mnHelp;
  TMenuItem *miHelp = nullptr, *miFAQ = nullptr, *miTutorial = nullptr, *miWeb = nullptr, *miSupport = nullptr,
            *miAbout = nullptr;

  // ---- what other windows call ----
  void UpdateToolButtons();
  void FillAccountsCombo();
  void ReloadInbox(bool KeepSelection);
  void ReloadKilled();
  void RefilterInboxes(TFilter* Filter);
  void UpdateStatusBar();
  std::unique_ptr<TFilterDlg> CreateFilterDialog(TFilter& Filter, bool Option);
  // The user side of the guard; entries nest. False when a timed check
  // holds it (the command then does nothing).
  bool EnterUserAction();
  void LeaveUserAction();
  // Runs Command inside the guard's user side; refused (false) when a timed
  // check holds it. The guard is left whatever the command raises.
  template <class Fn>
  bool UserAction(Fn&& Command);

  // ---- commands ----
  void cbAccountsChange();
  void StepAccount(bool Next, bool Ctrl);
  void tbtCheckClick(bool All);
  void tbtSuspendClick(bool Pressed);
  void tbtPrintClick();
  void tbtDeleteClick(bool Shift);
  void tbtEmailProgramClick();
  void miHelpClick();
  void miWebPageClick(const char* Page);
  void hbClick(int Tag);
  void SetPage(int Page);
  void ApplySettings();
  // FormKeyDown and FormShortCut; true when the key was used.
  bool FormKeyDown(WORD Key, bool Shift, bool Ctrl, bool Alt);
  // The close box, Alt+F4 or WM_CLOSE: refused while the guard is held.
  bool TryClose();
  bool Closed() const { return closed_; }
  // The settings dialog (Settings hot button); it joins later: until then
  // the request does nothing.
  std::function<bool()> OnSettingsDialog;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool CanClose() override { return TryClose(); }

private:
  TMainWindowHost host_;
  TAccount* currentAccount_ = nullptr;
  bool suspendedByThis_ = false;
  bool closed_ = false;
  bool guardHeldForClose_ = false;
  int page_ = -1;
  std::unique_ptr<TImageList> toolImages_;
  std::unique_ptr<TKilledPg> killedPg_;
  std::unique_ptr<TInboxPg> inboxPg_;
  std::vector<std::unique_ptr<TPanel>> laterPages_;  // Filters, Friends, Updates, Accounts
  std::vector<std::unique_ptr<TCaptionPanel>> laterCaptions_;
  std::function<bool(MSG&)> previousOnMessage_;
  bool PrinterAvailable() const;
  void Layout();
  void SaveLayout() noexcept;
  std::vector<TAccountEntry> ActiveEntries() const;
};

template <class Fn>
bool TMainWindow::UserAction(Fn&& Command) {
  if (!EnterUserAction()) return false;
  struct TLeave {
    TMainWindow* w;
    ~TLeave() { w->LeaveUserAction(); }
  } leave{this};
  Command();
  return true;
}

}  // namespace sievra
