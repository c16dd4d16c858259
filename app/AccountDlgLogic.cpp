/*
 * Moves an account's settings into the account dialog's values and back, checks them, and offers
 * small helpers for pages, intervals, events and credentials. ShowAccount fills TAccountDlgValues
 * from a TAccount according to its type. CheckAccount returns the first blank or out-of-range
 * field, and PageOfField maps that field to its page. StoreAccount writes the values back,
 * trimming text and scrambling passwords. Intervals are stored as fractions of a day, converted to
 * clamped whole minutes or hours, while the event helpers turn per-event flags into tri-state
 * boxes and keep UseEmailApp consistent.
 */
#include "app/AccountDlgLogic.h"

#include <cmath>

#include "access/POP3Account.h"
#include "access/SMTPInfo.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Takes long long so that wide values are clamped before being narrowed to int.
int Clamp(long long V, int Low, int High) {
  return V < Low ? Low : V > High ? High : static_cast<int>(V);
}

// The nearest whole number of Unit in T; a damaged T gives Fallback.
int Whole(TDateTime T, double Unit, int Low, int High, int Fallback) {
  if (!std::isfinite(T)) return Fallback;
  const double n = std::round(T * Unit);
  if (n < Low) return Low;
  if (n > High) return High;
  return static_cast<int>(n);
}

// Text made only of white space counts as blank.
bool Blank(const std::string& S) { return TrimView(S).empty(); }

}  // namespace

std::string NumberRangeText(int Low, int High) { return Format(NumberRangeFormat, Low, High); }

// Unknown types get only the four pages every account has.
std::vector<TAccountPage> AccountPages(uint8_t Type) {
  using P = TAccountPage;
  switch (Type) {
    case atPOP3: return {P::General, P::Internet, P::Connection, P::Checking, P::Events, P::Advanced};
    case atXMapi: return {P::General, P::MAPI, P::Connection, P::Checking, P::Events};
    case atHTTPMail: return {P::General, P::Http, P::Connection, P::Checking, P::Events};
    default: return {P::General, P::Connection, P::Checking, P::Events};
  }
}

const char* AccountPageCaption(TAccountPage Page) {
  // Internet and Http share the caption "Servers"; a value outside the enumeration gives "".
  switch (Page) {
    case TAccountPage::General: return "General";
    case TAccountPage::Internet: return "Servers";
    case TAccountPage::MAPI: return "Settings";
    case TAccountPage::Http: return "Servers";
    case TAccountPage::Connection: return "Connection";
    case TAccountPage::Checking: return "Checking";
    case TAccountPage::Events: return "Events";
    case TAccountPage::Advanced: return "Advanced";
  }
  return "";
}

// 1440 minutes per day: half a day gives 720, then clamped to the minutes range.
int IntervalMinutes(TDateTime Interval) { return Whole(Interval, 1440.0, MinutesLow, MinutesHigh, MinutesDefault); }
int IntervalHours(TDateTime Interval) { return Whole(Interval, 24.0, HoursLow, HoursHigh, HoursDefault); }
// Clamped before dividing: 30 gives 30 / 1440, about 0.0208 days.
TDateTime MinutesToInterval(int Minutes) { return Clamp(Minutes, MinutesLow, MinutesHigh) / 1440.0; }
// 24 hours cannot be a time of day: it is kept as one whole day, which the
// schedule takes as it is and which shows as 24 again.
TDateTime HoursToInterval(int Hours) { return Clamp(Hours, HoursLow, HoursHigh) / 24.0; }

// Keeps only the fraction of a day, rounded to whole seconds: 2.75 gives 0.75, and -0.25 also
// gives 0.75 because floor rounds down. A value that rounds to 86400 seconds wraps to midnight; a
// non-finite value gives noon.
TDateTime TimeOfDay(TDateTime T) {
  if (!std::isfinite(T)) return 0.5;
  long long s = std::llround((T - std::floor(T)) * 86400.0);
  if (s >= 86400) s = 0;
  return static_cast<double>(s) / 86400.0;
}

// The ampersand marks the label's accelerator key.
std::string MinutesLabel(int Minutes) { return Format("%d &minutes", Minutes); }
std::string HoursLabel(int Hours) { return Format("%d &hours", Hours); }
std::string TimeoutLabel(int Seconds) { return DurationText(Seconds); }

// Only POP3 and HTTP mail accounts carry SMTP settings; the dynamic_cast also yields nullptr when
// the type tag and the object disagree.
const TSMTPInfo* OutgoingOf(const TAccount& Account) {
  if (Account.AccountType == atPOP3)
    if (auto* p = dynamic_cast<const TPOP3Account*>(&Account)) return &p->SMTPInfo;
  if (Account.AccountType == atHTTPMail)
    if (auto* w = dynamic_cast<const TWebMailAccount*>(&Account)) return &w->SMTPInfo;
  return nullptr;
}

TSMTPInfo* OutgoingOf(TAccount& Account) {
  // The constness is cast away only for an account that was passed in non-const.
  return const_cast<TSMTPInfo*>(OutgoingOf(static_cast<const TAccount&>(Account)));
}

TAccountDlgValues ShowAccount(const TAccount& A) {
  TAccountDlgValues v;
  v.Type = A.AccountType;
  A.TypeName(v.TypeName);
  v.Description = A.Description;
  v.RealName = A.Name;
  v.Email = A.Email;
  if (A.AccountType == atPOP3) {
    if (auto* p = dynamic_cast<const TPOP3Account*>(&A)) {
      v.POP = p->POP3Server;
      v.UserName = p->POP3UserName;
      v.SMTP = p->SMTPInfo.Server;
      v.Password = UnscramblePassword(p->Password);
      v.SPA = p->SPA;
      // Ports are clamped into range before becoming text, so the edit always shows a valid port.
      v.POP3Port = std::to_string(Clamp(p->POP3Port, PortLow, PortHigh));
      v.SMTPPort = std::to_string(Clamp(p->SMTPInfo.Port, PortLow, PortHigh));
      v.Timeout = Clamp(p->Timeout, TimeoutLow, TimeoutHigh);
    }
  } else if (A.AccountType == atXMapi) {
    if (auto* x = dynamic_cast<const TXMapiAccount*>(&A)) v.MAPIProfile = x->Profile;
    // The MAPI password comes from the base account's Password, whatever the dynamic_cast gives.
    v.MAPIPassword = UnscramblePassword(A.Password);
  } else if (A.AccountType == atHTTPMail) {
    if (auto* w = dynamic_cast<const TWebMailAccount*>(&A)) {
      v.HttpIncoming = w->HttpIncoming;
      v.HttpUser = w->HttpUserName;
      v.HttpPassword = UnscramblePassword(w->Password);
      v.HttpUseSMTP = w->UseSMTP;
      v.HttpOutgoing = w->SMTPInfo.Server;
    }
  }
  v.DialUp = A.DialUp;
  v.DialUsing = A.ForceDial;
  v.Connection = A.Connection;
  v.RasUser = A.RasUserName;
  v.RasPassword = A.RasPassword;
  v.StayConnected = !A.HangUpAfterCheck;
  // An unknown interval type is never scheduled: it shows as manual.
  v.Schedule = A.IntervalType <= itManual ? int(A.IntervalType) : int(itManual);
  v.Minutes = IntervalMinutes(A.MinutesInterval);
  v.Hours = IntervalHours(A.HoursInterval);
  v.Daily = TimeOfDay(A.DailyTime);
  // Bit crStartup of CheckTypes, as 0 or 1; the next line reads bit crDialUp the same way.
  v.OnStartUp = (A.CheckTypes >> crStartup) & 1;
  v.OnConnection = (A.CheckTypes >> crDialUp) & 1;
  v.Events = A.Events;
  v.AppStart = A.ForceRun;
  return v;
}

// Any field not listed, such as the Http ones, belongs to the Http page.
TAccountPage PageOfField(TAccountField Field) {
  using F = TAccountField;
  switch (Field) {
    case F::Description:
    case F::RealName:
    case F::Email: return TAccountPage::General;
    case F::POP:
    case F::UserName:
    case F::Password:
    case F::SMTP: return TAccountPage::Internet;
    case F::POP3Port:
    case F::SMTPPort: return TAccountPage::Advanced;
    default: return TAccountPage::Http;
  }
}

// Trims, accepts one sign, then digits only. " 110 " gives 110, "-0" gives 0, and "", "+" or "1e3"
// give nothing. Stopping past 1e9 keeps n from overflowing, so "99999999999" is refused before the
// range check.
std::optional<int> ParseWholeNumber(const std::string& Text, int Low, int High) {
  const std::string t = Trim(Text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    n = n * 10 + (t[i] - '0');
    if (n > 1'000'000'000LL) return std::nullopt;
  }
  if (negative) n = -n;
  if (n < Low || n > High) return std::nullopt;
  return static_cast<int>(n);
}

// Fields are checked in a fixed order and the first blank one is refused; then, for POP3 only, the
// two ports. Other types pass with no checks.
std::optional<TAccountRefusal> CheckAccount(const TAccountDlgValues& V) {
  using F = TAccountField;
  std::vector<std::pair<F, const std::string*>> blanks;
  if (V.Type == atPOP3 || V.Type == atXMapi || V.Type == atHTTPMail)
    blanks = {{F::Description, &V.Description}, {F::RealName, &V.RealName}, {F::Email, &V.Email}};
  if (V.Type == atPOP3)
    blanks.insert(blanks.end(), {{F::POP, &V.POP}, {F::UserName, &V.UserName}, {F::Password, &V.Password},
                                 {F::SMTP, &V.SMTP}});
  if (V.Type == atHTTPMail) {
    blanks.insert(blanks.end(),
                  {{F::HttpIncoming, &V.HttpIncoming}, {F::HttpUser, &V.HttpUser}, {F::HttpPassword, &V.HttpPassword}});
    // The outgoing server is required only when SMTP is used.
    if (V.HttpUseSMTP) blanks.push_back({F::HttpOutgoing, &V.HttpOutgoing});
  }
  for (auto& [field, text] : blanks)
    if (Blank(*text)) return TAccountRefusal{AccountFieldBlankText, field};
  if (V.Type == atPOP3) {
    if (!ParseWholeNumber(V.POP3Port, PortLow, PortHigh))
      return TAccountRefusal{NumberRangeText(PortLow, PortHigh), F::POP3Port};
    if (!ParseWholeNumber(V.SMTPPort, PortLow, PortHigh))
      return TAccountRefusal{NumberRangeText(PortLow, PortHigh), F::SMTPPort};
  }
  return std::nullopt;
}

void StoreAccount(TAccount& A, const TAccountDlgValues& V) {
  A.Description = Trim(V.Description);
  A.Name = Trim(V.RealName);
  A.Email = Trim(V.Email);
  // The branch follows the stored account's type, not V.Type.
  if (A.AccountType == atPOP3) {
    if (auto* p = dynamic_cast<TPOP3Account*>(&A)) {
      p->POP3Server = Trim(V.POP);
      p->POP3UserName = Trim(V.UserName);
      p->SMTPInfo.Server = Trim(V.SMTP);
      p->Password = ScramblePassword(V.Password);
      p->SPA = V.SPA;
      // Checked before OK; a value that is no port keeps the stored one.
      if (auto n = ParseWholeNumber(V.POP3Port, PortLow, PortHigh)) p->POP3Port = *n;
      if (auto n = ParseWholeNumber(V.SMTPPort, PortLow, PortHigh)) p->SMTPInfo.Port = *n;
      p->Timeout = Clamp(V.Timeout, TimeoutLow, TimeoutHigh);
    }
  } else if (A.AccountType == atXMapi) {
    // An empty list (no profile readable now) offers nothing: the stored
    // profile stays.
    if (auto* x = dynamic_cast<TXMapiAccount*>(&A); x && !V.MAPIProfile.empty()) x->Profile = V.MAPIProfile;
    A.Password = ScramblePassword(V.MAPIPassword);
  } else if (A.AccountType == atHTTPMail) {
    if (auto* w = dynamic_cast<TWebMailAccount*>(&A)) {
      w->HttpIncoming = Trim(V.HttpIncoming);
      w->HttpUserName = Trim(V.HttpUser);
      w->Password = ScramblePassword(V.HttpPassword);
      w->UseSMTP = V.HttpUseSMTP;
      w->SMTPInfo.Server = Trim(V.HttpOutgoing);
    }
  }
  A.DialUp = V.DialUp;
  A.ForceDial = V.DialUsing;
  // So does the stored entry when the phone book offered none.
  if (!V.Connection.empty()) A.Connection = V.Connection;
  A.RasUserName = V.RasUser;
  A.RasPassword = V.RasPassword;
  A.HangUpAfterCheck = !V.StayConnected;
  // A scheduled check always includes crSchedule; start-up is added on request, and dial-up only
  // when dialling is on. Manual clears every reason, start-up and dial-up included.
  if (V.Schedule >= itMinutes && V.Schedule <= itDaily) {
    A.IntervalType = static_cast<uint8_t>(V.Schedule);
    TCheckReasons types = 1u << crSchedule;
    if (V.OnStartUp) types |= 1u << crStartup;
    if (V.OnConnection && V.DialUp) types |= 1u << crDialUp;
    A.CheckTypes = types;
  } else {
    A.IntervalType = itManual;
    A.CheckTypes = 0;
  }
  // All three intervals are stored whatever the schedule, so switching schedules keeps them.
  A.MinutesInterval = MinutesToInterval(V.Minutes);
  A.HoursInterval = HoursToInterval(V.Hours);
  A.DailyTime = TimeOfDay(V.Daily);
  A.Events = V.Events;
  A.ForceRun = V.AppStart;
}

namespace {
// Counts the records with the flag set: none gives Unchecked, AccountEventCount gives Checked, and
// 2 of 4 gives Grayed.
template <class Get>
TTriState StateOf(const TAccountEvents& Events, Get Enabled) {
  int on = 0;
  for (auto& e : Events) on += Enabled(e) ? 1 : 0;
  return on == 0 ? TTriState::Unchecked : on == AccountEventCount ? TTriState::Checked : TTriState::Grayed;
}
}  // namespace

TTriState SoundState(const TAccountEvents& Events) {
  return StateOf(Events, [](const TEventRecord& e) { return e.SoundEnabled; });
}
TTriState ProgramState(const TAccountEvents& Events) {
  return StateOf(Events, [](const TEventRecord& e) { return e.AppEnabled; });
}

void SetAllSounds(TAccountEvents& Events, bool Enabled) {
  for (auto& e : Events) e.SoundEnabled = Enabled;
}

// Enabling a record that has no program falls back to the e-mail program, so no enabled event is
// left without a command.
void SetAllPrograms(TAccountEvents& Events, bool Enabled) {
  for (auto& e : Events) {
    e.AppEnabled = Enabled;
    if (Enabled && Blank(e.Application)) e.UseEmailApp = true;
  }
}

// Maps a control's tag 1 to 4 to an event record index; any other tag gives -1.
int EventRecordOfTag(int Tag) {
  switch (Tag) {
    case 1: return aeSpam;
    case 2: return aePossibleSpam;
    case 3: return aeFriendlyMail;
    case 4: return aeNewMail;
    default: return -1;
  }
}

// Item 0 is always the e-mail program. The account's own program is listed and selected only when
// it is enabled and not replaced by the e-mail program; otherwise Selected keeps its default.
TProgramCombo ProgramComboFor(const TEventRecord& R) {
  TProgramCombo c;
  c.Items.push_back(EmailProgramItem);
  if (R.AppEnabled && !R.UseEmailApp) {
    c.Items.push_back(R.Application);
    c.Selected = 1;
  }
  return c;
}

void ProgramComboChanged(TEventRecord& R, const std::string& Text, bool FirstSelected) {
  R.UseEmailApp = FirstSelected;
  // The first item names the e-mail program; its caption is no command
  // line, so the program typed or chosen before is kept.
  if (!FirstSelected) R.Application = Text;
}

// A located file becomes the program and turns the e-mail program off.
void ProgramLocated(TEventRecord& R, const std::string& FileName) {
  R.Application = FileName;
  R.UseEmailApp = false;
}

// On confirming, an enabled event whose combo text is blank falls back to the e-mail program.
void FinishEvents(TAccountEvents& Events, const std::array<std::string, AccountEventCount>& ComboTexts) {
  for (size_t i = 0; i < Events.size(); ++i)
    if (Events[i].AppEnabled && Blank(ComboTexts[i])) Events[i].UseEmailApp = true;
}

void TakeEntryCredentials(std::string& User, std::string& Password, const std::string& EntryUser,
                          const std::string& EntryPassword) {
  // An entry with nothing stored keeps the fields: the account's own
  // credentials are the ones dialling fills in for it.
  if (EntryUser.empty() && EntryPassword.empty()) return;
  User = EntryUser;
  // The user is always taken. The password is kept when the entry stores a user but no password:
  // "bob" with "" keeps the typed password, while "" with "x" takes both.
  if (EntryUser.empty() || !EntryPassword.empty()) Password = EntryPassword;
}

TAuthValues ShowAuth(const TSMTPInfo& Info) { return {Info.Auth, Info.AuthUser, Info.AuthPass, Info.SPA}; }

// The password is trimmed too, so spaces at either end of it are dropped.
void StoreAuth(TSMTPInfo& Info, const TAuthValues& V) {
  Info.Auth = V.Auth;
  Info.AuthUser = Trim(V.User);
  Info.AuthPass = Trim(V.Password);
  Info.SPA = V.SPA;
}

}  // namespace sievra
