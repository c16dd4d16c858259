// The complaint dialog ("Complain"): for one spam message the user picks
// the administrators of the domains it came through, addresses found in
// it and addresses of their own, each with a template; whois finds abuse
// contacts, the domain look-up names a host, recent complaints can be used
// again. The rules are TComplainModel's; this form shows them. Win32.
#pragma once
#include <memory>
#include <string>

#include "netlib/IdWhois.h"
#include "services/ComplainModel.h"
#include "services/Templates.h"
#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

// Where the abuse contacts are asked (the tests point it at their server).
struct TAbuseContactService {
  std::string Name = "abuse.net";
  std::string Host = "whois.abuse.net";
  uint16_t Port = 43;
};
TAbuseContactService& AbuseContactService();

class TComplainDlg : public TForm {
public:
  // Complaint: holds the message (not owned); Templates and Recent: the
  // program's.
  TComplainDlg(TComplaint& Complaint, TTemplates& Templates, TRecentComplaints& Recent, HWND Owner = nullptr);
  std::string FormName() const override { return "TComplainDlg"; }

  enum { pgDomains, pgUsers, pgOther, pgRecent };
  std::unique_ptr<TPageControl> pcComplain;
  std::unique_ptr<TListBox> lbDomains;
  std::unique_ptr<TCheckListBox> clbAdmin;
  std::unique_ptr<TComboBox> cbTemplateAdmin, cbTemplateUsers, cbTemplateOther;
  std::unique_ptr<TButton> btnLookUpDomain, btnLookUpAdmin;
  std::unique_ptr<TListView> lvUsers;
  std::unique_ptr<TEdit> edOther;
  std::unique_ptr<TLabel> lblOtherRecent, lblTemplateAdmin, lblTemplateUsers, lblTemplateOther;
  std::unique_ptr<TListBox> lbOtherRecent;
  std::unique_ptr<TListView> lvRecent;
  std::unique_ptr<TButton> btnUseRecent, btnRemoveRecent;
  std::unique_ptr<TListView> lvComplaints;
  std::unique_ptr<TButton> btnAdd, btnRemove, btnOk, btnCancel;
  TIdWhois idWhois;

  TComplainModel Model;

  // ---- the commands ----
  void FormShow();
  void SelectDomain();
  void LookUpDomain();
  void LookUpAdmin();
  void Add();
  void Remove();
  // Ctrl+A, Ctrl+P, Ctrl+W and Ctrl+L on the selected user row.
  void UserKey(WORD Key);
  void UseRecent();
  void RemoveRecent();
  void UpdateActions();

protected:
  bool CloseQuery(int Result) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TComplaint& complaint_;
  TTemplates& templates_;
  TRecentComplaints& recent_;
  bool recentLoaded_ = false;
  bool filling_ = false;

  void FillPages();
  void FillTemplates(TComboBox& Box, const TStringList& Chosen, const std::string& Default);
  void ShowAdmin();
  void ShowRows(int Select);
  // The whois look-up of Domain: the addresses found (empty after a
  // failure or when none were; the user was told).
  TStringList Whois(const std::string& Domain);
  void AddUserKeyRow(const std::string& Address);
  std::string TemplateOf(const TComboBox& Box) const;
};

}  // namespace sievra
