// The real Sievra.exe under Wine showing a large HTML message of ordinary
// paragraphs: fetched at the start-up check from the scripted POP3 server,
// selected on the Inbox page. A message of about a megabyte is shown whole:
// the page shows no notice of a message cut short; one of several
// megabytes is cut at the document's memory budget, and the page says so.
// Each leaves a screenshot of the view's last page.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/Clipboard.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// The notice the message page shows under a message that could not be
// shown whole.
const char* const kIncomplete =
    "This message could not be shown whole: what follows a fault in it is missing. View details shows its text.";
const char* const kLastWords = "Closing paragraph of the newsletter";

// An HTML message whose body is about Bytes of paragraphs of forty
// characters a line, the last one kLastWords.
std::string Newsletter(size_t Bytes) {
  std::string body = "<html><body>\r\n";
  for (int i = 0; body.size() < Bytes; ++i) {
    char line[64];
    snprintf(line, sizeof line, "<p>Item %06d of the weekly news letter.\r\n", i);
    body += line;
  }
  body += std::string("<p>") + kLastWords + "\r\n</body></html>\r\n";
  return "From: News Letter <news@newsletter.org>\r\n"
         "To: ann@home.net\r\n"
         "Subject: Weekly news\r\n"
         "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
         "Message-ID: <weekly@newsletter.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=us-ascii\r\n"
         "\r\n" +
         body;
}

struct TLargeCase {
  const char* Name;
  size_t Bytes;
  bool Whole;
};

class LargeMailDriver : public ::testing::TestWithParam<TLargeCase> {
protected:
  ~LargeMailDriver() override {
    if (pid_ && app.Running(pid_)) {
      if (main_ && IsWindow(main_)) PostMessageA(main_, WM_CLOSE, 0, 0);
      PumpUntil([&] { return !app.MainWindow(pid_); }, 5000);
    }
  }
  std::string State() const {
    const std::string log = app.Log();
    return "log: " + log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  }

  TTrayHost tray;
  TSievra app;
  TScriptedMailServer pop{"pop3_scripted.py"};
  DWORD pid_ = 0;
  HWND main_ = nullptr;
};

TEST_P(LargeMailDriver, OrdinaryParagraphsAreShownWholeUpToTheBudget) {
  const TLargeCase& c = GetParam();
  SaveLoggingSettings(app.Folder(), [](TSettings& s) {
    s.Skip = false;
    s.ActiveFilters = 254;  // the text is fetched at the check
    s.AutoRead = false;
  });
  SetProgramFolder(app.Folder());
  const std::string message = Newsletter(c.Bytes);
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", message}})}}));
  TSeedAccount a;
  a.Port = pop.Port();
  a.CheckTypes = 1 << 0;  // on start-up only
  AddPOP3Account(app.Folder(), a);
  pid_ = app.StartRunning();
  std::string inbox;
  ASSERT_TRUE(PumpUntil([&] { return !(inbox = AccountFolder("Inbox")).empty() && ListFiles(inbox, "*.txt").size() == 1; }, 30000))
      << State();
  ASSERT_TRUE(pop.WaitForLog("QUIT", 30000)) << State();

  ASSERT_TRUE(app.PickTrayMenu(pid_, 'O'));
  main_ = app.WaitForMainWindow(pid_, 10000);
  ASSERT_TRUE(main_);
  const std::string caption = "    Live Mail  (1 messages)";
  PostMessageA(main_, WM_SYSKEYDOWN, 'M', 1 << 29);
  ASSERT_TRUE(PumpUntil([&] { return ShownChild(main_, caption) != nullptr; }, 5000)) << caption;
  SetForegroundWindow(main_);
  Pump(300);
  // The first row clicked as the user's mouse does.
  HWND list = ShownChildOfClass(main_, "SysListView32");
  ASSERT_TRUE(list);
  HWND header = FindWindowExA(list, nullptr, "SysHeader32", nullptr);
  RECT hr{};
  if (header) GetWindowRect(header, &hr);
  ClickAt(list, 60, (hr.bottom - hr.top) + 6);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  HWND view = ShownChildOfClass(main_, "THTMLViewer");
  ASSERT_TRUE(view);

  // What the view holds, through its own Select All and Copy (a copy takes
  // at most some 32,000 characters: the beginning).
  ASSERT_TRUE(app.CopyView(pid_, view));
  std::string copied;
  ASSERT_TRUE(PumpUntil([&] { return (copied = ClipboardText()).size() > 1000; }, 10000)) << copied;
  EXPECT_EQ(0u, copied.find("Item 000000 of the weekly news letter.")) << copied.substr(0, 300);
  // The view's last page, for a person to look at: the closing paragraph
  // when whole, an item of the newsletter above the notice when cut.
  PostMessageA(view, WM_KEYDOWN, VK_END, 0);
  Pump(1000);
  EXPECT_TRUE(SaveShot(main_, std::string("large-mail-") + c.Name));
  EXPECT_EQ(!c.Whole, ShownChild(main_, kIncomplete) != nullptr)
      << (c.Whole ? "a message of this size is shown whole, without the notice of one cut short"
                  : "the page tells that the message is cut at the memory budget");
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeMailDriver,
                         ::testing::Values(TLargeCase{"1mb", 1 << 20, true}, TLargeCase{"4mb", 4 << 20, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
