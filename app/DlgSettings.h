// The settings dialog ("Settings"): six pages over the program-wide
// options. It shows the settings when it opens and writes them into the
// settings object only when it closes with OK (the caller saves them), and
// then pushes the few that live objects hold: the last purge date, the
// recent complaints' capacity and the account list's logging. The Apply
// buttons and the template commands act at once. Win32.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SettingsLogic.h"
#include "winlib/BarCtrls.h"
#include "winlib/ComCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TAccountList;
class TFilterList;
class TRecentComplaints;
class TSettings;
class TTemplates;

// What the dialog takes from the window that opens it; every member may
// be left empty.
struct TSettingsDlgHost {
  TFilterList* Filters = nullptr;        // the Apply buttons
  TTemplates* Templates = nullptr;       // nullptr: a list of the dialog's own
  TRecentComplaints* Recent = nullptr;   // its capacity follows the setting
  TAccountList* Accounts = nullptr;      // its logging follows the setting
  // The auto-delete days were lowered: the purge runs again.
  std::function<void()> ClearLastPurgeDate;
  // The printer's font names (nullptr: the default printer's; none
  // without a printer).
  std::function<std::vector<std::string>()> PrinterFonts;
  // The installed mail programs' names and command lines (nullptr: the
  // program's list).
  std::function<std::vector<std::pair<std::string, std::string>>()> EmailPrograms;
};

class TSettingsDlg : public TForm {
public:
  TSettingsDlg(TSettings& Settings, const TSettingsDlgHost& Host = {}, HWND Owner = nullptr);
  ~TSettingsDlg() override;
  std::string FormName() const override { return "TSettingsDlg"; }

  TSettings& Settings;

  std::unique_ptr<TPageControl> pcSettings;
  // General
  std::unique_ptr<TGroupBox> grpEmailProgram;
  std::unique_ptr<TComboBox> cbEmailProgram;
  std::unique_ptr<TEdit> edEmailProgram;
  std::unique_ptr<TButton> btnEmailProgram;
  std::unique_ptr<TCheckBox> chkEnableSounds, chkPassword;
  std::unique_ptr<TLabel> lblPassword;
  std::unique_ptr<TEdit> edPassword;
  // Display
  std::unique_ptr<TLabel> lblFont;
  std::unique_ptr<TComboBox> cbFont;
  std::unique_ptr<TCheckBox> chkShowHints, chkButtonText, chkShowPopup, chkClosePopup;
  std::unique_ptr<TEdit> edClosePopup;
  std::unique_ptr<TUpDown> udClosePopup;
  std::unique_ptr<TLabel> lblClosePopup;
  std::unique_ptr<TGroupBox> grpIcon;
  std::unique_ptr<TRadioButton> rbIconAll, rbIconNewMail, rbIconNone;
  std::unique_ptr<TCheckBox> chkResetIcon;
  // Filtering
  std::unique_ptr<TGroupBox> grpActiveFilters, grpStdReaction;
  std::unique_ptr<TCheckListBox> clbActiveFilters;
  std::unique_ptr<TCheckBox> chkFriendsOnly, chkAutoUpdates;
  std::unique_ptr<TComboBox> cbStdReaction;
  // Messages
  std::unique_ptr<TCheckBox> chkMarkAsRead;
  std::unique_ptr<TEdit> edMarkAsRead;
  std::unique_ptr<TUpDown> udMarkAsRead;
  std::unique_ptr<TLabel> lblMarkAsRead, lblPrinterFont;
  std::unique_ptr<TComboBox> cbPrinterFont, cbPrntFontSize;
  std::unique_ptr<TCheckBox> chkSkipLargeMsgs;
  std::unique_ptr<TEdit> edLargeMsgSize;
  std::unique_ptr<TUpDown> udLargeMsgSize;
  std::unique_ptr<TLabel> lblLargeMsgSize;
  std::unique_ptr<TCheckBox> chkSaveKilled, chkAutoDelKilled;
  std::unique_ptr<TEdit> edAutoDelKilled;
  std::unique_ptr<TUpDown> udAutoDelKilled;
  std::unique_ptr<TLabel> lblAutoDelKilled;
  std::unique_ptr<TCheckBox> chkAskFirst;
  // Complaints
  std::unique_ptr<TGroupBox> grpTemplates, grpDefaults;
  std::unique_ptr<TListBox> lbTemplates;
  std::unique_ptr<TButton> btnAddTmpl, btnRemoveTmpl, btnEditTmpl;
  std::unique_ptr<TLabel> lblStdError, lblStdUser, lblStdAdmin;
  std::unique_ptr<TComboBox> cbStdError, cbStdUser, cbStdAdmin;
  // Advanced
  std::unique_ptr<TGroupBox> grpProxy, grpComplaints, grpRecipients, grpTroubleshooting;
  std::unique_ptr<TCheckBox> chkProxy;
  std::unique_ptr<TLabel> lblProxyName, lblProxyPort;
  std::unique_ptr<TEdit> edProxyName, edProxyPort;
  std::unique_ptr<TCheckBox> chkDelBounces, chkAutoSetToKill, chkRecent;
  std::unique_ptr<TEdit> edRecent;
  std::unique_ptr<TUpDown> udRecent;
  std::unique_ptr<TLabel> lblRecent, lblStdAdrError, lblStdAdrCompl;
  std::unique_ptr<TSpeedPopUp> spuStdAdrError, spuStdAdrCompl;
  std::unique_ptr<TButton> btnStdAdrError, btnStdAdrCompl;
  std::unique_ptr<TCheckBox> chkLogging;

  std::unique_ptr<TButton> btnOk, btnCancel;

  // The remembered default templates.
  std::string ErrorTemplate, UserTemplate, AdminTemplate;
  bool SkipWarningShown() const { return skipWarned_; }

  // Shown: every control from its setting, the enabling rules, the lists.
  void FormShow();
  // What the controls hold now.
  TSettingsView View() const;
  void UpdateEnabling();
  void FillTemplates();
  void AddTemplate();
  void RemoveTemplate();
  void EditTemplate();
  void BrowseProgram();
  void ApplyRecipients(bool ErrorFilters);

protected:
  bool CloseQuery(int Result) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TSettingsDlgHost host_;
  std::unique_ptr<TTemplates> ownTemplates_;
  std::vector<std::string> programCommands_;  // by combo index - 1
  bool skipWarned_ = false;
  std::function<bool(MSG&)> previousOnMessage_;
  TTemplates& Templates();
  TWinControl* FieldControl(TSettingsField Field) const;
  bool TurnPage(MSG& Msg);
};

// The default printer's font names, sorted, each once; none without a
// printer.
std::vector<std::string> DefaultPrinterFonts();

}  // namespace sievra
