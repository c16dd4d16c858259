// The address-book readers: LDIF, CSV, Eudora alias lines, plain text,
// ".pmr" files and "abook.mab". The first byte picks the reader; any input
// ends safely, a reader never yields more candidates than its input can
// hold, and after the merge's cleaning every line is a valid address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/SvcString.h"
#include "services/AddressBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TAddressBook book;
  switch (data[0] % 6) {
    case 0: ReadLdifAddresses(text, book); break;
    case 1: ReadCsvAddresses(text, book); break;
    case 2: ReadEudoraAliases(text, book); break;
    case 3: ReadTextLines(text, book); break;
    case 4: {
      const bool ok = ReadPmrAddresses(text, book);
      if (ok != (text.size() >= 128 && (text.size() - 128) % 458 == 0)) std::abort();
      if (ok && book.Count() > (text.size() - 128) / 458) std::abort();
      for (const auto& a : book)
        if (a.empty() || a.size() > 116 || a.find('\0') != std::string::npos) std::abort();
      break;
    }
    default:
      ReadMabAddresses(text, book);
      for (const auto& a : book)
        if (a.find(')') != std::string::npos) std::abort();
      break;
  }
  if (book.Count() > text.size() + 1) std::abort();
  // Without a filter list the merge only cleans the lines.
  if (!book.Merge()) std::abort();
  for (const auto& a : book)
    if (!IsValidEmailAddress(a)) std::abort();
  return 0;
}
