// The account kind of an Internet mailbox: incoming mail through the POP3
// client, outgoing mail (complaints, error messages, rescued mail) through
// the SMTP client with the account's outgoing-server settings. It supplies
// the protocol steps of the check cycle and adds its own registry values.
// Portable.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/Account.h"
#include "access/SMTPInfo.h"

namespace sievra {

class TAccountKinds;
class TPOP3;
class TSMTP;

class TPOP3Account : public TAccount {
public:
  TPOP3Account();
  ~TPOP3Account() override;

  std::string POP3Server;
  int POP3Port = 110;
  std::string POP3UserName;
  bool SPA = false;
  TSMTPInfo SMTPInfo;
  int Timeout = 60;  // seconds, for both clients
  // Message sizes from "LIST", line n-1 for message n.
  TStringList Sizes;

  // The clients, created on first use (nullptr before).
  TPOP3* POP3() { return pop3_.get(); }
  TSMTP* SMTP() { return smtp_.get(); }

  // ---- the base's operations ----
  void SetAbort(bool Value) override;
  void SetLogging(bool Value) override;
  std::string GetUID(int Number) override;
  std::unique_ptr<TEmail> FetchFirstHeader(const std::string& Uid) override;
  std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid) override;
  bool IsForwarded(int Index) override;
  // Two messages of the session under one id: neither is fetched, judged
  // or deleted.
  bool IsAmbiguous(int Index) override;
  // The connection still stands (a refused command leaves it; a lost or
  // timed-out one does not).
  bool SessionUsable() override;
  void FetchMessage(int Index, int Number) override;
  void SaveKilledCopy(int Index, int Number) override;
  void SendEmail(TEmail& Email) override;
  int LoginIncoming() override;
  void LogoutIncoming() override;
  // The last QUIT was answered "+OK".
  bool DeletionsCommitted() override;
  int LoginOutgoing() override;
  void LogoutOutgoing() override;
  int FindByUID(int Index) override;
  void ForwardMessage(TEmail& Email) override;
  void FetchMessages(const std::vector<int>& Indexes) override;
  void DeleteMessages(const std::vector<int>& Indexes) override;
  void DeleteMessage(int Index, int Number) override;
  void LoadFromRegistry(TRegistry& Registry) override;
  void SaveToRegistry(TRegistry& Registry) override;
  int VariableCount() override;
  std::string VariableName(int N) override;
  std::string VariableValue(int N) override;

  // The greeting name of the SMTP client: the computer's name without
  // blanks, quotes, "!", "~" and DEL, else the domain of Email.
  std::string GreetingName() const;

  // The computer's name (the local host name by default; tests set it).
  static std::string (*ComputerName)();

private:
  std::unique_ptr<TPOP3> pop3_;
  std::unique_ptr<TSMTP> smtp_;
  bool logging_ = false;
  // What this session has learnt about the server's numbering, which stays
  // the same for the whole session: the number of each id, the numbers
  // deleted, and whether the server lists ids at all.
  std::unordered_map<std::string, int> sessionNumbers_;
  std::unordered_set<int> sessionDeleted_;
  // The numbers whose id is known, and the ids found at more than one
  // number (ids made from headers repeat when two headers are the same):
  // those are neither fetched nor deleted, as either could be the other.
  std::unordered_set<int> sessionDescribed_;
  std::unordered_set<std::string> sessionTwins_;
  bool noUidl_ = false;

  void PreparePOP3();
  void PrepareSMTP();
  void ConnectPOP3();
  void ResetSession();
  // A session of the user interface's own (dialling when needed): Body runs
  // between log-in and QUIT, which is sent whatever happens. True when the
  // server confirmed QUIT.
  bool InSession(const std::function<void()>& Body);
  // The id of server message Number as the session knows it or the server
  // tells; the header's digest when the server gives none.
  std::string ServerUid(int Number);
  // Notes that message Number has id Uid in this session.
  void Learn(const std::string& Uid, int Number);
  // Raises when Uid names more than one message of the session.
  void CheckNotTwin(const std::string& Uid);
  void SendTo(TEmail& Email, const TStringList& Recipients);
};

// Registers the kind (registry "Type" 1) in Kinds.
void RegisterPOP3Account(TAccountKinds& Kinds);

}  // namespace sievra
