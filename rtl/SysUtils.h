// Portable file, path, text and date helpers used by every unit. File access
// goes through the platform's own calls (SysUtilsWin32.cpp / SysUtilsPosix.cpp),
// so paths are byte strings in the ANSI code page on Windows.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Platform.h"

namespace sievra {

#if defined(_WIN32)
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// ---- paths ----
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // with trailing delimiter
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);   // with the dot
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Joins folder and name with exactly one delimiter; '\' or '/' in name are
// taken as delimiters of this platform.
std::string JoinPath(const std::string& folder, const std::string& name);

// ---- files ----
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool RemoveFile(const std::string& path);
// Clears the read-only, hidden and system marks of a file (POSIX: makes it
// writable by its owner); false when that fails.
bool ClearFileAttributes(const std::string& path);
bool RemoveEmptyDirectory(const std::string& path);
// Renames, replacing an existing target.
bool RenameFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);  // -1 when missing
// Last write time as local TDateTime, 0 when missing.
TDateTime FileDateTime(const std::string& path);
// Names (not paths) of the plain files in folder matching mask ("*" and "?").
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask);
// The same without hidden and system files (a POSIX system marks neither).
std::vector<std::string> ListOrdinaryFiles(const std::string& folder, const std::string& mask);
std::vector<std::string> ListFolders(const std::string& folder);
// The plain files of folder matching mask, each with its last write time (as
// FileDateTime gives it), read in one pass over the folder: asking for each
// file by name costs a scan of a large folder where names are looked up
// without case.
std::vector<std::pair<std::string, TDateTime>> ListFileDates(const std::string& folder, const std::string& mask);

bool ReadFileBytes(const std::string& path, std::string& data);
// Called over and over while a written file goes to the disk, which can take
// long on a busy disk: the caller's windows keep answering meanwhile.
using TWaitStep = void (*)();
// The file is on the disk when it returns; with Wait the disk is waited for
// on another thread while Wait runs on the caller's.
bool WriteFileBytes(const std::string& path, std::string_view data, TWaitStep Wait = nullptr);
// Writes a temporary file beside path and renames it over path, so a crash
// mid-write leaves the old file whole.
bool WriteFileAtomic(const std::string& path, std::string_view data, TWaitStep Wait = nullptr);
bool AppendFileBytes(const std::string& path, std::string_view data);

// ---- system ----
// Fills Buffer with Size bytes from the system's secure random source;
// false when it cannot.
bool RandomBytes(void* buffer, size_t size);

// ---- text ----
bool MatchesMask(std::string_view name, std::string_view mask);  // ASCII case-insensitive
std::string Trim(std::string_view s);       // removes bytes <= ' ' at both ends
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);
inline char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char LoCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool SameText(std::string_view a, std::string_view b);   // ASCII case-insensitive
int CompareText(std::string_view a, std::string_view b); // <0, 0, >0
bool StartsText(std::string_view prefix, std::string_view s);
bool StartsStr(std::string_view prefix, std::string_view s);
std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
bool TryStrToInt(std::string_view s, int& v);  // decimal, optional sign, blanks trimmed; "$" hex
int StrToIntDef(std::string_view s, int def);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string StringOfChar(char c, size_t n);

// ---- dates (TDateTime: days since 1899-12-30) ----
TDateTime EncodeDate(int year, int month, int day);   // 0 when invalid
TDateTime EncodeTime(int hour, int min, int sec, int ms);
bool TryEncodeDate(int year, int month, int day, TDateTime& dt);
bool TryEncodeTime(int hour, int min, int sec, int ms, TDateTime& dt);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& ms);
int DayOfWeek(TDateTime dt);  // 1 = Sunday ... 7 = Saturday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
inline TDateTime Now() { return Platform().Now(); }
TDateTime Date();  // today, time of day 0

// The locale's date and time formats, filled from the system by the Win32 build.
struct TFormatSettings {
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string ShortTimeFormat = "hh:nn";
  char DateSeparator = '-';
  char TimeSeparator = ':';
};
TFormatSettings& FormatSettings();
// Formats with the tokens yyyy yy mmmm mmm mm m dddd ddd dd d hh h nn n ss s zzz
// am/pm and "c" (short date + long time) ; '"' and "'" quote literal text.
std::string FormatDateTime(std::string_view fmt, TDateTime dt);
std::string DateToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt);
std::string DateTimeToStr(TDateTime dt);
// Reads a date (and optional time) written in the locale's short date format.
bool TryStrToDateTime(std::string_view s, TDateTime& dt);

}  // namespace sievra
