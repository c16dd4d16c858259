// The rules of the filter dialogs and the new-filter wizard, without windows.
#include <gtest/gtest.h>

#include "app/FilterDlgLogic.h"
#include "core/Countries.h"
#include "core/Settings.h"
#include "rtl/Registry.h"

namespace sievra::test {
namespace {

// Builds a message from header lines only; Subject and the text stay empty.
std::unique_ptr<TEmail> Message(std::initializer_list<const char*> Lines) {
  auto e = std::make_unique<TEmail>();
  for (const char* l : Lines) e->Headers.Add(l);
  return e;
}

TEST(FilterDlgLogic, EachComboListsItsConditionsInOrder) {
  struct Case {
    TConditionList List;
    size_t Count;
    const char* First;
    const char* Last;
  } cases[] = {
      {TConditionList::Sender, 16, "(No condition)", "Is uppercase"},
      {TConditionList::Subject, 11, "Contains", "Is uppercase"},
      {TConditionList::Text, 5, "Contains", "Is uppercase"},
      {TConditionList::Header, 17, "Contains", "Is uppercase"},
  };
  for (const Case& c : cases) {
    auto names = ConditionListNames(c.List);
    ASSERT_EQ(c.Count, names.size());
    EXPECT_EQ(c.First, names.front());
    EXPECT_EQ(c.Last, names.back());
    // Index and code map both ways.
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(static_cast<int>(i), ConditionIndexOf(c.List, ConditionAt(c.List, static_cast<int>(i))));
  }
  EXPECT_EQ("Starts with a number", ConditionListNames(TConditionList::Sender)[8]);
  EXPECT_EQ("Is missing", ConditionListNames(TConditionList::Subject)[9]);
  EXPECT_EQ("Is present", ConditionListNames(TConditionList::Header)[11]);
  // A code the list lacks has no entry (the dialog keeps it); an index out
  // of range is read as the first code.
  EXPECT_EQ(-1, ConditionIndexOf(TConditionList::Text, fcEquals));
  EXPECT_EQ(-1, ConditionIndexOf(TConditionList::Subject, fcNotEquals));
  EXPECT_EQ(-1, ConditionIndexOf(TConditionList::Sender, fcMissing));
  // Indexes past either end, 99 and -1, give the first code, which for the text list is Contains.
  EXPECT_EQ(fcContains, ConditionAt(TConditionList::Text, 99));
  EXPECT_EQ(fcContains, ConditionAt(TConditionList::Text, -1));
}

TEST(FilterDlgLogic, OnlyTextConditionsTakeAPatternAndTheCaseBoxFollows) {
  for (int c = 0; c < FilterConditionCount; ++c) {
    // Codes 3 through 11 are the text conditions: they take a pattern and leave the case box
    // enabled.
    const bool text = c >= 3 && c <= 11;
    EXPECT_EQ(text, ConditionTakesPattern(c)) << c;
    // Text conditions leave the tick as it is (no value); every other condition forces it, on only
    // for Is uppercase.
    TCaseBoxState s = CaseBoxForCondition(c);
    EXPECT_EQ(text, s.Enabled) << c;
    if (text)
      EXPECT_FALSE(s.Ticked.has_value()) << c;
    else
      EXPECT_EQ(c == fcUppercase, s.Ticked.value()) << c;
  }
  // Sender: either part enables it; "Is uppercase" ticks it, nothing else
  // unticks it.
  EXPECT_TRUE(SenderCaseBox(fcNone, fcEndsWith, fcNone).Enabled);
  EXPECT_FALSE(SenderCaseBox(fcBlank, fcNone, fcBlank).Enabled);
  EXPECT_FALSE(SenderCaseBox(fcBlank, fcNone, fcBlank).Ticked.has_value());
  EXPECT_TRUE(SenderCaseBox(fcUppercase, fcNone, fcUppercase).Ticked.value());
}

TEST(FilterDlgLogic, TheReactionSetsTheComplaintButton) {
  EXPECT_EQ((std::vector<std::string>{"Accept", "Mark, but do not kill", "Kill", "Kill after complaining",
                                      "Kill after error message"}),
            ReactionNames());
  // Indexes of reactions 1 to 5 round-trip, in the order ReactionNames lists them.
  for (int a = 1; a <= 5; ++a) EXPECT_EQ(a, ReactionAt(ReactionIndexOf(a)));
  EXPECT_EQ(-1, ReactionIndexOf(faIgnore));  // "Ignore" is not offered
  struct Case {
    int Action;
    bool ComplaintOnly;
    bool Enabled;
    const char* Caption;
  } cases[] = {
      {faKill, false, false, "Complain to..."},          {faKillComplain, false, true, "Complain to..."},
      {faKillErrorMessage, false, true, "Send to..."},   {faKillComplain, true, true, "Complain to..."},
      {faKillErrorMessage, true, false, "Send to..."},   {faAccept, true, false, "Complain to..."},
  };
  for (const Case& c : cases) {
    TComplainButtonState s = ComplainButtonFor(c.Action, c.ComplaintOnly);
    EXPECT_EQ(c.Enabled, s.Enabled) << c.Action << " " << c.ComplaintOnly;
    EXPECT_EQ(c.Caption, s.Caption) << c.Action;
  }
  TMemoryRegistry reg;
  TSettings settings(reg, ".\\");
  settings.ComplainAddr = 12;
  settings.RemoveAddr = 2;
  // The new reaction comes first: switching to complaining resets the ticks to ComplainAddr (12).
  EXPECT_EQ(12, ResetComplainTicks(faKillComplain, faKill, settings).value());
  // Switching to the error-message reaction resets them to RemoveAddr (2).
  EXPECT_EQ(2, ResetComplainTicks(faKillErrorMessage, faKillComplain, settings).value());
  EXPECT_FALSE(ResetComplainTicks(faKillComplain, faKillComplain, settings)) << "the same reaction keeps its ticks";
  // A reaction without recipients yields no value, so the ticks are kept.
  EXPECT_FALSE(ResetComplainTicks(faKill, faKillComplain, settings));
}

TEST(FilterDlgLogic, StandardSenderHeadersSelectOnlyLookInKinds) {
  ASSERT_EQ(11u, SenderLookInKinds().size());
  EXPECT_EQ(hkCc, SenderLookInKinds().front());
  EXPECT_EQ(hkXComplainTo, SenderLookInKinds().back());
  // "From" selected, "To" not; "Subject" is no look-in kind; junk lines
  // and unknown names are skipped; an existing tick "0" takes out.
  const THeaderKinds set = ReadStdSenderHeaders(
      "From=1\r\nTo=0\r\nSubject=1\r\nno equals sign\r\nX-Unknown=1\r\n Sender = 0 \nReply-To=yes",
      KindBit(hkSender));
  EXPECT_EQ(KindBit(hkFrom) | KindBit(hkReplyTo), set);
  EXPECT_EQ(KindBit(hkCc), ReadStdSenderHeaders("", KindBit(hkCc))) << "an empty file keeps the ticks";
  // User-name kinds: the address kinds, not Received, Comments, Message-Id.
  EXPECT_TRUE(UserNameAllowed(hkFrom));
  EXPECT_TRUE(UserNameAllowed(hkDeliveredTo));
  EXPECT_FALSE(UserNameAllowed(hkReceived));
  EXPECT_FALSE(UserNameAllowed(hkMessageId));
  // Received and Comments are dropped from the set because they carry no user name.
  EXPECT_EQ(KindBit(hkFrom), ForUserCondition(KindBit(hkFrom) | KindBit(hkReceived) | KindBit(hkComments)));
}

TEST(FilterDlgLogic, TheSenderDialogRefusesWhatWouldDoNothing) {
  struct Case {
    const char* Name;
    TSenderValues V;
    const char* Message;  // nullptr: accepted
    TDlgField Focus;
  } cases[] = {
      {"no condition", {fcNone, "", fcNone, "", false, KindBit(hkFrom)}, NothingToDoText, TDlgField::None},
      {"user blank", {fcEquals, "  ", fcNone, "", false, KindBit(hkFrom)}, FieldBlankText, TDlgField::Pattern1},
      {"domain blank", {fcNone, "", fcEndsWith, "", false, KindBit(hkFrom)}, FieldBlankText, TDlgField::Pattern2},
      {"no header", {fcNone, "", fcEndsWith, "spam.example", false, 0}, NothingToDoText, TDlgField::None},
      {"blank condition", {fcBlank, "", fcNone, "", false, KindBit(hkFrom)}, nullptr, TDlgField::None},
      {"both", {fcStartsWith, "sales", fcEndsWith, ".example", true, KindBit(hkFrom)}, nullptr, TDlgField::None},
  };
  for (const Case& c : cases) {
    // An empty result means accepted; otherwise it holds the box text and the field to focus.
    auto r = CheckSender(c.V);
    if (!c.Message) {
      EXPECT_FALSE(r) << c.Name;
      continue;
    }
    ASSERT_TRUE(r) << c.Name;
    EXPECT_EQ(c.Message, r->Message) << c.Name;
    EXPECT_EQ(c.Focus, r->Focus) << c.Name;
  }
  TSenderFilter f;
  // The user pattern is dropped because Is blank takes none; the domain pattern is trimmed.
  StoreSender(f, {fcBlank, "left over", fcEndsWith, "  spam.example  ", true, KindBit(hkFrom)});
  EXPECT_EQ(fcBlank, f.Condition1);
  EXPECT_EQ("", f.Pattern1) << "a condition without a pattern stores none";
  EXPECT_EQ("spam.example", f.Pattern2) << "trimmed";
  EXPECT_TRUE(f.MatchCase);
  EXPECT_EQ(KindBit(hkFrom), f.HeaderKinds);
}

TEST(FilterDlgLogic, SubjectTextAndHeaderStoreTheirFields) {
  EXPECT_EQ(FieldBlankText, CheckPattern(fcContains, "")->Message);
  EXPECT_FALSE(CheckPattern(fcBlank, ""));
  TSubjectFilter s;
  // The leading and trailing blanks are kept, unlike the sender dialog's patterns.
  StorePattern(s, fcContains, " free ", false);
  EXPECT_EQ(" free ", s.Pattern1) << "the subject pattern is stored as typed";
  // Is missing stores no pattern, whatever was typed.
  StorePattern(s, fcMissing, "old", true);
  EXPECT_EQ("", s.Pattern1);
  EXPECT_EQ(fcMissing, s.Condition1);
  StorePattern(s, fcContains, std::string(80, 'x'), false);
  // 80 characters are cut to 50.
  EXPECT_EQ(50u, s.Pattern1.size());

  ASSERT_EQ(28u, HeaderComboNames().size());
  EXPECT_EQ("Cc", HeaderComboNames().front());
  EXPECT_EQ("X-Complain-To", HeaderComboNames()[19]);
  EXPECT_EQ("X-Sender", HeaderComboNames().back());
  // The header name is matched without regard to case.
  EXPECT_TRUE(OnAddressEnabled(fcContains, "received"));
  EXPECT_TRUE(OnAddressEnabled(fcEquals, "Message-Id"));
  EXPECT_FALSE(OnAddressEnabled(fcContains, "Subject"));
  // Is blank takes no value, so the on-address box stays off even for From.
  EXPECT_FALSE(OnAddressEnabled(fcBlank, "From"));
  EXPECT_FALSE(OnAddressEnabled(fcContains, "X-Mailer"));

  // A blank header name is refused first, even though Is blank itself needs no value.
  EXPECT_EQ(TDlgField::Pattern1, CheckHeader({"  ", fcBlank, "", false, false})->Focus);
  EXPECT_EQ(TDlgField::Pattern2, CheckHeader({"X-Mailer", fcContains, "", false, false})->Focus);
  // Is present needs no value, so an empty one is accepted.
  EXPECT_FALSE(CheckHeader({"X-Mailer", fcPresent, "", false, false}));
  THeaderFilter h;
  // The header name is trimmed; the last field asks for address mode.
  StoreHeader(h, {" From ", fcEndsWith, "@spam.example", true, true});
  EXPECT_EQ("From", h.Pattern1);
  EXPECT_EQ("@spam.example", h.Pattern2);
  EXPECT_TRUE(h.HasFlag(ffAddressMode));
  StoreHeader(h, {"X-Mailer", fcContains, "Bulk", false, true});
  EXPECT_FALSE(h.HasFlag(ffAddressMode)) << "no address part for a header of no address kind";
  // A condition without a pattern stores an empty value, dropping "Bulk".
  StoreHeader(h, {"X-Mailer", fcPresent, "Bulk", false, false});
  EXPECT_EQ("", h.Pattern2);
}

TEST(FilterDlgLogic, TheWizardBuildsFiltersFromAMessage) {
  auto ep = Message({"Received: from relay.mail.de (relay.mail.de [10.0.0.1]) by mx.home.example",
                      "Received: from smtp.shop.fr by relay.mail.de", "Received: from other.de by x.example",
                      "From: Big Sale <Sales@Shop.Example>", "Subject: Cheap", "Reply-To: reply@reply.example",
                      "X-Mailer: Bulk 1.0"});
  const TEmail& e = *ep;
  // Only From and Reply-To give sender rows; Received and the other headers do not.
  auto senders = WizardSenders(e, false);
  ASSERT_EQ(2u, senders.size());
  EXPECT_EQ("From: Sales@Shop.Example", senders[0].Line());
  EXPECT_EQ("Reply-To: reply@reply.example", senders[1].Line());
  EXPECT_EQ("From: Shop.Example", WizardSenders(e, true)[0].Line());
  // A message without address headers gives no sender rows.
  EXPECT_TRUE(WizardSenders(*Message({"Subject: none"}), false).empty());

  auto f = NewWizardFilter(ftSender);
  EXPECT_EQ(foUser, f->Origin);
  BuildSenderFilter(*f, senders[0], false);
  EXPECT_EQ(fcEquals, f->Condition1);
  // The case of the address is kept: "Sales", not "sales".
  EXPECT_EQ("Sales", f->Pattern1);
  EXPECT_EQ("Shop.Example", f->Pattern2);
  // Rebuilt with the user name ignored (Back, then Next), nothing of the
  // user part stays.
  BuildSenderFilter(*f, WizardSenders(e, true)[0], true);
  EXPECT_EQ(fcNone, f->Condition1);
  EXPECT_EQ("", f->Pattern1);
  EXPECT_EQ("Shop.Example", f->Pattern2);

  // Text: CR removed, LF a blank, 50 characters at most; a selection of 80
  // is cut to its first 50.
  EXPECT_EQ("one two", WizardPattern("one\r\ntwo"));
  const std::string eighty(80, 'a');
  auto t = NewWizardFilter(ftSubject);
  BuildTextFilter(*t, eighty);
  EXPECT_EQ(std::string(50, 'a'), t->Pattern1);
  int start = 5, end = 85;
  // The end is capped to start + 50: 5 + 50 = 55.
  CapSelection(start, end);
  EXPECT_EQ(55, end);
  start = 0, end = 20;
  CapSelection(start, end);
  // A selection of 20 characters is under the cap and stays as it is.
  EXPECT_EQ(20, end);

  // Countries: each once, by the top-level domain of the Received hosts.
  TLandInfo countries;
  countries.LoadFromText("de,Germany=0\r\nfr,France=0\r\nit,Italy=0\r\n");
  std::vector<size_t> idx;
  // relay.mail.de appears twice and other.de once, yet Germany is listed once, in the order first
  // met; idx holds the entries' positions in the table.
  EXPECT_EQ((std::vector<std::string>{"Germany", "France"}), WizardCountries(e, countries, &idx));
  EXPECT_EQ((std::vector<size_t>{0, 1}), idx);
  // Only Received hosts count; a .de sender address gives no country.
  EXPECT_TRUE(WizardCountries(*Message({"From: a@b.de"}), countries).empty());

  // Header rows: whole values, or the address information.
  auto rows = WizardHeaderRows(e, false);
  // One row for each of the seven headers, in message order.
  ASSERT_EQ(7u, rows.size());
  EXPECT_EQ("From: Big Sale <Sales@Shop.Example>", rows[3].Line());
  auto info = WizardHeaderRows(e, true);
  EXPECT_EQ("From: Sales@Shop.Example", info[3].Line());
  EXPECT_EQ("X-Mailer: Bulk 1.0", info[6].Line());
  // Row 1 is the second Received line; its address form keeps the host shop.fr and drops the
  // keyword "from".
  EXPECT_NE(std::string::npos, info[1].Value.find("shop.fr"));
  EXPECT_EQ(std::string::npos, info[1].Value.find("from"));
  auto h = NewWizardFilter(ftHeader);
  BuildHeaderFilter(*h, info[3].Name, info[3].Value, true);
  EXPECT_EQ("From", h->Pattern1);
  EXPECT_EQ("Sales@Shop.Example", h->Pattern2);
  EXPECT_TRUE(h->HasFlag(ffAddressMode));
}

TEST(FilterDlgLogic, HostileHeadersGiveSafeRows) {
  const std::string big = "Subject: " + std::string(100000, 'S');
  auto ep = Message({"From: \x01\x02<\x7f@\x1f>", big.c_str(), "Received: by", "Received:", "Sender: <>", ":novalue",
                      "NoColon"});
  const TEmail& e = *ep;
  auto rows = WizardHeaderRows(e, true);
  // Even the lines with an empty name or no colon give no row with an empty name.
  for (const auto& r : rows) EXPECT_FALSE(r.Name.empty());
  for (const auto& s : WizardSenders(e, true)) EXPECT_FALSE(s.Address.empty());
  TLandInfo countries;
  countries.LoadFromText("de,Germany=0\r\n");
  // Hosts made of control bytes or left empty match no country.
  EXPECT_TRUE(WizardCountries(e, countries).empty());
  auto f = NewWizardFilter(ftSubject);
  // The whole 100009-character header line is passed in and cut to 50.
  BuildTextFilter(*f, big);
  EXPECT_EQ(50u, f->Pattern1.size());
}

TEST(FilterDlgLogic, TheWizardSizeRoundTripsAndBadValuesAreIgnoredOrClamped) {
  const std::string b = WizardSizeBytes(480, 360);
  // Eight bytes for the two values.
  ASSERT_EQ(8u, b.size());
  EXPECT_EQ(std::string("\xE0\x01\0\0\x68\x01\0\0", 8), b);
  // The arguments after the bytes are the screen width and height, then the form's least width and
  // height, as the clamping checks below show.
  auto s = WizardSizeFromBytes(b, 1024, 768, 300, 200);
  ASSERT_TRUE(s);
  EXPECT_EQ(480, s->first);
  EXPECT_EQ(360, s->second);
  // Any length other than eight, shorter or longer, is rejected.
  EXPECT_FALSE(WizardSizeFromBytes(b.substr(0, 7), 1024, 768, 300, 200)) << "wrong length";
  EXPECT_FALSE(WizardSizeFromBytes(b + "x", 1024, 768, 300, 200));
  // A negative or zero dimension is rejected outright rather than clamped.
  EXPECT_FALSE(WizardSizeFromBytes(WizardSizeBytes(-5, 300), 1024, 768, 300, 200)) << "absurd";
  EXPECT_FALSE(WizardSizeFromBytes(WizardSizeBytes(400, 0), 1024, 768, 300, 200));
  // A width past the screen is clamped to 1024, and a height under the least size is raised to
  // 200.
  s = WizardSizeFromBytes(WizardSizeBytes(100000, 50), 1024, 768, 300, 200);
  EXPECT_EQ(1024, s->first) << "clamped to the screen";
  EXPECT_EQ(200, s->second) << "no smaller than the form's least size";
}

}  // namespace
}  // namespace sievra::test
