// Every message of the shared corpus goes through the scanner: the decoded
// HTML bodies and, as hostile input, every raw message; the STYLE elements
// and STYLE attributes are parsed into a style list and combined. Then every
// message is built into a document (HTML bodies as HTML, the rest as plain
// text), laid out at 800 and 320 pixels and painted on the recording canvas.
// No crash, hang or sanitizer report, and the errors are only the scanner's
// two and the table's column limit.
#include <gtest/gtest.h>

#include <string>

#include "core/MIME.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/RecordingCanvas.h"
#include "rtl/SysUtils.h"
#include "tests/html/support/TestCodePages.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// Running totals shared by every ScanAll call in one test. Since the catch ends the scan, errors
// grows by at most one per scanned source.
struct Counts {
  size_t tokens = 0, tags = 0, sheets = 0, styleAttributes = 0, errors = 0;
};

// Pulls tokens until EofSy. Every token other than text counts as a tag. A StyleSy token hands the
// scanner to ParseStyleSheet. A tag with a STYLE attribute is combined against the style list and
// must produce a named font.
void ScanAll(const std::string& source, testing::TTestCodePages& cp, Counts& n) {
  THtmlScanner sc(source, cp);
  sc.CodePage = 1252;
  TStyleList styles;
  styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  TProperties root;
  root.Inherit("default", nullptr);
  // The root properties come from "default" with no parent, and each element below inherits from
  // them.
  root.Combine(styles, "default", "", "", "", "", nullptr, 0, {});
  try {
    // The guard allows ten tokens per source byte plus ten, so a 10-byte source gets 110 steps. A
    // scanner that stops advancing reaches the FAIL below instead of looping forever.
    for (size_t guard = 0; guard < 10 * source.size() + 10; ++guard) {
      sc.Next();
      ++n.tokens;
      if (sc.Sy == EofSy) return;
      if (sc.Sy == TextSy) continue;
      ++n.tags;
      if (sc.Sy == StyleSy) {
        // The sheet is read from the scanner's current position, starting at its current character
        // sc.Ch.
        ParseStyleSheet(styles, sc, sc.Ch, "http://example.invalid/mail/");
        ++n.sheets;
      }
      if (const TProperties* attr = sc.Attributes.TheStyle(StyleSy)) {
        ++n.styleAttributes;
        TProperties e;
        // The element inherits from root under its lower-cased tag name, and root is its only
        // ancestor on the stack.
        e.Inherit(LowerCase(SymbName(sc.Sy)), &root);
        std::vector<const TProperties*> stack{&root};
        e.Combine(styles, e.PropTag, sc.Attributes.TheClass(ClassSy), sc.Attributes.TheID(IDSy), "", "", attr,
                  0, stack);
        ASSERT_FALSE(e.GetFont(styles).Name.empty());
      }
    }
    FAIL() << "the scanner did not reach the end";
  } catch (const EParseError& e) {
    const std::string m = e.what();
    // Only these two messages are accepted. A fatal assertion in this helper returns from ScanAll
    // alone, so the caller's file loop keeps going.
    ASSERT_TRUE(m == "Open Comment at End of HTML File" || m == "Not an HTML or Text document") << m;
    ++n.errors;
  }
}

TEST(HtmlCorpusTest, EveryBodyScansAndItsSheetsParse) {
  testing::TTestCodePages cp;
  Counts n;
  size_t files = 0, html = 0;
  // Each .eml file is scanned twice: first as the raw message, as hostile input, then as its
  // decoded body when MIME marks it HTML.
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    const std::string folder = test::CorpusFolder(kind);
    auto names = ListFiles(folder, "*.eml");
    ASSERT_FALSE(names.empty()) << folder;
    for (const auto& name : names) {
      std::string text;
      ASSERT_TRUE(ReadFileBytes(JoinPath(folder, name), text)) << name;
      ++files;
      ScanAll(text, cp, n);
      THeaders headers;
      TStringList body;
      SplitMessageText(text, headers, body);
      TDeMIME mime;
      mime.SafeDecodeHeaders(headers);
      mime.Decode(headers, body);
      if (!mime.IsHtml) continue;
      ++html;
      SCOPED_TRACE(std::string(kind) + "/" + name);
      ScanAll(body.Text(), cp, n);
    }
  }
  // These floors show the corpus was found and really exercised; for example, 3000 files must
  // yield more than 30000 tags.
  EXPECT_GE(files, 3000u);
  EXPECT_GT(html, 300u);
  EXPECT_GT(n.sheets, 20u);
  EXPECT_GT(n.styleAttributes, 100u);
  EXPECT_GT(n.tags, files * 10);
  std::printf("corpus: %zu files, %zu HTML bodies, %zu tokens, %zu tags, %zu sheets, %zu STYLE attributes, "
              "%zu parse errors\n",
              files, html, n.tokens, n.tags, n.sheets, n.styleAttributes, n.errors);
}

struct BuildCounts {
  size_t documents = 0, parseErrors = 0, columnErrors = 0, items = 0, links = 0, controls = 0;
  // Sum of the document heights from both layout widths, taken over every document.
  int64_t height = 0;
};

// Builds into a fresh section list, as HTML or plain text. If parsing throws one of the accepted
// errors, the partly built document is still counted, laid out and painted.
void BuildAndLayOut(const std::string& source, bool html, testing::TTestCodePages& cp, BuildCounts& n) {
  TSectionList root;
  root.CodePages = &cp;
  root.CodePage = 1252;
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
  styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  THtmlParseEvents events;
  THtmlParseResult result;
  try {
    if (html) ParseHtmlDocument(source, root, styles, events, result);
    else ParsePlainText(source, root, styles);
  } catch (const EParseError& e) {
    const std::string m = e.what();
    ASSERT_TRUE(m == "Open Comment at End of HTML File" || m == "Not an HTML or Text document") << m;
    ++n.parseErrors;
  }
  ++n.documents;
  // Exactly one top-level item is required, even after a parse error.
  ASSERT_EQ(root.Items.size(), 1u);
  n.items += static_cast<size_t>(root.ItemCount);
  n.links += root.LinkList.size();
  n.controls += root.Forms().Controls.size();
  testing::TFixedCanvas fixed;
  testing::TRecordingCanvas canvas(fixed);
  for (int32_t width : {800, 320}) {
    int32_t maxWidth = 0, height = 0;
    try {
      height = root.DoLayoutDocument(canvas, width, 600, maxWidth);
    } catch (const EProcessError&) {
      ++n.columnErrors;
      height = root.DoLayoutDocument(canvas, width, 600, maxWidth);
    }
    ASSERT_GE(height, 0);
    n.height += height;
    root.PaintDocument(canvas, TRect{0, 0, width, 600});
    // Clearing the recorded calls after each paint keeps the canvas list from growing across
    // widths and documents.
    canvas.ClearCalls();
  }
}

TEST(HtmlCorpusTest, EveryMessageBuildsLaysOutAndPaints) {
  testing::TTestCodePages cp;
  BuildCounts n;
  size_t html = 0;
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    const std::string folder = test::CorpusFolder(kind);
    auto names = ListFiles(folder, "*.eml");
    ASSERT_FALSE(names.empty()) << folder;
    for (const auto& name : names) {
      std::string text;
      ASSERT_TRUE(ReadFileBytes(JoinPath(folder, name), text)) << name;
      THeaders headers;
      TStringList body;
      SplitMessageText(text, headers, body);
      TDeMIME mime;
      mime.SafeDecodeHeaders(headers);
      mime.Decode(headers, body);
      SCOPED_TRACE(std::string(kind) + "/" + name);
      if (mime.IsHtml) ++html;
      BuildAndLayOut(body.Text(), mime.IsHtml, cp, n);
      // Assertions inside BuildAndLayOut return only from that helper. This check stops the whole
      // test at the first fatal failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GE(n.documents, 3000u);
  EXPECT_GT(html, 300u);
  EXPECT_GT(n.links, html);
  // Documents are laid out at two widths, so this requires an average of more than 100 pixels per
  // document over both.
  EXPECT_GT(n.height, int64_t(n.documents) * 100);
  std::printf("corpus built: %zu documents (%zu HTML), %zu items, %zu links, %zu controls, %zu parse errors, "
              "%zu column errors\n",
              n.documents, html, n.items, n.links, n.controls, n.parseErrors, n.columnErrors);
}

}  // namespace
}  // namespace sievra
