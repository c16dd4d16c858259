// The "Address Book Wizard": asks which kind of address book to import and
// imports its addresses into the Friends list. In first-run mode (the
// "Getting Started Wizard") it also welcomes the user, asks which e-mail
// program the user reads mail with (the setting EmailClient) and finally
// whether to set up an account now. Its pages are panels shown one at a
// time along a path (app/DlgEmailAddrBookLogic.h). Win32.
#pragma once
#include <memory>
#include <string>

#include "app/DlgEmailAddrBookLogic.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TAccountList;
class TAddressBook;
class TEmailApps;
class TFilterList;
class TNabWin32;
class TRegistryStore;
class TSettings;

class TEmailAddrBookDlg : public TForm {
public:
  // Filters: the list the friends go into (the import saves it). Accounts
  // (may be null): the HTTPMail accounts whose contacts can be imported,
  // and the user's own addresses, which never become friends. Settings
  // (may be null): EmailClient is read and, unless the wizard is
  // cancelled, stored and saved.
  TEmailAddrBookDlg(TFilterList& Filters, TAccountList* Accounts, TSettings* Settings, HWND Owner = nullptr);
  ~TEmailAddrBookDlg() override;
  std::string FormName() const override { return "TEmailAddrBookDlg"; }

  // First-run mode: "Getting Started Wizard", no saved Friends list, the
  // welcome, program and account pages on the path, centred on the screen.
  // Call before Execute.
  void SetFirstRun(bool On);
  bool FirstRun() const { return firstRun_; }

  // Shows the wizard modally: mrOk, mrCancel, or mrNewAccount (first-run
  // mode closed with rbAccount checked: the caller opens the new-account
  // wizard).
  int Execute();

  // Where the importers look; set before Execute (tests point them at
  // their fixtures). Defaults: the program folder, the system registry,
  // the installed mail programs.
  std::string WorkFolder;
  TRegistryStore* Registry = nullptr;
  TEmailApps* Programs = nullptr;
  // %USERPROFILE% for the Netscape 6 profiles.
  std::string UserProfile;

  std::unique_ptr<TGradient> imgLogo;
  std::unique_ptr<TPanel> tsWelcome, tsStdProgram, tsChooseProgram, tsAskImport, tsType, tsProfile, tsDone,
      tsContinue;
  std::unique_ptr<TLabel> lblWelcome, lblStdProgram, lblChooseProgram, lblAskImport, lblType, lblProfile, lblPgDone,
      lblContinue, lblNotSupported;
  std::unique_ptr<TRadioButton> rbStdProgram, rbChooseProgram, rbImport, rbDontImport;
  std::unique_ptr<TRadioButton> rbNetscape, rbEudora, rbOutlook, rbOutlookExpress, rbHotmail, rbPegasus, rbFile,
      rbSievra;
  std::unique_ptr<TRadioButton> rbAccount, rbNoAccount;
  std::unique_ptr<TListBox> lbPrograms, lbProfiles;
  std::unique_ptr<TButton> btnFindProgram, btnBack, btnNext, btnCancel;

  // The page shown now (TAddrBookPage) and the path.
  int ActivePage() const { return path_.Page; }
  const TAddrBookPath& Path() const { return path_; }
  // The mail program's command line chosen so far.
  const std::string& ChosenCommand() const { return command_; }
  // The importer in use (between the type page and the end of its import).
  TAddressBook* Importer() const { return importer_.get(); }
  // What the last import added and passed over as too long.
  int32_t Added() const { return added_; }
  int32_t TooLong() const { return tooLong_; }

  // As the user does.
  void NextClick();
  void BackClick();
  void FindProgramClick();
  // The type page's button of Kind (TAddrBookKind).
  TRadioButton* KindButton(int Kind) const;

protected:
  bool CloseQuery(int Result) override;

private:
  TFilterList& filters_;
  TAccountList* accounts_;
  TSettings* settings_;
  bool firstRun_ = false;
  bool shown_ = false;
  TAddrBookPath path_;
  std::string command_;
  std::unique_ptr<TAddressBook> importer_;
  std::unique_ptr<TNabWin32> nab_;
  int32_t added_ = 0;
  int32_t tooLong_ = 0;
  bool finishing_ = false;  // Next on the last page: the result may close it
  bool waitShown_ = false;
  HCURSOR oldCursor_ = nullptr;

  void MakePages();
  void Layout();
  void Prepare();
  void ShowPage(int Page);
  TPanel* PageWindow(int Page) const;
  void UpdateButtons();
  void Preselect();
  void MakeImporter();
  bool RunImport();
  void CloseImporter() noexcept;
  TEmailApps& programs() const;
};

}  // namespace sievra
