// Host look-ups through the system resolver under Wine, run by
// tools/netns-run in a private network namespace where dnsmasq answers the
// names of lookups-dns.conf on 127.0.0.1:53 (every other name does not
// exist), the names under silent.test are never answered and those under
// late.test are answered 0.4 s late (127.0.0.77): names, reverse look-ups,
// no such name, the resolver's time-out and answers that come after a
// cancel, in TICMP, TPing and the domain look-up dialog, and the complaint
// dialog's "&Look up" of a domain entry.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/DlgComplain.h"
#include "app/DlgDNS.h"
#include "app/Ping.h"
#include "core/Globals.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/app/DialogProbe.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra::test {
namespace {

// A round-trip time as the dialog shows it ("0 ms"; a loaded machine may
// take a few).
bool IsLoopbackTime(const std::string& Time) {
  return Time.size() > 3 && Time.compare(Time.size() - 3, 3, " ms") == 0 &&
         IsAllDigits(Time.substr(0, Time.size() - 3));
}

struct TNameCase {
  const char* name;
  int error;       // 0: answered
  const char* ip;  // when answered
};
const TNameCase kNames[] = {
    {"host.sievra.test", 0, "127.0.0.7"},
    {"WWW.Sievra.Test", 0, "127.0.0.8"},  // names are not case-sensitive
    {" mail.sievra.test ", 0, "127.0.0.9"},
    {"none.sievra.test", WSAHOST_NOT_FOUND, ""},
    {"elsewhere.example", WSAHOST_NOT_FOUND, ""},
    {"never.silent.test", WSATRY_AGAIN, ""},  // after the resolver's one second
};

TEST(DnsResolverTest, TICMPResolvesNamesAndReportsTheResolversErrors) {
  for (const TNameCase& c : kNames) {
    TICMP icmp;
    std::vector<std::string> shown;
    icmp.OnDisplay = [&](TICMP&, const std::string& t) { shown.push_back(t); };
    icmp.SetAddress(c.name);
    const bool resolved = icmp.ResolveAddress();
    EXPECT_EQ(resolved, c.error == 0) << c.name;
    if (resolved) {
      EXPECT_EQ(icmp.IP, c.ip) << c.name;
      EXPECT_EQ(LowerCase(icmp.HostName), LowerCase(Trim(c.name))) << c.name;
      EXPECT_TRUE(shown.empty()) << c.name;
      // The loopback range answers the echo in this namespace.
      EXPECT_EQ(icmp.Ping(), 1) << c.name;
      EXPECT_TRUE(icmp.Answered()) << c.name;
    } else {
      EXPECT_EQ(icmp.LastError, static_cast<DWORD>(c.error)) << c.name;
      EXPECT_EQ(shown, std::vector<std::string>{std::string("Unable to resolve ") + c.name}) << c.name;
      EXPECT_EQ(icmp.Ping(), 0) << c.name;
      EXPECT_EQ(icmp.LastError, IcmpInvalidAddress) << c.name;
    }
  }
}

TEST(DnsResolverTest, TPingAnswersEachNameByItsMessage) {
  TForm form;
  TPing ping(form);
  int error = -1;
  ping.OnDnsLookupDone = [&](TPing&, int e) { error = e; };
  for (const TNameCase& c : kNames) {
    error = -1;
    ping.DnsLookup(c.name);
    ASSERT_FALSE(ping.Done) << c.name;  // a name is answered later
    for (int i = 0; i < 1000 && !ping.Done; ++i) {
      Application().ProcessMessages();
      Sleep(5);
    }
    ASSERT_TRUE(ping.Done) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(ping.IP, c.ip) << c.name;
    EXPECT_FALSE(ping.Pending()) << c.name;
  }
}

// Pumps messages until every asynchronous look-up has had its answer (or
// the time runs out): true when none is left.
bool DrainLookUps(DWORD Ms) {
  const DWORD end = GetTickCount() + Ms;
  while (PendingDnsLookups() > 0 && static_cast<LONG>(end - GetTickCount()) > 0) {
    Application().ProcessMessages();
    Sleep(5);
  }
  return PendingDnsLookups() == 0;
}

TEST(DnsResolverTest, AnAnswerThatComesAfterACancelIsDroppedAndFreesItsBuffer) {
  ASSERT_TRUE(DrainLookUps(3000));
  TForm form;
  std::vector<int> events;
  {
    // Not cancelled, the late server's answer is taken.
    TPing ping(form);
    ping.OnDnsLookupDone = [&](TPing&, int e) { events.push_back(e); };
    ping.DnsLookup("first.late.test");
    ASSERT_TRUE(DrainLookUps(3000));
    EXPECT_EQ(events, std::vector<int>{0});
    EXPECT_EQ(ping.IP, "127.0.0.77");
  }
  {
    // Cancelled, then another name on the same TPing: the first answer,
    // which comes while the second waits, neither ends the second nor sets
    // its address.
    std::vector<std::string> ends;
    TPing ping(form);
    ping.OnDnsLookupDone = [&](TPing& p, int e) { ends.push_back(std::to_string(e) + " " + p.IP); };
    ping.DnsLookup("second.late.test");
    ping.CancelDnsLookup();
    EXPECT_TRUE(ping.Done);
    EXPECT_FALSE(ping.Pending());
    EXPECT_EQ(PendingDnsLookups(), 1);  // its buffer is still the resolver's
    ping.DnsLookup("third.late.test");
    ASSERT_TRUE(DrainLookUps(3000));
    EXPECT_EQ(ends, (std::vector<std::string>{"10004 ", "0 127.0.0.77"}));
    EXPECT_EQ(ping.IP, "127.0.0.77");
  }
  {
    // Cancelled and freed before the answer: the answer finds its buffer,
    // frees it and reaches no one.
    events.clear();
    {
      auto ping = std::make_unique<TPing>(form);
      ping->OnDnsLookupDone = [&](TPing&, int e) { events.push_back(e); };
      ping->DnsLookup("fourth.late.test");
      ping->CancelDnsLookup();
    }
    {
      TPing pending(form);  // freed with its look-up still running
      pending.OnDnsLookupDone = [&](TPing&, int e) { events.push_back(e); };
      pending.DnsLookup("fifth.late.test");
    }
    EXPECT_EQ(PendingDnsLookups(), 2);
    EXPECT_TRUE(DrainLookUps(3000));
    EXPECT_EQ(events, std::vector<int>{DnsLookupCancelled});
  }
}

TEST(DnsResolverTest, ReverseLookUpsGiveTheRecordsNameOrKeepTheAddress) {
  struct Case {
    const char* ip;
    const char* name;
  } cases[] = {
      {"127.0.0.7", "host.sievra.test"},
      {"127.0.0.9", "mail.sievra.test"},
      {"127.0.0.1", "localhost"},  // from the namespace's hosts file
      {"127.0.0.66", "127.0.0.66"},  // no record: the address stays
      {"not.an.address", "not.an.address"},
  };
  for (const Case& c : cases) {
    std::string name;
    ReverseLookupHost(c.ip, name);
    EXPECT_EQ(name, c.name) << c.ip;
  }
}

class DnsDialogTest : public ::testing::Test {
protected:
  TempFolder data;
  void SetUp() override { SetProgramFolder(data.Path()); }
  void TearDown() override { SetProgramFolder(""); }

  static std::vector<std::string> Rows(const TDNSDlg& d) {
    std::vector<std::string> r;
    for (int i = 0; i < d.lvDNS->Count(); ++i) {
      std::string time = Cell(*d.lvDNS, i, 2);
      if (IsLoopbackTime(time)) time = "<ms>";
      r.push_back(Cell(*d.lvDNS, i, 0) + " | " + Cell(*d.lvDNS, i, 1) + " | " + time);
    }
    return r;
  }
};

TEST_F(DnsDialogTest, AnAddressBecomesItsNameAndEachServiceNameIsLookedUpAndPinged) {
  ASSERT_TRUE(WriteFileBytes(data / "Lookups.txt", "www.\r\nmail.\r\nftp.\r\n"));
  TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
  TDNSDlg dlg;
  dlg.Host = "127.0.0.7";
  std::string status;
  dlg.OnFinished = [&] {
    status = WindowText(*dlg.lblStatus);
    PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
  };
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(status, "Done.");
  EXPECT_EQ(dlg.Host, "host.sievra.test");
  EXPECT_EQ(Rows(dlg), (std::vector<std::string>{
                           "host.sievra.test | 127.0.0.7 | <ms>",
                           "www.sievra.test | 127.0.0.8 | <ms>",
                           "mail.sievra.test | 127.0.0.9 | <ms>",
                           "ftp.sievra.test | Unknown | ",
                       }));
}

TEST_F(DnsDialogTest, ANameNeverAnsweredEndsAsUnknownAndCancelStopsTheWait) {
  TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
  {
    TDNSDlg dlg;
    dlg.Host = "never.silent.test";
    dlg.OnFinished = [&] { PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0); };
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_FALSE(dlg.Cancelled);
    EXPECT_EQ(WindowText(*dlg.lblStatus), "Done.");
    EXPECT_EQ(Rows(dlg), std::vector<std::string>{"never.silent.test | Unknown | "});
  }
  {
    // Cancel pressed while the resolver still waits: the dialog stops
    // waiting at once, stays open, and the late answer goes nowhere.
    ASSERT_TRUE(WriteFileBytes(data / "Lookups.txt", "www.\r\n"));
    TDNSDlg dlg;
    dlg.Host = "never.silent.test";
    std::thread presser;
    dlg.OnRowAdded = [&](int Row) {
      if (Row != 0) return;
      HWND button = dlg.btnClose->Handle();
      presser = std::thread([button] {
        Sleep(50);
        PostMessageA(button, BM_CLICK, 0, 0);
      });
    };
    dlg.OnFinished = [&] { PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0); };
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    presser.join();
    EXPECT_TRUE(dlg.Cancelled);
    EXPECT_EQ(WindowText(*dlg.lblStatus), "Aborted.");
    // One row, its look-up dropped before the resolver gave up (else it
    // would read "Unknown"); the prefix's name was never tried.
    EXPECT_EQ(Rows(dlg), std::vector<std::string>{"never.silent.test |  | "});
    const DWORD end = GetTickCount() + 1500;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
      Application().ProcessMessages();
      Sleep(10);
    }
  }
}

TEST_F(DnsDialogTest, AnAnswerThatComesAfterCancelAndAfterTheDialogIsDropped) {
  TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
  ASSERT_TRUE(WriteFileBytes(data / "Lookups.txt", "www.\r\n"));
  ASSERT_TRUE(DrainLookUps(3000));
  std::thread presser;
  {
    auto dlg = std::make_unique<TDNSDlg>();
    dlg->Host = "slow.late.test";
    dlg->OnRowAdded = [&](int Row) {
      if (Row != 0) return;
      HWND button = dlg->btnClose->Handle();
      presser = std::thread([button] {
        Sleep(50);
        PostMessageA(button, BM_CLICK, 0, 0);
      });
    };
    dlg->OnFinished = [&] { PostMessageA(dlg->btnClose->Handle(), BM_CLICK, 0, 0); };
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    presser.join();
    EXPECT_TRUE(dlg->Cancelled);
    EXPECT_EQ(WindowText(*dlg->lblStatus), "Aborted.");
    // Cancelled before the 0.4 s answer: the row has no address.
    EXPECT_EQ(Rows(*dlg), std::vector<std::string>{"slow.late.test |  | "});
    EXPECT_EQ(PendingDnsLookups(), 1);
  }
  // The dialog is gone; its look-up's answer still comes, and is dropped.
  EXPECT_TRUE(DrainLookUps(3000));
}

// "&Look up" on the complaint dialog's Domains page: a dotted address that
// the look-up names becomes that name in the list and in the complaint,
// its administrator entries and marks kept; no name, or a Cancel, leaves
// the entry as it was.
TEST_F(DnsDialogTest, LookUpOnADomainEntryNamesADottedAddressUnlessCancelledOrUnnamed) {
  struct Case {
    const char* address;
    bool cancel;
    const char* after;
  } cases[] = {
      {"127.0.0.7", false, "host.sievra.test"},
      {"127.0.0.66", false, "127.0.0.66"},  // no record
      {"127.0.0.7", true, "127.0.0.7"},
  };
  for (const Case& c : cases) {
    TEmail spam;
    spam.Headers.Add("Received: from relay.spam-host.example ([127.0.0.7]) by mx.home.example");
    spam.Headers.Add("Received: from other.spam-host.example ([127.0.0.66]) by relay.spam-host.example");
    spam.Headers.Add("Subject: Cheap offer");
    spam.ParseHeaderFields();
    TComplaint complaint;
    complaint.SetMessage(&spam);
    TTemplates templates;
    TRecentComplaints recent;
    std::string listed, inComplaint, entry;
    bool marks = false, cancelled = false;
    TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
      if (q.Name == "TDNSDlg") {
        auto* dns = static_cast<TDNSDlg*>(q.Form);
        if (c.cancel) dns->OnRowAdded = [dns](int) { PostMessageA(dns->btnClose->Handle(), BM_CLICK, 0, 0); };
        dns->OnFinished = [dns, &cancelled] {
          cancelled = dns->Cancelled;
          PostMessageA(dns->btnClose->Handle(), BM_CLICK, 0, 0);
        };
        return std::nullopt;
      }
      if (q.Name != "TComplainDlg") return mrCancel;
      auto* d = static_cast<TComplainDlg*>(q.Form);
      int i = d->lbDomains->Count() - 1;
      while (i >= 0 && d->lbDomains->Item(i) != c.address) --i;
      if (i < 0) return mrCancel;
      d->lbDomains->SetItemIndex(i);
      d->SelectDomain();
      d->Model.SetChecked(i, 0, false);
      d->Model.SetChecked(i, 2, true);
      d->LookUpDomain();
      listed = d->lbDomains->Item(i);
      inComplaint = complaint.Domains[static_cast<size_t>(i)];
      entry = d->Model.EntryAddress(i, 2);
      marks = !d->Model.Checked(i, 0) && d->Model.Checked(i, 2) && d->lbDomains->ItemIndex() == i;
      return mrCancel;
    });
    TComplainDlg dlg(complaint, templates, recent);
    dlg.ShowModal();
    EXPECT_EQ(listed, c.after) << c.address << " " << c.cancel;
    EXPECT_EQ(inComplaint, c.after) << c.address << " " << c.cancel;
    EXPECT_EQ(entry, std::string("webmaster@") + c.after) << c.address << " " << c.cancel;
    EXPECT_TRUE(marks) << c.address << " " << c.cancel;
    EXPECT_EQ(cancelled, c.cancel) << c.address;
  }
}

// Names with odd characters, as a spam hands them to the dialog: each is
// looked up as it is, shown as plain text, and ends as "Unknown"; what
// passes as a mail domain also gets its service names; a name spanning
// lines is not looked up.
TEST_F(DnsDialogTest, NamesWithOddCharactersAreShownAsTextAndEndAsUnknown) {
  ASSERT_TRUE(WriteFileBytes(data / "Lookups.txt", "www.\r\n"));
  TAnswererScope answer([](const TModalQuestion&) { return std::nullopt; });
  const std::string longLabel(70, 'a');
  struct Case {
    std::string host;
    std::vector<std::string> rows;
  } cases[] = {
      {"<b>shop</b>.example", {"<b>shop</b>.example | Unknown | "}},
      {"spam\xE9\xFF.example", {"spam\xE9\xFF.example | Unknown | "}},
      {"two words.example", {"two words.example | Unknown | "}},
      {"%s%n%x.example", {"%s%n%x.example | Unknown | ", "www.%s%n%x.example | Unknown | "}},
      {"dots..example", {"dots..example | Unknown | "}},
      {longLabel + ".example", {longLabel + ".example | Unknown | ", "www." + longLabel + ".example | Unknown | "}},
      {"mail.\r\nexample.com", {}},
  };
  for (const Case& c : cases) {
    TDNSDlg dlg;
    dlg.Host = c.host;
    std::string status;
    dlg.OnFinished = [&] {
      status = WindowText(*dlg.lblStatus);
      PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
    };
    EXPECT_EQ(dlg.ShowModal(), mrOk) << c.host;
    EXPECT_EQ(status, "Done.") << c.host;
    EXPECT_EQ(Rows(dlg), c.rows) << c.host;
  }
}

}  // namespace
}  // namespace sievra::test
