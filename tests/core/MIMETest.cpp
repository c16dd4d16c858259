/*
 * Checks MIME decoding. SplitMessageText divides raw text into unfolded header lines and body
 * lines. TDeMIME decodes encoded words in the headers and then rewrites the body in place
 * according to content type and transfer encoding, optionally turning HTML into text. The helpers
 * build messages and run the split, the header decoding and the body decoding in that order. They
 * capture the lines, whether HTML was found and its charset. Later tests feed hostile sizes, part
 * counts and nesting depths to check the limits of 100 parts per multipart and MaxDepth enclosed
 * levels.
 */
#include "core/MIME.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace sievra {
namespace {

using Strings = std::vector<std::string>;

// What one decoding run leaves: the body lines, IsHtml, the result of Decode and HtmlCharset.
struct TDecoded {
  Strings lines;
  bool isHtml = false;
  bool handled = false;
  std::string htmlCharset;
};

// Headers are decoded before the body, the order used throughout; convertHtml defaults to true, so
// HTML turns into text unless a case says otherwise.
TDecoded DecodeMessage(const std::string& message, bool convertHtml = true) {
  THeaders headers;
  TStringList body;
  SplitMessageText(message, headers, body);
  TDeMIME mime;
  mime.ConvertHtml = convertHtml;
  mime.DecodeHeaders(headers);
  TDecoded r;
  r.handled = mime.Decode(headers, body);
  r.lines = body.Items();
  r.isHtml = mime.IsHtml;
  r.htmlCharset = mime.HtmlCharset;
  return r;
}

// One header line as the headers' decoding leaves it.
std::string DecodedHeader(const std::string& line) {
  THeaders h;
  h.Add(line);
  TDeMIME mime;
  // Decoding is expected to succeed for every line tested, and the result is read back from index
  // 0.
  EXPECT_TRUE(mime.SafeDecodeHeaders(h));
  return h[0];
}

// A multipart body with the boundary "b" and the given parts (each: header
// lines, an empty line, the body).
std::string Multipart(const std::string& subtype, const Strings& parts) {
  // The boundary is always "b", and a preamble and an epilogue surround the parts, so every case
  // also checks that both are dropped.
  std::string m = "Content-Type: multipart/" + subtype + "; boundary=\"b\"\n\npreamble\n";
  for (const auto& p : parts) m += "--b\n" + p + "\n";
  return m + "--b--\nepilogue\n";
}

TEST(MIMETest, SplitMessageText) {
  THeaders h;
  TStringList body;
  // The leading "From " mailbox line is dropped, a continuation line that starts with a blank
  // joins the one before it with a single blank, and the first empty line ends the headers; later
  // empty lines stay in the body.
  SplitMessageText("From someone@x  Mon Jan 1 2002\r\nSubject: one\r\n two\r\nTo: a@b\r\n\r\nBody\r\n\r\nmore", h,
                   body);
  EXPECT_EQ(h.Items(), (Strings{"Subject: one two", "To: a@b"}));
  EXPECT_EQ(body.Items(), (Strings{"Body", "", "more"}));
  // A text line ends the headers and stays in the body.
  SplitMessageText("Subject: s\nthis is text\nX: y\n", h, body);
  EXPECT_EQ(h.Items(), (Strings{"Subject: s"}));
  EXPECT_EQ(body.Items(), (Strings{"this is text", "X: y"}));
}

// HTML rules the cases show: block tags such as br, div and li end or separate lines, p adds an
// empty line first, and table cells are joined by a blank. Named, decimal and hex entities decode,
// while an unknown name or an out-of-range number disappears and a lone "&" stays. Comments, style
// and script vanish, an unclosed comment ends at the next ">", an unclosed head ends at body, and
// a "<" that starts no tag stays as text.
TEST(MIMETest, Decode) {
  // Each case gives the message, whether HTML is converted, the expected lines and IsHtml. A
  // missing or slash-less Content-Type means plain text with trailing blanks trimmed.
  // Quoted-printable joins soft breaks and keeps invalid codes such as "=XY", and base64 output
  // stays one line with its own CRLF. In richtext, nl breaks the line and lt gives "<". In
  // enriched text a single newline is a blank and n newlines give n-1 breaks.
  struct {
    const char* name;
    std::string message;
    bool convertHtml;
    Strings lines;
    bool isHtml;
  } cases[] = {
      {"no content type: trailing blanks go", "Subject: x\n\nHello  \n\tWorld \t\n", true, {"Hello", "\tWorld"},
       false},
      {"no slash is plain text", "Content-Type: html\n\n<b>x</b>\n", true, {"<b>x</b>"}, false},
      {"quoted-printable",
       "Content-Type: text/plain\nContent-Transfer-Encoding: Quoted-Printable\n\nSoft=\nbreak =3D equals=20\n"
       "=E9t=e9 =XY =\n",
       true,
       {"Softbreak = equals ", "\xe9t\xe9 =XY "},
       false},
      {"base64 keeps its own line breaks in one line",
       "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGVsbG8s\r\nIFdvcmxk\nIQ0KTGluZSAy\n", true,
       {"Hello, World!\r\nLine 2"}, false},
      // The transfer encoding goes before the HTML conversion: no soft
      // breaks or "=3D" codes reach the text.
      {"quoted-printable html",
       "Content-Type: text/html; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
       "<html><body><p>Hello=\n World, price =3D 5 =3Cb=3Ebold=3C/b=3E</p><p>A=3Db</p></body></html>\n",
       true,
       {"", "Hello World, price = 5 bold", "", "A=b"},
       true},
      {"base64 html",
       "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nPGI+SGk8L2I+DQo8cD50aGVyZQ==\n", true,
       {"Hi", "", "there"}, true},
      {"html kept when not converted", "Content-Type: text/html\n\n<b>x</b>\n", false, {"<b>x</b>"}, true},
      {"html tags",
       "Content-Type: text/html\n\n<head><title>T</title></head><body>one<br>two<div>three</div>"
       "<table><tr><td>a</td><td>b</td></tr></table><img src=x>after</body>",
       true,
       {"one", "two", "three", "", "a b", "", "(Image) after"},
       true},
      {"html entities",
       "Content-Type: text/html\n\ncaf&eacute; AT&T &amp; &#65;&#x42; &lt;tag&gt; a&nbsp;b &bogus; &copy; "
       "&#8364;&#999999999999; &Auml;&yuml; &",
       true,
       {"caf\xe9 AT&T & AB <tag> a b \xa9 \x80 \xc4\xff &"},
       true},
      {"html line ends and block tags separate words",
       "Content-Type: text/html\n\nHello\nWorld<li>one<li>two</p>three\tfour <b>bo</b>ld", true,
       {"Hello World one two three four bold"}, true},
      {"html comments, style and script",
       "Content-Type: text/html\n\nV<!-- x > y -->iagra <style>p{color:red}</style>seen<script>var a;</script>"
       " <!-- open > shown",
       true,
       {"Viagra seen shown"},
       true},
      {"html head without end ends at body", "Content-Type: text/html\n\n<head><title>x</title><body>Visible",
       true, {"Visible"}, true},
      {"html head without any end hides nothing", "Content-Type: text/html\n\n<head>Visible text", true,
       {"Visible text"}, true},
      {"html less-than that starts no tag", "Content-Type: text/html\n\na < b and c<3", true, {"a < b and c<3"},
       true},
      // "</" and a non-letter is read as browsers read it: a bogus comment
      // up to the next ">" (quoted-printable leftovers in 7bit HTML).
      {"html broken end tags",
       "Content-Type: text/html\nContent-Transfer-Encoding: 7bit\n\n"
       "<p>Buy=20now</=\nspan> cheap </ font>pills </=3Db>x </>y </3 z>w </#\n>end",
       true,
       {"", "Buy=20now cheap pills x y w end"},
       true},
      {"html end tag cut at the end stays text", "Content-Type: text/html\n\nA </", true, {"A </"}, true},
      {"richtext",
       "Content-Type: text/richtext\n\nHello<bold>World</bold><nl>Line2<lt>x<comment>hidden</comment>\tend\nmore",
       true,
       {"HelloWorld", "Line2<x    end more"},
       false},
      {"enriched",
       "Content-Type: text/enriched\n\nPara one\nstill one\n\nPara two<param>x</param> <<ok>\n\n\nlast", true,
       {"Para one still one", "Para two <ok>", "", "last"}, false},
      {"multipart mixed",
       Multipart("mixed", {"Content-Type: text/plain\n\nText part  ",
                           "Content-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lGODlh",
                           "Content-Type: text/html\n\n<p>Html part", "Content-Type: application/pdf\n\nxx",
                           "Content-Type: audio/basic\n\nxx", "Content-Type: video/mpeg\n\nxx",
                           "Content-Type: model/x\n\nxx"}),
       true,
       {"Text part", "(Image) ", "", "Html part", "(Attachment) ", "(Audio clip) ", "(Video clip) ",
        "(Unknown message part) "},
       true},
      {"multipart alternative gives the first part",
       Multipart("alternative", {"Content-Type: text/plain\n\nplain", "Content-Type: text/html\n\n<b>html</b>"}),
       true, {"plain"}, false},
      {"multipart of another subtype stays, less the preamble",
       "Content-Type: multipart/signed; boundary=b\n\npre\n--b\nx\n--b--\n", true, {"--b", "x", "--b--"}, false},
      {"multipart without boundary is plain text",
       "Content-Type: multipart/mixed\n\n--b\nContent-Type: text/html\n\n<b>x</b>\n--b--\n", true,
       {"--b", "Content-Type: text/html", "", "<b>x</b>", "--b--"}, false},
      {"multipart whose boundary never appears is plain text",
       "Content-Type: multipart/mixed; boundary=zz\n\n--b\n\ntext\n", true, {"--b", "", "text"}, false},
      {"a boundary only at a line start, and alone",
       Multipart("mixed", {"\ntext --b inside\n--bXYZ\n --b", "\nsecond"}), true,
       {"text --b inside", "--bXYZ", " --b", "second"}, false},
      {"a part without headers keeps its text", Multipart("mixed", {"just text\nmore"}), true,
       {"just text", "more"}, false},
      {"nested multipart",
       Multipart("mixed", {"Content-Type: multipart/alternative; boundary=inner\n\n--inner\n\ninner plain\n"
                           "--inner\nContent-Type: text/html\n\n<b>no</b>\n--inner--",
                           "\nouter second"}),
       true, {"inner plain", "outer second"}, false},
      {"part headers are unfolded and decoded",
       Multipart("mixed", {"Content-Type: text/plain;\n\tcharset=us-ascii\nContent-Transfer-Encoding:\n"
                           " quoted-printable\n\na=3Db"}),
       true, {"a=b"}, false},
      {"enclosed message",
       "Content-Type: message/rfc822\n\nSubject: =?iso-8859-1?Q?Hi_there?=\nContent-Transfer-Encoding: "
       "quoted-printable\n\nInner =3D body\n",
       true,
       {"Subject: Hi there", "Content-Transfer-Encoding: quoted-printable", "", "Inner = body"},
       false},
      // An enclosed message under a transfer encoding of its own: the outer
      // encoding goes first, then the message is read and decoded as usual.
      {"enclosed message in base64",
       "Content-Type: message/rfc822\nContent-Transfer-Encoding: Base64\n\n"
       "U3ViamVjdDogPT9pc28tODg1OS0xP1E/Y2FmPUU5\n"
       "Pz0NCkNvbnRlbnQtVHlwZTogdGV4dC9odG1sDQoNCjxwPkhpIDxiPnRoZXJlPC9iPjwvcD4NCg==\n",
       true,
       {"Subject: caf\xe9", "Content-Type: text/html", "", "", "Hi there"},
       true},
      {"enclosed message in quoted-printable",
       "Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\nSubject: soft=\n break\n"
       "Content-Transfer-Encoding: quoted-printable\n\nprice =3D3D 5\n",
       true,
       {"Subject: soft break", "Content-Transfer-Encoding: quoted-printable", "", "price = 5"},
       false},
      {"other message subtypes stay", "Content-Type: message/partial; id=1\n\nraw =3D\n", true, {"raw =3D"},
       false},
      {"unknown major type", "Content-Type: foo/bar\n\nxx\n", true, {"(Unknown message part) "}, false},
  };
  // Multipart rules the cases show: non-text parts become a label for their major type plus a
  // blank, and one HTML part makes IsHtml true. Alternative keeps only its first part, and other
  // subtypes stay raw without their preamble. A missing or unseen boundary means plain text, and
  // only a line that is exactly "--b" is a boundary. Enclosed messages keep their header lines,
  // decoded, followed by their decoded body.
  for (const auto& c : cases) {
    TDecoded d = DecodeMessage(c.message, c.convertHtml);
    EXPECT_EQ(d.lines, c.lines) << c.name;
    EXPECT_EQ(d.isHtml, c.isHtml) << c.name;
  }
}

TEST(MIMETest, MultipartReadsAtMost100Parts) {
  Strings parts;
  // 150 one-line parts; only the first 100 are decoded, and the remaining parts produce no lines
  // at all.
  for (int i = 1; i <= 150; ++i) parts.push_back("\np" + std::to_string(i));
  TDecoded d = DecodeMessage(Multipart("mixed", parts));
  ASSERT_EQ(d.lines.size(), 100u);
  EXPECT_EQ(d.lines.front(), "p1");
  EXPECT_EQ(d.lines.back(), "p100");
}

TEST(MIMETest, IsMime) {
  THeaders h;
  // Either a MIME-Version line, matched without case, or a Content-Type line marks a message as
  // MIME, and no headers at all means not MIME.
  EXPECT_FALSE(TDeMIME::IsMime(h));
  h.Add("mime-version: 1.0");
  EXPECT_TRUE(TDeMIME::IsMime(h));
  THeaders c;
  c.Add("Content-Type: text/plain");
  EXPECT_TRUE(TDeMIME::IsMime(c));
}

TEST(MIMETest, DecodeHeaders) {
  // An encoded word has the form =?charset?Q or B?text?=. The Q form turns "_" into a blank, and
  // charsets other than UTF-8 are copied byte for byte. Decoding scans past anything malformed or
  // an unknown encoding letter, leaves a line without a colon as it is, and keeps text between
  // words, blanks included, unless both neighbours are encoded words.
  struct {
    std::string line, decoded;
  } cases[] = {
      {"Subject: =?iso-8859-1?Q?caf=E9_au_lait?=", "Subject: caf\xe9 au lait"},
      {"Subject: =?utf-8?b?SGVsbG8=?= world", "Subject: Hello world"},
      {"Subject: =?koi8-r?B?8NLJ18XU?=", "Subject: \xf0\xd2\xc9\xd7\xc5\xd4"},  // bytes, any charset
      // blanks between adjacent encoded words go; other text stays
      {"Subject: =?x?Q?Via?=  =?x?q?gra?= now", "Subject: Viagra now"},
      {"Subject: =?x?Q?a?= b =?x?Q?c?=", "Subject: a b c"},
      // a decoded line break or NUL can never split the header
      {"Subject: =?x?Q?a=0D=0Ab=00c?=", "Subject: a  b c"},
      {"Subject: =?x?B?YQ0KYgBj?=", "Subject: a  b c"},
      // a malformed "=?" stays as written and does not stop the decoding
      {"Subject: =?bad =?x?Q?ok?=", "Subject: =?bad ok"},
      {"Subject: 50% =? off =?x?Z?no?= =?x?Q?yes?=", "Subject: 50% =? off =?x?Z?no?= yes"},
      {"Subject: =?x?Q?unterminated", "Subject: =?x?Q?unterminated"},
      {"Subject:   keep   spacing  ", "Subject:   keep   spacing  "},
      {"From: =?iso-8859-1?Q?J=F6rg?= <j@example.com>", "From: J\xf6rg <j@example.com>"},
      {"NoColon =?x?Q?a?=", "NoColon =?x?Q?a?="},
  };
  // A decoded CR and LF each become a blank and a NUL one blank, so "a=0D=0Ab=00c" gives "a  b c".
  for (const auto& c : cases) EXPECT_EQ(DecodedHeader(c.line), c.decoded) << c.line;
}

// UTF-8 mail reads in the program's code page (Windows-1252 natively):
// encoded words of both kinds, adjacent words that split a character,
// characters the page lacks as "?", and text that only claims UTF-8 kept.
TEST(MIMETest, Utf8HeadersAreReadInTheProgramsCodePage) {
  // UTF-8 is also recognised with a "*lang" suffix and without the dash. Adjacent UTF-8 words are
  // joined before conversion, so a character cut between "M=C3" and "=BC" comes out whole. Each
  // character the code page lacks becomes one "?", so the four-byte emoji gives a single "?", and
  // bytes that are not valid UTF-8 are copied unchanged.
  struct {
    std::string line, decoded;
  } cases[] = {
      {"From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.de>", "From: J\xfcrgen M\xfcller <jm@example.de>"},
      {"Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=", "Subject: Gr\xfc\xdf" "e aus M\xfcnchen"},
      // "Übersicht über 5 €" in Base64
      {"Subject: =?UTF-8?B?w5xiZXJzaWNodCDDvGJlciA1IOKCrA==?=", "Subject: \xdc" "bersicht \xfc" "ber 5 \x80"},
      // "ü" split across two adjacent words
      {"Subject: =?utf-8?Q?M=C3?= =?utf-8?Q?=BCnchen?=", "Subject: M\xfcnchen"},
      {"Subject: =?utf-8?B?TcM=?= =?utf-8?B?vG5jaGVu?=", "Subject: M\xfcnchen"},
      // characters Windows-1252 lacks: Cyrillic, an emoji (four bytes)
      {"Subject: =?utf-8?B?0J/RgNC40LLQtdGC?= =?utf-8?B?IPCfmIA=?=", "Subject: ?????? ?"},
      // a language suffix, and UTF8 without the dash
      {"Subject: =?utf-8*de?Q?f=C3=BCr?=", "Subject: f\xfcr"},
      {"Subject: =?UTF8?Q?f=C3=BCr?=", "Subject: f\xfcr"},
      // not UTF-8 at all although it says so: the bytes as they are
      {"Subject: =?utf-8?Q?caf=E9?=", "Subject: caf\xe9"},
      // other charsets are still kept byte for byte
      {"Subject: =?iso-8859-1?Q?M=FCnchen?= und =?utf-8?Q?M=C3=BCnchen?=", "Subject: M\xfcnchen und M\xfcnchen"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodedHeader(c.line), c.decoded) << c.line;
}

TEST(MIMETest, Utf8PlainTextBodiesAreReadInTheProgramsCodePage) {
  // A UTF-8 charset on a text/plain part converts the body after whichever transfer encoding
  // applies, also inside a multipart; a Latin-1 part, or a UTF-8 label on bytes that are not
  // UTF-8, is kept byte for byte.
  struct {
    const char* name;
    std::string message;
    Strings lines;
    bool handled;
  } cases[] = {
      {"8bit", "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\nGr\xc3\xbc\xc3\x9f" "e\n",
       {"Gr\xfc\xdf" "e"}, true},
      {"quoted-printable", "Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\n"
       "M=C3=BCnchen =E2=82=AC\n",
       {"M\xfcnchen \x80"}, true},
      {"base64", "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nTcO8bmNoZW4=\n",
       {"M\xfcnchen"}, true},
      {"a part of a multipart",
       Multipart("mixed", {"Content-Type: text/plain; charset=UTF-8\n\nJ\xc3\xbcrgen",
                           "Content-Type: text/plain; charset=iso-8859-1\n\nJ\xfcrgen"}),
       {"J\xfcrgen", "J\xfcrgen"}, true},
      {"Latin-1 unchanged", "Content-Type: text/plain; charset=iso-8859-1\n\nM\xfcnchen\n", {"M\xfcnchen"}, true},
      {"mislabelled Latin-1 kept", "Content-Type: text/plain; charset=utf-8\n\nM\xfcnchen\n", {"M\xfcnchen"}, true},
  };
  for (const auto& c : cases) {
    const TDecoded d = DecodeMessage(c.message);
    // handled is what Decode returned, and every case here expects it to be true.
    EXPECT_EQ(d.handled, c.handled) << c.name;
    EXPECT_EQ(d.lines, c.lines) << c.name;
  }
  // A UTF-8 plain body needs more than its blanks trimmed.
  THeaders h;
  h.Add("Content-Type: text/plain; charset=utf-8");
  // A UTF-8 plain body needs conversion, so OnlyTrimsLines is false; us-ascii plain text only has
  // trailing blanks trimmed.
  EXPECT_FALSE(TDeMIME().OnlyTrimsLines(h));
  h.Clear();
  h.Add("Content-Type: text/plain; charset=us-ascii");
  EXPECT_TRUE(TDeMIME().OnlyTrimsLines(h));
}

// The charset the MIME header names for an HTML part goes to the viewer
// with the document, which reads it in that charset unless it names its own.
TEST(MIMETest, TheHtmlPartsCharsetIsHandedOnAsNamed) {
  struct {
    const char* name;
    std::string message;
    bool isHtml;
    std::string charset;
  } cases[] = {
      {"html", "Content-Type: text/html; charset=utf-8\n\n<p>Gr\xc3\xbc\xc3\x9f" "e\n", true, "utf-8"},
      {"quoted", "Content-Type: text/html; charset=\"UTF-8\"\n\n<p>x\n", true, "UTF-8"},
      {"none named", "Content-Type: text/html\n\n<p>x\n", true, ""},
      {"the HTML part of a mixed body",
       Multipart("mixed", {"Content-Type: text/html; charset=utf-8\n\n<p>x",
                           "Content-Type: application/pdf; name=a.pdf\n\nJVBERi0="}),
       true, "utf-8"},
      {"plain text names none", "Content-Type: text/plain; charset=utf-8\n\nx\n", false, ""},
  };
  // Decoding runs without HTML conversion, so the markup stays. HtmlCharset is the charset
  // parameter with its quotes removed and its case kept, taken from the HTML part even inside a
  // mixed body; a plain-text body leaves it empty.
  for (const auto& c : cases) {
    const TDecoded d = DecodeMessage(c.message, false);
    EXPECT_EQ(d.isHtml, c.isHtml) << c.name;
    EXPECT_EQ(d.htmlCharset, c.charset) << c.name;
  }
  // The text stays as it came: the viewer converts it.
  EXPECT_EQ(DecodeMessage(cases[0].message, false).lines, Strings{"<p>Gr\xc3\xbc\xc3\x9f" "e"});
}

// Hostile sizes finish in bounded time and memory (the test's time limit
// catches a hang; the sanitizers catch stack exhaustion).
TEST(MIMETest, HugeLines) {
  // 10 MB of letters with no line break, one case per content type and encoding. The expected
  // first-line size shows how each path treats it: most keep it whole, base64 gives 3 bytes per 4
  // characters (10485760/4*3 = 7864320), and "x<a" plus letters leaves only "x" because the
  // unclosed tag takes the rest.
  const std::string big(10 * 1024 * 1024, 'a');
  struct {
    std::string headers;
    std::string body;
    size_t firstLineSize;
  } cases[] = {
      {"Content-Type: text/plain", big, big.size()},
      {"Content-Type: text/html", big, big.size()},
      {"Content-Type: text/html", std::string(big.size(), '<'), big.size()},
      {"Content-Type: text/html", "x<a" + big, 1},
      {"Content-Type: text/richtext", std::string(big.size(), '<'), big.size()},
      {"Content-Type: text/plain\nContent-Transfer-Encoding: base64", big, big.size() / 4 * 3},
      {"Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable", big, big.size()},
  };
  for (const auto& c : cases) {
    TDecoded d = DecodeMessage(c.headers + "\n\n" + c.body);
    ASSERT_FALSE(d.lines.empty()) << c.headers;
    EXPECT_EQ(d.lines[0].size(), c.firstLineSize) << c.headers;
  }
  // Repeated openings that never close (2 MB each: a quadratic search would
  // not finish).
  const size_t repeated = 2 * 1024 * 1024;
  // Each unit repeats to 2 MB without its closing part, and the only expectation is that decoding
  // finishes.
  for (std::string unit : {"<!--", "<head>", "<style>", "<script>", "&#1", "&amp", "<a ", "<!x"}) {
    std::string body;
    while (body.size() < repeated) body += unit;
    DecodeMessage("Content-Type: text/html\n\n" + body);
  }
  // The same for partial or complete encoded words in a header, and the decoded line must not come
  // out empty.
  for (std::string unit : {"=?", "=?a?Q?", "=?a?B?x?", "=?a?Q?b?= "}) {
    std::string value;
    while (value.size() < repeated) value += unit;
    THeaders h;
    h.Add("Subject: " + value);
    TDeMIME mime;
    mime.DecodeHeaders(h);
    EXPECT_FALSE(h[0].empty());
  }
  // A soft line break on every line: one long line comes out.
  std::string qp;
  // Each line is ten letters and a soft break, so 200000 lines join into one line of 2000000
  // characters.
  for (int i = 0; i < 200000; ++i) qp += "abcdefghij=\n";
  TDecoded d = DecodeMessage("Content-Transfer-Encoding: quoted-printable\nContent-Type: text/plain\n\n" + qp);
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].size(), 2000000u);
}

TEST(MIMETest, ManyParts) {
  std::string m = "Content-Type: multipart/mixed; boundary=b\n\n";
  // 100000 empty-header parts, but the part limit means only 100 lines come out, one per decoded
  // part.
  for (int i = 0; i < 100000; ++i) m += "--b\n\npart\n";
  TDecoded d = DecodeMessage(m);
  EXPECT_EQ(d.lines.size(), 100u);
}

TEST(MIMETest, DeepNesting) {
  const int levels = 10000;
  // Multipart inside multipart: each level has its own boundary.
  std::string head, tail;
  // Each level opens a multipart with its own boundary, and tail is prepended so the closing
  // boundaries run innermost first.
  for (int i = 0; i < levels; ++i) {
    std::string b = "b" + std::to_string(i);
    head += "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n";
    tail = "\n--" + b + "--" + tail;
  }
  TDecoded d = DecodeMessage(head + "\ninnermost" + tail);
  EXPECT_FALSE(d.lines.empty());
  // The only expectations are some output and fewer than five lines per level; the exact lines are
  // not fixed.
  EXPECT_LT(d.lines.size(), size_t(levels) * 5);

  // Enclosed message inside enclosed message.
  std::string msg;
  // 10000 message/rfc822 headers in a row, so each level's body is the next level's headers.
  for (int i = 0; i < levels; ++i) msg += "Content-Type: message/rfc822\n\n";
  msg += "Subject: deep\n\nbody\n";
  d = DecodeMessage(msg);
  EXPECT_FALSE(d.lines.empty());

  // Decoding stops at the depth limit and leaves the rest as it was.
  for (int enclosed : {10, TDeMIME::MaxDepth + 5}) {
    std::string m = "Content-Type: message/rfc822\n\n";
    for (int i = 0; i < enclosed; ++i) m += "Content-Type: message/rfc822\n\n";
    m += "Content-Transfer-Encoding: quoted-printable\n\na=3Db\n";
    d = DecodeMessage(m);
    EXPECT_EQ(d.lines.back(), enclosed < TDeMIME::MaxDepth ? "a=b" : "a=3Db") << enclosed;
  }
}

}  // namespace
}  // namespace sievra
