// The program log: time-stamped lines kept in memory and rewritten to a text
// file after every line while logging is on. One global instance exists for
// the whole run (LogFile()). Writing never raises into the caller: a locked
// or full disk must not abort the work being logged. Portable.
#pragma once
#include <string>
#include <string_view>

#include "rtl/Platform.h"
#include "rtl/Classes.h"

namespace sievra {

class TLogFile : public TStringList {
public:
  // The most lines the log keeps; the oldest go first.
  static constexpr size_t MaxLines = 10000;

  TLogFile() = default;
  ~TLogFile();  // saves when enabled
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // While Loading: stores Text unchanged. Else when Enabled: formats it
  // (AddLine) and saves. Returns the index of the new line, -1 when the log
  // is off.
  int Add(std::string_view Text);
  // When Enabled: each line formatted and added, then one save.
  void AddStrings(const TStringList& Lines);
  // Formats and appends one line, without saving.
  void AddLine(std::string_view Text);
  // When Enabled: trims to MaxLines, then rewrites FileName. False when the
  // file could not be written (never raises).
  bool Save();
  // Reads the lines of FileName unchanged.
  bool Load();

  bool Enabled() const { return enabled_; }
  // Switching off saves first; in both directions the lines are cleared.
  void SetEnabled(bool Value);
  const std::string& FileName() const { return fileName_; }
  // A new name is stored and the file of that name deleted (a fresh log).
  void SetFileName(const std::string& Value);
  bool Loading() const { return loading_; }

  // "yy-mm-dd hh:nn:ss [Text]" with every character below 32 written as
  // "<code>".
  static std::string FormatLine(TDateTime When, std::string_view Text);

private:
  bool enabled_ = false;
  std::string fileName_;
  bool loading_ = false;
};

// The one log of the program: created disabled with no file on first use,
// saved at exit and never destroyed (late code may still log).
TLogFile& LogFile();

}  // namespace sievra
