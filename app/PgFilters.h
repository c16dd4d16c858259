// The Filters page ("    Filters"): a tab per filter kind (Sender,
// Subject, Message text, Country, Header, Other). The four filter lists are
// owner-data views over the page's rows of each kind under the display
// mask ("Your filters", "Standard filters"); the Country tab marks the
// blocked countries and sets the country filter's action; the Other tab
// edits the four built-in filters. Add, remove, properties, Find and
// select all work on the current list. Win32.
#pragma once
#include <array>
#include <memory>

#include "app/PgFiltersBase.h"
#include "app/PgFiltersLogic.h"
#include "winlib/ComCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Menus.h"

namespace sievra {

class TFilter;
class TFilterList;

class TFiltersPg : public TManagePage {
public:
  TFiltersPg(TWinControl& Parent, TMainWindow& Main);

  // Tabs in order and the kind each shows.
  enum TTab { tsSender, tsSubject, tsText, tsCountry, tsHeader, tsOther, TabCount };
  static int KindOfTab(int Tab);

  std::unique_ptr<TPageControl> pcFilters;
  std::unique_ptr<TListView> lvSender, lvSubject, lvText, lvHeader, lvCountry;
  std::unique_ptr<TLabel> lblCountry;
  std::unique_ptr<TComboBox> cbCountry;
  std::unique_ptr<TGroupBox> grpSender, grpRecipient;
  std::array<std::unique_ptr<TLabel>, 4> lblOther;
  // cbSndInvalid, cbSndNotReply, cbSndEqRecip, cbRecipNotAcct and their
  // pop-up buttons; the Tag of each is its built-in filter's number.
  std::array<std::unique_ptr<TComboBox>, 4> cbOther;
  std::array<std::unique_ptr<TSpeedPopUp>, 4> spuOther;
  std::unique_ptr<TButton> sbAdd, sbRemove, sbProperties, sbFind;
  std::unique_ptr<TCheckBox> sbYours, sbStandard;  // push-like toggles
  TPopupMenu poMeny;
  TMenuItem *miRemove = nullptr, *miProperties = nullptr, *miSelectAll = nullptr;

  uint8_t DisplayMask() const { return mask_; }
  int CurrentKind() const { return kind_; }
  // The list and rows of a listed kind (nullptr for the others).
  TListView* ListOfKind(int Kind) const;
  const TFilterRows* RowsOfKind(int Kind) const;
  void SetTab(int Tab);

  // Rebuilds the four lists (with the page disabled meanwhile).
  void RefreshFilterLists();
  // Rebuilds one kind's list (the country kind refills the country list).
  void RefreshList(int Kind);
  void FillCountries();
  void ShowOther();
  void UpdateButtons();
  std::vector<int> SelectedRows() const;
  void SelectRows(const std::vector<int>& Rows);

  // ---- commands ----
  void sbAddClick();
  void sbRemoveClick();
  void sbPropertiesClick();
  void sbFindClick();
  void SelectAll();
  void ToggleDisplay(uint8_t Bits, bool Down);

  void PageShown() override;
  bool HasSelection() const override;
  void RemoveIfEnabled() override;
  void Layout() override;
  void ApplyFont(int Size) override;

protected:
  void AddKey() override;
  void PropertiesKey() override;
  void SelectAllKey() override { SelectAll(); }
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  std::array<TFilterRows, 4> rows_;
  uint8_t mask_ = DisplayMaskStart;
  int kind_ = 2;
  int countrySortColumn_ = 0;
  bool countryDescending_ = false;
  bool filling_ = false;
  // Set while the page itself changes a list's selection: the list's
  // change notices then leave the buttons alone, which would otherwise
  // select the first row the moment the old selection is cleared.
  bool selecting_ = false;
  struct TSelecting {
    bool& f;
    bool was;
    explicit TSelecting(bool& F) : f(F), was(F) { f = true; }
    ~TSelecting() { f = was; }
  };
  TFilterList* filters() const;
  TListView* currentList() const { return ListOfKind(kind_); }
  TFilterRows* currentRows() { return const_cast<TFilterRows*>(RowsOfKind(kind_)); }
  void CountryBoxChanged();
  void CountryActionChanged();
  void OtherActionChanged(int Slot);
  void OtherRecipientChanged(int Slot, int Item, bool Ticked);
  void SortCountries();
};

}  // namespace sievra
