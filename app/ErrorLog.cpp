/*
 * Rewrites the whole log on each call. It reads the existing lines, appends the new text one
 * stamped line per line, keeps only the last MaxLines, and writes everything back with CRLF
 * endings.
 */
#include "app/ErrorLog.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include "rtl/SysUtils.h"

namespace sievra {

bool AppendErrorLog(const std::string& FileName, const std::string& Text, TDateTime Now,
                    size_t MaxLines) noexcept {
  try {
    std::deque<std::string> lines;
    {
      std::ifstream in(FileName, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // Trimming while reading holds at most MaxLines+1 lines even for a long file. A missing
        // file yields no lines.
        if (lines.size() > MaxLines) lines.pop_front();
      }
    }
    const std::string stamp = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now);
    // Empty text still writes one stamped line, "(no text)".
    std::string t = Text.empty() ? std::string("(no text)") : Text;
    std::istringstream parts(t);
    std::string part;
    while (std::getline(parts, part)) {
      if (!part.empty() && part.back() == '\r') part.pop_back();
      lines.push_back(stamp + " " + part);
    }
    while (lines.size() > MaxLines) lines.pop_front();
    // The file is truncated before writing. An open failure or any exception returns false.
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& l : lines) out << l << "\r\n";
    out.flush();
    return static_cast<bool>(out);
  } catch (...) {
    return false;
  }
}

}  // namespace sievra
