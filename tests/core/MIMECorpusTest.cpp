// Every real message of the shared corpus decodes: no crash, hang or
// sanitizer report, headers without line breaks, HTML bodies without tags.
#include <gtest/gtest.h>

#include <string>

#include "core/MIME.h"
#include "core/QStrings.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// True if the line contains any of the listed tag openings, ignoring case; FastPosNoCase returns 0
// for no match.
bool HasMarkup(const std::string& line) {
  for (const char* tag : {"<html", "<body", "<br>", "<p>", "<div", "<table", "<td", "<font", "</"})
    if (FastPosNoCase(tag, line) != 0) return true;
  return false;
}

TEST(MIMECorpusTest, EveryMessageDecodes) {
  size_t files = 0, htmlMessages = 0, multipart = 0, lines = 0;
  // Reads every .eml file of three corpus kinds, and an empty folder fails at once, so a missing
  // corpus cannot pass silently.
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
      mime.ConvertHtml = true;
      ASSERT_TRUE(mime.SafeDecodeHeaders(headers)) << name;
      for (const auto& h : headers)
        ASSERT_EQ(h.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << kind << "/" << name;
      // Position 1 means the Content-Type value begins with that type.
      bool topHtml = FastPosNoCase("text/html", headers.ValueOfKind(hkContentType)) == 1;
      multipart += FastPosNoCase("multipart/", headers.ValueOfKind(hkContentType)) == 1;
      mime.Decode(headers, body);
      if (mime.IsHtml) ++htmlMessages;
      if (topHtml) {
        EXPECT_TRUE(mime.IsHtml) << kind << "/" << name;
        for (const auto& l : body) EXPECT_FALSE(HasMarkup(l)) << kind << "/" << name << ": " << l;
      }
      lines += body.Count();
      ++files;
    }
  }
  // Lower bounds confirm the corpus was really read and that the HTML and multipart paths ran
  // often enough to count.
  EXPECT_GE(files, 3000u);
  EXPECT_GT(htmlMessages, 300u);
  EXPECT_GT(multipart, 100u);
  EXPECT_GT(lines, files * 5);
}

}  // namespace
}  // namespace sievra
