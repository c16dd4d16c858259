// URL bases, joins and file paths.
#include <gtest/gtest.h>

#include "html/URLSubs.h"

using namespace sievra;

// A base ends at the last slash before any query, so the "/" inside "?q=/b/c" is ignored;
// surrounding spaces are trimmed, a bare host gains a trailing slash, and an empty URL gives "/".
TEST(URLSubs, GetURLBase) {
  struct Row { const char* url; const char* base; };
  const Row rows[] = {
      {"http://a.com/x/y/z.html", "http://a.com/x/y/"},
      {"  http://a.com/x/page.html?q=/b/c ", "http://a.com/x/"},
      {"http://a.com", "http://a.com/"},
      {"http://a.com/", "http://a.com/"},
      {"file:///C|/mail/m.htm", "file:///C|/mail/"},
      {"dir/file.htm", "dir/"},
      {"", "/"},
  };
  for (const Row& r : rows) EXPECT_EQ(GetURLBase(r.url), r.base) << r.url;
}

// A base without a trailing slash is taken as a directory ("x/y" + "b.html" gives "x/y/b.html"),
// parent steps past the root stop at the host or drive, and a "//host" reference keeps only the
// base's scheme.
TEST(URLSubs, CombineURL) {
  struct Row { const char* base; const char* rel; const char* result; };
  const Row rows[] = {
      {"http://h.com/x/y/", "../b.html", "http://h.com/x/b.html"},
      {"http://h.com/x/y/", "../../../../b.html", "http://h.com/b.html"},
      {"http://h.com/x/y", "b.html", "http://h.com/x/y/b.html"},
      {"http://h.com/x/y/", "/top.css", "http://h.com/top.css"},
      {"http://h.com", "/top.css", "http://h.com/top.css"},
      {"http://h.com/x/", "./a/./b.gif", "http://h.com/x/a/b.gif"},
      {"http://h.com/a/b/c/", "../../d/../e", "http://h.com/a/e"},
      // "/../" folds first, then "/./": the "." segment is what ".." removes.
      {"http://h.com/a/", "./../b", "http://h.com/a/b"},
      {" http://h.com/x/ ", "p.gif", "http://h.com/x/p.gif"},
      {"file:///c:/mail/", "../img/a.gif", "file:///c:/img/a.gif"},
      {"file:///c:/", "../../a.gif", "file:///c:/a.gif"},
      {"http://h.com/x/", "//cdn.org/a.gif", "http://cdn.org/a.gif"},
      {"dir/sub/", "../a.gif", "dir/a.gif"},
  };
  for (const Row& r : rows) EXPECT_EQ(CombineURL(r.base, r.rel), r.result) << r.base << " + " << r.rel;
}

// Two hundred thousand "a/../" pairs make a million characters, so folding that rescanned the
// string after each removal would take quadratic time; every pair must cancel, leaving "z" under
// the host root.
TEST(URLSubs, ManyParentStepsFoldInOnePass) {
  std::string rel;
  for (int i = 0; i < 200000; ++i) rel += "a/../";
  rel += "z";
  EXPECT_EQ(CombineURL("http://h.com/", rel), "http://h.com/z");
}

TEST(URLSubs, IsFullURL) {
  struct Row { const char* url; bool full; };
  const Row rows[] = {{"http://a.com/x", true}, {"ftp://a", true}, {"a/http://b", false},
                      {"images/a.gif", false}, {"MAILTO:joe@a.com", true}, {"x.html?u=mailto:", true},
                      {"/abs/path", false}, {"", false}};
  for (const Row& r : rows) EXPECT_EQ(IsFullURL(r.url), r.full) << r.url;
}

// The "file:" prefix is dropped in any case, "|" becomes ":", escapes are decoded before slashes
// become backslashes (so "%2F" ends up as "\"), and bad or cut-off escapes stay as written.
TEST(URLSubs, UrlToFilePath) {
  struct Row { const char* name; const char* path; };
  const Row rows[] = {
      {"file:///C|/My%20Mail/a.htm", "C:\\My Mail\\a.htm"},
      {"FILE://server/share/a.gif", "server\\share\\a.gif"},
      {"c:\\plain\\name%41.gif", "c:\\plain\\nameA.gif"},
      {"a/b%2", "a\\b%2"},
      {"%zz/x", "%zz\\x"},
      {"%", "%"},
      {"a%2Fb", "a\\b"},
  };
  for (const Row& r : rows) EXPECT_EQ(UrlToFilePath(r.name), r.path) << r.name;
  // A rooted path is trimmed and joined under the root, a "//" path becomes a "\\server" path with
  // no root, and an empty root leaves a path starting with a backslash.
  EXPECT_EQ(UrlToServerPath(" /img/a.gif ", "C:\\root"), "C:\\root\\img\\a.gif");
  EXPECT_EQ(UrlToServerPath("//srv/a.gif", "C:\\root"), "\\\\srv\\a.gif");
  EXPECT_EQ(UrlToServerPath("/img/a.gif", ""), "\\img\\a.gif");
}
