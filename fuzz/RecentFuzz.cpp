// "Recent.lst": any file reads without a crash; every line, old form or
// new, gives a complaint whose line holds no line break and reads back as
// the same line; the list operations stay within the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/Templates.h"

namespace {

void CheckLine(const std::string& Line) {
  using namespace sievra;
  TComplaint c;
  c.LoadFromString(Line);
  if (c.UserTemplates.Count() != c.UserRecipients.Count() || c.FoundIn.Count() != c.UserRecipients.Count() ||
      c.AdminTemplates.Count() != c.AdminRecipients.Count() ||
      c.OtherTemplates.Count() != c.OtherRecipients.Count())
    std::abort();
  if (c.State != csComplaint && c.State != csErrorMessage) std::abort();
  std::string saved = c.SaveToString();
  for (char ch : saved)
    if (static_cast<unsigned char>(ch) < 32) std::abort();
  if (ConvertOldRecentLine(saved) != saved) std::abort();
  TComplaint back;
  back.LoadFromString(saved);
  if (back.SaveToString() != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TRecentComplaints recent;  // no complaints folder: nothing is written
  recent.MaxCount = 8;
  recent.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t n = recent.Count();
  for (size_t i = 0; i < n && i < 64; ++i) CheckLine(recent[i]);
  int index = -1;
  TStringList probe{"a@b.example.com", recent.FirstUserRecipient(0)};
  if (recent.FindByUsers(probe, index) ? (index < 0 || static_cast<size_t>(index) >= n)
                                       : static_cast<size_t>(index) != n)
    std::abort();
  recent.SwapWithFirst(static_cast<int>(n) - 1);
  recent.RemoveComplaint(static_cast<int>(n / 2));
  if (TComplaint* c = recent.GetComplaint(0)) recent.AddComplaint(*c);
  if (recent.Count() > static_cast<size_t>(recent.MaxCount) && recent.Count() > n) std::abort();
  return 0;
}
