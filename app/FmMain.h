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
#include "app/PgUpdates.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/Menus.h"
#include "winlib/StdCtrls.h"
#include "winlib/ToolBars.h"

namespace sievra {

class TAccount;
class TAccountList;
class TAccountsPg;
class TFiltersPg;
class TFriendsPg;
class TManagePage;
class TFilter;
class TFilterDlg;
class TFilterList;
class THintWindow;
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
  // The filter updates (nullptr: the Updates sheet shows its caption only).
  TUpdates* Updates = nullptr;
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
  TUpdatesPg* UpdatesPg() const { return updatesPg_; }
  // The sheet of a page, the parent a page is created on; HostPage puts
  // the page there in place of the caption the sheet showed, filling it.
  TWinControl& Sheet(int Page) const { return *sheets.at(static_cast<size_t>(Page)); }
  void HostPage(int Page, std::unique_ptr<TWinControl> Content);
  TWinControl* HostedPage(int Page) const;
  TFiltersPg* FiltersPage() const { return filtersPg_.get(); }
  TFriendsPg* FriendsPage() const { return friendsPg_.get(); }
  TAccountsPg* AccountsPage() const { return accountsPg_.get(); }
  // The Filters, Friends or Accounts page of a page index, else nullptr.
  TManagePage* ManagePage(int Page) const;
  // TFiltersPg.RefreshFilterLists (the Updates page calls it).
  void RefreshFilterLists();
  // The address-book wizard over the filter list (the Friends page's
  // Import); true when it closed with OK or imported friends.
  bool ImportAddresses();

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
  // The hints of the account selector, the hot buttons and the pages'
  // buttons (the tool bar shows its own); shown per ShowHints.
  std::unique_ptr<THintWindow> hwMain;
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
  // The window became active: a shown check-progress or rescue progress
  // dialog takes the focus.
  void FormActivate();
  // FormKeyDown and FormShortCut; true when the key was used.
  bool FormKeyDown(WORD Key, bool Shift, bool Ctrl, bool Alt);
  // The close box, Alt+F4 or WM_CLOSE: refused while the guard is held.
  bool TryClose();
  bool Closed() const { return closed_; }
  // The settings dialog (Settings hot button), true when it closed with
  // OK; the settings are then saved and applied. Unset: nothing happens.
  std::function<bool()> OnSettingsDialog;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool CanClose() override { return TryClose(); }

private:
  static constexpr UINT kActivatedMessage = WM_APP + 0x41;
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
  std::vector<std::unique_ptr<TWinControl>> hosted_;  // by page index
  TUpdatesPg* updatesPg_ = nullptr;                    // hosted_[mpUpdates]
  std::unique_ptr<TFiltersPg> filtersPg_;
  std::unique_ptr<TFriendsPg> friendsPg_;
  std::unique_ptr<TAccountsPg> accountsPg_;
  std::function<bool(MSG&)> previousOnMessage_;
  bool PrinterAvailable() const;
  void AddHints();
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
