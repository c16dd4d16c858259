// "Countries.dat" reader: any bytes load without a crash, and what the table
// writes reads back as the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Countries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TLandInfo table;
  table.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (table.Names.Count() != table.Count() || table.Blocked.size() != table.Count()) std::abort();
  std::string saved = table.SavedText();
  TLandInfo again;
  again.LoadFromText(saved);
  if (again.Count() != table.Count()) std::abort();
  for (size_t i = 0; i < table.Count(); ++i) {
    if (again[i] != table[i] || again.Names[i] != table.Names[i] ||
        again.GetChecked(i) != table.GetChecked(i))
      std::abort();
  }
  if (again.SavedText() != saved) std::abort();
  return 0;
}
