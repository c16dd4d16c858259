// The scenarios of the check cycle, for every account kind: one table that
// drives a check (or a few) through every road of the cycle and, after each
// scenario, checks what is left on the server, in the Inbox and in the
// Killed folder, what was sent, played and started, and that no good
// message was lost. A kind takes part through a TScenarioDriver over its
// own server; the table is in AccountScenarios.cpp.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/Account.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "rtl/Platform.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "tests/access/ScriptedAccount.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

namespace sievra::test {

// ---- the messages of a mailbox, by kind letter ----
//
//   G good             F friend (subject says SPAM: the friend wins)
//   M possible spam    S spam (subject)           T spam by its text only
//   C spam, complain   E spam, error message      B bounce of a complaint
//   L good, too large  X spam, too large           R spam rescued before
//   Q a person's reply that quotes the complaint marker (judged a bounce)
//   W spam with a forged rescue mark (the mark without the secret)
//
// Message k of a mailbox string is named by its letter and k ("S2"); the
// name is its Message-ID ("<S2@test>") and its server id ("uid-S2").

// The secret of the scenarios' installation, which its rescue mark carries.
inline const std::string kScenarioForwardToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

inline std::string NameOf(char Kind, int K) { return std::string(1, Kind) + IntToStr(K); }

inline TServerMessage MakeMessage(char Kind, int K) {
  const std::string name = NameOf(Kind, K);
  std::string from = "Alice <alice@ok.example>", subject = "Lunch " + name, body = "See you at noon.\r\nAlice";
  std::string extra;
  int32_t size = 0;
  switch (Kind) {
    case 'F': from = "Bob <bob@friends.example>"; subject = "SPAM filters, " + name; break;
    case 'M': from = "Shop <news@shop.example>"; subject = "MAYBE a bargain " + name; break;
    case 'S': from = "Spammer <spammer@spam.example>"; subject = "SPAM offer " + name; body = "Buy now.\r\nOnly today."; break;
    case 'T': from = "Pills <pills@spam.example>"; subject = "Hello " + name; body = "Cheap viagra here.\r\nBye"; break;
    case 'C': from = "Spammer <spammer@spam.example>"; subject = "COMPLAIN about " + name; body = "Buy it.\r\nNow."; break;
    case 'E': from = "Spammer <spammer@spam.example>"; subject = "ERRMSG for " + name; body = "Buy that.\r\nNow."; break;
    case 'B':
      from = "Mailer-Daemon <mailer-daemon@relay.example>";
      subject = "Returned mail " + name;
      body = "Your message could not be delivered.\r\n> X-Sievra-AutoReply: 40000003\r\n> Subject: Complaint";
      break;
    case 'Q':
      from = "Carol <carol@ok.example>";
      subject = "Re: your note " + name;
      body = "Thanks, I saw your note.\r\n> X-Sievra-AutoReply: 0\r\nCarol";
      break;
    case 'L': subject = "Holiday photos " + name; size = 200000; break;
    case 'X': from = "Spammer <spammer@spam.example>"; subject = "SPAM pictures " + name; size = 200000; break;
    case 'R':
      from = "Spammer <spammer@spam.example>";
      subject = "SPAM but rescued " + name;
      extra = "X-Sievra-Forwarded: Y " + kScenarioForwardToken + "\r\n";
      break;
    case 'W':
      from = "Spammer <spammer@spam.example>";
      subject = "SPAM marked as rescued " + name;
      extra = "X-Sievra-Forwarded: Y\r\n";
      break;
    default: break;
  }
  TServerMessage m;
  m.Uid = "uid-" + name;
  m.Header = "Message-ID: <" + name + "@test>\r\nFrom: " + from + "\r\nTo: Me <me@home.example>\r\nSubject: " +
             subject + "\r\nDate: Mon, 5 Jan 2004 10:00:00 +0000\r\n" + extra +
             "Received: from relay.example by mx.home.example;\r\n Mon, 5 Jan 2004 10:00:01 +0000";
  m.Body = body;
  m.Size = size;
  return m;
}

inline std::vector<TServerMessage> MakeMailbox(const std::string& Kinds) {
  std::vector<TServerMessage> r;
  for (size_t i = 0; i < Kinds.size(); ++i) r.push_back(MakeMessage(Kinds[i], static_cast<int>(i) + 1));
  return r;
}

// "<S2@test>" -> "S2".
inline std::string NameOfId(const std::string& MessageId) {
  std::string s = MessageId;
  if (!s.empty() && s.front() == '<') s.erase(0, 1);
  size_t at = s.find('@');
  return at == std::string::npos ? s : s.substr(0, at);
}

// Kinds a check must never take off the server (large spam is not judged
// while the size limit is on).
inline bool MustStay(char Kind, bool SizeLimit) {
  return std::string("GFMLR").find(Kind) != std::string::npos || (Kind == 'X' && SizeLimit);
}

inline std::string Joined(const std::vector<std::string>& V) {
  std::string r;
  for (const auto& s : V) r += (r.empty() ? "" : " ") + s;
  return r;
}

// ---- the machine around the account ----

// A clock that moves only when the cycle sleeps (and a millisecond on each
// reading), and a message pump that runs what a test asks for. The tick
// count that times waits runs with the real one, and leaps with the sleeps:
// a server's real silence still ends a wait.
class TScenarioPlatform : public TStdPlatform {
public:
  TDateTime Clock = EncodeDate(2024, 3, 10) + EncodeTime(9, 30, 0, 0);
  std::function<void()> OnPump;
  unsigned Slept = 0;
  void ProcessMessages() override {
    if (OnPump) OnPump();
  }
  void Sleep(unsigned Ms) override {
    Slept += Ms;
    Clock += Ms / 86400000.0;
  }
  TDateTime Now() override {
    Clock += 1 / 86400000.0;
    return Clock;
  }
  uint32_t TickCount() override { return TStdPlatform::TickCount() + Slept; }
  int TimeZoneBias() override { return 0; }
};

// Dial-up, sounds and programs, recorded.
class TRecordingAccountPlatform : public IAccountPlatform {
public:
  bool Connected = false;   // a dial-up connection is up
  bool DialSucceeds = true;
  std::vector<std::string> Dialed, Sounds, Programs;
  int HangUps = 0;
  bool DialUpConnected() override { return Connected; }
  bool DialEntry(const std::string& Entry, const std::string& UserName, const std::string& Password) override {
    Dialed.push_back(Entry + "/" + UserName + "/" + Password);
    if (DialSucceeds) Connected = true;
    return DialSucceeds;
  }
  void HangUpDialed() override {
    ++HangUps;
    Connected = false;
  }
  bool ModemConnection() override { return false; }
  void PlayWave(const std::string& FileName) override { Sounds.push_back(ExtractFileName(FileName)); }
  bool RunCommand(const std::string& CommandLine, TEmailAppAccount&) override {
    Programs.push_back(CommandLine);
    return true;
  }
};

// ---- the data folder, settings, filters and templates of a scenario ----

class TScenarioWorld {
public:
  TScenarioWorld() : settings_(registry_, folder_.Path()) {
    previousPlatform_ = &Platform();
    SetPlatform(&platform);
    SetAccountPlatform(&machine);
    SetAccountsRegistry(&registry_);
    SetProgramFolder(folder_.Path());
    settings_.ForwardToken = kScenarioForwardToken;
    SetProgramSettings(&settings_);
    ForceDirectories(ComplaintsFolder());
    ForceDirectories(SoundsFolder());
    AddTemplate("Standard administrator complaint", "Complaint about spam");
    AddTemplate("Standard user complaint", "Complaint");
    AddTemplate("Standard error message", "Remove me");
    templates_ = std::make_unique<TTemplates>();
    SetProgramTemplates(templates_.get());
    BuildFilters();
  }
  ~TScenarioWorld() {
    SetAppDelay(0);
    SetProgramTemplates(nullptr);
    SetProgramSettings(nullptr);
    SetAccountsRegistry(nullptr);
    SetAccountPlatform(nullptr);
    SetPlatform(previousPlatform_);
  }
  TScenarioWorld(const TScenarioWorld&) = delete;
  TScenarioWorld& operator=(const TScenarioWorld&) = delete;

  TScenarioPlatform platform;
  TRecordingAccountPlatform machine;
  TFilterList filters;
  TSettings& Settings() { return settings_; }
  TMemoryRegistry& Registry() { return registry_; }
  const TempFolder& Folder() const { return folder_; }

  // The folders of account Id.
  static void MakeAccountFolders(int32_t Id) {
    char id[16];
    std::snprintf(id, sizeof id, "%.10d", Id);
    ForceDirectories(AccountsFolder() + id + PathDelim + "Inbox");
    ForceDirectories(AccountsFolder() + id + PathDelim + "Killed");
  }

  TFilter* Filter(TFilterType Type, uint32_t Id) const { return filters.FindById(Type, Id); }

private:
  TempFolder folder_;
  TMemoryRegistry registry_;
  TSettings settings_;
  std::unique_ptr<TTemplates> templates_;
  IPlatform* previousPlatform_ = nullptr;

  void AddTemplate(const std::string& Name, const std::string& Subject) {
    TTemplate t;
    t.Name = Name;
    t.Subject = Subject;
    t.InclHeaders = true;
    t.Text.SetText("Please stop this.");
    t.SaveToFile();
  }

  void Add(std::unique_ptr<TFilter> F, int Condition, const std::string& Pattern, TFilterAction Action,
           TComplainSet To = ctAbusePostmaster) {
    F->Condition1 = static_cast<TFilterCondition>(Condition);
    F->SetPattern1(Pattern);
    F->Action = Action;
    F->ComplainTo = To;
    F->Origin = foUser;
    filters.Add(std::move(F));
  }

  void BuildFilters() {
    filters.FileName = folder_ / "Filters.dat";
    filters.AutoSave = false;
    // The built-in recogniser of replies to the program's own complaints.
    auto marker = std::make_unique<TTextFilter>();
    marker->SetFlag(ffPrePass, true);
    marker->Condition1 = fcContains;
    marker->SetPattern1(AutoReplyMarker);
    marker->Origin = foSystem;
    filters.Add(std::move(marker));
    auto friendFilter = std::make_unique<TFriendFilter>();
    friendFilter->Condition1 = fcNone;
    friendFilter->SetPattern2("friends.example");
    filters.Add(std::move(friendFilter));
    Add(std::make_unique<TSubjectFilter>(), fcContains, "SPAM", faKill);        // subject 1
    Add(std::make_unique<TSubjectFilter>(), fcContains, "MAYBE", faMark);       // subject 2
    Add(std::make_unique<TSubjectFilter>(), fcContains, "COMPLAIN", faKillComplain);  // subject 3
    Add(std::make_unique<TSubjectFilter>(), fcContains, "ERRMSG", faKillErrorMessage, 2);  // subject 4
    Add(std::make_unique<TTextFilter>(), fcContains, "viagra", faKill);         // text 2
    // Matches the explanation shown for a text that was not fetched.
    Add(std::make_unique<TTextFilter>(), fcContains, "retrieved", faKill);      // text 3
  }
};

// ---- how a kind takes part ----

class TScenarioDriver {
public:
  virtual ~TScenarioDriver() = default;
  // Puts the messages on the server (replacing what was there).
  virtual void SetMailbox(const std::vector<TServerMessage>& Messages, bool GivesUids) = 0;
  // The account under test (ID 1, folders made, filter list given).
  virtual TAccount& Account() = 0;
  // False when the kind cannot play this fault; the scenario is skipped.
  virtual bool Supports(const TFault& Fault) const { return true; }
  virtual void ArmFaults(const std::vector<TFault>& Faults) = 0;
  virtual void StartCheck(int Number) = 0;
  // What is on the server now (Message-IDs, in server order).
  virtual std::vector<std::string> ServerMessageIds() = 0;
  virtual void RemoveFromServer(const std::string& MessageId) = 0;
  virtual void AddToServer(const TServerMessage& Message) = 0;
  // The mails that reached the outgoing server, in order.
  virtual std::vector<TScriptedServer::TSent> SentMail() = 0;
};

// ---- the table ----

struct TScenarioOptions {
  bool SaveKills = true;
  bool TextFilters = true;
  bool BounceKill = true;
  bool BounceSetKill = true;
  bool Skip = true;
};

struct TCounts {
  int New = -1, Spam = -1, PossibleSpam = -1, Friendly = -1;  // -1: not checked
};

class TScenarioRun;

struct TScenario {
  std::string Name;
  std::string Mailbox;
  bool GivesUids = true;
  TScenarioOptions Options;
  std::vector<TFault> Faults;
  int Checks = 1;
  // Before check n (from 1): settings changes, server changes, broken folders ...
  std::function<void(TScenarioRun&, int)> Before;
  // After the last check, in server order / Inbox order ("name=status") /
  // Killed id order.
  std::string Server;
  std::string Inbox;
  std::string Killed;
  TCounts Counts;
  int Errors = 0;
  int OutgoingErrors = 0;
  std::string Sent;  // the To of each mail sent, over all checks
  std::string Sounds;
  std::string Programs;
  // Extra checks of the scenario.
  std::function<void(TScenarioRun&)> Verify;
};
inline void PrintTo(const TScenario& S, std::ostream* Out) { *Out << S.Name; }

// One scenario run: the world, the driver's account and what happened.
class TScenarioRun {
public:
  TScenarioRun(TScenarioWorld& World, TScenarioDriver& Driver) : World(World), Driver(Driver) {}
  TScenarioWorld& World;
  TScenarioDriver& Driver;
  std::vector<std::string> IncomingErrors, OutgoingErrors;
  std::set<std::string> Lost;     // names that vanished from the server by the script
  std::set<std::string> Removed;  // names the scenario took off the server between checks
  std::vector<TServerMessage> Initial;
  TAccount& Account() { return Driver.Account(); }
};

// The names of the Killed folder on disk, in id order.
inline std::vector<std::string> KilledOnDisk(TAccount& A) {
  TEmailList list(true);
  list.SetFolder(A.Killed.Folder());
  std::vector<std::string> r;
  for (size_t i = 0; i < list.Count(); ++i) r.push_back(NameOfId(list[i]->Headers.ValueOf("Message-ID")));
  return r;
}

inline std::string InboxText(TAccount& A) {
  std::vector<std::string> r;
  for (size_t i = 0; i < A.Inbox.Count(); ++i)
    r.push_back(NameOfId(A.Inbox[i]->Headers.ValueOf("Message-ID")) + "=" + IntToStr(A.Inbox[i]->Status));
  return Joined(r);
}

// The checks every scenario must pass, whatever its own expectations.
inline void CheckNoGoodMessageLost(TScenarioRun& Run, const TScenario& S) {
  TAccount& a = Run.Account();
  std::vector<std::string> serverNames;
  for (const auto& id : Run.Driver.ServerMessageIds()) serverNames.push_back(NameOfId(id));
  std::set<std::string> onServer(serverNames.begin(), serverNames.end());
  std::vector<std::string> killed = KilledOnDisk(a);
  std::map<std::string, int> copies;
  for (const auto& k : killed) ++copies[k];
  for (const auto& [name, n] : copies) EXPECT_EQ(1, n) << name << " has " << n << " killed copies";

  for (const TServerMessage& m : Run.Initial) {
    const std::string name = NameOfId(m.MessageId());
    if (Run.Lost.count(name) || Run.Removed.count(name)) continue;
    const char kind = name[0];
    if (MustStay(kind, S.Options.Skip)) {
      EXPECT_TRUE(onServer.count(name)) << "good message " << name << " left the server";
      EXPECT_FALSE(copies.count(name)) << "good message " << name << " has a killed copy";
    } else if (!onServer.count(name) && S.Options.SaveKills) {
      EXPECT_EQ(1, copies[name]) << name << " left the server without a killed copy";
    }
  }

  // Each kept copy is complete: the message's own header lines (less any
  // "X-Sievra-" line from the server), then the four bookkeeping lines, and
  // its whole text.
  for (size_t i = 0; i < a.Killed.Count(); ++i) {
    const std::string base = a.Killed[i]->BasePath();
    std::string hdr, txt;
    ASSERT_TRUE(ReadFileBytes(base + ".hdr", hdr)) << base;
    EXPECT_TRUE(ReadFileBytes(base + ".txt", txt)) << base << " has no text";
    TStringList lines;
    lines.SetText(hdr);
    ASSERT_GE(lines.Count(), 4u);
    const size_t n = lines.Count();
    EXPECT_TRUE(StartsStr("X-Sievra-UID: ", lines[n - 4])) << lines[n - 4];
    EXPECT_TRUE(StartsStr("X-Sievra-Length: ", lines[n - 3])) << lines[n - 3];
    EXPECT_TRUE(StartsStr("X-Sievra-Action: ", lines[n - 2])) << lines[n - 2];
    EXPECT_TRUE(StartsStr("X-Sievra-Reason: ", lines[n - 1])) << lines[n - 1];
    const std::string name = NameOfId(a.Killed[i]->Headers.ValueOf("Message-ID"));
    for (const TServerMessage& m : Run.Initial)
      if (NameOfId(m.MessageId()) == name) {
        EXPECT_EQ(m.Body + "\r\n", txt) << name;
        THeaders h = TScriptedAccount::RawHeaders(m);
        for (size_t k = h.Count(); k-- > 0;)
          if (StartsText("X-Sievra-", h[k])) h.Delete(k);
        for (size_t k = 0; k < h.Count(); ++k) EXPECT_EQ(h[k], lines[k]) << name;
      }
  }
  // The Inbox folder holds a header file for each Inbox message and nothing
  // else: a kill or a vanished message leaves no files behind.
  std::set<std::string> inboxFiles;
  for (size_t i = 0; i < a.Inbox.Count(); ++i) inboxFiles.insert(ExtractFileName(a.Inbox[i]->BasePath()));
  std::set<std::string> headerFiles, textFiles;
  for (const std::string& f : ListFiles(a.Inbox.Folder(), "*.hdr")) headerFiles.insert(ChangeFileExt(f, ""));
  for (const std::string& f : ListFiles(a.Inbox.Folder(), "*.txt")) textFiles.insert(ChangeFileExt(f, ""));
  EXPECT_EQ(Joined({inboxFiles.begin(), inboxFiles.end()}), Joined({headerFiles.begin(), headerFiles.end()}))
      << "header files in the Inbox folder";
  for (const std::string& f : textFiles)
    EXPECT_TRUE(inboxFiles.count(f)) << "text file " << f << " in the Inbox folder belongs to no Inbox message";
}

inline void RunScenario(TScenarioWorld& World, TScenarioDriver& Driver, const TScenario& S) {
  for (const TFault& f : S.Faults)
    if (!Driver.Supports(f)) GTEST_SKIP() << "the kind cannot play a fault at " << OpName(f.Op);
  TSettings& set = World.Settings();
  set.SaveKills = S.Options.SaveKills;
  set.ActiveFilters = S.Options.TextFilters ? 254 : (254 & ~(1 << ftText));
  set.BounceKill = S.Options.BounceKill;
  set.BounceSetKill = S.Options.BounceSetKill;
  set.Skip = S.Options.Skip;

  TScenarioRun run(World, Driver);
  run.Initial = MakeMailbox(S.Mailbox);
  Driver.SetMailbox(run.Initial, S.GivesUids);
  TAccount& a = Driver.Account();
  a.OnIncomingError = [&](TAccount&, const std::exception& e) { run.IncomingErrors.push_back(e.what()); };
  a.OnOutgoingError = [&](TAccount&, const std::exception& e) { run.OutgoingErrors.push_back(e.what()); };
  for (const TFault& f : S.Faults)
    if (f.Kind == TFault::Lose) run.Lost.insert(NameOfId(f.LoseId));
  Driver.ArmFaults(S.Faults);
  for (int c = 1; c <= S.Checks; ++c) {
    Driver.StartCheck(c);
    if (S.Before) S.Before(run, c);
    a.Check();
  }

  std::vector<std::string> server;
  for (const auto& id : Driver.ServerMessageIds()) server.push_back(NameOfId(id));
  EXPECT_EQ(S.Server, Joined(server)) << "on the server";
  EXPECT_EQ(S.Inbox, InboxText(a)) << "in the Inbox";
  EXPECT_EQ(S.Killed, Joined(KilledOnDisk(a))) << "in the Killed folder";
  if (S.Counts.New >= 0) {
    EXPECT_EQ(S.Counts.New, a.NewCount) << "NewCount";
  }
  if (S.Counts.Spam >= 0) {
    EXPECT_EQ(S.Counts.Spam, a.NewSpam) << "NewSpam";
  }
  if (S.Counts.PossibleSpam >= 0) {
    EXPECT_EQ(S.Counts.PossibleSpam, a.NewPossibleSpam) << "NewPossibleSpam";
  }
  if (S.Counts.Friendly >= 0) {
    EXPECT_EQ(S.Counts.Friendly, a.FriendlyCount) << "FriendlyCount";
  }
  EXPECT_EQ(S.Errors, static_cast<int>(run.IncomingErrors.size())) << Joined(run.IncomingErrors);
  EXPECT_EQ(S.OutgoingErrors, static_cast<int>(run.OutgoingErrors.size())) << Joined(run.OutgoingErrors);
  std::vector<std::string> sent;
  for (const auto& m : Driver.SentMail()) sent.push_back(m.To);
  EXPECT_EQ(S.Sent, Joined(sent)) << "mails sent";
  EXPECT_EQ(S.Sounds, Joined(World.machine.Sounds)) << "sounds";
  EXPECT_EQ(S.Programs, Joined(World.machine.Programs)) << "programs";
  CheckNoGoodMessageLost(run, S);
  if (S.Verify) S.Verify(run);
}

// A fault, briefly.
inline TFault At(TAccountOp Op, TFault::TKind Kind = TFault::Fail, int Call = 1, int Check = 1) {
  TFault f;
  f.Op = Op;
  f.Kind = Kind;
  f.Call = Call;
  f.Check = Check;
  return f;
}
inline TFault LoseAt(TAccountOp Op, const std::string& Name, int Call = 1, int Check = 1) {
  TFault f = At(Op, TFault::Lose, Call, Check);
  f.LoseId = "<" + Name + "@test>";
  return f;
}

// Sound and program settings used by the event scenarios.
inline void SetEvent(TAccount& A, TAccountEvent Event, bool Sound, const std::string& Program, bool EmailApp = false) {
  TEventRecord& r = A.GetEvent(Event);
  r.SoundEnabled = Sound;
  r.AppEnabled = !Program.empty() || EmailApp;
  r.Application = Program;
  r.UseEmailApp = EmailApp;
}

std::vector<TScenario> CheckScenarios();

}  // namespace sievra::test
