// The progress dialog of a check for updates by hand on a real window: its
// status texts and Cancel, and a whole check against the scripted FTP
// server whose second file stalls, cancelled through the dialog's button.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <thread>

#include "app/DlgCheckUpdates.h"
#include "app/PgMessages.h"
#include "app/PgUpdates.h"
#include "winlib/Answerer.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "netlib/IdStackWindows.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"
#include "tests/support/TestSupport.h"
#include "winlib/Forms.h"

using namespace sievra;
using sievra::test::TempFolder;
using sievra::test::TServerProcess;

// A fresh dialog shows the locating text, and Status replaces the label's text. One click on
// Cancel sets both Cancelled and the atomic flag that CancelFlag hands out, and it disables the
// button.
TEST(CheckUpdatesDlg, StatusTextsAndCancel) {
  TCheckUpdatesDlg dlg;
  EXPECT_EQ(dlg.Caption(), "Checking for updates...");
  EXPECT_EQ(dlg.lblStatus->Caption(), "Locating updates server...");
  EXPECT_EQ(dlg.btnCancel->Caption(), "Cancel");
  dlg.Show();
  EXPECT_TRUE(dlg.Visible());
  dlg.Status("Downloading number 1 of 2 updates.");
  EXPECT_EQ(dlg.lblStatus->Caption(), "Downloading number 1 of 2 updates.");
  EXPECT_FALSE(dlg.Cancelled());
  // ASSERT stops the test here, so the dereference further down never runs on a null flag.
  ASSERT_NE(dlg.CancelFlag(), nullptr);
  dlg.btnCancel->Click();
  EXPECT_TRUE(dlg.Cancelled());
  EXPECT_TRUE(dlg.CancelFlag()->load());
  EXPECT_FALSE(dlg.btnCancel->Enabled());
}

TEST(CheckUpdatesDlg, CancelPressedWhileAFileStallsAbortsTheCheck) {
  // The Winsock stack has to be installed before TUpdates can open any connection.
  InstallWinsockStack();
  TempFolder tmp;
  TServerProcess server("ftp_scripted.py");
  ASSERT_TRUE(ForceDirectories(server.WorkPath("root")));
  // With AutoSave off, this list is used only to produce, through SaveToString, the text of update
  // 71 with one real sender filter.
  TFilterList one;
  one.AutoSave = false;
  auto f = std::make_unique<TSenderFilter>();
  f->Condition1 = fcEquals;
  f->SetPattern1("a");
  f->Condition2 = fcEndsWith;
  f->SetPattern2("one.com");
  one.Add(std::move(f));
  // The version file names updates 71 and 72. The 4000 'x' bytes of update 72 are never parsed,
  // because the server stalls on that file and the check is cancelled there.
  const std::map<std::string, std::string> files{{"filters.ver", "71\r\n72\r\n"},
                                                 {"0000000071.dat", one.SaveToString(0xff)},
                                                 {"0000000072.dat", std::string(4000, 'x')}};
  for (const auto& [name, data] : files) ASSERT_TRUE(WriteFileBytes(server.WorkPath("root/" + name), data));
  // The scenario makes RETR of 0000000072.dat stall while other files are served. The root is
  // passed as a Unix path because the server is a Python process.
  server.Start({"--scenario", "retr=stall,faultfile=0000000072.dat", "--root", server.UnixPath("root")});

  TMemoryRegistry registry;
  TSettings settings(registry, "");
  // With LastUpdate at 70, both 71 and 72 count as new. It must still read 70 at the end, which
  // shows an aborted check records no progress.
  settings.LastUpdate = 70;
  TUpdates updates(tmp / "Updates");
  updates.Host = "127.0.0.1";
  updates.Port = server.Port();
  updates.VendorDomain = "example.test";
  updates.Settings = &settings;
  // The 30 s time-out is well above the 20 s bound checked after the run, so a result inside that
  // bound can only come from Cancel.
  updates.Timeout = 30000;
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  // The filter file is saved empty, so a count of 0 at the end shows that update 71 was not
  // applied even though it was fetched before the stall.
  filters.Save();

  // Presses Cancel the way a click does, from outside, once the stalled
  // file is being fetched.
  std::atomic<bool> done{false};
  // Only the presser thread writes this vector. The test reads it after join(), which orders the
  // two accesses.
  std::vector<std::string> childTexts;  // as the dialog's children answer while it waits
  std::thread presser([&] {
    // The log is polled in 200 ms slices. The loop also ends once done is set, so the thread
    // cannot wait forever if the check ends before asking for the stalled file.
    while (!done && !server.WaitForLog("RETR 0000000072.dat", 200)) {
    }
    // This 300 ms pause lets the check settle into waiting on the stalled transfer before the
    // dialog is inspected.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HWND dlg = FindWindowA(nullptr, "Checking for updates...");
    // If the dialog window is not found, no child is visited, childTexts stays empty, and the
    // ASSERT after the run fails.
    for (HWND c = dlg ? GetWindow(dlg, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
      char text[64] = "";
      // The dialog's thread is inside RunUpdateCheck. This call gets an answer only if that thread
      // keeps handling messages while it waits for the file; otherwise it gives up after 5 s and
      // leaves the text empty.
      SendMessageTimeoutA(c, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, nullptr);
      childTexts.push_back(text);
    }
    HWND button = dlg ? FindWindowExA(dlg, nullptr, nullptr, "Cancel") : nullptr;
    // The click is posted, not sent, so the dialog's own thread handles it in its message loop and
    // this thread never blocks on it.
    if (button) PostMessageA(button, BM_CLICK, 0, 0);
  });
  int refreshed = 0;
  const auto start = std::chrono::steady_clock::now();
  // The check runs on the test thread and owns the dialog. The refresh callback only counts calls.
  const std::string result = RunUpdateCheck(updates, filters, nullptr, [&] { ++refreshed; }, nullptr);
  // Setting done releases the presser if it is still polling, for example when the check ended
  // early.
  done = true;
  presser.join();
  EXPECT_EQ(result, "Aborted.");
  // The animation plays while the file is waited for.
  ASSERT_FALSE(childTexts.empty());
  EXPECT_EQ(childTexts.front(), "playing");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the time-out
  // An aborted check never asks the caller to refresh its filters.
  EXPECT_EQ(refreshed, 0);
  EXPECT_EQ(filters.Count(), 0u);  // nothing applied
  // Neither the stalled file nor its partial .part download is left in the Updates folder.
  EXPECT_FALSE(FileExists(JoinPath(tmp / "Updates", "0000000072.dat")));
  EXPECT_FALSE(FileExists(JoinPath(tmp / "Updates", "0000000072.dat.part")));
  EXPECT_EQ(settings.LastUpdate, 70);
  // After the abort, the updates object no longer points at a progress dialog and reports itself
  // idle.
  EXPECT_EQ(updates.Progress, nullptr);
  EXPECT_FALSE(updates.IsBusy());
}

namespace {

// Builds a sender filter whose first pattern must equal User and whose second must end with
// Domain. For example, ("a", "one.com") matches user a at one.com.
std::unique_ptr<TFilter> SenderOf(const std::string& User, const std::string& Domain) {
  auto f = std::make_unique<TSenderFilter>();
  f->Condition1 = fcEquals;
  f->SetPattern1(User);
  f->Condition2 = fcEndsWith;
  f->SetPattern2(Domain);
  return f;
}

// The filters are moved into a list that does not save itself. The list's SaveToString text is the
// body of an update file, the same form the first test serves over FTP.
std::string UpdateFile(std::vector<std::unique_ptr<TFilter>> Filters) {
  TFilterList l;
  l.AutoSave = false;
  for (auto& f : Filters) l.Add(std::move(f));
  return l.SaveToString(0xff);
}

}  // namespace

TEST(UpdatesPage, ListsSortsAndRemovesAfterTheQuestion) {
  TempFolder tmp;
  const std::string folder = tmp / "Updates";
  ASSERT_TRUE(ForceDirectories(folder));
  std::vector<std::unique_ptr<TFilter>> first, second;
  first.push_back(SenderOf("a", "one.com"));
  first.push_back(SenderOf("b", "one.com"));
  second.push_back(SenderOf("c", "two.com"));
  // Update 71 carries two filters and update 72 carries one, so ApplyAll adds three filters to the
  // list.
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, UpdateFileName(71)), UpdateFile(std::move(first))));
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, UpdateFileName(72)), UpdateFile(std::move(second))));
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  filters.Save();
  TUpdates updates(folder);
  ASSERT_TRUE(updates.ApplyAll(filters));

  std::vector<std::string> questions;
  // The first question is answered with Cancel, so the first removal is refused.
  int answer = mrCancel;
  // Every modal question goes to this answerer instead of a real box. Its text is recorded and the
  // current answer is returned.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    questions.push_back(q.Text);
    return answer;
  });
  TForm host;
  TUpdatesPg page(host, updates, filters);
  int refreshed = 0;
  page.OnRefreshFilters = [&] { ++refreshed; };
  EXPECT_EQ(page.pnlCaption->Text(), "    Updates");
  ASSERT_EQ(page.lvUpdates->Count(), 2);
  // By number, descending, then ascending on a second click.
  page.lvUpdates->ClickedColumn = 3;
  page.lvUpdates->OnColumnClick();
  // The first column shows the date in the short date format, which here is today's date.
  EXPECT_EQ(page.lvUpdates->Caption(0), FormatDateTime("ddddd", Date()));
  EXPECT_EQ(static_cast<TUpdate*>(page.lvUpdates->Data(0))->Number, 72u);
  page.lvUpdates->OnColumnClick();
  EXPECT_EQ(static_cast<TUpdate*>(page.lvUpdates->Data(0))->Number, 71u);
  // Row 0 is update 71 after the ascending sort, so its two filters fill lvFilters.
  page.lvUpdates->SetItemSelected(0, true);
  page.FillFilters();
  ASSERT_EQ(page.lvFilters->Count(), 2);
  EXPECT_TRUE(page.lvFilters->ItemSelected(0));  // the first filter is selected
  EXPECT_TRUE(page.sbRemove->Enabled());

  // One filter, refused, then confirmed.
  page.sbRemoveClick(true);
  EXPECT_EQ(questions.back(), "Are you sure that you want to delete this filter?");
  EXPECT_EQ(page.lvFilters->Count(), 2);
  answer = mrOk;
  // This time the answer is OK: one filter goes and the page asks for one refresh.
  page.sbRemoveClick(true);
  EXPECT_EQ(page.lvFilters->Count(), 1);
  EXPECT_EQ(refreshed, 1);
  // The whole update: its filters go, the update stays listed.
  page.sbRemoveClick(false);
  EXPECT_EQ(questions.back(), "Are you sure that you want to delete all filters from this update?");
  EXPECT_EQ(page.lvUpdates->Count(), 2);
  EXPECT_EQ(page.lvFilters->Count(), 0);
  EXPECT_FALSE(page.sbRemove->Enabled());
  EXPECT_EQ(refreshed, 2);
  // The list had three filters and lost update 71's two, which leaves 3 - 2 = 1.
  EXPECT_EQ(filters.Count(), 1u);  // update 72's filter alone
  // Reading the file back shows that the removals were saved to disk, not only made in memory.
  TFilterList saved;
  saved.FileName = filters.FileName;
  saved.LoadFromFile();
  EXPECT_EQ(saved.Count(), 1u);
  // Clearing the answerer lets later tests get real boxes again.
  SetModalAnswerer(nullptr);
}

// A check by hand from the page: the update list shows the hourglass while
// the check runs (here seen as the new filters are listed, at its end) and
// its own cursor again afterwards.
TEST(UpdatesPage, TheListShowsTheHourglassWhileTheCheckRuns) {
  InstallWinsockStack();
  TempFolder tmp;
  TServerProcess server("ftp_scripted.py");
  ASSERT_TRUE(ForceDirectories(server.WorkPath("root")));
  std::vector<std::unique_ptr<TFilter>> one;
  one.push_back(SenderOf("a", "one.com"));
  // The server offers a single update, number 71, which is newer than the LastUpdate of 70 set
  // below.
  ASSERT_TRUE(WriteFileBytes(server.WorkPath("root/filters.ver"), "71\r\n71\r\n"));
  ASSERT_TRUE(WriteFileBytes(server.WorkPath("root/0000000071.dat"), UpdateFile(std::move(one))));
  server.Start({"--root", server.UnixPath("root")});
  TMemoryRegistry registry;
  TSettings settings(registry, "");
  settings.LastUpdate = 70;
  TUpdates updates(tmp / "Updates");
  updates.Host = "127.0.0.1";
  updates.Port = server.Port();
  updates.VendorDomain = "example.test";
  updates.Settings = &settings;
  updates.Timeout = 10000;
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  filters.Save();
  std::vector<std::string> boxes;
  // Every box is answered with OK and its text recorded. The check is expected to report exactly
  // one result box.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    boxes.push_back(q.Text);
    return mrOk;
  });
  TForm host;
  TUpdatesPg page(host, updates, filters);
  // IDC_WAIT is a shared system cursor, so this handle compares equal to whatever the list sets
  // when it shows the hourglass.
  const HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  // What the list's window sets when the mouse is over it.
  auto cursorOver = [&] {
    SetCursor(nullptr);
    const HWND lv = page.lvUpdates->Handle();
    SendMessageA(lv, WM_SETCURSOR, reinterpret_cast<WPARAM>(lv), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  HCURSOR during = nullptr;
  int refreshed = 0;
  // The page calls this while the check is still running, near its end, so the cursor is sampled
  // during the check.
  page.OnRefreshFilters = [&] {
    ++refreshed;
    during = cursorOver();
  };
  // The whole check runs synchronously inside the click handler, FTP transfer and result box
  // included.
  page.sbCheckClick();
  SetModalAnswerer(nullptr);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(during, wait);
  // Once the check is over, the list no longer sets the hourglass.
  EXPECT_NE(cursorOver(), wait);
  EXPECT_EQ(boxes, std::vector<std::string>{"1 new filter updates have been downloaded and processed."});
  EXPECT_EQ(filters.Count(), 1u);
}
