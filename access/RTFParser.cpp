#include "access/RTFParser.h"

#include <array>

namespace sievra {

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The groups whose contents are never text.
constexpr std::array<std::string_view, 7> kSkippedGroups = {
    "fonttbl", "colortbl", "field", "background", "pn", "stylesheet", "info"};

}  // namespace

std::string TRTFParser::Convert(std::string_view Rtf) {
  in_ = Rtf;
  pos_ = 0;
  out_.clear();
  out_.reserve(Rtf.size() / 2);
  FromHTML = false;
  while (pos_ < in_.size()) {
    char c = in_[pos_++];
    switch (c) {
      case '{':
      case '}':
      case '\t':
      case '\n':
        break;
      case '\r':
        if (FromHTML && !out_.empty()) out_ += ' ';
        break;
      case '\\': {
        int braces = 0;
        std::string word = ReadWord(braces);
        DoWord(word, braces);
        break;
      }
      case '<':
        CopyTag();
        break;
      default:
        out_ += c;
    }
  }
  std::string result;
  result.swap(out_);
  in_ = {};
  return result;
}

std::string TRTFParser::ReadWord(int& Braces) {
  std::string word;
  if (pos_ < in_.size() && in_[pos_] == '\'') {
    // A hexadecimal escape: the apostrophe and the next two characters
    // (fewer at the end of the text).
    size_t n = in_.size() - pos_ < 3 ? in_.size() - pos_ : 3;
    word.assign(in_.substr(pos_, n));
    pos_ += n;
    return word;
  }
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    if (IsLower(c) || IsDigit(c) || c == '-' || c == '*' || c == '+') {
      word += c;
      ++pos_;
    } else if (IsUpper(c)) {
      word += static_cast<char>(c + ('a' - 'A'));
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
      break;
    } else if (c == '{' || c == '}') {
      Braces = c == '{' ? 1 : -1;
      ++pos_;
      break;
    } else {
      break;  // read again by the main loop
    }
  }
  return word;
}

void TRTFParser::DoWord(const std::string& Word, int Braces) {
  if (Word.empty()) return;
  if (Word[0] == '\'') {
    int hi = Word.size() == 3 ? HexValue(Word[1]) : -1;
    int lo = Word.size() == 3 ? HexValue(Word[2]) : -1;
    out_ += (hi < 0 || lo < 0) ? ' ' : static_cast<char>(hi * 16 + lo);
    return;
  }
  if (Word == "par") {
    if (!FromHTML) out_ += "\r\n";
    return;
  }
  if (Word == "fromhtml1") {
    FromHTML = true;
    return;
  }
  for (std::string_view g : kSkippedGroups) {
    if (Word == g) {
      // The brace that ended the word opened a group inside the skipped one
      // or closed the skipped group itself.
      SkipGroup(1 + Braces);
      return;
    }
  }
}

void TRTFParser::SkipGroup(int Depth) {
  while (Depth > 0 && pos_ < in_.size()) {
    char c = in_[pos_++];
    if (c == '{') {
      ++Depth;
    } else if (c == '}') {
      --Depth;
    } else if (c == '\\' && pos_ < in_.size()) {
      ++pos_;  // an escaped brace or backslash does not count
    }
  }
}

void TRTFParser::CopyTag() {
  out_ += '<';
  bool closing = pos_ < in_.size() && in_[pos_] == '/';
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    if (c == '\\') return;  // read again by the main loop; the tag stays open
    out_ += c;
    ++pos_;
    if (c == '>') {
      if (closing) out_ += "\r\n";
      return;
    }
  }
}

}  // namespace sievra
