/*
 * URL string helpers: the directory part of a URL, a base joined with a reference with "/./" and
 * "/../" folded outside the host, a test for absolute URLs, and a URL turned into a local or
 * server file path. CombineURL depends on HostEnd so that folding never touches the scheme or
 * host, and UrlToServerPath builds on UrlToFilePath.
 */
#include "html/URLSubs.h"

#include "rtl/SysUtils.h"

namespace sievra {

namespace {

size_t FindNoCase(std::string_view s, std::string_view what, size_t from = 0) {
  if (what.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= s.size(); ++i)
    if (SameText(s.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

// Returns -1 for any non-hex character, so UrlToFilePath keeps such a "%" as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the host part of a base ends: the first "/" after "file:///" or
// after "://", else the first "/"; the whole base when there is none.
size_t HostEnd(std::string_view base) {
  size_t from = 0;
  if (StartsText("file:///", base)) {
    from = 8;
  } else if (size_t p = base.find("://"); p != std::string_view::npos) {
    from = p + 3;
  }
  const size_t slash = base.find('/', from);
  return slash == std::string_view::npos ? base.size() : slash;
}

// "/../" removes itself and the segment before it, never reaching into the
// host part (there only "/.." goes); one pass.
std::string FoldParents(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    // Example: "/a/b/../c" reaches "/../" with out "/a/b", which is cut back to "/a"; the kept "/"
    // and "c" then give "/a/c".
    if (path.compare(i, 4, "/../") == 0) {
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
      i += 3;  // the "/" that follows stays
    } else {
      out += path[i++];
    }
  }
  return out;
}

std::string FoldDots(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    if (path.compare(i, 3, "/./") == 0) {
      // Skipping two characters drops "/." and keeps the following "/", so "/x/./y" becomes
      // "/x/y".
      i += 2;
    } else {
      out += path[i++];
    }
  }
  return out;
}

}  // namespace

std::string GetURLBase(std::string_view url) {
  std::string s = Trim(url);
  // The query is cut first so that slashes inside it do not count as the last path slash.
  if (size_t q = s.find('?'); q != std::string::npos) s.erase(q);
  size_t from = 0;
  if (size_t p = s.find("//"); p != std::string::npos) from = p + 2;
  const size_t last = s.rfind('/');
  if (last == std::string::npos || last < from) return s + '/';
  return s.substr(0, last + 1);
}

std::string CombineURL(std::string_view baseIn, std::string_view rel) {
  const std::string base = Trim(baseIn);
  const size_t hostEnd = HostEnd(base);
  std::string joined;
  if (rel.size() >= 2 && rel[0] == '/' && rel[1] == '/') {
    // A network-path reference keeps the base's scheme.
    const size_t colon = base.find("://");
    joined = colon == std::string::npos ? std::string(rel) : base.substr(0, colon + 1) + std::string(rel);
    return joined;
  }
  if (!rel.empty() && rel[0] == '/') {
    joined = base.substr(0, hostEnd) + std::string(rel);
  } else {
    joined = base;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += rel;
  }
  // In both branches joined begins with the base up to hostEnd, so the base's own host boundary
  // holds for joined.
  const std::string host = joined.substr(0, hostEnd);
  return host + FoldDots(FoldParents(std::string_view(joined).substr(hostEnd)));
}

bool IsFullURL(std::string_view url) {
  const size_t p = url.find("://");
  // "://" counts only when no "/" comes before it; "mailto:" is accepted anywhere, in any case.
  if (p != std::string_view::npos && url.find('/') > p) return true;
  return FindNoCase(url, "mailto:") != std::string_view::npos;
}

std::string UrlToFilePath(std::string_view name) {
  std::string s;
  s.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // Both hex digits must be present, so a trailing "%4" is copied literally; "%41" becomes "A".
    if (name[i] == '%' && i + 2 < name.size()) {
      const int h = HexValue(name[i + 1]), l = HexValue(name[i + 2]);
      if (h >= 0 && l >= 0) {
        s += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    s += name[i];
  }
  if (s.find('/') != std::string::npos) {
    size_t p = FindNoCase(s, "file:///");
    if (p != std::string::npos) {
      s.erase(p, 8);
    } else if ((p = FindNoCase(s, "file://")) != std::string::npos) {
      s.erase(p, 7);
    }
    for (char& c : s) {
      if (c == '|') c = ':';
      else if (c == '/') c = '\\';
    }
  }
  return s;
}

std::string UrlToServerPath(std::string_view name, std::string_view root) {
  std::string s = Trim(UrlToFilePath(name));
  // The root goes only before a single leading backslash; a "\\" network path is left unchanged.
  if (!root.empty() && !s.empty() && s[0] == '\\' && (s.size() < 2 || s[1] != '\\'))
    s = std::string(root) + s;
  return s;
}

}  // namespace sievra
