// The account's store over the system's Extended MAPI: the session of a
// profile, its default message store, the Inbox (the receive folder of
// "IPM.Note"), the Outbox and the address book, reached through the
// entry points bound from "MAPI32.DLL". Row sets are freed with FreeProws
// (the rows' own property arrays too). Copies are compound files of the
// system's structured storage.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "access/XMapiFuncs.h"
#include "access/XMapiStore.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Shorthand for the table of MAPI entry points; every MAPI function in this file is called through
// it rather than linked directly.
const TXMapiFuncs& F() { return XMapi(); }

// Deleter that gives back the one COM reference a TCom was handed.
template <typename T>
struct TRelease {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <typename T>
using TCom = std::unique_ptr<T, TRelease<T>>;

// Frees a buffer from MAPIAllocateBuffer; buffers chained to it with MAPIAllocateMore go with it.
// Nothing is freed while the entry point is unbound.
struct TMapiFree {
  void operator()(void* p) const {
    if (p && F().MAPIFreeBuffer) F().MAPIFreeBuffer(p);
  }
};
template <typename T>
using TMapiBuffer = std::unique_ptr<T, TMapiFree>;

// Holder for each HrQueryAllRows result below, so the rows are freed on every exit, thrown or not.
struct TRowsFree {
  void operator()(SRowSet* p) const {
    if (p && F().FreeProws) F().FreeProws(p);
  }
};
using TRows = std::unique_ptr<SRowSet, TRowsFree>;

// The object's own text for MAPI_E_EXTENDED_ERROR.
template <typename T>
std::string LastErrorOf(T* Object, HRESULT Result) {
  // Only MAPI_E_EXTENDED_ERROR asks the object for text; any other code, or a null object, gives
  // empty text.
  if (!Object || static_cast<uint32_t>(Result) != XMAPI_E_EXTENDED_ERROR) return {};
  LPMAPIERROR err = nullptr;
  std::string text;
  if (SUCCEEDED(Object->GetLastError(Result, 0, &err)) && err) {
    // With flags 0 GetLastError returns 8-bit strings, so the cast reads them as they are.
    if (err->lpszError) text = reinterpret_cast<const char*>(err->lpszError);
    F().MAPIFreeBuffer(err);
  }
  return text;
}

// Throws EXMapiError with the HRESULT and, for an extended error, the object's own text. Only
// FAILED codes throw, so warnings such as MAPI_W_PARTIAL_COMPLETION pass through to the caller.
template <typename T>
void Check(HRESULT Result, T* Object) {
  if (FAILED(Result)) throw EXMapiError(static_cast<uint32_t>(Result), LastErrorOf(Object, Result));
}
// For calls with no MAPI object to ask, such as allocations and structured storage.
void Check(HRESULT Result) {
  if (FAILED(Result)) throw EXMapiError(static_cast<uint32_t>(Result));
}

// Copies exactly cb bytes, so entry IDs holding zero bytes survive, and the string stays valid
// after the row set is freed.
std::string Bin(const SBinary& B) { return std::string(reinterpret_cast<const char*>(B.lpb), B.cb); }

// A property tag array of N tags in a MAPI buffer.
TMapiBuffer<SPropTagArray> Tags(std::initializer_list<ULONG> List) {
  // CbNewSPropTagArray sizes the count plus the tags: {PR_DEFAULT_STORE, PR_ENTRYID} gives cValues
  // 2. A failed allocation throws.
  void* p = nullptr;
  Check(F().MAPIAllocateBuffer(CbNewSPropTagArray(List.size()), &p));
  auto* a = static_cast<SPropTagArray*>(p);
  a->cValues = static_cast<ULONG>(List.size());
  ULONG i = 0;
  for (ULONG t : List) a->aulPropTag[i++] = t;
  return TMapiBuffer<SPropTagArray>(a);
}

// One property of an object; nullptr when the object has none (the value
// comes back error-typed). A failing call raises: it says nothing about
// the property, so it is never taken for a missing one.
template <typename T>
TMapiBuffer<SPropValue> ReadProp(T* Object, ULONG Tag) {
  auto tags = Tags({Tag});
  ULONG n = 0;
  LPSPropValue v = nullptr;
  HRESULT r = Object->GetProps(tags.get(), 0, &n, &v);
  // Taken into the holder before Check, so the returned buffer is freed even when the call fails.
  TMapiBuffer<SPropValue> value(v);
  Check(r, Object);
  // GetProps can succeed with MAPI_W_ERRORS_RETURNED and a PT_ERROR-typed value; that is the
  // missing-property case.
  if (!v || n < 1 || PROP_TYPE(v->ulPropTag) == PT_ERROR) return nullptr;
  return value;
}

std::wstring Wide(const std::string& S) {
  // Length -1 makes the count include the terminator: "C:\a.msg" gives 9.
  int n = MultiByteToWideChar(CP_ACP, 0, S.c_str(), -1, nullptr, 0);
  // At least one character, so the buffer is writable even when the measuring call failed.
  std::wstring w(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, S.c_str(), -1, w.data(), n);
  // Drops the terminator the count included; a failed conversion leaves an empty string.
  w.resize(wcslen(w.c_str()));
  return w;
}

// An IMsg session on the COM task allocator, needed to open an IMessage over an IStorage. The
// session is closed before the allocator is released.
class TMsgSession {
public:
  TMsgSession() {
    Check(CoGetMalloc(1, &malloc_));
    Check(F().OpenIMsgSession(malloc_, 0, &session_));
  }
  ~TMsgSession() {
    if (session_) F().CloseIMsgSession(session_);
    if (malloc_) malloc_->Release();
  }
  // The message over Storage.
  TCom<IMessage> Open(IStorage* Storage) {
    LPMESSAGE m = nullptr;
    Check(F().OpenIMsgOnIStg(session_, reinterpret_cast<LPALLOCATEBUFFER>(F().MAPIAllocateBuffer),
                             reinterpret_cast<LPALLOCATEMORE>(F().MAPIAllocateMore),
                             reinterpret_cast<LPFREEBUFFER>(F().MAPIFreeBuffer), malloc_, nullptr, Storage, nullptr,
                             0, 0, &m));
    return TCom<IMessage>(m);
  }

private:
  IMalloc* malloc_ = nullptr;
  LPMSGSESS session_ = nullptr;
};

// An address container or distribution list of the address book, or the
// Contacts folder.
class TWin32Container : public IXMapiContainer {
public:
  // Takes over the caller's reference to Container, released in the destructor. Contacts adds the
  // two contact e-mail columns to Rows.
  TWin32Container(IMAPIContainer* Container, IAddrBook* Book, bool Contacts)
      : container_(Container), book_(Book), contacts_(Contacts) {}
  // Any failure gives an empty list instead of throwing: a container that cannot be read simply
  // offers no rows.
  std::vector<TXMapiAddressRow> Rows() override {
    std::vector<TXMapiAddressRow> out;
    LPMAPITABLE t = nullptr;
    if (FAILED(container_->GetContentsTable(0, &t)) || !t) return out;
    TCom<IMAPITable> table(t);
    auto cols = contacts_ ? Tags({PR_OBJECT_TYPE, PR_ENTRYID, PR_ADDRTYPE_A, PR_EMAIL_ADDRESS_A, PR_CONTACT_EMAIL1,
                                  PR_CONTACT_EMAIL2})
                          : Tags({PR_OBJECT_TYPE, PR_ENTRYID, PR_ADDRTYPE_A, PR_EMAIL_ADDRESS_A});
    LPSRowSet rows = nullptr;
    if (FAILED(F().HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows)) || !rows) return out;
    TRows hold(rows);
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      TXMapiAddressRow r;
      for (ULONG k = 0; k < row.cValues; ++k) {
        const SPropValue& v = row.lpProps[k];
        // Matched on the full tag. A column the row lacks comes back PT_ERROR-typed, falls to
        // default, and leaves that field at its default.
        switch (v.ulPropTag) {
          case PR_OBJECT_TYPE: r.ObjectType = v.Value.l; break;
          case PR_ENTRYID: r.EntryID = Bin(v.Value.bin); break;
          case PR_ADDRTYPE_A: r.AddrType = v.Value.lpszA ? v.Value.lpszA : ""; break;
          case PR_EMAIL_ADDRESS_A: r.Address = v.Value.lpszA ? v.Value.lpszA : ""; break;
          case PR_CONTACT_EMAIL1: r.Email1 = v.Value.lpszA ? v.Value.lpszA : ""; break;
          case PR_CONTACT_EMAIL2: r.Email2 = v.Value.lpszA ? v.Value.lpszA : ""; break;
          default: break;
        }
      }
      // Every row is kept, even one with none of the columns filled.
      out.push_back(r);
    }
    return out;
  }
  // Opens a child entry through the address book. Only address containers and distribution lists
  // are returned; a child is never treated as a Contacts folder.
  std::unique_ptr<IXMapiContainer> Open(const TXMapiAddressRow& Row) override {
    if (!book_ || Row.EntryID.empty()) return nullptr;
    ULONG type = 0;
    LPUNKNOWN unk = nullptr;
    // A copy, because OpenEntry takes a non-const entry ID pointer.
    std::string id = Row.EntryID;
    if (FAILED(book_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0,
                                &type, &unk)) ||
        !unk)
      return nullptr;
    // Any other object type is released here, so the caller gets nullptr and no reference leaks.
    if (type != MAPI_ABCONT && type != MAPI_DISTLIST) {
      unk->Release();
      return nullptr;
    }
    return std::make_unique<TWin32Container>(reinterpret_cast<IMAPIContainer*>(unk), book_, false);
  }
  ~TWin32Container() override {
    if (container_) container_->Release();
  }

private:
  IMAPIContainer* container_;
  IAddrBook* book_;  // not owned
  bool contacts_;
};

// Calls follow Initialize, then Logon, which opens the store and both folders; the message
// operations need that state, and Logoff undoes it in reverse.
class TWin32Store : public IXMapiStore {
public:
  ~TWin32Store() override {
    // Logoff can throw after a refused log-off; the exception is caught, because a throwing
    // destructor would terminate the program.
    try {
      Logoff();
    } catch (...) {
    }
  }
  bool Available() override { return MapiAvailable(); }
  // Success is recorded so that Logoff calls MAPIUninitialize only to match it. The raw HRESULT
  // goes to the caller instead of an exception.
  uint32_t Initialize() override {
    HRESULT r = F().MAPIInitialize(nullptr);
    initialized_ = SUCCEEDED(r);
    return static_cast<uint32_t>(r);
  }

  void Logon(const std::string& Profile, const std::string& Password) override {
    // Copies, because MAPILogonEx takes non-const strings.
    std::string profile = Profile, password = Password;
    LPMAPISESSION s = nullptr;
    Check(F().MAPILogonEx(0, profile.data(), password.data(), kXMapiLogonFlags, &s));
    session_.reset(s);
    // The order matters: the store needs the session, and both folders need the store. A throw
    // part-way leaves the parts opened so far for Logoff to release.
    OpenDefaultStore();
    OpenInbox();
    // The Outbox.
    auto outbox = ReadProp(store_.get(), PR_IPM_OUTBOX_ENTRYID);
    // A store without an Outbox entry ID cannot send, so logging on fails here.
    if (!outbox) throw EXMapiError(XMAPI_E_NOT_FOUND);
    outbox_ = OpenFolder(store_.get(), outbox->Value.bin);
  }

  // Only messages whose sender address type equals "SMTP" are listed; others never appear. Needs a
  // prior Logon.
  std::vector<TXMapiRow> ListInbox() override {
    LPMAPITABLE t = nullptr;
    Check(inbox_->GetContentsTable(0, &t), inbox_.get());
    TCom<IMAPITable> table(t);
    auto cols = Tags({PR_RECORD_KEY, PR_ENTRYID, PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE, PR_SIEVRA_FORWARDED,
                      PR_SENDER_ADDRTYPE_TAG});
    SPropValue smtp{};
    smtp.ulPropTag = PR_SENDER_ADDRTYPE_TAG;
    // A char array, because lpszA is non-const; it only has to outlive the HrQueryAllRows call
    // that reads the restriction.
    char smtpText[] = "SMTP";
    smtp.Value.lpszA = smtpText;
    SRestriction res{};
    res.rt = RES_PROPERTY;
    res.res.resProperty.relop = RELOP_EQ;
    res.res.resProperty.ulPropTag = PR_SENDER_ADDRTYPE_TAG;
    res.res.resProperty.lpProp = &smtp;
    LPSRowSet rows = nullptr;
    Check(F().HrQueryAllRows(table.get(), cols.get(), &res, nullptr, 0, &rows), table.get());
    TRows hold(rows);
    std::vector<TXMapiRow> out;
    for (ULONG i = 0; rows && i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      TXMapiRow r;
      for (ULONG k = 0; k < row.cValues; ++k) {
        const SPropValue& v = row.lpProps[k];
        switch (v.ulPropTag) {
          case PR_RECORD_KEY: r.RecordKey = Bin(v.Value.bin); break;
          case PR_ENTRYID: r.EntryID = Bin(v.Value.bin); break;
          case PR_MESSAGE_FLAGS: r.MessageFlags = v.Value.l; break;
          case PR_MESSAGE_SIZE: r.Size = v.Value.l; break;
          // Presence alone sets Forwarded; a message without the property returns it
          // PT_ERROR-typed, which does not match this case.
          case PR_SIEVRA_FORWARDED: r.Forwarded = true; break;
          case PR_SENDER_ADDRTYPE_TAG: r.SenderAddrType = v.Value.lpszA ? v.Value.lpszA : ""; break;
          default: break;
        }
      }
      out.push_back(r);
    }
    return out;
  }

  // False when the message has no headers; a message that cannot be opened throws instead.
  bool TransportHeaders(const std::string& EntryID, std::string& Text) override {
    auto m = OpenMessage(EntryID);
    auto v = ReadProp(m.get(), PR_TRANSPORT_HEADERS_TAG);
    if (!v || !v->Value.lpszA) return false;
    Text = v->Value.lpszA;
    return true;
  }

  // The RTF part is best effort: any failure leaves HasRtf false. The plain body is read
  // separately, so both, either or neither may be set.
  TXMapiBody Body(const std::string& EntryID) override {
    auto m = OpenMessage(EntryID);
    TXMapiBody b;
    LPUNKNOWN unk = nullptr;
    if (SUCCEEDED(m->OpenProperty(PR_RTF_COMPRESSED_TAG, &kIidIStream, 0, 0, &unk)) && unk) {
      TCom<IStream> compressed(reinterpret_cast<IStream*>(unk));
      LPSTREAM plain = nullptr;
      if (SUCCEEDED(F().WrapCompressedRTFStream(compressed.get(), 0, &plain)) && plain) {
        TCom<IStream> rtf(plain);
        b.HasRtf = true;
        // To the end: a read may return less than asked before it.
        char buf[4096];
        for (;;) {
          ULONG got = 0;
          HRESULT r = rtf->Read(buf, sizeof buf, &got);
          // A read that fails after earlier reads keeps the text gathered so far, with HasRtf
          // already true.
          if (FAILED(r) || got == 0) break;
          b.Rtf.append(buf, got);
        }
      }
    }
    if (auto v = ReadProp(m.get(), PR_BODY_TAG); v && v->Value.lpszA) {
      b.HasPlain = true;
      b.Plain = v->Value.lpszA;
    }
    return b;
  }

  void Delete(const std::string& EntryID) override {
    OpenMessage(EntryID);  // a message that cannot be opened is not there
    std::string id = EntryID;
    // The SBinary points into the copy id, which lives until DeleteMessages returns.
    SBinary bin{static_cast<ULONG>(id.size()), reinterpret_cast<LPBYTE>(id.data())};
    ENTRYLIST list{1, &bin};
    const HRESULT r = inbox_->DeleteMessages(&list, 0, nullptr, 0);
    // A warning is a success code and passes Check, so partial completion is tested separately
    // below.
    Check(r, inbox_.get());
    // A partial completion deleted nothing: the message went meanwhile, or
    // is still there.
    if (r == MAPI_W_PARTIAL_COMPLETION) {
      // If the message is gone, this open throws its own error; only when it is still there does
      // CALL_FAILED follow.
      OpenMessage(EntryID);
      throw EXMapiError(XMAPI_E_CALL_FAILED);
    }
  }

  // Creates a new compound file, opens it as a message, stamps the mail message class ID, copies
  // every property with no exclusions, saves the message and commits the storage. The block
  // releases the storage before the check below.
  void SaveCopy(const std::string& EntryID, const std::string& Path) override {
    auto source = OpenMessage(EntryID);
    const std::wstring path = Wide(Path);
    {
      IStorage* s = nullptr;
      // Never over an existing file.
      Check(StgCreateDocfile(path.c_str(), STGM_FAILIFTHERE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                             &s));
      TCom<IStorage> storage(s);
      TMsgSession session;
      auto copy = session.Open(storage.get());
      Check(WriteClassStg(storage.get(), kClsidMailMessage));
      Check(source->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIidIMessage, copy.get(), 0, nullptr), source.get());
      Check(copy->SaveChanges(0), copy.get());
      // Released before Commit. The storage then leaves scope, since its exclusive share mode
      // would refuse the reopen below.
      copy.reset();
      Check(storage->Commit(STGC_DEFAULT));
    }
    // Complete: it opens again.
    IStorage* again = nullptr;
    // A read-only reopen; a failure throws.
    Check(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &again));
    again->Release();
  }

  // A file that cannot be opened raises EXMapiRestoreError, not EXMapiError. The copy becomes a
  // new Inbox message, which ListInbox then reports with Forwarded true.
  void Restore(const std::string& Path) override {
    const std::wstring path = Wide(Path);
    IStorage* s = nullptr;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr,
                              0, &s)) ||
        !s)
      throw EXMapiRestoreError();
    TCom<IStorage> storage(s);
    TMsgSession session;
    auto stored = session.Open(storage.get());
    LPMESSAGE m = nullptr;
    Check(inbox_->CreateMessage(nullptr, 0, &m), inbox_.get());
    TCom<IMessage> target(m);
    Check(stored->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIidIMessage, target.get(), 0, nullptr), stored.get());
    // Marked, so that the next check lets it through.
    SPropValue mark{};
    mark.ulPropTag = PR_SIEVRA_FORWARDED;
    mark.Value.b = 1;
    Check(target->SetProps(1, &mark, nullptr), target.get());
    // KEEP_OPEN_READWRITE keeps the target usable after the save until its holder releases it.
    Check(target->SaveChanges(KEEP_OPEN_READWRITE), target.get());
  }

  void Submit(const TXMapiOutgoing& Mail) override {
    // CreateOneOff and ResolveName both need the address book, so it is opened before anything
    // else.
    OpenAddressBook();
    LPMESSAGE m = nullptr;
    Check(outbox_->CreateMessage(nullptr, 0, &m), outbox_.get());
    TCom<IMessage> msg(m);
    // The recipient list: one one-off SMTP entry per recipient.
    void* p = nullptr;
    // Sized for every recipient, but cEntries counts only filled entries, so FreePadrlist frees
    // just those if a later step throws.
    Check(F().MAPIAllocateBuffer(CbNewADRLIST(Mail.Recipients.size()), &p));
    auto* list = static_cast<LPADRLIST>(p);
    list->cEntries = 0;
    struct TFreeList {
      void operator()(LPADRLIST l) const { F().FreePadrlist(l); }
    };
    std::unique_ptr<ADRLIST, TFreeList> hold(list);
    for (const TXMapiRecipient& r : Mail.Recipients) {
      // A recipient without a display name shows its address.
      std::string name = r.DisplayName.empty() ? r.Address : r.DisplayName, type = "SMTP", address = r.Address;
      ULONG cb = 0;
      LPENTRYID eid = nullptr;
      Check(book_->CreateOneOff(reinterpret_cast<LPTSTR>(name.data()), reinterpret_cast<LPTSTR>(type.data()),
                                reinterpret_cast<LPTSTR>(address.data()), 0, &cb, &eid));
      TMapiBuffer<ENTRYID> eidHold(eid);
      LPSPropValue props = nullptr;
      // Six properties per recipient. Each string is chained to this buffer with MAPIAllocateMore,
      // so freeing the list frees them too.
      Check(F().MAPIAllocateBuffer(6 * sizeof(SPropValue), reinterpret_cast<void**>(&props)));
      auto text = [&](const std::string& s) {
        char* t = nullptr;
        Check(F().MAPIAllocateMore(static_cast<ULONG>(s.size() + 1), props, reinterpret_cast<void**>(&t)));
        memcpy(t, s.c_str(), s.size() + 1);
        return t;
      };
      const std::string search = "SMTP:" + UpperCase(address);
      props[0].ulPropTag = PR_RECIPIENT_TYPE;
      props[0].Value.l = static_cast<LONG>(r.Type);
      props[1].ulPropTag = PR_ADDRTYPE_A;
      props[1].Value.lpszA = text(type);
      props[2].ulPropTag = PR_DISPLAY_NAME_A;
      props[2].Value.lpszA = text(name);
      props[3].ulPropTag = PR_EMAIL_ADDRESS_A;
      props[3].Value.lpszA = text(address);
      props[4].ulPropTag = PR_SEARCH_KEY;
      props[4].Value.bin.cb = static_cast<ULONG>(search.size() + 1);
      props[4].Value.bin.lpb = reinterpret_cast<LPBYTE>(text(search));
      props[5].ulPropTag = PR_ENTRYID;
      props[5].Value.bin.cb = cb;
      LPBYTE copy = nullptr;
      Check(F().MAPIAllocateMore(cb, props, reinterpret_cast<void**>(&copy)));
      memcpy(copy, eid, cb);
      props[5].Value.bin.lpb = copy;
      // The entry is counted only once all six properties are set.
      list->aEntries[list->cEntries].cValues = 6;
      list->aEntries[list->cEntries].rgPropVals = props;
      ++list->cEntries;
    }
    // Without MAPI_DIALOG, ResolveName shows no dialog.
    Check(book_->ResolveName(0, 0, nullptr, list), book_.get());
    // Flags 0 replace the message's whole recipient list with this one.
    Check(msg->ModifyRecipients(0, list), msg.get());
    // Copies Text, because lpszA is non-const; the copy lives through SetProps.
    auto set = [&](ULONG Tag, const std::string& Text) {
      SPropValue v{};
      v.ulPropTag = Tag;
      std::string t = Text;
      v.Value.lpszA = t.data();
      Check(msg->SetProps(1, &v, nullptr), msg.get());
    };
    set(PR_MESSAGE_CLASS_A, "IPM.Note");
    set(PR_SENDER_NAME_A, Mail.SenderName);
    set(PR_SENDER_EMAIL_ADDRESS_A, Mail.SenderAddress);
    set(PR_SUBJECT_A, Mail.Subject);
    set(PR_BODY_A, Mail.Body);
    SPropValue del{};
    // The sent message is deleted instead of being moved to Sent Items.
    del.ulPropTag = PR_DELETE_AFTER_SUBMIT;
    del.Value.b = 1;
    Check(msg->SetProps(1, &del, nullptr), msg.get());
    // The program's own header lines, where the store keeps internet
    // headers; a store without them sends the mail all the same.
    for (const auto& [name, value] : Mail.InternetHeaders) {
      // Header names are lowercased and looked up in the internet-headers property set;
      // MAPI_CREATE makes the name when it is new.
      std::wstring wname = Wide(LowerCase(name));
      MAPINAMEID id{};
      id.lpguid = const_cast<LPGUID>(&kPsInternetHeaders);
      id.ulKind = MNID_STRING;
      id.Kind.lpwstrName = wname.data();
      LPMAPINAMEID ids[1] = {&id};
      LPSPropTagArray tags = nullptr;
      if (FAILED(msg->GetIDsFromNames(1, ids, MAPI_CREATE, &tags)) || !tags) continue;
      TMapiBuffer<SPropTagArray> tagHold(tags);
      if (tags->cValues < 1 || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR) continue;
      SPropValue v{};
      // The resolved ID is given the 8-bit string type, matching the value set below.
      v.ulPropTag = PROP_TAG(PT_STRING8, PROP_ID(tags->aulPropTag[0]));
      std::string t = value;
      v.Value.lpszA = t.data();
      msg->SetProps(1, &v, nullptr);
    }
    Check(msg->SubmitMessage(0), msg.get());
  }

  // Opened once per log-on; the flag stays set even when nothing opened. The pointers stay owned
  // by the store and are valid until Logoff clears containers_.
  std::vector<IXMapiContainer*> AddressContainers() override {
    if (!containersOpened_) OpenContainers();
    std::vector<IXMapiContainer*> r;
    for (auto& c : containers_) r.push_back(c.get());
    return r;
  }

  void Logoff() override {
    // The containers go first, because they hold a raw book_ pointer. Then the folders before the
    // store, the store before the session, and the session before MAPIUninitialize.
    containers_.clear();
    containersOpened_ = false;
    book_.reset();
    outbox_.reset();
    inbox_.reset();
    store_.reset();
    HRESULT r = S_OK;
    if (session_) {
      r = session_->Logoff(0, 0, 0);
      session_.reset();
    }
    if (initialized_) {
      F().MAPIUninitialize();
      initialized_ = false;
    }
    // Everything is given back first; then a refused log-off is told.
    Check(r);
  }

private:
  bool initialized_ = false;
  TCom<IMAPISession> session_;
  TCom<IMsgStore> store_;
  TCom<IMAPIFolder> inbox_;
  TCom<IMAPIFolder> outbox_;
  TCom<IAddrBook> book_;
  std::vector<std::unique_ptr<IXMapiContainer>> containers_;
  bool containersOpened_ = false;

  // Opens the profile's default store: the first row with PR_DEFAULT_STORE true, opened writable.
  void OpenDefaultStore() {
    LPMAPITABLE t = nullptr;
    Check(session_->GetMsgStoresTable(0, &t), session_.get());
    TCom<IMAPITable> table(t);
    auto cols = Tags({PR_DEFAULT_STORE, PR_ENTRYID});
    SPropValue yes{};
    yes.ulPropTag = PR_DEFAULT_STORE;
    yes.Value.b = 1;
    SRestriction res{};
    res.rt = RES_PROPERTY;
    res.res.resProperty.relop = RELOP_EQ;
    res.res.resProperty.ulPropTag = PR_DEFAULT_STORE;
    res.res.resProperty.lpProp = &yes;
    LPSRowSet rows = nullptr;
    Check(F().HrQueryAllRows(table.get(), cols.get(), &res, nullptr, 0, &rows), table.get());
    TRows hold(rows);
    // No default store, or one without an entry ID, fails the log-on as not found.
    if (!rows || rows->cRows < 1) throw EXMapiError(XMAPI_E_NOT_FOUND);
    const SRow& row = rows->aRow[0];
    const SPropValue* eid = nullptr;
    for (ULONG k = 0; k < row.cValues; ++k)
      if (row.lpProps[k].ulPropTag == PR_ENTRYID) eid = &row.lpProps[k];
    if (!eid) throw EXMapiError(XMAPI_E_NOT_FOUND);
    LPMDB mdb = nullptr;
    Check(session_->OpenMsgStore(0, eid->Value.bin.cb, reinterpret_cast<LPENTRYID>(eid->Value.bin.lpb), nullptr,
                                 MDB_WRITE | MAPI_BEST_ACCESS, &mdb),
          session_.get());
    store_.reset(mdb);
  }

  // The Inbox is whatever folder receives class "IPM.Note"; its entry ID buffer is freed once the
  // folder is open.
  void OpenInbox() {
    ULONG cb = 0;
    LPENTRYID eid = nullptr;
    char cls[] = "IPM.Note";
    Check(store_->GetReceiveFolder(reinterpret_cast<LPTSTR>(cls), 0, &cb, &eid, nullptr), store_.get());
    TMapiBuffer<ENTRYID> hold(eid);
    SBinary bin{cb, reinterpret_cast<LPBYTE>(eid)};
    inbox_ = OpenFolder(store_.get(), bin);
  }

  TCom<IMAPIFolder> OpenFolder(IMsgStore* Store, const SBinary& Id) {
    ULONG type = 0;
    LPUNKNOWN unk = nullptr;
    // Opened modifiable; used by Logon for both the Inbox and the Outbox.
    Check(Store->OpenEntry(Id.cb, reinterpret_cast<LPENTRYID>(Id.lpb), nullptr, MAPI_MODIFY, &type, &unk));
    return TCom<IMAPIFolder>(reinterpret_cast<IMAPIFolder*>(unk));
  }

  // Every operation on an Inbox message comes through here, so an unknown entry ID fails the same
  // way everywhere. Before Logon it fails as not found.
  TCom<IMessage> OpenMessage(const std::string& EntryID) {
    if (!inbox_) throw EXMapiError(XMAPI_E_NOT_FOUND);
    // A copy, because OpenEntry takes a non-const pointer.
    std::string id = EntryID;
    ULONG type = 0;
    LPUNKNOWN unk = nullptr;
    Check(inbox_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                            MAPI_MODIFY, &type, &unk),
          inbox_.get());
    if (!unk) throw EXMapiError(XMAPI_E_NOT_FOUND);
    return TCom<IMessage>(reinterpret_cast<IMessage*>(unk));
  }

  // Opened lazily, only once per log-on, with no dialog.
  void OpenAddressBook() {
    if (book_) return;
    LPADRBOOK ab = nullptr;
    Check(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &ab), session_.get());
    book_.reset(ab);
  }

  void OpenContainers() {
    // Set first, so even an attempt that throws is not repeated until Logoff.
    containersOpened_ = true;
    OpenAddressBook();
    auto openBook = [&](ULONG cb, LPENTRYID eid) -> IMAPIContainer* {
      ULONG type = 0;
      LPUNKNOWN unk = nullptr;
      if (FAILED(book_->OpenEntry(cb, eid, nullptr, 0, &type, &unk)) || !unk) return nullptr;
      return reinterpret_cast<IMAPIContainer*>(unk);
    };
    ULONG pabCb = 0, dirCb = 0;
    LPENTRYID pab = nullptr, dir = nullptr;
    if (SUCCEEDED(book_->GetPAB(&pabCb, &pab)) && pab) {
      if (IMAPIContainer* c = openBook(pabCb, pab))
        containers_.push_back(std::make_unique<TWin32Container>(c, book_.get(), false));
    }
    // Taken here, not earlier, because the PAB ID is still compared below; it is freed at the end
    // of the function.
    TMapiBuffer<ENTRYID> pabHold(pab);
    if (SUCCEEDED(book_->GetDefaultDir(&dirCb, &dir)) && dir) {
      ULONG same = 0;
      // The default directory is skipped when it is the PAB. Without a PAB, or when the comparison
      // fails, it counts as a different container.
      if (!pab || FAILED(book_->CompareEntryIDs(pabCb, pab, dirCb, dir, 0, &same)) || !same)
        if (IMAPIContainer* c = openBook(dirCb, dir))
          containers_.push_back(std::make_unique<TWin32Container>(c, book_.get(), false));
    }
    TMapiBuffer<ENTRYID> dirHold(dir);
    TMapiBuffer<SPropValue> contacts;
    try {
      // ReadProp throws on a failing call; that case is caught, and a missing property just leaves
      // contacts empty.
      if (inbox_) contacts = ReadProp(inbox_.get(), PR_IPM_CONTACT_ENTRYID_TAG);
    } catch (const EXMapiError&) {
      // A store that cannot say where its contacts are has none to offer.
    }
    {
      if (auto& v = contacts) {
        ULONG type = 0;
        LPUNKNOWN unk = nullptr;
        // Opened read-only with flags 0, and marked as Contacts, so its rows include the contact
        // e-mail columns.
        if (SUCCEEDED(inbox_->OpenEntry(v->Value.bin.cb, reinterpret_cast<LPENTRYID>(v->Value.bin.lpb), nullptr, 0,
                                        &type, &unk)) &&
            unk)
          containers_.push_back(
              std::make_unique<TWin32Container>(reinterpret_cast<IMAPIContainer*>(unk), book_.get(), true));
      }
    }
  }
};

}  // namespace

// Binds the library before registering the factory. Each store made by the factory is a fresh
// TWin32Store that still needs Initialize and Logon.
void InstallXMapiStore(const char* LibraryName) {
  BindXMapi(LibraryName);
  SetXMapiStoreFactory([] { return std::make_unique<TWin32Store>(); });
}

}  // namespace sievra
