// The address-book readers: LDIF, CSV, Eudora alias lines, plain text,
// ".pmr" files, "abook.mab", a saved Friends list merged into a filter
// list, the books an "EUDORA.INI" names and Netscape's version value. The
// first byte picks the reader; any input ends safely, a reader never yields
// more candidates than its input can hold, and after the merge's cleaning
// every line is a valid address.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Filters.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/AddressBook.h"

namespace {

using namespace sievra;

// The saved Friends list of a file from elsewhere merged into a list that
// holds one friend and one sender filter of the user: only valid friends of
// an address or a domain are added, each as the user's own accepting friend
// without the pre-pass bit, and the user's filters stay as they were.
struct TFriendsBook : TAddressBook {
  using TAddressBook::MergeFriendsFile;
};

void SavedFriendsList(const std::string& Data) {
  static const std::string file = "/tmp/sievra-abook-fuzz-" + std::to_string(::getpid()) + ".dat";
  TFilterList list;
  list.AutoSave = false;
  list.FileName = file;
  auto mine = std::make_unique<TFriendFilter>();
  mine->SetPattern1("me");
  mine->SetPattern2("example.com");
  mine->Origin = foUser;
  const TFilter* own[2] = {mine.get(), nullptr};
  list.Add(std::move(mine));
  auto sender = std::make_unique<TSenderFilter>();
  sender->Condition1 = fcEquals;
  sender->SetPattern1("spam");
  sender->SetPattern2("junk.com");
  sender->Origin = foUser;
  own[1] = sender.get();
  list.Add(std::move(sender));
  TFriendsBook book;
  book.Filters = &list;
  try {
    book.MergeFriendsFile(Data);
  } catch (const std::exception&) {
    if (list.Count() != 2) std::abort();  // a file that cannot be read adds nothing
    return;
  }
  if (list.Count() != 2 + static_cast<size_t>(book.Added)) std::abort();
  int user = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TFilter& f = *list[i];
    if (&f == own[0] || &f == own[1]) {
      if (f.Origin != foUser || f.Pattern1 != (&f == own[0] ? "me" : "spam")) std::abort();
      ++user;
      continue;
    }
    if (f.FilterType != ftFriend || f.Origin != foUser || f.Action != faAccept || f.HasFlag(ffPrePass) ||
        f.UpdateNumber != 0)
      std::abort();
    const bool address = f.Condition1 == fcEquals && f.Condition2 == fcEndsWith;
    const bool domain = f.Condition1 == fcNone && f.Condition2 == fcEndsWith;
    if (address ? !IsValidEmailAddress(f.Pattern1 + "@" + f.Pattern2) : !(domain && IsValidDomain(f.Pattern2)))
      std::abort();
  }
  if (user != 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 6: SavedFriendsList(text); return 0;
    case 7: {
      const auto books = TEudoraAdrBok::BooksOfIni(text);
      if (books.empty() || books[0] != "Eudora Nicknames") std::abort();
      for (size_t i = 1; i < books.size(); ++i)
        if (books[i].empty() || books[i].size() > text.size()) std::abort();
      return 0;
    }
    case 8: {
      const double v = TNAB::ParseVersion(text);
      if (!std::isfinite(v) || v < 0 || v > 1e7) std::abort();
      return 0;
    }
    default: break;
  }
  TAddressBook book;
  switch (data[0] % 9) {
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
