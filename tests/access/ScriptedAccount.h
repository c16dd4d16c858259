// A scripted account kind for the tests of the check cycle: it implements
// the virtual operations over a table of server messages, behaves like a
// POP3 maildrop (numbers fixed for a session, deletions final only when the
// session ends normally), and can be told to fail at any operation, to set
// the abort flag at any point, to lose a message between steps, or to end
// a session without making its deletions final. Every operation is written
// to a transcript.
#pragma once
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/Account.h"
#include "core/Emails.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra::test {

// One message on the scripted server.
struct TServerMessage {
  std::string Uid;     // what UIDL gives (the server may give none)
  std::string Header;  // header lines, CR LF separated, as the server sends them
  std::string Body;    // body lines, CR LF separated
  int32_t Size = 0;    // 0: the size of header and body
  bool Read = false;   // the store marks it read (kinds that know a read mark)

  std::string MessageId() const { return Value("Message-ID"); }
  // The value of the header line Name ("" when none).
  std::string Value(const std::string& Name) const {
    THeaders h;
    TStringList lines;
    lines.SetText(Header);
    for (auto& l : lines) h.Add(l);
    return h.ValueOf(Name);
  }
};

// The operations a fault can be attached to.
enum class TAccountOp {
  LoginIncoming,
  GetUID,
  FetchHeader,
  FetchMessage,
  SaveKilledCopy,
  FindByUID,
  DeleteMessage,
  LogoutIncoming,
  LoginOutgoing,
  SendEmail,
  LogoutOutgoing,
};
inline const char* OpName(TAccountOp Op) {
  static const char* const names[] = {"LoginIncoming", "GetUID",        "FetchHeader",   "FetchMessage",
                                      "SaveKilledCopy", "FindByUID",    "DeleteMessage", "LogoutIncoming",
                                      "LoginOutgoing", "SendEmail",     "LogoutOutgoing"};
  return names[static_cast<int>(Op)];
}

struct TFault {
  enum TKind {
    Fail,       // the operation raises
    Abort,      // the user aborts while the operation waits; it completes
    AbortFail,  // the user aborts and the operation raises ("aborted")
    Lose,       // a message vanishes from the server before the operation
    NoCommit,   // LogoutIncoming returns normally, the deletions are undone and
                // the kind says so (POP3: "-ERR" to QUIT)
  };
  TAccountOp Op = TAccountOp::LoginIncoming;
  int Call = 1;  // the n-th call of Op within the check (from 1)
  TKind Kind = Fail;
  std::string LoseId;  // Lose: the Message-ID of the message that vanishes
  int Check = 1;       // the check (from 1) the fault belongs to
};

// The server: its messages, and what reached it by the outgoing side.
class TScriptedServer {
public:
  std::vector<TServerMessage> Messages;
  bool GivesUids = true;  // UIDL; without it ids are derived from headers
  struct TSent {
    std::string From, To, Subject;
    std::string AutoReply;
    std::string Text;  // the body as sent
  };
  std::vector<TSent> Sent;

  std::vector<std::string> MessageIds() const {
    std::vector<std::string> r;
    for (const auto& m : Messages) r.push_back(m.MessageId());
    return r;
  }
  // The message a session deleted: the one with its id, header and body
  // (two messages may share a Message-ID).
  void Remove(const TServerMessage& M) {
    for (size_t i = 0; i < Messages.size(); ++i)
      if (Messages[i].Uid == M.Uid && Messages[i].Header == M.Header && Messages[i].Body == M.Body) {
        Messages.erase(Messages.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  void Remove(const std::string& MessageId) {
    for (size_t i = 0; i < Messages.size(); ++i)
      if (Messages[i].MessageId() == MessageId) {
        Messages.erase(Messages.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
};

class TScriptedAccount : public TAccount {
public:
  explicit TScriptedAccount(TScriptedServer& Server) : server_(Server) { AccountType = 99; }

  std::vector<TFault> Faults;
  int CheckNumber = 1;  // which check the faults are matched against
  std::vector<std::string> Transcript;

  // Restarts the per-check call counters (done by StartCheck).
  void StartCheck(int Number) {
    CheckNumber = Number;
    calls_.clear();
  }
  int Calls(TAccountOp Op) const {
    auto it = calls_.find(Op);
    return it == calls_.end() ? 0 : it->second;
  }

  // ---- the kind's operations ----

  int LoginIncoming() override {
    TAccount::LoginIncoming();
    Enter(TAccountOp::LoginIncoming, -1);
    slots_.clear();
    UIDList.Clear();
    for (const auto& m : server_.Messages) {
      slots_.push_back({m, false, false});
      if (server_.GivesUids) UIDList.Add(m.Uid);
    }
    InboxCount = static_cast<int32_t>(slots_.size());
    Connected = true;
    return 0;
  }

  void LogoutIncoming() override {
    committed_ = false;
    bool commit = !Enter(TAccountOp::LogoutIncoming, -1, TFault::NoCommit);
    TAccount::LogoutIncoming();
    if (commit)
      for (const auto& s : slots_)
        if (s.Deleted) server_.Remove(s.Message);
    committed_ = commit;
    slots_.clear();
  }
  // Like POP3's answer to QUIT: a session that failed or did not commit
  // says so.
  bool DeletionsCommitted() override { return committed_; }

  std::string GetUID(int Number) override {
    Enter(TAccountOp::GetUID, Number);
    if (!server_.GivesUids) return {};
    if (Number < 1 || static_cast<size_t>(Number) > slots_.size()) return {};
    return TAccount::GetUID(Number);
  }

  std::unique_ptr<TEmail> FetchFirstHeader(const std::string& Uid) override { return FetchHeader(1, Uid); }

  std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid) override {
    Enter(TAccountOp::FetchHeader, Number);
    if (Number < 1 || static_cast<size_t>(Number) > slots_.size()) return nullptr;
    const TSlot& s = slots_[static_cast<size_t>(Number - 1)];
    if (s.Gone) throw TNoMessageException();
    auto e = std::make_unique<TEmail>();
    THeaders raw = RawHeaders(s.Message);
    e->Headers = raw;
    e->ParseHeaderFields();
    e->Size = SizeOf(s.Message);
    e->Uid = !Uid.empty() ? Uid : server_.GivesUids ? s.Message.Uid : DerivedUid(raw);
    return e;
  }

  bool IsForwarded(int Index) override { return Inbox[static_cast<size_t>(Index)]->Headers.Exists(hnForwarded); }

  bool IsRead(int Index) override {
    int n = Locate(Inbox[static_cast<size_t>(Index)]->Uid, Index + 1);
    return n > 0 && slots_[static_cast<size_t>(n - 1)].Message.Read;
  }

  void FetchMessage(int Index, int Number) override {
    Enter(TAccountOp::FetchMessage, Number);
    int n = FindByUID(Index);
    TEmail& e = *Inbox[static_cast<size_t>(Index)];
    e.Text.SetText(slots_[static_cast<size_t>(n - 1)].Message.Body);
    e.TextState = tsFetched;
    e.TextLoaded = true;
  }

  void SaveKilledCopy(int Index, int Number) override { Enter(TAccountOp::SaveKilledCopy, Number); }

  int FindByUID(int Index) override {
    Enter(TAccountOp::FindByUID, Index + 1);
    int n = Locate(Inbox[static_cast<size_t>(Index)]->Uid, Index + 1);
    if (n <= 0) throw TNoMessageException();
    return n;
  }

  void DeleteMessage(int Index, int Number) override {
    Enter(TAccountOp::DeleteMessage, Number);
    int n = FindByUID(Index);
    slots_[static_cast<size_t>(n - 1)].Deleted = true;
  }

  // The user interface's delete and retrieve, each in a session of its
  // own: a message deleted leaves the Inbox only when the session committed.
  void DeleteMessages(const std::vector<int>& Indexes) override {
    LoginIncoming();
    std::vector<int> gone;
    for (int i : Indexes) {
      if (i < 0 || static_cast<size_t>(i) >= Inbox.Count()) continue;
      try {
        DeleteMessage(i, FindByUID(i));
      } catch (const TNoMessageException&) {
      }
      gone.push_back(i);
    }
    LogoutIncoming();
    if (!committed_) return;
    std::sort(gone.begin(), gone.end());
    Inbox.DeleteMany(gone, false);
  }
  void FetchMessages(const std::vector<int>& Indexes) override {
    LoginIncoming();
    for (int i : Indexes) {
      if (i < 0 || static_cast<size_t>(i) >= Inbox.Count()) continue;
      FetchMessage(i, FindByUID(i));
      Inbox[static_cast<size_t>(i)]->SaveText();
    }
    LogoutIncoming();
  }

  int LoginOutgoing() override {
    TAccount::LoginOutgoing();
    Enter(TAccountOp::LoginOutgoing, -1);
    Connected = true;
    return 0;
  }

  void SendEmail(TEmail& Email) override {
    Enter(TAccountOp::SendEmail, -1);
    TScriptedServer::TSent s;
    s.From = Email.From;
    s.To = Email.ToList.CommaText();
    s.Subject = Email.Headers.ValueOf("Subject");
    s.AutoReply = Email.Headers.ValueOf(hnAutoReply);
    s.Text = Email.Text.Text();
    server_.Sent.push_back(s);
  }

  void LogoutOutgoing() override {
    TAccount::LogoutOutgoing();
    Enter(TAccountOp::LogoutOutgoing, -1);
  }

  // The header lines of a server message as the kind stores them.
  static THeaders RawHeaders(const TServerMessage& M) {
    TStringList lines;
    lines.SetText(M.Header);
    UnfoldHeaderLines(lines);
    THeaders h;
    for (auto& l : lines) h.Add(l);
    return h;
  }
  static int32_t SizeOf(const TServerMessage& M) {
    return M.Size ? M.Size : static_cast<int32_t>(M.Header.size() + 2 + M.Body.size());
  }

private:
  struct TSlot {
    TServerMessage Message;
    bool Deleted = false;
    bool Gone = false;  // vanished from the server during the session
  };
  TScriptedServer& server_;
  std::vector<TSlot> slots_;
  std::map<TAccountOp, int> calls_;
  bool committed_ = false;

  std::string SlotUid(const TSlot& S) const {
    return server_.GivesUids ? S.Message.Uid : DerivedUid(RawHeaders(S.Message));
  }

  // The session number of the live message with that id, trying First
  // first; 0 when none.
  int Locate(const std::string& Uid, int First) const {
    auto live = [&](int n) {
      const TSlot& s = slots_[static_cast<size_t>(n - 1)];
      return !s.Deleted && !s.Gone && SlotUid(s) == Uid;
    };
    if (First >= 1 && static_cast<size_t>(First) <= slots_.size() && live(First)) return First;
    for (int n = 1; static_cast<size_t>(n) <= slots_.size(); ++n)
      if (n != First && live(n)) return n;
    return 0;
  }

  // Counts the call, writes it to the transcript and applies the faults of
  // this call. Returns true when a fault of kind Only applied.
  bool Enter(TAccountOp Op, int Number, TFault::TKind Only = TFault::Fail) {
    int call = ++calls_[Op];
    Transcript.push_back(std::string(OpName(Op)) + (Number >= 0 ? " " + IntToStr(Number) : std::string()));
    bool matched = false;
    for (const TFault& f : Faults) {
      if (f.Op != Op || f.Call != call || f.Check != CheckNumber) continue;
      switch (f.Kind) {
        case TFault::Fail:
          Transcript.push_back("  fails");
          throw Exception(std::string("Scripted failure at ") + OpName(Op));
        case TFault::Abort:
          SetAbort(true);
          break;
        case TFault::AbortFail:
          SetAbort(true);
          throw Exception(std::string("Aborted at ") + OpName(Op));
        case TFault::Lose:
          for (TSlot& s : slots_)
            if (s.Message.MessageId() == f.LoseId) s.Gone = true;
          server_.Remove(f.LoseId);
          break;
        case TFault::NoCommit:
          if (Only == TFault::NoCommit) matched = true;
          break;
      }
    }
    return matched;
  }
};

}  // namespace sievra::test
