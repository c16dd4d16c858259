// The readers of other programs' address books and the merge into the
// Friends list.
#include "services/AddressBook.h"

#include <gtest/gtest.h>

#include "core/Base64.h"
#include "core/Filters.h"
#include "rtl/Exceptions.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using sievra::test::TempFolder;

namespace {

// Copies the items so EXPECT_EQ can compare and print them.
std::vector<std::string> Lines(const TStringList& l) { return l.Items(); }

// Builds a PMR image: a 128-byte head, then one 458-byte record per address. Each record has 342
// filler bytes, then a 116-byte address field padded with NUL. Two addresses give 128 + 2 * 458 =
// 1044 bytes, and a longer address is cut to 116 characters.
std::string Pmr(const std::vector<std::string>& Addresses) {
  std::string data(128, 'H');
  for (const std::string& a : Addresses) {
    std::string rec(458, '\0');
    for (size_t i = 0; i < 342; ++i) rec[i] = 'x';  // name fields before the address
    rec.replace(342, std::min<size_t>(a.size(), 116), a.substr(0, 116));
    data += rec;
  }
  return data;
}

std::vector<std::string> Friends(const TFilterList& List) {
  std::vector<std::string> out;
  // Each friend is shown as Pattern1@Pattern2, in list order.
  for (const TFilter* f : List.TypeList(ftFriend)) out.push_back(f->Pattern1 + "@" + f->Pattern2);
  return out;
}

// A filter list saved in a temporary folder, with one friend of the user's.
struct Book {
  TempFolder tmp;
  TFilterList filters;
  Book() {
    filters.FileName = tmp / "Filters.dat";
    auto f = std::make_unique<TFriendFilter>();
    f->SetPattern1("old");
    f->SetPattern2("friend.org");
    f->Origin = foUser;
    filters.Add(std::move(f));
    filters.Save();
  }
  // The filters as the program would load them next time.
  std::vector<std::string> Saved() {
    // Loads a new list from the same file, so the checks cover what was written, not the list in
    // memory.
    TFilterList again;
    again.FileName = filters.FileName;
    again.LoadFromFile();
    return Friends(again);
  }
};

}  // namespace

TEST(AddressBookReaders, LdifTakesMailLinesInAnyCaseAndDecodesBase64) {
  const std::string text = "dn: cn=Bob,mail=bob@x.com\r\n"
                           "cn: nobody@cn-line.com\r\n"
                           "mail: bob@x.com\r\n"
                           "MAIL:carol@y.org\n"
                           "Mail:   \tdave@z.net  \r"
                           "mailer: not@taken.com\n"
                           "mail:: " + TBase64().EncodeString("eve@w.info") + "\n"
                           "mail:";
  TStringList out;
  ReadLdifAddresses(text, out);
  // Only lines whose attribute is exactly "mail" count, in any letter case; "dn:", "cn:" and
  // "mailer:" lines are ignored. Blanks around the value are trimmed, a lone CR ends a line, and
  // "mail::" values are base64-decoded. The final bare "mail:" gives an empty entry.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"bob@x.com", "carol@y.org", "dave@z.net", "eve@w.info", ""}));
}

TEST(AddressBookReaders, CsvDropsTheFirstLineAndKeepsQuotedCommas) {
  TStringList out;
  ReadCsvAddresses("Name,E-mail Address\r\nhead@skip.com\r\n", out);  // line 2 is data
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"head@skip.com"}));
  out.Clear();
  // Each non-empty field is one entry. Quoted fields keep their commas and lose the quotes, and
  // the line ",," adds nothing.
  ReadCsvAddresses("Name,E-mail\r\n\"Smith, John\",john@x.com,\"a@b.com, c@d.com\"\r\n,,\r\n", out);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"Smith, John", "john@x.com", "a@b.com, c@d.com"}));
  out.Clear();
  ReadCsvAddresses("only a header line", out);
  // A file with only its header line gives no entries.
  EXPECT_TRUE(out.Empty());
}

TEST(AddressBookReaders, EudoraTakesTheWordsOfAliasLines) {
  TStringList out;
  ReadEudoraAliases("alias bob bob@x.com\r\n"
                    "ALIAS team a@b.com, c@d.com,e@f.com\r\n"
                    "note bob <name:Bob>\r\n"
                    "aliased x@y.com\r\n"
                    "alias\r\n",
                    out);
  // Lines starting with "alias" in any case yield their words, split on spaces and commas. "note",
  // "aliased" and a bare "alias" give nothing. Alias names such as "bob" are kept here, and the
  // merge drops them later.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"bob", "bob@x.com", "team", "a@b.com", "c@d.com", "e@f.com"}));
}

TEST(AddressBookReaders, PmrFilesByTheirSize) {
  struct Case {
    const char* name;
    std::string data;
    bool ok;
    std::vector<std::string> addresses;
  };
  std::string noNul = Pmr({"a@b.com"});
  // 110 'u' plus "@x.com" is 116 characters, so the address fills its field with no NUL to end it.
  noNul.replace(128 + 342, 116, std::string(110, 'u') + "@x.com");  // fills the field, no NUL
  // A file is read only when its size is 128 plus whole records. 130, 127 and 128 + 458 + 400
  // bytes all fail, and the cut one returns no address even though its first record is whole. An
  // empty address field is skipped.
  const Case cases[] = {
      {"two records", Pmr({"a@b.com", "c@d.com"}), true, {"a@b.com", "c@d.com"}},
      {"an empty address", Pmr({"", "c@d.com"}), true, {"c@d.com"}},
      {"head only", std::string(128, 'H'), true, {}},
      {"130 bytes", std::string(130, 'H'), false, {}},
      {"short of the head", std::string(127, 'H'), false, {}},
      {"a record cut short", Pmr({"a@b.com", "c@d.com"}).substr(0, 128 + 458 + 400), false, {}},
      {"no NUL in the field", noNul, true, {std::string(110, 'u') + "@x.com"}},
  };
  for (const Case& c : cases) {
    TStringList out;
    EXPECT_EQ(ReadPmrAddresses(c.data, out), c.ok) << c.name;
    EXPECT_EQ(Lines(out), c.addresses) << c.name;
  }
}

TEST(AddressBookReaders, MabRunsWithAnAt) {
  TStringList out;
  ReadMabAddresses("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
                   "(B8=bob@x.com)(B9=Bob)[1(^80=0)]\n(C1=carol@y.org)(nobody@z.net)(D2=x=y@w.com)(open@end",
                   out);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"bob@x.com", "carol@y.org", "nobody@z.net", "x=y@w.com"}));
}

TEST(AddressBookMerge, AddsNewFriendsOnceAndSavesTheList) {
  Book b;
  TAddressBook book;
  book.Filters = &b.filters;
  // Addresses this predicate accepts belong to the user and are never added.
  book.OwnAddress = [](std::string_view a) { return SameText(a, "me@home.net"); };
  const std::string longUser(51, 'u');
  // 47 + ".com" gives 51 characters, one over the limit the 50-character address below still
  // meets.
  const std::string longDomain = std::string(47, 'd') + ".com";  // 51 characters
  for (const char* line : {"  <new@friend.org> ", "New@Friend.ORG", "old@friend.org", "OLD@FRIEND.ORG",
                           "me@home.net", "ME@Home.Net", "not an address", "", "@x.com", "x@"})
    book.Add(line);
  book.Add(longUser + "@x.com");
  book.Add("y@" + longDomain);
  book.Add(std::string(50, 'u') + "@" + std::string(46, 'd') + ".com");  // exactly 50 each
  ASSERT_TRUE(book.Merge());
  EXPECT_EQ(book.Added, 2);
  EXPECT_EQ(book.TooLong, 2);
  // A merge empties the book's pending lines.
  EXPECT_TRUE(book.Empty());
  // The new friend keeps the first spelling seen, with its blanks and angle brackets removed.
  const std::vector<std::string> expected{"old@friend.org", "new@friend.org",
                                          std::string(50, 'u') + "@" + std::string(46, 'd') + ".com"};
  EXPECT_EQ(Friends(b.filters), expected);
  EXPECT_EQ(b.Saved(), expected);
  for (const TFilter* f : b.filters.TypeList(ftFriend)) {
    EXPECT_EQ(f->Origin, foUser);
    EXPECT_EQ(f->Action, faAccept);
  }

  // The same book again adds nothing.
  book.Add("new@friend.org");
  // Angle brackets and letter case still match the existing friend.
  book.Add("<NEW@friend.org>");
  ASSERT_TRUE(book.Merge());
  EXPECT_EQ(book.Added, 0);
  EXPECT_EQ(b.Saved(), expected);
}

// A failed save takes the import back: the list holds what it held, its
// next save writes none of it, and a retry adds the addresses again.
TEST(AddressBookMerge, AFilterListThatCannotBeSavedFailsTheImport) {
  TFilterList friendsFile;
  friendsFile.AutoSave = false;
  auto pal = std::make_unique<TFriendFilter>();
  pal->SetPattern1("a");
  pal->SetPattern2("b.com");
  friendsFile.Add(std::move(pal));
  struct Case {
    const char* what;
    int fileType;  // of TTextFile; 0: a saved Friends list through TSievra
    std::string content;
    bool modifiedBefore;
  };
  const Case cases[] = {
      {"text file", 4, "a@b.com\r\n", false},
      {"text file over unsaved edits", 4, "a@b.com\r\n", true},
      {"saved Friends list", 0, friendsFile.SaveToString(0xff), false},
      {"saved Friends list over unsaved edits", 0, friendsFile.SaveToString(0xff), true},
  };
  for (const Case& c : cases) {
    Book b;
    const std::string good = b.filters.FileName;
    // The flag is set per case to check that a failed import restores it exactly.
    b.filters.Modified = c.modifiedBefore;
    // A failed import must not use up filter ids.
    const auto ids = b.filters.NextID;
    // The folder does not exist, so the save inside the import fails.
    b.filters.FileName = b.tmp / "missing-folder/Filters.dat";
    std::unique_ptr<TAddressBook> book;
    if (c.fileType) {
      auto text = std::make_unique<TTextFile>();
      text->FileType = c.fileType;
      text->Folder = b.tmp / "list.txt";
      book = std::move(text);
    } else {
      auto saved = std::make_unique<TSievra>();
      saved->Folder = b.tmp.Path();
      book = std::move(saved);
    }
    // The source goes where each kind reads it: list.txt for the text file, Friends.dat in Folder
    // for TSievra.
    ASSERT_TRUE(WriteFileBytes(c.fileType ? b.tmp / "list.txt" : b.tmp / "Friends.dat", c.content));
    book->Filters = &b.filters;
    // test::Raised gives the message of the exception the call throws.
    EXPECT_EQ(test::Raised([&] { book->Import(); }), "Unable to import the address book.") << c.what;
    EXPECT_EQ(Friends(b.filters), std::vector<std::string>{"old@friend.org"}) << c.what;
    EXPECT_EQ(b.filters.Modified, c.modifiedBefore) << c.what;
    EXPECT_EQ(b.filters.NextID, ids) << c.what;
    EXPECT_EQ(book->Added, 0) << c.what;
    // The save works again: the retry adds the address.
    b.filters.FileName = good;
    book->Import();
    EXPECT_EQ(book->Added, 1) << c.what;
    EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org", "a@b.com"})) << c.what;
  }
}

TEST(AddressBookKinds, TextFilesByType) {
  struct Case {
    int type;
    std::string text;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {1, "Name,E-mail\r\nBob,bob@x.com\r\n\"Carol, C\",carol@y.org\r\n", {"bob@x.com", "carol@y.org"}},
      {2, "dn: cn=Bob\r\nmail: bob@x.com\r\ncn: carol@y.org\r\n", {"bob@x.com"}},
      {3, "alias bob bob@x.com\r\nnote bob carol@y.org\r\n", {"bob@x.com"}},
      {4, "bob@x.com\r\n<carol@y.org>\r\nnonsense\r\n", {"bob@x.com", "carol@y.org"}},
  };
  for (const Case& c : cases) {
    Book b;
    TTextFile book;
    book.Filters = &b.filters;
    book.FileType = c.type;
    book.Folder = b.tmp / "export.txt";
    ASSERT_TRUE(WriteFileBytes(book.Folder, c.text));
    book.Import();
    std::vector<std::string> expected{"old@friend.org"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(b.Saved(), expected) << c.type;
    EXPECT_EQ(book.Added, static_cast<int>(c.added.size())) << c.type;
    // The user's own file stays, LDIF too.
    EXPECT_TRUE(FileExists(book.Folder)) << c.type;
  }
  Book b;
  TTextFile book;
  book.Filters = &b.filters;
  book.Folder = b.tmp / "absent.csv";
  // A file that does not exist raises the open error, here with FileType left at its default.
  EXPECT_EQ(test::Raised([&] { book.Import(); }), "Unable to open the address book.");
}

TEST(AddressBookKinds, SavedFriendsListAddsValidFriendsOnly) {
  TempFolder tmp;
  TFilterList saved;
  saved.AutoSave = false;
  auto add = [&](std::unique_ptr<TFilter> f, const char* user, const char* domain, TFilterOrigin origin,
                 TFilterAction action) {
    f->SetPattern1(user);
    f->SetPattern2(domain);
    f->Origin = origin;
    f->Action = action;
    saved.Add(std::move(f));
  };
  // A friend saved as an update with faKill is added as a user friend that accepts.
  add(std::make_unique<TFriendFilter>(), "pal", "mates.org", foUpdate, faKill);  // forced to a user friend
  add(std::make_unique<TFriendFilter>(), "old", "friend.org", foUser, faAccept);  // already a friend
  add(std::make_unique<TFriendFilter>(), "me", "home.net", foUser, faAccept);     // the user's own
  add(std::make_unique<TFriendFilter>(), "bad user", "x.com", foUser, faAccept);
  add(std::make_unique<TSenderFilter>(), "spam", "bad.com", foUser, faKill);     // not a friend
  // Condition1 fcNone with an empty user makes a friend for the whole domain, listed as
  // "@company.com".
  auto domain = std::make_unique<TFriendFilter>();
  domain->Condition1 = fcNone;
  add(std::move(domain), "", "company.com", foUser, faAccept);
  const std::string image = saved.SaveToString(0xff);

  Book b;
  ASSERT_TRUE(WriteFileBytes(b.tmp / "Friends.dat", image));
  TSievra book;
  book.Filters = &b.filters;
  book.Folder = b.tmp.Path();
  book.OwnAddress = [](std::string_view a) { return a == "me@home.net"; };
  book.Import();
  EXPECT_EQ(book.Added, 2);
  EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org", "pal@mates.org", "@company.com"}));
  EXPECT_EQ(b.filters.CountOfType(ftSender, 0xff), 0);
  for (const TFilter* f : b.filters.TypeList(ftFriend)) {
    EXPECT_EQ(f->Origin, foUser);
    EXPECT_EQ(f->Action, faAccept);
  }
  // A second import of the same file adds nothing.
  book.Import();
  EXPECT_EQ(book.Added, 0);

  // A saved list of the other file type, and a damaged one.
  TTextFile file;
  file.Filters = &b.filters;
  // FileType 5 reads the same saved list through TTextFile; every friend in it is already present,
  // so nothing is added.
  file.FileType = 5;
  file.OwnAddress = book.OwnAddress;
  file.Folder = b.tmp / "Friends.dat";
  file.Import();
  EXPECT_EQ(file.Added, 0);
  // A five-byte file is not a saved list: the import raises the open error, and the list keeps its
  // three friends.
  ASSERT_TRUE(WriteFileBytes(file.Folder, "short"));
  EXPECT_EQ(test::Raised([&] { file.Import(); }), "Unable to open the address book.");
  EXPECT_EQ(b.Saved().size(), 3u);
}

TEST(AddressBookKinds, PegasusMailboxFolders) {
  Book b;
  const std::string mailbox = b.tmp / "PMAIL";
  ASSERT_TRUE(ForceDirectories(JoinPath(mailbox, "USER1")));
  ASSERT_TRUE(ForceDirectories(JoinPath(mailbox, "EMPTY")));
  ASSERT_TRUE(ForceDirectories(JoinPath(mailbox, "USER2")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(mailbox, "USER1/ADDRBOOK.PMR"), Pmr({"a@b.com", "c@d.com"})));
  ASSERT_TRUE(WriteFileBytes(JoinPath(mailbox, "USER1/OTHER.PMR"), Pmr({"e@f.com"})));
  ASSERT_TRUE(WriteFileBytes(JoinPath(mailbox, "EMPTY/notes.txt"), "x"));
  // Two extra bytes break USER2's only PMR file. USER2 is still listed below, and only its import
  // fails.
  ASSERT_TRUE(WriteFileBytes(JoinPath(mailbox, "USER2/BROKEN.PMR"), Pmr({"g@h.com"}) + "xy"));
  TMemoryRegistry reg;
  {
    TRegistry r(reg, TRootKey::CurrentUser);
    ASSERT_TRUE(r.OpenKey("\\Software\\Pegasus Mail\\Mailbox", true));
    // The default value (empty name) holds the mailbox folder, here with a trailing backslash.
    r.WriteString("", mailbox + "\\");
  }
  TPegasus book;
  book.Filters = &b.filters;
  book.Registry = &reg;
  book.Locate();
  std::vector<std::string> books = book.Books.Items();
  std::sort(books.begin(), books.end());
  // EMPTY holds no PMR file, so it is not offered as a book.
  EXPECT_EQ(books, (std::vector<std::string>{"USER1", "USER2"}));

  book.Book = "USER2";
  EXPECT_EQ(test::Raised([&] { book.Import(); }), "Unable to open the address book.");
  EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org"}));  // nothing merged

  book.Book = "USER1";
  book.Import();
  EXPECT_EQ(book.Added, 3);
  EXPECT_EQ(b.Saved().size(), 4u);

  TPegasus none;
  TMemoryRegistry empty;
  none.Registry = &empty;
  // A registry without the Pegasus key raises the not-found error.
  EXPECT_EQ(test::Raised([&] { none.Locate(); }), "The address book was not found.");
}

TEST(AddressBookKinds, EudoraFolderBooksAndNicknameFiles) {
  Book b;
  const std::string eudora = b.tmp / "Eudora";
  ASSERT_TRUE(ForceDirectories(JoinPath(eudora, "Nickname")));
  // Only "Eudora Address Book:" entries in [DirectoryServices] name extra books. The same text
  // under [Settings] and the LDAP entry add none.
  ASSERT_TRUE(WriteFileBytes(JoinPath(eudora, "EUDORA.INI"),
                             "[Settings]\r\nx=Eudora Address Book:Not a book\r\n"
                             "[DirectoryServices]\r\nProtocol1=Eudora Address Book:Work\r\n"
                             "Protocol2=LDAP:somewhere\r\n[Other]\r\n"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(eudora, "nndbase.txt"), "alias bob bob@x.com\r\nnote bob <x>\r\n"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(eudora, "Nickname/Work.txt"), "alias boss boss@work.com, bob@x.com\r\n"));

  TEudoraAdrBok book;
  book.Filters = &b.filters;
  // The folders are searched in order; the first is absent, so Folder becomes the second.
  book.SearchFolders = {b.tmp / "NotInstalled", eudora};
  book.Locate();
  EXPECT_EQ(book.Folder, eudora);
  EXPECT_EQ(book.Books.Items(), (std::vector<std::string>{"Eudora Nicknames", "Work"}));

  book.Book = "Gone";
  EXPECT_EQ(test::Raised([&] { book.Open(); }), "The address book was not found.");
  book.Book = "Work";
  book.Open();
  book.Import();
  EXPECT_EQ(book.Added, 2);
  EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org", "boss@work.com", "bob@x.com"}));

  TEudoraAdrBok missing;
  missing.SearchFolders = {b.tmp / "NotInstalled"};
  EXPECT_EQ(test::Raised([&] { missing.Locate(); }), "The address book was not found.");
}

TEST(AddressBookKinds, NetscapeSixProfilesAndTheirBook) {
  struct Case {
    const char* value;
    double version;
  };
  // The leading number is read and the rest ignored; text without a leading digit gives 0.
  const Case versions[] = {{"4.7 (en)", 4.7}, {"4.51", 4.51}, {"6.2", 6.2}, {"", 0}, {"(en)", 0}, {"x4", 0}};
  for (const Case& c : versions) EXPECT_DOUBLE_EQ(TNAB::ParseVersion(c.value), c.version) << c.value;

  Book b;
  const std::string profiles = b.tmp / "User/Application Data/Mozilla/Profiles";
  // The ".hidden" profile is never offered below.
  ASSERT_TRUE(ForceDirectories(JoinPath(profiles, ".hidden/x.slt")));
  ASSERT_TRUE(ForceDirectories(JoinPath(profiles, "default/a1b2.slt")));
  ASSERT_TRUE(ForceDirectories(JoinPath(profiles, "empty/c3.slt")));
  ASSERT_TRUE(WriteFileBytes(JoinPath(profiles, "default/a1b2.slt/abook.mab"),
                             "<(80=ns:addrbk)>(B8=Bob@X.com)(B9=Bob)(C1=carol@y.org)(C2=Bob@x.com)"));
  TMemoryRegistry reg;
  TNAB book;
  book.Filters = &b.filters;
  book.Registry = &reg;
  book.UserProfile = b.tmp / "User";
  // Without Netscape, and with a version before 6 (read through its library).
  EXPECT_EQ(test::Raised([&] { book.Locate(); }), "Unable to open the address book.");
  {
    TRegistry r(reg, TRootKey::LocalMachine);
    ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape Navigator", true));
    r.WriteString("CurrentVersion", "4.7 (en)");
  }
  EXPECT_EQ(test::Raised([&] { book.Locate(); }), "Unable to open the address book.");
  // The version is read from the Navigator key before the open fails.
  EXPECT_DOUBLE_EQ(book.Version, 4.7);
  {
    TRegistry r(reg, TRootKey::LocalMachine);
    ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape 6", true));
    // With the Netscape 6 key present, Version is expected to be 6 exactly.
    r.WriteString("CurrentVersion", "6.2.3 (en)");
  }
  book.Locate();
  EXPECT_EQ(book.Version, 6);
  // Profiles with a .slt folder are listed even without an abook.mab; "empty" fails only when
  // opened.
  EXPECT_EQ(book.Books.Items(), (std::vector<std::string>{"default", "empty"}));
  book.Book = "empty";
  EXPECT_EQ(test::Raised([&] { book.Open(); }), "Unable to open the address book.");
  book.Book = "default";
  book.Open();
  book.Import();
  EXPECT_EQ(book.Added, 2);  // the same address in two letter cases is one friend
  EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org", "Bob@X.com", "carol@y.org"}));
}

// The versions before 6 through the system: what is called, in which
// order, and the export file, which is the program's own and deleted.
struct FakeNabSystem : TNabSystem {
  // Each system call in the order it was made, with export and run calls showing only the file
  // name.
  std::vector<std::string> calls;
  std::string ldif = "dn: cn=Ann\r\nmail: ann@a.example\r\nMAIL:bob@b.example\r\ncn: carol@c.example\r\n";
  bool running = false;
  int openError = 0;
  // When false, an export creates no file.
  bool exported = true;
  void LoadExportLibrary() override { calls.push_back("load"); }
  bool NetscapeRunning() override { return running; }
  void OpenProfile(const std::string& Profile) override {
    calls.push_back("open " + Profile);
    if (openError) throw Exception(TNAB::ErrorText(openError));
  }
  void Write(const std::string& How, const std::string& File) {
    calls.push_back(How + " " + ExtractFileName(File));
    // The importer must have deleted any earlier export before asking for a new one.
    EXPECT_FALSE(FileExists(File)) << "a stale export was left";
    if (exported) {
      EXPECT_TRUE(WriteFileBytes(File, ldif));
    }
  }
  void ExportLDIF(const std::string& File) override { Write("export", File); }
  void CloseLibrary() override { calls.push_back("close"); }
  void RunExport(const std::string& File) override { Write("run", File); }
};

// A Netscape importer over the fake system, its messages collected.
void PrepareNab(TNAB& Book, ::Book& B, TMemoryRegistry& Reg, FakeNabSystem& Nab, std::vector<std::string>& Shown) {
  Book.Filters = &B.filters;
  Book.Registry = &Reg;
  Book.System = &Nab;
  Book.Folder = B.tmp.Path();
  // Messages are collected instead of shown, so a test can check what was said.
  Book.OnMessage = [&Shown](const std::string& t) { Shown.push_back(t); };
}

TEST(AddressBookKinds, NetscapeBefore6ExportsThroughTheSystem) {
  struct Case {
    const char* version;
    const char* usersKey;  // where the profiles are
    std::vector<std::string> calls;
  };
  // 4.7 goes through the export library (load, open the profile, export, close). 4.05 runs a
  // single export, and its profiles sit under a different key.
  const Case cases[] = {
      {"4.7 (en)", "\\Software\\Netscape\\Netscape Navigator",
       {"load", "open jane", "export NAB.ldif", "close"}},
      {"4.05", "\\Software\\Netscape\\Netscape Navigator\\biff", {"run NAB.ldif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Book b;
    TMemoryRegistry reg;
    {
      TRegistry r(reg, TRootKey::LocalMachine);
      ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape Navigator", true));
      r.WriteString("CurrentVersion", c.version);
      ASSERT_TRUE(r.OpenKey(c.usersKey, true));
      r.WriteString("CurrentUser", "jane");
      ASSERT_TRUE(r.OpenKey(std::string(c.usersKey) + "\\Users\\bob", true));
      ASSERT_TRUE(r.OpenKey(std::string(c.usersKey) + "\\Users\\jane", true));
    }
    FakeNabSystem nab;
    std::vector<std::string> shown;
    TNAB book;
    PrepareNab(book, b, reg, nab, shown);
    // A stale export is placed first; the fake fails the test if it is still there when the export
    // runs.
    ASSERT_TRUE(WriteFileBytes(b.tmp / "NAB.ldif", "mail: stale@old.example\r\n"));
    book.Locate();
    // The current user, jane, comes first and is the chosen book, though bob was created first.
    EXPECT_EQ(book.Books.Items(), (std::vector<std::string>{"jane", "bob"}));
    EXPECT_EQ(book.Book, "jane");
    book.Open();
    book.Import();
    book.Close();
    EXPECT_EQ(nab.calls, c.calls);
    EXPECT_EQ(book.Added, 2);
    EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org", "ann@a.example", "bob@b.example"}));
    // The export file is deleted after the import.
    EXPECT_FALSE(FileExists(b.tmp / "NAB.ldif"));
    EXPECT_TRUE(shown.empty());
  }
}

TEST(AddressBookKinds, NetscapeLibraryErrorsAndTheRunningWarning) {
  const std::pair<int, const char*> texts[] = {
      {4, "The address book was not found."}, {5, "Permission was denied."},
      {6, "The disk is full."},               {7, "The user name is invalid."},
      {8, "The address book is invalid."},    {9, "The file was not found."},
      {12, "The operation failed. Error code=12"}};
  for (const auto& [code, text] : texts) EXPECT_EQ(TNAB::ErrorText(code), text);

  Book b;
  TMemoryRegistry reg;
  {
    TRegistry r(reg, TRootKey::LocalMachine);
    ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape Navigator", true));
    r.WriteString("CurrentVersion", "4.5");
  }
  FakeNabSystem nab;
  nab.running = true;
  nab.openError = 7;
  std::vector<std::string> shown;
  TNAB book;
  PrepareNab(book, b, reg, nab, shown);
  book.Locate();
  // The running warning is shown once, during Locate.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "Tarvane Sievra has detected that Netscape is running. You must close the program before continuing."
            "\r\rYou may be asked to restart Netscape with the desired user profile.");
  EXPECT_EQ(test::Raised([&] { book.Open(); }), "The user name is invalid.");
  book.Close();
  EXPECT_EQ(nab.calls.back(), "open ");  // no profile in the registry: the library's default
  // An export that wrote nothing fails, and nothing is merged.
  nab.openError = 0;
  nab.exported = false;
  book.Open();
  // An export that wrote no file raises the open error, and Close still unloads the library.
  EXPECT_EQ(test::Raised([&] { book.Import(); }), "Unable to open the address book.");
  book.Close();
  EXPECT_EQ(nab.calls.back(), "close");
  EXPECT_EQ(b.Saved(), (std::vector<std::string>{"old@friend.org"}));
}

TEST(AddressBookKinds, MapiProfilesByTheSystemsKey) {
  TMemoryRegistry reg;
  // A registry without the key gives an empty list.
  EXPECT_TRUE(ListMAPIProfiles(reg).Empty());
  TRegistry r(reg, TRootKey::CurrentUser);
  ASSERT_TRUE(r.OpenKey("\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\Outlook", true));
  ASSERT_TRUE(r.OpenKey("\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\Work\\sub", true));
  ASSERT_TRUE(r.OpenKey("\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles\\Old", true));
  std::vector<std::string> nt = ListMAPIProfiles(reg, true).Items();
  std::sort(nt.begin(), nt.end());
  // true reads the Windows NT key, listing only its direct sub-keys, so "sub" is not included.
  EXPECT_EQ(nt, (std::vector<std::string>{"Outlook", "Work"}));
  // false reads the older key without "Windows NT".
  EXPECT_EQ(ListMAPIProfiles(reg, false).Items(), (std::vector<std::string>{"Old"}));
}
