// Fixed name tables of the filter reactions and conditions, socket error
// texts, comparison helpers for sorted lists, and the program's start-up
// globals (version and folders). Portable.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace sievra {

// The reactions of a filter (also stored as a byte in "Filters.dat").
enum TFilterAction : int {
  faIgnore = 0,
  faAccept = 1,
  faMark = 2,              // "Mark, but do not kill"
  faKill = 3,
  faKillComplain = 4,      // "Kill after complaining"
  faKillErrorMessage = 5,  // "Kill after error message"
};
inline constexpr int FilterActionCount = 6;

// The comparison codes of a filter.
enum TFilterCondition : int {
  fcNone = 0,
  fcPresent = 1,
  fcMissing = 2,
  fcContains = 3,
  fcContainsWord = 4,
  fcNotContains = 5,
  fcEquals = 6,
  fcNotEquals = 7,
  fcStartsWith = 8,
  fcNotStartsWith = 9,
  fcEndsWith = 10,
  fcNotEndsWith = 11,
  fcBlank = 12,
  fcNotBlank = 13,
  fcStartsWithNumber = 14,
  fcMostlyNumbers = 15,
  fcNumeric = 16,
  fcUppercase = 17,
  fcInvalidAddress = 18,
};
inline constexpr int FilterConditionCount = 19;

// Display names, index = action / condition.
extern const char* const ActionNames[FilterActionCount];
extern const char* const ConditionNames[FilterConditionCount];

// The name of Action; "Unknown action" outside 0..5.
std::string ActionName(int Action);
// The action whose name equals Name ignoring ASCII case; faIgnore when none.
TFilterAction ActionFromName(std::string_view Name);
// The name of Condition; "Unknown condition" outside 0..18.
std::string ConditionName(int Condition);
// The condition (0..17 only) whose name equals Name ignoring ASCII case;
// fcNone when none does (so the name of condition 18 gives fcNone).
TFilterCondition ConditionOfName(std::string_view Name);

// The decimal value of S; 0 when S is not a number.
int SafeStrToInt(std::string_view S);

// The text of a socket error code (-1 time-out, -2 aborted, WinSock codes);
// "Internal error (code N)" for an unknown one.
std::string SocketErrorText(int Code);

// Sort comparisons: 1 when B < A, -1 when B > A, 0 when equal.
int CompareIntegers(int64_t A, int64_t B);
int CompareBytes(uint8_t A, uint8_t B);
int CompareFloats(double A, double B);

// A set of 256 members (bytes, header kinds ...).
using TByteSet = std::bitset<256>;
// The lowest member, -1 when empty.
int FirstSetMember(const TByteSet& S);
int SetMemberCount(const TByteSet& S);

// ---- start-up globals ----
// Fixed before the message loop by the Win32 start-up (from the program
// file's version resource and location); tests point them where they like.

// The program version, major and minor joined by a dot ("1.0").
const std::string& ProgramVersion();
void SetProgramVersion(const std::string& Version);

// The folder of the program file, with a trailing delimiter; it is also the
// data folder. Empty until set.
const std::string& ProgramFolder();
const std::string& DataFolder();
// Sets the program (= data) folder and derives the four sub-folders.
void SetProgramFolder(const std::string& Folder);

// Sub-folders of the data folder, each with a trailing delimiter.
const std::string& AccountsFolder();    // "Accounts\"
const std::string& ComplaintsFolder();  // "Complaints\"
const std::string& SoundsFolder();      // "Sounds\"
const std::string& UpdatesFolder();     // "Updates\"

}  // namespace sievra
