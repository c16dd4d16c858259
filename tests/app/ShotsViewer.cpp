// The screenshot program's pictures of the HTML viewer: fixture documents
// (text and lists, floats, tables, styled cells, forms, a background, UTF-8
// text, a plain text) and two corpus messages, each shown in a viewer on a
// form.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/MIME.h"
#include "html/HtmlviewWin32.h"
#include "rtl/SysUtils.h"
#include "winlib/Application.h"
#include "winlib/Forms.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {

// The shared folder as a Windows path (Wine's Z: drive holds the Unix root).
std::string SharedCorpus(const char* kind) {
  const char* env = std::getenv("SIEVRA_SHARED");
  std::string p = std::string("Z:") + (env && *env ? env : "/work/shared") + "/corpus/" + kind;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// The first HTML body of the folder whose document is taller than the
// viewer, or empty.
std::string TallHtmlBody(const char* kind, THTMLViewer& viewer) {
  const std::string folder = SharedCorpus(kind);
  for (const std::string& name : ListFiles(folder, "*.eml")) {
    std::string text;
    if (!ReadFileBytes(JoinPath(folder, name), text)) continue;
    THeaders headers;
    TStringList body;
    SplitMessageText(text, headers, body);
    TDeMIME mime;
    mime.SafeDecodeHeaders(headers);
    mime.Decode(headers, body);
    if (!mime.IsHtml) continue;
    viewer.LoadFromString(body.Text());
    if (viewer.Model().DocHeight() > viewer.Model().PanelHeight()) return name;
  }
  return {};
}

const char* const kTextAndLists =
    "<html><head><title>Lists</title></head><body><h2>Text and lists</h2>"
    "<p>A paragraph with <b>bold</b>, <i>italic</i>, <u>underlined</u> and <a href=\"x.htm\">linked</a> words,"
    " long enough to wrap on the second line of the viewer's page.</p>"
    "<ul><li>First point</li><li>Second point<ul><li>inner one</li></ul></li></ul>"
    "<ol><li>Step one</li><li>Step two</li><li>Step three</li></ol>"
    "<pre>preformatted   text\n  keeps    its blanks</pre><hr>"
    "<p><font size=\"+2\" color=\"red\">Large red</font> and <font size=\"1\">small</font></p></body></html>";

const char* const kFloatsAndTable =
    "<html><body><h3>Floats and a table</h3>"
    "<div style=\"float: left; width: 120px; height: 60px; background-color: #c0d8ff; margin: 4px\">left box</div>"
    "<div style=\"float: right; width: 90px; height: 90px; background-color: #ffd8c0\">right box</div>"
    "<p>Text flows between the two floating boxes and continues below them once they end.</p>"
    "<br clear=\"all\"><table border=\"1\" cellpadding=\"4\" bgcolor=\"#ffffe0\">"
    "<tr><th>Sender</th><th>Subject</th><th>Size</th></tr>"
    "<tr><td>sales@shop.example</td><td>Cheap watches</td><td align=\"right\">4 KB</td></tr>"
    "<tr><td colspan=\"2\">spanning two columns</td><td>1 KB</td></tr></table></body></html>";

const char* const kFormAndBackground =
    "<html><body bgcolor=\"#e8f0e8\" text=\"#202060\"><h3>A form on a coloured page</h3>"
    "<form action=\"send.cgi\"><p>Name: <input type=\"text\" name=\"n\" value=\"Ann\"></p>"
    "<p><input type=\"checkbox\" checked> remember me <input type=\"radio\" name=\"r\" checked> one"
    " <input type=\"radio\" name=\"r\"> two</p><p><select><option>first</option><option>second</option></select>"
    " <input type=\"submit\" value=\"Send\"></p><textarea rows=\"3\" cols=\"30\">Some text</textarea></form>"
    "</body></html>";

const char* const kUtf8 =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
    "<h3>UTF-8</h3><p>Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, caf\xc3\xa9 cr\xc3\xa8me, \xc2\xa3 5, \xe2\x82\xac 7,"
    " \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x94 dash.</p></body></html>";

const char* const kCellStyles =
    "<html><body><h3>Cells with their own padding and borders</h3>"
    "<table cellspacing=\"6\" cellpadding=\"2\" bgcolor=\"#f4f4f4\"><tr>"
    "<td style=\"border: 3px solid #c00000; padding: 10px\">red ring, 10 px inside</td>"
    "<td style=\"border-left: 6px solid #2040a0; padding-left: 8px\">blue bar on the left</td>"
    "<td style=\"border-width: 6px\">no border style: no ring</td></tr>"
    "<tr><td colspan=\"2\" style=\"border: 1px solid; padding: 4px 20px\">thin black ring, wide sides</td>"
    "<td style=\"border-bottom: 4px solid #008000\">green underline</td></tr></table></body></html>";

}  // namespace

void ShootViewer(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  TFormArgs fa;
  fa.Text = "Message";
  fa.Left = 40;
  fa.Top = 40;
  fa.Width = 560;
  fa.Height = 420;
  fa.BorderStyle = TFormBorderStyle::bsDialog;
  TForm form(fa);
  TControlArgs va;
  va.Left = 8;
  va.Top = 8;
  va.Width = form.ClientWidth() - 16;
  va.Height = form.ClientHeight() - 16;
  THTMLViewer viewer(form, va);
  viewer.Model().BorderStyle = htSingle;
  form.Show();
  const auto shot = [&](const std::string& file) {
    const bool ok = Shoot(Dir + file, form.Handle());
    form.Show();
    Check(ok, file.c_str());
  };
  viewer.LoadFromString(kTextAndLists);
  shot("viewer-text-and-lists.png");
  viewer.LoadFromString(kFloatsAndTable);
  shot("viewer-floats-and-table.png");
  viewer.LoadFromString(kCellStyles);
  shot("viewer-cell-styles.png");
  viewer.LoadFromString(kFormAndBackground);
  shot("viewer-form.png");
  viewer.LoadFromString(kUtf8);
  shot("viewer-utf8.png");
  viewer.LoadTextStrings({"A plain-text message, shown as it was written:", "", "    indented   with   blanks",
                          "<b>tags are text here</b>", "-- ", "Ann"});
  viewer.Model().SelectAll();
  shot("viewer-plain-text-selected.png");
  for (const char* kind : {"hard-ham", "spam"}) {
    const std::string name = TallHtmlBody(kind, viewer);
    Check(!name.empty(), kind);
    if (name.empty()) continue;
    shot(std::string("viewer-corpus-") + kind + ".png");
    SendMessageA(viewer.Handle(), WM_KEYDOWN, VK_NEXT, 0);
    shot(std::string("viewer-corpus-") + kind + "-page-down.png");
  }
}

}  // namespace sievra
