/*
 * Exercises the service string helpers through GoogleTest: domain-list loading and lookup, address
 * splitting and validation, URL and address harvesting, mail date parsing and formatting, header
 * folding, count and duration phrases, command-line splitting, password scrambling and UTF-8 to
 * ANSI conversion. Most tests run under the SvcStringTest fixture. Before each test it installs a
 * FakePlatform, so the clock, zone bias and reverse lookups are fixed, and it loads the shipped
 * domain lists. Teardown detaches the platform and clears the lists, so a test that loads its own
 * small lists leaves nothing behind. The two Utf8ToAnsiTest cases run without the fixture and
 * restore the default encoder themselves.
 */
#include "core/SvcString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/Globals.h"
#include "core/LogFile.h"
#include "core/QStrings.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// A platform with a fixed clock, zone and resolver.
class FakePlatform : public TStdPlatform {
public:
  // Value returned by Now: noon on Monday 5 January 2004; Phrases derives its same-day and
  // previous-day dates from it.
  TDateTime now = EncodeDate(2004, 1, 5) + EncodeTime(12, 0, 0, 0);
  // Minutes returned as the zone bias; the written offset has the opposite sign, so -60 comes out
  // as +0100 in FormatMailDate.
  int bias = 0;
  // IP-to-name table for ReverseLookup; an IP not in it yields an empty string.
  std::map<std::string, std::string> hosts;
  // Counts every ReverseLookup call, so a test can prove that a call made no lookup at all.
  int lookups = 0;
  TDateTime Now() override { return now; }
  int TimeZoneBias() override { return bias; }
  std::string ReverseLookup(const std::string& ip) override {
    ++lookups;
    auto it = hosts.find(ip);
    return it == hosts.end() ? std::string() : it->second;
  }
};

class SvcStringTest : public ::testing::Test {
protected:
  // Every test starts with the full shipped lists from the data folder beside the test sources,
  // unless it reloads lists of its own.
  void SetUp() override {
    SetPlatform(&platform);
    LoadDomainLists(JoinPath(test::SourceFolder(), "data"));
  }
  // Clearing the lists here keeps a test that loaded a temporary folder from leaking its tiny
  // lists into the next test.
  void TearDown() override {
    SetPlatform(nullptr);
    ClearDomainLists();
  }
  // Held by value, so its lifetime is the test's; SetPlatform receives only its address, which
  // TearDown withdraws before the fixture dies.
  FakePlatform platform;
};

// ---- domain lists ----

TEST_F(SvcStringTest, ShippedDomainListsLoad) {
  // Lower bounds rather than exact counts, so the shipped files may grow; the "COM" and "CO.UK"
  // entries show that lookups ignore case.
  EXPECT_GT(GenericTopLevelDomainCount(), 10u);
  EXPECT_GT(TopLevelDomainCount(), 250u);
  EXPECT_GT(SecondLevelDomainCount(), 100u);
  for (const char* tld : {"com", "net", "org", "edu", "info", "biz", "uk", "de", "jp", "COM"})
    EXPECT_TRUE(IsKnownTopLevelDomain(tld)) << tld;
  for (const char* sld : {"co.uk", "com.au", "co.jp", "com.br", "CO.UK"})
    EXPECT_TRUE(IsListedSecondLevelDomain(sld)) << sld;
  EXPECT_FALSE(IsKnownTopLevelDomain("zz"));
  EXPECT_FALSE(IsKnownTopLevelDomain(""));
  EXPECT_FALSE(IsListedSecondLevelDomain("example.com"));
}

// An ASSERT inside a void helper returns only from the helper, so the calling test goes on after a
// failed write, though the failure is still recorded.
void WriteList(const test::TempFolder& dir, const char* name, const std::string& text) {
  ASSERT_TRUE(WriteFileBytes(dir / name, text));
}

TEST_F(SvcStringTest, EachDomainListLoadsOnItsOwn) {
  test::TempFolder dir;
  // No GTLD.dat: the other two lists must still be read.
  WriteList(dir, "TLD.dat", "com\r\nUK\r\n  de  \r\n\r\n.org\r\n");
  // This file uses a bare LF ending, so both line-ending styles are covered.
  WriteList(dir, "SLD.dat", "co.uk\n");
  LoadDomainLists(dir.Path());
  // The absent GTLD.dat leaves its list empty without stopping the load of the others.
  EXPECT_EQ(GenericTopLevelDomainCount(), 0u);
  EXPECT_EQ(TopLevelDomainCount(), 4u);
  EXPECT_TRUE(IsKnownTopLevelDomain("uk"));
  EXPECT_TRUE(IsKnownTopLevelDomain("de"));
  EXPECT_TRUE(IsKnownTopLevelDomain("org"));
  EXPECT_TRUE(IsListedSecondLevelDomain("co.uk"));
  // With a non-empty TLD list, the top label must be listed: com is, net is not, so the second
  // address fails.
  EXPECT_TRUE(IsValidEmailAddress("john@example.com"));
  EXPECT_FALSE(IsValidEmailAddress("john@example.net"));
  // co.uk is in the second-level list, so three labels are kept instead of two.
  EXPECT_EQ(RegistrableDomain("mail.bbc.co.uk"), "bbc.co.uk");
}

TEST_F(SvcStringTest, MissingDomainListIsLogged) {
  test::TempFolder dir;
  WriteList(dir, "GTLD.dat", "com\r\n");
  WriteList(dir, "SLD.dat", "co.uk\r\n");
  TLogFile& log = LogFile();
  // The log is pointed into the temporary folder, and both settings are undone at the end so later
  // tests do not keep logging into a deleted folder.
  log.SetFileName(dir / "Sievra.log");
  log.SetEnabled(true);
  LoadDomainLists(dir.Path());
  ASSERT_GE(log.Count(), 1u);
  bool named = false;
  // Any logged line that names the file satisfies the check; the order and wording of lines do not
  // matter.
  for (const auto& line : log) named = named || line.find("TLD.dat") != std::string::npos;
  EXPECT_TRUE(named);
  log.SetEnabled(false);
  log.SetFileName("");
  EXPECT_EQ(TopLevelDomainCount(), 0u);
  EXPECT_EQ(SecondLevelDomainCount(), 1u);
}

TEST_F(SvcStringTest, EmptyTopLevelListDoesNotInvalidateEveryAddress) {
  test::TempFolder dir;
  LoadDomainLists(dir.Path());  // no files at all
  EXPECT_EQ(TopLevelDomainCount(), 0u);
  // With no TLD list, any top label passes, even anything. A single-label domain and a doubled dot
  // still fail, so the other checks stay active.
  EXPECT_TRUE(IsValidEmailAddress("john@example.com"));
  EXPECT_TRUE(IsValidEmailAddress("john@example.anything"));
  EXPECT_FALSE(IsValidEmailAddress("john@localhost"));
  EXPECT_FALSE(IsValidEmailAddress("john..doe@example.com"));
}

TEST_F(SvcStringTest, ListsLoadFromDataFolderOnFirstUse) {
  test::TempFolder dir;
  WriteList(dir, "TLD.dat", "xyz\r\n");
  // The program folder is process-wide state. It is saved and restored, and because EXPECT does
  // not return, the restore runs even when a check fails.
  const std::string saved = ProgramFolder();
  SetProgramFolder(dir.Path());
  ClearDomainLists();
  // After ClearDomainLists, this lookup reloads the lists from the program folder, which now holds
  // only xyz, so com is unknown.
  EXPECT_TRUE(IsKnownTopLevelDomain("xyz"));
  EXPECT_FALSE(IsKnownTopLevelDomain("com"));
  SetProgramFolder(saved);
}

// ---- addresses ----

TEST_F(SvcStringTest, SplitAddressHeader) {
  // Each case gives the header text, then the display name and bare address expected from it.
  // Without a name the address doubles as the name, an SMTP: prefix is dropped in either case, a
  // quoted name may hold < and escaped quotes, and an unclosed bracket or parenthesis still yields
  // both parts.
  struct {
    const char* in;
    const char* name;
    const char* address;
  } cases[] = {
      {"\"John Doe\" <john@example.com>", "John Doe", "john@example.com"},
      {"John Doe <john@example.com>", "John Doe", "john@example.com"},
      {"john@example.com (John Doe)", "John Doe", "john@example.com"},
      {"john@example.com", "john@example.com", "john@example.com"},
      {"  john@example.com  ", "john@example.com", "john@example.com"},
      {"<john@example.com>", "john@example.com", "john@example.com"},
      {"\"\" <john@example.com>", "john@example.com", "john@example.com"},
      {"\"Doe, John\" <SMTP:john@example.com>", "Doe, John", "john@example.com"},
      {"smtp:john@example.com", "john@example.com", "john@example.com"},
      {"\"a<b\" <c@example.com>", "a<b", "c@example.com"},
      {"\"say \\\"hi\\\"\" <c@example.com>", "say \"hi\"", "c@example.com"},
      {"Name <open@example.com", "Name", "open@example.com"},
      {"x@example.com (unclosed", "unclosed", "x@example.com"},
      {"", "", ""},
  };
  // The four entry points must agree on every input: both outputs of SplitAddressHeader,
  // ExtractEmailAddress and AddressDisplayName.
  for (const auto& c : cases) {
    std::string name, address;
    SplitAddressHeader(c.in, name, address);
    EXPECT_EQ(name, c.name) << c.in;
    EXPECT_EQ(address, c.address) << c.in;
    EXPECT_EQ(ExtractEmailAddress(c.in), c.address) << c.in;
    EXPECT_EQ(AddressDisplayName(c.in), c.name) << c.in;
  }
}

TEST_F(SvcStringTest, AddressParts) {
  EXPECT_EQ(AddressUserPart("john@example.com"), "john");
  EXPECT_EQ(AddressUserPart("SMTP:john@example.com"), "john");
  EXPECT_EQ(AddressUserPart("john"), "");
  EXPECT_EQ(AddressUserPart("a@b@c.com"), "a");
  EXPECT_EQ(AddressDomainPart("a@b@c.com"), "c.com");
  EXPECT_EQ(AddressDomainPart("example.com"), "example.com");
  EXPECT_EQ(AddressDomainPart("john@"), "");
  // The @ is added only when both halves are non-empty; otherwise the non-empty half, or nothing,
  // is returned.
  EXPECT_EQ(JoinAddress("john", "example.com"), "john@example.com");
  EXPECT_EQ(JoinAddress("", "example.com"), "example.com");
  EXPECT_EQ(JoinAddress("john", ""), "john");
  EXPECT_EQ(JoinAddress("", ""), "");
}

TEST_F(SvcStringTest, DotAtomsAndAddresses) {
  struct {
    const char* s;
    bool dotAtom;
  } atoms[] = {{"john", true},  {"john.doe", true}, {"a.b.c", true},   {"j!#$%&'*+-/=?^_`{|}~", true},
               {"", false},     {".john", false},   {"john.", false},  {"john..doe", false},
               {"jo hn", false}, {"jo\"hn", false}, {"jo(hn", false},  {"j\xe9", false},
               {".", false}};
  // A dot atom must be non-empty and must not start or end with a dot or hold two dots in a row.
  // Blanks, quotes, parentheses and non-ASCII bytes are refused, while every special character in
  // the fourth entry is allowed.
  for (const auto& a : atoms) EXPECT_EQ(IsValidDotAtom(a.s), a.dotAtom) << a.s;

  struct {
    const char* s;
    bool valid;
  } addresses[] = {
      {"john@example.com", true},     {"john.doe@mail.example.co.uk", true},
      {"JOHN@EXAMPLE.COM", true},     {"john@1.2.3.4", true},
      {"john@[1.2.3.4]", true},       {"john..doe@example.com", false},
      {".john@example.com", false},   {"john@example.zz", false},
      {"john@localhost", false},      {"john@example..com", false},
      {"@example.com", false},        {"john@", false},
      {"john", false},                {"jo hn@example.com", false},
      {"john@exa mple.com", false},   {"a@b@example.com", false},
      {"john@256.1.1.1", false},      {" john@example.com", false},
      {"", false},
  };
  // Dotted-quad domains pass with or without brackets, but an octet of 256 fails. A leading blank
  // is not trimmed, and zz fails because the fixture loaded the shipped TLD list.
  for (const auto& a : addresses) EXPECT_EQ(IsValidEmailAddress(a.s), a.valid) << a.s;
  EXPECT_TRUE(IsValidDomain("example.com"));
  // A bare top label alone is not a valid domain.
  EXPECT_FALSE(IsValidDomain("com"));
}

TEST_F(SvcStringTest, DottedQuadsAndLiterals) {
  struct {
    const char* s;
    bool quad;
  } cases[] = {{"1.2.3.4", true},     {" 10.0.0.255 ", true}, {"0.0.0.0", true},   {"255.255.255.255", true},
               {"256.1.1.1", false},  {"1.2.3", false},       {"1.2.3.4.5", false}, {"1..3.4", false},
               {"1.2.3.4.", false},   {"a.2.3.4", false},     {"1.2.3.-4", false}, {"", false},
               {"1234.1.1.1", false}, {"1.2.3.4x", false}};
  // Blanks around the text are allowed. Each of the four parts must be one to three digits with a
  // value up to 255, with nothing after the last part, so 1234, a trailing dot and a trailing x
  // all fail.
  for (const auto& c : cases) EXPECT_EQ(IsDottedQuad(c.s), c.quad) << c.s;
  // Only the domain of an address whose domain is a dotted quad gets brackets; a bare quad without
  // a user part stays as it is.
  EXPECT_EQ(ToAddressLiteral("john@10.1.2.3"), "john@[10.1.2.3]");
  EXPECT_EQ(ToAddressLiteral("john@example.com"), "john@example.com");
  EXPECT_EQ(ToAddressLiteral("10.1.2.3"), "10.1.2.3");
  TStringList list{"a@1.2.3.4", "b@example.com"};
  // The list is rewritten in place, item by item, with the same rule.
  ToAddressLiterals(list);
  EXPECT_EQ(list[0], "a@[1.2.3.4]");
  EXPECT_EQ(list[1], "b@example.com");
}

TEST_F(SvcStringTest, RegistrableDomain) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a.b.example.com", "example.com"},
      {"user@smtp.example.com", "example.com"},
      {"mail.bbc.co.uk", "bbc.co.uk"},
      {"x.y.example.co.jp", "example.co.jp"},
      {"www.shop.com.au", "shop.com.au"},
      {"example.com", "example.com"},
      {"co.uk", "co.uk"},
      {"localhost", "localhost"},
      {"1.2.3.4", "1.2.3.4"},             // an IP literal stays whole
      {"user@10.20.30.40", "10.20.30.40"},
      {"user@[10.20.30.40]", "[10.20.30.40]"},
      {"", ""},
  };
  // The last two labels are kept, or three when the last two form a listed second-level domain, as
  // bbc.co.uk shows. The user part is dropped, IP forms stay whole with any brackets, and a name
  // with too few labels is returned unchanged.
  for (const auto& c : cases) EXPECT_EQ(RegistrableDomain(c.in), c.out) << c.in;
  // TopLevelLabel keeps the case it found, and a name without dots is its own top label.
  EXPECT_EQ(TopLevelLabel("john@mail.example.DE"), "DE");
  EXPECT_EQ(TopLevelLabel("localhost"), "localhost");
}

TEST_F(SvcStringTest, StripBracketsAndQuotes) {
  // Blanks around the text are trimmed and every outer pair of brackets is removed, blank contents
  // included; brackets in the middle of text stay.
  EXPECT_EQ(StripAngleBrackets("  <john@example.com>  "), "john@example.com");
  EXPECT_EQ(StripAngleBrackets("<<x>>"), "x");
  EXPECT_EQ(StripAngleBrackets("< >"), "");
  EXPECT_EQ(StripAngleBrackets("a<b>c"), "a<b>c");
  EXPECT_EQ(StripQuotes("\"abc\""), "abc");
  // A leading quote is removed even without a closing one, yet a lone quote character is kept,
  // while two quotes give the empty string.
  EXPECT_EQ(StripQuotes("\"abc"), "abc");
  EXPECT_EQ(StripQuotes("\""), "\"");
  EXPECT_EQ(StripQuotes("\"\""), "");
  EXPECT_EQ(StripQuotes("abc"), "abc");
}

TEST_F(SvcStringTest, PercentDecode) {
  struct {
    std::string in, out;
  } cases[] = {{"%41%42c", "ABc"}, {"100%", "100"},  {"%4", "4"},    {"a%", "a"},
               {"%zz", "%zz"},     {"%2e%2E", ".."}, {"%00", std::string(1, '\0')},
               {"%%41", "%A"},     {"", ""}};
  // The cases pin the edge rules: a trailing percent is dropped, %4 at the end keeps only the
  // digit, %zz stays unchanged, %00 yields a real zero byte, and in %%41 the first percent stays
  // while %41 becomes A.
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST_F(SvcStringTest, HarvestAddressesAndDomains) {
  const char* text =
      "Write to Sales@Example.COM or sales@example.com. Also <info@shop.co.uk>,\r\n"
      "not foo@bar nor @alone or john..doe@example.com.\r\n"
      "Visit http://WWW.Example.co.uk/path?x=1 and www.spam-site.com/index.html\r\n"
      "and http://user:pw@evil.example.org:8080/x and http://%77%77%77.encoded.net/ too.\r\n"
      "Numeric: http://3232235777/ http://0xC0.0xA8.0x1.0x2/ http://1.2.3.4/a\r\n"
      "Redirect: http://redirector.com/go@bank.com and http://localhost/ and https://secure.example.info\r\n";
  TStringList addresses, domains;
  HarvestAddressesAndDomains(text, addresses, domains);
  EXPECT_EQ(addresses.Items(), (std::vector<std::string>{"sales@example.com", "info@shop.co.uk"}));
  EXPECT_EQ(domains.Items(),
            (std::vector<std::string>{"example.co.uk", "spam-site.com", "example.org", "encoded.net",
                                      "192.168.1.1", "192.168.1.2", "1.2.3.4", "redirector.com",
                                      "example.info"}));
  // Harvesting again adds nothing twice.
  HarvestAddressesAndDomains(text, addresses, domains);
  EXPECT_EQ(addresses.Count(), 2u);
  EXPECT_EQ(domains.Count(), 9u);
}

TEST_F(SvcStringTest, ReverseLookupHost) {
  // An IP the platform knows resolves to its name; for an unknown IP the empty answer makes the IP
  // itself the host.
  platform.hosts["1.2.3.4"] = "host.example.com";
  std::string host;
  ReverseLookupHost("1.2.3.4", host);
  EXPECT_EQ(host, "host.example.com");
  ReverseLookupHost("5.6.7.8", host);
  EXPECT_EQ(host, "5.6.7.8");
  // The counter is read just before the name case, so only a lookup made by that call could change
  // it.
  int before = platform.lookups;
  ReverseLookupHost("mail.example.com", host);
  EXPECT_EQ(host, "mail.example.com");
  EXPECT_EQ(platform.lookups, before);  // names are not looked up
}

TEST_F(SvcStringTest, SplitHostPort) {
  struct {
    const char* in;
    const char* host;
    int port;
  } cases[] = {{"mail.example.com:995", "mail.example.com", 995},
               {"mail.example.com", "mail.example.com", 110},
               {"mail.example.com:pop", "mail.example.com", 110},
               {"mail.example.com:", "mail.example.com", 110},
               {"mail.example.com:0", "mail.example.com", 110},
               {"mail.example.com:70000", "mail.example.com", 110},
               {"mail.example.com:-5", "mail.example.com", 110},
               {"10.0.0.1: 25 ", "10.0.0.1", 25}};
  for (const auto& c : cases) {
    std::string host;
    // port starts at -1, so a call that never wrote it would show up as a mismatch.
    int port = -1;
    // 110 is the fallback used when the port is absent, empty, not a number, zero, negative or as
    // large as 70000; blanks around a valid number are allowed.
    SplitHostPort(c.in, host, port, 110);
    EXPECT_EQ(host, c.host) << c.in;
    EXPECT_EQ(port, c.port) << c.in;
  }
}

// ---- dates ----

struct DateCase {
  const char* in;
  // Expected calendar fields, then the zone offset in minutes east of UTC, as in +0530 giving 330.
  int y, mo, d, h, n, s, zone;
};

TEST_F(SvcStringTest, ParseMailDate) {
  // Two-digit years up to 79 fall in the 2000s and from 80 in the 1900s, and the three-digit 102
  // gives 2002. Named zones map to offsets, such as EST to -300. 12 AM is hour 0, and a leap
  // second of 60 is read as 59.
  const DateCase cases[] = {
      {"Mon, 5 Jan 2004 10:00:00 +0100", 2004, 1, 5, 10, 0, 0, 60},
      {"5 Jan 2004 10:00:00 +0100", 2004, 1, 5, 10, 0, 0, 60},  // no weekday
      {"Mon,5 Jan 2004 10:00:00 +0100", 2004, 1, 5, 10, 0, 0, 60},
      {"Thu, 12 Sep 2002 23:59:59 -0700", 2002, 9, 12, 23, 59, 59, -420},
      {"Tue, 01 Feb 79 12:30 GMT", 2079, 2, 1, 12, 30, 0, 0},
      {"Tue, 01 Feb 80 12:30 GMT", 1980, 2, 1, 12, 30, 0, 0},
      {"Fri, 20 Dec 102 08:15:00 EST", 2002, 12, 20, 8, 15, 0, -300},
      {"Sun, 12 Dec 2004 12:00:00 AM PDT", 2004, 12, 12, 0, 0, 0, -420},
      {"12 December 2004 1:05 pm", 2004, 12, 12, 13, 5, 0, 0},
      {"1/5/2004 10:00 PM", 2004, 1, 5, 22, 0, 0, 0},
      {"12/31/99 23:00:00", 1999, 12, 31, 23, 0, 0, 0},
      {"2002/09/14 Sat 02:29:32 CDT", 2002, 9, 14, 2, 29, 32, -300},
      {"2004-01-05 10:00:00", 2004, 1, 5, 10, 0, 0, 0},
      {"2004-01-05T10:00:00+0530", 2004, 1, 5, 10, 0, 0, 330},
      {"Monday, 05-Jan-04 10:00:00 GMT", 2004, 1, 5, 10, 0, 0, 0},
      {"Mon Jan  5 10:00:00 2004", 2004, 1, 5, 10, 0, 0, 0},
      {"Wed, 4 Sep 2002 11:22:33.45 +0200 (CEST)", 2002, 9, 4, 11, 22, 33, 120},
      {"5 Jan 2004", 2004, 1, 5, 0, 0, 0, 0},
      {"Wed, 5 Jan 1002 10:00:00", 1002, 1, 5, 10, 0, 0, 0},  // before 1899: time still 10:00
      {"5 Foo 2004 10:00", 2004, 1, 5, 10, 0, 0, 0},  // an unknown month name means January
      {"  Mon, 29 Feb 2004 00:00:60 -0000", 2004, 2, 29, 0, 0, 59, 0},
  };
  for (const auto& c : cases) {
    // zone starts at a value no case expects, so every parse must write it.
    int zone = 12345;
    TDateTime dt = ParseMailDate(c.in, &zone);
    // Zero is the failure value; ASSERT stops at the first date that does not parse, because
    // decoding it would be meaningless.
    ASSERT_NE(dt, 0) << c.in;
    int y, mo, d, h, n, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, n, s, ms);
    // Comparing vectors reports all six fields at once when one is wrong.
    EXPECT_EQ((std::vector<int>{y, mo, d, h, n, s}), (std::vector<int>{c.y, c.mo, c.d, c.h, c.n, c.s})) << c.in;
    EXPECT_EQ(zone, c.zone) << c.in;
  }
}

TEST_F(SvcStringTest, ParseMailDateFailures) {
  // Each input breaks one rule: a part is missing, the day does not exist (29 Feb 2003), the hour
  // or minute is out of range, the month is 13, a PM hour is above 12, or a number is too large.
  for (const char* bad : {"", "   ", "garbage", "Mon,", "5 Jan", "32 Jan 2004 10:00", "29 Feb 2003",
                          "5 Jan 2004 25:00", "5 Jan 2004 10:60", "5 Jan 2004 10:", "13/1/2004",
                          "2004-13-01", "2004-01", "99999999999 Jan 2004", "5 Jan 99999",
                          "5 Jan 2004 13:00 PM", "5-5", "/1/2004", "Mon, Jan"}) {
    // zone starts non-zero, which proves that a failed parse also resets it to 0.
    int zone = 7;
    EXPECT_EQ(ParseMailDate(bad, &zone), 0) << bad;
    EXPECT_EQ(zone, 0) << bad;
  }
}

TEST_F(SvcStringTest, FormatMailDate) {
  TDateTime dt = EncodeDate(2004, 1, 5) + EncodeTime(10, 0, 0, 0);
  // The written offset is the bias negated: -60 gives +0100, 300 gives -0500, and -330 below gives
  // +0530.
  platform.bias = -60;  // one hour east of UTC
  EXPECT_EQ(FormatMailDate(dt), "Mon, 5 Jan 2004 10:00:00 +0100");
  platform.bias = 300;  // five hours west
  EXPECT_EQ(FormatMailDate(dt), "Mon, 5 Jan 2004 10:00:00 -0500");
  platform.bias = -330;
  EXPECT_EQ(FormatMailDate(EncodeDate(2002, 12, 31) + EncodeTime(23, 59, 59, 0)),
            "Tue, 31 Dec 2002 23:59:59 +0530");
  platform.bias = 0;
  EXPECT_EQ(FormatMailDate(EncodeDate(1999, 7, 4)), "Sun, 4 Jul 1999 00:00:00 +0000");
  // NaN and values far beyond any real date give an empty string instead of a date.
  EXPECT_EQ(FormatMailDate(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(FormatMailDate(1e12), "");
  // Before 1899 the time of day counts down from the day: the first day of
  // year 1 is written whole, with its weekday.
  EXPECT_EQ(FormatMailDate(ParseMailDate("1 Jan 0001 10:00:00 +0000")), "Mon, 1 Jan 0001 10:00:00 +0000");
  // 29 Dec 1899 lies one day before 30 Dec 1899, the zero point of TDateTime, so this checks the
  // first negative day.
  EXPECT_EQ(FormatMailDate(ParseMailDate("29 Dec 1899 23:00:00 +0000")), "Fri, 29 Dec 1899 23:00:00 +0000");
  // What is written reads back.
  platform.bias = 480;
  int zone = 0;
  // With bias 480 the text carries -0800, and parsing it returns the same value together with zone
  // -480, the negated bias.
  EXPECT_DOUBLE_EQ(ParseMailDate(FormatMailDate(dt), &zone), dt);
  EXPECT_EQ(zone, -480);
}

// The Date and From lines of real mail: every date reads, and no sender of
// good mail is judged an invalid address (the built-in filter for invalid
// addresses would kill it).
TEST_F(SvcStringTest, CorpusDatesAndSenders) {
  // Counters for the corpus check: all messages, Date lines, Date lines that failed to parse, and
  // From lines checked in ham and hard-ham.
  size_t messages = 0, dates = 0, badDates = 0, hamSenders = 0;
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    const std::string folder = test::CorpusFolder(kind);
    for (const auto& name : ListFiles(folder, "*.eml")) {
      std::string text;
      ASSERT_TRUE(ReadFileBytes(JoinPath(folder, name), text)) << name;
      ++messages;
      TStringList lines;
      lines.SetText(text);
      auto& items = lines.Items();
      // The first empty line ends the header, so it and everything after it are erased. When there
      // is no empty line, find returns end and nothing is erased.
      items.erase(std::find(items.begin(), items.end(), std::string()), items.end());  // the header only
      // Folded Date and From lines are joined first, so the whole value reaches the parser.
      UnfoldHeaderLines(lines);
      for (const auto& line : lines) {
        if (StartsText("Date:", line)) {
          ++dates;
          // substr(5) removes "Date:" and keeps the leading blank, which the parser must accept.
          if (ParseMailDate(line.substr(5)) == 0) {
            ++badDates;
            ADD_FAILURE() << name << ": " << line;
          }
        } else if (StartsText("From:", line) && std::string(kind) != "spam") {
          ++hamSenders;
          EXPECT_TRUE(IsValidEmailAddress(ExtractEmailAddress(line.substr(5)))) << name << ": " << line;
        }
      }
    }
  }
  // The skip comes after the loops, so a corpus that lists no files reports a skip instead of a
  // silent pass.
  if (messages == 0) GTEST_SKIP() << "no corpus at " << test::CorpusFolder("ham");
  // More than 90% of messages must carry a Date line: with 200 messages the count must exceed 180,
  // and integer division rounds the threshold down.
  EXPECT_GT(dates, messages * 9 / 10);
  EXPECT_GT(hamSenders, 1000u);
  EXPECT_EQ(badDates, 0u);
}

// ---- header lines ----

TEST_F(SvcStringTest, UnfoldHeaderLines) {
  // The leading blanks and tabs of a continuation line collapse to one blank joined to the line
  // before, as Subject shows. The first line has nothing to join and stays, and a blank-only
  // continuation adds one trailing blank to To.
  TStringList lines{" leading", "Subject: a", "\t b", "  \t c", "To: x", " ", "Cc: y"};
  UnfoldHeaderLines(lines);
  EXPECT_EQ(lines.Items(), (std::vector<std::string>{" leading", "Subject: a b c", "To: x ", "Cc: y"}));
}

// No line may exceed 998 characters, and every line after the first must start with a tab, so
// callers pass a list made from a single original line.
void ExpectFoldedWell(const TStringList& lines) {
  for (size_t i = 0; i < lines.Count(); ++i) {
    EXPECT_LE(lines[i].size(), 998u) << i;
    if (i > 0) {
      EXPECT_EQ(lines[i][0], '\t') << i;
    }
  }
}

TEST_F(SvcStringTest, FoldLongLines) {
  // With no blank to cut at, the cuts are hard: 998 x's, then a tab and 997 x's, then a tab and
  // the remaining 5, since the tab counts toward the 998.
  TStringList lines{std::string(2000, 'x')};
  FoldLongLines(lines);
  ASSERT_EQ(lines.Count(), 3u);
  ExpectFoldedWell(lines);
  EXPECT_EQ(lines[0].size(), 998u);
  EXPECT_EQ(lines[1].size(), 998u);

  // Cut at the last blank within the first 998 characters; unfolding gives
  // the line back.
  std::string text = std::string(990, 'a') + " " + std::string(5, 'b') + " " + std::string(500, 'c');
  TStringList words{text, "short"};
  FoldLongLines(words);
  ASSERT_EQ(words.Count(), 3u);
  // The blank at the cut point is dropped and the tab stands in its place, so unfolding, which
  // turns the tab back into one blank, restores the text.
  EXPECT_EQ(words[0], std::string(990, 'a') + " " + std::string(5, 'b'));
  EXPECT_EQ(words[1], "\t" + std::string(500, 'c'));
  // A line short enough stays untouched and keeps its place after the folded pieces.
  EXPECT_EQ(words[2], "short");
  UnfoldHeaderLines(words);
  EXPECT_EQ(words[0], text);

  TStringList exact{std::string(998, 'x')};
  FoldLongLines(exact);
  // 998 characters is exactly the limit, so the line is not folded.
  EXPECT_EQ(exact.Count(), 1u);
}

TEST_F(SvcStringTest, FoldLongLinesKeepsEveryCharacterOfAHugeLine) {
  // A million characters with one blank near the end forces hundreds of hard cuts; counting the
  // x's proves none is lost or doubled.
  TStringList lines{std::string(1000000, 'x') + " end"};
  FoldLongLines(lines);
  ExpectFoldedWell(lines);
  size_t xs = 0;
  for (const auto& l : lines) xs += CountChar(l, 'x');
  EXPECT_EQ(xs, 1000000u);
  EXPECT_TRUE(EndsWith(lines[lines.Count() - 1], "x end"));
}

TEST_F(SvcStringTest, FoldLongLinesAlwaysTerminates) {
  // Lines of blanks and tabs where the only cut points sit at the start.
  for (const std::string& line : {std::string(5000, ' '), std::string(5000, '\t'), "\t " + std::string(3000, 'y'),
                                  " " + std::string(3000, 'z'), std::string(997, 'q') + " " + std::string(3000, ' ')}) {
    TStringList lines{line};
    FoldLongLines(lines);
    ExpectFoldedWell(lines);
    // About 5000 characters should fold into roughly six lines; fewer than 12 shows each cut moves
    // forward instead of producing empty or tab-only pieces.
    EXPECT_LT(lines.Count(), 12u);
  }
}

// ---- phrases ----

TEST_F(SvcStringTest, Phrases) {
  // Zero is spelled no and one is spelled one; every other count is written as digits, and an s is
  // added for every count but one.
  EXPECT_EQ(CountPhrase(0, "message"), "no messages");
  EXPECT_EQ(CountPhrase(1, "message"), "one message");
  EXPECT_EQ(CountPhrase(2, "message"), "2 messages");
  EXPECT_EQ(CountPhrase(1000, "spam"), "1000 spams");

  // Seconds split into hours, minutes and seconds, each with its own plural, and zero parts are
  // left out: 7325 = 2*3600 + 2*60 + 5.
  EXPECT_EQ(DurationText(3661), "1 hour 1 minute 1 second");
  EXPECT_EQ(DurationText(7325), "2 hours 2 minutes 5 seconds");
  EXPECT_EQ(DurationText(60), "1 minute");
  EXPECT_EQ(DurationText(7200), "2 hours");
  EXPECT_EQ(DurationText(59), "59 seconds");
  EXPECT_EQ(DurationText(0), "");

  // A zero date gives no caption. A date on the fake clock's day shows only the time, and an
  // earlier day shows date and time.
  EXPECT_EQ(DateTimeCaption("Last check:", 0), "");
  TDateTime today = platform.now - 0.25;  // 06:00 on the same day
  EXPECT_EQ(DateTimeCaption("Last check:", today), "Last check: " + TimeToStr(today));
  TDateTime yesterday = platform.now - 1;
  EXPECT_EQ(DateTimeCaption("Last check:", yesterday), "Last check: " + DateTimeToStr(yesterday));
}

TEST_F(SvcStringTest, ProgramPathAndParams) {
  struct {
    const char* line;
    const char* path;
    const char* unquoted;
    const char* params;
  } cases[] = {
      {"C:\\Program Files\\Outlook Express\\msimn.exe /mailurl:%1",
       "C:\\Program Files\\Outlook Express\\msimn.exe", "C:\\Program Files\\Outlook Express\\msimn.exe", "/mailurl:%1"},
      {"\"C:\\Program Files\\Mail\\mail.exe\" -n  x ", "\"C:\\Program Files\\Mail\\mail.exe\"",
       "C:\\Program Files\\Mail\\mail.exe", "-n  x"},
      {"\"C:\\My Apps\\tool\" /s", "\"C:\\My Apps\\tool\"", "C:\\My Apps\\tool", "/s"},
      {"  notepad  ", "notepad", "notepad", ""},
      {"C:\\Tools\\run.bat", "C:\\Tools\\run.bat", "C:\\Tools\\run.bat", ""},
      {"C:\\Dir.old\\prog arg", "C:\\Dir.old\\prog arg", "C:\\Dir.old\\prog arg", ""},
      {"", "", "", ""},
  };
  // A quoted path ends at its closing quote and loses the quotes only when the flag is true. An
  // unquoted path ends after a name with an extension, as msimn.exe shows, but C:\Dir.old\prog arg
  // is taken whole. Parameters are trimmed at both ends but keep inner blanks.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractProgramPath(c.line, false), c.path) << c.line;
    EXPECT_EQ(ExtractProgramPath(c.line, true), c.unquoted) << c.line;
    EXPECT_EQ(ExtractProgramParams(c.line), c.params) << c.line;
  }
}

// ---- passwords ----

TEST_F(SvcStringTest, Scrambling) {
  // Each input byte becomes two upper-case hex digits, so 256 bytes give 512 characters, and
  // unscrambling accepts either case.
  EXPECT_EQ(ScramblePassword("abc"), "C6C5C4");
  EXPECT_EQ(ScramblePassword(""), "");
  EXPECT_EQ(UnscramblePassword("C6C5C4"), "abc");
  EXPECT_EQ(UnscramblePassword("c6c5c4"), "abc");
  EXPECT_EQ(UnscramblePassword("C6C"), "a");   // an odd last digit is ignored
  EXPECT_EQ(UnscramblePassword("ZZC6"), "a");  // a pair that is no hex is skipped
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(ScramblePassword(all).size(), 512u);
  // The round trip over all 256 byte values, zero included, shows that scrambling can be undone
  // for every byte.
  EXPECT_EQ(UnscramblePassword(ScramblePassword(all)), all);
}

// UTF-8 in the ANSI code page: strict decoding, Windows-1252 by default,
// "?" for what the page lacks, invalid text kept as it came.
TEST(Utf8ToAnsiTest, ConvertsValidTextAndKeepsInvalidText) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"J\xc3\xbcrgen M\xc3\xbcller", "J\xfcrgen M\xfcller"},
      {"\xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d \xc5\x93", "\x80 \x93quoted\x94 \x9c"},
      {"\xd0\x9f\xd1\x80\xd0\xb8", "???"},        // Cyrillic
      {"a\xf0\x9f\x98\x80" "b", "a?b"},            // beyond the BMP: one "?"
      {"\xc2\xa0\xc3\xbf", "\xa0\xff"},
      // not UTF-8: returned as it is
      {"caf\xe9", "caf\xe9"},
      {"\xc0\xaf", "\xc0\xaf"},                    // overlong
      {"\xed\xa0\x80", "\xed\xa0\x80"},            // a surrogate
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},    // beyond U+10FFFF
      {"ends in \xc3", "ends in \xc3"},            // cut short
      {"\xe2\x82", "\xe2\x82"},
      {std::string("nul\0\xc3\xbc", 6), std::string("nul\0\xfc", 5)},
  };
  // One invalid sequence anywhere, such as an overlong form, a surrogate or a cut-short tail,
  // returns the whole input unchanged, and an embedded zero byte does not end the conversion.
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.in), c.out) << c.in;
  // Blanks and case are ignored, the dash is optional and text after a star is allowed, while
  // UTF-16 and other charsets fail.
  EXPECT_TRUE(IsUtf8Charset("UTF-8"));
  EXPECT_TRUE(IsUtf8Charset(" utf8 "));
  EXPECT_TRUE(IsUtf8Charset("utf-8*en"));
  EXPECT_FALSE(IsUtf8Charset("utf-16"));
  EXPECT_FALSE(IsUtf8Charset("iso-8859-1"));
}

TEST(Utf8ToAnsiTest, TheInstalledEncoderIsUsed) {
  // The encoder receives the text as UTF-16 and this one returns one # per code unit, so two
  // non-ASCII characters give ##, while pure ASCII input comes back unchanged instead of as #####.
  SetAnsiEncoder([](std::u16string_view w) { return std::string(w.size(), '#'); });
  EXPECT_EQ(Utf8ToAnsi("\xc3\xbc\xc3\xbc"), "##");
  EXPECT_EQ(Utf8ToAnsi("ascii"), "ascii");
  // nullptr brings back the default encoder, as the last check proves; without this reset the
  // lambda would stay installed for later tests.
  SetAnsiEncoder(nullptr);
  EXPECT_EQ(Utf8ToAnsi("\xc3\xbc"), "\xfc");
}

}  // namespace
}  // namespace sievra
