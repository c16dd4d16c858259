// The rules of the account dialogs that need no window: what "Account
// Properties" shows of an account (damaged values clamped to what the
// controls can hold), the checks made before OK in their order, how the
// dialog writes the account back, the two tri-state event boxes, the Tag of
// the events dialog's controls, its program combos, and the dial-up
// credentials taken from a phone-book entry. The dialogs only move values
// between these functions and their controls. Portable.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/Account.h"

namespace sievra {

class TSMTPInfo;

// The four event records of an account, in event order (TAccountEvent).
using TAccountEvents = std::array<TEventRecord, AccountEventCount>;

inline constexpr const char* AccountFieldBlankText = "You cannot leave this field blank.";
inline constexpr const char* NumberRangeFormat = "You must enter a number between %d and %d in this field.";
// The range message with its bounds.
std::string NumberRangeText(int Low, int High);

// The limits of the controls.
inline constexpr int AccountTextMax = 60;  // description, real name, address
inline constexpr int PortTextMax = 5;
inline constexpr int MinutesLow = 1, MinutesHigh = 59, MinutesDefault = 10;
inline constexpr int HoursLow = 1, HoursHigh = 24, HoursDefault = 2;
inline constexpr int TimeoutLow = 30, TimeoutHigh = 300, TimeoutDefault = 45;
inline constexpr int PortLow = 0, PortHigh = 65535;

// The pages of "Account Properties", in tab order.
enum class TAccountPage { General, Internet, MAPI, Http, Connection, Checking, Events, Advanced };
// The pages an account type shows, in order (the common ones for a type
// without pages of its own).
std::vector<TAccountPage> AccountPages(uint8_t Type);
const char* AccountPageCaption(TAccountPage Page);

// What the controls of "Account Properties" hold. Passwords are plain here.
struct TAccountDlgValues {
  uint8_t Type = 0;
  std::string TypeName;
  std::string Description, RealName, Email;
  // Servers (POP3) and Advanced
  std::string POP, UserName, Password, SMTP;
  bool SPA = false;
  std::string POP3Port = "110", SMTPPort = "25";
  int Timeout = TimeoutDefault;
  bool AppStart = false;
  // Settings (Extended MAPI)
  std::string MAPIProfile, MAPIPassword;
  // Servers (HTTPMail)
  std::string HttpIncoming, HttpUser, HttpPassword, HttpOutgoing;
  bool HttpUseSMTP = false;
  // Connection
  bool DialUp = false;
  bool DialUsing = false;
  std::string Connection;
  std::string RasUser, RasPassword;
  bool StayConnected = false;
  // Checking: the schedule button by interval type (0 minutes, 1 hours,
  // 2 daily, 3 manual), the track bars and the daily time of day.
  int Schedule = itMinutes;
  int Minutes = MinutesDefault;
  int Hours = HoursDefault;
  TDateTime Daily = 0.5;
  bool OnStartUp = false, OnConnection = false;
  TAccountEvents Events;
};

// The values the dialog shows for Account. A damaged value (out of range,
// not a number) shows clamped; an unknown interval type shows as manual.
TAccountDlgValues ShowAccount(const TAccount& Account);

// A time as whole minutes and whole hours (nearest), and back; 24 hours is
// one whole day.
int IntervalMinutes(TDateTime Interval);
int IntervalHours(TDateTime Interval);
TDateTime MinutesToInterval(int Minutes);
TDateTime HoursToInterval(int Hours);
// The time of day of T to the second; a damaged T gives noon.
TDateTime TimeOfDay(TDateTime T);

// The labels beside the track bars.
std::string MinutesLabel(int Minutes);
std::string HoursLabel(int Hours);
std::string TimeoutLabel(int Seconds);

// ---- checks before OK ----

enum class TAccountField {
  Description, RealName, Email, POP, UserName, Password, SMTP, POP3Port, SMTPPort,
  HttpIncoming, HttpUser, HttpPassword, HttpOutgoing,
};
struct TAccountRefusal {
  std::string Message;
  TAccountField Field;
  bool operator==(const TAccountRefusal&) const = default;
};
// The page a field lies on.
TAccountPage PageOfField(TAccountField Field);
// The first rule of the account's type the values break, nullopt when OK
// may close.
std::optional<TAccountRefusal> CheckAccount(const TAccountDlgValues& V);
// Text as a whole number from Low to High (blanks around it allowed).
std::optional<int> ParseWholeNumber(const std::string& Text, int Low, int High);

// ---- writing back ----

// Writes the values into Account (after CheckAccount passed). The check
// types: 4 (scheduled) for the minutes, hours and daily schedules, bit 0
// for start-up, bit 1 for a new connection unless the connection is
// direct; the manual schedule stores interval type 3 and check types 0.
void StoreAccount(TAccount& Account, const TAccountDlgValues& V);
// The outgoing-server settings of an account (POP3 and HTTPMail kinds),
// nullptr for the others.
TSMTPInfo* OutgoingOf(TAccount& Account);
const TSMTPInfo* OutgoingOf(const TAccount& Account);

// ---- the two tri-state boxes ----

enum class TTriState { Unchecked, Checked, Grayed };
// Checked when every record is enabled, unchecked when none, grayed
// otherwise.
TTriState SoundState(const TAccountEvents& Events);
TTriState ProgramState(const TAccountEvents& Events);
// A click on the sound box: SoundEnabled of every record.
void SetAllSounds(TAccountEvents& Events, bool Enabled);
// A click on the program box: AppEnabled of every record; a record then
// enabled with no program uses the e-mail program.
void SetAllPrograms(TAccountEvents& Events, bool Enabled);

// ---- the events dialog ----

// The record a control's Tag names (1 spam, 2 possible spam, 3 friendly
// mail, 4 other mail); -1 for another Tag.
int EventRecordOfTag(int Tag);
inline constexpr const char* EmailProgramItem = "Your email program";
// A program combo: its items and the one selected.
struct TProgramCombo {
  std::vector<std::string> Items;
  int Selected = 0;
};
TProgramCombo ProgramComboFor(const TEventRecord& Record);
// The combo changed to Text (FirstSelected: its first item is selected).
void ProgramComboChanged(TEventRecord& Record, const std::string& Text, bool FirstSelected);
// A program chosen with "Browse...".
void ProgramLocated(TEventRecord& Record, const std::string& FileName);
// OK: a record with programs on whose combo text (by record) is blank
// uses the e-mail program.
void FinishEvents(TAccountEvents& Events, const std::array<std::string, AccountEventCount>& ComboTexts);

// ---- dial-up credentials ----

// The dial-up fields after phone-book entry credentials were read: the user
// name becomes the entry's; the password too unless the entry has a user
// name and no stored password. An entry with nothing stored keeps both.
// Only the fields change: nothing reaches the account before OK.
void TakeEntryCredentials(std::string& User, std::string& Password, const std::string& EntryUser,
                          const std::string& EntryPassword);

// ---- "Advanced options" ----

struct TAuthValues {
  bool Auth = false;
  std::string User, Password;
  bool SPA = false;
};
TAuthValues ShowAuth(const TSMTPInfo& Info);
// Stores the flag, the trimmed user and password and the secure-password flag.
void StoreAuth(TSMTPInfo& Info, const TAuthValues& V);

}  // namespace sievra
