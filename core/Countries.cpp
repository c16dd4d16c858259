/*
 * Keeps the country table as parallel lists: the codes as this string list's own items, with Names
 * and Blocked held index for index beside them. LoadFromText rebuilds all three together, and
 * SetChecked and ToggleAll change only Blocked and set Modified. Save writes SavedText and only
 * does so while Modified is set.
 */
#include "core/Countries.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace sievra {

void TLandInfo::Clear() {
  // All three lists are cleared together so their indexes stay aligned.
  TStringList::Clear();
  Names.Clear();
  Blocked.clear();
}

void TLandInfo::AddCountry(const std::string& Code, const std::string& Name, bool IsBlocked) {
  Add(Code);
  Names.Add(Name);
  Blocked.push_back(IsBlocked);
}

void TLandInfo::LoadFromText(std::string_view Text) {
  Clear();
  TStringList lines;
  lines.SetText(Text);
  for (const auto& raw : lines) {
    std::string_view line(raw);
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    // The last "=" is taken, so a name may itself hold "=": "xy,A=B = 1" gives the name "A=B" and
    // the flag "1".
    size_t equals = line.rfind('=');
    if (equals == std::string_view::npos || equals < comma) continue;
    std::string code = Trim(line.substr(0, comma));
    if (code.empty()) continue;
    std::string name = Trim(line.substr(comma + 1, equals - comma - 1));
    std::string flag = Trim(line.substr(equals + 1));
    AddCountry(code, name, flag == "1");
  }
}

void TLandInfo::LoadFromFile(const std::string& FileName) {
  // FileName is stored before the read, so it is kept even when the read raises.
  this->FileName = FileName;
  std::string data;
  if (!ReadFileBytes(FileName, data)) throw Exception(LoadStr(sCountriesLoadError) + FileName);
  LoadFromText(data);
}

std::string TLandInfo::SavedText() const {
  std::string text;
  for (size_t i = 0; i < Count(); ++i) {
    text += (*this)[i];
    text += ',';
    // A code without a name is written with an empty name, which keeps the line readable by
    // LoadFromText.
    text += i < Names.Count() ? Names[i] : std::string();
    text += GetChecked(i) ? "=1\r\n" : "=0\r\n";
  }
  return text;
}

void TLandInfo::Save() {
  if (!Modified) return;
  // Written beside and renamed over, so a failed write keeps the old table.
  if (!WriteFileAtomic(FileName, SavedText())) throw Exception(LoadStr(sCountriesSaveError) + FileName);
  Modified = false;
}

// An index past the marks reads as not blocked.
bool TLandInfo::GetChecked(size_t Index) const { return Index < Blocked.size() && Blocked[Index]; }

void TLandInfo::SetChecked(size_t Index, bool Value) {
  // An index out of range changes nothing and leaves Modified as it was.
  if (Index >= Blocked.size()) return;
  Blocked[Index] = Value;
  Modified = true;
}

void TLandInfo::ToggleAll() {
  ToggleState = !ToggleState;
  for (size_t i = 0; i < Blocked.size(); ++i) Blocked[i] = ToggleState;
  Modified = true;
}

}  // namespace sievra
