// The screenshot program's pictures of the HTML viewer: fixture documents
// (text and lists, floats, tables, styled cells, cell spacing, inline
// backgrounds, forms, a coloured page, UTF-8 text, Japanese in four
// encodings, Korean, a plain text), files with GIF animations and background
// images, the same page as a message (which loads nothing by name), and two
// corpus messages, each shown in a viewer on a form.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/MIME.h"
#include "tests/html/GifTestSupport.h"
#include "html/HTMLGif2.h"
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
  // SIEVRA_SHARED, when set and non-empty, replaces the default /work/shared. For example, with it
  // unset and kind "spam", the result is Z:\work\shared\corpus\spam once every slash becomes a
  // backslash.
  const char* env = std::getenv("SIEVRA_SHARED");
  std::string p = std::string("Z:") + (env && *env ? env : "/work/shared") + "/corpus/" + kind;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// The first HTML body of the folder whose document is taller than the
// viewer, or empty.
std::string TallHtmlBody(const char* kind, THTMLViewer& viewer) {
  // Tries the folder's .eml files in ListFiles order. It returns the file name, not the body, of
  // the first message whose HTML is taller than the viewer's panel, and leaves the viewer showing
  // that message for the caller to shoot.
  const std::string folder = SharedCorpus(kind);
  for (const std::string& name : ListFiles(folder, "*.eml")) {
    std::string text;
    // Unreadable files, and messages that do not decode as HTML, are skipped without a report.
    if (!ReadFileBytes(JoinPath(folder, name), text)) continue;
    THeaders headers;
    TStringList body;
    SplitMessageText(text, headers, body);
    TDeMIME mime;
    // Decode works from the decoded headers and the body split off above; IsHtml is read only
    // after it.
    mime.SafeDecodeHeaders(headers);
    mime.Decode(headers, body);
    if (!mime.IsHtml) continue;
    // Each HTML candidate is loaded into the viewer to measure it. When none is tall enough, the
    // viewer keeps the last one tried and an empty name is returned.
    viewer.LoadFromString(body.Text());
    if (viewer.Model().DocHeight() > viewer.Model().PanelHeight()) return name;
  }
  return {};
}

// Inline styles, a nested list, an ordered list, preformatted blanks, a rule, and relative and
// absolute font sizes in one page.
const char* const kTextAndLists =
    "<html><head><title>Lists</title></head><body><h2>Text and lists</h2>"
    "<p>A paragraph with <b>bold</b>, <i>italic</i>, <u>underlined</u> and <a href=\"x.htm\">linked</a> words,"
    " long enough to wrap on the second line of the viewer's page.</p>"
    "<ul><li>First point</li><li>Second point<ul><li>inner one</li></ul></li></ul>"
    "<ol><li>Step one</li><li>Step two</li><li>Step three</li></ol>"
    "<pre>preformatted   text\n  keeps    its blanks</pre><hr>"
    "<p><font size=\"+2\" color=\"red\">Large red</font> and <font size=\"1\">small</font></p></body></html>";

// BR CLEAR=ALL ends the two floats before the table, which has a header row and a colspan row.
const char* const kFloatsAndTable =
    "<html><body><h3>Floats and a table</h3>"
    "<div style=\"float: left; width: 120px; height: 60px; background-color: #c0d8ff; margin: 4px\">left box</div>"
    "<div style=\"float: right; width: 90px; height: 90px; background-color: #ffd8c0\">right box</div>"
    "<p>Text flows between the two floating boxes and continues below them once they end.</p>"
    "<br clear=\"all\"><table border=\"1\" cellpadding=\"4\" bgcolor=\"#ffffe0\">"
    "<tr><th>Sender</th><th>Subject</th><th>Size</th></tr>"
    "<tr><td>sales@shop.example</td><td>Cheap watches</td><td align=\"right\">4 KB</td></tr>"
    "<tr><td colspan=\"2\">spanning two columns</td><td>1 KB</td></tr></table></body></html>";

// Page colours come from BODY attributes, around each kind of form control.
const char* const kFormAndBackground =
    "<html><body bgcolor=\"#e8f0e8\" text=\"#202060\"><h3>A form on a coloured page</h3>"
    "<form action=\"send.cgi\"><p>Name: <input type=\"text\" name=\"n\" value=\"Ann\"></p>"
    "<p><input type=\"checkbox\" checked> remember me <input type=\"radio\" name=\"r\" checked> one"
    " <input type=\"radio\" name=\"r\"> two</p><p><select><option>first</option><option>second</option></select>"
    " <input type=\"submit\" value=\"Send\"></p><textarea rows=\"3\" cols=\"30\">Some text</textarea></form>"
    "</body></html>";

// Non-ASCII text as multi-byte UTF-8 sequences, with the charset named by a META.
const char* const kUtf8 =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
    "<h3>UTF-8</h3><p>Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, caf\xc3\xa9 cr\xc3\xa8me, \xc2\xa3 5, \xe2\x82\xac 7,"
    " \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x94 dash.</p></body></html>";

// Per-cell STYLE padding and borders inside a table that has its own spacing and padding; the
// third cell gives a border width with no border style.
const char* const kCellStyles =
    "<html><body><h3>Cells with their own padding and borders</h3>"
    "<table cellspacing=\"6\" cellpadding=\"2\" bgcolor=\"#f4f4f4\"><tr>"
    "<td style=\"border: 3px solid #c00000; padding: 10px\">red ring, 10 px inside</td>"
    "<td style=\"border-left: 6px solid #2040a0; padding-left: 8px\">blue bar on the left</td>"
    "<td style=\"border-width: 6px\">no border style: no ring</td></tr>"
    "<tr><td colspan=\"2\" style=\"border: 1px solid; padding: 4px 20px\">thin black ring, wide sides</td>"
    "<td style=\"border-bottom: 4px solid #008000\">green underline</td></tr></table></body></html>";

// Cell spacing in the table's colour: cells of their own colours and ones
// taking the table's, a row span, a short row leaving a place to the
// table; the same with a border.
const char* const kTableSpacing =
    "<html><body><h3>Cell spacing in the table's colour</h3>"
    "<table cellspacing=\"8\" cellpadding=\"4\" bgcolor=\"#204080\"><tr>"
    "<td bgcolor=\"#ffff80\">yellow cell</td><td bgcolor=\"#ffc0c0\" rowspan=\"2\">pink, two rows</td>"
    "<td><font color=\"#ffffff\">the table's blue</font></td></tr>"
    "<tr><td bgcolor=\"#c0ffc0\">green cell</td></tr></table>"
    "<p>With a border:</p>"
    "<table border=\"1\" cellspacing=\"6\" cellpadding=\"4\" bgcolor=\"#e0a040\"><tr>"
    "<td bgcolor=\"#ffffff\">white</td><td>orange</td></tr>"
    "<tr><td colspan=\"2\" bgcolor=\"#c0e0ff\">light blue across both</td></tr></table>"
    "</body></html>";

// Inline backgrounds: behind a span's text (by STYLE attribute and by a
// sheet class), inherited by inline elements inside it, on FONT and B; a
// block's text shows the block's own box, an unknown colour shows none.
const char* const kInlineBackgrounds =
    "<html><head><style>.hl { background-color: #a0ffa0 }</style></head><body><h3>Inline backgrounds</h3>"
    "<p>Plain, <span style=\"background-color: yellow\">a yellow span</span>, then "
    "<span class=\"hl\">a green class</span> and plain again.</p>"
    "<p><span style=\"background-color: #ffd0d0\">outer pink <b>bold inside</b> "
    "<i style=\"background-color: #c0d8ff\">blue italic</i> pink again</span></p>"
    "<p><font color=\"#800000\" style=\"background-color: #ffe080\">a FONT</font> and "
    "<b style=\"background-color: aqua\">a bold word</b>; "
    "<span style=\"background-color: nonsense\">an unknown colour: none</span></p>"
    "<div style=\"background-color: #e0e0e0; padding: 6px\">a grey block: its text has no band of its own</div>"
    "</body></html>";

// Japanese: the same two sentences in Shift_JIS named by META, ISO-2022-JP
// (found anywhere, no META), EUC-JP switched to by a META after some text,
// and UTF-8.
const char* const kSjis =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\"></head><body>"
    "<h3>Shift_JIS</h3><p>"
    "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x81\x5b\x83\x8b\x82\xc5\x82\xb7\x81\x42\x8d\xa1\x82\xb7"
    "\x82\xae\x82\xa8\x90\x5c\x82\xb5\x8d\x9e\x82\xdd\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x49"
    "</p><p><b><font color=\"#c00000\" size=\"+2\">"
    "\x93\xc1\x95\xca\x89\xbf\x8a\x69\x81\x46\x91\x53\x95\x69\x82\x54\x82\x4f\x81\x93\x83\x49\x83\x74"
    "</font></b></p></body></html>";

// Each Japanese run is opened and closed by its own escape sequences, and the second run sits in a
// table cell beside plain ASCII.
const char* const kIso2022 =
    "<html><body><h3>ISO-2022-JP</h3><p>"
    "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x61\x21\x3c\x25\x6b\x24\x47\x24\x39\x21\x23\x3a"
    "\x23\x24\x39\x24\x30\x24\x2a\x3f\x3d\x24\x37\x39\x7e\x24\x5f\x24\x2f\x24\x40\x24\x35\x24\x24\x21"
    "\x2a\x1b\x28\x42"
    "</p><table border=\"1\" cellpadding=\"4\"><tr><td>"
    "\x1b\x24\x42\x46\x43\x4a\x4c\x32\x41\x33\x4a\x21\x27\x41\x34\x49\x4a\x23\x35\x23\x30\x21\x73\x25"
    "\x2a\x25\x55\x1b\x28\x42"
    "</td><td>mixed with ASCII</td></tr></table></body></html>";

// The TITLE and the first paragraph come before the META, so the text before the switch is pure
// ASCII.
const char* const kEucJp =
    "<html><head><title>EUC-JP</title></head><body><h3>EUC-JP after a META</h3><p>ASCII first.</p>"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\"><p>"
    "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xe1\xa1\xbc\xa5\xeb\xa4\xc7\xa4\xb9\xa1\xa3\xba\xa3\xa4\xb9"
    "\xa4\xb0\xa4\xaa\xbf\xbd\xa4\xb7\xb9\xfe\xa4\xdf\xa4\xaf\xa4\xc0\xa4\xb5\xa4\xa4\xa1\xaa"
    "</p><ul><li>"
    "\xc6\xc3\xca\xcc\xb2\xc1\xb3\xca\xa1\xa7\xc1\xb4\xc9\xca\xa3\xb5\xa3\xb0\xa1\xf3\xa5\xaa\xa5\xd5"
    "</li></ul></body></html>";

// Japanese and Latin UTF-8 share one paragraph, so the page mixes the two scripts.
const char* const kUtf8Japanese =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
    "<h3>UTF-8</h3><p>"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xbc\xe3\x83\xab\xe3\x81\xa7"
    "\xe3\x81\x99\xe3\x80\x82\xe4\xbb\x8a\xe3\x81\x99\xe3\x81\x90\xe3\x81\x8a\xe7\x94\xb3\xe3\x81\x97"
    "\xe8\xbe\xbc\xe3\x81\xbf\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xef\xbc\x81"
    "</p><p><i>"
    "\xe7\x89\xb9\xe5\x88\xa5\xe4\xbe\xa1\xe6\xa0\xbc\xef\xbc\x9a\xe5\x85\xa8\xe5\x93\x81\xef\xbc\x95"
    "\xef\xbc\x90\xef\xbc\x85\xe3\x82\xaa\xe3\x83\x95"
    "</i> and Gr\xc3\xbc\xc3\x9f" "e</p></body></html>";

// Korean in UTF-8: Hangul runs ask for the Korean charset.
const char* const kUtf8Korean =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
    "<h3>UTF-8 Korean</h3><p>"
    "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xeb\xa9\x94\xec\x9d\xbc\xec\x9e\x85\xeb\x8b\x88\xeb\x8b\xa4. "
    "\xec\xa7\x80\xea\xb8\x88 \xec\x8b\xa0\xec\xb2\xad\xed\x95\x98\xec\x84\xb8\xec\x9a\x94!"
    "</p><p><b><font color=\"#c00000\" size=\"+2\">"
    "\xed\x8a\xb9\xeb\xb3\x84 \xea\xb0\x80\xea\xb2\xa9: "
    "\xec\xa0\x84 \xed\x92\x88\xeb\xaa\xa9 50% \xed\x95\xa0\xec\x9d\xb8"
    "</font></b></p><p><i>\xed\x95\x9c\xea\xb8\x80</i> and Gr\xc3\xbc\xc3\x9f" "e</p></body></html>";

// A one-frame GIF of w x h whose pixel colours come from index(x, y) into
// the table; transparent names a transparent index (-1 none).
std::string StillGif(int w, int h, std::vector<uint32_t> table, int transparent,
                     const std::function<uint8_t(int, int)>& index) {
  // The GIF has one frame covering the whole image. Pixels are pushed row by row, so index is
  // called for x from 0 to w-1 in each row y. MinimumCodeSize 2 suits the four-entry tables used
  // here.
  test::TGifSpec spec;
  spec.Width = w;
  spec.Height = h;
  spec.GlobalTable = std::move(table);
  test::TGifFrameSpec f;
  f.Width = w;
  f.Height = h;
  f.MinimumCodeSize = 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.Pixels.push_back(index(x, y));
  // A transparent index needs a graphic control block, so Control is set only then; -1 leaves the
  // frame without one.
  if (transparent >= 0) {
    f.Control = true;
    f.Transparent = transparent;
  }
  spec.Frames.push_back(f);
  return test::BuildGif(spec);
}

// Four frames of 96 x 24, 300 ms each, for ever: a coloured block walks
// along a grey bar, frame n lighting quarter n.
std::string WalkingGif() {
  test::TGifSpec spec;
  spec.Width = 96;
  spec.Height = 24;
  // Index 0 is the grey bar, and indexes 1 to 3 are the block colours.
  spec.GlobalTable = {0xC0C0C0, 0x0000C0, 0x00A000, 0xC00000};  // 0x00BBGGRR
  // LoopCount 0 is GIF's code for looping for ever. Delay is in hundredths of a second, so 30
  // gives 300 ms a frame.
  spec.LoopCount = 0;
  for (int n = 0; n < 4; ++n) {
    test::TGifFrameSpec f;
    f.Width = 96;
    f.Height = 24;
    f.MinimumCodeSize = 2;
    f.Control = true;
    f.Delay = 30;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 96; ++x) f.Pixels.push_back(x / 24 == n ? uint8_t(1 + n % 3) : 0);
    spec.Frames.push_back(f);
  }
  return test::BuildGif(spec);
}

// The fixture files in a folder of the temporary folder; empty when they
// could not be written.
std::string WriteImageFixtures() {
  // Any failure, whether of GetTempPathA, of ForceDirectories or of a single write, returns an
  // empty string; the caller checks for that and skips the file pictures.
  char temp[MAX_PATH] = {};
  if (!GetTempPathA(MAX_PATH, temp)) return {};
  const std::string dir = JoinPath(temp, "sievra-viewer-shots");
  if (!ForceDirectories(dir)) return {};
  // Squared distance from the centre (15, 15): d > 225 (beyond radius 15) takes index 0, d over
  // 100 up to 225 the ring, and the rest the middle. For example, (15, 3) has d = 144 and lies on
  // the ring.
  const auto ring = [](int x, int y) {
    const int dx = x - 15, dy = y - 15, d = dx * dx + dy * dy;
    return uint8_t(d > 225 ? 0 : d > 100 ? 1 : 2);  // outside transparent, a red ring, a yellow middle
  };
  // checks.gif alternates its two colours in 8-pixel squares and stripes.gif in 4-pixel columns,
  // both without transparency. spot.gif is a disc of radius 10 on a transparent index 0. gifs.htm
  // names walk.gif twice, at two sizes, and also names missing.gif, which is never written.
  const std::pair<const char*, std::string> files[] = {
      {"walk.gif", WalkingGif()},
      {"ring.gif", StillGif(31, 31, {0xFFFFFF, 0x0000D0, 0x00E0FF, 0}, 0, ring)},
      {"checks.gif", StillGif(16, 16, {0xF4ECE0, 0xE0D4C4, 0, 0}, -1,
                              [](int x, int y) { return uint8_t(((x / 8) + (y / 8)) % 2); })},
      {"stripes.gif", StillGif(8, 8, {0xFFF0E0, 0xF0C8A0, 0, 0}, -1, [](int x, int) { return uint8_t(x < 4); })},
      {"spot.gif", StillGif(24, 24, {0x4080FF, 0x20C0FF, 0, 0}, 0,
                            [](int x, int y) { return uint8_t((x - 12) * (x - 12) + (y - 12) * (y - 12) < 100); })},
      {"gifs.htm",
       "<html><head><title>GIF frames</title></head><body><h3>GIF frames</h3>"
       "<p>An animation of four frames, 300 ms each: <img src=\"walk.gif\" align=\"absmiddle\"></p>"
       "<p>The same file again runs on its own: <img src=\"walk.gif\" width=\"48\" height=\"12\"></p>"
       "<table cellpadding=\"6\"><tr><td bgcolor=\"#ffd0d0\"><img src=\"ring.gif\"></td>"
       "<td bgcolor=\"#d0e0ff\"><img src=\"ring.gif\"></td><td>a transparent GIF on two coloured cells</td>"
       "</tr></table><p>A missing image shows the default picture: <img src=\"missing.gif\" alt=\"gone\"></p>"
       "</body></html>"},
      {"backgrounds.htm",
       "<html><head><title>Backgrounds</title></head><body background=\"checks.gif\" text=\"#303030\">"
       "<h3>Background images</h3><p>The page is tiled with a checked image that scrolls with the text.</p>"
       "<table border=\"1\" cellpadding=\"8\" background=\"stripes.gif\"><tr><td>a table with stripes</td>"
       "<td background=\"ring.gif\" width=\"120\" height=\"70\">a cell tiled with rings</td>"
       "<td bgcolor=\"#ffffff\">a white cell</td></tr></table>"
       "<div style=\"background: #ffffff url(spot.gif) no-repeat center; width: 260px; height: 60px; "
       "margin: 8px; border: 1px solid #808080\">a box with one centred spot</div>"
       "<p>1</p><p>2</p><p>3</p><p>4</p><p>5</p><p>6</p><p>7</p><p>8</p><p>the end</p></body></html>"},
      {"fixed.htm",
       "<html><body background=\"checks.gif\" bgproperties=\"fixed\"><h3>A fixed background</h3>"
       "<p>Scrolled down, the text moves over a background that stays.</p>"
       "<p>1</p><p>2</p><p>3</p><p>4</p><p>5</p><p>6</p><p>7</p><p>8</p><p>9</p><p>10</p><p>11</p><p>12</p>"
       "<p>13</p><p>14</p><p>the end</p></body></html>"},
  };
  // Stops at the first write that fails, leaving any files already written.
  for (const auto& [name, bytes] : files)
    if (!WriteFileBytes(JoinPath(dir, name), bytes)) return {};
  return dir;
}

// Lets the viewer's timers run for about ms milliseconds.
void Pump(int ms) {
  // The DWORD subtraction stays correct when GetTickCount wraps around. Messages are pumped every
  // 10 ms until ms has passed, so Pump(1000) gives up to about 100 rounds.
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < DWORD(ms)) {
    Application().ProcessMessages();
    Sleep(10);
  }
}

}  // namespace

// Puts one HTML viewer on a fixed dialog form and shoots it over each fixture document, the
// written image files, the backgrounds page loaded as a string, a plain text and two corpus
// messages. Every result goes to Check with its file name.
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
  // The viewer fills the client area with an 8-pixel margin on each side, hence the 16 taken off
  // the width and the height.
  va.Width = form.ClientWidth() - 16;
  va.Height = form.ClientHeight() - 16;
  THTMLViewer viewer(form, va);
  viewer.Model().BorderStyle = htSingle;
  form.Show();
  // The result of Shoot is kept and checked only after the form is shown again, so each later load
  // draws into a shown form whatever the shot returned.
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
  viewer.LoadFromString(kTableSpacing);
  shot("viewer-table-spacing.png");
  viewer.LoadFromString(kInlineBackgrounds);
  shot("viewer-inline-backgrounds.png");
  viewer.LoadFromString(kFormAndBackground);
  shot("viewer-form.png");
  viewer.LoadFromString(kUtf8);
  shot("viewer-utf8.png");
  viewer.LoadFromString(kSjis);
  shot("viewer-japanese-sjis.png");
  viewer.LoadFromString(kIso2022);
  shot("viewer-japanese-iso2022jp.png");
  viewer.LoadFromString(kEucJp);
  shot("viewer-japanese-eucjp.png");
  viewer.LoadFromString(kUtf8Japanese);
  shot("viewer-japanese-utf8.png");
  viewer.LoadFromString(kUtf8Korean);
  shot("viewer-korean-utf8.png");

  // Files: the images beside them are loaded; the animation runs on the
  // viewer's timers. The frames are then held still one by one.
  const std::string fixtures = WriteImageFixtures();
  // An empty folder name fails this check, and the three file sections below are then skipped.
  Check(!fixtures.empty(), "viewer image fixtures");
  // Any std::exception from LoadFile is reported through Check with its message, and the section
  // that asked for the file is skipped.
  const auto load = [&](const char* name) {
    try {
      viewer.LoadFile(JoinPath(fixtures, name), vkHTML);
      return true;
    } catch (const std::exception& e) {
      Check(false, e.what());
      return false;
    }
  };
  if (!fixtures.empty() && load("gifs.htm")) {
    auto& anims = viewer.Model().Document().AnimList;
    // Two entries are expected because gifs.htm uses walk.gif in two IMG tags.
    Check(anims.size() == 2, "two animated images");
    UpdateWindow(viewer.PaintPanelHandle());
    // With no animations, first is 0 and the check below fails instead of reading an element that
    // is not there.
    const int first = anims.empty() ? 0 : anims[0]->CurrentFrame();
    // A second of pumping covers more than three 300 ms frame delays, so the first image is
    // expected to have moved off its starting frame.
    Pump(1000);
    Check(!anims.empty() && anims[0]->CurrentFrame() != first, "the animation steps on the viewer's timers");
    // Frames 1 and 3 of the first image; the second stands one frame on.
    for (const int n : {1, 3}) {
      // Animating is switched off before each frame is chosen, so the viewer's timers cannot move
      // the frame before the shot; image i gets frame n + i.
      for (size_t i = 0; i < anims.size(); ++i) {
        anims[i]->SetAnimating(false);
        anims[i]->SelectFrame(n + int(i));
      }
      shot("viewer-gif-frame-" + std::to_string(n) + ".png");
    }
  }
  if (!fixtures.empty() && load("backgrounds.htm")) {
    shot("viewer-backgrounds.png");
    // VK_NEXT pages down once for the scrolled picture of the same page.
    SendMessageA(viewer.Handle(), WM_KEYDOWN, VK_NEXT, 0);
    shot("viewer-backgrounds-scrolled.png");
    // The same page as a message: nothing is read by name, so the colours
    // show without images.
    std::string page;
    ReadFileBytes(JoinPath(fixtures, "backgrounds.htm"), page);
    for (const char* image : {"checks.gif", "stripes.gif", "ring.gif", "spot.gif"})
      for (size_t at = page.find(image); at != std::string::npos; at = page.find(image, at + 1)) {
        const std::string full = JoinPath(fixtures, "x" + std::string(image));
        page.replace(at, std::strlen(image), full);
        // at is moved to the end of the inserted path, so the next search starts after it. Without
        // this, checks.gif would be found again inside xchecks.gif and replaced for ever.
        at += full.size() - 1;
      }
    // The cache size is set to 0 and a throwaway page is loaded before the message page, so images
    // kept from the file loads are not there when the page is read; the size goes back to 5 after
    // the shot.
    viewer.Model().SetImageCacheCount(0);
    viewer.LoadFromString("<p>the cache emptied</p>");
    viewer.LoadFromString(page);
    shot("viewer-backgrounds-as-message.png");
    viewer.Model().SetImageCacheCount(5);
  }
  if (!fixtures.empty() && load("fixed.htm")) {
    // Six VK_DOWN key presses scroll the page before the shot.
    for (int i = 0; i < 6; ++i) SendMessageA(viewer.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    shot("viewer-background-fixed-scrolled.png");
  }

  // Each string is one line. The tag line is loaded as text, not markup, and SelectAll then marks
  // all of it for the selected picture.
  viewer.LoadTextStrings({"A plain-text message, shown as it was written:", "", "    indented   with   blanks",
                          "<b>tags are text here</b>", "-- ", "Ann"});
  viewer.Model().SelectAll();
  shot("viewer-plain-text-selected.png");
  for (const char* kind : {"hard-ham", "spam"}) {
    // TallHtmlBody leaves the found message in the viewer, so the first shot shows its top and
    // VK_NEXT pages down for the second. A folder with no tall HTML message fails Check under its
    // kind name and is skipped.
    const std::string name = TallHtmlBody(kind, viewer);
    Check(!name.empty(), kind);
    if (name.empty()) continue;
    shot(std::string("viewer-corpus-") + kind + ".png");
    SendMessageA(viewer.Handle(), WM_KEYDOWN, VK_NEXT, 0);
    shot(std::string("viewer-corpus-") + kind + "-page-down.png");
  }
}

}  // namespace sievra
