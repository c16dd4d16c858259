// The account dialogs: "Account Properties" (the account's whole
// configuration on tabbed pages, the pages by account type), "Sound and
// Program Settings" (the four per-event sounds and programs) and "Advanced
// options" (the SMTP authentication of an outgoing server). Each reads its
// object when made and writes it back only when it closes with OK; nothing
// is written to the registry here (the caller saves the account). What the
// dialogs show and store is worked out in app/AccountDlgLogic. Win32.
#pragma once
#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "access/Account.h"
#include "app/AccountDlgLogic.h"
#include "rtl/Classes.h"
#include "winlib/BarCtrls.h"
#include "winlib/ComCtrls.h"
#include "winlib/DateTimePicker.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"
#include "winlib/TriStateBox.h"

namespace sievra {

class TRAS;
class TSMTPInfo;

// Where the account dialog finds the MAPI profiles and the dial-up phone
// book. Empty members take the program's own: the profiles of the current
// user's registry and the program's dial-up controller. The profiles are
// asked for under the key of the platform (WindowsNT).
struct TAccountDlgSources {
  std::function<TStringList(bool WindowsNT)> MapiProfiles;
  TRAS* Ras = nullptr;
};

// Opens "Account Properties" modally on Account; true when it closed with
// OK, the account then holding what the user confirmed (the caller saves
// it). Cancel leaves the account as it was.
bool EditAccount(TAccount& Account, HWND Owner = nullptr, const TAccountDlgSources& Sources = {});

// ---- "Advanced options" ----

class TAuthSTMPDlg : public TForm {
public:
  TAuthSTMPDlg(TSMTPInfo& Info, HWND Owner = nullptr);
  std::string FormName() const override { return "TAuthSTMPDlg"; }

  std::unique_ptr<TCheckBox> chkAuthentication, chkSPA;
  std::unique_ptr<TLabel> lblUser, lblPassword;
  std::unique_ptr<TEdit> edUser, edPassword;
  std::unique_ptr<TButton> btnOk, btnCancel;

protected:
  bool CloseQuery(int Result) override;

private:
  TSMTPInfo& info_;
  void UpdateEnabling();
};

// ---- "Sound and Program Settings" ----

class TAccountEventsDlg : public TForm {
public:
  // Edits a copy of the four records at Events (event order) and writes it
  // back there on OK.
  TAccountEventsDlg(TAccountEvents& Events, HWND Owner = nullptr);
  std::string FormName() const override { return "TAccountEventsDlg"; }

  // The "Sounds" and "Programs" pages.
  std::unique_ptr<TPageControl> pcEvents;
  // One row per Tag (1 spam, 2 possible spam, 3 friendly mail, 4 other
  // mail), index Tag - 1: chkSoundSpam, chkAppSpam, cbAppSpam ...
  struct TRow {
    std::unique_ptr<TCheckBox> chkSound, chkApp;
    std::unique_ptr<TButton> btnListen, btnBrowseSound, btnBrowseApp;
    std::unique_ptr<TComboBox> cbApp;
  };
  std::array<TRow, AccountEventCount> Rows;
  std::unique_ptr<TButton> btnOk, btnCancel;
  TRow& Row(int Tag) { return Rows.at(static_cast<size_t>(Tag - 1)); }

  // The copy being edited.
  const TAccountEvents& Edited() const { return edited_; }
  // What "Browse..." asks for a file (the system's open dialog by default);
  // tests answer it. Empty result: cancelled.
  std::function<std::string(const std::string& Title, const std::string& Filter, const std::string& Start)>
      OnLocate;

protected:
  bool CloseQuery(int Result) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TAccountEvents& events_;
  TAccountEvents edited_;
  bool filling_ = false;
  void SoundClicked(int Tag);
  void AppClicked(int Tag);
  void ComboChanged(int Tag);
  void Listen(int Tag);
  void BrowseSound(int Tag);
  void BrowseApp(int Tag);
  void UpdateRow(int Tag);
};

// ---- "Account Properties" ----

class TAccountDlg : public TForm {
public:
  TAccountDlg(TAccount& Account, HWND Owner = nullptr, const TAccountDlgSources& Sources = {});
  ~TAccountDlg() override;
  std::string FormName() const override { return "TAccountDlg"; }

  std::unique_ptr<TPageControl> pcAccount;
  // The page indexes of pcAccount; a page the account type does not show
  // has no tab (PageShown).
  static constexpr int tsGeneral = 0, tsInternet = 1, tsMAPI = 2, tsHttp = 3, tsConnection = 4, tsChecking = 5,
                       tsEvents = 6, tsAdvanced = 7;
  bool PageShown(int Page) const;

  // General
  std::unique_ptr<TEdit> edDescription, edRealName, edEmail;
  std::unique_ptr<TLabel> lblAccountType;
  // Servers (POP3)
  std::unique_ptr<TEdit> edPOP, edUserName, edPassword, edSMTP;
  std::unique_ptr<TCheckBox> chkSPA;
  std::unique_ptr<TButton> btnAdvanced;
  // Settings (Extended MAPI)
  std::unique_ptr<TComboBox> cbMAPIProfile;
  std::unique_ptr<TEdit> edMAPIPassword;
  // Servers (HTTPMail)
  std::unique_ptr<TEdit> edHttpIncoming, edHttpUser, edHttpPassword, edHttpOutgoing;
  std::unique_ptr<TLabel> lblHttpOutgoing;
  std::unique_ptr<TCheckBox> chkHttpUseSMTP;
  std::unique_ptr<TButton> btnHttpAdvanced;
  // Connection
  std::unique_ptr<TRadioButton> rbDirect, rbDialUp;
  std::unique_ptr<TCheckBox> chkDialUsing, chkStayConnected;
  std::unique_ptr<TComboBox> cbDialUsing;
  TLabel* lblRasUser = nullptr;  // owned with the page's other labels
  TLabel* lblRasPassword = nullptr;
  std::unique_ptr<TEdit> edRasUser, edRasPassword;
  // Checking
  std::unique_ptr<TRadioButton> rbMinutes, rbHours, rbDaily, rbManual;
  std::unique_ptr<TTrackBar> tbMinutes, tbHours;
  std::unique_ptr<TLabel> lblMinutes, lblHours;
  std::unique_ptr<TDateTimePicker> dtpDaily;
  std::unique_ptr<TCheckBox> chkOnStartUp, chkOnConnection;
  // Events
  std::unique_ptr<TTriStateBox> chkPlaySound, chkRunProgram;

  std::unique_ptr<TButton> btnAdvancedEvents;
  // Advanced (POP3)
  std::unique_ptr<TEdit> edPOP3Port, edSMTPPort;
  std::unique_ptr<TTrackBar> tbTimeouts;
  std::unique_ptr<TLabel> lblTimeouts;
  std::unique_ptr<TCheckBox> chkAppStart;

  std::unique_ptr<TButton> btnOk, btnCancel;

  // The dialog's copy of the event records (written back on OK).
  const TAccountEvents& Events() const { return events_; }
  // The outgoing-server settings "Advanced" edits (a copy, written back on
  // OK); nullptr for types without one.
  TSMTPInfo* SMTPCopy() { return smtp_.get(); }

protected:
  bool CloseQuery(int Result) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TAccount& account_;
  TAccountDlgSources sources_;
  uint8_t type_;
  TAccountEvents events_;
  std::unique_ptr<TSMTPInfo> smtp_;
  bool updating_ = false;
  std::vector<std::unique_ptr<TWinControl>> decor_;  // labels and frames

  std::vector<int> shown_;  // the pages with a tab

  void MakePages();
  void Fill();
  TAccountDlgValues Values() const;
  void UpdateEnabling();
  void UpdateLabels();
  void UpdateEventBoxes();
  void DialEntryChosen();
  TWinControl* FieldControl(TAccountField Field);
  int PageOf(TAccountField Field) const;
};

}  // namespace sievra
