// The corpus's HTML bodies, decoded, for the benchmarks that weigh real mail.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/MIME.h"
#include "rtl/SysUtils.h"

namespace sievra::bench {

// Every HTML body of MinBytes or more in the corpus's spam, ham and
// hard-ham folders, as the message view decodes it.
inline std::vector<std::string> CorpusHtmlBodies(size_t MinBytes = 0) {
  std::vector<std::string> out;
  const char* shared = std::getenv("SIEVRA_SHARED");
#if defined(_WIN32)
  // The shared folder as a Unix path, seen through Wine's Z: drive.
  const std::string root = JoinPath("Z:" + std::string(shared ? shared : "/work/shared"), "corpus");
#else
  const std::string root = JoinPath(shared ? shared : "/work/shared", "corpus");
#endif
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    const std::string folder = JoinPath(root, kind);
    for (const auto& name : ListFiles(folder, "*.eml")) {
      std::string text;
      if (!ReadFileBytes(JoinPath(folder, name), text)) continue;
      THeaders headers;
      TStringList body;
      SplitMessageText(text, headers, body);
      TDeMIME mime;
      mime.SafeDecodeHeaders(headers);
      mime.Decode(headers, body);
      if (mime.IsHtml && body.Text().size() >= MinBytes) out.push_back(body.Text());
    }
  }
  return out;
}

}  // namespace sievra::bench
