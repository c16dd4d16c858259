// Complaint templates and their files, the recipients of complaints and
// error messages, the analysis for the complaint dialog, the mails built,
// and the "Recent.lst" lines and file.
#include "services/Templates.h"

#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "core/LogFile.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sievra {
namespace {

// A failed read is recorded but the function still returns, so the comparison using the result
// fails too and the test goes on.
std::string ReadAll(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadFileBytes(path, s)) << path;
  return s;
}

// ASSERT in a void helper only leaves the helper; the calling test continues after the failure is
// recorded.
void WriteAll(const std::string& path, std::string_view s) { ASSERT_TRUE(WriteFileBytes(path, s)) << path; }

// Directory listings have no defined order, so both sides are sorted before comparing.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> Lines(const TStringList& l) { return l.Items(); }

// A file that exists but cannot be read while the object lives.
class TUnreadableFile {
public:
  // Any earlier file at the path is removed first, so a symlink or a fresh write can take its
  // place.
  explicit TUnreadableFile(const std::string& path) : path_(path) {
    RemoveFile(path);
#if defined(_WIN32)
    WriteFileBytes(path, "locked\r\n");
    // Share mode 0 makes every other open of the file, reads included, fail while the handle is
    // held; the destructor closes it.
    h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
#else
    // For a normal user mode 0 takes away read permission; root ignores that, hence the link. If
    // the link cannot be made a readable file is written instead, Works then returns false and the
    // calling test skips.
    if (::geteuid() != 0) {
      WriteFileBytes(path, "locked\n");
      ::chmod(path.c_str(), 0);
    } else {
      // Permissions do not stop root: a link to a file whose reads fail.
      if (::symlink("/proc/self/mem", path.c_str()) != 0) WriteFileBytes(path, "readable\n");
    }
#endif
  }
  // Only the Windows handle is released; elsewhere the file or link stays where it is.
  ~TUnreadableFile() {
#if defined(_WIN32)
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
#endif
  }
  // The platform really refuses the read (else the test is skipped).
  bool Works() const {
    std::string data;
    // Both conditions matter: a missing file would also fail to read.
    return FileExists(path_) && !ReadFileBytes(path_, data);
  }

private:
  std::string path_;
#if defined(_WIN32)
  HANDLE h_ = INVALID_HANDLE_VALUE;
#endif
};

// Each test gets a fresh temporary program folder, an in-memory registry behind the settings, and
// the user's own addresses and domains that the complaint code must not write to.
class Complaints : public ::testing::Test {
protected:
  test::TempFolder root;
  TMemoryRegistry reg;
  TSettings settings{reg, root.Path()};
  TStringList own{"me@home.example.com", "Me.Too@Home.Example.com"};
  TStringList ownDomains{"home.example.com", "Home.Example.com"};  // as the account list hands them over

  void SetUp() override {
    SetProgramFolder(root.Path());
    SetProgramVersion("2.5");
    ForceDirectories(ComplaintsFolder());
    LoadDomainLists(JoinPath(test::SourceFolder(), "data"));
    // The lambda captures this, so additions to own in a test body take effect without setting the
    // callback again; TearDown clears it before the fixture goes away.
    SetOwnAddressTest([this](std::string_view a) { return own.IndexOf(a) >= 0; });
    SetOwnDomainNames(&ownDomains);
    // The log goes to the temporary folder and is enabled so tests can look for skipped files and
    // refused saves with LogHas.
    LogFile().SetFileName(root / "Sievra.log");
    LogFile().SetEnabled(true);
  }
  // Every global set in SetUp or by a test is reset, the format settings of the locale test
  // included, so no state carries into the next test.
  void TearDown() override {
    LogFile().SetEnabled(false);
    SetOwnAddressTest(nullptr);
    SetOwnDomainNames(nullptr);
    SetProgramSettings(nullptr);
    SetProgramTemplates(nullptr);
    SetProgramFolder("");
    ClearDomainLists();
    FormatSettings() = TFormatSettings();
  }

  std::string InFolder(const std::string& name) const { return JoinPath(ComplaintsFolder(), name); }

  // Substring search over every log line written so far.
  bool LogHas(std::string_view text) const {
    for (const auto& l : LogFile())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // Builds a spam from header text and a body; the body is marked loaded and fetched so a
  // complaint uses it as is, and Id 77 lets tests check that built mails carry the spam's Id.
  static std::unique_ptr<TEmail> Spam(std::string_view headers, std::string_view body = {}) {
    auto e = std::make_unique<TEmail>();
    TStringList l;
    l.SetText(headers);
    for (auto& s : l) e->Headers.Add(s);
    e->ParseHeaderFields();
    e->Text.SetText(body);
    e->TextLoaded = true;
    e->TextState = tsFetched;
    e->Id = 77;
    return e;
  }

  // Every template made here has the same subject, sender and two-line text; only the three
  // include flags differ.
  static std::unique_ptr<TTemplate> MakeTemplate(const std::string& name, bool subject, bool headers, bool text) {
    auto t = std::make_unique<TTemplate>();
    t->Name = name;
    t->Subject = "Spam from your network";
    t->Sender = "Me <me@home.example.com>";
    t->InclSubject = subject;
    t->InclHeaders = headers;
    t->InclText = text;
    t->Text.SetText("Dear administrator,\r\nplease stop this.\r\n");
    return t;
  }
};

// ---- template files ----

TEST_F(Complaints, TemplateFileImageIsExact) {
  TTemplate t;
  t.Name = "Polite";
  t.Response = true;
  t.Sender = "me@home.example.com";
  t.InclSubject = true;
  t.Cc = "copy@home.example.com";
  t.Subject = "Unsolicited mail";
  t.Text.SetText("Hello,\r\n\r\nbye\r\n");
  t.SaveToFile();
  // Saving also stamps the current version on the object.
  EXPECT_EQ(TemplateVersion, t.Version);
  // Key lines in a fixed order, flags as Y or N, an empty line, then the text with CR LF line
  // ends; InclHeaders and InclText were left at their defaults, which show as N and Y.
  EXPECT_EQ(
      "VERSION=$0232\r\nRESPONSE=Y\r\nNAME=Polite\r\nSENDER=me@home.example.com\r\nINCLSUBJECT=Y\r\n"
      "INCLHEADERS=N\r\nINCLTEXT=Y\r\nCC=copy@home.example.com\r\nSUBJECT=Unsolicited mail\r\n\r\n"
      "Hello,\r\n\r\nbye\r\n",
      ReadAll(InFolder("Polite.txt")));
}

// The cases cover an empty text, empty fields, leading and trailing blanks, a text starting with
// empty lines and a text line shaped like a key, which must stay text.
TEST_F(Complaints, TemplatesRoundTripThroughTheirFiles) {
  struct Case {
    bool response, subject, headers, text;
    const char *sender, *cc, *subjectText, *body;
  } cases[] = {
      {false, false, false, true, "", "", "", ""},
      {true, true, true, false, "a@b.example.com", "c@d.example.com", "Re: spam = bad", "one\r\n"},
      {false, true, false, true, "", "", "x", "\r\n\r\nafter two empty lines\r\n\r\n"},
      {true, false, true, true, "Name <a@b.example.com>", "", "  padded  ", "KEY=value looks like a key\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    TTemplate t;
    t.Name = "Case " + IntToStr(n++);
    t.Response = c.response;
    t.InclSubject = c.subject;
    t.InclHeaders = c.headers;
    t.InclText = c.text;
    t.Sender = c.sender;
    t.Cc = c.cc;
    t.Subject = c.subjectText;
    t.Text.SetText(c.body);
    t.SaveToFile();
    TTemplate r;
    // Loading takes the template name, not a path; the file is found in the complaints folder.
    r.LoadFromFile(t.Name);
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(TemplateVersion, r.Version);
    EXPECT_EQ(t.Name, r.Name);
    EXPECT_EQ(c.response, r.Response);
    EXPECT_EQ(c.subject, r.InclSubject);
    EXPECT_EQ(c.headers, r.InclHeaders);
    EXPECT_EQ(c.text, r.InclText);
    EXPECT_EQ(t.Sender, r.Sender);
    EXPECT_EQ(t.Cc, r.Cc);
    EXPECT_EQ(t.Subject, r.Subject);
    EXPECT_EQ(Lines(t.Text), Lines(r.Text));
  }
}

TEST_F(Complaints, OldFormatIsReadAndRewrittenAtOnce) {
  const std::string path = InFolder("Old one.txt");
  // A file without a VERSION line is read in the old layout: subject on the first line, Cc on the
  // second, text after.
  WriteAll(path, "Stop spamming\r\ncc@home.example.com\r\nFirst line\r\n\r\nLast line\r\n");
  TTemplate t;
  t.LoadFromFile("Old one");
  EXPECT_EQ("Stop spamming", t.Subject);
  EXPECT_EQ("cc@home.example.com", t.Cc);
  // The old layout has no flags; loading sets InclHeaders and InclText and leaves InclSubject and
  // Response false.
  EXPECT_TRUE(t.InclHeaders);
  EXPECT_TRUE(t.InclText);
  EXPECT_FALSE(t.InclSubject);
  EXPECT_FALSE(t.Response);
  EXPECT_EQ((std::vector<std::string>{"First line", "", "Last line"}), Lines(t.Text));
  // Loading rewrote the file in the current layout at once.
  std::string now = ReadAll(path);
  EXPECT_TRUE(StartsStr("VERSION=$0232\r\n", now)) << now;
  TTemplate again;
  again.LoadFromFile("Old one");
  EXPECT_EQ(t.Subject, again.Subject);
  EXPECT_EQ(t.Cc, again.Cc);
  EXPECT_TRUE(again.InclHeaders);
  EXPECT_EQ(Lines(t.Text), Lines(again.Text));
  // A file already at the current version is not written back, so its bytes stay the same.
  EXPECT_EQ(now, ReadAll(path));  // current files are not written again
}

TEST_F(Complaints, KeyLinesInAnyOrderExactKeysAndFlags) {
  const std::string path = InFolder("Keys.txt");
  // Lower-case "subject=" is ignored, "y" and "Yes" do not count as Y, lines without "=" and
  // unknown keys are dropped, and the NAME value is not used as a path or name.
  WriteAll(path,
           "VERSION=$0100\r\nSUBJECT=The subject\r\nINCLTEXT=y\r\nsubject=ignored\r\nINCLHEADERS=Y\r\n"
           "no equals sign\r\nOTHER=dropped\r\nINCLSUBJECT=Yes\r\nNAME=Elsewhere\\..\\evil\r\nRESPONSE=Y\r\n"
           "CC=c@d.example.com\r\n\r\nBody\r\n");
  // Constructing the list reads every template file in the folder; no separate load call is
  // needed.
  TTemplates list;
  ASSERT_EQ(1u, list.Count());
  TTemplate* t = list[0];
  // The file name is the identity: a "NAME=" line renames nothing.
  EXPECT_EQ("Keys", t->Name);
  EXPECT_EQ("Keys", list.Names[0]);
  EXPECT_EQ("The subject", t->Subject);
  // "y" is not the exact "Y", so the flag ends false; the same holds for INCLSUBJECT=Yes.
  EXPECT_FALSE(t->InclText);
  EXPECT_TRUE(t->InclHeaders);
  EXPECT_FALSE(t->InclSubject);
  EXPECT_TRUE(t->Response);
  EXPECT_EQ("c@d.example.com", t->Cc);
  EXPECT_EQ((std::vector<std::string>{"Body"}), Lines(t->Text));
  // Rewritten (version below 0232) under its own file name only.
  EXPECT_EQ((std::vector<std::string>{"Keys.txt"}), ListFiles(ComplaintsFolder(), "*.txt"));
  // The rewrite follows the current key order and writes the file's own name as NAME.
  EXPECT_TRUE(StartsStr("VERSION=$0232\r\nRESPONSE=Y\r\nNAME=Keys\r\n", ReadAll(path)));
}

TEST_F(Complaints, LoadAllSkipsAndLogsABadFileAndLoadsTheRest) {
  // charlie is lower case, so the name order checked below ignores case.
  MakeTemplate("Alpha", false, false, true)->SaveToFile();
  MakeTemplate("charlie", false, false, true)->SaveToFile();
  // Bravo.txt exists but cannot be read; if the platform still reads it the test skips.
  TUnreadableFile bad(InFolder("Bravo.txt"));
  if (!bad.Works()) GTEST_SKIP() << "cannot make an unreadable file here";
  // Recent.lst shares the folder but is no ".txt" file, so it is not taken as a template.
  WriteAll(InFolder("Recent.lst"), "");
  TTemplates list;
  // The unreadable file is left out and logged; the others load in name order.
  EXPECT_EQ((std::vector<std::string>{"Alpha", "charlie"}), Lines(list.Names));
  EXPECT_TRUE(LogHas("[Loading complaint templates]"));
  EXPECT_TRUE(LogHas("[  Alpha]"));
  EXPECT_TRUE(LogHas("Bravo.txt"));
  EXPECT_TRUE(LogHas("[Done loading complaint templates]"));
  // Find ignores case and returns the list's own object; a skipped file has no entry.
  EXPECT_EQ(list[1], list.Find("CHARLIE"));
  EXPECT_EQ(nullptr, list.Find("Bravo"));
}

#if !defined(_WIN32)
TEST_F(Complaints, LoadAllSkipsNamesThatRepeatOrCannotBeTemplateNames) {
  // Same.txt and SAME.txt can both exist here; upper-case bytes sort first, so SAME is read and
  // Same.txt is skipped and logged.
  MakeTemplate("Same", false, false, true)->SaveToFile();
  WriteAll(InFolder("SAME.txt"), "VERSION=$0232\r\n\r\n");
  // A colon is not allowed in a template name, so this file is skipped and logged although it
  // reads fine.
  WriteAll(InFolder("a:b.txt"), "VERSION=$0232\r\n\r\n");
  TTemplates list;
  EXPECT_EQ((std::vector<std::string>{"SAME"}), Lines(list.Names));  // name order, first of a name wins
  EXPECT_TRUE(LogHas("Same.txt"));
  EXPECT_TRUE(LogHas("a:b.txt"));
}
#endif

#if defined(_WIN32)
TEST_F(Complaints, LoadAllTakesOrdinaryFilesOnly) {
  const struct {
    const char* name;
    DWORD attributes;
    bool loaded;
  } files[] = {
      {"X", FILE_ATTRIBUTE_HIDDEN, false},
      {"Y", FILE_ATTRIBUTE_SYSTEM, false},
      {"Plain", FILE_ATTRIBUTE_ARCHIVE, true},
      {"Kept", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true},
  };
  std::vector<std::string> expected;
  for (const auto& f : files) {
    const std::string path = InFolder(std::string(f.name) + ".txt");
    MakeTemplate(f.name, false, false, true)->SaveToFile();
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), f.attributes));
    const DWORD kept = GetFileAttributesA(path.c_str());
    // Some file systems drop attributes; the expectation would then be wrong, so the test skips.
    if ((kept & f.attributes) != f.attributes)
      GTEST_SKIP() << "the file system does not keep the attributes of " << f.name << " here (" << kept << ")";
    if (f.loaded) expected.push_back(f.name);
  }
  // A folder whose name ends in .txt must not be taken either.
  ASSERT_TRUE(ForceDirectories(InFolder("Folder.txt")));
  TTemplates list;
  // Hidden and system files are left out, read-only ones load.
  EXPECT_EQ(Sorted(expected), Sorted(Lines(list.Names)));
  for (const auto& f : files) ClearFileAttributes(InFolder(std::string(f.name) + ".txt"));
}
#endif

TEST_F(Complaints, TemplateNamesStayInsideTheFolder) {
  // Refused: empty or blank names, dot names, path separators, drive prefixes, characters not
  // allowed in file names, a control character, and reserved device names in any case, even with
  // an extension or a trailing blank.
  for (const char* bad : {"", " ", ".", "..", "..\\Filters", "../x", "a/b", "C:evil", "what?", "star*", "pipe|",
                          "<tag>", "\"q\"", "tab\there", "CON", "nul", "Com1", "LPT9.backup", "aux "}) {
    EXPECT_FALSE(IsValidTemplateName(bad)) << bad;
  }
  // Accepted: names merely starting with a device name, COM10, bytes above 127 and a name ending
  // in dots after a letter.
  for (const char* good : {"Standard user complaint", "v1.2", "Console", "COM10", "d\xE9j\xE0 vu", "a.."})
    EXPECT_TRUE(IsValidTemplateName(good)) << good;
  TTemplates list;
  auto t = MakeTemplate("..\\..\\Filters", false, false, true);
  // The non-null pointer after std::move shows that Add takes ownership only when it accepts the
  // template.
  EXPECT_THROW(list.Add(std::move(t)), Exception);
  ASSERT_NE(nullptr, t);  // a refused template stays with the caller
  TTemplate loose;
  EXPECT_THROW(loose.LoadFromFile("../Sievra"), Exception);
  EXPECT_EQ(0u, list.Count());
}

TEST_F(Complaints, AddRefusesNamesTakenIgnoringCase) {
  TTemplates list;
  list.Add(MakeTemplate("Polite", false, false, true));
  // Add saves the template file at once.
  EXPECT_TRUE(FileExists(InFolder("Polite.txt")));
  auto dup = MakeTemplate("POLITE", true, true, true);
  try {
    list.Add(std::move(dup));
    FAIL() << "duplicate accepted";
  } catch (const Exception& e) {
    // The message quotes the name as given, not the spelling already in the list.
    EXPECT_EQ("A complaint message named 'POLITE' already exists.", std::string(e.what()));
  }
  ASSERT_NE(nullptr, dup);
  // A file the list does not hold is not overwritten either.
  WriteAll(InFolder("Stray.txt"), "mine\r\n");
  // A file of that name which the list does not hold also blocks Add, and its content stays as it
  // was.
  EXPECT_THROW(list.Add(MakeTemplate("stray", false, false, true)), Exception);
  EXPECT_EQ("mine\r\n", ReadAll(InFolder("Stray.txt")));
  EXPECT_EQ((std::vector<std::string>{"Polite"}), Lines(list.Names));
}

TEST_F(Complaints, UpdateWritesTheNewFileBeforeRemovingTheOld) {
  TTemplates list;
  list.Add(MakeTemplate("First", false, false, true));
  list.Add(MakeTemplate("Second", false, false, true));
  TTemplate* t = list.Find("First");
  t->Name = "Renamed";
  t->Subject = "New subject";
  // Update writes Renamed.txt before removing First.txt, and the list shows the new name.
  list.Update(t);
  EXPECT_EQ((std::vector<std::string>{"Renamed", "Second"}), Lines(list.Names));
  // Only the new file and Second.txt remain.
  EXPECT_EQ((std::vector<std::string>{"Renamed.txt", "Second.txt"}), Sorted(ListFiles(ComplaintsFolder(), "*.txt")));
  TTemplate r;
  r.LoadFromFile("Renamed");
  EXPECT_EQ("New subject", r.Subject);

  // A clash with another template: refused, nothing on disk changes.
  std::string before = ReadAll(InFolder("Second.txt"));
  t->Name = "second";
  // "second" clashes with Second ignoring case: Update throws and puts the old name back on the
  // object.
  EXPECT_THROW(list.Update(t), Exception);
  EXPECT_EQ("Renamed", t->Name);
  EXPECT_EQ(before, ReadAll(InFolder("Second.txt")));

  // The new file cannot be written: the old one stays.
  ForceDirectories(InFolder("Blocked.txt"));
  t->Name = "Blocked";
  EXPECT_THROW(list.Update(t), Exception);
  EXPECT_EQ("Renamed", t->Name);
  EXPECT_EQ("Renamed", list.Names[0]);
  EXPECT_TRUE(FileExists(InFolder("Renamed.txt")));

  // Only the case changes: one file, under the new case.
  t->Name = "RENAMED";
  t->Subject = "Loud";
  list.Update(t);
  EXPECT_EQ("RENAMED", list.Names[0]);
  EXPECT_EQ((std::vector<std::string>{"RENAMED.txt", "Second.txt"}), Sorted(ListFiles(ComplaintsFolder(), "*.txt")));
  // A fresh list reads the renamed file back from disk.
  TTemplates reloaded;
  ASSERT_NE(nullptr, reloaded.Find("renamed"));
  EXPECT_EQ("Loud", reloaded.Find("renamed")->Subject);
}

TEST_F(Complaints, DeleteRemovesFileAndEntry) {
  TTemplates list;
  list.Add(MakeTemplate("Gone", false, false, true));
  list.Add(MakeTemplate("Kept", false, false, true));
  // An unknown name is ignored.
  list.Delete("nothing of that name");
  EXPECT_EQ(2u, list.Count());
  // Delete finds the name ignoring case and removes both the file and the entry.
  list.Delete("GONE");
  EXPECT_EQ((std::vector<std::string>{"Kept"}), Lines(list.Names));
  EXPECT_FALSE(FileExists(InFolder("Gone.txt")));
  EXPECT_TRUE(FileExists(InFolder("Kept.txt")));
  list.Clear();
  EXPECT_EQ(0u, list.Names.Count());
}

// ---- recipients of complaints and error messages ----

TEST_F(Complaints, RecipientAlgorithmForEveryOption) {
  // Option bits as the cases use them: 1 sender, 2 reply address, 4 abuse, 8 postmaster, 16
  // webmaster of the chosen domain. -1 passes no filter, so the settings decide, and with none set
  // abuse and postmaster are chosen.
  struct Case {
    const char* name;
    int options;  // -1: no filter, the settings decide
    const char* headers;
    std::vector<std::string> users, domains, admins;
  } cases[] = {
      {"defaults: only From", -1, "From: Spammer <Sp@Spam.Example.com>",
       {}, {"spam.example.com"}, {"abuse@spam.example.com", "postmaster@spam.example.com"}},
      {"reply address preferred for the domain", 4, "From: a@one.example.com\r\nReply-To: b@two.example.org",
       {}, {"two.example.org"}, {"abuse@two.example.org"}},
      {"invalid reply address: domain of From", 8, "From: a@one.example.com\r\nReply-To: not an address",
       {}, {"one.example.com"}, {"postmaster@one.example.com"}},
      {"all administrators", 28, "From: a@one.example.com",
       {}, {"one.example.com"},
       {"abuse@one.example.com", "postmaster@one.example.com", "webmaster@one.example.com"}},
      {"neither valid", 28, "From: nobody\r\nReply-To: a@b@c", {}, {}, {}},
      {"reply bit without Reply-To: From", 2, "From: a@one.example.com", {"a@one.example.com"}, {}, {}},
      {"reply bit with Reply-To", 2, "From: a@one.example.com\r\nReply-To: <b@two.example.org>",
       {"b@two.example.org"}, {}, {}},
      {"sender and reply", 3, "From: a@one.example.com\r\nReply-To: b@two.example.org",
       {"b@two.example.org", "a@one.example.com"}, {}, {}},
      {"sender and reply, one address", 3, "From: a@one.example.com\r\nReply-To: A@one.example.com",
       {"A@one.example.com"}, {}, {}},
      {"sender invalid", 1, "From: a@one.invalidtld\r\nReply-To: b@two.example.org", {}, {}, {}},
      {"last From line counts", 1, "From: old@one.example.com\r\nFrom: new@one.example.com",
       {"new@one.example.com"}, {}, {}},
      {"forged own sender", 1, "From: Me <me@home.example.com>", {}, {}, {}},
      {"forged own reply: sender instead", 2, "From: a@one.example.com\r\nReply-To: ME.TOO@home.example.com",
       {"a@one.example.com"}, {}, {}},
      {"own domain: no administrator", 12, "From: x@HOME.example.com\r\n", {}, {}, {}},
      {"own domain in Reply-To: domain of From", 4, "From: a@one.example.com\r\nReply-To: x@home.example.com",
       {}, {"one.example.com"}, {"abuse@one.example.com"}},
      {"nothing", 0, "From: a@one.example.com", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply address picks the domain when it is valid and not own, else From does; an own
    // sender is never a user recipient, the last From line counts, and when sender and reply are
    // the same ignoring case one entry remains, in the Reply-To spelling.
    auto spam = Spam(c.headers);
    TComplaint k;
    k.SetMessage(spam.get());
    TFilter f;
    f.ComplainTo = static_cast<TComplainSet>(c.options);
    k.PrepareComplaint(c.options < 0 ? nullptr : &f);
    EXPECT_EQ(c.users, Lines(k.UserRecipients));
    EXPECT_EQ(c.domains, Lines(k.Domains));
    EXPECT_EQ(c.admins, Lines(k.AdminRecipients));
    // Preparing never fills FoundIn; only the analysis for the dialog does.
    EXPECT_EQ(0u, k.FoundIn.Count());
    // Each recipient list keeps one template per recipient.
    EXPECT_EQ(k.UserRecipients.Count(), k.UserTemplates.Count());
    EXPECT_EQ(k.AdminRecipients.Count(), k.AdminTemplates.Count());
    EXPECT_EQ(csComplaint, k.State);
  }
  // An administrator address that is one of the user's own is never written
  // to, nor is an own domain already in the list.
  own.Add("postmaster@one.example.com");
  auto spam = Spam("From: x@one.example.com");
  TComplaint k;
  k.SetMessage(spam.get());
  k.Domains.Add("Home.Example.com");
  k.PrepareComplaint(nullptr);
  EXPECT_EQ((std::vector<std::string>{"abuse@one.example.com"}), Lines(k.AdminRecipients));
}

TEST_F(Complaints, PreparedTemplatesComeFromTheSettings) {
  settings.UserComplaint = "U";
  settings.AdminComplaint = "A";
  settings.RemoveComplaint = "E";
  settings.ComplainAddr = ctSender | ctAbuse;
  settings.RemoveAddr = ctReplyTo | ctWebmaster;
  // The filter is null, so the options and templates are taken from these settings.
  SetProgramSettings(&settings);
  auto spam = Spam("From: a@one.example.com\r\nReply-To: b@two.example.org");
  TComplaint c;
  c.SetMessage(spam.get());
  c.PrepareComplaint(nullptr);
  // Options records the settings used.
  EXPECT_EQ(ctSender | ctAbuse, c.Options);
  EXPECT_EQ((std::vector<std::string>{"a@one.example.com"}), Lines(c.UserRecipients));
  EXPECT_EQ((std::vector<std::string>{"U"}), Lines(c.UserTemplates));
  EXPECT_EQ((std::vector<std::string>{"abuse@two.example.org"}), Lines(c.AdminRecipients));
  EXPECT_EQ((std::vector<std::string>{"A"}), Lines(c.AdminTemplates));

  TComplaint e;
  e.SetMessage(spam.get());
  // Error messages use RemoveAddr, and the RemoveComplaint template for users and administrators
  // alike.
  e.PrepareErrorMessage(nullptr);
  EXPECT_EQ(csErrorMessage, e.State);
  EXPECT_EQ((std::vector<std::string>{"b@two.example.org"}), Lines(e.UserRecipients));
  EXPECT_EQ((std::vector<std::string>{"webmaster@two.example.org"}), Lines(e.AdminRecipients));
  EXPECT_EQ((std::vector<std::string>{"E"}), Lines(e.UserTemplates));
  EXPECT_EQ((std::vector<std::string>{"E"}), Lines(e.AdminTemplates));

  // Without settings: the error message goes to the reply address, else From.
  SetProgramSettings(nullptr);
  auto noReply = Spam("From: a@one.example.com");
  TComplaint d;
  d.SetMessage(noReply.get());
  // Without settings the error message goes to Reply-To, else From, with the "Standard error
  // message" template and no administrator.
  d.PrepareErrorMessage(nullptr);
  EXPECT_EQ((std::vector<std::string>{"a@one.example.com"}), Lines(d.UserRecipients));
  EXPECT_EQ((std::vector<std::string>{"Standard error message"}), Lines(d.UserTemplates));
  EXPECT_TRUE(d.AdminRecipients.Empty());
}

// ---- analysis for the complaint dialog ----

TEST_F(Complaints, AnalyseHeadersReceivedLinesAndText) {
  auto spam = Spam(
      "Received: from relay.mail.isp.example.net (relay.mail.isp.example.net [192.0.2.7]) by "
      "mx.home.example.com\r\n"
      "Received: from [198.51.100.9] by mail.a.b.example.co.uk (8.12/8.12)\r\n"
      "From: \"Spam Co\" <Sales@Spam.Example.com>\r\n"
      "To: me@home.example.com\r\n"
      "Cc: first@x.example.com, second@y.example.com\r\n"
      "Return-Path: <sales@spam.example.com>\r\n"
      "Reply-To: invalid@@nowhere\r\n"
      "X-Complain-To: abuse@isp.example.net\r\n",
      "Buy at http://www.Shop.Example.org/deal or www.other.example.info/x\r\n"
      "Write to orders@spam.example.com or ME@home.example.com or info@mailer.example.biz\r\n"
      "and see http://203.0.113.5/p\r\n");
  TComplaint c;
  c.SetMessage(spam.get());
  c.Analyse();
  // Headers in kind order (Cc, Delivered-To, Errors-To, From, Reply-To,
  // Return-Path, Sender, To, X-Complain-To); the same address twice is kept;
  // the user's own address and invalid values are not, nor the user's own domain.
  EXPECT_EQ((std::vector<std::string>{"sales@spam.example.com", "sales@spam.example.com", "abuse@isp.example.net",
                                      "orders@spam.example.com", "info@mailer.example.biz"}),
            Lines(c.UserRecipients));
  EXPECT_EQ((std::vector<std::string>{"From", "Return-Path", "X-Complain-To", "Text", "Text"}), Lines(c.FoundIn));
  // Domains come from the header addresses, the Received hosts and addresses, and the addresses
  // and links of the text; a host gives its registrable domain, such as example.co.uk for
  // mail.a.b.example.co.uk, a dotted address stands as itself, and own domains are left out.
  EXPECT_EQ((std::vector<std::string>{"spam.example.com", "isp.example.net", "198.51.100.9",
                                      "example.co.uk", "example.net", "192.0.2.7", "example.com",
                                      "mailer.example.biz", "example.org", "example.info", "203.0.113.5"}),
            Lines(c.Domains));
  // Analyse fills users and domains only; administrators are left to the dialog.
  EXPECT_TRUE(c.AdminRecipients.Empty());
}

TEST_F(Complaints, AnalyseKeepsDomainsUniqueAcrossPreviousEntries) {
  auto spam = Spam("From: a@spam.example.com\r\nReceived: from host.spam.example.com by x\r\n",
                   "a@SPAM.example.com http://spam.example.com http://spam.example.com/again\r\n");
  TComplaint c;
  c.SetMessage(spam.get());
  c.Domains.Add("Spam.Example.com");
  c.UserRecipients.Add("a@spam.example.com");  // as from a recent complaint, no origin
  c.Analyse();
  // Spam.Example.com already listed matches spam.example.com ignoring case and keeps its spelling;
  // the host names add example.com once.
  EXPECT_EQ((std::vector<std::string>{"Spam.Example.com", "example.com"}), Lines(c.Domains));
  // The seeded recipient keeps an empty origin and gets the default user template; From adds the
  // same address again, and no entry comes from the text.
  EXPECT_EQ((std::vector<std::string>{"a@spam.example.com", "a@spam.example.com"}), Lines(c.UserRecipients));
  EXPECT_EQ((std::vector<std::string>{"", "From"}), Lines(c.FoundIn));
  EXPECT_EQ(std::vector<std::string>(2, "Standard user complaint"), Lines(c.UserTemplates));
}

// ---- the mails ----

class BuiltMails : public Complaints {
protected:
  // Owned by the fixture, so the template files and objects exist for the whole test.
  std::unique_ptr<TTemplates> templates;
  void SetUp() override {
    Complaints::SetUp();
    templates = std::make_unique<TTemplates>();
    // "User" includes subject, headers and text and has a Cc; "Admin" includes only the subject
    // and has no sender.
    auto user = MakeTemplate("User", true, true, true);
    user->Cc = "copy@home.example.com";
    templates->Add(std::move(user));
    auto admin = MakeTemplate("Admin", true, false, false);
    admin->Sender.clear();
    templates->Add(std::move(admin));
  }

  // Nothing from the spam may break the mail: no control byte in a header, the subject or the
  // sender, no line break inside a text line, only valid addresses in To.
  static void ExpectClean(const TEmail& m) {
    auto clean = [](const std::string& s) {
      return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    };
    for (const auto& h : m.Headers) EXPECT_TRUE(clean(h)) << h;
    for (const auto& t : m.Text) EXPECT_EQ(std::string::npos, t.find_first_of("\r\n")) << t;
    EXPECT_TRUE(clean(m.Subject) && clean(m.From));
    for (const auto& a : m.ToList) EXPECT_TRUE(IsValidEmailAddress(a)) << a;
  }
};

TEST_F(BuiltMails, OneMailPerRecipientWhoseTemplateExists) {
  auto spam = Spam("From: a@one.example.com\r\nSubject: Cheap stuff\r\nX-Odd: tab\there",
                   "Spam body line 1\r\nline 2\r\n");
  TComplaint c;
  c.SetMessage(spam.get());
  c.UserRecipients.Add("a@one.example.com");
  // Template names are looked up ignoring case.
  c.UserTemplates.Add("user");  // names are found ignoring case
  c.UserRecipients.Add("b@one.example.com");
  c.UserTemplates.Add("Deleted template");
  c.AdminRecipients.Add("abuse@one.example.com");
  c.AdminTemplates.Add("Admin");
  c.OtherRecipients.Add("friend@else.example.org");
  c.OtherTemplates.Add("Admin");
  c.OtherRecipients.Add("typed wrong");
  c.OtherTemplates.Add("Admin");
  TEmailList queue(false);
  c.BuildMessages(queue, *templates);
  // Three of five recipients get a mail, in the order users, administrators, others; the deleted
  // template and the invalid typed address are skipped and logged.
  ASSERT_EQ(3u, queue.Count());
  EXPECT_TRUE(LogHas("'Deleted template' does not exist"));
  EXPECT_TRUE(LogHas("'typed wrong': not a valid address"));

  const TEmail& u = *queue[0];
  EXPECT_EQ(77, u.Id);
  EXPECT_EQ((std::vector<std::string>{"a@one.example.com"}), Lines(u.ToList));
  EXPECT_EQ((std::vector<std::string>{"copy@home.example.com"}), Lines(u.CcList));
  EXPECT_EQ("Me <me@home.example.com>", u.From);
  // The template subject followed by the spam's subject in parentheses.
  EXPECT_EQ("Spam from your network (Cheap stuff)", u.Subject);
  // Without a filter the marker header carries 0.
  EXPECT_EQ((std::vector<std::string>{"Subject: Spam from your network (Cheap stuff)", "X-Sievra-AutoReply: 0"}),
            Lines(u.Headers));
  // The template text, an empty line, the spam's headers with the tab turned into a space, another
  // empty line, then the spam body.
  EXPECT_EQ((std::vector<std::string>{"Dear administrator,", "please stop this.", "", "From: a@one.example.com",
                                      "Subject: Cheap stuff", "X-Odd: tab here", "", "Spam body line 1", "line 2"}),
            Lines(u.Text));
  EXPECT_EQ(efComplained, u.Flags);

  const TEmail& a = *queue[1];
  EXPECT_EQ((std::vector<std::string>{"abuse@one.example.com"}), Lines(a.ToList));
  // Admin has no sender, so From stays empty, and it has no Cc.
  EXPECT_EQ("", a.From);
  EXPECT_TRUE(a.CcList.Empty());
  // With headers and text excluded only the template text and the empty line after it remain.
  EXPECT_EQ((std::vector<std::string>{"Dear administrator,", "please stop this.", ""}), Lines(a.Text));
  EXPECT_EQ((std::vector<std::string>{"friend@else.example.org"}), Lines(queue[2]->ToList));
  for (size_t i = 0; i < queue.Count(); ++i) ExpectClean(*queue[i]);
}

TEST_F(BuiltMails, SubjectCutAndMarkers) {
  std::string longSubject;
  // 150 letters, so the cut to 100 shows.
  for (int i = 0; i < 150; ++i) longSubject += static_cast<char>('a' + i % 26);
  auto spam = Spam("From: a@one.example.com\r\nSubject: " + longSubject);
  struct Case {
    TFilterType type;
    uint32_t id;
    TComplaintState state;
    const char* marker;
    uint8_t flags;
  } cases[] = {
      {ftText, 17, csComplaint, "X-Sievra-AutoReply: 50000017", efComplained},
      {ftHeader, 9999999, csErrorMessage, "X-Sievra-AutoReply: 79999999", efRemoveSent},
      // An ID of 10^7 or more would be read back as another filter.
      {ftSender, 10000000, csComplaint, "X-Sievra-AutoReply: 0", efComplained},
  };
  for (const auto& k : cases) {
    TFilter f;
    f.FilterType = k.type;
    f.ID = k.id;
    TComplaint c;
    c.SetMessage(spam.get());
    if (k.state == csErrorMessage)
      c.PrepareErrorMessage(&f);
    else
      c.PrepareComplaint(&f);
    // Whatever preparing chose is replaced by one administrator, so exactly one mail is built from
    // the Admin template.
    c.AdminRecipients.Clear();
    c.AdminTemplates.Clear();
    c.AdminRecipients.Add("abuse@one.example.com");
    c.AdminTemplates.Add("Admin");
    TEmailList queue(false);
    c.BuildMessages(queue, *templates);
    ASSERT_EQ(1u, queue.Count());
    EXPECT_EQ("Spam from your network (" + longSubject.substr(0, 100) + ")", queue[0]->Subject);
    EXPECT_EQ(k.marker, queue[0]->Headers[1]);
    // The mail's flag follows the kind: efComplained for a complaint, efRemoveSent for an error
    // message.
    EXPECT_EQ(k.flags, queue[0]->Flags);
  }
}

TEST_F(BuiltMails, NothingFromASpamCanBreakTheMailApart) {
  // Encoded words decode byte for byte: CR LF and a lone dot arrive in the
  // subject, in header values and in the text.
  auto spam = Spam("From: a@one.example.com\r\nX-Evil: one\x01two");
  // The expected subject below shows each CR and each LF replaced by one space, so "Hi\r\n." reads
  // "Hi  .".
  spam->Subject = "Hi\r\n.\r\nMAIL FROM:<x@y.example.com>\r\nRCPT TO:<victim@z.example.com>\r\n";
  spam->Headers.Add("Subject: " + spam->Subject);
  // The length argument keeps the NUL byte inside the string.
  spam->Headers.Add(std::string("X-Nul: a\0b", 10));
  // One text line with CR LF inside: the built text splits it into separate lines.
  spam->Text.Add("body\r\n.\r\nQUIT");
  TComplaint c;
  c.SetMessage(spam.get());
  // SetMessage takes the spam's subject without CR or LF.
  EXPECT_EQ(std::string::npos, c.Subject.find_first_of("\r\n"));
  c.UserRecipients.Add("a@one.example.com");
  c.UserTemplates.Add("User");
  // An address with line breaks is not valid, so only the user mail is built.
  c.OtherRecipients.Add("x@y.example.com>\r\nRCPT TO:<victim@z.example.com");
  c.OtherTemplates.Add("User");
  TEmailList queue(false);
  c.BuildMessages(queue, *templates);
  ASSERT_EQ(1u, queue.Count());
  ExpectClean(*queue[0]);
  EXPECT_EQ("Spam from your network (Hi  .  MAIL FROM:<x@y.example.com>  RCPT TO:<victim@z.example.com>  )",
            queue[0]->Subject);
  const auto& text = queue[0]->Text;
  // NUL and other control bytes in header values become spaces.
  EXPECT_NE(text.IndexOf("X-Nul: a b"), -1);
  EXPECT_NE(text.IndexOf("X-Evil: one two"), -1);
  // The text keeps its lines: the dot stands alone on its line, which the
  // SMTP client doubles.
  int body = text.IndexOf("body");
  ASSERT_GE(body, 0);
  EXPECT_EQ(".", text[static_cast<size_t>(body) + 1]);
  EXPECT_EQ("QUIT", text[static_cast<size_t>(body) + 2]);
  // The recent-complaints line stays one line.
  std::string line = c.SaveToString();
  // The recent line holds no CR, LF or NUL, so it stays one line of the file.
  EXPECT_EQ(std::string::npos, line.find_first_of(std::string("\r\n\0", 3)));
}

TEST_F(BuiltMails, OwnAddressesGetNoMailAndTheProgramTemplatesAreUsed) {
  SetProgramTemplates(templates.get());
  auto spam = Spam("From: me@home.example.com");
  TComplaint c;
  c.SetMessage(spam.get());
  // Own addresses match ignoring case and get no mail as user or administrator recipients; the
  // address typed as other recipient is still sent to.
  c.UserRecipients.Add("Me@Home.Example.com");
  c.UserTemplates.Add("User");
  c.AdminRecipients.Add("me.too@home.example.com");
  c.AdminTemplates.Add("Admin");
  c.OtherRecipients.Add("me@home.example.com");  // typed by the user: sent
  c.OtherTemplates.Add("Admin");
  TEmailList queue(false);
  // Without a template list the program's templates are used.
  c.BuildMessages(queue);
  ASSERT_EQ(1u, queue.Count());
  EXPECT_EQ("me@home.example.com", queue[0]->ToList[0]);
  // With no program templates nothing is built, and the queue keeps its one mail.
  SetProgramTemplates(nullptr);
  c.BuildMessages(queue);
  EXPECT_EQ(1u, queue.Count());
}

TEST_F(Complaints, FreeingTheComplaintUnloadsOnlyATextThatCanBeReloaded) {
  TEmailList inbox;
  ForceDirectories(root / "Inbox");
  inbox.SetFolder(root / "Inbox");
  auto stored = Spam("From: a@one.example.com", "stored body\r\n");
  // tsStored and Save put the body on disk; UnloadText then frees it.
  stored->TextState = tsStored;
  int i = inbox.Add(std::move(stored));
  TEmail* e = inbox[static_cast<size_t>(i)];
  e->Save();
  e->UnloadText();
  {
    TComplaint c;
    c.SetMessage(e);
    // SetMessage loads the stored text.
    EXPECT_TRUE(e->TextLoaded);  // loaded for the complaint
    EXPECT_EQ("stored body", e->Text[0]);
  }
  // Destroying the complaint unloads the text it loaded, which can be read from disk again.
  EXPECT_FALSE(e->TextLoaded);
  EXPECT_TRUE(e->Text.Empty());

  auto fetched = Spam("From: a@one.example.com", "fetched, not saved\r\n");
  {
    TComplaint c;
    c.SetMessage(fetched.get());
  }
  // A fetched text that was never saved stays loaded, since unloading would lose it.
  EXPECT_EQ("fetched, not saved", fetched->Text[0]);
}

TEST_F(Complaints, TheSpamTextIsNeverTheExplanationOfABodyNotFetched) {
  // Neither a killed copy nor the text filters fetched the body: the
  // complaint knows the header only.
  TEmailList inbox;
  ForceDirectories(root / "Inbox");
  inbox.SetFolder(root / "Inbox");
  // tsNone: the body was never fetched; tsStored with no ".txt" written: the file cannot be read.
  for (uint8_t state : {tsNone, tsStored}) {
    auto spam = Spam("From: Spammer <sp@spam.example.com>\r\nSubject: Offer", "");
    spam->TextLoaded = false;
    spam->TextState = state;  // tsStored: a ".txt" that cannot be read
    TEmail* e = inbox[static_cast<size_t>(inbox.Add(std::move(spam)))];
    // Only the headers are saved, so no text file exists.
    e->SaveHeaders();
    TComplaint c;
    c.SetMessage(e);
    EXPECT_FALSE(e->TextLoaded);
    EXPECT_TRUE(e->Text.Empty()) << e->Text.Text();
    c.Analyse();
    // An empty text gives no origin "Text".
    EXPECT_LT(c.FoundIn.IndexOf("Text"), 0) << "nothing found in an explanation";
    auto t = MakeTemplate("T", false, false, true);
    std::unique_ptr<TEmail> mail = t->BuildMessage(*e);
    // The built mail includes the spam text but holds no line about retrieving it.
    for (const auto& line : mail->Text) EXPECT_EQ(std::string::npos, line.find("retrieve")) << line;
  }
}

// ---- "Recent.lst" lines ----

TEST_F(Complaints, RecentLineRoundTripsBlanksQuotesAndEmptyLists) {
  struct Case {
    const char* subject;
    std::vector<std::string> users, found, userT, domains, admins, adminT, others, otherT;
  } cases[] = {
      {"", {}, {}, {}, {}, {}, {}, {}, {}},
      {"plain", {"a@b.example.com"}, {"From"}, {"U"}, {"b.example.com"}, {}, {}, {}, {}},
      {"Say \"hi\", you, \"all\"", {"a@b.example.com", "c@d.example.com"}, {"From", "Text"},
       {"Standard user complaint", "My \"quoted\", template"}, {"b.example.com", "d.example.com"},
       {"abuse@b.example.com"}, {"Standard administrator complaint"}, {"o@x.example.com"}, {""}},
      {"  lead and trail  ", {"a@b.example.com"}, {""}, {""}, {}, {}, {}, {"p@q.example.com", "r@s.example.com"},
       {"T one", "T,two"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.subject);
    TComplaint c;
    c.State = csErrorMessage;
    // 29 February of a leap year, two seconds before midnight.
    c.Created = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0);
    c.Subject = k.subject;
    auto fill = [](TStringList& l, const std::vector<std::string>& v) {
      for (const auto& s : v) l.Add(s);
    };
    fill(c.UserRecipients, k.users);
    fill(c.FoundIn, k.found);
    fill(c.UserTemplates, k.userT);
    fill(c.Domains, k.domains);
    fill(c.AdminRecipients, k.admins);
    fill(c.AdminTemplates, k.adminT);
    fill(c.OtherRecipients, k.others);
    fill(c.OtherTemplates, k.otherT);
    std::string line = c.SaveToString();
    TStringList fields;
    CommaTextToList(line, fields);
    // Always 12 fields, empty lists included; field 0 is the version set by SetProgramVersion and
    // the date is written in ISO form.
    ASSERT_EQ(12u, fields.Count()) << line;
    EXPECT_EQ("2.5", fields[0]);
    EXPECT_EQ("2024-02-29T23:59:58", fields[2]);
    TComplaint r;
    r.LoadFromString(line);
    EXPECT_EQ(csErrorMessage, r.State);
    // The creation time survives exactly.
    EXPECT_DOUBLE_EQ(c.Created, r.Created);
    EXPECT_EQ(k.subject, r.Subject);
    EXPECT_EQ(k.users, Lines(r.UserRecipients));
    EXPECT_EQ(k.found, Lines(r.FoundIn));
    EXPECT_EQ(k.userT, Lines(r.UserTemplates));
    EXPECT_EQ(k.domains, Lines(r.Domains));
    EXPECT_EQ(k.admins, Lines(r.AdminRecipients));
    EXPECT_EQ(k.adminT, Lines(r.AdminTemplates));
    EXPECT_EQ(k.others, Lines(r.OtherRecipients));
    EXPECT_EQ(k.otherT, Lines(r.OtherTemplates));
    // A loaded line saves back byte for byte.
    EXPECT_EQ(line, r.SaveToString());
  }
}

TEST_F(Complaints, RecentLinesReadLeniently) {
  TComplaint c;
  // Unquoted blanks separate fields, recipients are lower-cased, missing
  // trailing fields are empty lists, and each recipient gets a template slot.
  c.LoadFromString("1.0 1 2024-01-05T10:30:00 Subject \"A@B.Example.com,C@D.Example.com\" From \"U\"");
  EXPECT_EQ(csComplaint, c.State);
  EXPECT_EQ("Subject", c.Subject);
  EXPECT_EQ((std::vector<std::string>{"a@b.example.com", "c@d.example.com"}), Lines(c.UserRecipients));
  // Two recipients but one origin and one template: the missing slots are filled with empty
  // strings.
  EXPECT_EQ((std::vector<std::string>{"From", ""}), Lines(c.FoundIn));
  EXPECT_EQ((std::vector<std::string>{"U", ""}), Lines(c.UserTemplates));
  EXPECT_TRUE(c.Domains.Empty() && c.AdminRecipients.Empty() && c.OtherTemplates.Empty());
  int y, m, d;
  DecodeDate(c.Created, y, m, d);
  EXPECT_EQ(2024, y);

  // Comma text: quotes doubled, a trailing comma gives an empty entry, an
  // unterminated quote runs to the end.
  TStringList l;
  // Blanks around unquoted entries are trimmed, and doubled quotes in a quoted entry give one
  // quote.
  CommaTextToList(" a , \"b \"\"c\"\"\",,d,", l);
  EXPECT_EQ((std::vector<std::string>{"a", "b \"c\"", "", "d", ""}), Lines(l));
  CommaTextToList("\"open, to the end", l);
  EXPECT_EQ((std::vector<std::string>{"open, to the end"}), Lines(l));
  CommaTextToList("\"\"", l);
  EXPECT_EQ((std::vector<std::string>{""}), Lines(l));
  // A single empty entry is written as "" so it reads back as one entry rather than none.
  EXPECT_EQ("\"\"", ListToCommaText(l));
  l.Clear();
  EXPECT_EQ("", ListToCommaText(l));
  CommaTextToList("", l);
  EXPECT_TRUE(l.Empty());
}

TEST_F(Complaints, RecentDatesSurviveALocaleChange) {
  // The date is saved under one locale and read under another.
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().DateSeparator = '/';
  TComplaint c;
  c.Created = EncodeDate(2023, 3, 4) + EncodeTime(5, 6, 7, 0);
  std::string line = c.SaveToString();
  FormatSettings().ShortDateFormat = "mm/dd/yyyy";
  TComplaint r;
  r.LoadFromString(line);
  EXPECT_DOUBLE_EQ(c.Created, r.Created);
  // An entry of an earlier version, in the locale's own format, still reads.
  FormatSettings().ShortDateFormat = "dd.mm.yyyy";
  FormatSettings().DateSeparator = '.';
  // A locale-formatted date in a 2.0 line is parsed with the current format settings.
  r.LoadFromString("2.0,1,\"04.03.2023 05:06:07\",s,,,,,,,,");
  EXPECT_DOUBLE_EQ(c.Created, r.Created);
  r.LoadFromString("2.0,1,garbage,s,,,,,,,,");
  // An unreadable date gives 0 rather than an error.
  EXPECT_EQ(0, r.Created);
}

TEST_F(Complaints, OldRecentLineIsConverted) {
  // State, Created, Subject, users, found-in, user template, options 00110,
  // domains A and B, admin template, others, other template.
  std::string old =
      "1,\"2004-01-05 10:00:00\",\"Buy now\",\"u1@a.example.com,u2@b.example.com\",\"From,Text\","
      "\"My user template\",00110,\"a.example.com,b.example.com\",\"Admin T\",,\"Other T\"";
  TComplaint c;
  // The options 00110 on two domains give abuse and postmaster per domain in domain order; the
  // administrator template is repeated per administrator and the user template per user.
  c.LoadFromString(old);
  EXPECT_EQ((std::vector<std::string>{"abuse@a.example.com", "postmaster@a.example.com", "abuse@b.example.com",
                                      "postmaster@b.example.com"}),
            Lines(c.AdminRecipients));
  EXPECT_EQ(std::vector<std::string>(4, "Admin T"), Lines(c.AdminTemplates));
  EXPECT_EQ(std::vector<std::string>(2, "My user template"), Lines(c.UserTemplates));
  EXPECT_EQ((std::vector<std::string>{"u1@a.example.com", "u2@b.example.com"}), Lines(c.UserRecipients));
  EXPECT_EQ((std::vector<std::string>{"From", "Text"}), Lines(c.FoundIn));
  EXPECT_EQ((std::vector<std::string>{"a.example.com", "b.example.com"}), Lines(c.Domains));
  EXPECT_TRUE(c.OtherRecipients.Empty());
  EXPECT_TRUE(c.OtherTemplates.Empty());
  EXPECT_EQ("Buy now", c.Subject);

  TStringList f;
  CommaTextToList(ConvertOldRecentLine(old), f);
  // The converted line has the 12 fields of the current layout, with this program's version.
  ASSERT_EQ(12u, f.Count());
  EXPECT_EQ("2.5", f[0]);
  EXPECT_EQ("1", f[1]);
  EXPECT_EQ("2004-01-05T10:00:00", f[2]);
  // Field 6 holds the user-template list as comma text, quoted because the name has a blank.
  EXPECT_EQ("\"My user template\",\"My user template\"", f[6]);
  EXPECT_EQ("", f[11]);  // no other recipient: no other template
  // Converting a current line returns it unchanged.
  EXPECT_EQ(ConvertOldRecentLine(old), ConvertOldRecentLine(ConvertOldRecentLine(old)));
}

// ---- "Recent.lst" ----

TEST_F(Complaints, RecentListLoadMakesOnlyAMissingFile) {
  TRecentComplaints recent;
  // A missing file is created empty.
  recent.Load();
  EXPECT_TRUE(recent.Empty());
  EXPECT_EQ("", ReadAll(InFolder("Recent.lst")));

  TUnreadableFile locked(InFolder("Recent.lst"));
  if (!locked.Works()) GTEST_SKIP() << "cannot make an unreadable file here";
  TRecentComplaints other;
  // An unreadable file leaves the list empty and is logged.
  other.Load();
  EXPECT_TRUE(other.Empty());
  EXPECT_TRUE(LogHas("unable to read"));
  TComplaint c;
  other.AddComplaint(c);
  // Save refuses to write over a file it could not read, so the entries in it are not lost.
  EXPECT_FALSE(other.Save());
  // Under Windows the locked file refuses any write: only the log shows that
  // the save was refused rather than failed.
  EXPECT_TRUE(LogHas("not saving over"));
  other.Release();
  EXPECT_TRUE(locked.Works());  // still the same unreadable file
}

TEST_F(Complaints, RecentListConvertsAnOldFileAndSavesIt) {
  // The empty line is skipped, leaving two old entries; state 2 reads as an error message.
  WriteAll(InFolder("Recent.lst"),
           "1,\"2004-01-05 10:00:00\",One,u@a.example.com,From,\"User T\",00100,a.example.com,\"Admin T\",,\r\n"
           "\r\n"
           "2,\"2004-01-04 09:00:00\",Two,,,,00000,,,,\r\n");
  TRecentComplaints recent;
  recent.Load();
  ASSERT_EQ(2u, recent.Count());
  // Load converts and writes the file at once; the user template field appears with tripled quotes
  // because the quoted name is quoted again as a field.
  std::string saved = ReadAll(InFolder("Recent.lst"));
  EXPECT_TRUE(StartsStr("2.5,1,2004-01-05T10:00:00,One,u@a.example.com,From,\"\"\"User T\"\"\",a.example.com,", saved))
      << saved;
  TComplaint* c = recent.GetComplaint(1);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(csErrorMessage, c->State);
  EXPECT_EQ("Two", c->Subject);
  EXPECT_EQ((std::vector<std::string>{"abuse@a.example.com"}), Lines(recent.GetComplaint(0)->AdminRecipients));
  // GetComplaint returns null for any index outside 0 to Count-1.
  EXPECT_EQ(nullptr, recent.GetComplaint(2));
  EXPECT_EQ(nullptr, recent.GetComplaint(-1));
}

TEST_F(Complaints, RecentListAddTrimSwapRemoveFindAndRelease) {
  TRecentComplaints recent;
  // MaxCount is set before adding, and each add trims to it.
  recent.MaxCount = 3;
  recent.Load();
  for (int i = 0; i < 5; ++i) {
    TComplaint c;
    c.Subject = "S" + IntToStr(i);
    c.UserRecipients.Add("user" + IntToStr(i) + "@x.example.com");
    c.UserTemplates.Add("U");
    recent.AddComplaint(c);
    EXPECT_LE(recent.Count(), 3u);
  }
  ASSERT_EQ(3u, recent.Count());
  // Newest first: S4 leads, S0 and S1 were trimmed.
  EXPECT_EQ("S4", recent.GetComplaint(0)->Subject);
  EXPECT_EQ("S2", recent.GetComplaint(2)->Subject);
  EXPECT_EQ("user3@x.example.com", recent.FirstUserRecipient(1));
  // FirstUserRecipient returns an empty string for an index outside the list.
  EXPECT_EQ("", recent.FirstUserRecipient(9));

  int index = -1;
  // Any of the given addresses may match, ignoring case; the index of the matching complaint is
  // set.
  EXPECT_TRUE(recent.FindByUsers(TStringList{"nobody@x.example.com", "USER2@x.example.com"}, index));
  EXPECT_EQ(2, index);
  EXPECT_FALSE(recent.FindByUsers(TStringList{"nobody@x.example.com"}, index));
  // On a miss the index is set to 3, the count of the list here.
  EXPECT_EQ(3, index);

  recent.SwapWithFirst(2);
  EXPECT_EQ("S2", recent.GetComplaint(0)->Subject);
  EXPECT_EQ("S4", recent.GetComplaint(2)->Subject);
  recent.RemoveComplaint(1);
  // RemoveComplaint and SwapWithFirst ignore indices outside the list.
  recent.RemoveComplaint(7);
  recent.SwapWithFirst(-1);
  ASSERT_EQ(2u, recent.Count());
  // Changes set Modified.
  EXPECT_TRUE(recent.Modified);
  // Release saves, empties the list and clears Modified; the reread below finds the two saved
  // entries.
  recent.Release();
  EXPECT_TRUE(recent.Empty());
  EXPECT_FALSE(recent.Modified);

  // A list that holds more than its capacity (the setting was lowered) is
  // trimmed to it by the next complaint.
  TRecentComplaints reread;
  reread.Load();
  ASSERT_EQ(2u, reread.Count());
  EXPECT_EQ("S2", reread.GetComplaint(0)->Subject);
  reread.MaxCount = 1;
  TComplaint c;
  c.Subject = "newest";
  // A list over its capacity is trimmed to MaxCount by the next add, keeping the newest.
  reread.AddComplaint(c);
  ASSERT_EQ(1u, reread.Count());
  EXPECT_EQ("newest", reread.GetComplaint(0)->Subject);
}

TEST_F(Complaints, RecentListNotLoadedKeepsTheFileEntries) {
  {
    TRecentComplaints first;
    first.Load();
    TComplaint c;
    c.Subject = "earlier";
    // first is released when it goes out of scope, which saves it.
    first.AddComplaint(c);
  }  // released: saved
  settings.NumRecentComplaints = 7;
  SetProgramSettings(&settings);
  TRecentComplaints later;  // never loaded, as with the setting off
  // MaxCount comes from the program settings.
  EXPECT_EQ(7, later.MaxCount);
  TComplaint c;
  c.Subject = "new";
  later.AddComplaint(c);
  // Releasing a list that was never loaded merges with the file: the new complaint goes first and
  // the earlier entry from the file is kept.
  later.Release();
  TRecentComplaints check;
  check.Load();
  ASSERT_EQ(2u, check.Count());
  EXPECT_EQ("new", check.GetComplaint(0)->Subject);
  EXPECT_EQ("earlier", check.GetComplaint(1)->Subject);
}

}  // namespace
}  // namespace sievra
