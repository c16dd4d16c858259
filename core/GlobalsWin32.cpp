/*
 * Binds filter combo boxes to the name tables: items are filled with display names, and the
 * selection is read back and set purely by item text, so the combo's order need not match the enum
 * order. Start-up installs the system ANSI encoder and then fixes the version and program folder.
 */
#include "core/GlobalsWin32.h"

#include <windows.h>

#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {
// ItemIndex is negative when nothing is selected; the empty text then maps to faIgnore or fcNone.
std::string SelectedText(const TComboBox& Combo) {
  int i = Combo.ItemIndex();
  return i >= 0 ? Combo.Item(i) : std::string();
}

// A name not in the list, such as the unknown-action text, selects item 0.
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

namespace {

// UTF-16 in the system's ANSI code page; "?" for what it lacks.
std::string SystemWideToAnsi(std::u16string_view Wide) {
  // The first call only measures the output size; a failure there falls back to Windows-1252
  // conversion. The cast relies on wchar_t being 16 bits on Windows.
  if (Wide.empty()) return {};
  const auto* w = reinterpret_cast<const wchar_t*>(Wide.data());
  const int n = static_cast<int>(Wide.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, w, n, nullptr, 0, "?", nullptr);
  if (size <= 0) return WideToWindows1252(Wide);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, n, out.data(), size, "?", nullptr);
  return out;
}

}  // namespace

void InitStartupGlobals() {
  SetAnsiEncoder(&SystemWideToAnsi);
  SetProgramVersion(GetProgramVersion(true));
  SetProgramFolder(ExtractFilePath(ProgramFileName()));
}

}  // namespace sievra
