// Printing under Wine on the metafile printer (600 dpi, A4, with physical
// offsets): the viewer's pages, the message print-out formatted and raw,
// the texts it loads and unloads, corpus messages, and the main window's
// Print command. Page pictures go to the review folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "access/AccountList.h"
#include "app/FmMain.h"
#include "app/HTMLViewer2.h"
#include "app/IconsWin32.h"
#include "app/PgMessages.h"
#include "app/PrintOuts.h"
#include "core/Emails.h"
#include "core/MIME.h"
#include "core/Settings.h"
#include "core/Synchronization.h"
#include "html/vwPrintWin32.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "tests/standins/MetafilePrinter.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "winlib/Application.h"
#include "winlib/Forms.h"
#include "winlib/Timers.h"

namespace sievra::test {
namespace {

using sievra::testing::TMetafilePrinter;

struct TSpoolerScope {
  IPrintSpooler* old;
  explicit TSpoolerScope(IPrintSpooler* s) : old(SetPrintSpooler(s)) {}
  ~TSpoolerScope() { SetPrintSpooler(old); }
};

TFormArgs FormArgs() {
  TFormArgs a;
  a.Width = 400;
  a.Height = 300;
  a.Text = "Print";
  return a;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += t + "\n";
  return s;
}

std::string AllText(const TMetafilePrinter::TJob& job) {
  std::string s;
  for (const auto& p : job.Pages) s += Joined(p.Texts);
  return s;
}

void Save(const TMetafilePrinter& printer, const TMetafilePrinter::TJob& job, size_t page, const std::string& name) {
  const std::string path = JoinPath(ReviewFolder(), name);
  ASSERT_TRUE(printer.SavePage(job, page, path));
  std::printf("review: %s\n", path.c_str());
}

std::unique_ptr<TEmail> MessageFrom(const std::string& raw) {
  auto e = std::make_unique<TEmail>();
  SplitMessageText(raw, e->Headers, e->Text);
  e->ParseHeaderFields();
  e->TextLoaded = true;
  e->TextState = tsFetched;
  return e;
}

class PrintTest : public ::testing::Test {
protected:
  PrintTest() : form(FormArgs()) {}
  // A folder of the messages, saved and with their texts unloaded.
  void Folder(const std::vector<std::string>& raws) {
    box.SetFolder(temp.Path());
    for (const auto& raw : raws) {
      const int i = box.Add(MessageFrom(raw));
      box[size_t(i)]->Save();
      box[size_t(i)]->UnloadText();
    }
  }
  TMetafilePrinter printer;
  TSpoolerScope scope{&printer};
  TForm form;
  TempFolder temp;
  TEmailList box;
};

const char* const kPlain =
    "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Lunch on Friday\r\n"
    "Date: Mon, 5 Jan 2004 10:20:30 +0100\r\nMessage-ID: <p1@test>\r\n\r\n"
    "Shall we meet at noon?\r\nThe usual place.\r\n";

const char* const kHtml =
    "From: Shop <shop@spam.example>\r\nTo: me@home.example\r\nSubject: <b>Win</b> &lt;now&gt;\r\n"
    "MIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
    "<html><body bgcolor=yellow><h1>Big offer</h1><table border=1 width=192><tr><td>cell</td></tr></table>\r\n"
    "<p>Hello reader, your offer waits.</p></body></html>\r\n";

TEST_F(PrintTest, TheViewerPrintsPagesOnTheMetafilePrinter) {
  THTMLViewer2 view(form, TControlArgs{});
  std::string html = "<html><body><h1>Pages</h1>";
  for (int i = 0; i < 150; ++i) html += "<p>Paragraph number " + std::to_string(i) + " of the long page.</p>";
  view.ShowHtml(html + "</body></html>");
  view.Model().SetPrintScale(1.25);
  ASSERT_TRUE(view.PrintDocument("Tarvane Sievra", 1, 9999));
  ASSERT_EQ(printer.Jobs.size(), 1u);
  const auto& job = printer.Jobs[0];
  EXPECT_EQ(job.Title, "Tarvane Sievra");
  EXPECT_TRUE(job.Ended);
  ASSERT_GE(job.Pages.size(), 3u);
  EXPECT_EQ(size_t(view.Model().PrintPage()), job.Pages.size());
  // Every paragraph once, in order, and every page clipped.
  const std::string all = AllText(job);
  size_t at = 0;
  for (int i = 0; i < 150; ++i) {
    const std::string p = "Paragraph number " + std::to_string(i) + " ";
    const size_t found = all.find(p, at);
    ASSERT_NE(found, std::string::npos) << p;
    EXPECT_EQ(all.find(p, found + 1), std::string::npos) << p << " twice";
    at = found;
  }
  for (const auto& page : job.Pages) EXPECT_GT(page.Clips, 0);
  EXPECT_GT(printer.InkShare(job, 0), 0.005);
  Save(printer, job, 0, "print-viewer-page1.png");
  Save(printer, job, job.Pages.size() - 1, "print-viewer-last.png");
  // Pages 2 to 2 only; and past the end nothing reaches the paper.
  const std::vector<std::string> second = job.Pages[1].Texts;
  view.PrintDocument("Tarvane Sievra", 2, 2);
  ASSERT_EQ(printer.Jobs.size(), 2u);
  ASSERT_EQ(printer.Jobs[1].Pages.size(), 1u);
  EXPECT_EQ(printer.Jobs[1].Pages[0].Texts, second);
  EXPECT_EQ(printer.Jobs[1].Pages[0].OffPaper, 0) << "the first page was only measured: none of it was drawn";
  EXPECT_FALSE(view.PrintDocument("Tarvane Sievra", 50, 9999));
  EXPECT_TRUE(printer.Jobs[2].Aborted);
  EXPECT_FALSE(printer.Jobs[2].Ended);
  EXPECT_EQ(printer.OpenContexts(), 0) << "no context is held after a job";
}

TEST_F(PrintTest, APlainMessagePrintsItsHeaderBlockAndText) {
  Folder({kPlain});
  TPrintOut out(form, nullptr);
  out.Print(box, {0});
  ASSERT_EQ(printer.Jobs.size(), 1u);
  const auto& job = printer.Jobs[0];
  ASSERT_EQ(job.Pages.size(), 1u);
  const std::string text = Joined(job.Pages[0].Texts);
  for (const char* s : {"From: Ann <ann@example.com>", "To: bob@example.com", "Subject: Lunch on Friday",
                        "Date: ", "Shall we meet at noon?", "The usual place."})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_LT(text.find("Date: "), text.find("Shall we"));
  EXPECT_EQ(out.Viewer().Model().PrintScale(), 1.0);
  EXPECT_FALSE(box[0]->TextLoaded) << "the text loaded for printing goes again";
  Save(printer, job, 0, "print-plain-message.png");
}

// A line of an unwrapped plain message far wider than the page goes on
// over the next lines: all of it reaches the paper, none of it beside it.
TEST_F(PrintTest, APlainMessagesLongLinesWrapOnThePage) {
  std::string words;
  for (int i = 0; words.size() < 300; ++i) words += "word" + std::to_string(i) + (i % 7 == 6 ? "  " : " ");
  words.resize(300);
  std::string url = "http://example.com/";
  for (int i = 0; url.size() < 300; ++i) url += char('a' + i % 26);
  Folder({"From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Wide\r\n\r\nA short line.\r\n" + words +
          "\r\n" + url + "\r\nThe end.\r\n"});
  TPrintOut out(form, nullptr);
  out.Print(box, {0});
  ASSERT_EQ(printer.Jobs.size(), 1u);
  const auto& job = printer.Jobs[0];
  ASSERT_EQ(job.Pages.size(), 1u);
  EXPECT_EQ(job.Pages[0].OffPaper, 0);
  auto squeezed = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
    return s;
  };
  const std::string all = squeezed(AllText(job));
  for (const std::string& s : {words, url, std::string("The end.")})
    EXPECT_NE(all.find(squeezed(s)), std::string::npos) << s << "\n" << AllText(job);
  // Each of the two took several lines.
  size_t pieces = 0;
  for (const std::string& t : job.Pages[0].Texts) pieces += !t.empty() && (words.find(t) != std::string::npos ||
                                                                           url.find(t) != std::string::npos);
  EXPECT_GE(pieces, 2u * 2);
  Save(printer, job, 0, "print-plain-long-lines.png");
}

TEST_F(PrintTest, AnHtmlMessagesHeadersPrintAsText) {
  Folder({kHtml, kPlain});
  box[1]->LoadText();  // the page shows this one
  TPrintOut out(form, nullptr);
  out.Print(box, {0, 1, 7, -1});
  ASSERT_EQ(printer.Jobs.size(), 2u) << "indexes outside the folder are passed over";
  const std::string text = Joined(printer.Jobs[0].Pages.at(0).Texts);
  EXPECT_NE(text.find("<b>Win</b>"), std::string::npos) << text;
  EXPECT_NE(text.find("&lt;now&gt;"), std::string::npos) << text;
  EXPECT_NE(text.find("Big offer"), std::string::npos);
  EXPECT_EQ(out.Viewer().Model().PrintScale(), 1.0) << "the plain one came last";
  EXPECT_FALSE(box[0]->TextLoaded);
  EXPECT_TRUE(box[1]->TextLoaded) << "a text loaded before stays loaded";
  Save(printer, printer.Jobs[0], 0, "print-html-message.png");
}

TEST_F(PrintTest, DetailsPrintTheRawSourceInThePrinterFont) {
  const std::string raw =
      "From: Ann <ann@example.com>\r\nSubject: =?us-ascii?Q?Encoded?=\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Soft=\r\nbreak and =41 stay as stored.\r\n";
  Folder({raw});
  TMemoryRegistry registry;
  TSettings settings(registry);
  settings.PrinterFont = "Courier New";
  TPrintOut out(form, &settings);
  out.Details = true;
  out.Print(box, {0});
  ASSERT_EQ(printer.Jobs.size(), 1u);
  const auto& job = printer.Jobs[0];
  EXPECT_EQ(job.Title, "Tarvane Sievra");
  ASSERT_FALSE(job.Pages.empty());
  const std::vector<std::string>& fonts = job.Pages[0].Fonts;
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "Courier New"), fonts.end()) << Joined(fonts);
  EXPECT_TRUE(job.Ended);
  ASSERT_GE(job.Pages.size(), 1u);
  const std::string text = AllText(job);
  for (const char* s : {"Subject: =?us-ascii?Q?Encoded?=", "Content-Transfer-Encoding: quoted-printable", "Soft=",
                        "break and =41 stay as stored."})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_FALSE(box[0]->TextLoaded);
  Save(printer, job, 0, "print-details.png");
  // A face the printer does not offer is not asked for.
  settings.PrinterFont = "No Such Face";
  out.Print(box, {0});
  ASSERT_EQ(printer.Jobs.size(), 2u);
  ASSERT_FALSE(printer.Jobs[1].Pages.empty());
  for (const std::string& f : printer.Jobs[1].Pages[0].Fonts) EXPECT_NE(f, "No Such Face");
  EXPECT_NE(AllText(printer.Jobs[1]).find("Soft="), std::string::npos);
}

TEST_F(PrintTest, ALongRawMessageRunsOverPages) {
  std::string raw = "From: a@example.com\r\nSubject: long\r\n\r\n";
  for (int i = 0; i < 400; ++i) raw += "Line " + std::to_string(i) + " of a long message body.\r\n";
  Folder({raw});
  TPrintOut out(form, nullptr);
  out.Details = true;
  out.Print(box, {0});
  ASSERT_EQ(printer.Jobs.size(), 1u);
  EXPECT_GE(printer.Jobs[0].Pages.size(), 4u);
  EXPECT_NE(AllText(printer.Jobs[0]).find("Line 399 of"), std::string::npos);
}

// A stand-in of the rich-text control that answers as the system's does:
// it takes its text as a C string and keeps a line break as one character,
// so its positions are shorter than WM_GETTEXTLENGTH, which counts CR LF;
// it formats ten lines a page. (Wine's control formats nothing and the
// print-out sets the lines itself, which hides both.) Registered as a class
// of the program, it is found before the system's class of that name.
struct TRichEditStandIn {
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    std::string& text = Text();
    const LRESULT breaks = LRESULT(std::count(text.begin(), text.end(), '\r'));
    switch (m) {
      case WM_SETTEXT: {
        text.clear();
        for (const char* p = reinterpret_cast<const char*>(l); p && *p; ++p)
          if (!(p[0] == '\n' && !text.empty() && text.back() == '\r')) text += *p;
        return TRUE;
      }
      case WM_GETTEXTLENGTH:
        return LRESULT(text.size()) + breaks;
      case EM_GETTEXTLENGTHEX: {
        const auto* g = reinterpret_cast<const GETTEXTLENGTHEX*>(w);
        return LRESULT(text.size()) + (g && (g->flags & GTL_USECRLF) ? breaks : 0);
      }
      case EM_EXLIMITTEXT:
      case EM_SETCHARFORMAT:
        return 1;
      case EM_FORMATRANGE: {
        auto* fr = reinterpret_cast<FORMATRANGE*>(l);
        if (!fr) return 0;
        size_t at = size_t(std::clamp<LONG>(fr->chrg.cpMin, 0, LONG(text.size())));
        for (int line = 0; line < 10 && at < text.size(); ++line) {
          size_t end = text.find('\r', at);
          if (end == std::string::npos) end = text.size();
          if (w) TextOutA(fr->hdc, 300, 300 + line * 100, text.data() + at, int(end - at));
          at = std::min(end + 1, text.size());
        }
        return LRESULT(at);
      }
    }
    return DefWindowProcA(h, m, w, l);
  }
  TRichEditStandIn() {
    WNDCLASSA c{};
    c.lpfnWndProc = Proc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = RICHEDIT_CLASSA;
    EXPECT_NE(RegisterClassA(&c), 0);
  }
  ~TRichEditStandIn() { UnregisterClassA(RICHEDIT_CLASSA, GetModuleHandleA(nullptr)); }
};

TEST_F(PrintTest, DetailsEndOnTheLastLineAndPrintPastANul) {
  TRichEditStandIn standIn;
  // 2 header lines, the blank one and 27 of the body: 30 lines, three pages.
  std::string raw = "From: a@example.com\r\nSubject: raw\r\n\r\n";
  for (int i = 0; i < 26; ++i) raw += "Body line " + std::to_string(i) + "\r\n";
  raw += std::string("before a NUL\0and after it\r\n", 27);
  Folder({raw});
  {
    TPrintOut out(form, nullptr);
    out.Details = true;
    out.Print(box, {0});
  }
  ASSERT_EQ(printer.Jobs.size(), 1u);
  const auto& job = printer.Jobs[0];
  EXPECT_EQ(job.Pages.size(), 3u) << AllText(job);
  for (size_t i = 0; i < job.Pages.size(); ++i) EXPECT_FALSE(job.Pages[i].Texts.empty()) << "blank page " << i + 1;
  const std::string text = AllText(job);
  EXPECT_NE(text.find("Body line 25"), std::string::npos) << text;
  EXPECT_NE(text.find("and after it"), std::string::npos) << text;
}

TEST_F(PrintTest, NoPrinterRaisesAndLeavesTheTextAsItWas) {
  Folder({kPlain});
  printer.Usable = false;
  TPrintOut out(form, nullptr);
  EXPECT_THROW(out.Print(box, {0}), EPrinter);
  EXPECT_FALSE(box[0]->TextLoaded);
  out.Details = true;
  EXPECT_THROW(out.Print(box, {0}), EPrinter);
  EXPECT_TRUE(printer.Jobs.empty());
}

TEST_F(PrintTest, CorpusMessagesPrint) {
  std::vector<std::string> raws;
  for (const char* kind : {"ham", "spam"}) {
    const std::vector<std::string> names = ListFiles(CorpusFolder(kind), "*.eml");
    for (size_t i = 0; i < names.size() && i < 6; ++i) {
      std::string data;
      if (ReadFileBytes(JoinPath(CorpusFolder(kind), names[i * (names.size() / 6)]), data)) raws.push_back(data);
    }
  }
  ASSERT_GE(raws.size(), 6u);
  Folder(raws);
  TPrintOut out(form, nullptr);
  std::vector<int> all;
  for (size_t i = 0; i < raws.size(); ++i) all.push_back(int(i));
  out.Print(box, all);
  ASSERT_EQ(printer.Jobs.size(), raws.size());
  for (size_t i = 0; i < printer.Jobs.size(); ++i) {
    const auto& job = printer.Jobs[i];
    EXPECT_TRUE(job.Ended) << i;
    ASSERT_FALSE(job.Pages.empty()) << i;
    EXPECT_NE(Joined(job.Pages[0].Texts).find("From: "), std::string::npos) << i;
    if (i % 4 == 0) Save(printer, job, 0, "print-corpus-" + std::to_string(i) + ".png");
  }
}

// The main window's Print command: the set-up dialog first, then the
// selected messages of the page.
class PrintCommandTest : public PrintTest {
protected:
  PrintCommandTest() {
    SetTimerClock(&clock);
    kinds.Register(atPOP3, [this] {
      servers.emplace_back();
      return std::make_unique<TScriptedAccount>(servers.back());
    });
    list.Initialize(&world.filters);
    FillStatusImages(status);
    host.Guard = &guard;
    host.Settings = &world.Settings();
    host.Accounts = &list;
    host.Filters = &world.filters;
    host.Registry = &world.Registry();
    host.ilStatus = &status;
    host.ToggleSuspend = [] {};
    host.ShowCheckProgress = [](HWND) {};
    host.Closed = [] {};
  }
  ~PrintCommandTest() override {
    window.reset();
    SetTimerClock(nullptr);
  }
  // A POP3 account of Mailbox's kinds, checked; the main window open on its
  // Inbox, printing through Out.
  TMessagePg& OpenInbox(const std::string& Mailbox, TPrintOut& Out) {
    servers.emplace_back();
    auto a = std::make_unique<TScriptedAccount>(servers.back());
    a->AccountType = atPOP3;
    a->Description = "Work";
    a->Email = "work@home.example";
    servers.back().Messages = MakeMailbox(Mailbox);
    list.AddAccount(std::move(a));
    list.CheckSelected({}, 1 << crManual);
    host.PrintOut = &Out;
    window = std::make_unique<TMainWindow>(host);
    window->FormShow();
    window->Show();
    Application().ProcessMessages();
    window->hbClick(mpInbox);
    return window->InboxPg();
  }
  // The Inbox over a mailbox that shows three messages, the first and the
  // last selected.
  TMessagePg& SelectFirstAndLast(const std::string& Mailbox, TPrintOut& Out) {
    TMessagePg& inbox = OpenInbox(Mailbox, Out);
    EXPECT_EQ(3, inbox.lvMessages->Count());
    inbox.SelectRows({0, 2});
    Application().ProcessMessages();
    return inbox;
  }
  TScenarioWorld world;
  TManualClock clock;
  TAccountKinds kinds;
  std::deque<TScriptedServer> servers;
  TAccountList list{kinds};
  TImageList status;
  TSynchronization guard;
  TMainWindowHost host;
  std::unique_ptr<TMainWindow> window;
};

TEST_F(PrintCommandTest, PrintsTheSelectedMessagesAfterTheSetUpDialog) {
  world.Settings().PrinterFont = "Courier New";
  TPrintOut out(form, &world.Settings());
  TMessagePg& inbox = SelectFirstAndLast("GGGS", out);
  TMainWindow& w = *window;
  ASSERT_TRUE(w.tbMain->ButtonEnabled(w.tbtPrint)) << "the metafile printer is the default";
  // Cancelled set-up: nothing prints.
  printer.SetupAnswer = false;
  w.tbMain->Click(w.tbtPrint);
  EXPECT_EQ(printer.SetupCalls, 1);
  EXPECT_TRUE(printer.Jobs.empty());
  printer.SetupAnswer = true;
  w.tbMain->Click(w.tbtPrint);
  ASSERT_EQ(printer.Jobs.size(), 2u);
  EXPECT_NE(AllText(printer.Jobs[0]).find("Subject: "), std::string::npos);
  EXPECT_TRUE(guard.IsFree()) << "the command ran inside the guard and left it";
  // With Details down the raw lines print.
  inbox.sbDetails->SetChecked(true);
  w.tbMain->Click(w.tbtPrint);
  ASSERT_EQ(printer.Jobs.size(), 4u);
  EXPECT_NE(AllText(printer.Jobs[2]).find("Message-ID: "), std::string::npos) << AllText(printer.Jobs[2]);
  // The Killed page prints its selection too: the message it shows, whose
  // text stays loaded.
  w.hbClick(mpKilled);
  TMessagePg& killed = w.KilledPg();
  ASSERT_EQ(1, killed.lvMessages->Count());
  ASSERT_EQ(1, killed.SelCount());
  Application().ProcessMessages();
  ASSERT_TRUE(w.tbMain->ButtonEnabled(w.tbtPrint));
  w.tbMain->Click(w.tbtPrint);
  ASSERT_EQ(printer.Jobs.size(), 5u);
  const TEmail& spam = *(*killed.Folder())[size_t(killed.SelectedIndexes().at(0))];
  EXPECT_NE(AllText(printer.Jobs[4]).find("Subject: " + spam.Headers.ValueOf("Subject")), std::string::npos)
      << AllText(printer.Jobs[4]);
  EXPECT_FALSE(spam.TextLoaded) << "the view keeps a copy of its own; the print let the text go again";
  // Without a default printer the button is off.
  printer.Default = false;
  w.UpdateToolButtons();
  EXPECT_FALSE(w.tbMain->ButtonEnabled(w.tbtPrint));
}

// The spooler of the tests seen from inside a print: what the main window
// is like whenever a page starts.
class TWatchingSpooler final : public IPrintSpooler {
public:
  TWatchingSpooler(IPrintSpooler& Inner, std::function<void()> OnPage) : inner_(Inner), onPage_(std::move(OnPage)) {}
  bool HasDefaultPrinter() override { return inner_.HasDefaultPrinter(); }
  bool SetupDialog(HWND owner) override { return inner_.SetupDialog(owner); }
  HDC CreateContext(bool deviceContext) override { return inner_.CreateContext(deviceContext); }
  void DeleteContext(HDC dc) override { inner_.DeleteContext(dc); }
  int DeviceCaps(HDC dc, int index) override { return inner_.DeviceCaps(dc, index); }
  int StartDoc(HDC dc, const std::string& title, ABORTPROC abortProc) override {
    return inner_.StartDoc(dc, title, abortProc);
  }
  int StartPage(HDC dc) override {
    onPage_();
    return inner_.StartPage(dc);
  }
  int EndPage(HDC dc) override { return inner_.EndPage(dc); }
  int EndDoc(HDC dc) override { return inner_.EndDoc(dc); }
  int AbortDoc(HDC dc) override { return inner_.AbortDoc(dc); }

private:
  IPrintSpooler& inner_;
  std::function<void()> onPage_;
};

// A print handles window messages while it runs: the main window takes no
// other command meanwhile (a Delete, a second Print), formatted or raw, and
// is enabled again afterwards.
TEST_F(PrintCommandTest, TheMainWindowTakesNoCommandWhileAPrintRuns) {
  TPrintOut out(form, &world.Settings());
  TMessagePg& inbox = SelectFirstAndLast("GGGS", out);
  std::vector<bool> enabled;
  TWatchingSpooler watch(printer, [&] { enabled.push_back(IsWindowEnabled(window->Handle()) != FALSE); });
  TSpoolerScope watching(&watch);
  for (bool details : {false, true}) {
    inbox.sbDetails->SetChecked(details);
    enabled.clear();
    window->tbMain->Click(window->tbtPrint);
    ASSERT_GE(enabled.size(), 2u) << "a page for each of the two messages; details " << details;
    EXPECT_EQ(std::vector<bool>(enabled.size(), false), enabled) << "details " << details;
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
  }
  EXPECT_TRUE(guard.IsFree());
}

// Messages viewed before they are printed print from the text as received
// (the view decodes a copy of its own): an HTML-first multipart prints its
// HTML part, base64 and quoted-printable bodies their words, each decoded
// once; the stored text and the one in memory stay as received.
TEST_F(PrintCommandTest, MessagesViewedFirstPrintTheirTextDecodedOnce) {
  TPrintOut out(form, &world.Settings());
  TMessagePg& inbox = OpenInbox("", out);
  TAccount& a = list[0];
  struct TCase {
    const char* subject;
    const char* head;
    const char* body;
    const char* printed;                // what the page shows
    std::vector<const char*> notShown;  // what a second decoding or a plain print shows
  };
  const TCase cases[] = {
      {"Alternative",
       "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"sep\"\r\n",
       "--sep\r\nContent-Type: text/html; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "<html><body><p>Rich code x=3D41 here</p></body></html>\r\n--sep\r\nContent-Type: text/plain\r\n\r\n"
       "Poor plain part\r\n--sep--\r\n",
       "Rich code x=41 here", {"Poor plain part", "<p>", "xA"}},
      {"Based",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n",
       "UHJpY2VzIGFyZSBsb3cgdGhpcyB3ZWVrLg==\r\n", "Prices are low this week.", {"UHJpY2Vz"}},
      {"Quoted",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "Plain code y=3D42 th=\r\nere\r\n", "Plain code y=42 there", {"yB", "=3D"}},
  };
  std::vector<std::string> received;
  for (const TCase& c : cases) {
    const std::string raw = std::string("From: Shop <shop@spam.example>\r\nTo: work@home.example\r\nSubject: ") +
                            c.subject + "\r\nMessage-ID: <" + c.subject + "@test>\r\n" + c.head + "\r\n" + c.body;
    const int i = a.Inbox.Add(MessageFrom(raw));
    a.Inbox[size_t(i)]->Save();
    a.Inbox[size_t(i)]->UnloadText();
  }
  window->ReloadInbox(false);
  ASSERT_EQ(3, inbox.lvMessages->Count());
  printer.SetupAnswer = true;
  for (int row = 0; row < 3; ++row) {
    inbox.SelectRows({row});
    Application().ProcessMessages();
    TEmail& e = *a.Inbox[size_t(inbox.SelectedIndexes().at(0))];
    const TCase* c = nullptr;
    for (const TCase& k : cases)
      if (e.Subject == k.subject) c = &k;
    ASSERT_TRUE(c) << e.Subject;
    std::string stored;
    ASSERT_TRUE(ReadFileBytes(e.BasePath() + ".txt", stored));
    if (e.TextLoaded) EXPECT_EQ(stored, e.Text.Text()) << c->subject << ": the text in memory is as received";
    window->tbMain->Click(window->tbtPrint);
    ASSERT_FALSE(printer.Jobs.empty());
    const std::string printed = AllText(printer.Jobs.back());
    // Text extraction may break a line between words: compare word by word.
    std::vector<std::string> words(1);
    for (const char* ch = c->printed; *ch; ++ch)
      if (*ch == ' ') words.emplace_back();
      else words.back() += *ch;
    for (const std::string& w : words)
      EXPECT_NE(printed.find(w), std::string::npos) << c->subject << ": " << w << " in\n" << printed;
    for (const char* n : c->notShown)
      EXPECT_EQ(printed.find(n), std::string::npos) << c->subject << ": " << n << " in\n" << printed;
    std::string after;
    ASSERT_TRUE(ReadFileBytes(e.BasePath() + ".txt", after));
    EXPECT_EQ(stored, after);
  }
}

// ---- the real printer ----
// tools/cups-run starts a private cupsd whose one queue, the default printer,
// keeps every job in its spool folder as Wine's PostScript driver sent it
// through the system's spooler; Ghostscript reads each job back (text per
// page, page pictures into the review folder). Without that server these
// tests are skipped.

std::string CupsDir() { return EnvOr("SIEVRA_CUPS_DIR", ""); }

std::string HostOf(const std::string& unixPath) {
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Blanks collapsed: text extraction spaces words by their positions. It
// also reads a few of the driver's glyph names as look-alikes (UTF-8): the
// space as a no-break space, "-" as a soft hyphen, ";" as the Greek
// question mark; they are read back as the characters printed.
std::string Squeezed(std::string s) {
  const std::pair<const char*, char> alike[] = {{"\xC2\xA0", ' '}, {"\xC2\xAD", '-'}, {"\xCD\xBE", ';'}};
  for (const auto& [utf8, c] : alike)
    for (size_t at = s.find(utf8); at != std::string::npos; at = s.find(utf8, at)) s.replace(at, 2, 1, c);
  std::string out;
  for (char c : s) {
    if (c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
    if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

struct TPsJob {
  int Pages = -1;
  std::vector<std::string> Texts;  // each page's text, blanks collapsed
  std::string Error;
  std::string All() const { return Joined(Texts); }
};

// Reads a PostScript job (a Unix path) with Ghostscript; the pages are
// pictured as review/print-cups-<name>-<n>.png.
TPsJob ReadPostScript(const std::string& unixPs, const std::string& name) {
  TPsJob job;
  const std::string dir = CupsDir() + "/read";
  ForceDirectories(HostOf(dir));
  const std::string out = dir + "/" + name;
  const std::string png = EnvOr("SIEVRA_BUILD", "/tmp") + "/review/print-cups-" + name;
  ReviewFolder();  // made when missing
  std::string cmd = "/usr/bin/python3 -B " + EnvOr("SIEVRA_SOURCE", "/work/main") + "/tests/support/ps_pages.py " +
                    unixPs + " " + out + " " + png;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Wine starts a Unix program as a Unix process and gives no handle to wait
  // on: the reader's ".done" file tells it ended.
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    job.Error = "cannot start " + cmd;
    return job;
  }
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  std::string done;
  for (int waited = 0; waited < 120000 && !ReadFileBytes(HostOf(out + ".done"), done); waited += 50) Sleep(50);
  if (done.rfind("pages ", 0) != 0) {
    job.Error = done.empty() ? "ghostscript gave no answer for " + unixPs : done;
    return job;
  }
  job.Pages = StrToIntDef(Trim(done.substr(6)), -1);
  for (int p = 1; p <= job.Pages; ++p) {
    std::string text;
    ReadFileBytes(HostOf(out + "-" + std::to_string(p) + ".txt"), text);
    job.Texts.push_back(Squeezed(text));
  }
  std::printf("review: %s-1.png (%d pages)\n", png.c_str(), job.Pages);
  return job;
}

// The jobs the queue holds, oldest first, as Unix paths.
std::vector<std::string> SpooledJobs() {
  std::vector<std::string> names = ListFiles(HostOf(CupsDir() + "/spool"), "d*-001");
  std::sort(names.begin(), names.end());
  for (std::string& n : names) n = CupsDir() + "/spool/" + n;
  return names;
}

// Whether each text occurs in all, in the order given.
::testing::AssertionResult InOrder(const std::string& all, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = all.find(t, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "\"" << t << "\" missing in:\n" << all;
    at = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

class RealPrinterTest : public ::testing::Test {
protected:
  RealPrinterTest() : form(FormArgs()) {}
  void SetUp() override {
    if (CupsDir().empty()) GTEST_SKIP() << "no private CUPS server: tools/cups-run starts one";
  }
  void Folder(const std::vector<std::string>& raws) {
    box.SetFolder(temp.Path());
    for (const auto& raw : raws) {
      const int i = box.Add(MessageFrom(raw));
      box[size_t(i)]->Save();
      box[size_t(i)]->UnloadText();
    }
  }
  // Prints the message at index and returns the one job it gave the queue.
  std::string PrintOne(TPrintOut& out, int index) {
    const size_t before = SpooledJobs().size();
    out.Print(box, {index});
    const std::vector<std::string> jobs = SpooledJobs();
    EXPECT_EQ(jobs.size(), before + 1) << "one job for the message";
    return jobs.size() > before ? jobs.back() : std::string();
  }
  TSystemSpooler spooler;
  TSpoolerScope scope{&spooler};
  TForm form;
  TempFolder temp;
  TEmailList box;
};

TEST_F(RealPrinterTest, WinesSpoolerOffersTheQueue) {
  EXPECT_TRUE(spooler.HasDefaultPrinter());
  InstallWin32Printing();
  TvwPrinter p;
  const TPrinterCaps caps = p.Caps();
  EXPECT_EQ(caps.PixelsPerInchX, 300);
  EXPECT_EQ(caps.PixelsPerInchY, 300);
  // A sheet of A4 or Letter, the printable area inside it.
  EXPECT_GE(caps.PhysicalWidth, 2450);
  EXPECT_LE(caps.PhysicalWidth, 2560);
  EXPECT_GT(caps.PageWidth, 2000);
  EXPECT_LE(caps.PageWidth + caps.OffsetX, caps.PhysicalWidth);
  EXPECT_LE(caps.PageHeight + caps.OffsetY, caps.PhysicalHeight);
  p.SetState(psNoHandle);
}

TEST_F(RealPrinterTest, MessagesPrintThroughTheQueue) {
  std::string long_ = "From: a@example.com\r\nTo: b@example.com\r\nSubject: A long one\r\n\r\n";
  for (int i = 0; i < 200; ++i) long_ += "Line " + std::to_string(i) + " of a long plain message.\r\n";
  Folder({kPlain, kHtml, long_});
  TPrintOut out(form, nullptr);

  const TPsJob plain = ReadPostScript(PrintOne(out, 0), "plain");
  ASSERT_EQ(plain.Error, "");
  EXPECT_EQ(plain.Pages, 1);
  EXPECT_EQ(out.Viewer().Model().PrintPage(), 1);
  EXPECT_TRUE(InOrder(plain.All(), {"From: Ann <ann@example.com>", "To: bob@example.com", "Subject: Lunch on Friday",
                                    "Date: ", "Shall we meet at noon?", "The usual place."}));

  const TPsJob html = ReadPostScript(PrintOne(out, 1), "html");
  ASSERT_EQ(html.Error, "");
  EXPECT_EQ(html.Pages, 1);
  EXPECT_TRUE(InOrder(html.All(), {"Subject: <b>Win</b> &lt;now&gt;", "Big offer", "cell", "Hello reader"}));

  const TPsJob pages = ReadPostScript(PrintOne(out, 2), "long");
  ASSERT_EQ(pages.Error, "");
  // Text at its screen size: at a scale of 1.0, 2 cm margins on A4 or
  // Letter leave room for fifty lines of 12 points and more (fonts sized at
  // the printer's 300 dpi took three times the pages).
  EXPECT_GE(pages.Pages, 3);
  EXPECT_LE(pages.Pages, 5);
  EXPECT_EQ(pages.Pages, out.Viewer().Model().PrintPage()) << "the pages the viewer counted reached the paper";
  std::vector<std::string> lines{"Subject: A long one"};
  for (int i = 0; i < 200; ++i) lines.push_back("Line " + std::to_string(i) + " of a long plain message.");
  EXPECT_TRUE(InOrder(pages.All(), lines));
  for (const std::string& t : pages.Texts) EXPECT_NE(t.find("Line "), std::string::npos) << "no empty page";
  EXPECT_FALSE(box[2]->TextLoaded);
}

// A plain line three page widths long reaches the paper whole, over lines
// of its own.
TEST_F(RealPrinterTest, ALongPlainLineWrapsOnPaper) {
  std::string url = "http://example.com/";
  for (int i = 0; url.size() < 300; ++i) url += char('a' + i % 26);
  Folder({"From: a@example.com\r\nSubject: Wide\r\n\r\nBefore.\r\n" + url + "\r\nAfter.\r\n"});
  TPrintOut out(form, nullptr);
  const TPsJob job = ReadPostScript(PrintOne(out, 0), "wide");
  ASSERT_EQ(job.Error, "");
  EXPECT_EQ(job.Pages, 1);
  std::string all = job.All();
  const size_t lines = size_t(std::count(all.begin(), all.end(), '\n'));
  all.erase(std::remove(all.begin(), all.end(), '\n'), all.end());
  EXPECT_TRUE(InOrder(all, {"Subject: Wide", "Before.", url, "After."}));
  EXPECT_GE(lines, 2u + 1 + 3 + 1) << job.All();
}

TEST_F(RealPrinterTest, DetailsPrintTheRawSource) {
  std::string raw =
      "From: Ann <ann@example.com>\r\nSubject: =?us-ascii?Q?Encoded?=\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Soft=\r\nbreak and =41 stay as stored.\r\n";
  for (int i = 0; i < 150; ++i) raw += "Raw line " + std::to_string(i) + "\r\n";
  Folder({raw});
  TPrintOut out(form, nullptr);
  out.Details = true;
  const TPsJob job = ReadPostScript(PrintOne(out, 0), "details");
  ASSERT_EQ(job.Error, "");
  EXPECT_GE(job.Pages, 2);
  std::vector<std::string> lines{"Subject: =?us-ascii?Q?Encoded?=", "Content-Transfer-Encoding: quoted-printable",
                                 "Soft=", "break and =41 stay as stored."};
  for (int i = 0; i < 150; ++i) lines.push_back("Raw line " + std::to_string(i) + "\n");
  EXPECT_TRUE(InOrder(job.All(), lines));
}

// A sample of the corpus, formatted, through the queue: each message is one
// job whose page count is the viewer's, the header block on its first page.
TEST_F(RealPrinterTest, CorpusMessagesPrint) {
  std::vector<std::string> raws;
  for (const char* kind : {"ham", "spam"}) {
    const std::vector<std::string> names = ListFiles(CorpusFolder(kind), "*.eml");
    for (size_t i = 0; i < 3 && i < names.size(); ++i) {
      std::string data;
      if (ReadFileBytes(JoinPath(CorpusFolder(kind), names[(i * 7 + 3) * (names.size() / 24)]), data))
        raws.push_back(data);
    }
  }
  ASSERT_EQ(raws.size(), 6u);
  Folder(raws);
  TPrintOut out(form, nullptr);
  for (size_t i = 0; i < raws.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string spooled = PrintOne(out, int(i));
    ASSERT_FALSE(spooled.empty());
    const TPsJob job = ReadPostScript(spooled, "corpus-" + std::to_string(i));
    ASSERT_EQ(job.Error, "");
    EXPECT_EQ(job.Pages, out.Viewer().Model().PrintPage());
    ASSERT_GE(job.Pages, 1);
    EXPECT_NE(job.Texts[0].find("From: "), std::string::npos) << job.Texts[0];
  }
}

TEST_F(RealPrinterTest, PagesPastTheEndSendNoJob) {
  THTMLViewer2 view(form, TControlArgs{});
  std::string html = "<html><body>";
  for (int i = 0; i < 120; ++i) html += "<p>Paragraph " + std::to_string(i) + "</p>";
  view.ShowHtml(html + "</body></html>");
  view.Model().SetPrintScale(1.25);
  const size_t before = SpooledJobs().size();
  EXPECT_FALSE(view.PrintDocument("Tarvane Sievra", 50, 9999));
  EXPECT_EQ(SpooledJobs().size(), before) << "the aborted job never reached the queue";
  // The second page alone: one sheet, and its first paragraph is not the
  // document's first.
  ASSERT_TRUE(view.PrintDocument("Tarvane Sievra", 2, 2));
  const std::vector<std::string> jobs = SpooledJobs();
  ASSERT_EQ(jobs.size(), before + 1);
  const TPsJob job = ReadPostScript(jobs.back(), "second-page");
  ASSERT_EQ(job.Error, "");
  EXPECT_EQ(job.Pages, 1);
  EXPECT_EQ(job.All().find("Paragraph 0\n"), std::string::npos) << "the first page is not in the job:\n" << job.All();
  EXPECT_NE(job.All().find("Paragraph "), std::string::npos);
}

TEST_F(RealPrinterTest, AnOutputFileTakesTheJobInsteadOfTheQueue) {
  Folder({kPlain});
  const std::string file = CupsDir() + "/direct.ps";
  spooler.OutputFile = HostOf(file);
  TPrintOut out(form, nullptr);
  const size_t before = SpooledJobs().size();
  out.Print(box, {0});
  EXPECT_EQ(SpooledJobs().size(), before);
  const TPsJob job = ReadPostScript(file, "file");
  ASSERT_EQ(job.Error, "");
  EXPECT_EQ(job.Pages, 1);
  EXPECT_TRUE(InOrder(job.All(), {"Subject: Lunch on Friday", "The usual place."}));
}

// Presses OK in the printer set-up dialog once it shows: a thread timer runs
// inside the dialog's modal loop.
std::string gSetupTitle;
BOOL CALLBACK PressOk(HWND h, LPARAM) {
  char cls[32] = {}, title[128] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (std::string(cls) == "#32770" && IsWindowVisible(h)) {
    GetWindowTextA(h, title, sizeof title);
    gSetupTitle = title;
    PostMessageA(h, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}
void CALLBACK AnswerSetup(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), PressOk, 0); }

// The main window's Print command on the real printer: the system's set-up
// dialog, then one job per selected message.
class RealPrintCommandTest : public PrintCommandTest {
protected:
  void SetUp() override {
    if (CupsDir().empty()) GTEST_SKIP() << "no private CUPS server: tools/cups-run starts one";
  }
  TSystemSpooler system;
  TSpoolerScope real{&system};
};

TEST_F(RealPrintCommandTest, TheSelectedMessagesReachThePrinter) {
  TPrintOut out(form, &world.Settings());
  TMessagePg& inbox = SelectFirstAndLast("GGG", out);
  TMainWindow& w = *window;
  ASSERT_TRUE(w.tbMain->ButtonEnabled(w.tbtPrint)) << "the queue is the default printer";
  const std::vector<int> rows = inbox.SelectedIndexes();
  ASSERT_EQ(rows.size(), 2u);

  for (bool details : {false, true}) {
    SCOPED_TRACE(details ? "details" : "formatted");
    inbox.sbDetails->SetChecked(details);
    gSetupTitle.clear();
    const size_t before = SpooledJobs().size();
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, AnswerSetup);
    w.tbMain->Click(w.tbtPrint);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(gSetupTitle.empty()) << "the set-up dialog showed";
    const std::vector<std::string> jobs = SpooledJobs();
    ASSERT_EQ(jobs.size(), before + 2) << "one job per selected message";
    for (size_t j = 0; j < 2; ++j) {
      const TEmail& e = *(*inbox.Folder())[size_t(rows[j])];
      const TPsJob job = ReadPostScript(jobs[before + j], std::string(details ? "command-raw-" : "command-") +
                                                             std::to_string(j));
      ASSERT_EQ(job.Error, "");
      EXPECT_GE(job.Pages, 1);
      const std::string subject = "Subject: " + e.Headers.ValueOf("Subject");
      EXPECT_TRUE(InOrder(job.All(), {subject})) << "message " << rows[j];
      if (details) {
        EXPECT_TRUE(InOrder(job.All(), {"Message-ID: " + e.Headers.ValueOf("Message-ID")}));
      }
    }
  }
  EXPECT_TRUE(guard.IsFree());
}

}  // namespace
}  // namespace sievra::test
