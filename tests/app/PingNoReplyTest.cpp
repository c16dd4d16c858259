// The echo of a host that never answers, under Wine's own icmp.dll: run by
// tools/netns-run in a private network namespace that ignores every echo
// request, so loopback stays silent and the echo runs into its time-out.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/DlgDNS.h"
#include "app/Ping.h"
#include "core/Globals.h"
#include "tests/app/DialogProbe.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"

namespace sievra::test {
namespace {

TEST(PingNoReplyTest, AnUnansweredEchoTimesOutWithNoRoundTrip) {
  TICMP icmp;
  int replies = -1;
  icmp.OnEchoReply = [&](TICMP&, int n) { replies = n; };
  icmp.SetAddress("127.0.0.1");
  icmp.Timeout = 500;
  EXPECT_EQ(icmp.Ping(), 0);
  EXPECT_EQ(replies, 0);
  EXPECT_FALSE(icmp.Answered());
  EXPECT_EQ(icmp.LastError, static_cast<DWORD>(IP_REQ_TIMED_OUT));
  EXPECT_EQ(icmp.RoundTripTime(), 0u);
  // The next echo is judged on its own: still no answer.
  EXPECT_EQ(icmp.Ping(), 0);
  EXPECT_EQ(icmp.LastError, static_cast<DWORD>(IP_REQ_TIMED_OUT));
}

TEST(PingNoReplyTest, TheDialogShowsNoReplyForAHostThatResolvesButIsSilent) {
  TempFolder data;
  SetProgramFolder(data.Path());
  {
    TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
    TDNSDlg dlg;
    dlg.Ping->ICMP().Timeout = 500;
    dlg.Host = "localhost";  // from the namespace's hosts file
    dlg.OnFinished = [&] { PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0); };
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_EQ(WindowText(*dlg.lblStatus), "Done.");
    ASSERT_EQ(dlg.lvDNS->Count(), 1);
    EXPECT_EQ(Cell(*dlg.lvDNS, 0, 0), "localhost");
    EXPECT_EQ(Cell(*dlg.lvDNS, 0, 1), "127.0.0.1");
    EXPECT_EQ(Cell(*dlg.lvDNS, 0, 2), "No reply");
  }
  SetProgramFolder("");
}

}  // namespace
}  // namespace sievra::test
