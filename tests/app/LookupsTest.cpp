// ICMP echo, host look-ups and the domain look-up dialog under Wine: Wine's
// own icmp.dll answering on loopback, injected echo functions for the odd
// statuses and the failures of binding, asynchronous look-ups with their
// cancel, and the dialog run, cancelled three ways.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/DlgDNS.h"
#include "app/Ping.h"
#include "core/Globals.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/app/DialogProbe.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra::test {
namespace {

// ---- an echo function of our own ----

struct TEchoScript {
  // Each field scripts FakeEcho: Replies is its return value, Status and RoundTrip go into the
  // reply only when Replies is nonzero, and Error becomes the thread's last error.
  DWORD Replies = 1;
  ULONG Status = IP_SUCCESS;
  ULONG RoundTrip = 7;
  DWORD Error = 0;
  // What the echo was given.
  std::string Request;
  // ReplySize, Ttl and Timeout record what the last echo was given, for the tests to compare with
  // TICMP's settings.
  DWORD ReplySize = 0;
  UCHAR Ttl = 0;
  DWORD Timeout = 0;
  // Counts FakeClose calls, so a test can tell whether TICMP closed its handle and how often.
  int Closed = 0;
  // Makes FakeCreate return INVALID_HANDLE_VALUE, the path to "Unable to get ICMP handle."
  bool NoHandle = false;
};
// Shared by the fakes and the tests; each test or case resets it with g_echo = {} before use, so
// no script leaks between cases.
TEchoScript g_echo;

// The handle value is only passed back to FakeEcho and FakeClose, which ignore it; it just has to
// differ from INVALID_HANDLE_VALUE.
HANDLE WINAPI FakeCreate() { return g_echo.NoHandle ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(0x1234); }
BOOL WINAPI FakeClose(HANDLE) {
  ++g_echo.Closed;
  return TRUE;
}
DWORD WINAPI FakeEcho(HANDLE, IPAddr, LPVOID Request, WORD Size, PIP_OPTION_INFORMATION Options, LPVOID Reply,
                      DWORD ReplySize, DWORD Timeout) {
  // The request is copied with its given size, so 100 blanks arrive as a 100-character string and
  // size 0 as "".
  g_echo.Request.assign(static_cast<const char*>(Request), Size);
  g_echo.ReplySize = ReplySize;
  g_echo.Ttl = Options ? Options->Ttl : 0;
  g_echo.Timeout = Timeout;
  // With no replies the buffer stays untouched, so TICMP must judge the case by the return value
  // and last error alone.
  if (g_echo.Replies) {
    auto* r = static_cast<ICMP_ECHO_REPLY*>(Reply);
    *r = {};
    r->Status = g_echo.Status;
    r->RoundTripTime = g_echo.RoundTrip;
  }
  // Set last, just before returning, so the last error TICMP reads is the scripted one.
  SetLastError(g_echo.Error);
  return g_echo.Replies;
}

// Marked loaded with all three entry points; the binding test removes SendEcho from this to reach
// "icmp.dll is not valid."
TIcmpApi FakeApi() {
  TIcmpApi a;
  a.Loaded = true;
  a.CreateFile = &FakeCreate;
  a.CloseHandle = &FakeClose;
  a.SendEcho = &FakeEcho;
  return a;
}

// Installs the loader for one scope and clears it on destruction, so the fake does not outlive the
// test even when an assertion returns early.
struct TLoaderScope {
  explicit TLoaderScope(TIcmpLoader L) { SetIcmpLoader(std::move(L)); }
  ~TLoaderScope() { SetIcmpLoader(nullptr); }
};

void PumpFor(DWORD Ms) {
  const DWORD end = GetTickCount() + Ms;
  // The signed difference survives GetTickCount wrapping: with end = 10 after the wrap and now =
  // 0xFFFFFFF0, end - now is 26, still positive.
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    Application().ProcessMessages();
    // A short sleep keeps the loop from spinning while Wine posts its messages.
    Sleep(5);
  }
}

// ---- TICMP ----

TEST(ICMPTest, LoopbackAnswersThroughWinesIcmpDll) {
  TICMP icmp;
  std::vector<std::string> shown;
  int requests = 0, replies = -1;
  icmp.OnDisplay = [&](TICMP&, const std::string& t) { shown.push_back(t); };
  icmp.OnEchoRequest = [&](TICMP&) { ++requests; };
  icmp.OnEchoReply = [&](TICMP&, int n) { replies = n; };
  icmp.SetAddress("127.0.0.1");
  // Ping returns the number of replies; LastError is printed to explain a failure.
  ASSERT_EQ(icmp.Ping(), 1) << "LastError " << icmp.LastError;
  EXPECT_TRUE(icmp.Answered());
  EXPECT_EQ(icmp.LastError, 0u);
  EXPECT_LE(icmp.RoundTripTime(), 1000u);  // loopback: 0 or 1 ms
  EXPECT_EQ(icmp.IP, "127.0.0.1");
  EXPECT_EQ(icmp.HostName, "127.0.0.1");
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(replies, 1);
  // A successful ping displays no text at all.
  EXPECT_TRUE(shown.empty());

  // A name resolves first; an empty address is no address.
  icmp.SetAddress("localhost");
  // Setting a new address clears Resolved until the next Ping resolves the name.
  EXPECT_FALSE(icmp.Resolved);
  EXPECT_EQ(icmp.Ping(), 1);
  EXPECT_TRUE(icmp.Resolved);
  EXPECT_EQ(icmp.IP, "127.0.0.1");
  icmp.SetAddress("");
  EXPECT_EQ(icmp.Ping(), 0);
  EXPECT_EQ(icmp.LastError, IcmpInvalidAddress);
  EXPECT_FALSE(icmp.Answered());
  EXPECT_EQ(shown, (std::vector<std::string>{"Unable to resolve ", "Invalid address."}));
}

TEST(ICMPTest, OnlyAReplyWithStatusZeroIsAnAnswer) {
  TLoaderScope loader(&FakeApi);
  struct Case {
    DWORD replies;
    ULONG status;
    DWORD error;
    bool answered;
    DWORD lastError;
  } cases[] = {
      {1, IP_SUCCESS, 0, true, 0},
      {1, IP_DEST_HOST_UNREACHABLE, 0, false, IP_DEST_HOST_UNREACHABLE},
      {1, IP_TTL_EXPIRED_TRANSIT, 0, false, IP_TTL_EXPIRED_TRANSIT},
      {0, 0, IP_REQ_TIMED_OUT, false, IP_REQ_TIMED_OUT},
      {0, 0, 0, false, IP_REQ_TIMED_OUT},  // no reply and no error still is no answer
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh script and a fresh TICMP, so statuses do not carry over.
    g_echo = {};
    g_echo.Replies = c.replies;
    g_echo.Status = c.status;
    g_echo.Error = c.error;
    TICMP icmp;
    icmp.SetAddress("192.0.2.1");
    // The return value follows the scripted reply count even when the status makes it no answer.
    EXPECT_EQ(icmp.Ping(), static_cast<int>(c.replies));
    EXPECT_EQ(icmp.Answered(), c.answered) << c.status;
    EXPECT_EQ(icmp.LastError, c.lastError) << c.status;
  }
}

TEST(ICMPTest, TheEchoGetsBlanksTheOptionsAndARoomyReplyBuffer) {
  TLoaderScope loader(&FakeApi);
  g_echo = {};
  {
    TICMP icmp;
    icmp.SetAddress("192.0.2.1");
    icmp.Size = 100;
    icmp.TTL = 9;
    icmp.Timeout = 1500;
    icmp.Ping();
    EXPECT_EQ(g_echo.Request, std::string(100, ' '));
    // The reply buffer is Size plus one ICMP_ECHO_REPLY plus 8 bytes: 100 +
    // sizeof(ICMP_ECHO_REPLY) + 8 here.
    EXPECT_EQ(g_echo.ReplySize, 100 + sizeof(ICMP_ECHO_REPLY) + 8);
    EXPECT_EQ(g_echo.Ttl, 9);
    EXPECT_EQ(g_echo.Timeout, 1500u);
    // Out-of-range settings are held to what the echo can carry.
    icmp.Size = -5;
    icmp.TTL = 1000;
    icmp.Timeout = -1;
    icmp.Ping();
    EXPECT_EQ(g_echo.Request, "");
    EXPECT_EQ(g_echo.ReplySize, sizeof(ICMP_ECHO_REPLY) + 8);
    EXPECT_EQ(g_echo.Ttl, 255);
    EXPECT_EQ(g_echo.Timeout, 0u);
  }
  // Two pings, one close: the handle is closed only when TICMP is destroyed at the end of the
  // block.
  EXPECT_EQ(g_echo.Closed, 1);
}

TEST(ICMPTest, BindingFailuresRaiseTheirTexts) {
  struct Case {
    TIcmpApi (*make)();
    const char* text;
  } cases[] = {
      {[] { return TIcmpApi{}; }, "Unable to load icmp.dll."},
      {[] {
         TIcmpApi a = FakeApi();
         a.SendEcho = nullptr;
         return a;
       },
       "icmp.dll is not valid."},
      {[] {
         // The flag is set only when this loader runs, which is after the reset at the loop's top,
         // so it survives.
         g_echo.NoHandle = true;
         return FakeApi();
       },
       "Unable to get ICMP handle."},
  };
  for (const Case& c : cases) {
    g_echo = {};
    TLoaderScope loader(c.make);
    try {
      TICMP icmp;
      // Reached only when construction did not throw.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const TICMPException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // A failed binding closes no handle, not even in the NoHandle case.
    EXPECT_EQ(g_echo.Closed, 0);
  }
}

// ---- TPing ----

class PingTest : public ::testing::Test {
protected:
  TForm form;
  // Declared after form, so form exists when TPing is built from it.
  TPing ping{form};
  std::vector<int> errors;
  void SetUp() override {
    ping.OnDnsLookupDone = [this](TPing&, int e) { errors.push_back(e); };
  }
  // At most 1000 rounds of at least 5 ms each, about five seconds or more, before giving up.
  void WaitDone() {
    for (int i = 0; i < 1000 && !ping.Done; ++i) {
      Application().ProcessMessages();
      Sleep(5);
    }
  }
};

TEST_F(PingTest, ADottedAddressAnswersAtOnceANameLater) {
  // A dotted address is answered inside the call, with error 0, without waiting for messages.
  ping.DnsLookup("127.0.0.1");
  EXPECT_TRUE(ping.Done);
  EXPECT_EQ(ping.IP, "127.0.0.1");
  EXPECT_EQ(errors, std::vector<int>{0});
  ping.DnsLookup("localhost");
  EXPECT_FALSE(ping.Done);
  EXPECT_TRUE(ping.Pending());
  WaitDone();
  ASSERT_TRUE(ping.Done);
  EXPECT_EQ(ping.IP, "127.0.0.1");
  EXPECT_EQ(errors, (std::vector<int>{0, 0}));
  EXPECT_FALSE(ping.Pending());
}

TEST_F(PingTest, ACancelAnswersAtOnceAndTheLateAnswerIsDropped) {
  ping.DnsLookup("localhost");
  // The cancel reports DnsLookupCancelled at once and sets Done, before any answer arrives.
  ping.CancelDnsLookup();
  EXPECT_TRUE(ping.Done);
  EXPECT_EQ(errors, std::vector<int>{DnsLookupCancelled});
  PumpFor(300);  // the answer Wine still posts
  EXPECT_EQ(errors, std::vector<int>{DnsLookupCancelled});
  EXPECT_EQ(ping.IP, "");
  // A look-up still pending when its TPing goes: the answer finds nobody.
  {
    // Destroyed with its look-up pending; the later PumpFor delivers that answer, which must reach
    // neither this callback nor ping.
    TPing other(form);
    int calls = 0;
    other.OnDnsLookupDone = [&](TPing&, int) { ++calls; };
    other.DnsLookup("localhost");
  }
  PumpFor(300);
  ping.DnsLookup("localhost");
  WaitDone();
  EXPECT_EQ(errors.back(), 0);
}

// ---- the dialog ----

class DNSDlgTest : public ::testing::Test {
protected:
  TempFolder data;
  // Lookups.txt is looked for in the program folder, so pointing it at the empty temp folder
  // leaves Prefixes empty.
  void SetUp() override { SetProgramFolder(data.Path()); }
  void TearDown() override { SetProgramFolder(""); }

  std::vector<std::string> Rows(const TDNSDlg& d) {
    std::vector<std::string> r;
    for (int i = 0; i < d.lvDNS->Count(); ++i)
      r.push_back(Cell(*d.lvDNS, i, 0) + " | " + Cell(*d.lvDNS, i, 1) + " | " + Cell(*d.lvDNS, i, 2));
    return r;
  }
};

TEST_F(DNSDlgTest, AnAddressIsReplacedByItsNameLookedUpAndPinged) {
  // Every modal question the dialog asks gets std::nullopt.
  TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
  TDNSDlg dlg;
  dlg.Host = "127.0.0.1";
  EXPECT_TRUE(dlg.Prefixes.Empty());  // no "Lookups.txt" here
  EXPECT_EQ(WindowText(*dlg.lblStatus), "Checking...");
  EXPECT_EQ(WindowText(*dlg.btnClose), "&Cancel");
  std::string status, button;
  dlg.OnFinished = [&] {
    status = WindowText(*dlg.lblStatus);
    button = WindowText(*dlg.btnClose);
    // Posted rather than sent, so the click is handled by the modal loop after OnFinished returns.
    PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
  };
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(status, "Done.");
  EXPECT_EQ(button, "&Close");
  EXPECT_EQ(dlg.Host, "localhost");
  ASSERT_EQ(dlg.lvDNS->Count(), 1);
  EXPECT_EQ(Cell(*dlg.lvDNS, 0, 0), "localhost");
  EXPECT_EQ(Cell(*dlg.lvDNS, 0, 1), "127.0.0.1");
  const std::string time = Cell(*dlg.lvDNS, 0, 2);
  // A loopback echo: a time of a few milliseconds (a loaded machine may
  // take more than 1), never "No reply".
  ASSERT_GT(time.size(), 3u) << time;
  EXPECT_EQ(time.substr(time.size() - 3), " ms") << time;
  const std::string ms = time.substr(0, time.size() - 3);
  // One to three digits before " ms".
  EXPECT_TRUE(!ms.empty() && ms.size() <= 3 && ms.find_first_not_of("0123456789") == std::string::npos) << time;
  EXPECT_FALSE(dlg.Cancelled);
}

TEST_F(DNSDlgTest, CancelEscapeAndTheCloseBoxStopTheLookUpsButNotTheDialog) {
  // Two prefixes, so look-ups would go on after the first row unless cancelled.
  ASSERT_TRUE(WriteFileBytes(data / "Lookups.txt", "www.\r\nmail.\r\n"));
  enum How { kButton, kEscape, kCloseBox };
  for (How how : {kButton, kEscape, kCloseBox}) {
    TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
    TDNSDlg dlg;
    EXPECT_EQ(dlg.Prefixes.Count(), 2u);
    dlg.Host = "localhost";
    bool visibleAfterCancel = false;
    // The first row added triggers the cancel by the chosen route.
    dlg.OnRowAdded = [&](int) {
      if (how == kButton) PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
      if (how == kEscape) {
        // The button takes the focus first, as a user pressing Escape would find it.
        dlg.btnClose->SetFocus();
        PostMessageA(dlg.btnClose->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
      }
      if (how == kCloseBox) PostMessageA(dlg.Handle(), WM_CLOSE, 0, 0);
    };
    // OnFinished still runs after a cancel, with the dialog shown; its click then closes it with
    // mrOk.
    dlg.OnFinished = [&] {
      visibleAfterCancel = IsWindowVisible(dlg.Handle()) != 0;
      PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
    };
    EXPECT_EQ(dlg.ShowModal(), mrOk) << how;
    EXPECT_TRUE(dlg.Cancelled) << how;
    EXPECT_TRUE(visibleAfterCancel) << how;
    EXPECT_EQ(WindowText(*dlg.lblStatus), "Aborted.") << how;
    ASSERT_EQ(dlg.lvDNS->Count(), 1) << how;
    // The row's address cell stays empty because its look-up was cancelled.
    EXPECT_EQ(Cell(*dlg.lvDNS, 0, 1), "") << how;
    PumpFor(100);  // the late answer goes nowhere
  }
}

}  // namespace
}  // namespace sievra::test
