// Corpus messages as the mail servers of the tests hold them, and their
// header and body as a client reads them.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "core/Emails.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

// A corpus file as a mail server holds it: without the mbox "From " line.
inline std::string StoredText(const std::string& Path) {
  std::string data;
  ReadFileBytes(Path, data);
  if (data.rfind("From ", 0) == 0) data.erase(0, data.find('\n') + 1);
  return data;
}

// Text with CR LF line ends, as a web service serves a message.
inline std::string WithCrLf(const std::string& Text) {
  std::string r;
  for (size_t k = 0; k < Text.size(); ++k) {
    if (Text[k] == '\n' && (k == 0 || Text[k - 1] != '\r')) r += '\r';
    r += Text[k];
  }
  return r;
}

// The header and body of a stored message as the client reads them.
struct TParsed {
  THeaders Headers;  // unfolded, as received (not decoded)
  TStringList Body;
};
inline TParsed Parse(const std::string& Text) {
  TParsed p;
  TStringList lines;
  lines.SetText(Text);
  auto& items = lines.Items();
  size_t blank = 0;
  while (blank < items.size() && !items[blank].empty()) ++blank;
  TStringList head;
  head.Items().assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(blank));
  UnfoldHeaderLines(head);
  for (auto& h : head) p.Headers.Add(h);
  p.Body.Items().assign(items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), blank + 1)), items.end());
  return p;
}

// The first files of each corpus folder, in name order.
inline std::vector<std::string> CorpusFiles(const std::string& Kind, size_t Count) {
  std::vector<std::string> names = ListFiles(CorpusFolder(Kind), "*.eml");
  std::sort(names.begin(), names.end());
  if (names.size() > Count) names.resize(Count);
  for (auto& n : names) n = JoinPath(CorpusFolder(Kind), n);
  return names;
}

}  // namespace sievra::test
