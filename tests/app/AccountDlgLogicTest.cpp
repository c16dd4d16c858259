// What the account dialogs show of an account, the checks before OK and the
// write-back, per account type, without windows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "access/POP3Account.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "app/AccountDlgLogic.h"
#include "core/Globals.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

// Builds an empty account of the class that the type code names. Any code other than the three
// listed, atWebPages included, yields the page-reading TYahooAccount, so the loops below can reach
// all four kinds from their type codes alone.
std::unique_ptr<TAccount> Make(uint8_t Type) {
  switch (Type) {
    case atPOP3: return std::make_unique<TPOP3Account>();
    case atXMapi: return std::make_unique<TXMapiAccount>();
    case atHTTPMail: return std::make_unique<THotmailAccount>();
    default: return std::make_unique<TYahooAccount>();
  }
}

// Values a user would leave in a filled dialog of Type.
TAccountDlgValues Filled(uint8_t Type) {
  // Every field that any type checks is filled, both the POP3 and the HTTP credentials among them,
  // so a case that blanks one field tests that field alone. The ports, MAPI fields and schedule
  // keep the defaults of TAccountDlgValues, which "POP3 filled" shows pass the checks.
  TAccountDlgValues v;
  v.Type = Type;
  v.Description = "Home";
  v.RealName = "Ann Smith";
  v.Email = "ann@home.example";
  v.POP = "pop.home.example";
  v.UserName = "ann";
  v.Password = "secret";
  v.SMTP = "smtp.home.example";
  v.HttpIncoming = "http://mail.example/";
  v.HttpUser = "ann";
  v.HttpPassword = "secret";
  return v;
}

// The lists differ only in the second page (Internet, MAPI, Http or none) and in Advanced, which
// only POP3 gets; General, Connection, Checking and Events come in that order for every type.
TEST(AccountDlgLogic, EachTypeShowsItsPagesInOrder) {
  using P = TAccountPage;
  EXPECT_EQ((std::vector<P>{P::General, P::Internet, P::Connection, P::Checking, P::Events, P::Advanced}),
            AccountPages(atPOP3));
  EXPECT_EQ((std::vector<P>{P::General, P::MAPI, P::Connection, P::Checking, P::Events}), AccountPages(atXMapi));
  EXPECT_EQ((std::vector<P>{P::General, P::Http, P::Connection, P::Checking, P::Events}), AccountPages(atHTTPMail));
  EXPECT_EQ((std::vector<P>{P::General, P::Connection, P::Checking, P::Events}), AccountPages(atWebPages));
  // Caption and enum name differ: the Internet page is titled "Servers" and the MAPI page
  // "Settings".
  EXPECT_STREQ("Servers", AccountPageCaption(P::Internet));
  EXPECT_STREQ("Settings", AccountPageCaption(P::MAPI));
}

// ShowAccount takes the server, user and password fields that belong to each account class, writes
// ports as decimal text and hands passwords over unscrambled.
TEST(AccountDlgLogic, ShowTakesEachTypesOwnSettingsWithPasswordsPlain) {
  TPOP3Account pop;
  pop.POP3Server = "pop.example";
  pop.POP3UserName = "ann";
  // The account holds ScramblePassword's output, while the dialog is expected to hold the plain
  // "pw1", so ShowAccount must reverse the scrambling.
  pop.Password = ScramblePassword("pw1");
  pop.SPA = true;
  pop.POP3Port = 995;
  pop.SMTPInfo.Server = "smtp.example";
  pop.SMTPInfo.Port = 587;
  pop.Timeout = 120;
  pop.ForceRun = true;
  TAccountDlgValues v = ShowAccount(pop);
  EXPECT_EQ("pop.example", v.POP);
  EXPECT_EQ("ann", v.UserName);
  EXPECT_EQ("pw1", v.Password);
  EXPECT_TRUE(v.SPA);
  EXPECT_EQ("995", v.POP3Port);
  EXPECT_EQ("587", v.SMTPPort);
  EXPECT_EQ("smtp.example", v.SMTP);
  EXPECT_EQ(120, v.Timeout);
  // The account's ForceRun flag is what the dialog calls AppStart.
  EXPECT_TRUE(v.AppStart);
  EXPECT_FALSE(v.TypeName.empty());

  // An XMapi account fills the MAPI fields, not the POP3 ones, with its Profile and Password.
  TXMapiAccount mapi;
  mapi.Profile = "Office";
  mapi.Password = ScramblePassword("pw3");
  v = ShowAccount(mapi);
  EXPECT_EQ("Office", v.MAPIProfile);
  EXPECT_EQ("pw3", v.MAPIPassword);

  // For HTTPMail the outgoing server comes from SMTPInfo.Server and shows as HttpOutgoing, and the
  // scrambled Password shows as HttpPassword.
  THotmailAccount http;
  http.HttpIncoming = "http://in.example/";
  http.HttpUserName = "bob";
  http.Password = ScramblePassword("pw4");
  http.UseSMTP = true;
  http.SMTPInfo.Server = "out.example";
  v = ShowAccount(http);
  EXPECT_EQ("http://in.example/", v.HttpIncoming);
  EXPECT_EQ("bob", v.HttpUser);
  EXPECT_EQ("pw4", v.HttpPassword);
  EXPECT_TRUE(v.HttpUseSMTP);
  EXPECT_EQ("out.example", v.HttpOutgoing);
}

// Each case spoils one stored value and expects what the dialog can show. The ports clamp to
// 0..65535, the time-out and interval bars to their ends, NaN intervals to their defaults, and an
// unknown interval type to manual.
TEST(AccountDlgLogic, DamagedValuesShowClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked values: a daily time of 45000.25 keeps only its time of day, 0.25. A negative -0.25
  // wraps to 0.75 (-0.25 minus floor -1), and NaN gives noon, 0.5. Check types 0xFA keep only the
  // low three bits, 0xFA & 7 = 2, which is the on-connection bit alone, so start-up shows
  // unticked. A stored password that does not unscramble shows as empty.
  struct Case {
    const char* Name;
    std::function<void(TPOP3Account&)> Damage;
    std::function<void(const TAccountDlgValues&)> Expect;
  } cases[] = {
      {"ports beyond the range", [](TPOP3Account& a) { a.POP3Port = 70000; a.SMTPInfo.Port = -3; },
       [](const TAccountDlgValues& v) { EXPECT_EQ("65535", v.POP3Port); EXPECT_EQ("0", v.SMTPPort); }},
      {"time-out too short and too long", [](TPOP3Account& a) { a.Timeout = 5; },
       [](const TAccountDlgValues& v) { EXPECT_EQ(TimeoutLow, v.Timeout); }},
      {"time-out too long", [](TPOP3Account& a) { a.Timeout = 100000; },
       [](const TAccountDlgValues& v) { EXPECT_EQ(TimeoutHigh, v.Timeout); }},
      {"unknown interval type", [](TPOP3Account& a) { a.IntervalType = 200; },
       [](const TAccountDlgValues& v) { EXPECT_EQ(itManual, v.Schedule); }},
      {"intervals beyond the bars", [](TPOP3Account& a) { a.MinutesInterval = 3.0; a.HoursInterval = -1; },
       [](const TAccountDlgValues& v) { EXPECT_EQ(MinutesHigh, v.Minutes); EXPECT_EQ(HoursLow, v.Hours); }},
      {"intervals not numbers", [nan](TPOP3Account& a) { a.MinutesInterval = nan; a.HoursInterval = nan; },
       [](const TAccountDlgValues& v) { EXPECT_EQ(MinutesDefault, v.Minutes); EXPECT_EQ(HoursDefault, v.Hours); }},
      {"daily time with a date", [](TPOP3Account& a) { a.DailyTime = 45000.25; },
       [](const TAccountDlgValues& v) { EXPECT_DOUBLE_EQ(0.25, v.Daily); }},
      {"daily time negative", [](TPOP3Account& a) { a.DailyTime = -0.25; },
       [](const TAccountDlgValues& v) { EXPECT_DOUBLE_EQ(0.75, v.Daily); }},
      {"daily time not a number", [nan](TPOP3Account& a) { a.DailyTime = nan; },
       [](const TAccountDlgValues& v) { EXPECT_DOUBLE_EQ(0.5, v.Daily); }},
      {"check-type bits beyond the three", [](TPOP3Account& a) { a.CheckTypes = 0xFA; },
       [](const TAccountDlgValues& v) { EXPECT_FALSE(v.OnStartUp); EXPECT_TRUE(v.OnConnection); }},
      {"a password that is no scrambled text", [](TPOP3Account& a) { a.Password = "zz\x01Q"; },
       [](const TAccountDlgValues& v) { EXPECT_TRUE(v.Password.empty()); }},
  };
  // Each case damages a fresh default account, so only the spoiled field can explain a failure;
  // SCOPED_TRACE names the case in the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPOP3Account a;
    c.Damage(a);
    c.Expect(ShowAccount(a));
  }
}

// Intervals are fractions of a day. Minutes show whole, so 59 min 29 s shows as 59. A full day,
// 1.0, shows as 24 hours, and 24 hours stores back as 1.0. Zero minutes is raised to the bar's
// one-minute end before it is turned into an interval.
TEST(AccountDlgLogic, IntervalsShowAsWholeMinutesAndHoursAndADayAs24) {
  EXPECT_EQ(10, IntervalMinutes(EncodeTime(0, 10, 0, 0)));
  EXPECT_EQ(59, IntervalMinutes(EncodeTime(0, 59, 29, 0)));
  EXPECT_EQ(2, IntervalHours(EncodeTime(2, 0, 0, 0)));
  EXPECT_EQ(24, IntervalHours(1.0));
  EXPECT_DOUBLE_EQ(1.0, HoursToInterval(24));
  EXPECT_DOUBLE_EQ(EncodeTime(23, 0, 0, 0), HoursToInterval(23));
  EXPECT_DOUBLE_EQ(EncodeTime(0, 1, 0, 0), MinutesToInterval(0)) << "clamped to the bar";
  EXPECT_EQ("5 &minutes", MinutesLabel(5));
  EXPECT_EQ("24 &hours", HoursLabel(24));
  // The time-out label is DurationText of the seconds: 90 reads "1 minute 30 seconds".
  EXPECT_EQ(DurationText(45), TimeoutLabel(45));
  EXPECT_EQ("1 minute 30 seconds", TimeoutLabel(90));
}

// CheckAccount yields nothing when OK may close. Otherwise it yields the first refused field with
// its message, and the checks run in page order: general fields, then servers and user, then
// ports. Each case that blanks two fields expects the earlier one.
TEST(AccountDlgLogic, ChecksEachTypesFieldsInOrder) {
  using F = TAccountField;
  // The range message is built from the bounds, so the port cases can compare against it.
  const std::string range = "You must enter a number between 0 and 65535 in this field.";
  EXPECT_EQ(range, NumberRangeText(0, 65535));
  struct Case {
    const char* Name;
    uint8_t Type;
    std::function<void(TAccountDlgValues&)> Edit;
    // An empty optional means the values pass; a refusal names both the message and the field to
    // focus.
    std::optional<TAccountRefusal> Expected;
  } cases[] = {
      {"POP3 filled", atPOP3, [](TAccountDlgValues&) {}, std::nullopt},
      {"description of blanks", atPOP3, [](TAccountDlgValues& v) { v.Description = " \t"; v.Email = ""; },
       TAccountRefusal{AccountFieldBlankText, F::Description}},
      {"real name before address", atPOP3, [](TAccountDlgValues& v) { v.RealName = ""; v.Email = ""; },
       TAccountRefusal{AccountFieldBlankText, F::RealName}},
      {"address", atPOP3, [](TAccountDlgValues& v) { v.Email = " "; }, TAccountRefusal{AccountFieldBlankText, F::Email}},
      {"server before user", atPOP3, [](TAccountDlgValues& v) { v.POP = ""; v.UserName = ""; },
       TAccountRefusal{AccountFieldBlankText, F::POP}},
      {"user", atPOP3, [](TAccountDlgValues& v) { v.UserName = ""; }, TAccountRefusal{AccountFieldBlankText, F::UserName}},
      {"password of blanks", atPOP3, [](TAccountDlgValues& v) { v.Password = "  "; v.SMTP = ""; },
       TAccountRefusal{AccountFieldBlankText, F::Password}},
      {"outgoing server before ports", atPOP3, [](TAccountDlgValues& v) { v.SMTP = ""; v.POP3Port = "x"; },
       TAccountRefusal{AccountFieldBlankText, F::SMTP}},
      {"port 65536", atPOP3, [](TAccountDlgValues& v) { v.POP3Port = "65536"; }, TAccountRefusal{range, F::POP3Port}},
      {"port not a number", atPOP3, [](TAccountDlgValues& v) { v.POP3Port = "11O"; }, TAccountRefusal{range, F::POP3Port}},
      {"port empty", atPOP3, [](TAccountDlgValues& v) { v.POP3Port = ""; }, TAccountRefusal{range, F::POP3Port}},
      {"port negative", atPOP3, [](TAccountDlgValues& v) { v.SMTPPort = "-1"; }, TAccountRefusal{range, F::SMTPPort}},
      {"port huge", atPOP3, [](TAccountDlgValues& v) { v.SMTPPort = "99999999999999999999"; },
       TAccountRefusal{range, F::SMTPPort}},
      {"ports at the bounds", atPOP3, [](TAccountDlgValues& v) { v.POP3Port = "0"; v.SMTPPort = " 65535 "; },
       std::nullopt},
      {"MAPI needs only the general fields", atXMapi,
       [](TAccountDlgValues& v) { v.POP = v.UserName = v.Password = v.SMTP = v.MAPIPassword = ""; v.POP3Port = "x"; },
       std::nullopt},
      {"MAPI address", atXMapi, [](TAccountDlgValues& v) { v.Email = ""; }, TAccountRefusal{AccountFieldBlankText, F::Email}},
      {"HTTPMail incoming", atHTTPMail, [](TAccountDlgValues& v) { v.HttpIncoming = " "; v.HttpUser = ""; },
       TAccountRefusal{AccountFieldBlankText, F::HttpIncoming}},
      {"HTTPMail user", atHTTPMail, [](TAccountDlgValues& v) { v.HttpUser = ""; },
       TAccountRefusal{AccountFieldBlankText, F::HttpUser}},
      {"HTTPMail password", atHTTPMail, [](TAccountDlgValues& v) { v.HttpPassword = ""; },
       TAccountRefusal{AccountFieldBlankText, F::HttpPassword}},
      {"HTTPMail outgoing unused", atHTTPMail, [](TAccountDlgValues& v) { v.HttpOutgoing = ""; }, std::nullopt},
      {"HTTPMail outgoing used", atHTTPMail, [](TAccountDlgValues& v) { v.HttpUseSMTP = true; v.HttpOutgoing = " "; },
       TAccountRefusal{AccountFieldBlankText, F::HttpOutgoing}},
      {"page-reading checks nothing", atWebPages,
       [](TAccountDlgValues& v) { v.Description = v.RealName = v.Email = ""; }, std::nullopt},
  };
  // Every case starts from Filled(type), so only the case's edit decides the outcome. Text of
  // blanks and tabs counts as blank. "11O", with a letter, is refused, while "0" and " 65535 "
  // pass. MAPI checks only the general fields. HTTPMail checks its outgoing server only when
  // HttpUseSMTP is set, and the page-reading type checks nothing at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TAccountDlgValues v = Filled(c.Type);
    c.Edit(v);
    EXPECT_EQ(c.Expected, CheckAccount(v));
  }
  // PageOfField names the tab that must come up before a refused field can take the focus; the
  // SMTP server sits on the servers page, while its port sits on Advanced.
  EXPECT_EQ(TAccountPage::General, PageOfField(F::Email));
  EXPECT_EQ(TAccountPage::Internet, PageOfField(F::SMTP));
  EXPECT_EQ(TAccountPage::Advanced, PageOfField(F::SMTPPort));
  EXPECT_EQ(TAccountPage::Http, PageOfField(F::HttpOutgoing));
}

// StoreAccount trims the description and the server names before storing them. Passwords are
// scrambled exactly as typed, spaces included.
TEST(AccountDlgLogic, WritesBackEachTypeTrimmedWithPasswordsScrambledAsTyped) {
  TAccountDlgValues v = Filled(atPOP3);
  v.Description = "  Home ";
  v.POP = " pop.example ";
  v.Password = " pw ";
  v.SMTP = "smtp.example\t";
  v.SPA = true;
  // " 995" is trimmed and parsed to the integer 995.
  v.POP3Port = " 995";
  v.SMTPPort = "587";
  v.Timeout = 90;
  // AppStart goes back to ForceRun, the reverse of ShowAccount.
  v.AppStart = true;
  TPOP3Account pop;
  StoreAccount(pop, v);
  EXPECT_EQ("Home", pop.Description);
  EXPECT_EQ("pop.example", pop.POP3Server);
  EXPECT_EQ("smtp.example", pop.SMTPInfo.Server);
  EXPECT_EQ(ScramblePassword(" pw "), pop.Password);
  EXPECT_TRUE(pop.SPA);
  EXPECT_EQ(995, pop.POP3Port);
  EXPECT_EQ(587, pop.SMTPInfo.Port);
  EXPECT_EQ(90, pop.Timeout);
  EXPECT_TRUE(pop.ForceRun);

  v = Filled(atXMapi);
  v.MAPIProfile = "Office";
  v.MAPIPassword = "mp";
  TXMapiAccount mapi;
  StoreAccount(mapi, v);
  EXPECT_EQ("Office", mapi.Profile);
  EXPECT_EQ(ScramblePassword("mp"), mapi.Password);

  v = Filled(atHTTPMail);
  v.HttpIncoming = " http://in.example/ ";
  v.HttpUseSMTP = true;
  v.HttpOutgoing = " out.example ";
  v.HttpPassword = "hp";
  THotmailAccount http;
  StoreAccount(http, v);
  EXPECT_EQ("http://in.example/", http.HttpIncoming);
  // HttpUser comes from Filled as "ann" and lands in HttpUserName.
  EXPECT_EQ("ann", http.HttpUserName);
  EXPECT_EQ(ScramblePassword("hp"), http.Password);
  EXPECT_TRUE(http.UseSMTP);
  EXPECT_EQ("out.example", http.SMTPInfo.Server);

  // The page-reading kind keeps what it has of its own; the common values go in.
  TYahooAccount pages;
  // Both password fields of the values hold "other", yet the stored scrambled "keep" must survive
  // the write-back.
  pages.Password = ScramblePassword("keep");
  v = Filled(atWebPages);
  v.Password = v.HttpPassword = "other";
  StoreAccount(pages, v);
  EXPECT_EQ(ScramblePassword("keep"), pages.Password);
  // RealName from the General page goes into the account's Name.
  EXPECT_EQ("Ann Smith", pages.Name);
}

// The expected CheckTypes give the bit meanings: 1 is start-up, 2 is on connection and 4 is on
// schedule. For example {itMinutes, start-up only} stores 4|1 = 5, and {itDaily, dial-up,
// connection} stores 4|2 = 6. Bit 2 is kept only with dial-up, and manual stores 0.
TEST(AccountDlgLogic, WritesTheConnectionAndScheduleBits) {
  struct Case {
    int Schedule;
    bool DialUp, OnStartUp, OnConnection;
    uint8_t IntervalType;
    TCheckReasons CheckTypes;
  } cases[] = {
      {itMinutes, false, false, false, itMinutes, 4},
      {itMinutes, false, true, false, itMinutes, 5},
      {itHours, true, true, true, itHours, 7},
      {itDaily, false, true, true, itDaily, 5},  // the connection bit dropped for direct
      {itDaily, true, false, true, itDaily, 6},
      {itManual, true, true, true, itManual, 0},  // manual: nothing, whatever the boxes say
      {itManual, false, false, false, itManual, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "schedule " << c.Schedule << " dial-up " << c.DialUp);
    // Each row is run against all four account kinds, so the bit rules are shown to be shared
    // rather than per type.
    for (uint8_t type : {atPOP3, atXMapi, atHTTPMail, atWebPages}) {
      auto a = Make(type);
      TAccountDlgValues v = Filled(type);
      v.Schedule = c.Schedule;
      v.DialUp = c.DialUp;
      v.OnStartUp = c.OnStartUp;
      v.OnConnection = c.OnConnection;
      StoreAccount(*a, v);
      EXPECT_EQ(c.IntervalType, a->IntervalType);
      EXPECT_EQ(c.CheckTypes, a->CheckTypes) << "type " << int(type);
      EXPECT_EQ(c.DialUp, a->DialUp);
    }
  }
  // The dial-up details go only into a POP3 account here. DialUsing becomes ForceDial, and the
  // phone-book entry and its credentials are copied as given.
  TAccountDlgValues v = Filled(atPOP3);
  v.DialUp = true;
  v.DialUsing = true;
  v.Connection = "Provider";
  v.RasUser = "dialer";
  v.RasPassword = "dialpw";
  v.StayConnected = true;
  TPOP3Account a;
  StoreAccount(a, v);
  EXPECT_TRUE(a.ForceDial);
  EXPECT_EQ("Provider", a.Connection);
  EXPECT_EQ("dialer", a.RasUserName);
  EXPECT_EQ("dialpw", a.RasPassword) << "plain in memory";
  // StayConnected is stored inverted, as HangUpAfterCheck.
  EXPECT_FALSE(a.HangUpAfterCheck);
}

// An empty profile list or phone book shows nothing to choose: OK keeps the
// stored profile and dial-up entry; a list that offered one stores it.
TEST(AccountDlgLogic, AnEmptyProfileListOrPhoneBookKeepsTheStoredName) {
  // An empty Shown stands for a list with nothing in it, which keeps "Outlook". "Work" stands for
  // a name the list offered, and it is stored.
  struct Case {
    const char *Shown, *Stored;
  } cases[] = {{"", "Outlook"}, {"Work", "Work"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    TXMapiAccount mapi;
    mapi.Profile = "Outlook";
    mapi.Connection = "Outlook";
    TAccountDlgValues v = Filled(atXMapi);
    v.MAPIProfile = c.Shown;
    v.Connection = c.Shown;
    // The interval is changed as well, so the names are kept even while other values are written
    // back.
    v.Minutes = 30;
    StoreAccount(mapi, v);
    EXPECT_EQ(c.Stored, mapi.Profile);
    EXPECT_EQ(c.Stored, mapi.Connection);
    // The same keep-or-store rule for the dial-up entry holds for the other three kinds.
    for (uint8_t type : {atPOP3, atHTTPMail, atWebPages}) {
      auto a = Make(type);
      a->Connection = "Outlook";
      v = Filled(type);
      v.Connection = c.Shown;
      StoreAccount(*a, v);
      EXPECT_EQ(c.Stored, a->Connection) << "type " << int(type);
    }
  }
}

// Each case goes all the way from Store to SaveToRegistry, into an in-memory store, then
// LoadFromRegistry and ShowAccount. The schedule value entered must come back as shown.
TEST(AccountDlgLogic, ScheduleSurvivesTheRegistryAndA24HourIntervalShowsAs24) {
  TempFolder folder;
  const std::string oldFolder = ProgramFolder();
  // The program folder points at a temporary folder for this test and is set back at its end.
  SetProgramFolder(folder.Path());
  struct Case {
    int Schedule, Minutes, Hours;
    TDateTime Daily;
  } cases[] = {{itMinutes, 1, 2, 0.5}, {itMinutes, 59, 2, 0.5}, {itHours, 10, 24, 0.5},
               {itHours, 10, 1, 0.5},  {itDaily, 10, 2, EncodeTime(23, 59, 59, 0)}, {itDaily, 10, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Schedule << " " << c.Minutes << " " << c.Hours);
    TMemoryRegistry store;
    TPOP3Account a;
    // An ID gives the account a KeyPath under AccountsKey, and the reload opens that path.
    a.SetID(7);
    TAccountDlgValues v = Filled(atPOP3);
    v.Schedule = c.Schedule;
    v.Minutes = c.Minutes;
    v.Hours = c.Hours;
    v.Daily = c.Daily;
    StoreAccount(a, v);
    if (c.Schedule == itHours) {
      // Even 24 hours is stored as at most one whole day, 1.0.
      EXPECT_LE(a.HoursInterval, 1.0);
    }
    TRegistry reg(store);
    // The first open may create AccountsKey; the reload opens with false, so it needs the key that
    // SaveToRegistry wrote.
    ASSERT_TRUE(reg.OpenKey(AccountsKey, true));
    a.SaveToRegistry(reg);
    TPOP3Account loaded;
    TRegistry again(store);
    ASSERT_TRUE(again.OpenKey(a.KeyPath(), false));
    loaded.LoadFromRegistry(again);
    const TAccountDlgValues shown = ShowAccount(loaded);
    EXPECT_EQ(c.Schedule, shown.Schedule);
    if (c.Schedule == itMinutes) {
      EXPECT_EQ(c.Minutes, shown.Minutes);
    }
    if (c.Schedule == itHours) {
      EXPECT_EQ(c.Hours, shown.Hours);
    }
    if (c.Schedule == itDaily) {
      // Both the last second of the day and midnight, 0, must come back within 1e-9.
      EXPECT_NEAR(c.Daily, shown.Daily, 1e-9);
    }
    // The reloaded interval must be one the scheduler accepts, so either a check is due now or a
    // next check time was set.
    EXPECT_TRUE(loaded.IsDue(crSchedule) || loaded.NextCheck > 0) << "the stored interval is one the schedule takes";
  }
  SetProgramFolder(oldFolder);
}

// The box reads Unchecked when no record has the flag, Grayed when some do and Checked when all
// four do. SetAllSounds sets or clears the flag on every record.
TEST(AccountDlgLogic, TheTriStateBoxesFollowTheFourRecords) {
  // Value-initialised, so every flag and program starts empty.
  TAccountEvents e{};
  EXPECT_EQ(TTriState::Unchecked, SoundState(e));
  e[aeSpam].SoundEnabled = true;
  EXPECT_EQ(TTriState::Grayed, SoundState(e));
  SetAllSounds(e, true);
  EXPECT_EQ(TTriState::Checked, SoundState(e));
  EXPECT_EQ(TTriState::Unchecked, ProgramState(e));
  e[aeNewMail].AppEnabled = true;
  EXPECT_EQ(TTriState::Grayed, ProgramState(e));
  SetAllSounds(e, false);
  for (auto& r : e) EXPECT_FALSE(r.SoundEnabled);
}

// Turning programs on for all gives every record the e-mail program unless the record has a
// program of its own. A program of blanks, like "  ", counts as none, while "spam.exe" stays.
TEST(AccountDlgLogic, RunningProgramsForAllUsesTheEmailProgramWhereNoneIsSet) {
  TAccountEvents e{};
  e[aeSpam].Application = "spam.exe";
  e[aePossibleSpam].Application = "  ";
  SetAllPrograms(e, true);
  EXPECT_EQ(TTriState::Checked, ProgramState(e));
  EXPECT_FALSE(e[aeSpam].UseEmailApp) << "its own program stays";
  EXPECT_TRUE(e[aePossibleSpam].UseEmailApp);
  EXPECT_TRUE(e[aeNewMail].UseEmailApp);
  EXPECT_TRUE(e[aeFriendlyMail].UseEmailApp);
  SetAllPrograms(e, false);
  EXPECT_EQ(TTriState::Unchecked, ProgramState(e));
}

// Tags 1 to 4 map to the dialog rows in order: spam, possible spam, friendly mail, new mail. Any
// other tag gives -1.
TEST(AccountDlgLogic, TagsNameTheirRecords) {
  EXPECT_EQ(aeSpam, EventRecordOfTag(1));
  EXPECT_EQ(aePossibleSpam, EventRecordOfTag(2));
  EXPECT_EQ(aeFriendlyMail, EventRecordOfTag(3));
  EXPECT_EQ(aeNewMail, EventRecordOfTag(4));
  EXPECT_EQ(-1, EventRecordOfTag(0));
  EXPECT_EQ(-1, EventRecordOfTag(5));
}

TEST(AccountDlgLogic, ProgramCombosOfferTheEmailProgramFirst) {
  TEventRecord r;
  r.Application = "viewer.exe";
  struct Case {
    bool AppEnabled, UseEmailApp;
    size_t Items;
    int Selected;
  } cases[] = {{false, false, 1, 0}, {true, true, 1, 0}, {true, false, 2, 1}};
  for (const Case& c : cases) {
    r.AppEnabled = c.AppEnabled;
    r.UseEmailApp = c.UseEmailApp;
    TProgramCombo combo = ProgramComboFor(r);
    ASSERT_EQ(c.Items, combo.Items.size());
    EXPECT_EQ(EmailProgramItem, combo.Items[0]);
    EXPECT_EQ(c.Selected, combo.Selected);
    if (c.Items == 2) {
      EXPECT_EQ("viewer.exe", combo.Items[1]);
    }
  }
  // Picking or typing a program sets Application and clears UseEmailApp. Picking the e-mail item
  // only sets UseEmailApp and leaves Application as it was.
  ProgramComboChanged(r, "other.exe /x", false);
  EXPECT_EQ("other.exe /x", r.Application);
  EXPECT_FALSE(r.UseEmailApp);
  ProgramComboChanged(r, EmailProgramItem, true);
  EXPECT_TRUE(r.UseEmailApp);
  EXPECT_EQ("other.exe /x", r.Application) << "the item's caption is no program";
  // A program found by browsing replaces Application and turns the e-mail program off.
  ProgramLocated(r, "C:\\Tools\\found.exe");
  EXPECT_EQ("C:\\Tools\\found.exe", r.Application);
  EXPECT_FALSE(r.UseEmailApp);

  // FinishEvents gets each row's combo text. A record with programs on and a program named keeps
  // it, and one with programs on but no program falls back to the e-mail program. A record with
  // programs off gets neither.
  TAccountEvents e{};
  e[aeSpam].AppEnabled = true;
  e[aeNewMail].AppEnabled = true;
  e[aeNewMail].Application = "x.exe";
  e[aePossibleSpam].AppEnabled = false;
  FinishEvents(e, {"x.exe", "", " ", ""});
  EXPECT_FALSE(e[aeNewMail].UseEmailApp);
  EXPECT_FALSE(e[aePossibleSpam].UseEmailApp) << "programs off";
  EXPECT_TRUE(e[aeSpam].UseEmailApp);
}

// The entry's user is taken whenever the entry stores a user or a password, and its password only
// when it is not empty. So {"", "pw"} empties the user and sets "pw", while {"", ""} leaves
// "old"/"typed".
TEST(AccountDlgLogic, PhoneBookCredentialsFillTheFields) {
  struct Case {
    const char *EntryUser, *EntryPassword, *User, *Password;
  } cases[] = {
      {"dialer", "pw", "dialer", "pw"},
      {"dialer", "", "dialer", "typed"},  // a user without a stored password keeps what was typed
      {"", "", "old", "typed"},  // nothing stored: the account's own stay
      {"", "pw", "", "pw"},
  };
  for (const Case& c : cases) {
    // Every case starts from the same typed pair, so the outcome shows what the entry replaced.
    std::string user = "old", password = "typed";
    TakeEntryCredentials(user, password, c.EntryUser, c.EntryPassword);
    EXPECT_EQ(c.User, user) << c.EntryUser << "/" << c.EntryPassword;
    EXPECT_EQ(c.Password, password) << c.EntryUser << "/" << c.EntryPassword;
  }
}

// StoreAuth trims the user and also the password (" pw\t" becomes "pw"), unlike account passwords.
// It leaves Server and Port alone, and ShowAuth reads the values back.
TEST(AccountDlgLogic, AuthenticationStoresTrimmedCredentials) {
  TSMTPInfo info;
  info.Server = "smtp.example";
  info.Port = 2525;
  StoreAuth(info, {true, " ann ", " pw\t", true});
  EXPECT_TRUE(info.Auth);
  EXPECT_EQ("ann", info.AuthUser);
  EXPECT_EQ("pw", info.AuthPass);
  EXPECT_TRUE(info.SPA);
  EXPECT_EQ("smtp.example", info.Server);
  EXPECT_EQ(2525, info.Port);
  const TAuthValues shown = ShowAuth(info);
  EXPECT_TRUE(shown.Auth && shown.SPA);
  EXPECT_EQ("ann", shown.User);
}

// Surrounding blanks and a leading '+' are accepted. Empty text, a sign alone, inner spaces,
// exponent or hex forms, values outside the bounds and a number too large for 64-bit signed
// integers all give no value.
TEST(AccountDlgLogic, ParsesWholeNumbersOnly) {
  EXPECT_EQ(110, ParseWholeNumber(" 110 ", 0, 65535));
  EXPECT_EQ(0, ParseWholeNumber("+0", 0, 65535));
  for (const char* bad : {"", " ", "-", "1 1", "1e3", "0x10", "65536", "-1", "12345678901234567890"})
    EXPECT_FALSE(ParseWholeNumber(bad, 0, 65535)) << bad;
}

}  // namespace
}  // namespace sievra::test
