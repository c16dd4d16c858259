#include "core/GlobalsWin32.h"

#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {
std::string SelectedText(const TComboBox& Combo) {
  int i = Combo.ItemIndex();
  return i >= 0 ? Combo.Item(i) : std::string();
}

void SelectNamed(TComboBox& Combo, const std::string& name) {
  int i = Combo.IndexOf(name);
  Combo.SetItemIndex(i >= 0 ? i : 0);
}
}  // namespace

void FillActionCombo(TComboBox& Combo, const std::vector<TFilterAction>& Actions) {
  Combo.Clear();
  for (TFilterAction a : Actions) Combo.Add(ActionName(a));
  Combo.SetItemIndex(0);
}

TFilterAction GetComboAction(const TComboBox& Combo) { return ActionFromName(SelectedText(Combo)); }

void SelectComboAction(TComboBox& Combo, int Action) { SelectNamed(Combo, ActionName(Action)); }

void FillConditionCombo(TComboBox& Combo, const std::vector<TFilterCondition>& Conditions) {
  Combo.Clear();
  for (TFilterCondition c : Conditions) Combo.Add(ConditionName(c));
  Combo.SetItemIndex(0);
}

TFilterCondition GetComboCondition(const TComboBox& Combo) { return ConditionOfName(SelectedText(Combo)); }

void SetComboCondition(TComboBox& Combo, int Condition) { SelectNamed(Combo, ConditionName(Condition)); }

void InitStartupGlobals() {
  SetProgramVersion(GetProgramVersion(true));
  SetProgramFolder(ExtractFilePath(ProgramFileName()));
}

}  // namespace sievra
