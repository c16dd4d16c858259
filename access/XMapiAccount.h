// The account kind of an Extended MAPI profile (an Exchange or Outlook
// mailbox): it lists the Inbox of the profile's default store (messages
// from Internet senders only), reads their transport headers and bodies
// (plain, or text from the RTF body), deletes spam, keeps each killed
// message as a ".msg" file that can be put back, and sends through the
// profile's Outbox. Every message is found by its record key, never by its
// position in a listing. Portable: the store is an IXMapiStore.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/Account.h"
#include "access/XMapiStore.h"

namespace sievra {

class TAccountKinds;

class TXMapiAccount : public TAccount {
public:
  TXMapiAccount();
  ~TXMapiAccount() override;

  // One entry per listed message, in listing order.
  std::vector<uint8_t> ReadFlags;
  std::vector<int32_t> Sizes;
  std::vector<uint8_t> ForwardedFlags;
  std::string Profile;  // the MAPI profile name
  bool LoggedOn = false;

  // Deepest nesting of containers and distribution lists CollectAddresses
  // follows.
  static constexpr int MaxAddressDepth = 16;

  // The store of the current session (nullptr when logged off).
  IXMapiStore* Store() { return store_.get(); }

  // ---- the base's operations ----
  std::unique_ptr<TEmail> FetchFirstHeader(const std::string& Uid) override;
  std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid) override;
  bool IsForwarded(int Index) override;
  bool IsRead(int Index) override;
  // Its record key is listed twice in this session.
  bool IsAmbiguous(int Index) override;
  void FetchMessage(int Index, int Number) override;
  void SaveKilledCopy(int Index, int Number) override;
  void SendEmail(TEmail& Email) override;
  int LoginIncoming() override;
  void LogoutIncoming() override;
  int LoginOutgoing() override;
  void LogoutOutgoing() override;
  int FindByUID(int Index) override;
  void RestoreMessage(TEmail& Email) override;
  void FetchMessages(const std::vector<int>& Indexes) override;
  void DeleteMessages(const std::vector<int>& Indexes) override;
  void DeleteMessage(int Index, int Number) override;
  void LoadFromRegistry(TRegistry& Registry) override;
  void SaveToRegistry(TRegistry& Registry) override;
  int VariableCount() override;
  std::string VariableName(int N) override;
  std::string VariableValue(int N) override;

  // Adds every SMTP address of the profile's address containers to List
  // (each once), logging on first when no session is open.
  void CollectAddresses(TStringList& List);

  // The header lines of a transport-header text: cut after the first
  // character of the first empty line; a text without one is all header.
  static std::string HeaderPart(const std::string& TransportHeaders);

private:
  std::unique_ptr<IXMapiStore> store_;
  std::vector<TXMapiRow> rows_;
  // Row of each listed record key (as its Base64 text); keys listed twice
  // name no row: neither message is fetched or deleted.
  std::unordered_map<std::string, size_t> rowOfUid_;
  std::unordered_set<std::string> twins_;

  void Logon();
  void Logoff();
  void ReadListing();
  // The row of Inbox[Index], found by its record key; raises
  // TNoMessageException when the key is no longer listed.
  const TXMapiRow& RowOf(int Index) const;
  const TXMapiRow* FindRow(const std::string& Uid) const;
  void CollectFrom(IXMapiContainer& Container, int Depth, std::unordered_set<std::string>& Visited,
                   std::unordered_set<std::string>& Seen, TStringList& List);
};

// Registers the kind (registry "Type" 3) in Kinds.
void RegisterXMapiAccount(TAccountKinds& Kinds);

}  // namespace sievra
