// The country table of the country filter: the country codes (the last
// label of host and domain names) in file order, their names and the
// blocked marks, kept in "Countries.dat". Portable.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

namespace sievra {

// The items are the country codes.
class TLandInfo : public TStringList {
public:
  bool Modified = false;    // unsaved changes
  TStringList Names;        // index for index with the codes
  std::vector<bool> Blocked;
  std::string FileName;     // where the table was loaded from
  bool ToggleState = false; // what ToggleAll set last

  // Stores FileName and reads its lines "code,name=flag". Blanks and line
  // ends around the parts are ignored, the flag is the text after the last
  // "=", and only "1" blocks: a blocked country's mail is killed, so a
  // damaged flag must never block. Lines without a code, a comma or an "="
  // are skipped. A missing or unreadable file raises.
  void LoadFromFile(const std::string& FileName);
  // The same from text already in memory (FileName unchanged).
  void LoadFromText(std::string_view Text);
  // Only when Modified: writes every entry as code + "," + name + "=" + "0"
  // or "1" to FileName, replacing the file; clears Modified. Raises when the
  // file cannot be written.
  void Save();
  // The whole file as Save writes it.
  std::string SavedText() const;

  bool GetChecked(size_t Index) const;
  // Sets the blocked mark; the table is then modified.
  void SetChecked(size_t Index, bool Value);
  // Flips ToggleState and gives every entry that mark.
  void ToggleAll();

  // Appends one entry (not marking the table modified).
  void AddCountry(const std::string& Code, const std::string& Name, bool IsBlocked);
  void Clear();
};

}  // namespace sievra
