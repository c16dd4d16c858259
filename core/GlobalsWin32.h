// The Win32 half of the name tables and start-up globals: combo boxes
// filled with reactions and conditions, and the start-up globals read from
// the program file.
#pragma once
#include <vector>

#include "core/Globals.h"
#include "winlib/StdCtrls.h"

namespace sievra {

// Clears Combo, adds the names of Actions in the given order and selects the first.
void FillActionCombo(TComboBox& Combo, const std::vector<TFilterAction>& Actions);
// ActionFromName of the selected item's text (faIgnore when none is selected).
TFilterAction GetComboAction(const TComboBox& Combo);
// Selects the item named for Action, or item 0 when there is none.
void SelectComboAction(TComboBox& Combo, int Action);

void FillConditionCombo(TComboBox& Combo, const std::vector<TFilterCondition>& Conditions);
TFilterCondition GetComboCondition(const TComboBox& Combo);
void SetComboCondition(TComboBox& Combo, int Condition);

// Fixes the start-up globals: the program version from the program file's
// version resource, the program (= data) folder from its location.
void InitStartupGlobals();

}  // namespace sievra
