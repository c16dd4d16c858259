/*
 * Tests that turn a message's headers and body lines into what gets printed. FormattedPrint builds
 * a TPrintDocument that holds either plain Lines or, for an HTML body, Source with an escaped
 * header block spliced in after the body tag. PrintHeaderLines, SpliceHtmlHeader and RawPrintLines
 * are checked on their own. The two helpers build THeaders and TStringList from CRLF text, so each
 * test can write a message out as it is stored.
 */
#include "app/PrintOutLogic.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace sievra;

namespace {

THeaders Headers(std::string_view text) {
  THeaders h;
  h.SetText(text);
  return h;
}

TStringList Lines(std::string_view text) {
  TStringList l;
  l.SetText(text);
  return l;
}

// Of the two From headers, only the second appears in the expected lines. Header lines come in the
// order From, To, Subject, Date, then a blank line, then the body.
TEST(PrintOutLogicTest, APlainMessageWithADate) {
  const TPrintDocument d = FormattedPrint(
      Headers("From: old@example.com\r\nFrom: Ann <ann@example.com>\r\nTo: bob@example.com\r\n"
              "Subject: Lunch\r\nDate: Mon, 5 Jan 2004 10:20:30 +0100\r\n"),
      Lines("first line\r\nsecond line\r\n"), true, "Arial");
  EXPECT_FALSE(d.Html);
  EXPECT_EQ(d.Scale, 1.0);
  // The date in the user's short date and long time formats (fixed ones in
  // the portable build, the locale's under Windows).
  const TDateTime when = ParseMailDate("Mon, 5 Jan 2004 10:20:30 +0100");
  // The expected date is built from the same format settings, so the check holds under any locale.
  // The exact string is pinned only where those formats are fixed.
  const std::string date = FormatDateTime(FormatSettings().ShortDateFormat, when) + " " +
                           FormatDateTime(FormatSettings().LongTimeFormat, when);
#ifndef _WIN32
  EXPECT_EQ(date, "2004-01-05 10:20:30");
#endif
  EXPECT_EQ(d.Lines, (std::vector<std::string>{"From: Ann <ann@example.com>", "To: bob@example.com",
                                               "Subject: Lunch", "Date: " + date, "", "first line",
                                               "second line"}));
}

TEST(PrintOutLogicTest, HeaderLinesWithoutOrWithABadDate) {
  // Missing From and To headers still print with empty values. Without a Date header the list ends
  // with the blank line and has no Date line.
  EXPECT_EQ(PrintHeaderLines(Headers("Subject: x\r\n")),
            (std::vector<std::string>{"From: ", "To: ", "Subject: x", ""}));
  // An unparsable date keeps its raw text at index 3, after From, To and an empty Subject.
  EXPECT_EQ(PrintHeaderLines(Headers("Date: sometime soon\r\n"))[3], "Date: sometime soon");
}

TEST(PrintOutLogicTest, AnHtmlMessagesHeadersPrintAsText) {
  const TPrintDocument d = FormattedPrint(
      Headers("From: <evil@example.com>\r\nTo: you\r\nSubject: <b>Win</b> &lt; &amp; more\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/html\r\n"),
      Lines("<html><BODY bgcolor=white>\r\n<p>Hello</p></body></html>\r\n"), true, "Courier New");
  ASSERT_TRUE(d.Html);
  EXPECT_EQ(d.Scale, 1.25);
  // The header text is escaped once, so tags and entities in the subject print literally: "&lt;"
  // becomes "&amp;lt;". The font face is the last argument given to FormattedPrint.
  const std::string block =
      "<font face=\"Courier New\" size=\"3\">From: &lt;evil@example.com&gt;<br>To: you<br>"
      "Subject: &lt;b&gt;Win&lt;/b&gt; &amp;lt; &amp;amp; more<br><br></font>";
  // 26 is the length of "<html><BODY bgcolor=white>", so the block must start right after that
  // tag.
  EXPECT_EQ(d.Source.substr(0, 26 + block.size()), "<html><BODY bgcolor=white>" + block);
  EXPECT_NE(d.Source.find("<p>Hello</p>"), std::string::npos);
}

// A message over the size limit was never fetched: its text is the
// program's explanation, printed as it is, not decoded as the body the
// headers announce (Base64 or HTML would make garbage of it).
TEST(PrintOutLogicTest, AnExplanationInPlaceOfAnUnfetchedTextPrintsAsItIs) {
  const TStringList explanation = Lines("This message is too large.\r\n\r\nIt was not processed.\r\n");
  for (const char* type : {"text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64",
                           "text/html\r\nContent-Transfer-Encoding: quoted-printable",
                           "multipart/mixed; boundary=\"b\""}) {
    SCOPED_TRACE(type);
    const TPrintDocument d = FormattedPrint(
        Headers(std::string("From: a@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\nContent-Type: ") + type +
                "\r\n"),
        explanation, false, "Arial");
    EXPECT_FALSE(d.Html);
    ASSERT_GE(d.Lines.size(), 3u);
    // Whatever Content-Type or transfer encoding is announced, the last three printed lines equal
    // the explanation unchanged.
    EXPECT_EQ(std::vector<std::string>(d.Lines.end() - 3, d.Lines.end()), explanation.Items());
  }
}

// The block goes right after the ">" that closes the first real body tag, and "<bodyguard>" does
// not count as one. Without a closed body tag it goes after the first ">", and with no ">" at all
// it goes at the start. A ">" inside a closed quoted value does not end the tag.
TEST(PrintOutLogicTest, WhereTheBlockGoes) {
  const struct {
    const char* html;
    const char* spliced;
  } cases[] = {
      {"<html><body><p>x", "<html><body>[B]<p>x"},
      {"<HTML><Body\nclass=a>x", "<HTML><Body\nclass=a>[B]x"},
      {"<bodyguard>x<body>y", "<bodyguard>x<body>[B]y"},
      {"<p>no body</p>", "<p>[B]no body</p>"},
      {"no tag at all", "[B]no tag at all"},
      {"", "[B]"},
      {"text > more <body", "text >[B] more <body"},  // an unclosed body tag
      // A ">" inside a quoted value belongs to the value.
      {"<body onload=\"a>b\">x", "<body onload=\"a>b\">[B]x"},
      {"<body title = 'x>y' bgcolor=red>x", "<body title = 'x>y' bgcolor=red>[B]x"},
      {"<body a=b\"c>x\">y", "<body a=b\"c>[B]x\">y"},  // a quote inside an unquoted value
      {"<body onload=\"a>b", "<body onload=\"a>[B]b"},    // a quote that never closes
  };
  // Streaming the input names the failing case.
  for (const auto& c : cases) EXPECT_EQ(SpliceHtmlHeader(c.html, "[B]"), c.spliced) << c.html;
}

TEST(PrintOutLogicTest, RawLinesAreAsStored) {
  const THeaders h = Headers("Subject: =?us-ascii?Q?raw?=\r\nContent-Type: text/plain\r\n");
  // Raw lines keep encoded words and quoted-printable text undecoded, with a blank line between
  // headers and body.
  EXPECT_EQ(RawPrintLines(h, Lines("=41 body\r\n")),
            (std::vector<std::string>{"Subject: =?us-ascii?Q?raw?=", "Content-Type: text/plain", "", "=41 body"}));
}

}  // namespace
