// The scenario table of the check cycle (see AccountScenarios.h).
#include "tests/access/AccountScenarios.h"

namespace sievra::test {

namespace {

using Op = TAccountOp;

// Breaks the Killed folder so that no file can be written into it, and
// mends it again.
void BreakKilledFolder(TScenarioRun& Run) {
  // Removes the Killed folder's directory tree and writes a plain file at the same path, so
  // anything later created inside that folder fails until MendKilledFolder runs.
  const std::string folder = Run.Account().Killed.Folder();
  // The directory must be gone first; otherwise the file write would fail, since the path would
  // still name a directory.
  RemoveTree(folder);
  // The ASSERT aborts this helper only. The scenario then runs with the folder intact and fails on
  // its expectations rather than here.
  ASSERT_TRUE(WriteFileBytes(folder, "not a folder"));
}
void MendKilledFolder(TScenarioRun& Run) {
  // This undoes BreakKilledFolder: the file standing in the folder's place is deleted, and the
  // directory is created again at the same path.
  const std::string folder = Run.Account().Killed.Folder();
  RemoveFile(folder);
  // ForceDirectories creates the whole path, so a second check can write killed copies again.
  ASSERT_TRUE(ForceDirectories(folder));
}

// Wraps an account setup step as a Before hook. The hook receives each check's number and runs the
// setup only before check 1, so the events set there stay in place for every later check.
std::function<void(TScenarioRun&, int)> Events(std::function<void(TAccount&)> F) {
  return [F](TScenarioRun& Run, int Check) {
    if (Check == 1) F(Run.Account());
  };
}

// These are the two recipients of one complaint, space-separated in the form Joined produces. A
// scenario's Sent string can therefore be this constant, or this constant joined with other
// addresses.
const std::string kComplaintTo = "abuse@spam.example postmaster@spam.example";

// Before the second check: what the first one left on the server, in the
// Inbox and in the Killed folder.
std::function<void(TScenarioRun&, int)> AfterFirstCheck(std::string Server, std::string Inbox, std::string Killed) {
  // Captures the three expected strings by value, because the hook runs long after this call has
  // returned.
  return [=](TScenarioRun& Run, int Check) {
    // Only the state between check 1 and check 2 is checked. A third check, if any, is left alone.
    if (Check != 2) return;
    std::vector<std::string> server;
    // Each server id is turned back into the short table name, such as G1, so it can be compared
    // with the expected string.
    for (const auto& id : Run.Driver.ServerMessageIds()) server.push_back(NameOfId(id));
    // The three comparisons read state as it stands before check 2 starts, so they see exactly
    // what check 1 left behind.
    EXPECT_EQ(Server, Joined(server)) << "on the server after the first check";
    EXPECT_EQ(Inbox, InboxText(Run.Account())) << "in the Inbox after the first check";
    EXPECT_EQ(Killed, Joined(KilledOnDisk(Run.Account()))) << "in the Killed folder after the first check";
    // IncomingErrors has not yet been touched by check 2 at this point, so the single entry is the
    // failure reported by check 1.
    EXPECT_EQ(1u, Run.IncomingErrors.size()) << "the first check reports the message passed over";
  };
}

}  // namespace

// Builds the scenario table. Each entry gives a Mailbox of kind letters, numbered by position (so
// "GMF" becomes G1 M2 F3), plus optional options, faults, a check count and a Before hook. It then
// gives the expected server, Inbox, Killed folder, counts, errors, mail sent, sounds, programs and
// an optional Verify step. The entries share nothing, so their order in the vector does not matter
// to their outcome.
std::vector<TScenario> CheckScenarios() {
  std::vector<TScenario> t;

  // ---- the mailbox and the Inbox ----
  t.push_back({.Name = "EmptyMailbox",
               .Mailbox = "",
               .Before = Events([](TAccount& a) { SetEvent(a, aeNewMail, true, "mail.exe"); }),
               .Counts = {0, 0, 0, 0}});
  // On a first check, every message listed on the server is seen for the first time. All three
  // stay on the server and in the Inbox.
  t.push_back({.Name = "FirstCheckCountsEveryMessageAsNew",
               .Mailbox = "GMF",
               .Server = "G1 M2 F3",
               .Inbox = "G1=1 M2=2 F3=5",
               .Counts = {3, 0, 1, 1}});
  // The same mailbox checked twice. The expected counts are all zero, because the second check
  // finds only messages the first one already recorded.
  t.push_back({.Name = "SecondCheckFindsNothingNew",
               .Mailbox = "GMF",
               .Checks = 2,
               .Server = "G1 M2 F3",
               .Inbox = "G1=1 M2=2 F3=5",
               .Counts = {0, 0, 0, 0}});
  // Mailbox "GGM" becomes G1 G2 M3. Before check 2, G2 is taken off the server and added to
  // Removed. G1 and M3 stay, keeping their numbers.
  t.push_back({.Name = "MessageGoneFromServerLeavesInbox",
               .Mailbox = "GGM",
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // Removal happens only before check 2, so check 1 still sees and records G2.
                     if (c == 2) {
                       r.Driver.RemoveFromServer("<G2@test>");
                       r.Removed.insert("G2");
                     }
                   },
               .Server = "G1 M3",
               .Inbox = "G1=1 M3=2",
               .Counts = {0, 0, 0, 0},
               .Verify =
                   [](TScenarioRun& r) {
                     // Exactly two .hdr files must remain. This proves that G2's files were
                     // deleted from the Inbox folder, not just left out of InboxText.
                     EXPECT_EQ(2u, ListFiles(r.Account().Inbox.Folder(), "*.hdr").size());
                   }});
  // G2 is removed before check 2 and put back, built the same way, before check 3. Check 3 must
  // treat it as new again, which gives the single 1 in the expected counts.
  t.push_back({.Name = "MessageThatComesBackIsNewAgain",
               .Mailbox = "GG",
               .Checks = 3,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // The removal does not touch Removed, because G2 is expected back on the
                     // server at the end.
                     if (c == 2) r.Driver.RemoveFromServer("<G2@test>");
                     if (c == 3) r.Driver.AddToServer(MakeMessage('G', 2));
                   },
               .Server = "G1 G2",
               .Inbox = "G1=1 G2=1",
               .Counts = {1, 0, 0, 0}});
  // No Counts are given for this entry, so the table's default for that field applies.
  t.push_back({.Name = "RescuedMessageIsNeverJudgedAgain", .Mailbox = "R", .Server = "R1", .Inbox = "R1=1"});
  // "RW" becomes R1 and W2. R1 carries a real rescue mark and stays. W2's mark must be ignored, so
  // it is judged and killed.
  t.push_back({.Name = "ForgedRescueMarkIsDroppedAndTheMessageJudged",
               .Mailbox = "RW",
               .Server = "R1",
               .Inbox = "R1=1",
               .Killed = "W2",
               .Counts = {2, 1, 0, 0},
               .Verify =
                   [](TScenarioRun& r) {
                     // Exactly one killed copy, W2. Its hnForwarded header is absent while the
                     // Inbox copy keeps it, so the mark was stripped from the forged message only.
                     ASSERT_EQ(1u, r.Account().Killed.Count());
                     EXPECT_FALSE(r.Account().Killed[0]->Headers.Exists(hnForwarded));
                     EXPECT_TRUE(r.Account().Inbox[0]->Headers.Exists(hnForwarded));
                   }});

  // ---- classification results, copies kept and not kept ----
  t.push_back({.Name = "SpamIsKilledWithACompleteCopy",
               .Mailbox = "GSG",
               .Server = "G1 G3",
               .Inbox = "G1=1 G3=1",
               .Killed = "S2",
               .Counts = {3, 1, 0, 0},
               .Verify =
                   [](TScenarioRun& r) {
                     // "GSG" gives G1 S2 G3. Only S2 is killed, so Killed[0] must be its copy.
                     TAccount& a = r.Account();
                     ASSERT_EQ(1u, a.Killed.Count());
                     TEmail& k = *a.Killed[0];
                     // uid-S2 is the server uid the driver gives S2, the same form a test later
                     // assigns by hand to a reused id.
                     EXPECT_EQ("uid-S2", k.Uid);
                     EXPECT_EQ(faKill, k.Action);
                     EXPECT_FALSE(k.TextLoaded);
                     EXPECT_FALSE(k.Headers.Exists(hnUid)) << "own lines stay in the file only";
                     EXPECT_EQ("Subject contains 'SPAM'", k.Reason);
                     // SpamTotal moves by one for the single kill.
                     EXPECT_EQ(1, a.SpamTotal);
                   }});
  // With SaveKills off, S2 still leaves the server, but no Killed string is expected for it.
  t.push_back({.Name = "SpamWithoutCopiesLeavesNoFile",
               .Mailbox = "GSG",
               .Options = {.SaveKills = false},
               .Server = "G1 G3",
               .Inbox = "G1=1 G3=1",
               .Counts = {3, 1, 0, 0}});
  // With text filters on by default, T2 is killed on its text. The next entry shows that turning
  // them off keeps it.
  t.push_back({.Name = "TextSpamIsKilledWhenTextFiltersAreOn",
               .Mailbox = "GT",
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "T2",
               .Counts = {2, 1, 0, 0}});
  // The only difference from the entry above is TextFilters off, so T2 stays on the server and in
  // the Inbox.
  t.push_back({.Name = "TextSpamStaysWhenTextFiltersAreOff",
               .Mailbox = "GT",
               .Options = {.TextFilters = false},
               .Server = "G1 T2",
               .Inbox = "G1=1 T2=1",
               .Counts = {2, 0, 0, 0}});
  // Two checks over the same G1 and G2. Neither message may end up judged or killed on the second
  // check.
  t.push_back({.Name = "TextFiltersNeverJudgeTheExplanationOfATextNotFetched",
               .Mailbox = "GG",
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // This writes straight into the shared settings' filter mask. The change is
                     // seen by the check that follows the hook.
                     uint8_t& active = r.World.Settings().ActiveFilters;
                     // At check 1 the ftText bit is cleared from the mask. At check 2 the mask is
                     // set back to the plain value, turning text filtering on between the checks.
                     active = c == 1 ? (254 & ~(1 << ftText)) : 254;
                   },
               .Server = "G1 G2",
               .Inbox = "G1=1 G2=1"});
  // With text filters off no text is fetched for judging; a spam whose
  // copy is kept has its text fetched at kill time, and when that fails it
  // stays on the server.
  t.push_back({.Name = "KeptSpamHasItsTextFetchedForTheCopyWhenTextFiltersAreOff",
               .Mailbox = "GS",
               .Options = {.TextFilters = false},
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "S2",
               .Counts = {2, 1, 0, 0}});
  // "SG" gives S1 G2. The first FetchMessage, for S1's copy, fails. S1 stays on the server, one
  // error is reported, and with no Programs expected the spam event set at check 1 must start
  // nothing.
  t.push_back({.Name = "FailedTextFetchForTheCopyLeavesTheSpam",
               .Mailbox = "SG",
               .Options = {.TextFilters = false},
               .Faults = {At(Op::FetchMessage)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeSpam, true, "spam.exe"); }),
               .Server = "S1 G2",
               .Inbox = "S1=3 G2=1",
               .Errors = 1});
  // The middle spam's text cannot be had for its copy (it went before it
  // was fetched): the spam on either side of it is still judged and killed.
  t.push_back({.Name = "ASpamThatCannotBeCopiedDoesNotStopTheOthers",
               .Mailbox = "SSS",
               .Options = {.TextFilters = false},
               .Faults = {LoseAt(Op::FetchMessage, "S2", 2)},
               .Server = "",
               .Inbox = "S2=3",
               .Killed = "S3 S1",
               .Errors = 1});
  // With SaveKills off, no copy is needed, so the failing FetchMessage is never reached for S1. S1
  // is killed anyway and no error is expected.
  t.push_back({.Name = "SpamWithoutCopiesIsKilledWithoutItsText",
               .Mailbox = "SG",
               .Options = {.SaveKills = false, .TextFilters = false},
               .Faults = {At(Op::FetchMessage)},
               .Server = "G2",
               .Inbox = "G2=1",
               .Counts = {2, 1, 0, 0}});
  // "LX" gives L1 and X2. With the default size limit, both stay untouched, although X2 would be
  // killed without the limit (see the next entry).
  t.push_back({.Name = "OverSizeMessagesAreNeitherFetchedNorJudged",
               .Mailbox = "LX",
               .Server = "L1 X2",
               .Inbox = "L1=1 X2=1",
               .Counts = {2, 0, 0, 0}});
  // With Skip off, X2 is fetched and judged, and it ends up in the Killed folder.
  t.push_back({.Name = "WithoutTheSizeLimitLargeSpamIsKilled",
               .Mailbox = "LX",
               .Options = {.Skip = false},
               .Server = "L1",
               .Inbox = "L1=1",
               .Killed = "X2"});
  // Both M messages stay on the server and in the Inbox. The third count becomes 2, while the
  // second stays 0.
  t.push_back({.Name = "PossibleSpamIsMarkedAndStays",
               .Mailbox = "MM",
               .Server = "M1 M2",
               .Inbox = "M1=2 M2=2",
               .Counts = {2, 0, 2, 0}});
  // F1 would match a kill filter, but it stays on the server and in the Inbox, and the last count
  // becomes 1.
  t.push_back({.Name = "FriendWinsOverAKillFilter", .Mailbox = "F", .Server = "F1", .Inbox = "F1=5", .Counts = {1, 0, 0, 1}});

  // ---- complaints and error messages ----
  t.push_back({.Name = "ComplaintIsQueuedAndSent",
               .Mailbox = "GC",
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C2",
               .Sent = kComplaintTo,
               .Verify =
                   [](TScenarioRun& r) {
                     // Each mail the driver sent must carry the same AutoReply and From values, so
                     // every complaint address gets an identical header.
                     for (const auto& m : r.Driver.SentMail()) {
                       EXPECT_EQ("40000003", m.AutoReply);
                       EXPECT_EQ("\"Me\" <me@home.example>", m.From);
                     }
                     // Once sent, the complaint must leave ComplaintQueue, and the killed copy
                     // records faKillComplain rather than faKill.
                     EXPECT_EQ(0u, r.Account().ComplaintQueue.Count());
                     EXPECT_EQ(faKillComplain, r.Account().Killed[0]->Action);
                   }});
  // E1 is killed and a single mail goes to the sender address given. No complaint recipients are
  // expected.
  t.push_back({.Name = "ErrorMessageGoesToTheSender",
               .Mailbox = "E",
               .Killed = "E1",
               .Sent = "spammer@spam.example"});
  // "CE" gives C1 and E2 with copies off. Nothing is expected in Killed, yet both the error mail
  // and the complaint still go out.
  t.push_back({.Name = "ComplaintsWithoutCopies",
               .Mailbox = "CE",
               .Options = {.SaveKills = false},
               .Sent = "spammer@spam.example " + kComplaintTo});

  // ---- bounces ----
  t.push_back({.Name = "BounceIsKilledWithACopyAndItsFilterOnlyKillsFromNowOn",
               .Mailbox = "GB",
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "B2",
               .Counts = {1, 0, 0, 0},
               .Verify =
                   [](TScenarioRun& r) {
                     // After the bounce B2 is killed, the subject filter at index 3 must be set to
                     // faKill, and the filter list marked Modified so the change is saved.
                     EXPECT_EQ(faKill, r.World.Filter(ftSubject, 3)->Action);
                     EXPECT_TRUE(r.World.filters.Modified);
                   }});
  // A bounce with copies off leaves nothing on the server or in Killed, and all counts stay zero.
  t.push_back({.Name = "BounceWithoutCopies", .Mailbox = "B", .Options = {.SaveKills = false}, .Counts = {0, 0, 0, 0}});
  // With BounceKill off, B1 stays on the server and in the Inbox. The subject filter at index 3
  // keeps faKillComplain.
  t.push_back({.Name = "BounceKillOffKeepsTheBounce",
               .Mailbox = "B",
               .Options = {.BounceKill = false},
               .Server = "B1",
               .Inbox = "B1=4",
               .Counts = {1, 0, 0, 0},
               .Verify =
                   [](TScenarioRun& r) { EXPECT_EQ(faKillComplain, r.World.Filter(ftSubject, 3)->Action); }});
  // With BounceSetKill off, B1 is still killed with a copy, but the filter's action is not changed
  // to faKill.
  t.push_back({.Name = "BounceSetKillOffLeavesTheFilter",
               .Mailbox = "B",
               .Options = {.BounceSetKill = false},
               .Killed = "B1",
               .Verify =
                   [](TScenarioRun& r) { EXPECT_EQ(faKillComplain, r.World.Filter(ftSubject, 3)->Action); }});
  // "GQ" gives G1 and Q2. Q2 ends in the Killed folder while G1 stays.
  t.push_back({.Name = "ReplyQuotingTheMarkerIsKeptAsAKilledCopy",
               .Mailbox = "GQ",
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "Q2",
               .Counts = {1, 0, 0, 0}});
  // B2 stays through check 1 because BounceKill is off. It is turned on before check 2, which
  // kills B2 while the expected counts stay at zero, because B2 is no longer new.
  t.push_back({.Name = "OldBounceDoesNotLowerTheNewCount",
               .Mailbox = "GB",
               .Options = {.BounceKill = false},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // This changes the shared settings between the checks. Check 1 runs with the
                     // option as given in Options.
                     if (c == 2) r.World.Settings().BounceKill = true;
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "B2",
               .Counts = {0, 0, 0, 0}});

  // ---- servers without ids ----
  t.push_back({.Name = "IdsDerivedFromTheHeader",
               .Mailbox = "GSG",
               .GivesUids = false,
               .Checks = 2,
               .Server = "G1 G3",
               .Inbox = "G1=1 G3=1",
               .Killed = "S2",
               .Counts = {0, 0, 0, 0},
               .Verify =
                   [](TScenarioRun& r) {
                     TAccount& a = r.Account();
                     // Every Inbox uid must be exactly 64 characters, all lowercase hexadecimal
                     // digits.
                     for (size_t i = 0; i < a.Inbox.Count(); ++i) {
                       EXPECT_EQ(64u, a.Inbox[i]->Uid.size());
                       EXPECT_EQ(std::string::npos, a.Inbox[i]->Uid.find_first_not_of("0123456789abcdef"));
                     }
                     std::string hdr;
                     // The killed copy's header file is read from disk, at BasePath plus ".hdr".
                     ASSERT_TRUE(ReadFileBytes(a.Killed[0]->BasePath() + ".hdr", hdr));
                     // Initial[1] is the second message in the mailbox, S2. Its uid is derived
                     // from its raw headers in the same way the check should have derived it.
                     const std::string want = DerivedUid(TScriptedAccount::RawHeaders(r.Initial[1]));
                     // The uid line is matched with CRLF on both sides, so a longer value that
                     // merely starts with the same uid cannot pass.
                     EXPECT_NE(std::string::npos, hdr.find("\r\nX-Sievra-UID: " + want + "\r\n")) << hdr;
                   }});

  // ---- a failure at each operation ----
  t.push_back({.Name = "FailLoginIncoming",
               .Mailbox = "GSC",
               .Faults = {At(Op::LoginIncoming)},
               .Server = "G1 S2 C3",
               .Errors = 1,
               .Verify = [](TScenarioRun& r) { EXPECT_EQ(0, r.Account().LastCheck); }});
  // A failure at the first GetUID still sets LastCheck, unlike a failed login. So the login alone
  // decides whether the check counts as done.
  t.push_back({.Name = "FailFirstGetUID",
               .Mailbox = "GSC",
               .Faults = {At(Op::GetUID)},
               .Server = "G1 S2 C3",
               .Errors = 1,
               .Verify = [](TScenarioRun& r) { EXPECT_NE(0, r.Account().LastCheck); }});
  // The fault is placed on a later GetUID than in FailFirstGetUID. G1 already reached the Inbox by
  // then and stays there with its own suffix, and nothing is killed.
  t.push_back({.Name = "FailSecondGetUID",
               .Mailbox = "GSC",
               .Faults = {At(Op::GetUID, TFault::Fail, 2)},
               .Server = "G1 S2 C3",
               .Inbox = "G1=0",
               .Errors = 1});
  // A message whose header, text or deletion fails is passed over: left on
  // the server untouched, not judged, and tried again at the next check;
  // the rest of the account is judged and killed, and the failure is
  // reported once they are done. A second check without the fault then
  // deals with it, with one copy.
  t.push_back({.Name = "FailFirstFetchHeader",
               .Mailbox = "GSC",
               .Faults = {At(Op::FetchHeader)},
               .Checks = 2,
               .Before = AfterFirstCheck("G1", "", "C3 S2"),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {1, 0, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo});
  // The same as FailFirstFetchHeader, but with header-derived ids, which must pass G1 over and
  // pick it up in the same way.
  t.push_back({.Name = "FailFirstFetchHeaderWithoutIds",
               .Mailbox = "GSC",
               .GivesUids = false,
               .Faults = {At(Op::FetchHeader)},
               .Checks = 2,
               .Before = AfterFirstCheck("G1", "", "C3 S2"),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {1, 0, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo});
  // Here the fault hits S2's header, the second one fetched. Check 1 leaves S2 on the server.
  // Check 2 kills it, which gives 1 in the second count.
  t.push_back({.Name = "FailSecondFetchHeaderWithoutIds",
               .Mailbox = "GSC",
               .GivesUids = false,
               .Faults = {At(Op::FetchHeader, TFault::Fail, 2)},
               .Checks = 2,
               .Before = AfterFirstCheck("G1 S2", "G1=1", "C3"),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {1, 1, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo});
  // The same fault as the entry above, but with server uids. The expected state after each check
  // matches it exactly.
  t.push_back({.Name = "FailFetchHeader",
               .Mailbox = "GSC",
               .Faults = {At(Op::FetchHeader, TFault::Fail, 2)},
               .Checks = 2,
               .Before = AfterFirstCheck("G1 S2", "G1=1", "C3"),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {1, 1, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo});
  // Text filters are on: the texts are fetched for judging.
  t.push_back({.Name = "FailFetchMessage",
               .Mailbox = "GSC",
               .Options = {.TextFilters = true},
               .Faults = {At(Op::FetchMessage, TFault::Fail, 2)},
               .Checks = 2,
               .Before = AfterFirstCheck("G1 S2", "G1=1 S2=0", "C3"),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {0, 1, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo});
  // The sounds and programs of what the check found still run when its
  // only failure was one message's.
  t.push_back({.Name = "EventsRunWhenOnlyAMessageFailed",
               .Mailbox = "GSG",
               .Options = {.TextFilters = true},
               .Faults = {At(Op::FetchMessage, TFault::Fail, 3)},
               .Before = Events([](TAccount& a) {
                 // The spam event gets a sound and a program. The new-mail event gets only a
                 // program, so the only sound expected is the spam one.
                 SetEvent(a, aeSpam, true, "spam.exe");
                 SetEvent(a, aeNewMail, false, "mail.exe");
               }),
               .Server = "G1 G3",
               .Inbox = "G1=1 G3=0",
               .Killed = "S2",
               .Counts = {3, 1, 0, 0},
               .Errors = 1,
               .Sounds = "Spam 1.wav",
               .Programs = "mail.exe spam.exe"});
  // The copy of S2 cannot be saved. S2 is expected in Killed while C3 stays on the server, because
  // C3 has no copy either.
  t.push_back({.Name = "FailSaveKilledCopy",
               .Mailbox = "GSC",
               .Faults = {At(Op::SaveKilledCopy)},
               .Server = "G1 C3",
               .Inbox = "G1=1 C3=3",
               .Killed = "S2",
               .Errors = 1});
  // The fourth FindByUID call fails. C3's copy is already written but C3 is not deleted from the
  // server, so C3 appears both in Killed and in the Inbox.
  t.push_back({.Name = "FailFindByUIDBeforeDelete",
               .Mailbox = "GSC",
               .Faults = {At(Op::FindByUID, TFault::Fail, 4)},
               .Server = "G1 C3",
               .Inbox = "G1=1 C3=3",
               .Killed = "C3 S2",
               .Errors = 1});
  // The kill counts when it is done.
  t.push_back({.Name = "FailedDeleteIsRepeatedWithoutASecondCopy",
               .Mailbox = "GSC",
               .Faults = {At(Op::DeleteMessage)},
               .Checks = 2,
               .Before = AfterFirstCheck("G1 C3", "G1=1 C3=3", "C3 S2"),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {1, 1, 0, 0},
               .Errors = 1,
               .Verify = [](TScenarioRun& r) { EXPECT_EQ(2, r.Account().SpamTotal); }});
  // The complaint of a message judged spam goes out although the session
  // failed; the repeated kill queues none.
  t.push_back({.Name = "FailLogoutIncomingUndoesKillsAndTheNextCheckKillsQuietly",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutIncoming)},
               .Checks = 3,
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {0, 0, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Verify = [](TScenarioRun& r) { EXPECT_TRUE(r.Account().PendingKills().empty()); }});
  // With NoCommit, the logout reports success but nothing is deleted. After three checks, the
  // pending record must be empty and SpamTotal must not have moved past 2.
  t.push_back({.Name = "UncommittedLogoutBringsNoSecondCopyOrComplaint",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutIncoming, TFault::NoCommit)},
               .Checks = 3,
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {0, 0, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Verify =
                   [](TScenarioRun& r) {
                     EXPECT_TRUE(r.Account().PendingKills().empty()) << "dropped once the server lists them no more";
                     EXPECT_EQ(2, r.Account().SpamTotal) << "the repeated kills are not counted again";
                   }});

  // ---- deletions the server did not confirm ----
  // The kills wait: the messages stay in the Inbox, their counts and the
  // events wait, the failure is reported; the complaints still go out.
  t.push_back({.Name = "UnconfirmedDeletionsKeepTheKillsPending",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutIncoming, TFault::NoCommit)},
               .Before = Events([](TAccount& a) {
                 // Both events are armed, yet no Sounds or Programs are expected, because counting
                 // and events wait until the kills are confirmed.
                 SetEvent(a, aeSpam, true, "spam.exe");
                 SetEvent(a, aeNewMail, true, "mail.exe");
               }),
               .Server = "G1 S2 C3",
               .Inbox = "G1=1 S2=3 C3=3",
               .Killed = "C3 S2",
               .Counts = {1, 0, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Verify =
                   [](TScenarioRun& r) {
                     TAccount& a = r.Account();
                     // The first reported error must be the sDeletionsNotConfirmed text.
                     EXPECT_EQ(LoadStr(sDeletionsNotConfirmed), r.IncomingErrors.at(0));
                     EXPECT_EQ(0, a.SpamTotal);
                     // There is one pending entry per kill, S2 and C3. Each is still Uncounted and
                     // carries a fingerprint for matching the message later.
                     ASSERT_EQ(2u, a.PendingKills().size());
                     for (const auto& [uid, kill] : a.PendingKills()) {
                       EXPECT_TRUE(kill.Uncounted) << uid;
                       EXPECT_TRUE(kill.HasFingerprint) << uid;
                     }
                   }});
  // The next check finds them gone (the server let them go after all): now
  // they count, as spam and not as new mail.
  t.push_back({.Name = "UnconfirmedKillsCountWhenTheNextCheckFindsThemGone",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutIncoming, TFault::NoCommit)},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     if (c != 2) return;
                     SetEvent(r.Account(), aeSpam, true, "spam.exe");
                     SetEvent(r.Account(), aeNewMail, true, "mail.exe");
                     // The driver ids follow the "<name@test>" form, so each table name is wrapped
                     // to build its id.
                     for (const char* name : {"S2", "C3"}) {
                       r.Driver.RemoveFromServer("<" + std::string(name) + "@test>");
                       r.Removed.insert(name);
                     }
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {2, 2, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Sounds = "Spam 1.wav",
               .Programs = "spam.exe",
               .Verify =
                   [](TScenarioRun& r) {
                     // The two kills are counted exactly once, and the pending record is cleared.
                     EXPECT_EQ(2, r.Account().SpamTotal);
                     EXPECT_TRUE(r.Account().PendingKills().empty());
                   }});
  // Still there: deleted again through the record, with no second copy or
  // complaint; it counts as spam once, never as new mail.
  t.push_back({.Name = "SpamDeletedAgainIsNoNewMail",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutIncoming, TFault::NoCommit)},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     if (c != 2) return;
                     SetEvent(r.Account(), aeSpam, true, "spam.exe");
                     SetEvent(r.Account(), aeNewMail, true, "mail.exe");
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Counts = {2, 2, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Sounds = "Spam 1.wav",
               .Programs = "spam.exe",
               .Verify = [](TScenarioRun& r) { EXPECT_EQ(2, r.Account().SpamTotal); }});
  // The same after a restart, when the Inbox starts empty and the listing
  // takes the messages for new ones.
  t.push_back({.Name = "SpamDeletedAgainAfterARestartIsNoNewMail",
               .Mailbox = "SC",
               .Faults = {At(Op::LogoutIncoming, TFault::NoCommit)},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     if (c != 2) return;
                     // The Inbox is cleared before the events are set. The spam event is armed
                     // without a sound, so only its program is expected.
                     r.Account().Inbox.DeleteAll();
                     SetEvent(r.Account(), aeSpam, false, "spam.exe");
                     SetEvent(r.Account(), aeNewMail, true, "mail.exe");
                   },
               .Server = "",
               .Inbox = "",
               .Killed = "C2 S1",
               .Counts = {2, 2, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Programs = "spam.exe"});
  // A later message that reuses the id of a kill still pending is a new
  // message: judged afresh, with a copy and a complaint of its own.
  t.push_back({.Name = "ReusedIdOfAPendingKillIsANewMessage",
               .Mailbox = "GS",
               .Faults = {At(Op::LogoutIncoming, TFault::NoCommit)},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     if (c != 2) return;
                     r.Driver.RemoveFromServer("<S2@test>");
                     r.Removed.insert("S2");
                     // The message is built as a C, so the filters judge it by its own content,
                     // even though its uid is S2's.
                     TServerMessage later = MakeMessage('C', 2);
                     later.Uid = "uid-S2";
                     r.Driver.AddToServer(later);
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "S2 C2",
               .Counts = {2, 2, 0, 0},
               .Errors = 1,
               .Sent = kComplaintTo,
               .Verify =
                   [](TScenarioRun& r) {
                     ASSERT_EQ(2u, r.Account().Killed.Count());
                     // Killed[1] is the second copy, taken from the new message that reuses
                     // uid-S2. Two kills are counted in all.
                     EXPECT_EQ("uid-S2", r.Account().Killed[1]->Uid);
                     EXPECT_EQ(2, r.Account().SpamTotal);
                   }});
  // A refused delete withdraws that message's complaint only; the
  // complaint of the spam killed before it goes out, once.
  t.push_back({.Name = "ARefusedDeleteKeepsTheOtherComplaints",
               .Mailbox = "CGC",
               .Faults = {At(Op::DeleteMessage, TFault::Fail, 2)},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // This inspects the mail sent by check 1 before check 2 sends anything more.
                     if (c != 2) return;
                     std::vector<std::string> sent;
                     for (const auto& m : r.Driver.SentMail()) sent.push_back(m.To);
                     EXPECT_EQ(kComplaintTo, Joined(sent)) << "after the first check";
                   },
               .Server = "G2",
               .Inbox = "G2=1",
               .Killed = "C3 C1",
               .Errors = 1,
               .Sent = kComplaintTo});
  // The text read back for the copy after the complaint let go of it is
  // gone: the kill is refused (never a copy holding the explanation), its
  // complaint withdrawn, and the next check kills it with its real text.
  t.push_back({.Name = "ACopyNeverHoldsTheExplanation",
               .Mailbox = "GC",
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // At check 2 both hooks are removed, so the second check runs without
                     // interference.
                     TAccount& a = r.Account();
                     if (c == 2) {
                       a.OnFiltering = nullptr;
                       r.World.platform.OnPump = nullptr;
                       return;
                     }
                     // A shared flag couples the two hooks. It is a shared_ptr because both
                     // lambdas outlive this Before call.
                     auto armed = std::make_shared<bool>(false);
                     a.OnFiltering = [armed](TAccount&) { *armed = true; };
                     // The filters let the window system run once they have
                     // judged: the ".txt" just loaded then disappears.
                     r.World.platform.OnPump = [armed, &a] {
                       if (!*armed) return;
                       // Only a loaded COMPLAIN message is hit. Clearing the flag after a
                       // successful removal makes this happen once per arming.
                       for (size_t i = 0; i < a.Inbox.Count(); ++i)
                         if (a.Inbox[i]->Subject.find("COMPLAIN") != std::string::npos && a.Inbox[i]->TextLoaded)
                           if (RemoveFile(a.Inbox[i]->BasePath() + ".txt")) *armed = false;
                     };
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C2",
               .Errors = 1,
               .Sent = kComplaintTo,
               .Verify =
                   [](TScenarioRun& r) {
                     // The pump hook is dropped before the assertions, so nothing more is removed
                     // while the state is being read.
                     r.World.platform.OnPump = nullptr;
                     EXPECT_EQ(LoadStr(sKilledTextUnreadable), r.IncomingErrors.at(0));
                   }});
  // The outgoing login fails, so no complaint is sent. The queue still ends empty, and the
  // incoming results are unaffected.
  t.push_back({.Name = "FailLoginOutgoing",
               .Mailbox = "GSC",
               .Faults = {At(Op::LoginOutgoing)},
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .OutgoingErrors = 1,
               .Verify = [](TScenarioRun& r) { EXPECT_EQ(0u, r.Account().ComplaintQueue.Count()); }});
  // The second SendEmail fails, so only the first complaint address receives mail and one outgoing
  // error is reported.
  t.push_back({.Name = "FailSecondSendEmail",
               .Mailbox = "GSC",
               .Faults = {At(Op::SendEmail, TFault::Fail, 2)},
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .OutgoingErrors = 1,
               .Sent = "abuse@spam.example"});
  // A failed outgoing logout after the sends still counts as delivery. All complaint addresses
  // appear in Sent and one outgoing error is reported.
  t.push_back({.Name = "FailLogoutOutgoing",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutOutgoing)},
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .OutgoingErrors = 1,
               .Sent = kComplaintTo});
  // During check 1 the broken folder blocks S2's copy, so S2 stays. The folder is mended before
  // check 2, which kills S2 with its copy.
  t.push_back({.Name = "KilledCopyThatCannotBeWrittenLeavesTheMessage",
               .Mailbox = "GS",
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // Breaking and mending happen at fixed check numbers, so check 2 runs with a
                     // working folder.
                     if (c == 1) BreakKilledFolder(r);
                     if (c == 2) MendKilledFolder(r);
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "S2",
               .Errors = 1,
               .Verify =
                   [](TScenarioRun& r) { EXPECT_EQ(LoadStr(sKilledCopyNotSaved), r.IncomingErrors.at(0)); }});

  // The record that keeps a second copy away cannot be written: no delete
  // goes out; the copy written stays, and the next check deletes the
  // message again without a second one.
  t.push_back({.Name = "KillThatCannotBeRecordedLeavesTheMessage",
               .Mailbox = "GS",
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // A directory is placed at the PendingKills.dat path, so the record file
                     // cannot be written during check 1.
                     const std::string journal = r.Account().AccountFolder() + "PendingKills.dat";
                     if (c == 1) {
                       ASSERT_TRUE(ForceDirectories(journal));
                       return;
                     }
                     // Before check 2 the obstruction is removed. AfterFirstCheck is then called
                     // by hand, because one scenario holds only one Before hook.
                     RemoveTree(journal);
                     AfterFirstCheck("G1 S2", "G1=1 S2=3", "S2")(r, c);
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "S2",
               .Counts = {1, 1, 0, 0},
               .Errors = 1,
               .Verify =
                   [](TScenarioRun& r) { EXPECT_EQ(LoadStr(sKillNotRecorded), r.IncomingErrors.at(0)); }});

  // ---- aborts at each step ----
  t.push_back({.Name = "AbortAtLoginListsNothing",
               .Mailbox = "GSC",
               .Faults = {At(Op::LoginIncoming, TFault::Abort)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeNewMail, true, "mail.exe"); }),
               .Server = "G1 S2 C3"});
  // An abort at the second GetUID empties the expected Inbox, and the armed event stays silent.
  t.push_back({.Name = "AbortWhileListingEmptiesTheInbox",
               .Mailbox = "GSC",
               .Faults = {At(Op::GetUID, TFault::Abort, 2)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeNewMail, true, "mail.exe"); }),
               .Server = "G1 S2 C3"});
  // AbortFail at the second FetchHeader reports one error and leaves every message on the server,
  // with nothing in the Inbox.
  t.push_back({.Name = "AbortedHeaderFetch",
               .Mailbox = "GSC",
               .Faults = {At(Op::FetchHeader, TFault::AbortFail, 2)},
               .Server = "G1 S2 C3",
               .Errors = 1});
  // An abort at the second text fetch lists all three in the Inbox with suffix 0 and kills
  // nothing.
  t.push_back({.Name = "AbortWhileFetchingTextsJudgesNothing",
               .Mailbox = "GSC",
               .Faults = {At(Op::FetchMessage, TFault::Abort, 2)},
               .Server = "G1 S2 C3",
               .Inbox = "G1=0 S2=0 C3=0"});
  // An abort at the first delete still leaves C3's copy in Killed. G1 and S2 are left on the
  // server, and the spam event plays nothing.
  t.push_back({.Name = "AbortWhileFilteringSendsAndPlaysNothing",
               .Mailbox = "GSC",
               .Faults = {At(Op::DeleteMessage, TFault::Abort)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeSpam, true, "spam.exe"); }),
               .Server = "G1 S2",
               .Inbox = "G1=0 S2=0",
               .Killed = "C3"});
  // An aborted and failed delete, with a second check that deletes again. The copies C3 and S2
  // each appear once.
  t.push_back({.Name = "AbortedDeleteIsRepeatedWithoutASecondCopy",
               .Mailbox = "GSC",
               .Faults = {At(Op::DeleteMessage, TFault::AbortFail)},
               .Checks = 2,
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Errors = 1});
  // The kill the abort interrupts is completed; its complaint waits in the
  // queue and goes out once, with the next check.
  t.push_back({.Name = "AbortWhileSavingACopyKeepsTheComplaintForTheNextCheck",
               .Mailbox = "GSC",
               .Faults = {At(Op::SaveKilledCopy, TFault::Abort)},
               .Checks = 2,
               .Before =
                   [](TScenarioRun& r, int c) {
                     // These checks read the state left by the aborted check 1, before check 2
                     // starts.
                     if (c != 2) return;
                     std::vector<std::string> server;
                     for (const auto& id : r.Driver.ServerMessageIds()) server.push_back(NameOfId(id));
                     EXPECT_EQ("G1 S2", Joined(server)) << "after the aborted check";
                     EXPECT_EQ("G1=0 S2=0", InboxText(r.Account())) << "after the aborted check";
                     EXPECT_EQ("C3", Joined(KilledOnDisk(r.Account()))) << "after the aborted check";
                     EXPECT_TRUE(r.Driver.SentMail().empty()) << "after the aborted check";
                   },
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Sent = kComplaintTo});
  // An abort at the fourth FindByUID stops filtering. The state left matches that of an abort at
  // the first delete.
  t.push_back({.Name = "AbortBeforeADeleteStopsFiltering",
               .Mailbox = "GSC",
               .Faults = {At(Op::FindByUID, TFault::Abort, 4)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeSpam, true, "spam.exe"); }),
               .Server = "G1 S2",
               .Inbox = "G1=0 S2=0",
               .Killed = "C3"});
  // An abort at logout keeps S2 and C3 killed, but sends no complaint and plays no spam sound or
  // program.
  t.push_back({.Name = "AbortAtLogoutKeepsTheKillsAndSendsAndPlaysNothing",
               .Mailbox = "GSC",
               .Faults = {At(Op::LogoutIncoming, TFault::Abort)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeSpam, true, "spam.exe"); }),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2"});
  // An abort at the outgoing login drops the complaint queue without sending, while the spam sound
  // and program still run.
  t.push_back({.Name = "AbortAtOutgoingLoginSendsNothingButPlays",
               .Mailbox = "GSC",
               .Faults = {At(Op::LoginOutgoing, TFault::Abort)},
               .Before = Events([](TAccount& a) { SetEvent(a, aeSpam, true, "spam.exe"); }),
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Sounds = "Spam 1.wav",
               .Programs = "spam.exe",
               .Verify = [](TScenarioRun& r) { EXPECT_EQ(0u, r.Account().ComplaintQueue.Count()); }});
  // An abort during the first send, which goes to the first address only. The rest of the queue is
  // not sent.
  t.push_back({.Name = "AbortWhileSendingStopsTheQueue",
               .Mailbox = "GSC",
               .Faults = {At(Op::SendEmail, TFault::Abort)},
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Sent = "abuse@spam.example"});

  // ---- messages that vanish between steps ----
  t.push_back({.Name = "MessageLostBeforeItsTextIsFetched",
               .Mailbox = "GSC",
               .Faults = {LoseAt(Op::FetchMessage, "S2", 2)},
               .Checks = 2,
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3",
               .Errors = 1,
               .Sent = kComplaintTo});
  // C3 vanishes just before its delete. Its copy stays in Killed, and no pending entry may be kept
  // for uid-C3.
  t.push_back({.Name = "MessageLostBeforeItsDelete",
               .Mailbox = "GSC",
               .Faults = {LoseAt(Op::DeleteMessage, "C3")},
               .Checks = 2,
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3 S2",
               .Errors = 1,
               .Verify =
                   [](TScenarioRun& r) { EXPECT_FALSE(r.Account().PendingKills().count("uid-C3")); }});
  // S2 vanishes at the second header fetch, while the messages are being listed. Only C3 is
  // killed, with one error.
  t.push_back({.Name = "MessageLostWhileListing",
               .Mailbox = "GSC",
               .Faults = {LoseAt(Op::FetchHeader, "S2", 2)},
               .Checks = 2,
               .Server = "G1",
               .Inbox = "G1=1",
               .Killed = "C3",
               .Errors = 1,
               .Sent = kComplaintTo});

  // ---- sounds and programs ----
  t.push_back({.Name = "ThreeSpamAndTwoMailsPlayOnlyTheSpamSound",
               .Mailbox = "SSSGG",
               .Before = Events([](TAccount& a) {
                 // Empty program strings leave the sounds as the only observable effect of these
                 // events.
                 SetEvent(a, aeNewMail, true, "");
                 SetEvent(a, aeSpam, true, "");
               }),
               .Server = "G4 G5",
               .Inbox = "G4=1 G5=1",
               .Killed = "S3 S2 S1",
               .Counts = {5, 3, 0, 0},
               .Sounds = "Spam 1.wav"});
  // M1 and G2 with spam, possible-spam and new-mail events. Only the new-mail sound is expected.
  t.push_back({.Name = "FirstDueEventWithASoundPlays",
               .Mailbox = "MG",
               .Before = Events([](TAccount& a) {
                 SetEvent(a, aeSpam, true, "");
                 SetEvent(a, aePossibleSpam, false, "");
                 SetEvent(a, aeNewMail, true, "");
               }),
               .Server = "M1 G2",
               .Inbox = "M1=2 G2=1",
               .Sounds = "New mail 1.wav"});
  // EnableSounds off silences the armed new-mail event. This hook runs before every check, since
  // it ignores the check number.
  t.push_back({.Name = "SoundsOffInTheSettings",
               .Mailbox = "G",
               .Before =
                   [](TScenarioRun& r, int) {
                     r.World.Settings().EnableSounds = false;
                     SetEvent(r.Account(), aeNewMail, true, "");
                   },
               .Server = "G1",
               .Inbox = "G1=1"});
  // F1 fires the friendly-mail event rather than the new-mail one. Only its sound and program are
  // expected.
  t.push_back({.Name = "FriendlyMailHasItsOwnEvent",
               .Mailbox = "F",
               .Before = Events([](TAccount& a) {
                 SetEvent(a, aeNewMail, true, "new.exe");
                 SetEvent(a, aeFriendlyMail, true, "friend.exe");
               }),
               .Server = "F1",
               .Inbox = "F1=5",
               .Sounds = "Friend 1.wav",
               .Programs = "friend.exe"});
  // Spam and new mail both fire. "NOTEPAD.EXE " differs from "notepad.exe" only in case and a
  // trailing space, and the expected single start shows the two are treated as the same program.
  t.push_back({.Name = "SameProgramForTwoEventsStartsOnce",
               .Mailbox = "SG",
               .Before = Events([](TAccount& a) {
                 SetEvent(a, aeSpam, false, "notepad.exe");
                 SetEvent(a, aeNewMail, false, "NOTEPAD.EXE ");
                 // M is absent from the mailbox, so calc.exe must not start.
                 SetEvent(a, aePossibleSpam, false, "calc.exe");
               }),
               .Server = "G2",
               .Inbox = "G2=1",
               .Killed = "S1",
               .Programs = "notepad.exe"});
  t.push_back({.Name = "ProgramsStartSortedAfterTheDelay",
               .Mailbox = "MG",
               .Before =
                   [](TScenarioRun& r, int) {
                     // EmailClient is set, and the extra true argument is passed on the new-mail
                     // event. Together they put mailer.exe among the expected programs, and the
                     // programs are listed in sorted order.
                     r.World.Settings().EmailClient = "mailer.exe";
                     SetEvent(r.Account(), aePossibleSpam, false, "zap.exe");
                     SetEvent(r.Account(), aeNewMail, false, "", true);
                     // SetAppDelay is not passed the run, so its value outlives this scenario.
                     // Verify sets it back to 0.
                     SetAppDelay(3);
                     // Slept is reset here, so only the sleeps of this check are counted.
                     r.World.platform.Slept = 0;
                   },
               .Server = "M1 G2",
               .Inbox = "M1=2 G2=1",
               .Programs = "mailer.exe zap.exe",
               .Verify =
                   [](TScenarioRun& r) {
                     SetAppDelay(0);
                     // The expected total sleep is written as the sum of its three parts.
                     // SetAppDelay is reset first so that later scenarios start with no delay.
                     EXPECT_EQ(3000u + 2000u + 500u, r.World.platform.Slept);
                   }});

  return t;
}

}  // namespace sievra::test
