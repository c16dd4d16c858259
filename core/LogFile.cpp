#include "core/LogFile.h"

#include <cstdlib>

#include "rtl/SysUtils.h"

namespace sievra {

TLogFile::~TLogFile() {
  if (enabled_) Save();
}

std::string TLogFile::FormatLine(TDateTime When, std::string_view Text) {
  // Fixed separators: the log format does not follow the locale.
  int y, mo, d, h, n, sec, ms;
  DecodeDate(When, y, mo, d);
  DecodeTime(When, h, n, sec, ms);
  std::string line = Format("%02d-%02d-%02d %02d:%02d:%02d [", y % 100, mo, d, h, n, sec);
  for (char c : Text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32) {
      line += '<';
      line += std::to_string(u);
      line += '>';
    } else {
      line += c;
    }
  }
  line += ']';
  return line;
}

void TLogFile::AddLine(std::string_view Text) {
  TStringList::Add(FormatLine(Platform().Now(), Text));
}

int TLogFile::Add(std::string_view Text) {
  try {
    if (loading_) return static_cast<int>(TStringList::Add(std::string(Text)));
    if (!enabled_) return -1;
    AddLine(Text);
    Save();
    return static_cast<int>(Count()) - 1;
  } catch (...) {
    // Logging must never disturb the work it records.
    return -1;
  }
}

void TLogFile::AddStrings(const TStringList& Lines) {
  if (!enabled_) return;
  try {
    for (const auto& l : Lines) AddLine(l);
    Save();
  } catch (...) {
  }
}

bool TLogFile::Save() {
  if (!enabled_) return false;
  try {
    auto& items = Items();
    if (items.size() > MaxLines) items.erase(items.begin(), items.end() - MaxLines);
    // A file that cannot be written (locked, disk full) keeps the lines in
    // memory; the next save tries again.
    return SaveToFile(fileName_);
  } catch (...) {
    return false;
  }
}

bool TLogFile::Load() {
  loading_ = true;
  bool ok = false;
  try {
    ok = LoadFromFile(fileName_);
  } catch (...) {
  }
  loading_ = false;
  return ok;
}

void TLogFile::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  if (!Value) Save();
  Clear();
  enabled_ = Value;
}

void TLogFile::SetFileName(const std::string& Value) {
  if (Value == fileName_) return;
  fileName_ = Value;
  if (!fileName_.empty() && FileExists(fileName_)) RemoveFile(fileName_);
}

TLogFile& LogFile() {
  // Never destroyed, so that code running late in the program's exit can
  // still log; the exit handler saves what AddLine left unsaved.
  static TLogFile* log = [] {
    auto* l = new TLogFile;
    std::atexit([] { LogFile().Save(); });
    return l;
  }();
  return *log;
}

}  // namespace sievra
