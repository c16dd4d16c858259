// The filter engine: the nineteen conditions, each kind's matching, the
// precedence of the passes, "Filters.dat" and the log lines.
#include "core/Filters.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/Base64.h"
#include "core/Countries.h"
#include "rtl/Exceptions.h"
#include "core/LogFile.h"
#include "rtl/Platform.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#endif

namespace sievra {
namespace {

using Maker = std::function<std::unique_ptr<TFilter>()>;

// Settings with their defaults, handed to the units for one test.
class SettingsScope {
public:
  // Members are built in declaration order, so the folder and the registry exist before the
  // settings are made from them. The settings are then installed as the program's settings for as
  // long as this object lives.
  SettingsScope() : settings_(reg_, folder_.Path()) { SetProgramSettings(&settings_); }
  // The global is cleared in the destructor body, which runs before the members are destroyed. No
  // unit can therefore reach a destroyed TSettings through the program-wide pointer.
  ~SettingsScope() { SetProgramSettings(nullptr); }
  // Dereferencing gives the installed settings, so a test can change a value such as
  // AcceptFriendsOnly in place.
  TSettings& operator*() { return settings_; }
  TSettings* operator->() { return &settings_; }

private:
  // This field must stay declared before settings_, because the constructor hands its path to the
  // TSettings.
  test::TempFolder folder_;
  // This field is declared before settings_ for the same reason: the settings keep working on this
  // registry.
  TMemoryRegistry reg_;
  TSettings settings_;
};

// Builds a message from header text alone, split into one header per line, and lets the message
// parse its header fields. With loaded false the body is left empty and the text is not marked as
// fetched, which is how the tests stand for a message whose body was never downloaded.
std::unique_ptr<TEmail> Msg(std::string_view headers, std::string_view body = {}, bool loaded = true) {
  auto e = std::make_unique<TEmail>();
  TStringList l;
  // SetText splits at line breaks, so a "\r\n"-joined string yields one header per line.
  l.SetText(headers);
  for (auto& s : l) e->Headers.Add(s);
  e->ParseHeaderFields();
  // Only a loaded message gets a body and the fetched state. The text filters tell "no body" apart
  // from "an empty body" by this state.
  if (loaded) {
    e->Text.SetText(body);
    e->TextLoaded = true;
    e->TextState = tsFetched;
  }
  return e;
}

// Returns a factory rather than a filter. Each call builds a fresh filter and runs setup on it, so
// a case table can hold Makers and still give every case a filter of its own.
template <class T>
Maker Make(std::function<void(T&)> setup) {
  // The setup is captured by value, so the Maker stays valid after the caller's lambda is gone.
  return [setup]() {
    auto f = std::make_unique<T>();
    setup(*f);
    return std::unique_ptr<TFilter>(std::move(f));
  };
}

// Builds a sender filter: condition and pattern 1 apply to the user part, condition and pattern 2
// to the domain. A kinds value of 0 leaves the filter's own default header kinds, which is how the
// "relay host ends with" case reaches Received lines.
Maker Sender(int c1, std::string p1, int c2, std::string p2, THeaderKinds kinds = 0, int action = faKill) {
  return Make<TSenderFilter>([=](TSenderFilter& f) {
    f.Condition1 = static_cast<TFilterCondition>(c1);
    f.SetPattern1(p1);
    f.Condition2 = static_cast<TFilterCondition>(c2);
    f.SetPattern2(p2);
    // HeaderKinds is only overwritten when a set is given, so a zero argument never produces a
    // filter that looks at no header.
    if (kinds) f.HeaderKinds = kinds;
    f.Action = static_cast<TFilterAction>(action);
  });
}

// Builds a friend filter. An empty user turns the user test off (fcNone), which gives the
// "everyone at" form that matches the domain and its sub-domains.
Maker Friend(std::string user, std::string domain, bool mailingList = false) {
  return Make<TFriendFilter>([=](TFriendFilter& f) {
    // fcNone on an empty user keeps the filter from requiring a user part that equals the empty
    // string.
    f.Condition1 = user.empty() ? fcNone : fcEquals;
    f.SetPattern1(user);
    f.SetPattern2(domain);
    // The mailing-list form also looks at To, so mail sent to a list address at the domain counts
    // as from a friend.
    if (mailingList) f.HeaderKinds |= KindBit(hkTo);
  });
}

// Builds a subject filter. matchCase false makes the comparison fold case in the program's code
// page.
Maker Subject(int c, std::string p, int action = faKill, bool matchCase = false) {
  return Make<TSubjectFilter>([=](TSubjectFilter& f) {
    f.Condition1 = static_cast<TFilterCondition>(c);
    f.SetPattern1(p);
    f.Action = static_cast<TFilterAction>(action);
    f.MatchCase = matchCase;
  });
}

// Builds a text filter, which searches the prepared body texts rather than a header.
Maker Text(int c, std::string p, int action = faKill, bool matchCase = false) {
  return Make<TTextFilter>([=](TTextFilter& f) {
    f.Condition1 = static_cast<TFilterCondition>(c);
    f.SetPattern1(p);
    f.Action = static_cast<TFilterAction>(action);
    f.MatchCase = matchCase;
  });
}

// Builds a header filter: Pattern1 names the header and Pattern2 is the value compared.
// compareKind names another header kind whose value is compared instead of Pattern2, as in the
// From versus Reply-To cases. flags carries the ff bits, such as address mode, user part and own
// names.
Maker Header(std::string name, int c, std::string p2, uint8_t flags = 0, int compareKind = 0, int action = faKill) {
  return Make<THeaderFilter>([=](THeaderFilter& f) {
    f.SetPattern1(name);
    f.Condition1 = static_cast<TFilterCondition>(c);
    f.SetPattern2(p2);
    f.Flags = flags;
    f.CompareKind = static_cast<uint8_t>(compareKind);
    f.Action = static_cast<TFilterAction>(action);
  });
}

// The country filter has no settings of its own. It decides from the Countries table of the list
// that prepared the message.
Maker Country() { return Make<TCountryFilter>([](TCountryFilter&) {}); }

// A small country table where Russia and China are blocked and Germany is not, as the "country not
// blocked" case for a .de sender shows.
std::unique_ptr<TLandInfo> Countries() {
  auto t = std::make_unique<TLandInfo>();
  t->AddCountry("ru", "Russia", true);
  t->AddCountry("de", "Germany", false);
  t->AddCountry("cn", "China", true);
  return t;
}

// ---- the conditions ----

struct CompareCase {
  // One row of the condition table: Compare(value, condition, pattern) under the given MatchCase
  // must give expected.
  int condition;
  const char* value;
  const char* pattern;
  bool matchCase;
  bool expected;
};

// Each row pins one edge of a condition: case folding, empty values and patterns, word boundaries,
// and the out-of-range condition 19, which never matches.
TEST(FilterCompare, EveryConditionAtItsBoundaries) {
  // Worked rows: "12ab" has two digits in four characters and is not mostly numbers, while "12a"
  // has two in three and is. Blank ignores spaces and angle brackets, so "  <> " is blank.
  // NotEquals with an empty pattern holds, because Equals never holds for one.
  const CompareCase cases[] = {
      {fcNone, "", "x", false, true},
      {fcPresent, "abc", "", false, false},
      {fcMissing, "abc", "", false, false},
      {fcContains, "Hello World", "world", false, true},
      {fcContains, "Hello World", "world", true, false},
      {fcContains, "abc", "", false, false},
      {fcContains, "\xC9" "COLE", "\xE9" "cole", false, true},  // code-page folding
      {fcContainsWord, "get cash now", "cash", false, true},
      {fcContainsWord, "cash!", "cash", false, true},
      {fcContainsWord, "cashier", "cash", false, false},
      {fcContainsWord, "ecash", "cash", false, false},
      {fcContainsWord, "ecash cash", "cash", false, true},
      {fcContainsWord, "xa-a-a", "a-a", false, false},  // the search goes on after a rejected hit
      {fcNotContains, "abc", "x", false, true},
      {fcNotContains, "abc", "B", false, false},
      {fcNotContains, "abc", "", false, false},
      {fcEquals, "Info", "info", false, true},
      {fcEquals, "Info", "info", true, false},
      {fcEquals, "", "", false, false},
      {fcNotEquals, "a", "b", false, true},
      {fcNotEquals, "A", "a", false, false},
      {fcNotEquals, "", "x", false, true},
      {fcNotEquals, "abc", "", false, true},  // the negation of Equals, which an empty pattern never satisfies
      {fcStartsWith, "Hello", "he", false, true},
      {fcStartsWith, "Hello", "lo", false, false},
      {fcStartsWith, "He", "Hello", false, false},
      {fcNotStartsWith, "Hello", "lo", false, true},
      {fcNotStartsWith, "Hello", "HE", false, false},
      {fcEndsWith, "Hello", "LLO", false, true},
      {fcEndsWith, "Hello", "LLO", true, false},
      {fcEndsWith, "lo", "hello", false, false},
      {fcEndsWith, "x", "", false, false},
      {fcNotEndsWith, "Hello", "xx", false, true},
      {fcNotEndsWith, "Hello", "LLO", false, false},
      {fcNotEndsWith, "Hello", "", false, true},
      {fcNotEndsWith, "", "", false, true},
      {fcBlank, "  <> ", "", false, true},
      {fcBlank, "<a>", "", false, false},
      {fcNotBlank, "<a>", "", false, true},
      {fcNotBlank, "<>", "", false, false},
      {fcStartsWithNumber, "1abc", "", false, true},
      {fcStartsWithNumber, "a1", "", false, false},
      {fcStartsWithNumber, "", "", false, false},
      {fcMostlyNumbers, "12ab", "", false, false},
      {fcMostlyNumbers, "12a", "", false, true},
      {fcMostlyNumbers, "", "", false, false},
      {fcNumeric, "123", "", false, true},
      {fcNumeric, "12a", "", false, false},
      {fcNumeric, "", "", false, false},
      {fcUppercase, "HELLO 1", "", false, true},
      {fcUppercase, "Hello", "", false, false},
      {fcUppercase, "123", "", false, false},
      {fcUppercase, "\xC9" "COLE", "", false, true},
      {fcInvalidAddress, "not an address", "", false, true},
      {fcInvalidAddress, "user@example.com", "", false, false},
      {fcInvalidAddress, "  ", "", false, false},
      {19, "abc", "abc", false, false},
  };
  // A fresh subject filter for each row keeps one row's MatchCase from leaking into the next.
  for (const auto& c : cases) {
    TSubjectFilter f;
    f.MatchCase = c.matchCase;
    EXPECT_EQ(c.expected, f.Compare(c.value, c.condition, c.pattern))
        << ConditionName(c.condition) << " '" << c.value << "' '" << c.pattern << "' case " << c.matchCase;
  }
}

// The text kind compares exactly and knows only Contains, ContainsWord, NotContains, Blank and
// Uppercase. Any other condition is false even when the strings are equal.
TEST(FilterCompare, TextKindKnowsOnlyItsFiveConditions) {
  TTextFilter f;
  EXPECT_TRUE(f.Compare("get cash", fcContains, "cash"));
  // Case folding for text filters happens before Compare, on both the texts and the pattern, so
  // Compare itself does not fold.
  EXPECT_FALSE(f.Compare("get Cash", fcContains, "cash"));  // exact: the caller lowers both
  EXPECT_TRUE(f.Compare("cash!", fcContainsWord, "cash"));
  EXPECT_TRUE(f.Compare("abc", fcNotContains, "x"));
  EXPECT_TRUE(f.Compare("", fcBlank, ""));
  // For the text kind only the empty string is blank: a single space already counts as content.
  EXPECT_FALSE(f.Compare(" ", fcBlank, ""));
  EXPECT_TRUE(f.Compare("BUY", fcUppercase, ""));
  EXPECT_FALSE(f.Compare("abc", fcEquals, "abc"));
  EXPECT_FALSE(f.Compare("abc", fcStartsWith, "a"));
}

// ---- each kind's matching ----

struct MatchCase {
  // One matching case: a name for the failure message, the filter to build, the header text and
  // the body. A null body means the body was not fetched.
  const char* name;
  Maker filter;
  const char* headers;
  const char* body;
  bool expected;
};

// Own user names "me" and "postmaster" are installed for every case, and own domain names are
// cleared, so the "$USER" cases depend only on these two names.
class FilterMatch : public ::testing::Test {
protected:
  SettingsScope settings;
  TStringList ownUsers{"me", "postmaster"};
  void SetUp() override {
    SetOwnUserNames(&ownUsers);
    SetOwnDomainNames(nullptr);
  }
  // The own user names are cleared again so that a later test does not see this fixture's list
  // after it is destroyed.
  void TearDown() override { SetOwnUserNames(nullptr); }

  // The filter is never added to the list. The list only supplies the country table and prepares
  // the message, and the filter is then matched directly against the prepared work data.
  void Run(const std::vector<MatchCase>& cases) {
    TFilterList list;  // gives the country filter its table
    list.Countries = Countries();
    for (const auto& c : cases) {
      auto f = c.filter();
      // A null body maps to loaded false, so the "body not fetched" cases reach the text filter
      // with no texts at all.
      auto m = Msg(c.headers, c.body ? c.body : "", c.body != nullptr);
      TFilterWork work;
      // Each case gets new work data, so nothing prepared for the previous message can affect the
      // answer.
      list.PrepareMessage(*m, work);
      EXPECT_EQ(c.expected, f->Match(*m, work)) << c.name;
    }
  }
};

// Sender filters try each address or host of the kinds they watch, which by default include
// Received relays.
TEST_F(FilterMatch, Sender) {
  // The To kind alone, so the list cases look only at the addresses of the To line.
  const THeaderKinds to = KindBit(hkTo);
  // On lists a positive test holds if any address matches, while a negative test must hold for
  // every address: "Does not end with example.com" fails as soon as one To domain ends with it. An
  // absent kind adds no empty value.
  Run({
      {"user part equals, any domain", Sender(fcEquals, "info", fcNone, ""), "From: Info@Example.com", nullptr, true},
      {"user part differs", Sender(fcEquals, "info", fcNone, ""), "From: bob@example.com", nullptr, false},
      {"domain ends with", Sender(fcNone, "", fcEndsWith, "spam.biz"), "From: x@mail.spam.biz", nullptr, true},
      {"relay host ends with", Sender(fcNone, "", fcEndsWith, "spam.biz"),
       "From: x@good.org\r\nReceived: from relay.spam.biz (relay.spam.biz [10.0.0.1]) by mx.good.org", nullptr, true},
      {"kind not in the filter's set", Sender(fcNone, "", fcEndsWith, "spam.biz", KindBit(hkFrom)),
       "From: x@good.org\r\nReceived: from relay.spam.biz by mx.good.org", nullptr, false},
      {"user and domain both", Sender(fcStartsWith, "sales", fcEndsWith, "example.com"),
       "From: sales1@shop.example.com", nullptr, true},
      {"user holds, domain fails", Sender(fcStartsWith, "sales", fcEndsWith, "example.com"),
       "From: sales1@example.org", nullptr, false},
      {"user test only on address kinds", Sender(fcEquals, "x", fcNone, "", KindBit(hkReceived)),
       "Received: from x@relay.example.com by mx", nullptr, false},
      {"To: every domain fails to end with", Sender(fcNone, "", fcNotEndsWith, "example.com", to),
       "To: a@x.org, \"Doe, J\" <b@y.org>", nullptr, true},
      {"To: one domain ends with", Sender(fcNone, "", fcNotEndsWith, "example.com", to),
       "To: a@x.org, b@example.com", nullptr, false},
      {"To: any user part", Sender(fcEquals, "b", fcNone, "", to), "To: a@x.org, b@example.com", nullptr, true},
      {"Cc list", Sender(fcNone, "", fcEndsWith, "cc.org", KindBit(hkCc)), "Cc: a@x.org, z@cc.org", nullptr, true},
      {"Cc: the user part of a later address", Sender(fcEquals, "z", fcNone, "", KindBit(hkCc)),
       "Cc: a@x.org, Zed <z@cc.org>", nullptr, true},
      {"Cc: a negative user test holds for every address", Sender(fcNotEquals, "z", fcNone, "", KindBit(hkCc)),
       "Cc: a@x.org, z@cc.org", nullptr, false},
      {"numeric after the last label", Sender(fcNone, "", fcNumeric, "", KindBit(hkFrom)), "From: a@123.com",
       nullptr, true},
      {"dotted quad is never numeric", Sender(fcNone, "", fcNumeric, "", KindBit(hkFrom)), "From: a@1.2.3.4",
       nullptr, false},
      {"dotted quad does not start with a number", Sender(fcNone, "", fcStartsWithNumber, "", KindBit(hkFrom)),
       "From: a@1.2.3.4", nullptr, false},
      {"mostly numbers", Sender(fcNone, "", fcMostlyNumbers, "", KindBit(hkFrom)), "From: a@12a.com", nullptr,
       true},
      {"kind absent", Sender(fcNone, "", fcEndsWith, "x.com", KindBit(hkReplyTo)), "From: a@x.com", nullptr, false},
      // Sender filters look only at the kinds present: an absent one gives
      // no empty value that a negative condition would accept.
      {"kind absent, negative domain test", Sender(fcNone, "", fcNotEndsWith, "x.com", KindBit(hkReplyTo)),
       "From: a@x.com", nullptr, false},
      {"kind absent, negative user test", Sender(fcNotEquals, "a", fcNone, "", KindBit(hkSender)),
       "From: a@x.com", nullptr, false},
  });
}

// Friend filters match the From domain or any sub-domain of it, but only on a dot boundary. So
// "evilbank.com" and "bank.com.evil.org" are not at "bank.com", while "mail.BANK.com" is.
TEST_F(FilterMatch, Friend) {
  // The mailing-list option is the only way To is considered; without it a list address in To does
  // not make the sender a friend.
  Run({
      {"everyone at: same domain", Friend("", "bank.com"), "From: Joe <joe@bank.com>", nullptr, true},
      {"everyone at: sub-domain", Friend("", "bank.com"), "From: joe@mail.BANK.com", nullptr, true},
      {"everyone at: look-alike domain", Friend("", "bank.com"), "From: joe@evilbank.com", nullptr, false},
      {"everyone at: longer domain", Friend("", "bank.com"), "From: joe@bank.com.evil.org", nullptr, false},
      {"user form", Friend("joe", "bank.com"), "From: \"Joe\" <JOE@Bank.com>", nullptr, true},
      {"user form, other user", Friend("joe", "bank.com"), "From: ann@bank.com", nullptr, false},
      {"empty domain pattern", Friend("", ""), "From: joe@x.com", nullptr, false},
      {"no From line", Friend("", "bank.com"), "To: joe@bank.com", nullptr, false},
      {"mailing list by To", Friend("", "lists.org", true), "From: a@else.com\r\nTo: list@lists.org", nullptr, true},
      {"To without the option", Friend("", "lists.org"), "From: a@else.com\r\nTo: list@lists.org", nullptr, false},
  });
}

// Subject filters read the last Subject line, so a first line holding the pattern does not count
// when a later one does not. With no Subject line at all, only Missing and Present say anything.
TEST_F(FilterMatch, Subject) {
  // "Subject: " with nothing after it still counts as present.
  Run({
      {"present", Subject(fcPresent, ""), "Subject: ", nullptr, true},
      {"present, none", Subject(fcPresent, ""), "From: a@b.com", nullptr, false},
      {"missing", Subject(fcMissing, ""), "From: a@b.com", nullptr, true},
      {"contains, folded", Subject(fcContains, "viagra"), "Subject: Buy VIAGRA now", nullptr, true},
      {"contains, match case", Subject(fcContains, "viagra", faKill, true), "Subject: Buy VIAGRA now", nullptr,
       false},
      {"last line decides", Subject(fcContains, "first"), "Subject: first\r\nSubject: second", nullptr, false},
      {"no line, negative condition", Subject(fcNotContains, "x"), "From: a@b.com", nullptr, false},
      {"uppercase", Subject(fcUppercase, ""), "Subject: FREE MONEY!!!", nullptr, true},
  });
}

// The body is base64 so the cases can show that the text filters search the decoded text, not the
// raw transfer encoding.
TEST_F(FilterMatch, Text) {
  const std::string b64 = TBase64().EncodeString("please unsubscribe here");
  // These headers declare a base64 text/plain part, so the body is decoded before the texts are
  // prepared.
  const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64";
  // Prepared texts are normalised: "Don't  miss" matches "dont miss", so apostrophes are dropped
  // and runs of spaces collapsed. HTML tags separate words, so "<b>cash</b>now" holds the word
  // "cash". With no fetched body even NotContains and Blank fail, while an empty fetched body is
  // blank.
  Run({
      {"contains word", Text(fcContainsWord, "cash"), "From: a@b.com", "get CASH now", true},
      {"not a word", Text(fcContainsWord, "cash"), "From: a@b.com", "the cashier", false},
      {"contains", Text(fcContains, "cash"), "From: a@b.com", "the cashier", true},
      {"match case", Text(fcContains, "FREE", faKill, true), "From: a@b.com", "free offer", false},
      {"match case holds", Text(fcContains, "FREE", faKill, true), "From: a@b.com", "FREE offer", true},
      {"decoded text is searched", Text(fcContains, "unsubscribe"), mime.c_str(), b64.c_str(), true},
      {"does not contain: the decoded text holds it", Text(fcNotContains, "unsubscribe"), mime.c_str(),
       b64.c_str(), false},
      {"does not contain", Text(fcNotContains, "unsubscribe"), "From: a@b.com", "nothing here", true},
      {"normalised text", Text(fcContains, "dont miss"), "From: a@b.com", "Don't  miss", true},
      {"html converted", Text(fcContainsWord, "cash"),
       "MIME-Version: 1.0\r\nContent-Type: text/html", "<p><b>cash</b>now</p>", true},
      {"body not fetched: does not contain", Text(fcNotContains, "x"), "From: a@b.com", nullptr, false},
      {"body not fetched: blank", Text(fcBlank, ""), "From: a@b.com", nullptr, false},
      {"empty body is blank", Text(fcBlank, ""), "From: a@b.com", "", true},
      {"uppercase body", Text(fcUppercase, ""), "From: a@b.com", "BUY NOW", true},
      {"other conditions never", Text(fcEquals, "x"), "From: a@b.com", "x", false},
      {"empty pattern never", Text(fcContains, ""), "From: a@b.com", "x", false},
  });
}

// Bit masks of the header filter flags, built from their bit numbers, combined below as each case
// needs.
TEST_F(FilterMatch, CountryAndHeader) {
  // addr compares addresses rather than whole lines, user compares only the user part, and own
  // turns "$USER" into every own user name.
  const uint8_t addr = 1 << ffAddressMode, user = 1 << ffUserPart, own = 1 << ffOwnNames;
  // A country code counts only after a dot, so ".guru" does not hit a "ru" entry. An absent
  // single-valued header such as From or Sender gives one empty value that negative conditions
  // accept. Absent To, Cc and Received give no value, so nothing matches.
  Run({
      {"relay in a blocked country", Country(),
       "Received: from mail.example.ru (mail.example.ru [1.2.3.4]) by mx.local", nullptr, true},
      {"sender in a blocked country", Country(), "From: x@y.cn", nullptr, true},
      {"country not blocked", Country(), "From: x@y.de", nullptr, false},
      {"code must follow a dot", Country(), "From: x@example.guru", nullptr, false},
      {"To differs from every own user name", Header("To", fcNotEquals, "$USER", addr | user | own),
       "To: you@x.com", nullptr, true},
      {"To is an own user name", Header("To", fcNotEquals, "$USER", addr | user | own), "To: Me@x.com", nullptr,
       false},
      {"one of the To users is own", Header("To", fcNotEquals, "$USER", addr | user | own),
       "To: me@x.com, you@x.com", nullptr, false},
      {"From differs from Reply-To", Header("From", fcNotEquals, "", addr, hkReplyTo),
       "From: a@x.com\r\nReply-To: b@y.com", nullptr, true},
      {"From equals Reply-To", Header("From", fcNotEquals, "", addr, hkReplyTo),
       "From: A@x.com\r\nReply-To: <a@x.com>", nullptr, false},
      {"no Reply-To", Header("From", fcNotEquals, "", addr, hkReplyTo), "From: a@x.com", nullptr, false},
      // An absent header of a single-valued kind gives one empty value.
      {"Reply-To but no From", Header("From", fcNotEquals, "", addr, hkReplyTo), "Reply-To: b@y.com", nullptr,
       true},
      {"no From is blank", Header("From", fcBlank, "", addr), "Subject: hi", nullptr, true},
      {"no Sender equals nothing", Header("Sender", fcEquals, "a@x.com", addr), "From: a@x.com", nullptr, false},
      {"no Sender does not equal", Header("Sender", fcNotEquals, "a@x.com", addr), "From: a@x.com", nullptr, true},
      {"no From is no invalid address", Header("From", fcInvalidAddress, "", addr), "Subject: hi", nullptr, false},
      // To, Cc and Received give no value when absent: no match.
      {"no To", Header("To", fcNotEquals, "$USER", addr | user | own), "From: a@x.com", nullptr, false},
      {"no Cc", Header("Cc", fcNotEquals, "a@x.com", addr), "From: a@x.com", nullptr, false},
      {"no Received", Header("Received", fcNotEquals, "x.com", addr), "From: a@x.com", nullptr, false},
      {"From not a valid address", Header("From", fcInvalidAddress, "", addr), "From: nobody", nullptr, true},
      {"From a valid address", Header("From", fcInvalidAddress, "", addr), "From: a@x.com", nullptr, false},
      {"plain header, any line", Header("X-Mailer", fcContains, "bulk"),
       "X-Mailer: Bulk Mailer 2.0\r\nX-Mailer: other", nullptr, true},
      {"plain header, name folded", Header("x-mailer", fcEquals, "other"), "X-MAILER: other", nullptr, true},
      {"plain header absent", Header("X-Mailer", fcNotContains, "bulk"), "From: a@x.com", nullptr, false},
      {"present", Header("X-Spam-Flag", fcPresent, ""), "X-Spam-Flag: YES", nullptr, true},
      {"missing", Header("Message-Id", fcMissing, ""), "From: a@x.com", nullptr, true},
      {"user part numeric", Header("From", fcNumeric, "", addr | user), "From: 12345@x.com", nullptr, true},
      {"address without last label numeric", Header("Return-Path", fcNumeric, "", addr), "Return-Path: <123>",
       nullptr, false},
      {"compare with the registrable domain", Header("Sender", fcEndsWith, "", addr | (1 << ffRegistrable), hkFrom),
       "From: a@mail.shop.com\r\nSender: b@x.shop.com", nullptr, true},
  });
}

// With no own user names installed, "$USER" stands for nothing and the To line differs from all of
// them, so the filter matches.
TEST_F(FilterMatch, OwnNamesEmptyAndAddressModeOnOtherHeaders) {
  // This overrides the fixture's own names for this test only; TearDown clears them again.
  SetOwnUserNames(nullptr);
  TFilterList list;
  auto f = Header("To", fcNotEquals, "$USER", (1 << ffAddressMode) | (1 << ffUserPart) | (1 << ffOwnNames))();
  auto m = Msg("To: me@x.com");
  TFilterWork w;
  list.PrepareMessage(*m, w);
  EXPECT_TRUE(f->Match(*m, w));
  // Address mode on a header the filters do not gather falls back to the
  // plain line values, and stays off.
  auto g = Header("X-Origin", fcEquals, "a@b.com", 1 << ffAddressMode)();
  auto n = Msg("X-Origin: a@b.com");
  // The same work data is prepared again for the second message, which replaces what was prepared
  // for the first.
  list.PrepareMessage(*n, w);
  EXPECT_TRUE(g->Match(*n, w));
  // Matching clears the address-mode flag on such a filter, so later matches use plain line values
  // as well.
  EXPECT_FALSE(g->HasFlag(ffAddressMode));
}

// ---- descriptions ----

TEST(FilterDescription, EachKindDescribesItself) {
  // Descriptions are built while program settings are installed, as in the program.
  SettingsScope s;
  // Each row pairs a filter with the exact text that GetDescription must return.
  struct Case {
    Maker filter;
    const char* expected;
  } cases[] = {
      {Sender(fcEquals, "info", fcNone, ""), "User name equals 'info'"},
      {Sender(fcEquals, "info", fcEndsWith, "x.com"), "User name equals 'info' and Domain ends with 'x.com'"},
      {Sender(fcNone, "", fcNumeric, ""), "Domain is numeric"},
      {Friend("joe", "bank.com"), "User is 'joe@bank.com'"},
      {Friend("", "bank.com"), "Domain is 'bank.com'"},
      {Friend("", "lists.org", true), "Mailing list 'lists.org'"},
      {Subject(fcContains, "free"), "Subject contains 'free'"},
      {Subject(fcMissing, ""), "Subject is missing"},
      {Text(fcContainsWord, "cash"), "Message text contains word 'cash'"},
      {Header("From", fcNotEquals, "", 2, hkReplyTo), "'From' does not equal 'Reply-To'"},
      {Header("To", fcNotEquals, "$USER", 2 | 8 | 16), "'To' does not equal any of your user names"},
      {Header("To", fcEquals, "x", 16), "'To' equals any of your domain names"},
      {Header("X-Mailer", fcContains, "bulk"), "'X-Mailer' contains 'bulk'"},
      {Header("From", fcInvalidAddress, ""), "'From' is not a valid address"},
  };
  // Each Maker is called once, so every description comes from a freshly set up filter.
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.filter()->GetDescription());
  // TNotAFriend is the reason given when friends-only mode rejects a stranger, as the
  // FriendsOnlyMode cases show.
  EXPECT_EQ("The sender is not a friend", TNotAFriend().GetDescription());
  EXPECT_EQ("Everyone at 'bank.com'", Friend("", "bank.com")()->GetListCaption());
  EXPECT_EQ("Contains 'free'", Subject(fcContains, "free")()->GetListCaption());
  // The list's sub-items for a subject filter are three strings; "Kill" is the action and "0" the
  // hit count of a new filter.
  auto sub = Subject(fcContains, "free")()->GetListSubItems();
  EXPECT_EQ((std::vector<std::string>{"N", "Kill", "0"}), sub);
  // The key text joins the two patterns with a 0xff byte, so "a"/"b" gives "a\xff" "b", which no
  // pattern text would normally contain.
  EXPECT_EQ(std::string("a\xff" "b"), Sender(fcEquals, "a", fcEndsWith, "b")()->GetKeyText());
}

// ---- classification and the precedence of the passes ----

struct ClassifyCase {
  // One classification case: a fresh list of these filters classifies one message. The result and
  // the deciding filter's description are checked.
  const char* name;
  std::vector<Maker> filters;
  const char* headers;
  const char* body;
  TEmailStatus result;
  // An empty reason means no filter is left as Current after the classification.
  const char* reason;  // description of the deciding filter; "" none
  // When set, the case runs with AcceptFriendsOnly on; Run switches it off again afterwards.
  bool friendsOnly = false;
};

class Classify : public ::testing::Test {
protected:
  SettingsScope settings;

  // Each case builds its own list, so hit counts and Current from one case never reach the next.
  // Filters are added in table order and the list sorts them by kind.
  void Run(const std::vector<ClassifyCase>& cases) {
    for (const auto& c : cases) {
      settings->AcceptFriendsOnly = c.friendsOnly;
      TFilterList list;
      list.Countries = Countries();
      // Each Maker is called here, so every case gets new filter objects even when two cases share
      // a Maker.
      for (const auto& m : c.filters) list.Add(m());
      auto msg = Msg(c.headers, c.body ? c.body : "", c.body != nullptr);
      TEmailStatus result = esNew;
      // The list's return value tells whether a filter decided; it is checked against Current
      // below.
      bool decided = list.Filter(*msg, nullptr, result);
      EXPECT_EQ(c.result, result) << c.name;
      EXPECT_EQ(std::string(c.reason), list.Current ? list.Current->GetDescription() : std::string()) << c.name;
      // Filter reports a decision exactly when a filter is left as Current, or when the message
      // was judged a bounce, which leaves no Current.
      EXPECT_EQ(list.Current != nullptr || result == esBounce, decided) << c.name;
    }
    // Restored so that a later Run or test starts with friends-only mode off.
    settings->AcceptFriendsOnly = false;
  }
};

// A spam-like message from a stranger, addressed to "me", with "FREE" in the subject for the
// subject filters to find.
const char* const kSpam = "From: promo@deals.biz\r\nTo: me@home.org\r\nSubject: FREE money";
// Mail from a bank.com address, which the "bank.com" friend filters accept.
const char* const kFriendMail = "From: Joe <joe@bank.com>\r\nTo: me@home.org\r\nSubject: lunch";
// A bounce body that carries the automatic-reply marker line, which the marker text filter finds
// in the body.
const char* const kBounceBody = "Your message could not be delivered.\r\nX-Sievra-AutoReply: 30000004";

// The auto-reply marker filter as a System pre-pass text filter: it runs before the ordinary
// passes and looks for the marker in the body.
Maker Marker() {
  return Make<TTextFilter>([](TTextFilter& f) {
    f.SetFlag(ffPrePass, true);
    f.Condition1 = fcContains;
    f.SetPattern1(AutoReplyMarker);
    f.Origin = foSystem;
  });
}

// Accept beats Kill, Kill beats Mark, and Ignore never decides. Within one pass the first matching
// filter in list order decides, and both kill-with-side-effect actions still give Spam.
TEST_F(Classify, PrecedenceOfThePasses) {
  // "accept beats kill" lists the kill filter first, so the order of the passes, not the order of
  // the list, makes the accepting sender decide.
  Run({
      {"nothing matches", {Subject(fcContains, "lottery")}, kSpam, nullptr, esChecked, ""},
      {"accept beats kill", {Subject(fcContains, "free"), Sender(fcNone, "", fcEndsWith, "deals.biz", 0, faAccept)},
       kSpam, nullptr, esChecked, "Domain ends with 'deals.biz'"},
      {"kill beats mark", {Subject(fcContains, "money", faMark), Subject(fcContains, "free")}, kSpam, nullptr,
       esSpam, "Subject contains 'free'"},
      {"mark alone", {Subject(fcContains, "money", faMark)}, kSpam, nullptr, esPossibleSpam,
       "Subject contains 'money'"},
      {"kill after complaining", {Subject(fcContains, "free", faKillComplain)}, kSpam, nullptr, esSpam,
       "Subject contains 'free'"},
      {"kill after error message", {Subject(fcContains, "free", faKillErrorMessage)}, kSpam, nullptr, esSpam,
       "Subject contains 'free'"},
      {"ignore never decides", {Subject(fcContains, "free", faIgnore)}, kSpam, nullptr, esChecked, ""},
      {"first filter of a pass decides", {Subject(fcContains, "free"), Subject(fcContains, "money")}, kSpam,
       nullptr, esSpam, "Subject contains 'free'"},
      {"friend gives friend", {Friend("", "bank.com"), Subject(fcContains, "lunch")}, kFriendMail, nullptr,
       esFriend, "Domain is 'bank.com'"},
      {"accepting sender gives checked", {Sender(fcNone, "", fcEndsWith, "bank.com", 0, faAccept)}, kFriendMail,
       nullptr, esChecked, "Domain ends with 'bank.com'"},
      {"country", {Country()}, "From: a@shop.cn\r\nSubject: hi", nullptr, esSpam, "Sent from or via China"},
      {"text filter", {Text(fcContainsWord, "viagra")}, kSpam, "cheap Viagra", esSpam,
       "Message text contains word 'viagra'"},
  });
}

// The N-th (from 0) of the built-in filters, as the list makes them.
Maker BuiltIn(size_t n) {
  // Each call builds a whole list of built-ins and copies the N-th one into a new filter of the
  // same class. The list is destroyed on return, so the copy owns all its data.
  return [n]() {
    TFilterList list;
    list.AddSystemFilters();
    // FilterClassOfType makes an object of the filter's real class, so the assignment below copies
    // its header-filter fields too.
    auto f = FilterClassOfType(list[n]->FilterType);
    *f = *list[n];
    return f;
  };
}

TEST_F(Classify, BuiltInHeaderFilters) {
  TStringList ownUsers{"me"};
  SetOwnUserNames(&ownUsers);
  // List order of the built-ins is text, country, then four header filters, so indices 2 to 5 are
  // the header filters in turn.
  const Maker invalidFrom = BuiltIn(2), notReplyTo = BuiltIn(3), fromIsTo = BuiltIn(4), notOwnUser = BuiltIn(5);
  // A missing From gives an empty value, so "Reply-To but no From" still differs from Reply-To and
  // is marked. Only a friend's pass outranks the built-in header kill.
  Run({
      {"From not an address", {invalidFrom}, "From: promo at deals\r\nTo: me@home.org", nullptr, esSpam,
       "'From' is not a valid address"},
      {"From an address", {invalidFrom}, kSpam, nullptr, esChecked, ""},
      {"Reply-To elsewhere", {notReplyTo}, "From: promo@deals.biz\r\nReply-To: cash@other.biz\r\nTo: me@home.org",
       nullptr, esPossibleSpam, "'From' does not equal 'Reply-To'"},
      {"Reply-To the sender", {notReplyTo}, "From: Promo <promo@deals.biz>\r\nReply-To: PROMO@deals.biz", nullptr,
       esChecked, ""},
      {"Reply-To but no From", {notReplyTo}, "Reply-To: cash@other.biz\r\nTo: me@home.org", nullptr,
       esPossibleSpam, "'From' does not equal 'Reply-To'"},
      {"From equals To", {fromIsTo}, "From: me@home.org\r\nTo: Me <me@home.org>", nullptr, esPossibleSpam,
       "'From' equals 'To'"},
      {"From is not To", {fromIsTo}, kSpam, nullptr, esChecked, ""},
      {"To not an own user name", {notOwnUser}, "From: promo@deals.biz\r\nTo: sales@home.org", nullptr,
       esPossibleSpam, "'To' does not equal any of your user names"},
      {"To an own user name", {notOwnUser}, kSpam, nullptr, esChecked, ""},
      {"a header kill beats a subject mark",
       {Subject(fcContains, "free", faMark), invalidFrom, notReplyTo, fromIsTo, notOwnUser},
       "From: promo at deals\r\nTo: sales@home.org\r\nSubject: free", nullptr, esSpam,
       "'From' is not a valid address"},
      {"a friend beats the built-ins", {Friend("", "bank.com"), notReplyTo, notOwnUser},
       "From: joe@bank.com\r\nReply-To: ann@else.org\r\nTo: list@else.org", nullptr, esFriend,
       "Domain is 'bank.com'"},
  });
  // The fixture does not clear own user names itself, so this test does.
  SetOwnUserNames(nullptr);
}

// The marker makes mail from a stranger a bounce with no deciding filter. A friend or an accepting
// filter still wins over it, and it needs a fetched body to be found at all.
TEST_F(Classify, AutomaticRepliesAndTheirMarker) {
  // The last case shows that a pre-pass filter which is not the marker cannot decide: its match is
  // dropped and the message ends up Checked.
  Run({
      {"marker from a stranger is a bounce", {Marker(), Subject(fcContains, "free")}, kSpam, kBounceBody, esBounce,
       ""},
      {"marker in a friend's mail", {Marker(), Friend("", "bank.com")}, kFriendMail, kBounceBody, esFriend,
       "Domain is 'bank.com'"},
      {"marker in accepted mail", {Marker(), Subject(fcContains, "lunch", faAccept)}, kFriendMail, kBounceBody,
       esChecked, "Subject contains 'lunch'"},
      {"marker needs the text", {Marker(), Subject(fcContains, "free")}, kSpam, nullptr, esSpam,
       "Subject contains 'free'"},
      {"other pre-pass decisions are dropped",
       {Make<TSubjectFilter>([](TSubjectFilter& f) {
          // This flag puts the filter in the pre-pass, where only the auto-reply marker's decision
          // is kept.
          f.SetFlag(ffPrePass, true);
          f.Condition1 = fcContains;
          f.SetPattern1("free");
          f.Action = faIgnore;
        })},
       kSpam, nullptr, esChecked, ""},
  });
}

// In friends-only mode any message that no friend filter accepts is Spam, even if an accepting
// filter matches it. A matching friend filter still decides whatever its own action is.
TEST_F(Classify, FriendsOnlyMode) {
  Run({
      {"stranger is killed", {Friend("", "bank.com"), Subject(fcContains, "free", faAccept)}, kSpam, nullptr,
       esSpam, "The sender is not a friend", true},
      {"friend is accepted", {Friend("", "bank.com"), Subject(fcContains, "lunch")}, kFriendMail, nullptr,
       esFriend, "Domain is 'bank.com'", true},
      {"friend filter whatever its action",
       {Make<TFriendFilter>([](TFriendFilter& f) {
          // Only a domain is set and the user test is off, so this is the "everyone at bank.com"
          // form, now with the Ignore action.
          f.SetPattern2("bank.com");
          f.Condition1 = fcNone;
          // With Ignore the result is Checked rather than Friend, yet the friend filter is still
          // the deciding one.
          f.Action = faIgnore;
        })},
       kFriendMail, nullptr, esChecked, "Domain is 'bank.com'", true},
      {"marker from a stranger", {Marker(), Friend("", "bank.com")}, kSpam, kBounceBody, esBounce, "", true},
      {"marker from a friend", {Marker(), Friend("", "bank.com")}, kFriendMail, kBounceBody, esFriend,
       "Domain is 'bank.com'", true},
  });
}

// 254 sets bits 1 to 7; clearing the text kind's bit leaves every other kind active. This test
// uses one list throughout, so hit counts and Modified carry over from call to call.
TEST_F(Classify, InactiveTypesSingleFiltersAndHits) {
  settings->ActiveFilters = 254 & ~(1 << ftText);
  TFilterList list;
  list.Add(Text(fcContains, "viagra")());
  list.Add(Subject(fcContains, "free")());
  list.Add(Friend("", "bank.com")());
  list.Add(Country()());
  list.Countries = Countries();
  TEmailStatus r;
  auto spam = Msg("From: a@b.cn\r\nSubject: free", "viagra");
  // Inactive text filters are skipped; as Single they are not tried either.
  EXPECT_FALSE(list.Filter(*spam, list.TypeList(ftText)[0], r));
  EXPECT_EQ(esChecked, r);
  EXPECT_EQ(nullptr, list.Current);
  // Cleared so the next check shows that counting a hit marks the list as modified.
  list.Modified = false;
  EXPECT_TRUE(list.Filter(*spam, nullptr, r));
  EXPECT_EQ(esSpam, r);
  // The text filter would also match but is inactive; the subject filter decided and counted one
  // hit.
  EXPECT_EQ(1u, list.TypeList(ftSubject)[0]->Hits);
  EXPECT_TRUE(list.Modified);
  // Friend and country filters count no hits.
  auto friendMail = Msg(kFriendMail);
  EXPECT_TRUE(list.Filter(*friendMail, nullptr, r));
  EXPECT_EQ(esFriend, r);
  // Friend and country filters decide without counting hits, so their counts stay 0 and saving
  // them has nothing to record.
  EXPECT_EQ(0u, list.TypeList(ftFriend)[0]->Hits);
  auto fromChina = Msg("From: a@b.cn\r\nSubject: hello");
  EXPECT_TRUE(list.Filter(*fromChina, nullptr, r));
  EXPECT_EQ(esSpam, r);
  EXPECT_EQ(0u, list.TypeList(ftCountry)[0]->Hits);
  // A single active filter is tried alone.
  EXPECT_TRUE(list.Filter(*spam, list.TypeList(ftSubject)[0], r));
  EXPECT_EQ(esSpam, r);
}

// A filter that fails while matching.
class TFailingFilter : public TTextFilter {
public:
  // While set, Match throws, so a test can switch the failure off and on between classifications.
  bool fail = true;
  // This wraps the text filter's own matching, so with fail off it behaves as an ordinary
  // "contains 'secret'" filter.
  bool Match(const TEmail& e, const TFilterWork& w) override {
    if (fail) throw Exception("broken");
    return TTextFilter::Match(e, w);
  }
};

// An exception from a filter ends only the classification it happened in: no decision, Checked,
// and a line in the log. The texts prepared for that message must not leak into the next.
TEST_F(Classify, AFailingFilterEndsOnlyThatClassification) {
  test::TempFolder tmp;
  // The log goes to a file in the temporary folder and is switched on so that the error line can
  // be read back.
  LogFile().SetFileName(tmp / "Sievra.log");
  LogFile().SetEnabled(true);
  TFilterList list;
  auto failing = std::make_unique<TFailingFilter>();
  failing->Condition1 = fcContains;
  failing->SetPattern1("secret");
  TFailingFilter* raw = failing.get();
  list.Add(std::move(failing));
  TEmailStatus r = esNew;
  auto first = Msg("From: a@b.com", "the secret body");
  // The exception is caught inside Filter, which then reports no decision rather than passing the
  // exception on.
  EXPECT_FALSE(list.Filter(*first, nullptr, r));
  EXPECT_EQ(esChecked, r);
  EXPECT_NE(std::string::npos, LogFile().Text().find("[An error occurred during filtering.]"));
  // The next messages are not judged on the previous one's text: one whose
  // body was not fetched has no texts at all, one with a body of its own
  // is searched in that body. The filter that failed would find "secret"
  // in either if the first message's texts were left behind.
  raw->fail = false;
  auto second = Msg("From: a@b.com", "", false);
  TFilterWork work;
  list.PrepareMessage(*first, work);
  // The reused work data first holds the first message's texts, so the checks below show
  // PrepareMessage clearing them for a message without a body.
  ASSERT_TRUE(raw->Match(*first, work));  // the work data is reused below
  list.PrepareMessage(*second, work);
  EXPECT_FALSE(work.HasTexts);
  // All six prepared texts must be empty, not only the flag, since a filter may read a text
  // directly.
  for (int t = 0; t < 6; ++t) EXPECT_EQ("", work.Text(t)) << t;
  EXPECT_FALSE(raw->Match(*second, work));
  EXPECT_FALSE(list.Filter(*second, nullptr, r));
  EXPECT_EQ(esChecked, r);
  auto third = Msg("From: a@b.com", "nothing to see");
  EXPECT_FALSE(list.Filter(*third, nullptr, r));
  EXPECT_EQ(esChecked, r);
  raw->fail = true;
  // Failing again after successful classifications must still leave no Current behind, which the
  // next call confirms.
  EXPECT_FALSE(list.Filter(*first, nullptr, r));
  raw->fail = false;
  EXPECT_FALSE(list.Filter(*third, nullptr, r));
  // The failed classification reset Current, and the clean one after it found nothing.
  EXPECT_EQ(nullptr, list.Current);
  LogFile().SetEnabled(false);
}

// The list is classified again from inside a running classification, through the platform's
// message pump. The outer call must still decide on its own message's texts and not on the inner
// one's.
TEST_F(Classify, AClassificationReenteredThroughTheMessagePumpKeepsItsOwnData) {
  TFilterList list;
  list.Add(Subject(fcContains, "lottery")());
  list.Add(Text(fcContains, "secret")());
  auto inner = Msg("From: b@c.com\r\nSubject: hello", "nothing to see");
  // After each filter of a pass, the pump classifies another message, as a
  // user command run meanwhile may.
  struct TReentering : TStdPlatform {
    TFilterList* list = nullptr;
    TEmail* message = nullptr;
    bool inside = false;
    std::vector<TEmailStatus> results;
    // Filter calls this while it runs, so each call here is a full classification in the middle of
    // another.
    void ProcessMessages() override {
      if (inside) return;
      inside = true;
      TEmailStatus r = esNew;
      list->Filter(*message, nullptr, r);
      results.push_back(r);
      inside = false;
    }
  } pump;
  pump.list = &list;
  pump.message = inner.get();
  // The previous platform is kept so it can be put back before any assertion can return early and
  // leave the pump, a local object, installed.
  IPlatform* before = &Platform();
  SetPlatform(&pump);
  auto outer = Msg("From: a@b.com\r\nSubject: hello", "the secret body");
  TEmailStatus r = esNew;
  const bool decided = list.Filter(*outer, nullptr, r);
  SetPlatform(before);
  EXPECT_TRUE(decided);
  EXPECT_EQ(esSpam, r);
  ASSERT_NE(nullptr, list.Current);
  EXPECT_EQ("Message text contains 'secret'", list.Current->GetDescription());
  // Two entries mean the pump ran twice during the outer classification. Each inner result is
  // Checked, since "hello" and "nothing to see" match neither filter.
  EXPECT_EQ((std::vector<TEmailStatus>{esChecked, esChecked}), pump.results);
}

// The uppercase condition is evaluated for each message: a lower-case message between two
// upper-case ones is not judged Spam.
TEST_F(Classify, UppercaseIsJudgedForEachMessage) {
  TFilterList list;
  list.Add(Text(fcUppercase, "")());
  const struct {
    const char* body;
    TEmailStatus result;
  } messages[] = {{"BUY NOW", esSpam}, {"buy now", esChecked}, {"FREE CASH", esSpam}};
  for (const auto& m : messages) {
    auto msg = Msg("From: a@b.com", m.body);
    TEmailStatus r = esNew;
    list.Filter(*msg, nullptr, r);
    EXPECT_EQ(m.result, r) << m.body;
  }
}

// A decision writes a block of lines naming the message, the result and the deciding filter. The
// bounce case checks that a bounce writes nothing.
TEST_F(Classify, LogLinesOfAResult) {
  test::TempFolder tmp;
  LogFile().SetFileName(tmp / "Sievra.log");
  LogFile().SetEnabled(true);
  TFilterList list;
  list.Add(Subject(fcContains, "free")());
  // In a folder the message has an owner, so the log names its position: folder[1], the second
  // message, is logged as "(2)".
  TEmailList folder;
  folder.Add(Msg("Subject: hello"));
  folder.Add(Msg("Subject: free"));
  TEmailStatus r;
  list.Filter(*folder[1], nullptr, r);
  std::string log = LogFile().Text();
  for (const char* line : {"[Filtering result (2) 'Spam']", "[ID    : 1]", "[Type  : Subject]", "[Action: Kill]",
                           "[Origin: System]", "[Reason: Subject contains 'free']"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  // Turned off and on again so that the check that follows sees only what the next classification
  // writes.
  LogFile().SetEnabled(false);
  LogFile().SetEnabled(true);
  // A message outside any folder has no owner, which the log line shows as "(No owner)".
  auto loose = Msg("Subject: hello");
  list.Filter(*loose, nullptr, r);
  EXPECT_NE(std::string::npos, LogFile().Text().find("[Filtering result (No owner) 'Checked']"));
  // A bounce writes no line at all.
  LogFile().SetEnabled(false);
  LogFile().SetEnabled(true);
  list.Add(Marker()());
  auto bounce = Msg("Subject: failure", kBounceBody);
  list.Filter(*bounce, nullptr, r);
  EXPECT_EQ(esBounce, r);
  // The bounce has no deciding filter, so no result block is written and the log stays empty.
  EXPECT_EQ(0u, LogFile().Count());
  LogFile().SetEnabled(false);
}

// ---- the list ----

TEST(FilterList, OrderByTypeIdsPerTypeAndSimilarFilters) {
  // The list keeps filters grouped by kind, whatever the order of adding. IDs are counted per
  // kind, so the second header filter gets ID 2 while the sender filter has ID 1.
  SettingsScope s;
  TFilterList list;
  list.Add(Header("X-A", fcContains, "a")());
  list.Add(Sender(fcEquals, "x", fcNone, "")());
  list.Add(Header("X-B", fcContains, "b")());
  list.Add(Subject(fcContains, "s")());
  ASSERT_EQ(4u, list.Count());
  EXPECT_EQ(ftSender, list[0]->FilterType);
  EXPECT_EQ(ftSubject, list[1]->FilterType);
  // Within a kind the order of adding is kept: X-A was added before X-B.
  EXPECT_EQ("X-A", list[2]->Pattern1);
  EXPECT_EQ("X-B", list[3]->Pattern1);
  EXPECT_EQ(2u, list[3]->ID);
  EXPECT_EQ(1u, list[0]->ID);
  EXPECT_EQ(2u, list.NextID[ftHeader]);
  EXPECT_EQ(2, list.CountOfType(ftHeader, 1 << foSystem));
  // IndexOfNth counts from 1 on both sides: the first header filter sits at zero-based index 2,
  // yet this call returns 3.
  EXPECT_EQ(3, list.IndexOfNth(1, ftHeader, 1 << foSystem));
  EXPECT_EQ(4, list.IndexOfNth(2, ftHeader, 1 << foSystem));
  // Text filters are absent here, so this is the place a text filter's block would start.
  EXPECT_EQ(2, list.IndexOfNth(0, ftText, 1 << foSystem));  // where the type's block would begin
  EXPECT_EQ(list[3], list.FindById(ftHeader, 2));

  // ffUpdateDelete does not take part in similarity, so the probe still finds X-B at index 3.
  auto probe = Header("X-B", fcContains, "b")();
  probe->SetFlag(ffUpdateDelete, true);
  int at = -1;
  EXPECT_TRUE(list.FindSimilar(*probe, at));
  EXPECT_EQ(3, at);
  // MatchCase does take part: after the change nothing is similar, and the index is set to -1.
  probe->MatchCase = true;
  EXPECT_FALSE(list.FindSimilar(*probe, at));
  EXPECT_EQ(-1, at);
}

// The index a batch uses answers as FindSimilar does, first match in list
// order, and follows inserts and erases.
TEST(FilterList, SimilarIndexAgreesWithFindSimilar) {
  // TSimilarIndex must give the same answer as the list's linear FindSimilar for every probe: the
  // first similar filter in list order, or none.
  SettingsScope s;
  TFilterList list;
  // AutoSave is off, so changing the list writes no file.
  list.AutoSave = false;
  list.Add(Sender(fcEquals, "x", fcEndsWith, "y.com")());
  list.Add(Sender(fcEquals, "x", fcEndsWith, "y.com")());  // a duplicate: the first is found
  list.Add(Sender(fcEquals, "xy", fcEndsWith, ".com")());  // same letters, other split
  list.Add(Subject(fcContains, "x")());
  list.Add(Header("X-B", fcContains, "b")());
  TSimilarIndex index(list);
  std::vector<std::unique_ptr<TFilter>> probes;
  probes.push_back(Sender(fcEquals, "x", fcEndsWith, "y.com")());
  probes.push_back(Sender(fcEquals, "xy", fcEndsWith, ".com")());
  // Differs from the first filter only in the case of the domain pattern; whatever FindSimilar
  // decides for that, the index must decide the same.
  probes.push_back(Sender(fcEquals, "x", fcEndsWith, "Y.com")());
  probes.push_back(Sender(fcContains, "x", fcEndsWith, "y.com")());
  probes.push_back(Subject(fcContains, "x")());
  probes.push_back(Header("X-B", fcContains, "b")());
  probes.push_back(Header("X-C", fcContains, "b")());
  probes.back()->SetFlag(ffUpdateDelete, true);
  probes.push_back(Subject(fcContains, "x")());
  probes.back()->SetFlag(ffUpdateDelete, true);  // the marker bit is ignored
  probes.push_back(Subject(fcContains, "x")());
  // Flag bit 0 is not ignored, so this probe must not find the plain "x" subject filter.
  probes.back()->SetFlag(0, true);  // another flag is not
  for (size_t i = 0; i < probes.size(); ++i) {
    int at = -1;
    const bool found = list.FindSimilar(*probes[i], at);
    EXPECT_EQ(found ? list[static_cast<size_t>(at)] : nullptr, index.Find(*probes[i])) << i;
  }
  TFilter* first = list[0];
  // The index holds pointers into the list, so the entry is erased before Delete destroys the
  // filter.
  index.Erase(first);
  list.Delete(0);
  // With the first filter gone, the duplicate added second is now the first match.
  EXPECT_EQ(list[0], index.Find(*probes[0]));  // the duplicate now
  auto added = Sender(fcEquals, "new", fcEndsWith, "z.com")();
  TFilter* raw = added.get();
  EXPECT_EQ(nullptr, index.Find(*raw));
  list.Add(std::move(added));
  // The index is told about the new filter only after the list owns it. Until then a probe cannot
  // find it.
  index.Insert(raw);
  auto probe = Sender(fcEquals, "new", fcEndsWith, "z.com")();
  EXPECT_EQ(raw, index.Find(*probe));
  // A filter is never its own similar filter, so it can be looked up while it is in the index.
  EXPECT_EQ(nullptr, index.Find(*raw));  // never the filter itself
}

// DeleteByUpdate removes every filter of that update number, here two of the three, from the list
// and its kind's list. It then writes the file, since AutoSave is on by default.
TEST(FilterList, DeleteByUpdateAndReactions) {
  SettingsScope s;
  test::TempFolder tmp;
  TFilterList list;
  list.FileName = tmp / "Filters.dat";
  for (uint32_t n : {7u, 8u, 7u}) {
    auto f = Subject(fcContains, "u" + std::to_string(n))();
    f->UpdateNumber = n;
    f->Origin = foUpdate;
    list.Add(std::move(f));
  }
  list.DeleteByUpdate(7);
  ASSERT_EQ(1u, list.Count());
  EXPECT_EQ("u8", list[0]->Pattern1);
  EXPECT_EQ(1u, list.TypeList(ftSubject).size());
  EXPECT_TRUE(FileExists(list.FileName));
  // CloneReaction keeps the action but has no kind. SetReactionMany copies that reaction onto the
  // filters at the given indices.
  auto reaction = Subject(fcContains, "x", faMark)()->CloneReaction();
  EXPECT_EQ(ftNone, reaction->FilterType);
  list.SetReactionMany({0}, *reaction);
  EXPECT_EQ(faMark, list[0]->Action);
}

// DeleteMany takes out every filter named once, from the list and its
// kind's list, and saves only when the list saves by itself.
TEST(FilterList, DeleteManyAtOnce) {
  // Indices refer to positions before any deletion. Sorted by kind the list is x, a, b, c, d, e,
  // so {4, 0, 2} removes d, x and b. The repeated 4 and the out-of-range -1 and 99 are ignored.
  SettingsScope s;
  test::TempFolder tmp;
  TFilterList list;
  list.FileName = tmp / "Filters.dat";
  list.AutoSave = false;
  for (const char* p : {"a", "b", "c", "d", "e"}) list.Add(Subject(fcContains, p)());
  list.Add(Sender(fcEquals, "x", fcEndsWith, "y.com")());
  // In kind order: the sender filter first.
  ASSERT_EQ("x", list[0]->Pattern1);
  // b is made Current, so the check below shows that deleting the current filter clears Current.
  list.Current = list[2];
  list.DeleteMany({4, 0, 2, 4, -1, 99});
  ASSERT_EQ(3u, list.Count());
  std::string left;
  for (size_t i = 0; i < list.Count(); ++i) left += list[i]->Pattern1;
  EXPECT_EQ("ace", left);
  ASSERT_EQ(3u, list.TypeList(ftSubject).size());
  EXPECT_EQ("c", list.TypeList(ftSubject)[1]->Pattern1);
  EXPECT_TRUE(list.TypeList(ftSender).empty());
  EXPECT_EQ(nullptr, list.Current);
  EXPECT_TRUE(list.IsModified());
  EXPECT_FALSE(FileExists(list.FileName));
  list.AutoSave = true;
  // With AutoSave on, the same call now writes the file and clears the modified state.
  list.DeleteMany({0});
  EXPECT_TRUE(FileExists(list.FileName));
  EXPECT_FALSE(list.IsModified());
  // An empty set of indices deletes nothing.
  list.DeleteMany({});
  EXPECT_EQ(2u, list.Count());
}

// ---- Filters.dat ----

std::string FileBytes(const std::string& path) {
  // Reads a whole file as bytes, and fails the test, not only the check, when it cannot be read.
  std::string s;
  EXPECT_TRUE(ReadFileBytes(path, s)) << path;
  return s;
}

// A file image whose records carry arbitrary bytes wherever no field is.
std::string RandomFiltersFile(int records, uint32_t format, std::mt19937& rng) {
  // The image is a 36-byte header followed by 136-byte records, all filled with random bytes
  // first. Only the fields the loader checks are then set to valid values, so everything else
  // stays arbitrary padding.
  std::string d(36 + 136 * static_cast<size_t>(records), '\0');
  for (auto& c : d) c = static_cast<char>(rng());
  // Writes a 32-bit value little-endian, lowest byte first.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(0, format);
  // The eight 4-byte words after the format word each get a distinct value, so a round trip that
  // swapped them would show.
  for (int t = 0; t < 8; ++t) put(4 + 4 * static_cast<size_t>(t), 1000000u + static_cast<uint32_t>(t));
  for (int r = 0; r < records; ++r) {
    size_t at = 36 + 136 * static_cast<size_t>(r);
    // The kind byte cycles through 2 to 7, so each record is one of the six kinds stored in a
    // file.
    d[at] = static_cast<char>(2 + r % 6);
    // IDs start at 1 and are unique per record.
    put(at + 4, static_cast<uint32_t>(r + 1));
    d[at + 16] = static_cast<char>(rng() % 6);
    d[at + 18] = static_cast<char>(rng() % 2);
    // Pattern lengths stay within 0 to 50 and conditions within 0 to 18. Action is below 6, and
    // MatchCase is 0 or 1.
    d[at + 24] = static_cast<char>(rng() % 51);
    d[at + 75] = static_cast<char>(rng() % 19);
    d[at + 76] = static_cast<char>(rng() % 51);
    d[at + 127] = static_cast<char>(rng() % 19);
  }
  return d;
}

// Fixes the 136-byte record layout. The kind is at 0, the ID little-endian at 4 to 7, flags at 8,
// origin at 9 and the update number at 12. Action, complain-to and MatchCase are at 16 to 18, hits
// from 20, and pattern 1 as a length byte at 24 with text from 25. Condition 1 is at 75, pattern 2
// at 76, condition 2 at 127, the compare kind at 128 and the header kinds from 129.
TEST(FiltersFile, RecordFieldsSitAtTheirOffsets) {
  THeaderFilter f;
  f.ID = 0x01020304;
  f.Flags = 0x1a;
  f.Origin = foUpdate;
  f.UpdateNumber = 71;
  f.Action = faKillComplain;
  f.ComplainTo = 5;
  f.MatchCase = true;
  f.Hits = 300;
  f.SetPattern1("From");
  f.Condition1 = fcNotEquals;
  // Sixty characters are given, but the stored pattern holds at most 50. The length byte reads 50
  // and the text ends at byte 126.
  f.SetPattern2(std::string(60, 'p'));
  f.Condition2 = fcEndsWith;
  f.CompareKind = hkReplyTo;
  f.HeaderKinds = KindBit(hkFrom) | KindBit(hkXComplainTo);
  uint8_t r[136];
  f.WriteToStream(r);
  EXPECT_EQ(7, r[0]);
  // Bytes between the fields are written as zero.
  EXPECT_EQ(0, r[1] | r[2] | r[3] | r[10] | r[11] | r[19] | r[133] | r[134] | r[135]);
  EXPECT_EQ(0x04, r[4]);
  EXPECT_EQ(0x01, r[7]);
  EXPECT_EQ(0x1a, r[8]);
  EXPECT_EQ(2, r[9]);
  EXPECT_EQ(71, r[12]);
  EXPECT_EQ(4, r[16]);
  EXPECT_EQ(5, r[17]);
  EXPECT_EQ(1, r[18]);
  // The hit count is little-endian: 300 is 44 + 1 * 256, so byte 20 holds 44 and byte 21 holds 1.
  EXPECT_EQ(300 % 256, r[20]);
  EXPECT_EQ(1, r[21]);
  EXPECT_EQ(4, r[24]);
  EXPECT_EQ('F', r[25]);
  EXPECT_EQ(0, r[29]);
  EXPECT_EQ(7, r[75]);
  EXPECT_EQ(50, r[76]);
  EXPECT_EQ('p', r[126]);
  EXPECT_EQ(10, r[127]);
  EXPECT_EQ(15, r[128]);
  EXPECT_EQ((1u << 8) & 0xff, r[129]);
  EXPECT_EQ(1, r[130]);
  EXPECT_EQ(0x10, r[131]);
  // A plain TFilter reads back the same fields, so reading needs no object of the record's kind.
  TFilter back;
  ASSERT_TRUE(back.ReadFromStream(r));
  EXPECT_EQ(std::string(50, 'p'), back.Pattern2);
  EXPECT_EQ(f.HeaderKinds, back.HeaderKinds);
  EXPECT_EQ(f.ID, back.ID);
  EXPECT_EQ(f.Hits, back.Hits);
}

// Loading then saving gives back the exact image, padding bytes included. A file the program
// writes also survives a second load and save unchanged.
TEST(FiltersFile, FilesReadBackByteForByte) {
  SettingsScope s;
  // A fixed seed gives the same random images on every run.
  std::mt19937 rng(4);
  // Files of the older program with any bytes in the padding.
  for (int n : {0, 1, 7, 40}) {
    std::string image = RandomFiltersFile(n, FiltersFormat, rng);
    TFilterList list;
    int damaged = -1;
    list.LoadFromString(image, &damaged);
    // No record of these images is damaged, so the reported count is zero.
    EXPECT_EQ(0, damaged);
    EXPECT_EQ(static_cast<size_t>(n), list.Count());
    EXPECT_EQ(image, list.SaveToString(254)) << n;
  }
  // Files this program writes.
  test::TempFolder tmp;
  TFilterList list;
  list.FileName = tmp / "Filters.dat";
  list.AddSystemFilters();
  list.Add(Friend("joe", "bank.com", true)());
  list.Add(Text(fcContainsWord, "viagra", faKillErrorMessage, true)());
  list.Save();
  const std::string written = FileBytes(list.FileName);
  // The six built-ins plus the two added filters make 8 records after the 36-byte header.
  EXPECT_EQ(36u + 8 * 136u, written.size());
  EXPECT_EQ(std::string("\x3d\x02\0\0", 4), written.substr(0, 4));
  TFilterList again;
  again.FileName = list.FileName;
  again.LoadFromFile();
  EXPECT_EQ(8u, again.Count());
  again.Save();
  EXPECT_EQ(written, FileBytes(list.FileName));
  // A clean save keeps no backup and leaves only the filters file in the folder.
  EXPECT_TRUE(ListFiles(tmp.Path(), "*.bak").empty());
  EXPECT_EQ(1u, ListFiles(tmp.Path(), "*").size());  // no temporary file left
}

// A file of the right format but wrong length keeps every whole record, and the file is put aside
// as ".bak". Records with an unknown kind, condition or action are skipped, and a file shorter
// than the header is refused.
TEST(FiltersFile, RecordCountAndDamagedRecords) {
  SettingsScope s;
  std::mt19937 rng(9);
  test::TempFolder tmp;
  const std::string path = tmp / "Filters.dat";
  {
    WriteFileBytes(path, RandomFiltersFile(0, FiltersFormat, rng));
    TFilterList list;
    list.FileName = path;
    list.LoadFromFile();
    EXPECT_EQ(0u, list.Count());
    EXPECT_FALSE(FileExists(path + ".bak"));
  }
  {
    // 36 + 136 + 50 bytes: one filter. The file is kept aside and the
    // usable record written back at once, byte for byte.
    std::string image = RandomFiltersFile(2, FiltersFormat, rng).substr(0, 36 + 136 + 50);
    WriteFileBytes(path, image);
    TFilterList list;
    list.FileName = path;
    list.LoadFromFile();
    EXPECT_EQ(1u, list.Count());
    EXPECT_EQ(image, FileBytes(path + ".bak"));
    EXPECT_EQ(image.substr(0, 36 + 136), FileBytes(path));
    EXPECT_FALSE(list.Modified);
    RemoveFile(path + ".bak");
  }
  {
    // At start-up: the user's filter outlives a damaged file and the next
    // start, and the original bytes stay in the ".bak" file.
    WriteFileBytes(tmp / "Countries.dat", "ru,Russia=1\r\n");
    TFilterList mine;
    mine.AddSystemFilters();
    auto subject = Subject(fcContains, "mine")();
    subject->Origin = foUser;
    mine.Add(std::move(subject));
    // Four bytes of junk after valid records make the length wrong, which counts as damage.
    const std::string image = mine.SaveToString(254) + "junk";
    WriteFileBytes(path, image);
    for (int start = 0; start < 2; ++start) {
      TFilterList list;
      list.FileName = path;
      list.Load(true, tmp.Path());
      // Seven filters: the six built-ins and the user's subject filter, on both starts.
      EXPECT_EQ(7u, list.Count()) << start;
      EXPECT_EQ(1, list.CountOfType(ftSubject, 1 << foUser)) << start;
      // The rewritten file is the image without the junk.
      EXPECT_EQ(image.substr(0, image.size() - 4), FileBytes(path)) << start;
      EXPECT_EQ(image, FileBytes(path + ".bak")) << start;
      // The second start finds a clean file, so it writes no further backup and the first ".bak"
      // keeps the original bytes.
      EXPECT_EQ(1u, ListFiles(tmp.Path(), "*.bak").size()) << start;
    }
  }
  {
    // A damaged file that cannot be kept aside is never overwritten.
    std::string image = RandomFiltersFile(1, FiltersFormat, rng) + "junk";
    WriteFileBytes(path, image);
    RemoveFile(path + ".bak");
    // A folder named like the backup makes the rename fail. The damaged file then cannot be put
    // aside, so the list refuses to save over it.
    ForceDirectories(path + ".bak");  // a folder in the way of the rename
    ASSERT_TRUE(DirectoryExists(path + ".bak"));
    TFilterList list;
    list.FileName = path;
    list.LoadFromFile();
    EXPECT_EQ(1u, list.Count());
    EXPECT_TRUE(list.SaveRefused());
    EXPECT_THROW(list.Save(), Exception);
    EXPECT_EQ(image, FileBytes(path));
  }
  {
    // Unknown type, unknown condition and unknown action skip their record;
    // a pattern length over 50 is clamped.
    std::string image = RandomFiltersFile(5, FiltersFormat, rng);
    // Record 0 gets kind 9, record 1 condition 19 and record 2 action 6, all unknown, so three
    // records are skipped. Record 3 gets pattern length 200, which is clamped to 50 and kept.
    image[36 + 0 * 136] = 9;
    image[36 + 1 * 136 + 75] = 19;
    image[36 + 2 * 136 + 16] = 6;
    image[36 + 3 * 136 + 24] = static_cast<char>(200);
    TFilterList list;
    int damaged = 0;
    list.LoadFromString(image, &damaged);
    EXPECT_EQ(3, damaged);
    ASSERT_EQ(2u, list.Count());
    // Of the two records left, the one of lower kind comes first: record 3, with the clamped
    // 50-character pattern.
    EXPECT_EQ(50u, list[0]->Pattern1.size());
  }
  {
    TFilterList list;
    // 20 bytes do not even hold the 36-byte header, so loading throws instead of reporting damage.
    EXPECT_THROW(list.LoadFromString(std::string(20, '\0')), Exception);
  }
}

// Writes List to its file with the older format word (512).
void SaveInTheOldFormat(const TFilterList& list) {
  // The image is written in the current format, and then its first two bytes are replaced. The
  // format word is little-endian, so 0x00, 0x02 reads as 512.
  std::string image = list.SaveToString(254);
  image[0] = 0x00;
  image[1] = 0x02;
  WriteFileBytes(list.FileName, image);
}

// Loading a 512-format file turns its System friend filters into the user's, leaves other System
// filters as they are, and writes the file back in the current format. The list is then not
// modified.
TEST(FiltersFile, OldFormatTurnsSystemFriendsIntoUserFiltersAndIsRewritten) {
  SettingsScope s;
  test::TempFolder tmp;
  TFilterList list;
  list.FileName = tmp / "Filters.dat";
  list.Add(Friend("", "bank.com")());
  list.Add(Friend("", "club.org")());
  // The second friend is already the user's; it must stay so.
  list[1]->Origin = foUser;
  list.Add(Subject(fcContains, "x")());
  SaveInTheOldFormat(list);
  TFilterList old;
  old.FileName = list.FileName;
  old.LoadFromFile();
  EXPECT_EQ(foUser, old.TypeList(ftFriend)[0]->Origin);
  EXPECT_EQ(foUser, old.TypeList(ftFriend)[1]->Origin);
  EXPECT_EQ(foSystem, old.TypeList(ftSubject)[0]->Origin);
  EXPECT_FALSE(old.Modified);
  std::string rewritten = FileBytes(list.FileName);
  EXPECT_EQ(std::string("\x3d\x02", 2), rewritten.substr(0, 2));
}

// Loaded with the country table, as at start-up: the old file's System
// friends become the user's before the built-ins are counted and renewed,
// whether the System filters then number fewer than six or more.
TEST(FiltersFile, OldFormatKeepsTheFriendsWhenLoadedWithTheCountryTable) {
  // A start-up Load with the country table on an old-format file. The friends become the user's
  // before the built-ins are counted, so there are always six System filters plus the two friends.
  SettingsScope s;
  test::TempFolder tmp;
  WriteFileBytes(tmp / "Countries.dat", "ru,Russia=1\r\n");
  for (bool withBuiltIns : {false, true}) {
    TFilterList list;
    list.FileName = tmp / "Filters.dat";
    // One run saves no built-ins and one saves all six, so both the "fewer than six" and "six or
    // more" counts are covered.
    if (withBuiltIns) list.AddSystemFilters();
    list.Add(Friend("", "bank.com")());
    list.Add(Friend("joe", "club.org")());
    SaveInTheOldFormat(list);
    TFilterList old;
    old.FileName = list.FileName;
    old.Load(true, tmp.Path());
    SCOPED_TRACE(withBuiltIns ? "with the built-ins" : "friends only");
    ASSERT_EQ(2u, old.TypeList(ftFriend).size());
    EXPECT_EQ("bank.com", old.TypeList(ftFriend)[0]->Pattern2);
    EXPECT_EQ("club.org", old.TypeList(ftFriend)[1]->Pattern2);
    for (TFilter* f : old.TypeList(ftFriend)) EXPECT_EQ(foUser, f->Origin);
    EXPECT_EQ(6, old.SystemCount());
    EXPECT_EQ(8u, old.Count());
    // The file on disk holds them too, in the current format.
    TFilterList again;
    again.FileName = list.FileName;
    again.LoadFromFile();
    EXPECT_EQ(2, again.CountOfType(ftFriend, 1 << foUser));
    EXPECT_EQ(std::string("\x3d\x02", 2), FileBytes(list.FileName).substr(0, 2));
  }
}

// Load on a missing file creates the six built-ins, writes the file and registers the list as the
// main filter list while it lives. A later Load restores built-ins deleted meanwhile and keeps
// user filters.
TEST(FiltersFile, LoadBringsTheBuiltInsBack) {
  SettingsScope s;
  test::TempFolder tmp;
  WriteFileBytes(tmp / "Countries.dat", "ru,Russia=1\r\nde,Germany=0\r\n");
  const std::string path = tmp / "Filters.dat";
  {
    // A missing file gets the built-ins.
    TFilterList list;
    list.FileName = path;
    list.Load(true, tmp.Path());
    ASSERT_EQ(6u, list.Count());
    EXPECT_TRUE(FileExists(path));
    ASSERT_TRUE(list.Countries);
    // The loaded list is the one MainFilterList returns; it is no longer returned once the list is
    // destroyed.
    EXPECT_EQ(&list, MainFilterList());
    // The built-ins in list order: the auto-reply marker, the country filter, then four header
    // filters with IDs 1 to 4.
    const int types[] = {ftText, ftCountry, ftHeader, ftHeader, ftHeader, ftHeader};
    const uint32_t ids[] = {1, 1, 1, 2, 3, 4};
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(types[i], list[i]->FilterType);
      EXPECT_EQ(ids[i], list[i]->ID);
      EXPECT_EQ(foSystem, list[i]->Origin);
    }
    EXPECT_TRUE(list[0]->HasFlag(ffPrePass));
    EXPECT_EQ("X-Sievra-AutoReply", list[0]->Pattern1);
    EXPECT_EQ(faKill, list[2]->Action);
    EXPECT_EQ(faMark, list[5]->Action);
    EXPECT_EQ("$USER", list[5]->Pattern2);
    // User filters survive; deleted System filters come back.
    auto mineFilter = Subject(fcContains, "mine")();
    mineFilter->Origin = foUser;
    list.Add(std::move(mineFilter));
    // Only the System filters are deleted; the user's subject filter is saved alone.
    list.DeleteSystemFilters();
    list.Save();
  }
  EXPECT_EQ(nullptr, MainFilterList());
  TFilterList list;
  list.FileName = path;
  list.Load(true, tmp.Path());
  EXPECT_EQ(7u, list.Count());
  EXPECT_EQ(6, list.SystemCount());
  EXPECT_EQ(1, list.CountOfType(ftSubject, 1 << foUser));
}

// Without a country table the start-up load fails with the exact error text the user is shown.
TEST(FiltersFile, MissingCountryTableIsAStartupError) {
  SettingsScope s;
  test::TempFolder tmp;
  TFilterList list;
  list.FileName = tmp / "Filters.dat";
  try {
    list.Load(true, tmp.Path());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string("An error occurred during startup: Could not retrieve country filter settings."), e.what());
  }
}

#if defined(__linux__)
// While it lives, this thread loses the right to read files regardless of
// their permissions, so that a file without read permission is unreadable
// even to root.
class NoReadOverride {
public:
  // capget with version 3 fills two data words. The DAC override and read-search capabilities are
  // both below 32, so they are cleared in the first word's effective set.
  NoReadOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    // If the current capabilities cannot be read, nothing is lowered and the destructor has
    // nothing to restore.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // active_ records whether the rights were actually lowered, so that they are only restored if
    // they were.
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  // Puts back the saved capabilities when the object goes out of scope.
  ~NoReadOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  NoReadOverride(const NoReadOverride&) = delete;
  NoReadOverride& operator=(const NoReadOverride&) = delete;

private:
  // Holds the version and thread used for both the capget and the capset calls.
  __user_cap_header_struct header_{};
  // The capabilities as they were before lowering, kept for the restore.
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};
#endif

// A filters file that exists but cannot be read makes the start-up load fail. The list then
// refuses every save, so the user's filters on disk are kept.
TEST(FiltersFile, AnUnreadableFileIsNeverOverwritten) {
  SettingsScope s;
  test::TempFolder tmp;
  WriteFileBytes(tmp / "Countries.dat", "ru,Russia=1\r\n");
  const std::string path = tmp / "Filters.dat";
  TFilterList mine;
  mine.Add(Friend("", "bank.com")());
  // The file holds one valid friend record, so any rewrite would show as changed bytes at the end.
  const std::string image = mine.SaveToString(254);
  WriteFileBytes(path, image);
#if defined(_WIN32)
  // Another program holds the file open without sharing.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
#else
  // With every permission removed, only a process that may bypass file permissions could still
  // read it.
  ASSERT_EQ(0, chmod(path.c_str(), 0));
#endif
  {
#if defined(__linux__)
    // Lowered inside the block, so the rights come back before the access is restored and the file
    // is read at the end.
    NoReadOverride asAnyUser;
#endif
#if !defined(_WIN32)
    std::string probe;
    // If the file is still readable, for example with capabilities that cannot be lowered, the
    // situation under test cannot be produced, so the test is skipped.
    if (ReadFileBytes(path, probe)) GTEST_SKIP() << "running with rights that read any file";
#endif
    TFilterList list;
    list.FileName = path;
    try {
      list.Load(true, tmp.Path());
      ADD_FAILURE() << "loaded an unreadable file";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string("An error occurred during startup: Unable to initialize the filters."), e.what());
    }
    // After a failed read the list refuses to save, and Save throws instead of writing.
    EXPECT_TRUE(list.SaveRefused());
    EXPECT_THROW(list.Save(), Exception);
  }
#if defined(_WIN32)
  CloseHandle(h);
#else
  // Read access is given back so that the final check can read the file.
  chmod(path.c_str(), 0644);
#endif
  // The bytes are unchanged: neither the failed load nor the refused save touched the file.
  EXPECT_EQ(image, FileBytes(path));
}

}  // namespace
}  // namespace sievra
