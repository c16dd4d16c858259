// Character tests the HTML scanner and the document builder share (ASCII
// only: the source is bytes in the document's code page). Private to html/.
#pragma once

namespace sievra {
namespace {

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace
}  // namespace sievra
