/*
 * Tests the FTP client at three levels. The first is pure parsing of PASV replies and directory
 * listings against tables of cases. The second is a scripted server process, started per test,
 * whose scenario string makes it behave one chosen way and whose log records the commands it
 * received. The third is a pyftpdlib server serving a folder the fixture fills. Scripted tests
 * usually connect, act, then compare the command log or the destination file, and check that a
 * failure leaves neither the file nor a ".part" file.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "netlib/IdException.h"
#include "netlib/IdFTP.h"
#include "tests/netlib/NetTest.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using test::FtpPattern;
using test::TServerProcess;

// The port is the fifth number times 256 plus the sixth: 4,1 gives 1025 and 255,255 gives 65535.
// Parentheses are optional and spaces are allowed. A wrong count, a value over 255, a negative,
// empty or non-numeric field, or no numbers at all fail.
TEST(ParsePASVReply, Forms) {
  struct Case {
    const char* reply;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"Entering Passive Mode (10,0,0,1,4,1)", true, "10.0.0.1", 1025},
      {"Entering Passive Mode 10,0,0,1,4,1", true, "10.0.0.1", 1025},
      {"  Entering Passive Mode (127,0,0,1,255,255).  ", true, "127.0.0.1", 65535},
      {"=( 1, 2, 3, 4, 0, 21 )", true, "1.2.3.4", 21},
      {"Entering Passive Mode (10,0,0,1,4)", false, "", 0},
      {"Entering Passive Mode (10,0,0,1,4,1,7)", false, "", 0},
      {"Entering Passive Mode (10,0,0,256,4,1)", false, "", 0},
      {"Entering Passive Mode (10,0,0,1,4,1000)", false, "", 0},
      {"Entering Passive Mode (10,0,0,1,-4,1)", false, "", 0},
      {"Entering Passive Mode (10,0,0,1,,1)", false, "", 0},
      {"Entering Passive Mode (a,b,c,d,e,f)", false, "", 0},
      {"Entering Passive Mode", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParsePASVReply(c.reply, host, port), c.ok) << c.reply;
    // Host and port are checked only for replies that parse.
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.reply;
      EXPECT_EQ(port, c.port) << c.reply;
    }
  }
}

// Pins the state of a fresh client; the fixtures below override Passive and the time-outs as each
// test needs.
TEST(IdFTP, DefaultsBoundEveryWait) {
  TIdFTP ftp;
  EXPECT_EQ(ftp.Port, 21);
  EXPECT_EQ(ftp.TransferType, ftBinary);
  EXPECT_FALSE(ftp.Passive);
  EXPECT_EQ(ftp.ReadTimeout, 60000);
  EXPECT_EQ(ftp.ConnectTimeout, 60000);
}

// A scripted FTP server per test, with the scenario of the test.
class ScriptedFTP : public ::testing::Test {
protected:
  // Replaces server_ with a fresh process for the scenario and points the client at it. An empty
  // scenario is sent as "x=y" so the argument is never empty. Tests that loop call this once per
  // case.
  void StartServer(const std::string& scenario, size_t size = 100000) {
    server_ = std::make_unique<TServerProcess>("ftp_scripted.py");
    server_->Start({"--scenario", scenario.empty() ? "x=y" : scenario, "--size", std::to_string(size)});
    ftp_.Host = "127.0.0.1";
    ftp_.Port = server_->Port();
    ftp_.Username = "anonymous";
    ftp_.Password = "guest@";
    ftp_.Passive = true;
    // Status texts pile up for Has; status_ is not cleared here, so a loop that needs a clean list
    // clears it itself.
    ftp_.OnStatus = [this](TIdStatus, const std::string& t) { status_.push_back(t); };
  }
  std::string Commands() const { return server_->Log(); }
  // An exact match on a whole status text, not a substring.
  bool Has(const std::string& text) const {
    for (const auto& s : status_)
      if (s == text) return true;
    return false;
  }

  test::TempFolder dir_;
  std::unique_ptr<TServerProcess> server_;
  TIdFTP ftp_;
  std::vector<std::string> status_;
};

TEST_F(ScriptedFTP, MultiLineGreetingAndLogin) {
  StartServer("greeting=multi");
  ftp_.Connect();
  EXPECT_EQ(ftp_.Greeting.NumericCode(), 220);
  EXPECT_EQ(ftp_.Greeting.Text.Count(), 6u);
  EXPECT_EQ(ftp_.Greeting.Text[5], "Ready");
  EXPECT_EQ(ftp_.SystemDesc, "UNIX Type: L8");
  EXPECT_EQ(ftp_.LoginMsg.NumericCode(), 230);
  EXPECT_TRUE(Has("Connection established"));
  ftp_.ChangeDir("updates");
  ftp_.Quit();
  EXPECT_FALSE(ftp_.Connected());
  // Waiting for QUIT in the log makes sure the server has recorded the last command before the
  // comparison.
  EXPECT_TRUE(server_->WaitForLog("QUIT"));
  EXPECT_EQ(Commands(), "USER anonymous\nPASS guest@\nTYPE I\nSYST\nCWD updates\nQUIT\n");
}

// A failing SYST reply does not fail Connect; SystemDesc falls back to "Unknown".
TEST_F(ScriptedFTP, AnySystReplyIsAccepted) {
  for (const char* code : {"500", "502"}) {
    StartServer(std::string("syst=") + code);
    ftp_.Connect();
    EXPECT_EQ(ftp_.SystemDesc, "Unknown") << code;
    EXPECT_TRUE(ftp_.Connected());
    ftp_.Quit();
  }
}

// The server refuses in its greeting with 421, and the same client object must get that same 421
// again on a second try.
TEST_F(ScriptedFTP, RefusedGreetingLeavesTheClientReusable) {
  StartServer("greeting=bad");
  for (int i = 0; i < 2; ++i) {
    try {
      ftp_.Connect();
      FAIL();
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyErrorCode, 421);  // not "Already connected." the second time
    }
    EXPECT_FALSE(ftp_.Connected());
  }
}

// The 250000-byte download must match the pattern byte for byte, with no ".part" file left and
// start and completion reported as status.
TEST_F(ScriptedFTP, GetByteForByte) {
  StartServer("", 250000);
  ftp_.Connect();
  const std::string dest = dir_ / "file.dat";
  ftp_.Get("file.dat", dest, true, false);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(dest, got));
  EXPECT_EQ(got, FtpPattern(250000));
  EXPECT_FALSE(FileExists(dest + ".part"));
  EXPECT_TRUE(Has("Starting FTP transfer"));
  EXPECT_TRUE(Has("Transfer complete"));
  // The control connection stays in step for a second file.
  ftp_.Get("again.dat", dir_ / "again.dat", false, false);
  EXPECT_EQ(FileSize(dir_ / "again.dat"), 250000);
}

// The download succeeds only if the data connection goes to the control connection's host rather
// than one named in the reply, and only if the form without parentheses parses.
TEST_F(ScriptedFTP, PassiveHostComesFromTheControlConnection) {
  for (const char* form : {"foreign", "noparen"}) {
    StartServer(std::string("pasv=") + form, 5000);
    ftp_.Connect();
    const std::string dest = dir_ / (std::string(form) + ".dat");
    ftp_.Get("f", dest, false, false);
    EXPECT_EQ(FileSize(dest), 5000) << form;
    ftp_.Quit();
  }
}

// A short or out-of-range PASV reply must fail with that message prefix before any RETR is sent,
// and must create no file.
TEST_F(ScriptedFTP, BadPassiveRepliesFail) {
  for (const char* form : {"short", "over"}) {
    StartServer(std::string("pasv=") + form);
    ftp_.Connect();
    const std::string dest = dir_ / "bad.dat";
    try {
      ftp_.Get("f", dest, false, false);
      FAIL() << form;
    } catch (const EIdException& e) {
      EXPECT_TRUE(StartsStr("Invalid passive mode reply: ", e.what())) << e.what();
    }
    EXPECT_FALSE(FileExists(dest));
    EXPECT_EQ(Commands().find("RETR"), std::string::npos);
    ftp_.Quit();
  }
}

// A 550 on RETR must create neither the new file nor a ".part" file. It must also leave an
// existing file intact even though overwriting is allowed.
TEST_F(ScriptedFTP, MissingFileLeavesNoFile) {
  StartServer("retr=550");
  ftp_.Connect();
  const std::string fresh = dir_ / "fresh.dat", existing = dir_ / "old.dat";
  ASSERT_TRUE(WriteFileBytes(existing, "keep me"));
  EXPECT_THROW(ftp_.Get("f", fresh, true, false), EIdProtocolReplyError);
  EXPECT_FALSE(FileExists(fresh));
  EXPECT_FALSE(FileExists(fresh + ".part"));
  EXPECT_THROW(ftp_.Get("f", existing, true, false), EIdProtocolReplyError);
  std::string kept;
  ReadFileBytes(existing, kept);
  EXPECT_EQ(kept, "keep me");
}

// Two error replies and a data connection that ends early; the early end must surface as 426 as
// well. Each must raise and leave nothing on disk.
TEST_F(ScriptedFTP, BrokenTransfersRaiseAndLeaveNoFile) {
  struct Case {
    const char* retr;
    int code;
  } cases[] = {{"426", 426}, {"450", 450}, {"early", 426}};
  for (const auto& c : cases) {
    status_.clear();
    StartServer(std::string("retr=") + c.retr);
    ftp_.Connect();
    const std::string dest = dir_ / "broken.dat";
    try {
      ftp_.Get("f", dest, true, false);
      FAIL() << c.retr << ": a truncated file counted as downloaded";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyErrorCode, c.code) << c.retr;
    }
    EXPECT_FALSE(FileExists(dest)) << c.retr;
    EXPECT_FALSE(FileExists(dest + ".part")) << c.retr;
    EXPECT_TRUE(Has("Transfer aborted")) << c.retr;
    // After 426 the server's 226 was read: the session goes on in step.
    if (std::string(c.retr) == "426") {
      EXPECT_NO_THROW(ftp_.ChangeDir("next"));
    }
    ftp_.Quit();
  }
}

// With a 500 ms read limit, a stalled data connection must end within 5 s and leave nothing
// behind.
TEST_F(ScriptedFTP, StalledDataConnectionTimesOut) {
  StartServer("retr=stall");
  ftp_.ReadTimeout = 500;
  ftp_.Connect();
  const std::string dest = dir_ / "stalled.dat";
  long long ms = test::ElapsedMs([&] { EXPECT_THROW(ftp_.Get("f", dest, true, false), EIdReadTimeout); });
  EXPECT_LT(ms, 5000);
  EXPECT_FALSE(FileExists(dest));
  EXPECT_FALSE(FileExists(dest + ".part"));
}

// A server whose every reply comes a line at a time, each line well within
// the read limit: the session's deadline ends the log-in at about the
// session's time-out (plus what its bytes earned at the floor rate), and a
// session already over refuses the next command at once.
TEST_F(ScriptedFTP, SlowRepliesEndAtTheSessionDeadline) {
  StartServer("slowreplies=300");
  ftp_.ReadTimeout = 1000;
  // A 1000 ms session: Connect must throw near that time, no sooner than 900 ms and well before
  // 3000 ms.
  ftp_.StartSessionDeadline(1000);
  long long ms = test::ElapsedMs([&] { EXPECT_THROW(ftp_.Connect(), EIdReadTimeout); });
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 3000);
  EXPECT_FALSE(ftp_.Connected());
  // The deadline is the session's: a new connection under it is refused.
  EXPECT_THROW(ftp_.Connect(), EIdReadTimeout);
  // A fresh session deadline, generous: the same replies get through.
  StartServer("slowreplies=3");
  // A new StartSessionDeadline replaces the one that refused the second Connect.
  ftp_.StartSessionDeadline(10000, 1024, 60000);
  ftp_.Connect();
  EXPECT_TRUE(ftp_.Connected());
  ftp_.Quit();
}

// The data connection shares the session's deadline: a file trickling in,
// every byte within the read limit and no per-file deadline set, ends at
// the session's.
TEST_F(ScriptedFTP, ATricklingFileEndsAtTheSessionDeadline) {
  StartServer("retr=trickle", 1000);
  ftp_.ReadTimeout = 1000;
  // The 1500 ms session deadline, not the 1000 ms read limit, must stop the trickle, and it must
  // do so in under 3000 ms.
  ftp_.StartSessionDeadline(1500);
  ftp_.Connect();
  const std::string dest = dir_ / "trickled.dat";
  long long ms = test::ElapsedMs([&] { EXPECT_THROW(ftp_.Get("f", dest, true, false), EIdReadTimeout); });
  EXPECT_LT(ms, 3000);
  EXPECT_FALSE(FileExists(dest));
  EXPECT_FALSE(FileExists(dest + ".part"));
}

// Each proxy log-in variant sends its own command sequence to the proxy
// (the scripted server), which the connection goes to instead of Host.
TEST_F(ScriptedFTP, ProxyLoginVariants) {
  struct Case {
    TIdFtpProxyType type;
    std::string proxyUser;
    const char* commands;  // up to TYPE
  } cases[] = {
      {fpcmUserSite, "", "USER anonymous@ftp.example.test\nPASS guest@\n"},
      {fpcmSite, "proxyuser", "USER proxyuser\nPASS proxypass\nSITE ftp.example.test\nUSER anonymous\nPASS guest@\n"},
      {fpcmOpen, "", "OPEN ftp.example.test\nUSER anonymous\nPASS guest@\n"},
      {fpcmUserProxy, "proxyuser",
       "USER proxyuser\nPASS proxypass\nUSER anonymous@proxyuser@ftp.example.test\nPASS guest@@proxypass\n"},
      {fpcmNone, "", "USER anonymous\nPASS guest@\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    StartServer("");
    const uint16_t port = server_->Port();
    // For proxy types, Host names a server only the proxy side knows, and the connection goes to
    // the scripted server through ProxySettings. The client's 2121 shows up nowhere in the
    // expected commands.
    ftp_.Host = c.type == fpcmNone ? "127.0.0.1" : "ftp.example.test";
    ftp_.Port = c.type == fpcmNone ? port : 2121;
    ftp_.ProxySettings = {c.type, "127.0.0.1", port, c.proxyUser, "proxypass"};
    ftp_.Connect();
    EXPECT_EQ(ftp_.LoginMsg.NumericCode(), 230);
    ftp_.Quit();
    EXPECT_TRUE(server_->WaitForLog("QUIT"));
    // Each variant's log-in sequence is followed by the same TYPE I, SYST and QUIT a direct
    // connection sends.
    EXPECT_EQ(Commands(), std::string(c.commands) + "TYPE I\nSYST\nQUIT\n");
    // The caller's server stays named as it was.
    EXPECT_EQ(ftp_.Host, c.type == fpcmNone ? "127.0.0.1" : "ftp.example.test");
  }
  // The last type is not supported: nothing is sent after the greeting.
  StartServer("");
  ftp_.Host = "ftp.example.test";
  ftp_.ProxySettings = {fpcmTransparent, "127.0.0.1", server_->Port(), "", ""};
  EXPECT_ID_ERROR(ftp_.Connect(), EIdFTPCommandNotSupported, "Command not supported.");
  EXPECT_FALSE(ftp_.Connected());
  // Stopping the server before reading its log means nothing can still arrive; the empty log shows
  // not even USER was sent.
  server_->Stop();
  EXPECT_EQ(Commands(), "");
}

TEST_F(ScriptedFTP, CancelStopsAStalledTransfer) {
  StartServer("retr=stall");
  std::atomic<bool> cancel{false};
  // ReadTimeout 0 leaves the cancel flag as the only thing that ends the stalled RETR.
  ftp_.ReadTimeout = 0;
  ftp_.CancelFlag = &cancel;
  ftp_.Connect();
  const std::string dest = dir_ / "cancelled.dat";
  {
    test::TDelayedCancel later(cancel, 300);
    // The enclosing block ends TDelayedCancel's scope before the file is checked.
    EXPECT_THROW(ftp_.Get("f", dest, true, false), EIdOperationAborted);
  }
  EXPECT_FALSE(FileExists(dest));
}

TEST_F(ScriptedFTP, HugeReplies) {
  // HELP's reply exceeds the total data limit, and NOOP's exceeds the line limit in a single line.
  // Each raises its own error, with a fresh connection made before NOOP.
  StartServer("help=5000,longline=20000");
  ftp_.Connect();
  EXPECT_THROW(ftp_.SendCmd("HELP", {214}), EIdDataLimitExceeded);
  ftp_.Quit();
  ftp_.Connect();
  EXPECT_THROW(ftp_.SendCmd("NOOP", {200}), EIdReadLnMaxLineLengthExceeded);
}

TEST_F(ScriptedFTP, GetOntoAnExistingFile) {
  const size_t size = 40000;
  const std::string head = FtpPattern(1000);
  struct Case {
    bool rest, canOverwrite, resume;
    const char* outcome;  // "exists", "replaced", "appended"
  } cases[] = {
      {true, false, false, "exists"},   {true, true, false, "replaced"}, {true, false, true, "appended"},
      {true, true, true, "exists"},     {false, false, true, "exists"},  {false, true, true, "replaced"},
  };
  for (const auto& c : cases) {
    std::string label = Format("rest=%d overwrite=%d resume=%d", c.rest, c.canOverwrite, c.resume);
    StartServer(c.rest ? "rest=yes" : "rest=no", size);
    ftp_.Connect();
    const std::string dest = dir_ / "existing.dat";
    ASSERT_TRUE(WriteFileBytes(dest, head));
    // Replacing and appending both end with the full pattern. They are told apart by "REST 1000"
    // in the log, 1000 being the size of head written first.
    std::string outcome = "replaced";
    try {
      ftp_.Get("f", dest, c.canOverwrite, c.resume);
    } catch (const EIdFTPFileAlreadyExists& e) {
      outcome = "exists";
      EXPECT_STREQ(e.what(), "Destination file already exists.");
    }
    std::string got;
    ReadFileBytes(dest, got);
    if (outcome == "exists") {
      EXPECT_EQ(got, head) << label;
      // A refusal must come before any RETR, and without resume even before any REST.
      EXPECT_EQ(Commands().find("RETR"), std::string::npos) << label;
      if (!c.resume) {
        EXPECT_EQ(Commands().find("REST"), std::string::npos) << label;
      }
    } else {
      EXPECT_EQ(got, FtpPattern(size)) << label;
      if (Commands().find("REST 1000\n") != std::string::npos) outcome = "appended";
    }
    EXPECT_EQ(outcome, c.outcome) << label;
    ftp_.Quit();
  }
}

// The probe shows in the log as REST 1 then REST 0. Because the first and last "REST 1" are found
// at the same offset, it was asked only once despite two CanResume calls.
TEST_F(ScriptedFTP, RestartProbeIsAskedOncePerConnection) {
  StartServer("rest=yes");
  ftp_.Connect();
  EXPECT_TRUE(ftp_.CanResume());
  EXPECT_TRUE(ftp_.CanResume());
  ftp_.Quit();
  EXPECT_TRUE(server_->WaitForLog("QUIT"));
  const std::string log = Commands();
  EXPECT_NE(log.find("REST 1\nREST 0\n"), std::string::npos);
  EXPECT_EQ(log.find("REST 1\n"), log.rfind("REST 1\n"));
}

// The real server: pyftpdlib serving a folder the test fills.
class PyFTPD : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = std::make_unique<TServerProcess>("ftp_pyftpdlib.py");
    ASSERT_TRUE(ForceDirectories(server_->WorkPath("root/vqx-updates")));
    // A fixed seed gives the same content every run, and the odd size 3 MiB + 17 is not a multiple
    // of any power of two above one.
    std::mt19937 rng(7);
    content_.resize(3 * 1024 * 1024 + 17);
    for (auto& ch : content_) ch = static_cast<char>(rng());
    ASSERT_TRUE(WriteFileBytes(server_->WorkPath("root/vqx-updates/0000000071.dat"), content_));
    ASSERT_TRUE(WriteFileBytes(server_->WorkPath("root/vqx-updates/filters.ver"), "65\r\n72\r\n"));
    // The server accepts the one named user with its password, and anonymous log-in as the other
    // tests use it.
    server_->Start({"--root", server_->UnixPath("root"), "--user", "sievra:secret"});
    ftp_.Host = "127.0.0.1";
    ftp_.Port = server_->Port();
    ftp_.Passive = true;
  }

  test::TempFolder dir_;
  std::unique_ptr<TServerProcess> server_;
  std::string content_;
  TIdFTP ftp_;
};

// The version file must keep its CR LF bytes, so the download must not alter line ends.
TEST_F(PyFTPD, AnonymousDownload) {
  ftp_.Username = "anonymous";
  ftp_.Password = "vqx0071@example.com";
  ftp_.Connect();
  EXPECT_EQ(ftp_.SystemDesc, "UNIX Type: L8");
  ftp_.ChangeDir("vqx-updates");
  ftp_.Get("filters.ver", dir_ / "filters.ver", true, false);
  ftp_.Get("0000000071.dat", dir_ / "0000000071.dat", true, false);
  ftp_.Quit();
  std::string ver, data;
  ASSERT_TRUE(ReadFileBytes(dir_ / "filters.ver", ver));
  ASSERT_TRUE(ReadFileBytes(dir_ / "0000000071.dat", data));
  EXPECT_EQ(ver, "65\r\n72\r\n");
  EXPECT_TRUE(data == content_) << "download differs from the served file";
}

// The first 1000000 bytes are already on disk; resuming with overwrite off must yield the whole
// served file, and the server's log must show the named log-in.
TEST_F(PyFTPD, UserLoginAndResume) {
  ftp_.Username = "sievra";
  ftp_.Password = "secret";
  ftp_.Connect();
  EXPECT_TRUE(ftp_.CanResume());
  ftp_.ChangeDir("vqx-updates");
  const std::string dest = dir_ / "part.dat";
  ASSERT_TRUE(WriteFileBytes(dest, content_.substr(0, 1000000)));
  ftp_.Get("0000000071.dat", dest, false, true);
  std::string data;
  ASSERT_TRUE(ReadFileBytes(dest, data));
  EXPECT_TRUE(data == content_) << "resumed download differs";
  ftp_.Quit();
  EXPECT_TRUE(server_->WaitForLog("LOGIN sievra"));
}

// After a 530 the client is disconnected, yet the same object logs in anonymously, still carrying
// the rejected password. A missing file then gives 550 and nothing on disk.
TEST_F(PyFTPD, RefusedLoginAndMissingFile) {
  ftp_.Username = "sievra";
  ftp_.Password = "wrong";
  try {
    ftp_.Connect();
    FAIL();
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyErrorCode, 530);
  }
  EXPECT_FALSE(ftp_.Connected());
  ftp_.Username = "anonymous";
  ftp_.Connect();
  const std::string dest = dir_ / "missing.dat";
  try {
    ftp_.Get("vqx-updates/0000000099.dat", dest, true, false);
    FAIL();
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyErrorCode, 550);
  }
  EXPECT_FALSE(FileExists(dest));
  EXPECT_FALSE(FileExists(dest + ".part"));
  ftp_.Quit();
}

}  // namespace
}  // namespace sievra

namespace sievra {
namespace {

// The directory-listing parser over a table of lines.
TEST(FTPListing, Forms) {
  TIdFTPListItems items;
  // A fixed "today" makes dates without a year resolve the same on every run.
  items.Today = EncodeDate(2026, 12, 13) + EncodeTime(12, 0, 0, 0);
  // The three total lines and the empty line yield no items, so eleven lines give 8: five Unix,
  // two DOS and one with no date.
  items.LoadList({
      "total 12",
      "drwxr-xr-x   2 owner    group         512 Jan 12  2003 updates",
      "-rw-r--r--   1 owner    group       70342 Mar  4  2001 filters.ver",
      "-rw-r--r--   1 owner    group        1234 Nov 30 09:15 0000000071.dat",
      "-rw-r--r--   1 owner    group          10 Dec 24 10:00 future.txt",
      "lrwxrwxrwx   1 owner    group           7 Jan  1  2020 current -> updates",
      "12/31/2001  10:15  <DIR>  Old Folder",
      "01-02-03  01:05PM       2048 report.txt",
      "DSK:[UPDATES]FILTERS.VER 321",
      "",
      "TOTAL 3",
  });
  ASSERT_EQ(items.Count(), 8u);
  struct Want {
    TIdDirItemType type;
    const char* name;
    int64_t size;
    TDateTime when;
  } want[] = {
      {ditDirectory, "updates", 512, EncodeDate(2003, 1, 12)},
      {ditFile, "filters.ver", 70342, EncodeDate(2001, 3, 4)},
      {ditFile, "0000000071.dat", 1234, EncodeDate(2026, 11, 30) + EncodeTime(9, 15, 0, 0)},
      // A date past today without a year is last year's.
      {ditFile, "future.txt", 10, EncodeDate(2025, 12, 24) + EncodeTime(10, 0, 0, 0)},
      {ditSymbolicLink, "current", 7, EncodeDate(2020, 1, 1)},
      {ditDirectory, "Old Folder", 0, EncodeDate(2001, 12, 31) + EncodeTime(10, 15, 0, 0)},
      {ditFile, "report.txt", 2048, EncodeDate(2003, 1, 2) + EncodeTime(13, 5, 0, 0)},
      {ditFile, "FILTERS.VER", 321, 0},
  };
  // "01-02-03 01:05PM" reads as month-day-year with 03 as 2003 and PM adding 12 hours, giving
  // 13:05. The dateless line's ModifiedDate stays 0.
  for (size_t i = 0; i < items.Count(); ++i) {
    SCOPED_TRACE(items[i].Data);
    EXPECT_EQ(items[i].ItemType, want[i].type);
    EXPECT_EQ(items[i].FileName, want[i].name);
    EXPECT_EQ(items[i].Size, want[i].size);
    EXPECT_NEAR(items[i].ModifiedDate, want[i].when, 1e-6);
  }
  // The Unix permissions drop the leading type letter, and a link's target is the text after "->".
  EXPECT_EQ(items[0].Permissions, "rwxr-xr-x");
  EXPECT_EQ(items[0].OwnerName, "owner");
  EXPECT_EQ(items[4].LinkTarget, "updates");

  // After a valid total line, each bad line must make the whole load fail: plain words, a
  // non-numeric size, an impossible month and day, an unknown month name, or a marker other than
  // <DIR>.
  for (const char* bad : {"hello world", "-rw-r--r-- 1 owner group size Jan 1 2000 x", "13/45/2001 10:15 <DIR> x",
                          "drwxr-xr-x 2 owner group 512 Foo 12 2003 x", "12/31/2001 10:15 <FILE> x"}) {
    SCOPED_TRACE(bad);
    EXPECT_ID_ERROR(items.LoadList({"total 1", bad}), EIdInvalidFTPListingFormat, "Unknown FTP listing format");
  }
}

}  // namespace
}  // namespace sievra
