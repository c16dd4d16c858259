// Header look-ups over any header lines: every question the filters ask,
// including the Received parser, answers without a crash; hosts taken with
// ValidOnly are valid domains or dotted quads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Headers.h"
#include "core/SvcString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TStringList lines;
  lines.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  THeaders h;
  for (const auto& l : lines) h.Add(l);
  TStringList values;
  // k also takes HeaderKindCount and HeaderKindCount + 1, values at and past the count.
  for (int k = 0; k <= HeaderKindCount + 1; ++k) {
    for (bool valid : {false, true}) {
      bool any = h.GetKindValues(THeaderKind(k), values, valid);
      // The return value must say exactly whether any values were produced.
      if (any != !values.Empty()) std::abort();
    }
    h.NormalizedValue(h.IndexOfKind(THeaderKind(k)), THeaderKind(k));
  }
  for (size_t i = 0; i < h.Count(); ++i) {
    values.Clear();
    // With the last argument true, every host returned must pass IsValidDomain; with false, they
    // only need to be non-empty.
    h.ParseReceived(static_cast<int>(i), values, true);
    for (const auto& v : values)
      if (v.empty() || !IsValidDomain(v)) std::abort();
    values.Clear();
    h.ParseReceived(static_cast<int>(i), values, false);
    for (const auto& v : values)
      if (v.empty()) std::abort();
    std::string name = h.GetName(static_cast<int>(i));
    int found = h.IndexOfName(name);
    if (!name.empty() && found < static_cast<int>(i)) std::abort();
  }
  if (h.Count() > 0) {
    std::string name = h.GetName(0);
    // The loop body is empty: it only walks FindFirst and FindNext over the headers that share the
    // first header's name.
    for (int i = h.FindFirst(name); i >= 0; i = h.FindNext()) {
    }
    h.TextWithoutStatus();
    h.UpdateKinds();
    h.Extract(name);
    h.RemoveAll("Received");
    // After RemoveAll, Exists must find no Received header.
    if (h.Exists("Received")) std::abort();
  }
  return 0;
}
