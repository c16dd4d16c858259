/*
 * Checks THeaders, a list of header lines with lookups by name and by kind, editing helpers and
 * value extraction per kind, together with the parser of Received lines. Lookups compare names
 * without case and take the last matching line. FindFirst and FindNext keep their search state in
 * the object between calls. The Received tests load small domain lists from a temporary folder
 * once per suite, which valid-only parsing uses to keep known hosts, and clear the lists
 * afterwards.
 */
#include "core/Headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SvcString.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using Strings = std::vector<std::string>;

// Adds one line per entry; Add rejects an empty line and returns -1 for it.
THeaders Make(const Strings& lines) {
  THeaders h;
  for (const auto& l : lines) h.Add(l);
  return h;
}

Strings Items(const TStringList& l) { return l.Items(); }

TEST(HeadersTest, KindNamesAndNumbersAreFixed) {
  const char* names[] = {"Cc",           "Comments",     "Content-Type", "Content-Transfer-Encoding",
                         "Date",         "Delivered-To", "Errors-To",    "From",
                         "In-Reply-To",  "Message-Id",   "MIME-Version", "Organization",
                         "Priority",     "Received",     "Reply-To",     "Return-Path",
                         "Sender",       "Subject",      "To",           "X-Complain-To"};
  // Kinds are numbered from 1 to HeaderKindCount, and names outside that range, 0 and 21, are
  // empty.
  for (int k = 1; k <= HeaderKindCount; ++k) {
    EXPECT_EQ(HeaderKindName(k), names[k - 1]);
    EXPECT_EQ(HeaderKindOf(names[k - 1]), k);
    EXPECT_EQ(HeaderKindOf(UpperCase(names[k - 1])), k);
  }
  EXPECT_EQ(HeaderKindName(0), "");
  EXPECT_EQ(HeaderKindName(21), "");
  EXPECT_EQ(HeaderKindOf("X-Mailer"), hkNone);
  // A trailing blank makes the name unknown, so a caller must trim before this lookup.
  EXPECT_EQ(HeaderKindOf("Subject "), hkNone);

  TStringList l{"old"};
  // The list ends up without "old", and the names come out in kind order, not in the order the
  // bits were combined.
  AddHeaderKindNames(l, KindBit(hkTo) | KindBit(hkCc) | KindBit(hkReceived));
  EXPECT_EQ(Items(l), (Strings{"Cc", "Received", "To"}));
  // Both masks are compared with fixed numbers, so moving a kind into or out of either set, or
  // renumbering kinds, fails here.
  EXPECT_EQ(AddressKinds, 0x1b81c2u);
  EXPECT_EQ(GatheredKinds, 0x1bc5c6u);
}

TEST(HeadersTest, LookupsFindTheLastLineIgnoringCase) {
  THeaders h = Make({"Subject: first", "X-Note: a", "subject:   second  ", "Subject : third", "NoColon"});
  EXPECT_EQ(h.Add(""), -1);
  EXPECT_EQ(h.Count(), 5u);
  EXPECT_EQ(h.ValueOf("Subject"), "second");  // "Subject :" is not that name
  EXPECT_EQ(h.IndexOfName("SUBJECT"), 2);
  EXPECT_EQ(h.IndexOfFrom("Subject", 1), 0);
  EXPECT_EQ(h.IndexOfFrom("Subject", 99), 2);
  EXPECT_EQ(h.IndexOfName("Subject "), 3);
  EXPECT_FALSE(h.Exists("Subj"));
  EXPECT_EQ(h.ValueOf("Absent"), "");
  // A line without a colon yields neither a name nor a value, and an index out of range gives
  // empty text too.
  EXPECT_EQ(h.GetName(4), "");
  EXPECT_EQ(h.GetValue(4), "");
  EXPECT_EQ(h.GetName(1), "X-Note");
  EXPECT_EQ(h.GetValue(-1), "");
  EXPECT_EQ(h.IndexOfKind(hkSubject), 2);
  EXPECT_EQ(h.ValueOfKind(hkSubject), "second");

  std::vector<int> found;
  // FindFirst trims and lowercases the name and keeps it with a colon in SearchName and
  // SearchLength. FindNext goes on backwards from the last hit, so hits come last first, and
  // returns a negative index when none remain.
  for (int i = h.FindFirst(" subject "); i >= 0; i = h.FindNext()) found.push_back(i);
  EXPECT_EQ(found, (std::vector<int>{2, 0}));
  EXPECT_EQ(h.SearchName, "subject:");
  EXPECT_EQ(h.SearchLength, 8);

  // Extract returns the value of the last matching line and removes only that line; the earlier
  // Subject line stays.
  EXPECT_EQ(h.Extract("Subject"), "second");
  EXPECT_EQ(Items(h), (Strings{"Subject: first", "X-Note: a", "Subject : third", "NoColon"}));
  EXPECT_EQ(h.Extract("Absent"), "");
}

TEST(HeadersTest, Editing) {
  THeaders h = Make({"Status: RO", "To: a@x", "X-UIDL: 1", "Status: U", "to: b@x", "X-UIDL: 2"});
  // The text leaves out the last Status line and the last X-UIDL line and ends every other line
  // with CRLF, while the list itself keeps all six lines.
  EXPECT_EQ(h.TextWithoutStatus(), "Status: RO\r\nTo: a@x\r\nX-UIDL: 1\r\nto: b@x\r\n");
  EXPECT_EQ(h.Count(), 6u);
  // The last To line matches despite its lower-case "to:" and is rewritten with the kind's own
  // spelling of the name.
  h.SetValueOfKind(hkTo, "c@x");
  EXPECT_EQ(h[4], "To: c@x");
  // An absent kind is not added, so the count stays at 6.
  h.SetValueOfKind(hkFrom, "d@x");
  EXPECT_EQ(h.Count(), 6u);
  // Every Status line goes, whatever the case of its name.
  h.RemoveAll("status");
  EXPECT_EQ(Items(h), (Strings{"To: a@x", "X-UIDL: 1", "To: c@x", "X-UIDL: 2"}));

  // Kinds gets one bit per known kind present; X-UIDL has no kind, so only To is set.
  h.UpdateKinds();
  EXPECT_EQ(h.Kinds, KindBit(hkTo));
  h.Add("From: z@x");
  h.UpdateKinds();  // filled once only
  EXPECT_EQ(h.Kinds, KindBit(hkTo));
}

TEST(HeadersTest, KindValues) {
  // The To line holds a quoted name with a comma, a comment with a comma and a bare bracketed
  // address. The three expected addresses show that commas inside quotes and parentheses do not
  // split entries.
  THeaders h = Make({"To: \"Doe, John\" <john@example.com>, jane@example.org (Jane, J.), <x@y.com>",
                     "Cc: a@b.com", "Cc: Last <c@d.com>,, e@f.com", "From: Sender Name <s@example.com>",
                     "Message-Id: <123.abc@mail.example.net>",
                     "Subject:  Hello  "});
  TStringList l;
  EXPECT_TRUE(h.GetKindValues(hkTo, l, false));
  EXPECT_EQ(Items(l), (Strings{"john@example.com", "jane@example.org", "x@y.com"}));
  EXPECT_TRUE(h.GetKindValues(hkCc, l, false));  // the last Cc line only
  EXPECT_EQ(Items(l), (Strings{"c@d.com", "e@f.com"}));
  // From gives the address inside the angle brackets, Message-Id only the part after "@" without
  // the bracket, and Subject its trimmed value.
  EXPECT_TRUE(h.GetKindValues(hkFrom, l, false));
  EXPECT_EQ(Items(l), (Strings{"s@example.com"}));
  EXPECT_TRUE(h.GetKindValues(hkMessageId, l, false));
  EXPECT_EQ(Items(l), (Strings{"mail.example.net"}));
  EXPECT_TRUE(h.GetKindValues(hkSubject, l, false));
  EXPECT_EQ(Items(l), (Strings{"Hello"}));
  // An absent header: one empty entry, except for To and Cc.
  EXPECT_TRUE(h.GetKindValues(hkReplyTo, l, false));
  EXPECT_EQ(Items(l), (Strings{""}));
  THeaders none = Make({"Subject: x"});
  for (bool validOnly : {false, true}) {
    EXPECT_TRUE(none.GetKindValues(hkFrom, l, validOnly)) << validOnly;
    EXPECT_EQ(Items(l), (Strings{""})) << validOnly;
  }
  // For To with no line the result is false, and the list is emptied rather than left holding the
  // previous result.
  EXPECT_FALSE(none.GetKindValues(hkTo, l, false));
  EXPECT_TRUE(l.Empty());
  // No Received line gives false as well.
  EXPECT_FALSE(none.GetKindValues(hkReceived, l, false));
  // A negative line index gives empty text.
  EXPECT_EQ(h.NormalizedValue(-1, hkFrom), "");

  // The first header line is found like any other.
  THeaders first = Make({"To: only@example.com", "Subject: s"});
  EXPECT_TRUE(first.GetKindValues(hkTo, l, false));
  EXPECT_EQ(Items(l), (Strings{"only@example.com"}));
}

class ReceivedTest : public ::testing::Test {
protected:
  // Runs once before the suite: writes three small domain lists with CRLF endings to a temporary
  // folder and loads them, so valid-only parsing knows com, org, net and co.uk.
  static void SetUpTestSuite() {
    folder_ = new test::TempFolder();
    WriteFileBytes(*folder_ / "GTLD.dat", "com\r\n");
    WriteFileBytes(*folder_ / "TLD.dat", "com\r\norg\r\nnet\r\n");
    WriteFileBytes(*folder_ / "SLD.dat", "co.uk\r\n");
    LoadDomainLists(folder_->Path());
  }
  // Clears the lists before deleting the folder, so later suites do not see these domains.
  static void TearDownTestSuite() {
    ClearDomainLists();
    delete folder_;
  }
  static Strings Parse(const std::string& value, bool validOnly) {
    THeaders h = Make({"Received: " + value});
    TStringList l;
    h.ParseReceived(0, l, validOnly);
    return l.Items();
  }
  static test::TempFolder* folder_;
};
test::TempFolder* ReceivedTest::folder_ = nullptr;

TEST_F(ReceivedTest, Grammar) {
  // Each case gives the value, whether only valid hosts count, and the hosts in the order found,
  // left to right with comment contents included; a host named twice is kept twice.
  struct {
    std::string value;
    bool validOnly;
    Strings hosts;
  } cases[] = {
      {"from mail.example.com (mail.example.com [192.0.2.1]) by mx.example.org with ESMTP id 1; Mon", true,
       {"mail.example.com", "mail.example.com", "192.0.2.1", "mx.example.org"}},
      // without ValidOnly every word before "by" counts, and one after it
      {"from mail.example.com (HELO foo) by bar with smtp", false,
       {"from", "mail.example.com", "HELO", "foo", "bar"}},
      {"from dd_it7 ([210.97.77.167]) by webnote.net (8.9.3/8.9.3) with ESMTP", true,
       {"210.97.77.167", "webnote.net"}},
      // an address is reduced to its domain; a dotted quad stays whole
      {"from user@host.example.com (10.0.0.1) by x.example.net", true,
       {"host.example.com", "10.0.0.1", "x.example.net"}},
      // nested comments are read by the same rules; "by" inside one is a word
      {"from a.example.com ((b.example.com) authenticated by c.example.com) by d.example.com", true,
       {"a.example.com", "b.example.com", "c.example.com", "d.example.com"}},
      // "[" takes only a dotted quad; hosts outside the known domains are skipped
      {"from [IPv6:2001:db8::1] (helo=bogus.invalid) by mx.example.com", true, {"mx.example.com"}},
      {"by mx.example.com", true, {"mx.example.com"}},
      {"from a.example.com", true, {"a.example.com"}},
      {"", true, {}},
      {"(((((", true, {}},
      {")) from a.example.com by", true, {"a.example.com"}},
      // "by" is exact
      {"from a.example.com BY b.example.com", true, {"a.example.com", "b.example.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.value, c.validOnly), c.hosts) << c.value;
}

TEST_F(ReceivedTest, DeepNestingNeedsNoStack) {
  // 200000 nested parentheses around one host. All three hosts are expected, so the depth of
  // comments must be tracked without one call frame per level.
  std::string v = "from a.example.com " + std::string(200000, '(') + " b.example.com " +
                  std::string(200000, ')') + " by c.example.com";
  EXPECT_EQ(Parse(v, true), (Strings{"a.example.com", "b.example.com", "c.example.com"}));
  // Unclosed: the rest is one long comment.
  EXPECT_EQ(Parse("from a.example.com " + std::string(200000, '(') + " by c.example.com", true),
            (Strings{"a.example.com", "c.example.com"}));
}

TEST_F(ReceivedTest, KindValuesVisitTheLinesFromLastToFirst) {
  THeaders h = Make({"Received: from first.example.com by relay1.example.com",
                     "Subject: x",
                     "Received: from second.example.org ([192.0.2.7]) by relay2.example.org"});
  TStringList l;
  // Lines are visited from the last Received line to the first, each parsed left to right, and the
  // Subject line between them is passed over.
  EXPECT_TRUE(h.GetKindValues(hkReceived, l, true));
  EXPECT_EQ(Items(l), (Strings{"second.example.org", "192.0.2.7", "relay2.example.org", "first.example.com",
                               "relay1.example.com"}));
}

}  // namespace
}  // namespace sievra
