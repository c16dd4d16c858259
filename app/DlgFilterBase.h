// What the filter property dialogs share: the reaction group with its
// complaint pop-up, the case box, OK and Cancel, and the check made before
// OK. Each dialog reads its filter when shown and writes it back only when
// it closes with OK; the caller adds or stores the filter. The subject and
// message-text dialogs differ only in their condition list and captions
// and share TPatternFltDlg. Win32.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FilterDlgLogic.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TFilterDlg : public TForm {
public:
  TFilter& Filter;
  std::unique_ptr<TGroupBox> grpReaction;
  std::unique_ptr<TComboBox> cbReaction;
  std::unique_ptr<TSpeedPopUp> spuComplainTo;
  std::unique_ptr<TCheckBox> chkCaseMatters;  // not in every dialog
  std::unique_ptr<TButton> btnOk;
  std::unique_ptr<TButton> btnCancel;

  // The reaction the combo shows now.
  int Reaction() const;
  // Picks a reaction as the user does from the dropped-down list.
  void ChooseReaction(int Action);

protected:
  TFilterDlg(TFilter& Filter, const char* Caption, int Width, int Height, HWND Owner);
  // The reaction group (GroupCaption "then..." or "Action") at Top;
  // ComplaintOnly: the pop-up serves "Kill after complaining" only.
  void MakeReaction(int Top, const char* GroupCaption, bool ComplaintOnly);
  void MakeCaseBox(int Left, int Top);
  // OK and Cancel at the bottom right of the client area.
  void MakeButtons();
  void PlaceButtons();
  // Fills a combo with the names of a list.
  static void Fill(TComboBox& Combo, const std::vector<std::string>& Names);
  static std::unique_ptr<TGroupBox> Group(TWinControl& Parent, int Left, int Top, int Width, int Height,
                                          const char* Caption);
  // Applies a case-box state.
  void SetCaseBox(const TCaseBoxState& State);

  // Shown: the filter's values into the controls.
  virtual void ReadFilter() = 0;
  // OK pressed: a refusal keeps the dialog open.
  virtual std::optional<TRefusal> Check() { return std::nullopt; }
  virtual void StoreFilter() = 0;
  // The control a refusal gives the focus to.
  virtual TWinControl* FieldControl(TDlgField) { return nullptr; }

  bool CloseQuery(int Result) override;

private:
  bool complaintOnly_ = false;
  int held_ = faKill;
  void ReactionChanged();
  void UpdateComplainButton();
};

// The subject and message-text dialogs.
class TPatternFltDlg : public TFilterDlg {
public:
  std::unique_ptr<TGroupBox> grpCondition;
  std::unique_ptr<TComboBox> cbCondition;  // cbSubject / cbText
  std::unique_ptr<TEdit> edPattern;        // edSubject / edText
  // Picks a condition as the user does.
  void ChooseCondition(int Code);

protected:
  TPatternFltDlg(TFilter& Filter, const char* Caption, const char* ConditionCaption, TConditionList List,
                 HWND Owner);
  void ReadFilter() override;
  std::optional<TRefusal> Check() override;
  void StoreFilter() override;
  TWinControl* FieldControl(TDlgField) override { return edPattern.get(); }

private:
  TConditionList list_;
  int Condition() const;
  void ConditionChanged();
};

}  // namespace sievra
