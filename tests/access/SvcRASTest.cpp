// Dial-up control against the stand-in "rasapi32.dll" (loaded in place of
// Wine's own through WINEDLLOVERRIDES=rasapi32=n, from beside this program).
#include "access/SvcRAS.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/SvcSystem.h"
#include "winlib/Application.h"

namespace sievra {
namespace {

// Binds the library loaded as RASAPI32.DLL and its three extra exports: one sets the script, one
// returns the transcript of calls, one counts open connection handles. Loaded is false unless all
// three are found.
struct Standin {
  using ScriptFn = void(WINAPI*)(const char*);
  using TranscriptFn = const char*(WINAPI*)();
  using OpenHandlesFn = int(WINAPI*)();
  HMODULE module = nullptr;
  ScriptFn script = nullptr;
  TranscriptFn transcript = nullptr;
  OpenHandlesFn openHandles = nullptr;

  Standin() {
    // Loading a module that is already in the process returns the same module and raises its
    // reference count; the destructor's FreeLibrary lowers it again.
    module = LoadLibraryA("RASAPI32.DLL");
    if (!module) return;
    // The cast goes through void* to turn the FARPROC into the typed function pointer.
    script = reinterpret_cast<ScriptFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinRasScript")));
    transcript =
        reinterpret_cast<TranscriptFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinRasTranscript")));
    openHandles =
        reinterpret_cast<OpenHandlesFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinRasOpenHandles")));
  }
  ~Standin() {
    if (module) FreeLibrary(module);
  }
  bool Loaded() const { return script && transcript && openHandles; }
  // Reads the transcript anew on each call, so Count and Dialled always see every call made so
  // far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> v;
    std::istringstream in(transcript());
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // Empty when no dial has been made.
  std::string Dialled() const {  // the last dial's line
    std::string last;
    for (auto& l : Lines())
      if (l.rfind("RasDialA", 0) == 0) last = l;
    return last;
  }
};

class SvcRASTest : public ::testing::Test {
protected:
  Standin standin;
  // Every test requires the library with the extra exports and pretends to run on platform 2,
  // version 6.1; TearDown restores the real version.
  void SetUp() override {
    ASSERT_TRUE(standin.Loaded()) << "the stand-in rasapi32.dll is not in use "
                                     "(WINEDLLOVERRIDES=rasapi32=n, DLL beside the test program)";
    SetOSVersion(2, 6, 1);  // an NT system after 5.0
  }
  void TearDown() override { ResetOSVersion(); }
  // The script is lines of "kind|fields", such as entry, sizes, dial, status, linger and external,
  // as the tests below use them.
  void Script(const std::string& s) { standin.script(s.c_str()); }
};

// Counts message processing while leaving the real pump in place.
class CountingPlatform : public TWin32Platform {
public:
  // Counts every ProcessMessages call before handing it to the real pump.
  int Pumps = 0;
  void ProcessMessages() override {
    ++Pumps;
    TWin32Platform::ProcessMessages();
  }
};

// For each system version the script tells the library which record sizes it expects. TRAS must
// choose the same four sizes, for example an entry name record of 532 on NT 5.0 but 264 on NT 5.1.
// A full round of listing, credentials, dial, connections and hang-up must then produce no
// "bad-size" line.
TEST_F(SvcRASTest, RecordSizesFollowTheSystem) {
  struct Case {
    unsigned platform, major, minor;
    TRasRecordSizes sizes;
  } cases[] = {
      {2, 5, 0, {532, 1060, 692, 288}},   // NT 5.0
      {2, 5, 1, {264, 1060, 676, 288}},   // NT 5.1
      {2, 4, 0, {264, 1060, 676, 288}},   // NT 4
      {1, 4, 10, {264, 1052, 412, 160}},  // not NT
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.platform) + "/" + std::to_string(c.major) + "." + std::to_string(c.minor));
    SetOSVersion(c.platform, c.major, c.minor);
    // The sizes line gives the four sizes in the order of the TRasRecordSizes fields.
    Script("sizes|" + std::to_string(c.sizes.EntryName) + "|" + std::to_string(c.sizes.DialParams) + "|" +
           std::to_string(c.sizes.Connection) + "|" + std::to_string(c.sizes.Status) +
           "\nentry|Office|ann|pw\nentry|Home\n");
    TRAS ras;
    ASSERT_EQ(ras.ReadEntries(), 0);
    EXPECT_EQ(ras.EntryNameSize, c.sizes.EntryName);
    EXPECT_EQ(ras.DialParamsSize, c.sizes.DialParams);
    EXPECT_EQ(ras.ConnectionSize, c.sizes.Connection);
    EXPECT_EQ(ras.StatusSize, c.sizes.Status);
    EXPECT_EQ(ras.Entries.CommaText(), "Office,Home");
    std::string user, password;
    EXPECT_TRUE(ras.GetEntryCredentials(0, user, password));
    // Dialling index 1 makes Home the only connection listed afterwards.
    EXPECT_EQ(ras.Dial(1, "bob", "x"), 0);
    EXPECT_TRUE(ras.IsDialed());
    EXPECT_TRUE(ras.IsConnected());
    ASSERT_EQ(ras.ReadConnections(), 0);
    EXPECT_EQ(ras.Connections.CommaText(), "Home");
    EXPECT_EQ(ras.HangUp(), 0);
    EXPECT_EQ(standin.Count("bad-size"), 0) << standin.transcript();
  }
}

TEST_F(SvcRASTest, TheStandinRejectsRecordsOfAnotherSystem) {
  SetOSVersion(1, 4, 10);  // records of a system before NT ...
  Script("sizes|264|1060|676|288\nentry|Office\n");  // ... given to an NT service
  TRAS ras;
  EXPECT_EQ(ras.ReadEntries(), 0);  // the entry record is the same size on both
  // Dialling and listing connections return the code that the library gives for a record of the
  // wrong size, and each leaves a bad-size line in the transcript.
  EXPECT_EQ(ras.Dial(0, "u", "p"), 632);
  EXPECT_EQ(ras.ReadConnections(), 632);
  EXPECT_EQ(standin.Count("bad-size RasEnumEntriesA"), 0);
  EXPECT_EQ(standin.Count("bad-size RasGetEntryDialParamsA 1052 expected 1060"), 1) << standin.transcript();
  EXPECT_EQ(standin.Count("bad-size RasDialA 1052 expected 1060"), 1);
  EXPECT_EQ(standin.Count("bad-size RasEnumConnectionsA 412 expected 676"), 1);
}

TEST_F(SvcRASTest, TheProductBindsTheLibraryByName) {
  Script("entry|Dial-up Line\n");
  // RAS() binds the library by name, so it gets the module already loaded; CommaText quotes the
  // entry name because it contains spaces.
  ASSERT_EQ(RAS().ReadEntries(), 0);
  EXPECT_EQ(RAS().Entries.CommaText(), "\"Dial-up Line\"");
}

TEST(SvcRASMissingTest, EveryOperationReportsAMissingLibrary) {
  // Neither name gives a usable library, so every operation returns 635, false or an empty result.
  for (const char* library : {"sievra-no-such-ras.dll", "rasapi32_partial.dll"}) {
    SCOPED_TRACE(library);
    TRAS ras(library);
    ras.Entries.Add("Office");  // as if listed before
    EXPECT_EQ(ras.ReadEntries(), 635);
    std::string user = "x", password = "y";
    // On failure both out-parameters are cleared, not left as the caller passed them.
    EXPECT_FALSE(ras.GetEntryCredentials(0, user, password));
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    EXPECT_EQ(ras.Dial(0, "u", "p"), 635);
    // Nothing was dialled, so hanging up succeeds without the library.
    EXPECT_EQ(ras.HangUp(), 0);
    EXPECT_FALSE(ras.IsConnected());
    EXPECT_FALSE(ras.IsDialed());
    EXPECT_EQ(ras.ReadConnections(), 635);
    EXPECT_FALSE(ras.Available());
    EXPECT_EQ(ras.ErrorText(678), "");
  }
}

// An empty script gives an empty phone book. ReadEntries drops the stale entry, and Dial of index
// 0 then fails with RasErrorCannotFindEntry before RasDialA is called.
TEST_F(SvcRASTest, EmptyPhoneBook) {
  Script("");
  TRAS ras;
  ras.Entries.Add("stale");
  EXPECT_EQ(ras.ReadEntries(), 0);
  EXPECT_TRUE(ras.Entries.Empty());
  EXPECT_EQ(ras.Dial(0, "u", "p"), RasErrorCannotFindEntry);
  EXPECT_EQ(standin.Count("RasDialA"), 0);
  EXPECT_FALSE(ras.IsConnected());
  EXPECT_EQ(ras.ReadConnections(), 0);
  EXPECT_TRUE(ras.Connections.Empty());
}

// The 256-character name must arrive whole, which needs the larger buffer of the second listing
// call.
TEST_F(SvcRASTest, ALargePhoneBookIsReadWithABiggerBuffer) {
  std::string longName(256, 'n');
  Script("entry|First\nentry|Second\nentry|Third\nentry|" + longName + "\nentry|Last\n");
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  ASSERT_EQ(ras.Entries.Count(), 5u);
  EXPECT_EQ(ras.Entries[0], "First");
  EXPECT_EQ(ras.Entries[3], longName);
  EXPECT_EQ(ras.Entries[4], "Last");
  EXPECT_EQ(standin.Count("RasEnumEntriesA"), 2);  // 603, then the retry
}

// Entry fields are name|user|password, and "!" makes the credentials unreadable. Stored user and
// password are chosen one by one: UserOnly dials with the stored user and the given password.
TEST_F(SvcRASTest, StoredCredentialsWinOverGivenOnes) {
  Script(
      "entry|Stored|stored-user|stored-pw\n"
      "entry|UserOnly|stored-user|\n"
      "entry|Nothing\n"
      "entry|Unreadable|!\n");
  struct Case {
    int index;
    bool readable;
    const char* storedUser;
    const char* storedPassword;
    const char* dialUser;
    const char* dialPassword;
  } cases[] = {
      {0, true, "stored-user", "stored-pw", "stored-user", "stored-pw"},
      {1, true, "stored-user", "", "stored-user", "given-pw"},
      {2, true, "", "", "given-user", "given-pw"},
      {3, false, "", "", "given-user", "given-pw"},
  };
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(ras.Entries[c.index]);
    std::string user, password;
    EXPECT_EQ(ras.GetEntryCredentials(c.index, user, password), c.readable);
    EXPECT_EQ(user, c.storedUser);
    EXPECT_EQ(password, c.storedPassword);
    ASSERT_EQ(ras.Dial(c.index, "given-user", "given-pw"), 0);
    // The library's dial line ends with the handle it returned in hex, which must be the
    // Connection TRAS kept.
    EXPECT_EQ(standin.Dialled(), "RasDialA entry=" + ras.Entries[c.index] + " user=" + c.dialUser +
                                     " password=" + c.dialPassword + " notifier=none -> 0 handle=" +
                                     [&] {
                                       char h[20];
                                       snprintf(h, sizeof h, "%lx", (unsigned long)ras.Connection);
                                       return std::string(h);
                                     }());
    EXPECT_EQ(ras.HangUp(), 0);
  }
  // Every dial was hung up, so no handle is left open.
  EXPECT_EQ(standin.openHandles(), 0);
}

TEST_F(SvcRASTest, AFailedDialIsHungUpAtOnceAndCanBeRetried) {
  // The script makes the first dial of Office fail with 678 and the next succeed.
  Script("entry|Office\ndial|Office|678,0\n");
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  EXPECT_EQ(ras.Dial(0, "u", "p"), 678);
  // TRAS hangs up the failed handle itself and clears Connection, so the library counts no open
  // handle after the single RasHangUpA.
  EXPECT_EQ(ras.Connection, 0u);
  EXPECT_EQ(standin.openHandles(), 0) << standin.transcript();
  EXPECT_EQ(standin.Count("RasHangUpA"), 1);
  EXPECT_FALSE(ras.IsDialed());
  EXPECT_FALSE(ras.IsConnected());
  EXPECT_EQ(ras.ErrorText(678), "Stand-in error 678");

  EXPECT_EQ(ras.Dial(0, "u", "p"), 0);
  EXPECT_NE(ras.Connection, 0u);
  EXPECT_TRUE(ras.IsDialed());
  EXPECT_TRUE(ras.IsConnected());
  EXPECT_EQ(standin.openHandles(), 1);
  EXPECT_EQ(ras.HangUp(), 0);
  EXPECT_EQ(ras.Connection, 0u);
  EXPECT_EQ(standin.openHandles(), 0);
  EXPECT_FALSE(ras.IsConnected());
}

// The status line gives the states that successive status queries return, and the last one
// repeats. IsDialed is true only in state 0x2000. In the first case that gives false, true, true
// for three queries.
TEST_F(SvcRASTest, IsDialedFollowsTheStatusOfTheDialledConnection) {
  struct Case {
    const char* name;
    const char* states;
    std::vector<bool> dialed;  // successive IsDialed answers
  } cases[] = {
      {"still dialling, then connected", "0x1,0x2000", {false, true, true}},
      {"dialled but disconnected", "0x2001", {false, false}},
      {"connected, then dropped", "0x2000,0x2001", {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(std::string("entry|Office\nstatus|Office|") + c.states + "\n");
    TRAS ras;
    ASSERT_EQ(ras.ReadEntries(), 0);
    ASSERT_EQ(ras.Dial(0, "u", "p"), 0);
    std::vector<bool> dialed;
    for (size_t i = 0; i < c.dialed.size(); ++i) dialed.push_back(ras.IsDialed());
    EXPECT_EQ(dialed, c.dialed) << standin.transcript();
    EXPECT_EQ(ras.HangUp(), 0);
  }
}

// AfterDial counts only the pumps that happen once RasDialA appears in the transcript, so at least
// one must come after the dial itself.
TEST_F(SvcRASTest, MessagesAreProcessedAfterADial) {
  // Counts the pumps that come once the service has dialled.
  class AfterDial : public TWin32Platform {
  public:
    explicit AfterDial(const Standin& s) : standin_(s) {}
    int Pumps = 0;
    void ProcessMessages() override {
      if (standin_.Count("RasDialA") > 0) ++Pumps;
      TWin32Platform::ProcessMessages();
    }

  private:
    const Standin& standin_;
  } counting(standin);
  Script("entry|Office\n");
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  IPlatform* saved = &Platform();
  SetPlatform(&counting);
  int dialResult = ras.Dial(0, "u", "p");
  // The real platform is restored before the checks, so a failed expectation cannot leave the
  // counter installed.
  SetPlatform(saved);
  EXPECT_EQ(dialResult, 0);
  EXPECT_GE(counting.Pumps, 1);
  EXPECT_EQ(ras.HangUp(), 0);
}

// With no connection, HangUp does not call RasHangUpA at all.
TEST_F(SvcRASTest, HangingUpWithNothingDialledReturnsAtOnce) {
  Script("entry|Office\n");
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  EXPECT_EQ(ras.HangUp(), 0);
  EXPECT_EQ(standin.Count("RasHangUpA"), 0);
  EXPECT_FALSE(ras.IsDialed());
}

TEST_F(SvcRASTest, HangUpWaitsUntilTheConnectionIsGone) {
  // linger|3 keeps the connection's status readable for three queries after the hang-up.
  Script("entry|Office\nlinger|3\n");
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  ASSERT_EQ(ras.Dial(0, "u", "p"), 0);
  EXPECT_EQ(ras.HangUp(), 0);
  // After the hang-up the status is asked while it can be read (three times
  // here) and once more, when the handle has become invalid.
  auto lines = standin.Lines();
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind("RasHangUpA", 0) != 0) ++i;
  ASSERT_LT(i, lines.size());
  std::vector<std::string> after(lines.begin() + i + 1, lines.end());
  // The four lines after the hang-up are three queries in state 2001, then one that returns 6 once
  // the handle is gone.
  ASSERT_EQ(after.size(), 4u) << standin.transcript();
  for (int k = 0; k < 3; ++k) EXPECT_NE(after[k].find("-> 0 state=2001"), std::string::npos);
  EXPECT_NE(after[3].find("-> 6"), std::string::npos);
  EXPECT_EQ(standin.Count("RasHangUpA"), 1);
}

TEST_F(SvcRASTest, HangUpOfAStuckConnectionIsBoundedAndKeepsMessagesFlowing) {
  // linger|-1 never lets the connection go; HangUpTimeout bounds the wait to 300 ms.
  Script("entry|Office\nlinger|-1\n");
  CountingPlatform counting;
  IPlatform* saved = &Platform();
  SetPlatform(&counting);
  TRAS ras;
  ras.HangUpTimeout = 300;
  ASSERT_EQ(ras.ReadEntries(), 0);
  ASSERT_EQ(ras.Dial(0, "u", "p"), 0);
  int before = counting.Pumps;
  DWORD start = GetTickCount();
  EXPECT_EQ(ras.HangUp(), 0);
  DWORD elapsed = GetTickCount() - start;
  SetPlatform(saved);
  // The lower bound of 250 ms leaves room for the coarseness of GetTickCount.
  EXPECT_GE(elapsed, 250u);
  EXPECT_LT(elapsed, 3000u);
  // More than five pumps during the wait show that messages keep flowing, and Connection is
  // cleared even though the line never went away.
  EXPECT_GT(counting.Pumps - before, 5);
  EXPECT_EQ(ras.Connection, 0u);
}

TEST_F(SvcRASTest, DiallingAgainHangsUpTheEarlierConnection) {
  Script("entry|Office\nentry|Home\n");
  TRAS ras;
  ASSERT_EQ(ras.ReadEntries(), 0);
  ASSERT_EQ(ras.Dial(0, "u", "p"), 0);
  // The second dial hangs up the first connection itself, so only one handle stays open.
  ASSERT_EQ(ras.Dial(1, "u", "p"), 0);
  EXPECT_EQ(standin.openHandles(), 1);
  ASSERT_EQ(ras.ReadConnections(), 0);
  EXPECT_EQ(ras.Connections.CommaText(), "Home");
  EXPECT_EQ(ras.HangUp(), 0);
  EXPECT_EQ(standin.openHandles(), 0);
}

TEST_F(SvcRASTest, ActiveConnectionsAreListedUpToTwenty) {
  // Twenty-five external connections are scripted, the first of them still dialling; TRAS keeps
  // only the first twenty.
  std::string script = "external|Other|0x1\n";  // first one still dialling
  for (int i = 1; i < 25; ++i) script += "external|Line " + std::to_string(i) + "|0x2000\n";
  Script(script);
  TRAS ras;
  ASSERT_EQ(ras.ReadConnections(), 0);
  ASSERT_EQ(ras.Connections.Count(), 20u);
  EXPECT_EQ(ras.Connections[0], "Other");
  EXPECT_EQ(ras.Connections[19], "Line 19");
  for (uintptr_t h : ras.ConnectionHandles) EXPECT_NE(h, 0u);
  // Listing takes two enumeration calls.
  EXPECT_EQ(standin.Count("RasEnumConnectionsA"), 2);
  // Only the first connection's state counts.
  EXPECT_FALSE(ras.IsConnected());
  // Rescripting the first connection's state to 0x2000 makes IsConnected true. HangUp leaves
  // external connections alone because this object dialled nothing.
  Script("external|Other|0x2000\n");
  EXPECT_TRUE(ras.IsConnected());
  EXPECT_FALSE(ras.IsDialed());  // nothing dialled by this object
  EXPECT_EQ(ras.HangUp(), 0);
  EXPECT_EQ(standin.Count("RasHangUpA"), 0);
}

}  // namespace
}  // namespace sievra
