// What the Extended MAPI account needs of a profile's message store: the
// session, the Inbox listing, one message's transport headers and body, its
// deletion, its ".msg" copy and the putting back of one, the Outbox, and the
// address containers. The Win32 build binds the system's MAPI32.DLL behind
// it (XMapiStoreWin32.cpp); tests put a store in memory there. Failing MAPI
// results are raised as EXMapiError. Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace sievra {

// MAPI result codes the account tells apart.
inline constexpr uint32_t XMAPI_E_OUTOFMEMORY = 0x8007000E;
inline constexpr uint32_t XMAPI_E_ACCESSDENIED = 0x80070005;
inline constexpr uint32_t XMAPI_E_NOT_ENOUGH_DISK = 0x8004010D;
inline constexpr uint32_t XMAPI_E_NOT_FOUND = 0x8004010F;
inline constexpr uint32_t XMAPI_E_LOGON_FAILED = 0x80040111;
inline constexpr uint32_t XMAPI_E_PASSWORD_CHANGE_REQUIRED = 0x80040120;
inline constexpr uint32_t XMAPI_E_PASSWORD_EXPIRED = 0x80040121;
inline constexpr uint32_t XMAPI_E_TIMEOUT = 0x80040401;
inline constexpr uint32_t XMAPI_E_EXTENDED_ERROR = 0x80040119;
inline constexpr uint32_t XMAPI_E_CALL_FAILED = 0x80004005;

inline bool XMapiFailed(uint32_t Result) { return (Result & 0x80000000u) != 0; }

// The text of a failing result: the table's text or "A MAPI error
// occurred.", the object's own text for MAPI_E_EXTENDED_ERROR when it gave
// one, then " Error code " and the result in 8 upper-case hexadecimal digits.
std::string XMapiErrorText(uint32_t Result, const std::string& ObjectText = std::string());

// A failing MAPI result of an object.
class EXMapiError : public Exception {
public:
  explicit EXMapiError(uint32_t Result, const std::string& ObjectText = std::string());
  uint32_t Result;
};

// The message of a ".msg" file that is not a compound file (or cannot be
// opened) on restore.
class EXMapiRestoreError : public Exception {
public:
  EXMapiRestoreError();
};

// One row of the Inbox listing (only messages from SMTP senders are listed).
struct TXMapiRow {
  std::string RecordKey;  // PR_RECORD_KEY
  std::string EntryID;    // PR_ENTRYID
  uint32_t MessageFlags = 0;
  int32_t Size = 0;        // PR_MESSAGE_SIZE
  bool Forwarded = false;  // the program's own property 0x6111000B is there
  std::string SenderAddrType = "SMTP";  // PR_SENDER_ADDRTYPE
};

// A message's body as the store keeps it.
struct TXMapiBody {
  bool HasRtf = false;  // the compressed RTF property is there
  std::string Rtf;      // its uncompressed text
  bool HasPlain = false;
  std::string Plain;  // PR_BODY
};

// MAPI recipient types.
enum TXMapiRecipientType : int { mrTo = 1, mrCc = 2, mrBcc = 3 };

struct TXMapiRecipient {
  int Type = mrTo;
  std::string DisplayName;
  std::string Address;
};

// A mail handed to the Outbox.
struct TXMapiOutgoing {
  std::vector<TXMapiRecipient> Recipients;
  std::string SenderName;
  std::string SenderAddress;
  std::string Subject;
  std::string Body;
  // The program's own header lines ("X-Sievra-AutoReply" and the like), as
  // internet headers of the message, so that replies can be recognised.
  std::vector<std::pair<std::string, std::string>> InternetHeaders;
};

// MAPI object types of address-book rows.
inline constexpr uint32_t XMAPI_ABCONT = 4;
inline constexpr uint32_t XMAPI_MAILUSER = 6;
inline constexpr uint32_t XMAPI_DISTLIST = 8;
inline constexpr uint32_t XMAPI_MESSAGE = 5;  // a contact item of the Contacts folder

// One row of an address container.
struct TXMapiAddressRow {
  uint32_t ObjectType = 0;
  std::string EntryID;
  std::string AddrType;  // PR_ADDRTYPE
  std::string Address;   // PR_EMAIL_ADDRESS
  // Contact items: the two e-mail properties of the Contacts folder, with
  // their address types.
  std::string Email1, Email1Type;
  std::string Email2, Email2Type;
};

// An open address container (an address book, a distribution list, the
// Contacts folder).
class IXMapiContainer {
public:
  virtual ~IXMapiContainer() = default;
  virtual std::vector<TXMapiAddressRow> Rows() = 0;
  // The container or distribution list of a row; nullptr when it cannot be
  // opened.
  virtual std::unique_ptr<IXMapiContainer> Open(const TXMapiAddressRow& Row) = 0;
};

class IXMapiStore {
public:
  virtual ~IXMapiStore() = default;
  // The library loaded with all its entry points.
  virtual bool Available() = 0;
  // MAPIInitialize's result.
  virtual uint32_t Initialize() = 0;
  // Opens the session of Profile, its default store and its Outbox.
  virtual void Logon(const std::string& Profile, const std::string& Password) = 0;
  // The Inbox listing: the receive folder of "IPM.Note", SMTP senders only.
  virtual std::vector<TXMapiRow> ListInbox() = 0;
  // The message's PR_TRANSPORT_MESSAGE_HEADERS; false when it has none.
  virtual bool TransportHeaders(const std::string& EntryID, std::string& Text) = 0;
  virtual TXMapiBody Body(const std::string& EntryID) = 0;
  // Deletes the message for good.
  virtual void Delete(const std::string& EntryID) = 0;
  // Writes the message as a new ".msg" compound file at Path (which must not
  // exist), committed before it returns.
  virtual void SaveCopy(const std::string& EntryID, const std::string& Path) = 0;
  // Puts the message of a ".msg" file into the Inbox with the program's own
  // property 0x6111000B set, so that it is not judged again.
  virtual void Restore(const std::string& Path) = 0;
  virtual void Submit(const TXMapiOutgoing& Mail) = 0;
  // The open address containers: the personal address book, the default
  // directory when it is another, the Contacts folder.
  virtual std::vector<IXMapiContainer*> AddressContainers() = 0;
  // Releases everything and ends the session (MAPIUninitialize).
  virtual void Logoff() = 0;
};

// Where accounts get their stores from. Until one is set, a store that is
// never available.
using TXMapiStoreFactory = std::function<std::unique_ptr<IXMapiStore>()>;
void SetXMapiStoreFactory(TXMapiStoreFactory Factory);
std::unique_ptr<IXMapiStore> NewXMapiStore();

}  // namespace sievra
