// Complaint template files: any bytes read in one of the two formats, and
// the file written from what was read reads back as the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/Templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TTemplate t;
  t.Name = "Fuzz";
  t.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (t.Version < 1 && !t.InclHeaders) std::abort();  // the old format includes the headers
  std::string image = t.SaveToText();
  if (t.Version != TemplateVersion) std::abort();
  TTemplate again;
  again.Name = "Fuzz";
  again.LoadFromText(image);
  if (again.Version != TemplateVersion || again.Response != t.Response || again.InclSubject != t.InclSubject ||
      again.InclHeaders != t.InclHeaders || again.InclText != t.InclText ||
      again.Subject != BlankControlChars(t.Subject) || again.Sender != BlankControlChars(t.Sender) ||
      again.Cc != BlankControlChars(t.Cc) || again.Text.Items() != t.Text.Items())
    std::abort();
  if (again.SaveToText() != image) std::abort();
  return 0;
}
