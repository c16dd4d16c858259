// The "New Filter Wizard": builds a sender, subject, text, header or
// country filter, from a message when it is given one. Its pages are
// panels shown one at a time; "Advanced..." hands the filter to its
// property dialog. The form is resizable and keeps its size in the
// registry value "NewFilterWizardSize". Win32.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/FilterDlgLogic.h"
#include "rtl/Registry.h"
#include "winlib/ComCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TLandInfo;

inline constexpr const char* WizardSizeValue = "NewFilterWizardSize";

class TFilterWizardDlg : public TForm {
public:
  // Email: the message the filter is made from, or nullptr. Countries: the
  // country table the country kind ticks (nullptr: no country choice).
  TFilterWizardDlg(TEmail* Email, TLandInfo* Countries, TRegistryStore& Registry, HWND Owner = nullptr);
  ~TFilterWizardDlg() override;
  std::string FormName() const override { return "TFilterWizardDlg"; }

  // Shows the wizard; mrOk when a filter was made (or countries ticked).
  int Execute() { return ShowModal(); }
  // The filter made (nullptr after the country kind or when cancelled);
  // the caller adds it to the list.
  std::unique_ptr<TFilter> TakeFilter() { return std::move(filter_); }
  TFilter* Filter() const { return filter_.get(); }
  int FilterKind() const { return kind_; }

  std::unique_ptr<TGradient> imgLogo;
  std::unique_ptr<TPanel> tsFilterType, tsSender, tsSubject, tsText, tsCountries, tsHeader, tsDone;
  std::unique_ptr<TLabel> lblFilterType, lblSender, lblSubject, lblText, lblCountries, lblHeader, lblValue, lblDone;
  std::unique_ptr<TRadioButton> rbSender, rbSubject, rbText, rbCountry, rbHeader;
  std::unique_ptr<TListBox> lbSender;
  std::unique_ptr<TCheckBox> chkIgnoreUser;
  std::unique_ptr<TEdit> edSubject;
  std::unique_ptr<TMemo> memText;
  std::unique_ptr<TCheckListBox> clbCountries;
  std::unique_ptr<TListBox> lbHeaders;  // the header grid
  std::unique_ptr<TEdit> edValue;
  std::unique_ptr<TCheckBox> chkAddressInfo;
  std::unique_ptr<TButton> btnAdvanced, btnBack, btnNext, btnCancel;
  std::unique_ptr<TGrip> grpGrip;

  // The page shown now.
  TPanel* ActivePage() const { return page_; }
  // As the user does.
  void NextClick();
  void BackClick();
  void AdvancedClick();
  void SelectHeaderRow(int Row);
  // The rows of the header grid.
  const std::vector<TWizardHeaderRow>& HeaderRows() const { return rows_; }

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool CloseQuery(int Result) override;

private:
  TEmail* email_;
  TLandInfo* countries_;
  TRegistryStore& registry_;
  HWND owner_;
  int kind_ = 0;
  std::unique_ptr<TFilter> filter_;
  TPanel* page_ = nullptr;
  std::vector<TWizardSender> senders_;
  std::vector<size_t> countryIndexes_;
  std::vector<TWizardHeaderRow> rows_;

  void MakePages();
  void Layout();
  void ShowPage(TPanel* Page);
  void FillFromMessage();
  void FillSenders();
  void FillHeaderRows();
  void UpdateCountryNext();
  void BuildFilter();
  void LoadSize();
  void SaveSize();
};

}  // namespace sievra
