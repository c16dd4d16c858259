/*
 * Maps filter reactions and conditions to and from their display names, parses integers leniently,
 * turns socket error codes into text and compares values for sorting. It also holds the start-up
 * globals in one lazily created record: the version and the program folder. The four sub-folders
 * are derived again each time the folder is set, so they always agree with the program folder.
 */
#include "core/Globals.h"

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"

namespace sievra {

// Entry i is the name of action i, so the order must follow TFilterAction; ActionFromName relies
// on the same order to cast a matched index back.
const char* const ActionNames[FilterActionCount] = {
    "Ignore", "Accept", "Mark, but do not kill", "Kill", "Kill after complaining",
    "Kill after error message"};

// Entry i names condition i in TFilterCondition order; names are compared ignoring case and the
// first match wins.
const char* const ConditionNames[FilterConditionCount] = {
    "(No condition)", "Is present", "Is missing", "Contains", "Contains word",
    "Does not contain", "Equals", "Does not equal", "Starts with", "Does not start with",
    "Ends with", "Does not end with", "Is blank", "Is not blank", "Starts with a number",
    "Is mostly numbers", "Is numeric", "Is uppercase", "Is not a valid address"};

std::string ActionName(int Action) {
  // Out-of-range values, such as a stray stored byte, get the loaded fallback text instead of
  // reading past the table.
  if (Action < 0 || Action >= FilterActionCount) return LoadStr(sUnknownAction);
  return ActionNames[Action];
}

// A linear scan of the six names; an unknown or empty name falls back to faIgnore, so callers
// cannot tell that case from a real Ignore.
TFilterAction ActionFromName(std::string_view Name) {
  for (int i = 0; i < FilterActionCount; ++i)
    if (SameText(Name, ActionNames[i])) return static_cast<TFilterAction>(i);
  return faIgnore;
}

std::string ConditionName(int Condition) {
  if (Condition < 0 || Condition >= FilterConditionCount) return LoadStr(sUnknownCondition);
  return ConditionNames[Condition];
}

TFilterCondition ConditionOfName(std::string_view Name) {
  // Condition 18 is never chosen by name: the dialogs do not offer it.
  for (int i = 0; i < fcInvalidAddress; ++i)
    if (SameText(Name, ConditionNames[i])) return static_cast<TFilterCondition>(i);
  return fcNone;
}

// Trims first, then returns 0 for empty text, a lone sign, any non-digit or a value outside the
// int range. The check inside the loop stops at 2147483648, so the 64-bit accumulator never
// overflows however long the digit run. That limit admits "-2147483648", which becomes INT_MIN,
// while "2147483648" passes the loop but fails the final check and yields 0.
int SafeStrToInt(std::string_view S) {
  std::string t = Trim(S);
  size_t i = 0;
  bool negative = false;
  // Only one leading sign is taken; "--5" reaches the loop with '-' and gives 0.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return 0;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return 0;
  return static_cast<int>(v);
}

namespace {
struct TSocketError {
  int code;
  const char* text;
};
const TSocketError kSocketErrors[] = {
    {-1, "The operation timed out."},
    {-2, "The operation was aborted manually."},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};
}  // namespace

// Linear search of the table; code 10061 gives "Connection refused", code 7 gives "Internal error
// (code 7)".
std::string SocketErrorText(int Code) {
  for (const auto& e : kSocketErrors)
    if (e.code == Code) return e.text;
  return "Internal error (code " + IntToStr(Code) + ")";
}

// Each returns 0 when neither value is less than the other, so for CompareFloats a NaN on either
// side counts as equal.
int CompareIntegers(int64_t A, int64_t B) { return B < A ? 1 : (B > A ? -1 : 0); }
int CompareBytes(uint8_t A, uint8_t B) { return B < A ? 1 : (B > A ? -1 : 0); }
int CompareFloats(double A, double B) { return B < A ? 1 : (B > A ? -1 : 0); }

// Tests members in ascending order, so the first hit is the lowest; at most 256 tests.
int FirstSetMember(const TByteSet& S) {
  for (int i = 0; i < 256; ++i)
    if (S[i]) return i;
  return -1;
}

int SetMemberCount(const TByteSet& S) { return static_cast<int>(S.count()); }

namespace {
struct TGlobals {
  std::string version;
  std::string program, accounts, complaints, sounds, updates;
};
// A function-local static is built on first use, so the globals exist even when read before any
// setter runs.
TGlobals& G() {
  static TGlobals g;
  return g;
}
// An empty base yields an empty sub-folder rather than a relative name such as "Accounts\".
std::string SubFolder(const std::string& base, const char* name) {
  return base.empty() ? std::string() : IncludeTrailingPathDelimiter(JoinPath(base, name));
}
}  // namespace

const std::string& ProgramVersion() { return G().version; }
void SetProgramVersion(const std::string& Version) { G().version = Version; }

const std::string& ProgramFolder() { return G().program; }
// Returns the very same string as ProgramFolder; there is no separate data folder to set.
const std::string& DataFolder() { return G().program; }

// The program folder is stored first because every sub-folder is derived from the stored,
// delimited value; setting an empty folder clears all five. Per the header, "C:\App" becomes
// "C:\App\" with sub-folders such as "C:\App\Accounts\".
void SetProgramFolder(const std::string& Folder) {
  auto& g = G();
  g.program = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  g.accounts = SubFolder(g.program, "Accounts");
  g.complaints = SubFolder(g.program, "Complaints");
  g.sounds = SubFolder(g.program, "Sounds");
  g.updates = SubFolder(g.program, "Updates");
}

const std::string& AccountsFolder() { return G().accounts; }
const std::string& ComplaintsFolder() { return G().complaints; }
const std::string& SoundsFolder() { return G().sounds; }
const std::string& UpdatesFolder() { return G().updates; }

}  // namespace sievra
