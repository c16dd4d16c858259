// URL routines of the HTML engine: the base of a document URL, joining a
// relative reference to a base, telling a full URL from a relative one, and
// URLs as file paths. Portable.
#pragma once
#include <string>
#include <string_view>

namespace sievra {

// The URL up to and including the last "/" after its scheme's "//" (query cut
// off); a URL without one gets a "/" appended.
std::string GetURLBase(std::string_view url);
// Joins a reference to a base and folds "/../" and "/./" in the path.
std::string CombineURL(std::string_view base, std::string_view relative);
// "://" before the first "/", or "mailto:" anywhere.
bool IsFullURL(std::string_view url);
// "%xx" decoded; when the name holds a "/": "file:///" (or "file://")
// removed, "|" made ":" and "/" made "\".
std::string UrlToFilePath(std::string_view name);
// UrlToFilePath, trimmed, with root put before a path that begins with a
// single "\".
std::string UrlToServerPath(std::string_view name, std::string_view root);

}  // namespace sievra
