// The account import: the "prefs.js" line reader, the ini reader, the
// binary UTF-16 values and the program path of a command line as tables,
// then the whole list over a fixture machine (registry keys of the three
// internet account keys and the MAPI profiles, Navigator and Mozilla
// "prefs.js" files, an "Eudora.ini" with a personality). Natively the
// registry is the memory store; under Wine the keys go into the prefix.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "access/AccountImport.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#if defined(_WIN32)
#include <windows.h>

#include "rtl/RegistryWin32.h"
#endif

namespace sievra {
namespace {

// ---------------------------------------------------------------- readers

struct PrefsLineCase {
  // When sets is false, ParseLine must return false and key and value are not compared; when it is
  // true, both outputs must match the expected text exactly.
  std::string line;
  bool sets;
  std::string key;
  std::string value;
};

TEST(PrefsLine, Table) {
  const PrefsLineCase cases[] = {
      {"user_pref(\"mail.identity.useremail\", \"ann@example.org\");", true, "mail.identity.useremail",
       "ann@example.org"},
      {"user_pref(\"network.hosts.pop_server\", \"pop-mail.example.net\");", true, "network.hosts.pop_server",
       "pop-mail.example.net"},
      {"  user_pref( \"a.b\" ,  \"  padded  \" ) ;", true, "a.b", "padded"},
      {"user_pref(\"mail.server.server1.port\", 995);", true, "mail.server.server1.port", "995"},
      {"user_pref(\"mail.check_new_mail\", true);", true, "mail.check_new_mail", "true"},
      {"user_pref(\"mail.identity.id1.fullName\", \"Ann \\\"Q\\\" O\\\\Brien\");", true,
       "mail.identity.id1.fullName", "Ann \"Q\" O\\Brien"},
      {"user_pref(\"k\", \"caf\\u00e9 \\u4e2d\");", true, "k", "caf\xE9 ?"},
      {"user_pref(\"mail.server-x.name\", \"dash-key\");", true, "mail.server-x.name", "dash-key"},
      {"pref(\"k\", \"v\");", true, "k", "v"},
      {"user_pref(\"k\", \"\");", true, "k", ""},
      {"// user_pref(\"k\", \"commented\");", false, "", ""},
      {"/* user_pref(\"k\", \"commented\"); */", false, "", ""},
      {"# Mozilla User Preferences", false, "", ""},
      {"", false, "", ""},
      {"user_pref(\"k\", \"unclosed);", false, "", ""},
      {"user_pref(\"k\" \"no comma\");", false, "", ""},
      {"user_pref(\"k\", 12", false, "", ""},
      {"user_pref(k, \"unquoted key\");", false, "", ""},
      {"user_pref(\"k\", \"v\\", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The sentinel makes a true return that writes nothing fail the comparison below.
    std::string key = "unchanged", value = "unchanged";
    // ASSERT stops at the first wrong return, so a case that parsed when it should not never has
    // its outputs compared.
    ASSERT_EQ(TPrefsFile::ParseLine(c.line, key, value), c.sets);
    if (c.sets) {
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(value, c.value);
    }
  }
}

// The text mixes CRLF, LF and a lone CR as line ends, and places the looked-up key inside another
// value, as a prefix of a longer key and in a comment line.
TEST(PrefsFile, KeysAreLookedUpExactlyAndTheLastWriteCounts) {
  TPrefsFile p;
  p.Load(
      "user_pref(\"mail.signature\", \"see mail.pop_name here\");\r\n"
      "user_pref(\"mail.pop_name_old\", \"prefix\");\n"
      "// user_pref(\"mail.pop_name\", \"comment\");\n"
      "user_pref(\"mail.pop_name\", \"first\");\r"
      "user_pref(\"mail.pop_name\", \"last\");");
  // "last" shows that a lone CR ends a line and that a later write of a key replaces the earlier
  // one.
  EXPECT_EQ(p.Value("mail.pop_name"), "last");
  EXPECT_EQ(p.Value("mail.pop_name_old"), "prefix");
  // Lookup matches whole keys only, so a prefix of a stored key gives the empty string.
  EXPECT_EQ(p.Value("mail.pop"), "");
  std::string v = "x";
  // Find reports absence by returning false and leaves the output untouched, as the next check
  // shows.
  EXPECT_FALSE(p.Find("mail.absent", v));
  EXPECT_EQ(v, "x");
  // Three distinct keys are signature, pop_name_old and pop_name. The duplicate counts once and
  // the commented line not at all.
  EXPECT_EQ(p.Count(), 3u);
}

// Section and key names compare without regard to case, and values are trimmed. Comment lines
// starting with ";" and lines without "=" are ignored.
TEST(IniText, SectionsKeysAndComments) {
  TIniText ini;
  ini.Load(
      "; comment\r\n[settings]\r\nPOPAccount = ann@example.org \r\npopaccount=second\r\n;PopServer=no\r\n"
      "junk line\r\n[Personalities]\nPersona0=Work\nPersona1=\nPersona2 = Home\n[ Work ]\nPopServer=w\n"
      "[SETTINGS]\nRealName=Ann\n[Unclosed\nx=1");
  // Of the two spellings of POPAccount in the section, the first one is the value returned.
  EXPECT_EQ(ini.ReadString("Settings", "popaccount"), "ann@example.org");
  // The only PopServer line in settings is commented out, so the key is absent and reads as "".
  EXPECT_EQ(ini.ReadString("Settings", "PopServer"), "");
  // The later "[SETTINGS]" header adds to the same section, so RealName is found under "settings".
  EXPECT_EQ(ini.ReadString("settings", "RealName"), "Ann");
  // SectionValues returns the values in file order and keeps an empty one, so the list has three
  // entries.
  EXPECT_EQ(ini.SectionValues("personalities"), (std::vector<std::string>{"Work", "", "Home"}));
  // The header "[ Work ]" is trimmed to the section name "Work".
  EXPECT_EQ(ini.ReadString("work", "PopServer"), "w");
  // A header without its closing bracket still opens a section named by the text after "[".
  EXPECT_TRUE(ini.HasSection("Unclosed"));
  EXPECT_EQ(ini.ReadString("Unclosed", "x"), "1");
  // A value such as "Home" does not become a section.
  EXPECT_FALSE(ini.HasSection("Home"));
}

// Returns the ASCII text as little-endian UTF-16 by following each byte with a zero byte, plus a
// two-byte terminator when nul is set. For example, "ab" becomes the six bytes a,0,b,0,0,0.
std::string U16(const std::string& s, bool nul = true) {
  std::string out;
  for (char c : s) {
    out += c;
    out += '\0';
  }
  if (nul) out.append(2, '\0');
  return out;
}

// Utf16ValueText reads units up to the first zero unit or the end of the data. It drops an odd
// trailing byte and gives "" for empty data or a bare terminator.
TEST(Utf16Value, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {U16("pop.example.org"), "pop.example.org"},  // the final NUL is not part of the text
      {U16("abc", false), "abc"},
      {U16("ab") + U16("cd"), "ab"},  // a NUL inside ends it
      {std::string("a\0b", 3), "a"},  // odd last byte ignored
      {std::string("\xe9\0\x2d\x4e", 4), "\xE9?"},
      {std::string(), ""},
      {std::string("\0\0", 2), ""},
  };
  // The fifth case shows a unit above one byte coming out as "?".
  for (const auto& [data, text] : cases) EXPECT_EQ(Utf16ValueText(data), text);
}

// SplitHostPort trims the text and splits at ":". An empty, non-numeric or rejected port such as
// 99999 leaves the default, and so does text with no ":" at all.
TEST(HostPort, Table) {
  struct C {
    const char* text;
    int def;
    const char* host;
    int port;
  } cases[] = {
      {"pop.example.org", 110, "pop.example.org", 110}, {"pop.example.org:995", 110, "pop.example.org", 995},
      {" smtp:587 ", 25, "smtp", 587},                  {"smtp:", 25, "smtp", 25},
      {"smtp:abc", 25, "smtp", 25},                      {"smtp:99999", 25, "smtp", 25},
      {"", 110, "", 110},
  };
  for (const auto& c : cases) {
    std::string host;
    // The port starts at 0, so the default in each row must have been written by SplitHostPort
    // itself.
    int32_t port = 0;
    SplitHostPort(c.text, c.def, host, port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// The set of files stands in for the file system through the exists callback. An unquoted line is
// cut at the first blank after which the text so far names an existing file. A quoted program ends
// at its closing quote, or at the end if there is none. When no prefix exists, the first
// blank-separated word is taken.
TEST(CommandLineProgram, Table) {
  const std::set<std::string> files = {"C:\\Program Files\\Eudora\\Eudora.exe", "C:\\Eudora\\Eudora.exe"};
  // CommandLineProgram learns what exists only through this callback.
  auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\Eudora\\Eudora.exe C:\\Program Files\\Eudora\\ C:\\Program Files\\Eudora\\Eudora.ini",
       "C:\\Program Files\\Eudora\\Eudora.exe"},
      {"\"C:\\Program Files\\Eudora\\Eudora.exe\" /x", "C:\\Program Files\\Eudora\\Eudora.exe"},
      {"\"C:\\Unclosed\\Eudora.exe", "C:\\Unclosed\\Eudora.exe"},
      {"C:\\Eudora\\Eudora.exe C:\\Eudora\\", "C:\\Eudora\\Eudora.exe"},
      {"C:\\Missing\\Eudora.exe x y", "C:\\Missing\\Eudora.exe"},
      {"  C:\\Eudora\\Eudora.exe", "C:\\Eudora\\Eudora.exe"},
      {"", ""},
  };
  for (const auto& [line, program] : cases) EXPECT_EQ(CommandLineProgram(line, exists), program) << line;
}

TEST(AccountInfo, KindNames) {
  // Sources 1 to 5 have names. Source 0 and the out-of-range 6 both yield "".
  const char* names[] = {"", "Outlook or Outlook Express", "Outlook", "Netscape 4", "Netscape 6", "Eudora", ""};
  for (int s = 0; s < 7; ++s) {
    TAccountInfo a;
    a.Source = static_cast<uint8_t>(s);
    EXPECT_EQ(a.KindName(), names[s]);
  }
}

// ---------------------------------------------------------------- fixture

TRegistryStore& FixtureStore() {
#if defined(_WIN32)
  // Under Windows the fixture writes straight into the system registry.
  return Win32Registry();
#else
  // A single static store is shared by every test in the process, so each test has to delete its
  // keys before and after.
  static TMemoryRegistry store;
  return store;
#endif
}

// These are the user-root keys that SetUp writes, including the profile key of the other system
// family, deleted so that no run sees another's values.
const char* const kRemovedKeys[] = {
    "\\Software\\Microsoft\\Internet Account Manager",
    "\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager",
    "\\Software\\Microsoft\\Office\\Outlook\\Internet Account Manager",
    "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles",
    "\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles",
    "\\Software\\Qualcomm\\Eudora",
};

// The Navigator key lives under the local-machine root and needs a registry object opened on that
// root.
void RemoveFixtureKeys() {
  TRegistry reg(FixtureStore());
  for (const char* k : kRemovedKeys) reg.DeleteKey(k);
  TRegistry lm(FixtureStore(), TRootKey::LocalMachine);
  lm.DeleteKey("\\SOFTWARE\\Netscape\\Netscape Navigator");
}

// Parent folders are made first. A failed ASSERT here returns only from this helper, and the
// calling test goes on.
void WriteFile(const std::string& path, const std::string& text) {
  ASSERT_TRUE(ForceDirectories(ExtractFilePath(path))) << path;
  ASSERT_TRUE(WriteFileBytes(path, text)) << path;
}

// The value is inserted as given, so strings must arrive already quoted by Q and numbers bare, as
// with the port "1995".
std::string Pref(const std::string& key, const std::string& quoted) {
  return "user_pref(\"" + key + "\", " + quoted + ");\n";
}
std::string Q(const std::string& s) { return "\"" + s + "\""; }

class AccountImportFixture : public ::testing::Test {
protected:
  // SetUp starts from a clean store, then writes every source the list reads: three internet
  // account keys, the MAPI profiles, the Navigator registry entries and user folders, the profile
  // folders under places_.UserProfile, and an ini found through a registry command line.
  // FixtureAccounts lists what each should yield.
  void SetUp() override {
    RemoveFixtureKeys();
    TRegistry reg(FixtureStore());
    // Internet accounts, first key: a POP3 account with every value, an
    // HTTPMail account and one with only an SMTP server.
    const std::string k1 = "\\Software\\Microsoft\\Internet Account Manager\\Accounts";
    ASSERT_TRUE(reg.OpenKey(k1 + "\\00000001", true));
    reg.WriteString("Account Name", "Home mail");
    reg.WriteString("SMTP Email Address", " ann@example.org ");
    reg.WriteString("POP3 Server", " pop.example.org ");
    // Integer ports are taken as stored. With an SMTP user name present, the expected entry has
    // SMTPAuth true.
    reg.WriteInteger("POP3 Port", 995);
    reg.WriteString("SMTP Server", "smtp.example.org ");
    reg.WriteInteger("SMTP Port", 587);
    reg.WriteString("POP3 User Name", "ann");
    reg.WriteString("SMTP User Name", "ann-smtp");
    reg.WriteString("SMTP Display Name", "Ann Example");
    // This HTTPMail account is expected as type 4 with no POP3 server, and its user name is taken
    // from "HTTPMail User Name" rather than "not used".
    ASSERT_TRUE(reg.OpenKey(k1 + "\\00000002", true));
    reg.WriteString("Account Name", "Web mail");
    reg.WriteString("SMTP Email Address", "ann@web.example");
    reg.WriteString("HTTPMail Server", "http://services.web.example/svcs/mail");
    reg.WriteString("HTTPMail User Name", "ann@web.example");
    reg.WriteString("POP3 User Name", "not used");
    reg.WriteString("SMTP Display Name", "Ann W");
    // With only an SMTP server, this account yields no entry, and FindByName("Only SMTP") is
    // expected to return null.
    ASSERT_TRUE(reg.OpenKey(k1 + "\\00000003", true));
    reg.WriteString("Account Name", "Only SMTP");
    reg.WriteString("SMTP Server", "smtp.example.org");
    // Second key: no ports (defaults), no SMTP user.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\00000001", true));
    reg.WriteString("Account Name", "Office");
    reg.WriteString("POP3 Server", "pop.office.example");
    reg.WriteString("POP3 User Name", "o");
    // Third key: a port of the wrong type keeps its default.
    ASSERT_TRUE(
        reg.OpenKey("\\Software\\Microsoft\\Office\\Outlook\\Internet Account Manager\\Accounts\\00000009", true));
    reg.WriteString("Account Name", "Third");
    reg.WriteString("POP3 Server", "pop.third.example");
    // A port stored as a string is not used, and the expected port stays 110.
    reg.WriteString("POP3 Port", "995");
    // MAPI profiles: one with an account list of two (one without "POP3
    // User") and the user's name, one with nothing inside.
    const std::string profiles =
        "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
    // The profile entry expects DisplayName "Ann Outlook", read from the 8-bit binary value
    // written below with its closing NUL.
    ASSERT_TRUE(reg.OpenKey(profiles + "\\Outlook\\0a0d020000000000c000000000000046", true));
    reg.WriteString("001e6750", "x");
    const std::string name = std::string("Ann Outlook") + '\0';
    reg.WriteBinaryData("001e3001", name.data(), name.size());
    // The numbered subkeys of this key are the profile's accounts, with text values stored as
    // UTF-16 binary data.
    const std::string list = profiles + "\\Outlook\\9375CFF0413111d3B88A00104B2A6676";
    ASSERT_TRUE(reg.OpenKey(list, true));
    reg.WriteInteger("NextAccountID", 3);
    ASSERT_TRUE(reg.OpenKey(list + "\\00000001", true));
    // Writes the text as UTF-16 with its terminator, the form the account values are read in.
    auto bin = [&](const char* v, const std::string& text) {
      std::string d = U16(text);
      reg.WriteBinaryData(v, d.data(), d.size());
    };
    bin("Account Name", "pop.isp.example");
    bin("Email", "ann@isp.example");
    bin("POP3 Server", "pop.isp.example");
    reg.WriteInteger("POP3 Port", 1110);
    bin("SMTP Server", "smtp.isp.example");
    reg.WriteInteger("SMTP Port", 2525);
    // Both flags set to 1 appear as SMTPAuth and SMTPSPA true in the expected entry.
    reg.WriteInteger("SMTP Use Auth", 1);
    bin("SMTP User", "ann.smtp");
    reg.WriteInteger("SMTP Use SPA", 1);
    bin("POP3 User", "ann.isp");
    bin("Display Name", "Ann I");
    // This account has a name only and gives no entry in the expected list.
    ASSERT_TRUE(reg.OpenKey(list + "\\00000002", true));
    bin("Account Name", "Exchange");
    // An empty profile still yields a type-3 entry whose Email and Profile are "Plain".
    ASSERT_TRUE(reg.OpenKey(profiles + "\\Plain", true));
    // The key of the other system family is not read on this one.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles\\Other", true));

    // Navigator 4: the users' folders beside the program folder.
    TRegistry lm(FixtureStore(), TRootKey::LocalMachine);
    // CurrentVersion names the version subkey whose Main key holds the install directory. The
    // users' folders are looked for in the "Users" folder beside it.
    ASSERT_TRUE(lm.OpenKey("\\SOFTWARE\\Netscape\\Netscape Navigator", true));
    lm.WriteString("CurrentVersion", "4.8 (en)");
    ASSERT_TRUE(lm.OpenKey("\\SOFTWARE\\Netscape\\Netscape Navigator\\4.8 (en)\\Main", true));
    lm.WriteString("Install Directory", dir_ / "Netscape\\Communicator\\");
    ASSERT_TRUE(ForceDirectories(dir_ / "Netscape\\Communicator\\Program"));
    // The file contains decoys: a value containing the key name, a longer key with the same
    // prefix, a commented line, and an earlier write that the last one replaces. The POP server's
    // ":1995" is split off as its port.
    WriteFile(dir_ / "Netscape\\Users\\ann\\prefs.js",
              "// Netscape User Preferences\n" + Pref("mail.signature_file", Q("mail.identity.useremail")) +
                  Pref("mail.identity.useremail2", Q("wrong@example.org")) +
                  "// " + Pref("mail.identity.useremail", Q("commented@example.org")) +
                  Pref("mail.identity.useremail", Q("first@example.org")) +
                  Pref("mail.identity.useremail", Q("nav@example.org")) +
                  Pref("mail.identity.username", Q("Nav User")) + Pref("mail.pop_name", Q("navuser")) +
                  Pref("mail.smtp_name", Q("navsmtp")) +
                  Pref("network.hosts.pop_server", Q("pop-mail.example.net:1995")) +
                  Pref("network.hosts.smtp_server", Q("smtp-mail.example.net")));
    // A dot-named user folder gives no entry, nor do the folder without an address and the empty
    // folder.
    WriteFile(dir_ / "Netscape\\Users\\.hidden\\prefs.js", Pref("mail.identity.useremail", Q("hidden@x.org")));
    WriteFile(dir_ / "Netscape\\Users\\noaddress\\prefs.js", Pref("mail.pop_name", Q("nobody")));
    ASSERT_TRUE(ForceDirectories(dir_ / "Netscape\\Users\\empty"));

    // Mozilla: a profile with two POP3 accounts, an IMAP one and a news
    // one; a profile whose file is in the older manner.
    WriteFile(dir_ / "Profile\\Application Data\\Mozilla\\Profiles\\default\\k3x9.slt\\prefs.js",
              Pref("mail.account.account1.identities", Q("id1,id3")) +
                  Pref("mail.account.account1.server", Q("server1")) +
                  Pref("mail.account.account2.identities", Q("id2")) +
                  Pref("mail.account.account2.server", Q("server2")) +
                  Pref("mail.account.account3.server", Q("server3")) +
                  Pref("mail.account.account5.identities", Q("id1")) +
                  Pref("mail.account.account5.server", Q("server5")) +
                  Pref("mail.identity.id1.fullName", Q("Moz One")) +
                  Pref("mail.identity.id1.useremail", Q("one@moz.example")) +
                  Pref("mail.identity.id3.useremail", Q("three@moz.example")) +
                  Pref("mail.identity.id2.fullName", Q("Moz Two")) +
                  Pref("mail.identity.id2.useremail", Q("two@moz.example")) +
                  Pref("mail.server.server1.type", Q("pop3")) + Pref("mail.server.server1.name", Q("Moz POP")) +
                  Pref("mail.server.server1.hostname", Q("pop-1.moz.example")) +
                  Pref("mail.server.server1.userName", Q("one")) + Pref("mail.server.server1.port", "1995") +
                  Pref("mail.server.server2.type", Q("imap")) +
                  Pref("mail.server.server2.hostname", Q("imap.moz.example")) +
                  Pref("mail.server.server3.type", Q("nntp")) + Pref("mail.server.server5.type", Q("pop3")) +
                  Pref("mail.server.server5.name", Q("Second POP")) +
                  Pref("mail.server.server5.hostname", Q("pop5.moz.example")) +
                  Pref("mail.server.server5.userName", Q("five")) + Pref("mail.smtp.defaultserver", Q("smtp1")) +
                  Pref("mail.smtpserver.smtp1.hostname", Q("smtp.moz.example")) +
                  Pref("mail.smtpserver.smtp1.username", Q("mozsmtp")) +
                  // The older keys in the same file are not read again.
                  Pref("mail.identity.useremail", Q("older@moz.example")));
    // With no account keys, this profile is read through the older single-account keys, and it has
    // no SMTP server, so SMTP is "" and auth false.
    WriteFile(dir_ / "Profile\\Application Data\\Mozilla\\Profiles\\old\\a1b2.slt\\prefs.js",
              Pref("mail.identity.useremail", Q("nsix@moz.example")) + Pref("mail.pop_name", Q("nsix")) +
                  Pref("network.hosts.pop_server", Q("pop.nsix.example")));
    // As with the dot-named user folder, no entry comes from this dot-named profile folder.
    WriteFile(dir_ / "Profile\\Application Data\\Mozilla\\Profiles\\.cache\\z.slt\\prefs.js",
              Pref("mail.identity.useremail", Q("cache@moz.example")));

    // Eudora: a program path with blanks, unquoted, followed by arguments.
    const std::string eudora = dir_ / "Program Files\\Eudora\\Eudora.exe";
    // The program file is written so that a check for its existence finds it; its content does not
    // matter here.
    WriteFile(eudora, "MZ");
    // Persona-Missing has no section of its own and gives no entry. Persona-Work's bad POPPort and
    // empty SMTPPort keep 110 and 25, and it has no SMTP server.
    WriteFile(dir_ / "Program Files\\Eudora\\Eudora.ini",
              "[Settings]\r\nPOPAccount=eu@eudora.example\r\nPopServer=pop.eudora.example\r\nPOPPort=1100\r\n"
              "SMTPServer=smtp.eudora.example\r\nSMTPPort=2500\r\nLoginName=eu\r\nRealName=Eu Dora\r\n"
              "[Personalities]\r\nPersona0=Persona-Work\r\nPersona1=Persona-Missing\r\n"
              "[Persona-Work]\r\nPOPAccount=work@eudora.example\r\nPopServer=pop.work.example\r\n"
              "POPPort=abc\r\nSMTPPort=\r\nLoginName=worker\r\nRealName=Eu Work\r\n");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Qualcomm\\Eudora\\CommandLine", true));
    // The command line is an unquoted program path containing blanks, followed by the program
    // folder and the ini path, both also containing blanks.
    reg.WriteString("current", eudora + " " + (dir_ / "Program Files\\Eudora\\") + " " +
                                   (dir_ / "Program Files\\Eudora\\Eudora.ini"));
    // WindowsNT selects which of the two profile keys is read, and UserProfile is the folder under
    // which the profile folders are searched.
    places_.WindowsNT = true;
    places_.UserProfile = dir_ / "Profile";
  }
  void TearDown() override { RemoveFixtureKeys(); }

  test::TempFolder dir_;
  TAccountImportPlaces places_;
};

// Fields in the order of the TAccountInfo members compared. Type 3 marks the profile entries and
// type 4 the HTTPMail account; source follows the KindName numbering.
struct Expected {
  int type, source;
  std::string name, email, pop3, smtp;
  int pop3Port, smtpPort;
  bool auth, spa;
  std::string smtpUser, http, user, display, profile;
};

void ExpectAccount(const TAccountInfo& a, const Expected& e) {
  // Each failure is labelled with the account it belongs to.
  SCOPED_TRACE(e.name + " / " + e.email);
  EXPECT_EQ(a.AccountType, e.type);
  EXPECT_EQ(a.Source, e.source);
  EXPECT_EQ(a.Name, e.name);
  EXPECT_EQ(a.Email, e.email);
  EXPECT_EQ(a.POP3Server, e.pop3);
  EXPECT_EQ(a.POP3Port, e.pop3Port);
  EXPECT_EQ(a.SMTPServer, e.smtp);
  EXPECT_EQ(a.SMTPPort, e.smtpPort);
  EXPECT_EQ(a.SMTPAuth, e.auth);
  EXPECT_EQ(a.SMTPSPA, e.spa);
  EXPECT_EQ(a.SMTPUser, e.smtpUser);
  EXPECT_EQ(a.HTTPMailServer, e.http);
  EXPECT_EQ(a.UserName, e.user);
  EXPECT_EQ(a.DisplayName, e.display);
  EXPECT_EQ(a.Profile, e.profile);
}

// The fixture's accounts, in the order the sources are read.
const std::vector<Expected>& FixtureAccounts() {
  // Order: the three internet keys as written, then each profile's entry followed by its accounts,
  // then the Navigator user, the profile file with account keys before the older one, and the
  // ini's settings before its personality.
  static const std::vector<Expected> expected = {
      {1, 1, "Home mail", "ann@example.org", "pop.example.org", "smtp.example.org", 995, 587, true, false,
       "ann-smtp", "", "ann", "Ann Example", ""},
      {4, 1, "Web mail", "ann@web.example", "", "", 110, 25, false, false, "",
       "http://services.web.example/svcs/mail", "ann@web.example", "Ann W", ""},
      {1, 1, "Office", "", "pop.office.example", "", 110, 25, false, false, "", "", "o", "", ""},
      {1, 1, "Third", "", "pop.third.example", "", 110, 25, false, false, "", "", "", "", ""},
      {3, 2, "", "Outlook", "", "", 110, 25, false, false, "", "", "", "Ann Outlook", "Outlook"},
      {1, 2, "pop.isp.example", "ann@isp.example", "pop.isp.example", "smtp.isp.example", 1110, 2525, true, true,
       "ann.smtp", "", "ann.isp", "Ann I", ""},
      {3, 2, "", "Plain", "", "", 110, 25, false, false, "", "", "", "", "Plain"},
      {1, 3, "nav@example.org", "nav@example.org", "pop-mail.example.net", "smtp-mail.example.net", 1995, 25,
       true, false, "navsmtp", "", "navuser", "Nav User", ""},
      {1, 4, "Moz POP", "one@moz.example", "pop-1.moz.example", "smtp.moz.example", 1995, 25, true, false,
       "mozsmtp", "", "one", "Moz One", ""},
      {1, 4, "Second POP", "one@moz.example", "pop5.moz.example", "smtp.moz.example", 110, 25, true, false,
       "mozsmtp", "", "five", "Moz One", ""},
      {1, 4, "nsix@moz.example", "nsix@moz.example", "pop.nsix.example", "", 110, 25, false, false, "", "", "nsix",
       "", ""},
      {1, 5, "eu@eudora.example", "eu@eudora.example", "pop.eudora.example", "smtp.eudora.example", 1100, 2500,
       false, false, "", "", "eu", "Eu Dora", ""},
      {1, 5, "work@eudora.example", "work@eudora.example", "pop.work.example", "", 110, 25, false, false, "", "",
       "worker", "Eu Work", ""},
  };
  return expected;
}

// List holds exactly the fixture's accounts, every field, in order.
void ExpectFixtureAccounts(TAccountInfoList& list) {
  const std::vector<Expected>& expected = FixtureAccounts();
  std::string found;
  // Names and emails of what was found, printed only if the count differs.
  for (int i = 0; i < list.Count(); ++i) found += "[" + list.GetItem(i).Name + "|" + list.GetItem(i).Email + "] ";
  // ASSERT here keeps the loop below from indexing past the expected entries.
  ASSERT_EQ(list.Count(), static_cast<int>(expected.size())) << found;
  for (int i = 0; i < list.Count(); ++i) ExpectAccount(list.GetItem(i), expected[static_cast<size_t>(i)]);
}

TEST_F(AccountImportFixture, FindsEveryAccountWithEveryFieldInOrder) {
  TAccountInfoList list(FixtureStore(), places_);
  ExpectFixtureAccounts(list);
  // FindByName ignores case and surrounding blanks.
  ASSERT_NE(list.FindByName("  second pop "), nullptr);
  EXPECT_EQ(list.FindByName("Second POP")->POP3Server, "pop5.moz.example");
  // The SMTP-only account is absent from the list, so the lookup returns null.
  EXPECT_EQ(list.FindByName("Only SMTP"), nullptr);
}

TEST_F(AccountImportFixture, OtherSystemFamilyReadsTheOtherProfilesKey) {
  // With WindowsNT false, only the other family's key is read, and its single profile "Other" is
  // the only type-3 entry.
  places_.WindowsNT = false;
  TAccountInfoList list(FixtureStore(), places_);
  std::vector<std::string> profiles;
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetItem(i).AccountType == 3) profiles.push_back(list.GetItem(i).Profile);
  EXPECT_EQ(profiles, std::vector<std::string>{"Other"});
}

TEST_F(AccountImportFixture, MissingSourcesAreSkipped) {
  // With every key removed and the profile folder missing, the list stays empty without failing.
  // The second removal in TearDown then finds nothing to delete.
  RemoveFixtureKeys();
  places_.UserProfile = dir_ / "nowhere";
  TAccountInfoList list(FixtureStore(), places_);
  EXPECT_EQ(list.Count(), 0);
}

// Each value is damaged in a different way. A two-byte binary port and a string port keep 110 and
// 25. A one-byte binary Email yields "". A Display Name stored as a string is still read as text.
TEST_F(AccountImportFixture, DamagedValuesKeepTheirDefaults) {
  TRegistry reg(FixtureStore());
  const std::string acc =
      "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\Outlook\\"
      "9375CFF0413111d3B88A00104B2A6676\\00000001";
  ASSERT_TRUE(reg.OpenKey(acc, true));
  reg.WriteBinaryData("POP3 Port", "\x01\x02", 2);  // not four bytes
  reg.WriteString("SMTP Port", "x");
  reg.WriteBinaryData("Email", "\x61", 1);  // half a character
  reg.WriteString("Display Name", "plain text");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Qualcomm\\Eudora\\CommandLine", true));
  // A command line stored as an integer gives no program path, so no entry comes from the ini.
  reg.WriteInteger("current", 5);
  TAccountInfoList list(FixtureStore(), places_);
  TAccountInfo* a = list.FindByName("pop.isp.example");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->POP3Port, 110);
  EXPECT_EQ(a->SMTPPort, 25);
  EXPECT_EQ(a->Email, "");
  EXPECT_EQ(a->DisplayName, "plain text");
  EXPECT_EQ(list.FindByName("eu@eudora.example"), nullptr);
}

// Ports stored as four-byte binary values are read low byte first, in the
// Internet accounts and in the MAPI profiles alike.
TEST_F(AccountImportFixture, FourByteBinaryPortsAreLittleEndian) {
  // Each case overwrites one port of an existing fixture account with four bytes and builds a
  // fresh list to read it back.
  const std::string internet = "\\Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001";
  const std::string profile =
      "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\Outlook\\"
      "9375CFF0413111d3B88A00104B2A6676\\00000001";
  struct Case {
    const char* key;
    const char* account;
    const char* value;
    const char* bytes;
    int32_t port;
  } cases[] = {
      {internet.c_str(), "Home mail", "POP3 Port", "\x6E\x00\x00\x00", 110},
      {internet.c_str(), "Home mail", "SMTP Port", "\x19\x00\x00\x00", 25},
      {profile.c_str(), "pop.isp.example", "POP3 Port", "\xE3\x03\x00\x00", 995},
      {profile.c_str(), "pop.isp.example", "SMTP Port", "\x4B\x02\x00\x00", 587},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " " + c.value);
    TRegistry reg(FixtureStore());
    // False means the key is not created: it must already exist from SetUp.
    ASSERT_TRUE(reg.OpenKey(c.key, false));
    reg.WriteBinaryData(c.value, c.bytes, 4);
    TAccountInfoList list(FixtureStore(), places_);
    TAccountInfo* a = list.FindByName(c.account);
    ASSERT_NE(a, nullptr);
    // The value name decides which of the two ports is compared.
    EXPECT_EQ(std::string(c.value) == "POP3 Port" ? a->POP3Port : a->SMTPPort, c.port);
  }
}

#if defined(_WIN32)
// The list over the system registry and the user's profile folder of the
// prefix: the fixture's Mozilla profiles are put under the prefix's own
// "Application Data" (made when the prefix lacks it, removed again), and
// every fixture account is found with every field, in order.
TEST_F(AccountImportFixture, SystemListReadsThePrefix) {
  char profile[MAX_PATH];
  // The returned count includes the terminator. Zero means failure, and a count above the buffer
  // means it was too small.
  const DWORD n = ExpandEnvironmentStringsA("%USERPROFILE%", profile, sizeof profile);
  // A first character of "%" means the variable was not expanded.
  ASSERT_TRUE(n > 0 && n <= sizeof profile && profile[0] != '%');
  const std::string appData = JoinPath(profile, "Application Data");
  // Records whether this test creates "Application Data", so that cleanup removes only what the
  // test made.
  const bool made = !DirectoryExists(appData);
  const std::string mozilla = JoinPath(appData, "Mozilla");
  // The folder must be absent beforehand, because the whole Mozilla folder is removed afterwards
  // and the list must match the fixture exactly.
  ASSERT_FALSE(DirectoryExists(mozilla)) << "a fresh prefix has no Mozilla profiles";
  // The three profile files are copied from the fixture folder to the same relative places under
  // the system profile.
  for (const char* p : {"default\\k3x9.slt\\prefs.js", "old\\a1b2.slt\\prefs.js", ".cache\\z.slt\\prefs.js"}) {
    std::string text;
    ASSERT_TRUE(ReadFileBytes(dir_ / ("Profile\\Application Data\\Mozilla\\Profiles\\" + std::string(p)), text));
    WriteFile(JoinPath(mozilla, "Profiles\\" + std::string(p)), text);
  }
  // This reads the system registry, which SetUp filled, together with the real user profile
  // folder.
  auto list = CollectSystemAccounts();
  // The copies are removed before the checks, since a failed ASSERT inside ExpectFixtureAccounts
  // would otherwise skip the cleanup.
  test::RemoveTree(made ? appData : mozilla);
  ExpectFixtureAccounts(*list);
}
#endif

}  // namespace
}  // namespace sievra
