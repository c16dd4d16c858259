/*
 * Holds the portable helpers: path splitting and joining that accept both slash kinds, ASCII-only
 * case handling and trimming, integer parsing, and dates held as a double counting days since
 * 1899-12-30 with the time of day as the fraction. Dates go through civil-calendar conversions
 * counted from 1970-01-01 and shifted by 25569 days. Decoding works on a rounded millisecond
 * count, so a time rounding up to 86400000 ms rolls into the next day. FormatDateTime and
 * TryStrToDateTime both read the shared FormatSettings object, so a change to it alters both.
 */
#include "rtl/SysUtils.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace sievra {

// ---- paths ----

static bool IsDelim(char c) { return c == '\\' || c == '/'; }

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path yields just the delimiter.
  if (!path.empty() && IsDelim(path.back())) return path;
  return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && IsDelim(s.back())) s.pop_back();
  return s;
}

std::string ExtractFilePath(const std::string& path) {
  // The colon counts as a delimiter so a drive prefix stays with the path: "C:x.txt" gives "C:".
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileExt(const std::string& path) {
  // A dot counts only when no delimiter follows it, so "dir.v1\name" has no extension while
  // "a.tar.gz" gives ".gz".
  size_t p = path.find_last_of(".\\/:");
  if (p == std::string::npos || path[p] != '.') return {};
  return path.substr(p);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t p = path.find_last_of(".\\/:");
  // Without an extension ext is appended; otherwise it replaces everything from the last dot, so
  // ChangeFileExt("a.b", "") gives "a".
  if (p == std::string::npos || path[p] != '.') return path + ext;
  return path.substr(0, p) + ext;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Both slash kinds in name become this platform's delimiter and leading ones are dropped, so on
  // Windows joining "C:\d" with "/x/y" gives "C:\d\x\y"; folder's own slashes are left as they
  // are.
  std::string n = name;
  for (char& c : n)
    if (IsDelim(c)) c = PathDelim;
  size_t start = 0;
  while (start < n.size() && n[start] == PathDelim) ++start;
  if (folder.empty()) return n.substr(start);
  return IncludeTrailingPathDelimiter(folder) + n.substr(start);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with one back-tracking point.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || LoCase(mask[m]) == LoCase(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      // Records the latest '*' and the name position it started at, and first lets it match
      // nothing.
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // On a mismatch after a star, the star takes one more character of name and the mask resumes
      // just after it: "*b" on "ab" first fails at 'a', then the star takes 'a' and 'b' matches.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool WriteFileAtomic(const std::string& path, std::string_view data, TWaitStep Wait) {
  std::string tmp = path + ".tmp";
  // On either failure the temporary file is removed and false returned.
  if (!WriteFileBytes(tmp, data, Wait)) {
    RemoveFile(tmp);
    return false;
  }
  if (!RenameFile(tmp, path)) {
    RemoveFile(tmp);
    return false;
  }
  return true;
}

// ---- text ----

static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view s) {
  // Every byte up to space counts as blank, control characters included; bytes 128 and above do
  // not, since the test is on unsigned char.
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string TrimLeft(std::string_view s) {
  size_t a = 0;
  while (a < s.size() && IsBlank(s[a])) ++a;
  return std::string(s.substr(a));
}

std::string TrimRight(std::string_view s) {
  size_t b = s.size();
  while (b > 0 && IsBlank(s[b - 1])) --b;
  return std::string(s.substr(0, b));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCase(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LoCase(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned after ASCII lowering, so a byte of 128 or more sorts after every
    // ASCII letter; when one string is a prefix of the other, the shorter sorts first.
    unsigned char x = static_cast<unsigned char>(LoCase(a[i]));
    unsigned char y = static_cast<unsigned char>(LoCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool StartsStr(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  do {
    // Digits are prepended from the low nibble up; the do loop gives "0" for zero, and digits only
    // pads, never truncates, so IntToHex(0x1234, 2) is "1234".
    r.insert(r.begin(), hex[v & 15]);
    v >>= 4;
  } while (v);
  while (static_cast<int>(r.size()) < digits) r.insert(r.begin(), '0');
  return r;
}

bool TryStrToInt(std::string_view sv, int& v) {
  std::string s = Trim(sv);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '-' || s[i] == '+') {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  // '$' or "0x" after the sign switches to hex, with the sign still applied, so "-$10" is -16.
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t acc = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    acc = acc * base + d;
    // Checking inside the loop keeps acc from overflowing on long digit runs; 2147483648 is let
    // through so "-2147483648" parses, and the positive case is refused after the loop.
    if (base == 10 && acc > 2147483648LL) return false;
    if (base == 16 && acc > 0xFFFFFFFFLL) return false;
  }
  if (base == 10) {
    if (!neg && acc > 2147483647LL) return false;
    v = static_cast<int>(neg ? -acc : acc);
  } else {
    // Hex keeps the 32 bits as written, so "$FFFFFFFF" yields -1.
    int32_t u = static_cast<int32_t>(static_cast<uint32_t>(acc));
    v = neg ? -u : u;
  }
  return true;
}

int StrToIntDef(std::string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // This call only measures, and ap2 is copied beforehand because ap cannot be reused after it;
  // sizing n + 1 leaves room for the terminator vsnprintf writes, which resize then drops, and n
  // <= 0 gives an empty string.
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string r;
  if (n > 0) {
    r.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(r.data(), r.size(), fmt, ap2);
    r.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return r;
}

std::string StringOfChar(char c, size_t n) { return std::string(n, c); }

// ---- dates ----

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return d[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
}

static long DaysFromCivil(int y, int m, int d) {
  // Counts in a year shifted to start in March so the leap day comes last; for 1970-01-01 y
  // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097L + static_cast<long>(doe) - 719468L;  // days since 1970-01-01
}

static void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days of each 4, 100 and 400 year span before dividing by 365, giving the year
  // within the 400-year era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long>(yoe) + era * 400 + (m <= 2));
}

bool TryEncodeDate(int y, int m, int d, TDateTime& dt) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  // 25569 is the day count from 1899-12-30 to 1970-01-01, so 1970-01-01 encodes to 25569.0.
  dt = static_cast<double>(DaysFromCivil(y, m, d) + 25569L);
  return true;
}

TDateTime EncodeDate(int y, int m, int d) {
  TDateTime dt = 0;
  return TryEncodeDate(y, m, d, dt) ? dt : 0;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& dt) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  dt = (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / 86400000.0;
  return true;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
  TDateTime dt = 0;
  return TryEncodeTime(h, n, s, ms, dt) ? dt : 0;
}

// Milliseconds since 1899-12-30, rounded, with negative dates handled as
// the date part plus a positive time of day.
static int64_t ToMs(TDateTime dt) {
  // Values that are not finite or lie outside -700000 to 3000000 days decode as 0, the base date.
  if (!std::isfinite(dt) || dt > 3e6 || dt < -7e5) return 0;
  double days = std::floor(dt);
  double frac = std::fabs(dt - days);
  // For -1.25 the day is ceil = -1 and the time is 0.25 of a day, so the result is -86400000 +
  // 21600000 = -64800000.
  if (dt < 0 && dt != days) {  // negative dates: time part is |frac| of the day
    days = std::ceil(dt);
    frac = std::fabs(dt - days);
  }
  return static_cast<int64_t>(days) * 86400000LL + static_cast<int64_t>(std::llround(frac * 86400000.0));
}

void DecodeDate(TDateTime dt, int& y, int& m, int& d) {
  int64_t ms = ToMs(dt);
  int64_t days = ms / 86400000LL;
  // Integer division truncates toward zero, so a negative ms with a remainder steps down a day:
  // -64800000 gives day -1, not 0.
  if (ms < 0 && ms % 86400000LL) --days;
  CivilFromDays(static_cast<long>(days - 25569), y, m, d);
}

void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms) {
  int64_t t = ToMs(dt) % 86400000LL;
  // A negative remainder is moved into 0..86399999, so -64800000 gives 21600000, which is 06:00.
  if (t < 0) t += 86400000LL;
  h = static_cast<int>(t / 3600000);
  n = static_cast<int>(t / 60000 % 60);
  s = static_cast<int>(t / 1000 % 60);
  ms = static_cast<int>(t % 1000);
}

int DayOfWeek(TDateTime dt) {
  int64_t ms = ToMs(dt);
  int64_t days = ms / 86400000LL;
  if (ms < 0 && ms % 86400000LL) --days;  // the day a time before 1899-12-30 falls in
  // 1899-12-30 was a Saturday.
  int64_t w = (days + 6) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

// Truncating Now to its whole days clears the time of day.
TDateTime Date() { return std::floor(Now()); }

TFormatSettings& FormatSettings() {
  // Shared by every formatting and parsing call; edits made through this reference are seen by all
  // later calls.
  static TFormatSettings fs;
  return fs;
}

static const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char* const kLongMonths[] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
static const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};

static void FormatInto(std::string& out, std::string_view f, TDateTime dt, int depth) {
  int y, mo, d, h, n, s, ms;
  DecodeDate(dt, y, mo, d);
  DecodeTime(dt, h, n, s, ms);
  bool ampm = false;
  // am/pm anywhere in the format switches every h token to the 12-hour clock, before any token is
  // written.
  for (size_t k = 0; k + 1 < f.size(); ++k)
    if (StartsText("am/pm", f.substr(k))) ampm = true;
  auto count = [&](size_t i, char c) {
    size_t j = i;
    while (j < f.size() && LoCase(f[j]) == c) ++j;
    return j - i;
  };
  bool lastWasHour = false;
  for (size_t i = 0; i < f.size();) {
    char c = LoCase(f[i]);
    // Quoted text is copied without its quotes; an unclosed quote runs to the end of the format.
    if (f[i] == '"' || f[i] == '\'') {
      char q = f[i++];
      while (i < f.size() && f[i] != q) out += f[i++];
      if (i < f.size()) ++i;
      continue;
    }
    if (StartsText("am/pm", f.substr(i))) {
      out += h < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    // k counts the run of the same letter, ignoring case, so "yyyy" is one token of length 4; an
    // unknown character's run is copied as is.
    size_t k = count(i, c);
    switch (c) {
      case 'y':
        out += k <= 2 ? Format("%02d", y % 100) : Format("%04d", y);
        break;
      case 'm':
        // m or mm right after an hour token, with spaces, colons or other m runs between, means
        // minutes, so "hh:mm" shows minutes while "mm" alone shows the month.
        if (lastWasHour && k <= 2) {
          out += k == 2 ? Format("%02d", n) : Format("%d", n);
        } else if (k >= 4) {
          out += kLongMonths[mo - 1];
        } else if (k == 3) {
          out += kShortMonths[mo - 1];
        } else {
          out += k == 2 ? Format("%02d", mo) : Format("%d", mo);
        }
        break;
      case 'd':
        // "ddddd" is the locale's short date (the system gives no long
        // date format here, so "dddddd" is the short one too).
        if (k >= 5 && depth == 0) FormatInto(out, FormatSettings().ShortDateFormat, dt, 1);
        else if (k >= 4) out += kLongDays[DayOfWeek(dt) - 1];
        else if (k == 3) out += kShortDays[DayOfWeek(dt) - 1];
        else out += k == 2 ? Format("%02d", d) : Format("%d", d);
        break;
      case 'h': {
        // The 12-hour clock shows 0 and 12 as 12; 13:05 gives 1 with PM.
        int hh = ampm ? (h % 12 == 0 ? 12 : h % 12) : h;
        out += k >= 2 ? Format("%02d", hh) : Format("%d", hh);
        break;
      }
      case 'n':
        out += k >= 2 ? Format("%02d", n) : Format("%d", n);
        break;
      case 's':
        out += k >= 2 ? Format("%02d", s) : Format("%d", s);
        break;
      case 'z':
        out += k >= 3 ? Format("%03d", ms) : Format("%d", ms);
        break;
      case 'c':
        // Nested formats run at depth 1, where c writes nothing and ddddd falls back to the long
        // day name, so a format naming itself cannot recurse without end; the time part is left
        // out at exactly midnight.
        if (depth == 0) {
          FormatInto(out, FormatSettings().ShortDateFormat, dt, 1);
          if (h || n || s) {
            out += ' ';
            FormatInto(out, FormatSettings().LongTimeFormat, dt, 1);
          }
        }
        break;
      case '/':
        out += FormatSettings().DateSeparator;
        break;
      case ':':
        out += FormatSettings().TimeSeparator;
        break;
      default:
        out.append(f.substr(i, k));
        break;
    }
    if (c == 'h') lastWasHour = true;
    else if (c != ' ' && c != ':' && c != 'm') lastWasHour = false;
    i += k;
  }
}

std::string FormatDateTime(std::string_view fmt, TDateTime dt) {
  std::string out;
  FormatInto(out, fmt, dt, 0);
  return out;
}

std::string DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

bool TryStrToDateTime(std::string_view sv, TDateTime& dt) {
  // The order of day, month and year follows the short date format.
  std::string f = LowerCase(FormatSettings().ShortDateFormat);
  // order lists, for each field in the order it appears in the text, whether it holds year, month
  // or day; for dd/mm/yyyy it becomes {2, 1, 0}.
  int order[3] = {0, 1, 2};  // indexes: 0 = year, 1 = month, 2 = day
  {
    int k = 0;
    char last = 0;
    for (char c : f) {
      // Only a change of letter starts a new field, so "dd" counts once; a format that lacks any
      // of the three falls back to year, month, day.
      if ((c == 'y' || c == 'm' || c == 'd') && c != last && k < 3)
        order[k++] = c == 'y' ? 0 : (c == 'm' ? 1 : 2);
      if (c == 'y' || c == 'm' || c == 'd') last = c;
    }
    if (k != 3) {
      order[0] = 0; order[1] = 1; order[2] = 2;
    }
  }
  std::string s = Trim(sv);
  int nums[6] = {0, 0, 0, 0, 0, 0};
  int cnt = 0;
  size_t i = 0;
  bool pm = false, am = false;
  while (i < s.size() && cnt < 6) {
    if (s[i] >= '0' && s[i] <= '9') {
      int v = 0;
      size_t start = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 6) v = v * 10 + (s[i++] - '0');
      nums[cnt++] = v;
    } else {
      // pm or am found at any position in the text applies to the hour.
      if (StartsText("pm", s.substr(i))) pm = true;
      if (StartsText("am", s.substr(i))) am = true;
      ++i;
    }
  }
  if (cnt < 3) return false;
  int parts[3];
  for (int k = 0; k < 3; ++k) parts[order[k]] = nums[k];
  int y = parts[0];
  // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
  if (y < 100) y += y < 50 ? 2000 : 1900;
  TDateTime d, t = 0;
  if (!TryEncodeDate(y, parts[1], parts[2], d)) return false;
  int h = nums[3];
  if (pm && h < 12) h += 12;
  if (am && h == 12) h = 0;
  // The time is used only when a fourth number exists; minutes and seconds that were never read
  // stay 0, and milliseconds are always 0.
  if (cnt > 3 && !TryEncodeTime(h, nums[4], nums[5], 0, t)) return false;
  dt = d + t;
  return true;
}

}  // namespace sievra
