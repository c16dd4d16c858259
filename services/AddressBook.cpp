// The address-book importers whose books are files, and the shared merge.
#include "services/AddressBook.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

#include "core/Base64.h"
#include "core/Filters.h"
#include "core/SvcString.h"
#include "rtl/Exceptions.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Calls F for every line of Text (CR LF, LF or CR ends a line).
template <class F>
void ForEachLine(std::string_view Text, F&& f) {
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = Text.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = Text.size();
    f(Text.substr(i, j - i));
    if (j < Text.size() && Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n') ++j;
    i = j + 1;
  }
}

bool StartsWithText(std::string_view S, std::string_view Head) {
  return S.size() >= Head.size() && SameText(S.substr(0, Head.size()), Head);
}

void AddCommaWords(std::string_view Text, TStringList& Out) {
  TStringList words;
  words.SetCommaText(Text);
  for (auto& w : words)
    if (!w.empty()) Out.Add(std::move(w));
}

// A friend filter of one address: what the merge compares new addresses
// with. Domain friends and pattern kinds other than the importer's own are
// left out: they are never similar to an imported address.
bool IsAddressFriend(const TFilter& f) {
  return f.FilterType == ftFriend && f.Condition1 == fcEquals && f.Condition2 == fcEndsWith;
}

// The addresses of the friends, whatever their letter case: each new address
// is looked up, not compared with every filter. An open-addressing table of
// views into texts that outlive it (the friends' patterns, the importer's
// lines), so that a look-up allocates nothing; its slots are 8 bytes, so
// that the table of a large book stays in the processor's cache.
class TFriendAddresses {
public:
  TFriendAddresses(const TFilterList& List, size_t More) {
    const std::vector<TFilter*>& friends = List.TypeList(ftFriend);
    const size_t expected = friends.size() + More;
    size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.resize(capacity);
    entries_.reserve(expected);
    for (const TFilter* f : friends)
      if (IsAddressFriend(*f)) Insert(f->Pattern1, f->Pattern2);
  }
  // False when the address is there already. The texts must outlive the set.
  bool Insert(std::string_view User, std::string_view Domain) {
    if (2 * (entries_.size() + 1) > slots_.size()) Grow();
    const uint64_t hash = Hash(User, Domain);
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    size_t i = hash & (slots_.size() - 1);
    for (; slots_[i].entry; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].tag != tag) continue;
      const TEntry& e = entries_[slots_[i].entry - 1];
      if (SameText(e.user, User) && SameText(e.domain, Domain)) return false;
    }
    entries_.push_back({hash, User, Domain});
    slots_[i] = {tag, static_cast<uint32_t>(entries_.size())};
    return true;
  }

private:
  struct TSlot {
    uint32_t tag = 0;    // the hash's high half
    uint32_t entry = 0;  // 1 + the index in entries_; 0: empty
  };
  struct TEntry {
    uint64_t hash;
    std::string_view user, domain;
  };
  std::vector<TSlot> slots_;
  std::vector<TEntry> entries_;

  // FNV-1a over the address in small letters.
  static uint64_t Hash(std::string_view User, std::string_view Domain) {
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](std::string_view Part) {
      for (char c : Part) h = (h ^ static_cast<uint8_t>(LoCase(c))) * 1099511628211ull;
    };
    add(User);
    h = (h ^ '@') * 1099511628211ull;
    add(Domain);
    // Folded, so that the table's index (its low bits) sees every bit.
    return h ^ (h >> 29);
  }
  void Grow() {
    std::vector<TSlot> slots(slots_.size() * 2);
    slots_.swap(slots);
    for (uint32_t n = 1; n <= entries_.size(); ++n) {
      const uint64_t hash = entries_[n - 1].hash;
      size_t i = hash & (slots_.size() - 1);
      while (slots_[i].entry) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = {static_cast<uint32_t>(hash >> 32), n};
    }
  }
};

// Consecutive blanks and tabs.
std::string_view SkipBlanks(std::string_view S) {
  size_t i = 0;
  while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
  return S.substr(i);
}

[[noreturn]] void RaiseOpenError() { throw Exception(sAbOpenError); }

}  // namespace

// ---- readers ----

void ReadLdifAddresses(std::string_view Text, TStringList& Out) {
  ForEachLine(Text, [&](std::string_view line) {
    if (!StartsWithText(line, "mail:")) return;
    std::string_view value = line.substr(5);
    if (!value.empty() && value[0] == ':') {
      Out.Add(Trim(TBase64().DecodeString(SkipBlanks(value.substr(1)))));
      return;
    }
    Out.Add(Trim(SkipBlanks(value)));
  });
}

void ReadCsvAddresses(std::string_view Text, TStringList& Out) {
  bool first = true;
  ForEachLine(Text, [&](std::string_view line) {
    if (first) {
      first = false;
      return;
    }
    AddCommaWords(line, Out);
  });
}

void ReadEudoraAliases(std::string_view Text, TStringList& Out) {
  ForEachLine(Text, [&](std::string_view line) {
    if (StartsWithText(line, "alias ")) AddCommaWords(line.substr(6), Out);
  });
}

void ReadTextLines(std::string_view Text, TStringList& Out) {
  ForEachLine(Text, [&](std::string_view line) { Out.Add(std::string(line)); });
}

bool ReadPmrAddresses(std::string_view Data, TStringList& Out) {
  constexpr size_t head = 128, record = 458, offset = 342;
  if (Data.size() < head || (Data.size() - head) % record != 0) return false;
  for (size_t r = head; r < Data.size(); r += record) {
    std::string_view field = Data.substr(r + offset, record - offset);
    field = field.substr(0, field.find('\0'));
    if (!field.empty()) Out.Add(std::string(field));
  }
  return true;
}

void ReadMabAddresses(std::string_view Text, TStringList& Out) {
  size_t i = 0;
  while ((i = Text.find('(', i)) != std::string_view::npos) {
    size_t j = Text.find(')', i + 1);
    if (j == std::string_view::npos) break;
    std::string_view run = Text.substr(i + 1, j - i - 1);
    if (run.find('@') != std::string_view::npos) {
      size_t eq = run.find('=');
      if (eq != std::string_view::npos) run = run.substr(eq + 1);
      Out.Add(std::string(run));
    }
    i = j + 1;
  }
}

TStringList ListMAPIProfiles(TRegistryStore& Registry, bool WindowsNT) {
  TStringList profiles;
  TRegistry reg(Registry, TRootKey::CurrentUser);
  if (reg.OpenKeyReadOnly(WindowsNT
                              ? "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
                              : "\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles"))
    for (auto& name : reg.GetKeyNames()) profiles.Add(std::move(name));
  return profiles;
}

// ---- TAddressBook ----

namespace {

// The state of a filter list before an import adds to it: a failed save
// takes the additions back, so the list (and its next save) is as if the
// import never ran.
class TImportUndo {
public:
  explicit TImportUndo(TFilterList& List) : list_(List), nextId_(List.NextID), modified_(List.Modified) {}
  void Added(const TFilter* Filter) { added_.insert(Filter); }
  void TakeBack() {
    std::vector<int> indexes;
    indexes.reserve(added_.size());
    for (size_t i = 0; i < list_.Count(); ++i)
      if (added_.count(list_.GetItem(i))) indexes.push_back(static_cast<int>(i));
    const bool autoSave = list_.AutoSave;
    list_.AutoSave = false;
    list_.DeleteMany(std::move(indexes));
    list_.AutoSave = autoSave;
    list_.NextID = nextId_;
    list_.Modified = modified_;
    added_.clear();
  }

private:
  TFilterList& list_;
  std::array<uint32_t, FilterTypeSlots> nextId_;
  bool modified_;
  std::unordered_set<const TFilter*> added_;
};

}  // namespace

void TAddressBook::GetErrorText(int, std::string&) {}
void TAddressBook::Export() {}
void TAddressBook::Locate() {}
void TAddressBook::Open() {}
void TAddressBook::Close() {}
void TAddressBook::Import() {}

bool TAddressBook::Merge() {
  // The valid addresses move up in one pass (a book of names and numbers
  // drops most of its lines; erasing each would move the rest every time).
  auto& lines = Items();
  size_t kept = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view bare = TrimView(StripAngleBracketsView(TrimView(lines[i])));
    if (!IsValidEmailAddress(bare)) continue;
    if (bare.size() != lines[i].size())
      lines[kept] = std::string(bare);
    else if (kept != i)
      lines[kept] = std::move(lines[i]);
    ++kept;
  }
  lines.resize(kept);
  if (!Filters) return true;
  Added = 0;
  TooLong = 0;
  // Views into the lines: they stay as they are until the merge ends.
  TFriendAddresses known(*Filters, lines.size());
  TImportUndo undo(*Filters);
  for (const std::string& address : lines) {
    std::string_view user = AddressUserPartView(address), domain = AddressDomainPartView(address);
    if (user.size() > FilterPatternMax || domain.size() > FilterPatternMax) {
      ++TooLong;
      continue;
    }
    if (OwnAddress && OwnAddress(address)) continue;
    if (!known.Insert(user, domain)) continue;
    auto f = std::make_unique<TFriendFilter>();
    f->SetPattern1(user);
    f->SetPattern2(domain);
    f->Origin = foUser;
    undo.Added(f.get());
    Filters->Add(std::move(f));
    ++Added;
  }
  try {
    Filters->Save();
  } catch (const std::exception&) {
    undo.TakeBack();
    Added = 0;
    return false;
  }
  Clear();
  return true;
}

void TAddressBook::MergeOrRaise() {
  if (!Merge()) throw Exception(sAbImportError);
}

std::string TAddressBook::ReadBook(const std::string& FileName) {
  std::string data;
  if (!ReadFileBytes(FileName, data)) RaiseOpenError();
  return data;
}

void TAddressBook::MergeFriendsFile(std::string_view Data) {
  TFilterList saved;
  saved.AutoSave = false;
  try {
    saved.LoadFromString(Data);
  } catch (const std::exception&) {
    RaiseOpenError();
  }
  Added = 0;
  if (!Filters) return;
  TFriendAddresses known(*Filters, saved.TypeList(ftFriend).size());
  // Similar filters looked up in an index, not a scan of the list per friend.
  TSimilarIndex similar(*Filters);
  TImportUndo undo(*Filters);
  for (const TFilter* f : saved.TypeList(ftFriend)) {
    auto* source = dynamic_cast<const TFriendFilter*>(f);
    if (!source) continue;
    // A friend of one address or of a whole domain; anything else in a file
    // from elsewhere is not a friend the user could have saved.
    const bool address = source->Condition1 == fcEquals && source->Condition2 == fcEndsWith;
    const bool domain = source->Condition1 == fcNone && source->Condition2 == fcEndsWith;
    if (address ? !IsValidEmailAddress(source->Pattern1 + "@" + source->Pattern2)
                : !(domain && IsValidDomain(source->Pattern2)))
      continue;
    if (address && OwnAddress && OwnAddress(source->Pattern1 + "@" + source->Pattern2)) continue;
    auto copy = std::make_unique<TFriendFilter>(*source);
    copy->Origin = foUser;
    copy->UpdateNumber = 0;
    copy->Action = faAccept;
    copy->SetFlag(ffPrePass, false);
    copy->Hits = 0;
    if (similar.Find(*copy)) continue;
    // Views into the copy's patterns: the list keeps the copy where it is.
    if (address && !known.Insert(copy->Pattern1, copy->Pattern2)) continue;
    TFilter* raw = copy.get();
    undo.Added(raw);
    Filters->Add(std::move(copy));
    similar.Insert(raw);
    ++Added;
  }
  try {
    Filters->Save();
  } catch (const std::exception&) {
    undo.TakeBack();
    Added = 0;
    throw Exception(sAbImportError);
  }
}

// ---- TEudoraAdrBok ----

TEudoraAdrBok::TEudoraAdrBok() : SearchFolders{"C:\\Program Files\\Qualcomm\\Eudora Mail\\", "C:\\Eudora\\"} {}

std::vector<std::string> TEudoraAdrBok::BooksOfIni(std::string_view Ini) {
  std::vector<std::string> books{"Eudora Nicknames"};
  bool inSection = false;
  ForEachLine(Ini, [&](std::string_view raw) {
    std::string line = Trim(raw);
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      inSection = close != std::string::npos && SameText(Trim(line.substr(1, close - 1)), "DirectoryServices");
      return;
    }
    if (!inSection) return;
    const std::string_view marker = "Eudora Address Book:";
    size_t at = LowerCase(line).find(LowerCase(marker));
    if (at == std::string::npos) return;
    std::string book = Trim(line.substr(at + marker.size()));
    if (!book.empty()) books.push_back(std::move(book));
  });
  return books;
}

void TEudoraAdrBok::Locate() {
  TAddressBook::Locate();
  for (const std::string& folder : SearchFolders) {
    if (folder.empty()) continue;
    std::string ini;
    if (!ReadFileBytes(JoinPath(folder, "EUDORA.INI"), ini)) continue;
    Folder = folder;
    Books.Clear();
    for (auto& b : BooksOfIni(ini)) Books.Add(std::move(b));
    if (Book.empty()) Book = Books[0];
    return;
  }
  throw Exception(sAbNotFound);
}

void TEudoraAdrBok::Open() {
  if (Book.empty() || SameText(Book, "Eudora Nicknames"))
    bookFile_ = JoinPath(Folder, "nndbase.txt");
  else
    bookFile_ = JoinPath(JoinPath(Folder, "Nickname"), Book + ".txt");
  if (!FileExists(bookFile_)) throw Exception(sAbNotFound);
}

void TEudoraAdrBok::Import() {
  if (bookFile_.empty()) Open();
  Clear();
  ReadEudoraAliases(ReadBook(bookFile_), *this);
  const std::string nicknames = JoinPath(Folder, "Nickname");
  for (const std::string& name : ListFiles(nicknames, "*.txt"))
    ReadEudoraAliases(ReadBook(JoinPath(nicknames, name)), *this);
  MergeOrRaise();
}

// ---- TPegasus ----

void TPegasus::Locate() {
  TAddressBook::Locate();
  if (Folder.empty() && Registry) {
    TRegistry reg(*Registry, TRootKey::CurrentUser);
    if (reg.OpenKeyReadOnly("\\Software\\Pegasus Mail\\Mailbox")) Folder = reg.ReadString("");
  }
  while (!Folder.empty() && (Folder.back() == '\\' || Folder.back() == '/')) Folder.pop_back();
  if (Folder.empty() || !DirectoryExists(Folder)) throw Exception(sAbNotFound);
  Books.Clear();
  for (const std::string& sub : ListFolders(Folder))
    if (!ListFiles(JoinPath(Folder, sub), "*.pmr").empty()) Books.Add(sub);
  if (Books.Empty()) throw Exception(sAbNotFound);
  if (Book.empty()) Book = Books[0];
}

void TPegasus::Import() {
  const std::string folder = Book.empty() ? Folder : JoinPath(Folder, Book);
  Clear();
  for (const std::string& name : ListFiles(folder, "*.pmr"))
    if (!ReadPmrAddresses(ReadBook(JoinPath(folder, name)), *this)) {
      Clear();
      RaiseOpenError();
    }
  MergeOrRaise();
}

// ---- TNAB ----

double TNAB::ParseVersion(std::string_view Value) {
  std::string t = Trim(Value);
  t = t.substr(0, t.find(' '));
  double v = 0, scale = 0;
  bool digits = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0)
        v = v * 10 + (c - '0');
      else
        v += (c - '0') * (scale /= 10);
      if (v > 1e6) return 0;
    } else if (c == '.' && scale == 0) {
      scale = 1;
    } else {
      break;
    }
  }
  return digits ? v : 0;
}

std::string TNAB::ErrorText(int Code) {
  switch (Code) {
    case 4: return LoadStr(sNabNotFound);
    case 5: return LoadStr(sNabPermission);
    case 6: return LoadStr(sNabDiskFull);
    case 7: return LoadStr(sNabUserName);
    case 8: return LoadStr(sNabInvalid);
    case 9: return LoadStr(sNabFileNotFound);
    default: return LoadStr(sNabFailed) + IntToStr(Code);
  }
}

void TNAB::GetErrorText(int Code, std::string& Text) { Text = ErrorText(Code); }

std::string TNAB::RunningWarning() { return LoadStr(sNabRunning) + "\r\r" + LoadStr(sNabRestart); }

std::string TNAB::ExportFile() const { return JoinPath(Folder, "NAB.ldif"); }

void TNAB::Locate() {
  TAddressBook::Locate();
  Version = 0;
  std::string navigator = "\\Software\\Netscape\\Netscape Navigator";
  if (Registry) {
    TRegistry reg(*Registry, TRootKey::LocalMachine);
    if (reg.OpenKeyReadOnly("\\Software\\Netscape\\Netscape 6") && reg.ValueExists("CurrentVersion"))
      Version = 6;
    else if (reg.OpenKeyReadOnly(navigator) && reg.ValueExists("CurrentVersion"))
      Version = ParseVersion(reg.ReadString("CurrentVersion"));
  }
  if (Version >= 6) {
    Folder = JoinPath(UserProfile, "Application Data\\Mozilla\\Profiles");
    Books.Clear();
    std::vector<std::string> profiles = ListFolders(Folder);
    std::sort(profiles.begin(), profiles.end());
    for (const std::string& p : profiles)
      if (!p.empty() && p[0] != '.') Books.Add(p);
    if (Books.Empty()) throw Exception(sAbNotFound);
    if (Book.empty()) Book = Books[0];
    return;
  }
  // The earlier versions are read through the system: without it, or
  // without Netscape at all, there is nothing to open.
  if (Version <= 0 || !System) RaiseOpenError();
  // The user profiles: the sub-keys of "Users" (below "biff" before 4.5),
  // the current one ("CurrentUser") first.
  const std::string users = Version < 4.5 ? navigator + "\\biff" : navigator;
  std::string current;
  std::vector<std::string> names;
  {
    TRegistry reg(*Registry, TRootKey::LocalMachine);
    if (reg.OpenKeyReadOnly(users)) {
      if (reg.ValueExists("CurrentUser")) current = reg.ReadString("CurrentUser");
      reg.CloseKey();
    }
    if (reg.OpenKeyReadOnly(users + "\\Users")) names = reg.GetKeyNames();
  }
  std::sort(names.begin(), names.end());
  Books.Clear();
  if (!current.empty()) Books.Add(current);
  for (const std::string& n : names)
    if (!SameText(n, current)) Books.Add(n);
  if (Book.empty() && !Books.Empty()) Book = Books[0];
  if (Version >= 4.5) {
    System->LoadExportLibrary();
    if (System->NetscapeRunning() && OnMessage) OnMessage(RunningWarning());
  }
}

void TNAB::Open() {
  bookFile_.clear();
  if (Version < 6) {
    if (!System) RaiseOpenError();
    if (Version >= 4.5) {
      System->OpenProfile(Book);
      libraryOpen_ = true;
    }
    return;
  }
  const std::string profile = JoinPath(Folder, Book.empty() ? (Books.Empty() ? "" : Books[0]) : Book);
  std::vector<std::string> subs = ListFolders(profile);
  std::sort(subs.begin(), subs.end());
  for (const std::string& sub : subs) {
    const std::string file = JoinPath(JoinPath(profile, sub), "abook.mab");
    if (FileExists(file)) {
      bookFile_ = file;
      return;
    }
  }
  RaiseOpenError();
}

void TNAB::Export() {
  if (!System) RaiseOpenError();
  // A stale export of an earlier run must not pass for this one.
  RemoveFile(ExportFile());
  if (Version >= 4.5)
    System->ExportLDIF(ExportFile());
  else
    System->RunExport(ExportFile());
}

void TNAB::Close() {
  if (libraryOpen_ && System) System->CloseLibrary();
  libraryOpen_ = false;
}

void TNAB::Import() {
  Clear();
  if (Version < 6) {
    Export();
    std::string data;
    const bool read = ReadFileBytes(ExportFile(), data);
    // Only the program's own export file is deleted.
    RemoveFile(ExportFile());
    if (!read) RaiseOpenError();
    ReadLdifAddresses(data, *this);
    MergeOrRaise();
    return;
  }
  if (bookFile_.empty()) Open();
  ReadMabAddresses(ReadBook(bookFile_), *this);
  MergeOrRaise();
}

// ---- TTextFile ----

const char* const TTextFile::DialogFilter =
    "Microsoft Outlook (*.csv)|*.CSV|Netscape Communicator (*.ldif)|*.LDIF|Eudora (*.txt)|*.TXT|"
    "Text files (*.txt)|*.TXT|Sievra (*.dat)|*.DAT";

void TTextFile::Import() {
  const std::string data = ReadBook(Folder);
  Clear();
  switch (FileType) {
    case 1: ReadCsvAddresses(data, *this); break;
    // The user's own file: read, never deleted.
    case 2: ReadLdifAddresses(data, *this); break;
    case 3: ReadEudoraAliases(data, *this); break;
    case 4: ReadTextLines(data, *this); break;
    case 5: MergeFriendsFile(data); return;
    default: RaiseOpenError();
  }
  MergeOrRaise();
}

// ---- TSievra ----

void TSievra::Import() { MergeFriendsFile(ReadBook(JoinPath(Folder, "Friends.dat"))); }

}  // namespace sievra
