// The "New Account Wizard": creates one account step by step, offering the
// accounts other mail programs already have, asking only for what is still
// missing, testing the connection and building the account on Finish. The
// caller adds the account to its list and saves it. Win32.
#pragma once
#include <memory>
#include <string>

#include "app/NewAccountLogic.h"
#include "winlib/ComCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TAccount;
class TAccountList;

// What the wizard reads of this machine: found accounts, MAPI profiles, the
// phone book and the kind of connection.
std::unique_ptr<TNewAccountSources> SystemNewAccountSources();

class TNewAccountDlg : public TForm {
public:
  // Accounts: the list the new account is meant for (found accounts it
  // already has are not offered; descriptions must be new). Sources:
  // nullptr reads the system's.
  TNewAccountDlg(TAccountList& Accounts, HWND Owner = nullptr,
                 std::unique_ptr<TNewAccountSources> Sources = nullptr);
  ~TNewAccountDlg() override;
  std::string FormName() const override { return "TNewAccountDlg"; }

  // Shows the wizard modally; mrOk when an account was built.
  int Execute();
  // The information page joins (leaves) the path.
  void SetShowInfo(bool B);
  // First start: centred on the screen.
  void SetFirstRun();
  // The web-mail contacts are to be imported.
  bool WantsWebContacts() const;
  // The account built on Finish (nullptr before, or after Cancel).
  std::unique_ptr<TAccount> TakeAccount() { return std::move(account_); }
  TAccount* Account() const { return account_.get(); }

  // The name look-up of the test (tests give their own; the system's
  // resolver by default).
  std::function<bool(const std::string& Host, unsigned TimeoutMs)> LookupHost;

  // ---- controls ----
  std::unique_ptr<TGradient> imgLogo;
  std::unique_ptr<TPanel> pcPages[NewAccountPageCount];
  std::unique_ptr<TLabel> lblExisting, lblExisting2, lblPassword, lblPasswordEmail, lblDescription, lblName,
      lblNameHint, lblEmail, lblType, lblPOP3Server, lblSMTPServer, lblUserName, lblPassword2, lblDialUp,
      lblConnection, lblProfile, lblPasswordMAPI, lblTest, lblInfo, lblWebContacts, lblDone;
  std::unique_ptr<TListView> lvExisting;
  std::unique_ptr<TCheckBox> chkOtherAccount;
  std::unique_ptr<TEdit> edExistingPassword, edDescription, edName, edEmail, edPOP3Server, edSMTPServer,
      edUserName, edPassword, edPasswordMAPI;
  std::unique_ptr<TRadioButton> rbPOP3, rbMAPI, rbHotmail, rbDialUp, rbDirect, rbImport, rbDontImport;
  std::unique_ptr<TComboBox> cbConnection, cbProfile;
  std::unique_ptr<TButton> btnTest, btnHelp, btnBack, btnNext, btnCancel;

  // As the user does.
  void NextClick();
  void BackClick();
  void TestClick();
  void TypeClick(int Type);
  const TNewAccountPath& Path() const { return path_; }
  int CurrentPage() const { return path_.Page; }

private:
  TAccountList& accounts_;
  std::unique_ptr<TNewAccountSources> sources_;
  std::vector<TAccountInfo> found_;
  TNewAccountPath path_;
  const TAccountInfo* chosen_ = nullptr;
  bool addressLookedUp_ = false;
  bool prepared_ = false;
  std::unique_ptr<TAccount> account_;

  void MakePages();
  void Prepare();
  void ShowPage(int Page);
  void UpdateButtons();
  bool CheckPage();
  void Refuse(const TPageRefusal& R);
  void FillFromFound(const TAccountInfo& Info);
  TNewAccountAnswers Answers() const;
};

}  // namespace sievra
