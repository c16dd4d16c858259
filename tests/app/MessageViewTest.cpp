// The pages' message viewer on real windows under Wine: its defaults, the
// I-beam over a link where the plain viewer shows the hand, a clicked link
// followed nowhere, select all and copy onto the clipboard, and a message
// with remote images, a linked style sheet and file names that opens
// nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "app/HTMLViewer2.h"
#include "tests/support/Clipboard.h"
#include "winlib/Application.h"
#include "winlib/Forms.h"

namespace sievra::test {
namespace {

void Pump() {
  for (int i = 0; i < 10; ++i) {
    Application().ProcessMessages();
    Sleep(5);
  }
}

TFormArgs FormArgs() {
  TFormArgs a;
  a.Left = 20;
  a.Top = 20;
  a.Width = 420;
  a.Height = 300;
  a.Text = "Message view";
  a.BorderStyle = TFormBorderStyle::bsNone;
  return a;
}

TControlArgs ViewArgs() {
  TControlArgs a;
  a.Left = 10;
  a.Top = 10;
  a.Width = 380;
  a.Height = 260;
  return a;
}

class MessageViewTest : public ::testing::Test {
protected:
  MessageViewTest() : form(FormArgs()) {
    view = std::make_unique<THTMLViewer2>(form, ViewArgs());
    form.Show();
    Pump();
  }
  LRESULT ToPanel(THTMLViewer& V, UINT Msg, WPARAM Wp, int X, int Y) {
    return SendMessageA(V.PaintPanelHandle(), Msg, Wp, MAKELPARAM(X, Y));
  }
  TForm form;
  std::unique_ptr<THTMLViewer2> view;
};

const char* const kLinkPage =
    "<html><body><a href=\"http://example.invalid/next.htm\" style=\"font-size: 40px\">"
    "WWWWWWWW</a><p><a href=\"#far\">Down</a></p>"
    "<p style=\"margin-top: 2000px\"><a name=\"far\">Far</a></p></body></html>";

TEST_F(MessageViewTest, DefaultsSuitAMessage) {
  THTMLViewerModel& m = view->Model();
  EXPECT_EQ("Times New Roman", m.DefFontName);
  EXPECT_EQ("MS Sans Serif", m.DefPreFontName());
  EXPECT_EQ(0, m.HistoryMaxCount());
  EXPECT_FALSE(m.OnImageClick);
  EXPECT_FALSE(m.OnImageOver);
  EXPECT_FALSE(m.OnMetaRefresh);
  view->SetDefFontSize(10);
  EXPECT_EQ(10, view->DefFontSize());
  view->SetDefFontColor(clGrayText);
  EXPECT_EQ(clGrayText, view->DefFontColor());
  // Without a printer, printing says so and nothing is left installed.
  struct TNoPrinter final : IPrintSpooler {
    bool HasDefaultPrinter() override { return false; }
    bool SetupDialog(HWND) override { return false; }
    HDC CreateContext(bool) override { return nullptr; }
    void DeleteContext(HDC) override {}
    int DeviceCaps(HDC, int) override { return 0; }
    int StartDoc(HDC, const std::string&, ABORTPROC) override { return 0; }
    int StartPage(HDC) override { return 0; }
    int EndPage(HDC) override { return 0; }
    int EndDoc(HDC) override { return 0; }
    int AbortDoc(HDC) override { return 0; }
  } none;
  IPrintSpooler* old = SetPrintSpooler(&none);
  TvwPrinter& before = Printer();
  view->ShowText({"one line"});
  EXPECT_THROW(view->PrintDocument("Tarvane Sievra", 1, 9999), EPrinter);
  EXPECT_EQ(&before, &Printer());
  SetPrintSpooler(old);
}

// Over a link the plain viewer shows the hand; the message viewer keeps the
// I-beam at the same point.
TEST_F(MessageViewTest, NoHandOverALink) {
  THTMLViewer plain(form, ViewArgs());
  plain.LoadFromString(kLinkPage);
  view->ShowHtml(kLinkPage);
  Pump();
  ToPanel(plain, WM_MOUSEMOVE, 0, 40, 25);
  ToPanel(*view, WM_MOUSEMOVE, 0, 40, 25);
  EXPECT_EQ(vcHand, plain.PanelCursor());
  EXPECT_EQ(vcText, view->PanelCursor());
  EXPECT_EQ("http://example.invalid/next.htm", view->Model().HoverURL());
}

// A click on a link, outside or inside the page, loads nothing, moves
// nothing and records nothing.
TEST_F(MessageViewTest, ClickedLinksAreNotFollowed) {
  view->ShowHtml(kLinkPage);
  Pump();
  const std::string source = view->Model().Source();
  for (int y : {25, 70}) {
    ToPanel(*view, WM_MOUSEMOVE, 0, 20, y);
    ToPanel(*view, WM_LBUTTONDOWN, MK_LBUTTON, 20, y);
    ToPanel(*view, WM_LBUTTONUP, 0, 20, y);
    Pump();
  }
  EXPECT_EQ(source, view->Model().Source());
  EXPECT_EQ("", view->Model().CurrentFile());
  EXPECT_EQ(0, view->Model().Position());
  EXPECT_TRUE(view->Model().HistoryFiles().empty());
  EXPECT_TRUE(view->Model().Visited().empty());
  EXPECT_TRUE(view->Files().Opened.empty());
  EXPECT_TRUE(view->IsHtml());
}

TEST_F(MessageViewTest, SelectAllAndCopy) {
  view->ShowHtml("<html><body><p>Dear friend,</p><p>the meeting is at <b>noon</b>.</p></body></html>");
  Pump();
  EXPECT_FALSE(view->HasSelection());
  view->SelectAll();
  EXPECT_TRUE(view->HasSelection());
  ASSERT_TRUE(view->CopyToClipboard());
  const std::string text = ClipboardText();
  EXPECT_NE(std::string::npos, text.find("Dear friend,")) << text;
  EXPECT_NE(std::string::npos, text.find("the meeting is at noon.")) << text;
  EXPECT_EQ(std::string::npos, text.find("<b>")) << text;

  view->ShowText({"plain line one", "plain <b>line</b> two"});
  EXPECT_FALSE(view->IsHtml());
  view->SelectAll();
  ASSERT_TRUE(view->CopyToClipboard());
  EXPECT_NE(std::string::npos, ClipboardText().find("plain <b>line</b> two"));
  view->Clear();
  EXPECT_FALSE(view->IsHtml());
  EXPECT_FALSE(view->HasSelection());
}

// Remote images, a linked sheet, local, UNC and file names: none is opened.
TEST_F(MessageViewTest, AMessageOpensNothing) {
  view->ShowHtml(
      "<html><head><link rel=\"stylesheet\" href=\"C:\\windows\\win.ini\">"
      "<link rel=\"stylesheet\" href=\"file://host/share/a.css\"></head>"
      "<body background=\"c:\\boot.ini\"><img src=\"http://tracker.invalid/p.gif\" width=1 height=1>"
      "<img src=\"\\\\server\\share\\x.png\"><img src=\"file:///c:/x.jpg\"><img src=\"cid:part1\">"
      "<img src=\"x.gif\"><a href=\"x.htm\">x</a></body></html>");
  Pump();
  EXPECT_TRUE(view->Files().Opened.empty());
}

}  // namespace
}  // namespace sievra::test
