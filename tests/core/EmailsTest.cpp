// Stored messages and folders: the file pair, the own header lines, loading,
// adding, moving, deleting and read marks.
#include "core/Emails.h"

#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

namespace sievra {
namespace {

std::string ReadAll(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadFileBytes(path, s)) << path;
  return s;
}

// ASSERT_TRUE inside a void helper records a fatal failure and returns from the helper only.
void WriteAll(const std::string& path, std::string_view s) { ASSERT_TRUE(WriteFileBytes(path, s)) << path; }

// An account folder with its Inbox and Killed folders.
struct Account {
  // Members initialize in declaration order, so root must come first. The account path is
  // root/Accounts/0000000001, and inbox and killed are built from it.
  test::TempFolder root;
  std::string account = root / "Accounts" + PathDelim + "0000000001";
  std::string inbox = JoinPath(account, "Inbox");
  std::string killed = JoinPath(account, "Killed");
  // Both folders are created up front so that SetFolder has a folder to scan.
  Account() {
    ForceDirectories(inbox);
    ForceDirectories(killed);
  }
};

std::unique_ptr<TEmail> NewEmail(std::string_view headers, std::string_view body = {}) {
  auto e = std::make_unique<TEmail>();
  TStringList l;
  l.SetText(headers);
  for (auto& s : l) e->Headers.Add(s);
  e->ParseHeaderFields();
  if (!body.empty()) {
    e->Text.SetText(body);
    e->TextLoaded = true;
    e->TextState = tsFetched;
  }
  return e;
}

TEST(Emails, FilePairIsNamedByTenDigitIdAndReadsBack) {
  Account a;
  TEmailList inbox;
  inbox.SetFolder(a.inbox);
  // With NextId preset to 42, Add gives Id 42 and advances NextId to 43. File names are the Id
  // padded to ten digits, so 42 becomes 0000000042.hdr and 0000000042.txt.
  inbox.NextId = 42;
  int i = inbox.Add(NewEmail("From: a@example.com\r\nSubject: hi", "line one\r\nline two"));
  TEmail* e = inbox[static_cast<size_t>(i)];
  EXPECT_EQ(42, e->Id);
  EXPECT_EQ(std::string(1, PathDelim) + "0000000042", e->FileName());
  // Save ends every line with CRLF, the last one included, and moves the text to tsStored.
  e->Save();
  EXPECT_EQ("From: a@example.com\r\nSubject: hi\r\n", ReadAll(JoinPath(a.inbox, "0000000042.hdr")));
  EXPECT_EQ("line one\r\nline two\r\n", ReadAll(JoinPath(a.inbox, "0000000042.txt")));
  EXPECT_EQ(tsStored, e->TextState);
  EXPECT_EQ(43, inbox.NextId);

  // A second list over the same folder rebuilds the message from its .hdr file. The text stays on
  // disk until LoadText reads it.
  TEmailList again;
  again.SetFolder(a.inbox);
  ASSERT_EQ(1u, again.Count());
  EXPECT_EQ(42, again[0]->Id);
  EXPECT_EQ("hi", again[0]->Subject);
  EXPECT_EQ(tsStored, again[0]->TextState);
  EXPECT_FALSE(again[0]->TextLoaded);
  again.LoadText(0);
  EXPECT_TRUE(again[0]->TextLoaded);
  EXPECT_EQ("line two", again[0]->Text[1]);
}

// Loading turns the bookkeeping lines into fields: Uid, Size, Action 4 as faKillComplain, Reason,
// and Flags. Those lines are then removed from Headers, and only X-Sievra-Read stays. There is no
// .txt file, so the state is tsNone. NextId is 8, the highest Id of 7 plus one.
TEST(Emails, KilledCopyTakesItsBookkeepingLinesOutOfTheHeaders) {
  Account a;
  WriteAll(JoinPath(a.killed, "0000000007.hdr"),
           "From: spam@example.com\r\nTo: me@example.org\r\nX-Sievra-Read: Y\r\n"
           "X-Sievra-UID: 1234abc\r\nX-Sievra-Length: 5120\r\nX-Sievra-Action: 4\r\n"
           "X-Sievra-Reason: Subject contains 'free'\r\nX-Sievra-Complained: Y\r\nX-Sievra-Remove: Y\r\n");
  TEmailList killed;
  killed.SetFolder(a.killed);
  ASSERT_EQ(1u, killed.Count());
  const TEmail& e = *killed[0];
  EXPECT_EQ("1234abc", e.Uid);
  EXPECT_EQ(5120, e.Size);
  EXPECT_EQ(faKillComplain, e.Action);
  EXPECT_EQ("Subject contains 'free'", e.Reason);
  EXPECT_EQ(efComplained | efRemoveSent, e.Flags);
  EXPECT_TRUE(e.Read);
  for (const char* gone : {"X-Sievra-UID", "X-Sievra-Length", "X-Sievra-Action", "X-Sievra-Reason",
                           "X-Sievra-Complained", "X-Sievra-Remove"})
    EXPECT_FALSE(e.Headers.Exists(gone)) << gone;
  EXPECT_TRUE(e.Headers.Exists("X-Sievra-Read"));
  EXPECT_EQ(tsNone, e.TextState);
  EXPECT_EQ(8, killed.NextId);
}

// A length that is not a number gives 0, and an action out of range, here 99, gives faIgnore.
TEST(Emails, BadBookkeepingValuesGiveZero) {
  Account a;
  WriteAll(JoinPath(a.killed, "0000000001.hdr"), "X-Sievra-Length: lots\r\nX-Sievra-Action: 99\r\n");
  TEmailList killed;
  killed.SetFolder(a.killed);
  ASSERT_EQ(1u, killed.Count());
  EXPECT_EQ(0, killed[0]->Size);
  EXPECT_EQ(faIgnore, killed[0]->Action);
}

TEST(Emails, RecipientsComeFromTheLastLineAndQuotedCommasDoNotSplit) {
  auto e = NewEmail(
      "To: first@example.com\r\nCc: x@y.com\r\n"
      "To: \"Doe, John\" <john@example.com>, ann@example.com\r\nCc: (a, b) c@d.com, <e,f@g.com>");
  ASSERT_EQ(2u, e->ToList.Count());
  EXPECT_EQ("\"Doe, John\" <john@example.com>", e->ToList[0]);
  EXPECT_EQ("ann@example.com", e->ToList[1]);
  EXPECT_EQ("\"Doe, John\" <john@example.com>", e->FirstRecipient());
  ASSERT_EQ(2u, e->CcList.Count());
  EXPECT_EQ("(a, b) c@d.com", e->CcList[0]);
}

// SetRead rewrites the .hdr file on disk. Setting the mark twice leaves one line, and clearing it
// removes every copy of the line, including copies written by hand.
TEST(Emails, ReadMarkIsWrittenOnceAndClearedCompletely) {
  Account a;
  TEmailList inbox;
  inbox.SetFolder(a.inbox);
  inbox.Add(NewEmail("From: a@example.com"));
  TEmail& e = *inbox[0];
  e.Save();
  e.SetRead(true);
  e.SetRead(true);
  EXPECT_EQ("From: a@example.com\r\nX-Sievra-Read: Y\r\n", ReadAll(JoinPath(a.inbox, "0000000001.hdr")));
  EXPECT_TRUE(e.Read);
  // A file with the line twice loses both.
  WriteAll(JoinPath(a.inbox, "0000000001.hdr"), "From: a@example.com\r\nX-Sievra-Read: Y\r\nX-Sievra-Read: Y\r\n");
  e.SetRead(false);
  EXPECT_EQ("From: a@example.com\r\n", ReadAll(JoinPath(a.inbox, "0000000001.hdr")));
  EXPECT_FALSE(e.Read);
}

// SetFlags replaces every flag line with one line per set flag. efRemoveSent alone drops both
// Complained lines, and both flags give From plus two lines, three in all.
TEST(Emails, FlagsRewriteTheirLines) {
  auto e = NewEmail("From: a@b.com\r\nX-Sievra-Complained: Y\r\nX-Sievra-Complained: Y");
  e->SetFlags(efRemoveSent);
  EXPECT_FALSE(e->Headers.Exists("X-Sievra-Complained"));
  EXPECT_EQ("Y", e->Headers.ValueOf("X-Sievra-Remove"));
  e->SetFlags(efComplained | efRemoveSent);
  EXPECT_EQ(3u, e->Headers.Count());
}

TEST(Emails, IncomingOwnLinesAreStrippedButTheTrueRescueMarkStays) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  THeaders h;
  for (const char* l : {"From: a@b.com", "X-Sievra-UID: 17", "x-sievra-attachment: C:\\thesis.doc",
                        "X-SIEVRA-Read: Y", "X-Sievra-AutoReply: 30000001", "X-Other: 1"})
    h.Add(l);
  // Any X-Sievra- line is removed whatever its case, and the return value counts the removals.
  // Here that is UID, attachment, Read and AutoReply, four lines, while X-Other stays.
  EXPECT_EQ(4, StripIncomingOwnHeaders(h, token));
  EXPECT_EQ(h.Items(), (std::vector<std::string>{"From: a@b.com", "X-Other: 1"}));

  // The rescue mark passes only with this installation's secret, exactly.
  struct Case {
    std::string line;
    std::string token;
    bool kept;
  } cases[] = {
      {"X-Sievra-Forwarded: Y " + token, token, true},
      {"X-Sievra-Forwarded:  Y " + token + " ", token, true},   // blanks around a value are no part of it
      {"X-Sievra-Forwarded: Y", token, false},                   // the mark without the secret: a forgery
      {"X-Sievra-Forwarded: " + token, token, false},
      {"X-Sievra-Forwarded: Y " + token + "0", token, false},
      {"X-Sievra-Forwarded: Y " + token.substr(1), token, false},
      {"X-Sievra-Forwarded: Y " + UpperCase(token), token, false},
      {"X-Sievra-Forwarded: Y  " + token, token, false},
      {"X-Sievra-Forwarded: Y fedcba9876543210fedcba9876543210", token, false},  // another installation's
      {"X-Sievra-Forwarded-Copy: Y " + token, token, false},
      {"X-Sievra-Forwarded: Y", "", false},  // no secret: no mark passes
  };
  for (const auto& c : cases) {
    THeaders one;
    one.Add("Subject: SPAM");
    one.Add(c.line);
    // Each list holds Subject plus one line, so one removal means the mark was dropped.
    EXPECT_EQ(c.kept ? 0 : 1, StripIncomingOwnHeaders(one, c.token)) << c.line;
    EXPECT_EQ(c.kept, one.Exists(hnForwarded)) << c.line;
  }
}

TEST(Emails, AttachmentsAreDeletedOnlyInsideTheAccountFolder) {
  Account a;
  std::string inside = JoinPath(a.killed, "0000000003.msg");
  std::string outside = a.root / "thesis.doc";
  // The path climbs from Killed through the account and Accounts folders back to root. It names
  // the same file as outside and must be kept as well.
  std::string climbing = JoinPath(a.killed, "..") + PathDelim + ".." + PathDelim + ".." + PathDelim + "thesis.doc";
  WriteAll(inside, "copy");
  WriteAll(outside, "precious");
  TEmailList killed;
  killed.SetFolder(a.killed);
  killed.Add(NewEmail("From: x@y.com\r\nX-Sievra-Attachment: " + outside + "\r\nX-Sievra-Attachment: " + climbing +
                      "\r\nX-Sievra-Attachment: " + inside));
  killed[0]->Save();
  // Passing true also deletes the attachment files named in the header, but only those inside the
  // account folder. The header file is removed with them.
  killed.DeleteMany({0}, true);
  EXPECT_FALSE(FileExists(inside));
  EXPECT_TRUE(FileExists(outside));
  EXPECT_EQ(0u, killed.Count());
  EXPECT_FALSE(FileExists(JoinPath(a.killed, "0000000001.hdr")));
  // A message outside any folder deletes nothing.
  auto loose = NewEmail("X-Sievra-Attachment: " + outside);
  // A message never added to a list has no folder, so nothing counts as inside one.
  loose->DeleteAttachments();
  EXPECT_TRUE(FileExists(outside));
}

// Only ten-digit names ending in .hdr are loaded, and 9999999999.hdr is skipped as well. NextId
// becomes 11, one past the highest Id loaded, 10.
TEST(Emails, StrayFilesAreSkippedAndNextIdPassesTheHighestId) {
  Account a;
  for (const char* n : {"0000000003.hdr", "0000000010.hdr", "abc.hdr", "42.hdr", "0000000011.bak.hdr",
                        "9999999999.hdr"})
    WriteAll(JoinPath(a.inbox, n), std::string("Subject: ") + n + "\r\n");
  TEmailList inbox;
  inbox.SetFolder(a.inbox);
  ASSERT_EQ(2u, inbox.Count());
  EXPECT_EQ(3, inbox[0]->Id);
  EXPECT_EQ(10, inbox[1]->Id);
  EXPECT_EQ(11, inbox.NextId);
  // A lagging NextId set afterwards (from the registry) never overwrites.
  inbox.NextId = 3;
  WriteAll(JoinPath(a.inbox, "0000000004.txt"), "orphan body");
  int i = inbox.Add(NewEmail("Subject: new"));
  EXPECT_EQ(5, inbox[static_cast<size_t>(i)]->Id);
  inbox[static_cast<size_t>(i)]->Save();
  EXPECT_EQ("Subject: 0000000003.hdr\r\n", ReadAll(JoinPath(a.inbox, "0000000003.hdr")));
  EXPECT_EQ("orphan body", ReadAll(JoinPath(a.inbox, "0000000004.txt")));
}

// Save writes the text before the header. A failed text write throws before any .hdr file can name
// the message.
TEST(Emails, AHeaderIsWrittenOnlyAfterItsText) {
  // The text cannot be written (a folder stands in its place): no header
  // may claim the message.
  Account a;
  TEmailList killed;
  killed.SetFolder(a.killed);
  ASSERT_TRUE(ForceDirectories(JoinPath(a.killed, "0000000001.txt")));
  killed.Add(NewEmail("Subject: spam", "body"));
  EXPECT_THROW(killed[0]->Save(), Exception);
  EXPECT_FALSE(FileExists(JoinPath(a.killed, "0000000001.hdr")));
}

// With WholePairsOnly, only Ids that have both .hdr and .txt load, and extensions match in any
// case, so 6 with .TXT is whole. Lone halves and .tmp files of an Id are deleted, while names that
// are not Ids stay.
TEST(Emails, AFolderOfWholePairsDropsWhatACrashLeftHalfWritten) {
  Account a;
  struct TFile {
    const char* Name;
    bool Stays;
  };
  const TFile files[] = {
      {"0000000001.hdr", true},       {"0000000001.txt", true},  // whole
      {"0000000002.hdr", false},                                 // its text never came
      {"0000000003.txt", false},                                 // its header never came
      {"0000000004.hdr", false},      {"0000000004.txt.tmp", false},
      {"0000000005.hdr.tmp", false},  {"0000000006.hdr", true},  {"0000000006.TXT", true},
      {"0000000007.TXT", false},      {"notes.dat", true},       {"abc.hdr", true},
  };
  for (const TFile& f : files) WriteAll(JoinPath(a.killed, f.Name), "Subject: x\r\n");
  TEmailList killed;
  killed.WholePairsOnly = true;
  killed.SetFolder(a.killed);
  ASSERT_EQ(2u, killed.Count());
  EXPECT_EQ(1, killed[0]->Id);
  EXPECT_EQ(6, killed[1]->Id);
  for (const TFile& f : files) EXPECT_EQ(f.Stays, FileExists(JoinPath(a.killed, f.Name))) << f.Name;
  // Elsewhere a header alone is a message without its text, and stays.
  WriteAll(JoinPath(a.inbox, "0000000002.hdr"), "Subject: y\r\n");
  TEmailList other;
  other.SetFolder(a.inbox);
  ASSERT_EQ(1u, other.Count());
  EXPECT_EQ(tsNone, other[0]->TextState);
}

// A header whose text never came is removed with the attachment copy it
// names (the name may carry a "-n" suffix, so it is read, not guessed), but
// never a file outside the account's folder.
TEST(Emails, AHalfWrittenCopyTakesItsAttachmentWithIt) {
  // The attachment name has a "-1" suffix, so it can only be found by reading the header. Cleaning
  // up half-written Id 2 deletes its inside attachment but not the outside one, and leaves whole
  // copy 3's file alone.
  Account a;
  const std::string inside = JoinPath(a.account, "0000000002-1.msg");
  const std::string outside = a.root / "elsewhere.msg";
  const std::string kept = JoinPath(a.account, "0000000003.msg");
  for (const std::string& f : {inside, outside, kept}) WriteAll(f, "attachment");
  WriteAll(JoinPath(a.killed, "0000000002.hdr"),
           "Subject: x\r\nX-Sievra-Attachment: " + inside + "\r\nX-Sievra-Attachment: " + outside + "\r\n");
  WriteAll(JoinPath(a.killed, "0000000003.hdr"), "Subject: y\r\nX-Sievra-Attachment: " + kept + "\r\n");
  WriteAll(JoinPath(a.killed, "0000000003.txt"), "body\r\n");
  TEmailList killed;
  killed.WholePairsOnly = true;
  killed.SetFolder(a.killed);
  ASSERT_EQ(1u, killed.Count());
  EXPECT_FALSE(FileExists(JoinPath(a.killed, "0000000002.hdr")));
  EXPECT_FALSE(FileExists(inside)) << "the half-written copy's attachment";
  EXPECT_TRUE(FileExists(outside)) << "a file outside the account folder";
  EXPECT_TRUE(FileExists(kept)) << "a whole copy's attachment";
}

// The moved message takes the target's NextId, 20, and the target as Owner. Its stored text is
// carried over even though it is not loaded, and the inbox files are removed.
TEST(Emails, MoveGivesTheTargetsIdAndRemovesTheOldFiles) {
  Account a;
  TEmailList inbox, killed;
  inbox.SetFolder(a.inbox);
  killed.SetFolder(a.killed);
  killed.NextId = 20;
  inbox.Add(NewEmail("Subject: spam", "body"));
  inbox[0]->Save();
  inbox[0]->UnloadText();
  inbox.MoveTo(0, killed);
  EXPECT_EQ(0u, inbox.Count());
  ASSERT_EQ(1u, killed.Count());
  EXPECT_EQ(20, killed[0]->Id);
  EXPECT_EQ(&killed, killed[0]->Owner);
  EXPECT_FALSE(killed[0]->TextLoaded);
  EXPECT_FALSE(FileExists(JoinPath(a.inbox, "0000000001.hdr")));
  EXPECT_FALSE(FileExists(JoinPath(a.inbox, "0000000001.txt")));
  EXPECT_EQ("Subject: spam\r\n", ReadAll(JoinPath(a.killed, "0000000020.hdr")));
  EXPECT_EQ("body\r\n", ReadAll(JoinPath(a.killed, "0000000020.txt")));
}

// The target folder does not exist, so MoveTo throws. The message keeps its list, its Id and both
// files.
TEST(Emails, FailedMoveKeepsTheMessageWhereItWas) {
  Account a;
  TEmailList inbox, nowhere;
  inbox.SetFolder(a.inbox);
  nowhere.SetFolder(a.root / "missing" + PathDelim + "Killed");
  inbox.Add(NewEmail("Subject: keep me", "body"));
  inbox[0]->Save();
  EXPECT_THROW(inbox.MoveTo(0, nowhere), Exception);
  ASSERT_EQ(1u, inbox.Count());
  EXPECT_EQ(1, inbox[0]->Id);
  EXPECT_EQ(0u, nowhere.Count());
  EXPECT_TRUE(FileExists(JoinPath(a.inbox, "0000000001.hdr")));
  EXPECT_TRUE(FileExists(JoinPath(a.inbox, "0000000001.txt")));
}

// Ids are given 1 to 3 in order. Only LastSeen strictly below 2.0 is removed, so Id 1 goes and Ids
// 2 and 3 stay.
TEST(Emails, DeleteOlderThanKeepsThoseSeenAtOrAfter) {
  Account a;
  TEmailList inbox;
  inbox.SetFolder(a.inbox);
  for (double seen : {1.0, 2.0, 3.0}) {
    int i = inbox.Add(NewEmail("Subject: x"));
    inbox[static_cast<size_t>(i)]->LastSeen = seen;
    inbox[static_cast<size_t>(i)]->Save();
  }
  inbox.DeleteOlderThan(2.0);
  ASSERT_EQ(2u, inbox.Count());
  EXPECT_EQ(2.0, inbox[0]->LastSeen);
  EXPECT_FALSE(FileExists(JoinPath(a.inbox, "0000000001.hdr")));
  EXPECT_TRUE(FileExists(JoinPath(a.inbox, "0000000002.hdr")));
}

// The list is loaded from disk, so the text is not in memory. Save must leave the stored .txt file
// as it is.
TEST(Emails, SavingWithoutTheBodyInMemoryKeepsTheStoredBody) {
  Account a;
  WriteAll(JoinPath(a.inbox, "0000000001.hdr"), "Subject: x\r\n");
  WriteAll(JoinPath(a.inbox, "0000000001.txt"), "the body\r\n");
  TEmailList inbox;
  inbox.SetFolder(a.inbox);
  inbox[0]->Save();
  EXPECT_EQ("the body\r\n", ReadAll(JoinPath(a.inbox, "0000000001.txt")));
}

// LoadText on a message with no stored text fills Text with an explanation chosen from the program
// settings, while TextLoaded stays false. With the defaults it blames the size. With bit 5
// cleared, 254 & ~32 = 222, it says text filtering is off. The global is reset at the end so it
// does not outlive settings.
TEST(Emails, MissingBodyShowsTheExplanationForTheSettings) {
  Account a;
  TMemoryRegistry reg;
  TSettings settings(reg, a.root.Path());
  SetProgramSettings(&settings);
  TEmailList inbox;
  inbox.SetFolder(a.inbox);
  inbox.Add(NewEmail("Subject: big"));
  inbox[0]->LoadText();
  EXPECT_FALSE(inbox[0]->TextLoaded);
  ASSERT_GE(inbox[0]->Text.Count(), 3u);
  EXPECT_NE(std::string::npos, inbox[0]->Text[0].find("because it is too large"));
  EXPECT_EQ("", inbox[0]->Text[1]);
  settings.ActiveFilters = 254 & ~(1 << 5);
  inbox[0]->LoadText();
  EXPECT_NE(std::string::npos, inbox[0]->Text[0].find("you have disabled text filtering"));
  EXPECT_EQ("To enable text filtering, go to Settings, Filtering.", inbox[0]->Text[4]);
  SetProgramSettings(nullptr);
}

// A list built with false clears the folder on SetFolder and removes the files it wrote when it is
// destroyed, leaving the folder empty.
TEST(Emails, ScratchListDeletesItsFiles) {
  Account a;
  WriteAll(JoinPath(a.inbox, "leftover.tmp"), "x");
  {
    TEmailList scratch(false);
    scratch.SetFolder(a.inbox);
    EXPECT_FALSE(FileExists(JoinPath(a.inbox, "leftover.tmp")));
    scratch.Add(NewEmail("Subject: out", "body"));
    scratch[0]->Save();
    EXPECT_TRUE(FileExists(JoinPath(a.inbox, "0000000001.txt")));
  }
  EXPECT_TRUE(ListFiles(a.inbox, "*").empty());
}

// The decoded body is a copy: the message keeps the text it was received
// with, which is what is saved, printed and quoted.
TEST(Emails, DecodedTextDecodesMimeBodiesAndLeavesTheMessageAsReceived) {
  struct TCase {
    const char* headers;
    const char* body;
    const char* decoded;
    bool html;
  };
  // The cases are a base64 body, a quoted-printable body where =E9 becomes one byte and =3D
  // becomes "=", a multipart/alternative body where the HTML part is chosen, and a message without
  // MIME-Version that is left as it is.
  const TCase cases[] = {
      {"MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64", "aGVsbG8gd29ybGQ=",
       "hello world", false},
      {"MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable",
       "caf=E9 =3D ok", "caf\xE9 = ok", false},
      {"MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"",
       "--b\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b--", "<p>hi</p>",
       true},
      {"Subject: plain", "=E9 stays", "=E9 stays", false},
  };
  for (const TCase& c : cases) {
    auto e = NewEmail(c.headers, c.body);
    const std::string received = e->Text.Text();
    const std::string headers = e->Headers.Text();
    // Starting html at the opposite value proves that DecodedText sets it.
    bool html = !c.html;
    const TStringList decoded = e->DecodedText(html);
    EXPECT_EQ(c.html, html) << c.body;
    EXPECT_NE(std::string::npos, decoded.Text().find(c.decoded)) << decoded.Text();
    EXPECT_EQ(received, e->Text.Text()) << "the message keeps its text";
    EXPECT_EQ(headers, e->Headers.Text());

    // DecodedCopy gives the decoded text with the same headers, Subject and TextState, but no
    // folder, so its Save throws.
    auto copy = e->DecodedCopy();
    EXPECT_EQ(decoded.Text(), copy->Text.Text());
    EXPECT_EQ(e->Subject, copy->Subject);
    EXPECT_EQ(headers, copy->Headers.Text());
    EXPECT_EQ(e->TextState, copy->TextState);
    EXPECT_EQ(received, e->Text.Text());
    EXPECT_TRUE(copy->BasePath().empty()) << "outside any folder";
    EXPECT_THROW(copy->Save(), Exception) << "a copy is never saved over the message";
  }
}

}  // namespace
}  // namespace sievra
