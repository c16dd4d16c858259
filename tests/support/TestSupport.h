// Shared helpers of the test programs.
#pragma once
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"

namespace sievra::test {

inline std::string EnvOr(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : def;
}

// The shared folder holding the mail corpus, as a path this platform opens.
std::string SharedFolder();
// $SIEVRA_SHARED/corpus/<kind> ("spam", "ham", "hard-ham").
std::string CorpusFolder(const std::string& kind);
// The source tree (for fixtures under tests/).
std::string SourceFolder();

// $SIEVRA_BUILD/review (made when missing): where tests leave screenshots
// for a person to look at.
std::string ReviewFolder();

// A fresh, empty folder removed again when the object goes.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }  // with trailing delimiter
  std::string operator/(const std::string& name) const { return JoinPath(path_, name); }

private:
  std::string path_;
};

// Removes a folder and everything below it.
void RemoveTree(const std::string& path);

// The text of the exception Fn raises, or "" when it raises none.
template <typename Fn>
std::string Raised(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The words of at least six ASCII letters in Text (to compare a copied text
// with its source without its markup).
inline std::vector<std::string> LongWords(const std::string& Text) {
  std::vector<std::string> r;
  std::string w;
  for (char c : Text + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w += c;
      continue;
    }
    if (w.size() >= 6) r.push_back(w);
    w.clear();
  }
  return r;
}

}  // namespace sievra::test
