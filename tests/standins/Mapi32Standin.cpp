// A stand-in "mapi32.dll": the 15 names the program binds (a partial build
// lacks one of them) over a message store kept in files (Mapi32StoreFiles.h)
// in the folder named by the environment variable SIEVRA_MAPI_STORE, so
// that a second process sees what the first deleted, restored or sent.
// Without that variable every log-on is refused. MAPIInitialize,
// MAPILogonEx and MAPIUninitialize write their names to the file named by
// SIEVRA_MAPI_CALLS, so that a test sees what was called.
//
// The objects: the session with its one default store (and a second one
// that is not the default), the Inbox and Outbox, messages with their
// properties, recipients and named properties, the address book with the
// personal address book, the default directory, distribution lists and the
// Contacts folder, compressed RTF wrapped into a stream that hands out at
// most 1,000 bytes a read, and messages over a compound file for the ".msg"
// copies (a property stream per property). Built with its WAB export
// list it is "wab32.dll": WABOpen gives the same address book and a WAB
// object whose FreeBuffer frees its buffers. StandinMapiFault (exported)
// makes the n-th call of a method fail with a result (and an object text
// for MAPI_E_EXTENDED_ERROR), run a hook, or makes a property error-typed.
// From outside the process: while the file "stall-delete" stands in the
// store folder, DeleteMessages writes "delete-stalled" there and waits, so
// that a test can end the program between a kill's copy and its delete.
#include <windows.h>
#include <objbase.h>
#include <mapix.h>
#include <mapidefs.h>
#include <mapicode.h>
#include <mapitags.h>
#include <imessage.h>
#include <wabapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/standins/CompressedRtf.h"
#include "tests/standins/Mapi32StoreFiles.h"

using namespace sievra::standin;

namespace {

// ---- calls and faults ----

void Record(const char* Name) {
  char path[MAX_PATH];
  // Nothing is recorded unless SIEVRA_MAPI_CALLS is set and fits in MAX_PATH; a result of n >=
  // size means the buffer was too small. The file is opened for appending, so calls from several
  // processes collect in it.
  DWORD n = GetEnvironmentVariableA("SIEVRA_MAPI_CALLS", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", Name);
    std::fclose(f);
  }
}

using THook = void(WINAPI*)(void*);
// One scripted fault: on the Number-th call of Call the Hook runs, and then a nonzero Result is
// returned, with Text kept for GetLastError.
struct TFault {
  std::string Call;
  int Number = 1;
  HRESULT Result = 0;
  std::string Text;
  THook Hook = nullptr;
  void* Context = nullptr;
};
std::vector<TFault> g_faults;
// Calls counted per name since the last reset by StandinMapiFault("").
std::map<std::string, int> g_counts;
std::map<ULONG, HRESULT> g_errorProps;  // property id -> the error it reads as
std::string g_lastText;                 // the text for MAPI_E_EXTENDED_ERROR

// Counts a call of Name and plays its fault: the hook, then the result.
HRESULT Enter(const char* Name) {
  // The count is raised before matching, so Number 1 hits the very first call. When several faults
  // share the call and number, their hooks run in the order they were added until one has a
  // nonzero Result.
  const int n = ++g_counts[Name];
  for (const TFault& f : g_faults) {
    if (f.Call != Name || f.Number != n) continue;
    if (f.Hook) f.Hook(f.Context);
    if (f.Result != 0) {
      g_lastText = f.Text;
      return f.Result;
    }
  }
  return S_OK;
}

// ---- the files ----

std::string StoreDir() {
  char path[MAX_PATH];
  // Empty when the variable is unset or too long, which every caller treats as having no store;
  // otherwise the result ends in a separator so file names can be appended directly.
  DWORD n = GetEnvironmentVariableA("SIEVRA_MAPI_STORE", path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  std::string r(path, n);
  if (r.back() != '\\' && r.back() != '/') r += '\\';
  return r;
}

// While the file Control stands in the store folder: Marker written there
// once, then a wait until Control is gone (or the process is ended).
void StallWhileAsked(const char* Control, const char* Marker) {
  const std::string dir = StoreDir();
  // Polls every 50 ms, and the marker file is left in place after the wait ends.
  if (dir.empty() || GetFileAttributesA((dir + Control).c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (FILE* f = std::fopen((dir + Marker).c_str(), "wb")) std::fclose(f);
  while (GetFileAttributesA((dir + Control).c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(50);
}

// Reads the whole file in binary mode; it returns false only when the file cannot be opened, and
// Out is empty in that case.
bool ReadAll(const std::string& Path, std::string& Out) {
  Out.clear();
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return false;
  char buf[8192];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) Out.append(buf, got);
  std::fclose(f);
  return true;
}
bool WriteAll(const std::string& Path, const std::string& Data) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(Data.data(), 1, Data.size(), f) == Data.size();
  // fclose's result is included, so a failure that shows up only when the data is flushed is still
  // reported.
  ok &= std::fclose(f) == 0;
  return ok;
}

// Any folder letter other than 'O' maps to the Inbox folder.
std::string FolderPath(char Folder) { return StoreDir() + (Folder == 'O' ? "Outbox\\" : "Inbox\\"); }

// Hands out message numbers from the store's "next" file: a missing file or a value below 1 gives
// 1, and the following number is written back for the next caller.
int NextNumber() {
  std::string text;
  ReadAll(StoreDir() + "next", text);
  int n = std::atoi(text.c_str());
  if (n < 1) n = 1;
  WriteAll(StoreDir() + "next", std::to_string(n + 1));
  return n;
}

// The message numbers of a folder, in file order.
std::vector<int> Numbers(char Folder) {
  std::vector<int> r;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((FolderPath(Folder) + "*.props").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return r;
  do {
    // atoi reads the leading digits of each file name; names without a positive number are
    // skipped.
    int n = std::atoi(d.cFileName);
    if (n > 0) r.push_back(n);
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return r;
}

bool ParseEntryID(const std::string& Id, char& Folder, int& N) {
  // A message entry id is "SVM", a folder letter 'I' or 'O', then a positive number; e.g. "SVMO12"
  // gives the Outbox and 12.
  if (Id.size() < 5 || Id.compare(0, 3, "SVM") != 0 || (Id[3] != 'I' && Id[3] != 'O')) return false;
  Folder = Id[3];
  N = std::atoi(Id.c_str() + 4);
  return N > 0;
}

// A null pointer gives an empty string, whatever Cb says.
std::string Bin(ULONG Cb, const void* P) { return P ? std::string(static_cast<const char*>(P), Cb) : std::string(); }

// ---- buffers: MAPIAllocateMore chains onto its parent, freed together ----

struct TBlock {
  // Links every block allocated onto the same root buffer, so freeing the root walks the whole
  // chain.
  TBlock* Next;
  // Pads the header so that the user data right after it is aligned for a double.
  double Align;
};

SCODE Allocate(ULONG Size, void** Out) {
  // Zero-filled, so Next starts out null; a size of 0 still gets one byte, so a distinct pointer
  // comes back.
  auto* b = static_cast<TBlock*>(std::calloc(1, sizeof(TBlock) + (Size ? Size : 1)));
  if (!b) return MAPI_E_NOT_ENOUGH_MEMORY;
  *Out = b + 1;
  return S_OK;
}
SCODE AllocateMore(ULONG Size, void* Parent, void** Out) {
  // Without a parent the call allocates an ordinary root buffer.
  if (!Parent) return Allocate(Size, Out);
  auto* b = static_cast<TBlock*>(std::calloc(1, sizeof(TBlock) + (Size ? Size : 1)));
  if (!b) return MAPI_E_NOT_ENOUGH_MEMORY;
  TBlock* p = static_cast<TBlock*>(Parent) - 1;
  // The new block is inserted directly after the parent in its chain, so a later free of the root
  // reaches it.
  b->Next = p->Next;
  p->Next = b;
  *Out = b + 1;
  return S_OK;
}
// Frees the block behind P and every block chained after it; called with a root buffer, it
// releases the whole allocation.
void FreeBuffer(void* P) {
  if (!P) return;
  TBlock* b = static_cast<TBlock*>(P) - 1;
  while (b) {
    TBlock* next = b->Next;
    std::free(b);
    b = next;
  }
}

// Copies S together with its NUL onto Parent's chain.
char* CopyText(const std::string& S, void* Parent) {
  void* p = nullptr;
  AllocateMore(static_cast<ULONG>(S.size() + 1), Parent, &p);
  std::memcpy(p, S.c_str(), S.size() + 1);
  return static_cast<char*>(p);
}

// One value into V (its strings and binaries chained onto Parent).
void FillValue(SPropValue& V, ULONG Tag, const std::string& Bytes, void* Parent) {
  V.ulPropTag = Tag;
  switch (PROP_TYPE(Tag)) {
    // Longs and booleans are decoded by LongOf from the stored byte form of the value.
    case PT_LONG: V.Value.l = static_cast<LONG>(LongOf(Bytes)); break;
    case PT_BOOLEAN: V.Value.b = static_cast<unsigned short>(LongOf(Bytes) != 0); break;
    case PT_STRING8: V.Value.lpszA = CopyText(Bytes, Parent); break;
    case PT_BINARY: {
      void* p = nullptr;
      // One spare byte keeps the allocation nonzero for an empty binary value.
      AllocateMore(static_cast<ULONG>(Bytes.size() + 1), Parent, &p);
      std::memcpy(p, Bytes.data(), Bytes.size());
      V.Value.bin.cb = static_cast<ULONG>(Bytes.size());
      V.Value.bin.lpb = static_cast<LPBYTE>(p);
      break;
    }
    // Other property types are not kept, so they read as error values with MAPI_E_NOT_FOUND.
    default: V.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(Tag)); V.Value.err = MAPI_E_NOT_FOUND; break;
  }
}
void FillError(SPropValue& V, ULONG Tag, HRESULT Error) {
  V.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(Tag));
  V.Value.err = Error;
}

// The reverse of FillValue: it gives the stored byte form of a value and returns false for the
// types it does not keep, which SetProps then skips.
bool ValueBytes(const SPropValue& V, std::string& Out) {
  switch (PROP_TYPE(V.ulPropTag)) {
    case PT_LONG: Out = LongBytes(static_cast<uint32_t>(V.Value.l)); return true;
    case PT_BOOLEAN: Out = LongBytes(V.Value.b ? 1 : 0); return true;
    case PT_STRING8: Out = V.Value.lpszA ? V.Value.lpszA : ""; return true;
    case PT_BINARY: Out = Bin(V.Value.bin.cb, V.Value.bin.lpb); return true;
    default: return false;
  }
}

// A property set as rows and objects hold it.
using TProps = std::map<ULONG, std::string>;

// The values of Tags from Props (missing and error-typed ones as errors).
HRESULT GetValues(const TProps& Props, const SPropTagArray* Tags, ULONG* Count, SPropValue** Values) {
  if (!Tags || !Count || !Values) return MAPI_E_INVALID_PARAMETER;
  void* p = nullptr;
  // At least one slot is allocated, so an empty tag list still yields a buffer.
  Allocate(static_cast<ULONG>(sizeof(SPropValue) * (Tags->cValues ? Tags->cValues : 1)), &p);
  auto* v = static_cast<SPropValue*>(p);
  bool errors = false;
  for (ULONG i = 0; i < Tags->cValues; ++i) {
    const ULONG tag = Tags->aulPropTag[i];
    auto err = g_errorProps.find(PROP_ID(tag));
    auto it = Props.find(tag);
    // A property made error-typed by StandinMapiFault reads as that error even when the object has
    // a value for it.
    if (err != g_errorProps.end()) {
      FillError(v[i], tag, err->second);
      errors = true;
    } else if (it == Props.end()) {
      FillError(v[i], tag, MAPI_E_NOT_FOUND);
      errors = true;
    } else {
      // Strings and binaries are chained onto the value array itself, so one MAPIFreeBuffer of the
      // array frees them as well.
      FillValue(v[i], tag, it->second, v);
    }
  }
  *Count = Tags->cValues;
  *Values = v;
  // The warning is a success code, so callers must check each value's type to find the missing
  // ones.
  return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// ---- objects ----

// A private interface id: the objects of this library know each other.
const GUID kIidStandin = {0x5e1a7a11, 0x0001, 0x4d41, {0x50, 0x49, 0x53, 0x54, 0x41, 0x4e, 0x44, 0x31}};

// Every member the objects do not offer reports MAPI_E_NO_SUPPORT.
#define STUB override { return MAPI_E_NO_SUPPORT; }

template <typename I>
class TObject : public I {
public:
  virtual ~TObject() = default;
  // Every interface id gets this same object and a new reference; TMessage is the only class here
  // that checks the id first.
  STDMETHODIMP QueryInterface(REFIID Iid, LPVOID* Out) override {
    if (!Out) return E_POINTER;
    *Out = this;
    (void)Iid;
    this->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  // Deletes the object when the count reaches zero; each object starts with one reference, owned
  // by whoever created it.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

private:
  ULONG refs_ = 1;
};

// GetLastError of every object: the text of the fault that raised
// MAPI_E_EXTENDED_ERROR.
HRESULT LastError(HRESULT Result, LPMAPIERROR* Out) {
  if (!Out) return MAPI_E_INVALID_PARAMETER;
  *Out = nullptr;
  // Without an extended error and a fault text, *Out stays null and S_OK is returned. The two
  // strings are chained onto the MAPIERROR, so one free releases all of it.
  if (Result != MAPI_E_EXTENDED_ERROR || g_lastText.empty()) return S_OK;
  void* p = nullptr;
  Allocate(sizeof(MAPIERROR), &p);
  auto* e = static_cast<MAPIERROR*>(p);
  e->ulVersion = MAPI_ERROR_VERSION;
  e->lpszError = reinterpret_cast<LPTSTR>(CopyText(g_lastText, e));
  e->lpszComponent = reinterpret_cast<LPTSTR>(CopyText("stand-in store", e));
  *Out = e;
  return S_OK;
}

class TTable : public TObject<IMAPITable> {
public:
  std::vector<TProps> Rows;
  MAPIMETHOD(GetLastError)(HRESULT R, ULONG, LPMAPIERROR* E) override { return LastError(R, E); }
  MAPIMETHOD(Advise)(ULONG, LPMAPIADVISESINK, ULONG*) STUB;
  MAPIMETHOD(Unadvise)(ULONG) STUB;
  MAPIMETHOD(GetStatus)(ULONG*, ULONG*) STUB;
  MAPIMETHOD(SetColumns)(LPSPropTagArray, ULONG) STUB;
  MAPIMETHOD(QueryColumns)(ULONG, LPSPropTagArray*) STUB;
  MAPIMETHOD(GetRowCount)(ULONG, ULONG* N) override {
    *N = static_cast<ULONG>(Rows.size());
    return S_OK;
  }
  MAPIMETHOD(SeekRow)(BOOKMARK, LONG, LONG*) STUB;
  MAPIMETHOD(SeekRowApprox)(ULONG, ULONG) STUB;
  MAPIMETHOD(QueryPosition)(ULONG*, ULONG*, ULONG*) STUB;
  MAPIMETHOD(FindRow)(LPSRestriction, BOOKMARK, ULONG) STUB;
  MAPIMETHOD(Restrict)(LPSRestriction, ULONG) STUB;
  MAPIMETHOD(CreateBookmark)(BOOKMARK*) STUB;
  MAPIMETHOD(FreeBookmark)(BOOKMARK) STUB;
  MAPIMETHOD(SortTable)(LPSSortOrderSet, ULONG) STUB;
  MAPIMETHOD(QuerySortOrder)(LPSSortOrderSet*) STUB;
  // Every property of the rows from the cursor on (no columns are set).
  MAPIMETHOD(QueryRows)(LONG Count, ULONG, LPSRowSet* Out) override {
    if (HRESULT r = Enter("QueryRows"); FAILED(r)) return r;
    if (!Out) return MAPI_E_INVALID_PARAMETER;
    // Rows are handed out from the cursor on. A Count of 0 or less gives an empty set, and a Count
    // past the end is cut to what remains, e.g. 10 asked with 3 left gives 3.
    const size_t n = Count <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(Count), Rows.size() - cursor_);
    void* p = nullptr;
    Allocate(CbNewSRowSet(n), &p);
    auto* set = static_cast<SRowSet*>(p);
    set->cRows = static_cast<ULONG>(n);
    for (size_t i = 0; i < n; ++i) {
      const TProps& row = Rows[cursor_ + i];
      // The vector is laid out like an SPropTagArray, the count first and then the tags, so
      // GetValues returns every property of the row in tag order.
      std::vector<ULONG> tags{static_cast<ULONG>(row.size())};
      for (const auto& [tag, value] : row) tags.push_back(tag);
      GetValues(row, reinterpret_cast<const SPropTagArray*>(tags.data()), &set->aRow[i].cValues, &set->aRow[i].lpProps);
    }
    // The cursor only moves forward and SeekRow is not offered, so a table's rows can be read only
    // once through QueryRows.
    cursor_ += n;
    *Out = set;
    return S_OK;
  }
  MAPIMETHOD(Abort)() STUB;
  MAPIMETHOD(ExpandRow)(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) STUB;
  MAPIMETHOD(CollapseRow)(ULONG, LPBYTE, ULONG, ULONG*) STUB;
  MAPIMETHOD(WaitForCompletion)(ULONG, ULONG, ULONG*) STUB;
  MAPIMETHOD(GetCollapseState)(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) STUB;
  MAPIMETHOD(SetCollapseState)(ULONG, ULONG, LPBYTE, BOOKMARK*) STUB;

private:
  size_t cursor_ = 0;
};

// Whether Row passes a property restriction (equality only).
bool Passes(const TProps& Row, const SRestriction* R) {
  if (!R) return true;
  // With no restriction, or with any restriction other than an equality against a given property
  // value, every row passes.
  if (R->rt != RES_PROPERTY || R->res.resProperty.relop != RELOP_EQ || !R->res.resProperty.lpProp) return true;
  const ULONG tag = R->res.resProperty.ulPropTag;
  auto it = Row.find(tag);
  // A missing property, or one made error-typed by a fault, never matches.
  if (it == Row.end() || g_errorProps.count(PROP_ID(tag))) return false;
  std::string want;
  if (!ValueBytes(*R->res.resProperty.lpProp, want)) return false;
  // Booleans compare by truth value, so 1 and any other nonzero value agree.
  if (PROP_TYPE(tag) == PT_BOOLEAN) return (LongOf(it->second) != 0) == (LongOf(want) != 0);
  // Other types compare their stored bytes exactly.
  return it->second == want;
}

// IMAPIProp over a property set, for the message, folders and the store.
template <typename I>
class TPropObject : public TObject<I> {
public:
  // Keyed by the full tag, so the same id with a different type is a separate entry.
  TProps Props;
  MAPIMETHOD(GetLastError)(HRESULT R, ULONG, LPMAPIERROR* E) override { return LastError(R, E); }
  // Plain property objects keep their changes only in memory; TMessage overrides this to write its
  // properties out.
  MAPIMETHOD(SaveChanges)(ULONG) override { return S_OK; }
  MAPIMETHOD(GetProps)(LPSPropTagArray Tags, ULONG, ULONG* N, LPSPropValue* V) override {
    if (HRESULT r = Enter("GetProps"); FAILED(r)) return r;
    return GetValues(Props, Tags, N, V);
  }
  MAPIMETHOD(GetPropList)(ULONG, LPSPropTagArray*) STUB;
  MAPIMETHOD(OpenProperty)(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NOT_FOUND; }
  MAPIMETHOD(SetProps)(ULONG N, LPSPropValue V, LPSPropProblemArray* Problems) override {
    if (Problems) *Problems = nullptr;
    for (ULONG i = 0; i < N; ++i) {
      std::string b;
      // Values whose type ValueBytes does not keep are skipped silently, and no problem array is
      // returned.
      if (ValueBytes(V[i], b)) Props[V[i].ulPropTag] = b;
    }
    return S_OK;
  }
  MAPIMETHOD(DeleteProps)(LPSPropTagArray, LPSPropProblemArray*) STUB;
  MAPIMETHOD(CopyTo)(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                     LPSPropProblemArray*) STUB;
  MAPIMETHOD(CopyProps)(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) STUB;
  MAPIMETHOD(GetNamesFromIDs)(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) STUB;
  MAPIMETHOD(GetIDsFromNames)(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) STUB;
};

// A stream handing out at most 1,000 bytes a read.
class TStream : public TObject<IStream> {
public:
  explicit TStream(std::string Data) : data_(std::move(Data)) {}
  STDMETHODIMP Read(void* Buffer, ULONG Size, ULONG* Got) override {
    // A read returns at most 1,000 bytes even when more are asked for, so readers must loop until
    // 0 bytes come back; at the end n is 0 and S_OK is still returned.
    size_t n = data_.size() - pos_;
    if (n > Size) n = Size;
    if (n > 1000) n = 1000;
    std::memcpy(Buffer, data_.data() + pos_, n);
    pos_ += n;
    if (Got) *Got = static_cast<ULONG>(n);
    return S_OK;
  }
  STDMETHODIMP Write(const void* Buffer, ULONG Size, ULONG* Done) override {
    data_.append(static_cast<const char*>(Buffer), Size);
    if (Done) *Done = Size;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER Move, DWORD Origin, ULARGE_INTEGER* At) override {
    // Moves relative to the start, the current position or the end; a target outside 0 to the size
    // is refused and the position is left unchanged.
    long long p = Origin == STREAM_SEEK_SET ? 0 : Origin == STREAM_SEEK_CUR ? static_cast<long long>(pos_)
                                                                             : static_cast<long long>(data_.size());
    p += Move.QuadPart;
    if (p < 0 || p > static_cast<long long>(data_.size())) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(p);
    if (At) At->QuadPart = pos_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* S, DWORD) override {
    // Only the type and the size are filled in; every other field stays zero.
    std::memset(S, 0, sizeof *S);
    S->type = STGTY_STREAM;
    S->cbSize.QuadPart = data_.size();
    return S_OK;
  }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
  std::string data_;
  size_t pos_ = 0;
};

// The property streams of a ".msg" compound file: "__substg1.0_" and the
// tag in 8 hexadecimal digits.
const wchar_t kStreamPrefix[] = L"__substg1.0_";

// A message backed either by a file of the store (Folder and Number) or by a compound file
// (Storage); SaveChanges uses Storage when it is set.
class TMessage : public TPropObject<IMessage> {
public:
  // Where it is kept: a folder ('I', 'O') and its number (0 until saved),
  // or a compound file.
  char Folder = 0;
  int Number = 0;
  IStorage* Storage = nullptr;
  std::map<std::string, std::string> Named;
  // Named property ids are handed out per object in order of first request, so index k stands for
  // id 0x8000 + k.
  std::vector<std::string> Names;  // named property id 0x8000 + i
  std::vector<TStoreRecipient> Recipients;

  // Releases the reference that LoadStorage took.
  ~TMessage() override {
    if (Storage) Storage->Release();
  }
  STDMETHODIMP QueryInterface(REFIID Iid, LPVOID* Out) override {
    // The private interface id lets CopyTo find out that its destination is a TMessage of this
    // library.
    if (IsEqualGUID(Iid, kIidStandin)) {
      *Out = this;
      AddRef();
      return S_OK;
    }
    return TObject<IMessage>::QueryInterface(Iid, Out);
  }

  bool Load(char F, int N) {
    std::string text;
    TStoreMessage m;
    // A missing or unparsable file fails without changing this object.
    if (!ReadAll(FolderPath(F) + MessageFileName(N), text) || !ParseStoreMessage(text, m)) return false;
    Folder = F;
    Number = N;
    Props.clear();
    // The store message's properties replace the current ones; Computed then adds the entry id,
    // record key and size.
    for (const auto& [t, v] : m.Props) Props[t] = v;
    Named = m.Named;
    Recipients = m.Recipients;
    Computed();
    return true;
  }
  // The message of a compound file; false when a property stream is
  // damaged.
  bool LoadStorage(IStorage* S) {
    // Storage is kept and referenced before any check, so even after a failed load the destructor
    // releases it.
    Storage = S;
    S->AddRef();
    IEnumSTATSTG* e = nullptr;
    if (FAILED(S->EnumElements(0, nullptr, 0, &e)) || !e) return false;
    STATSTG st;
    bool ok = true;
    while (ok && e->Next(1, &st, nullptr) == S_OK) {
      // Only streams whose names start with the prefix are read as properties; all other elements
      // are ignored.
      if (st.type == STGTY_STREAM && st.pwcsName && std::wcsncmp(st.pwcsName, kStreamPrefix, 12) == 0) {
        wchar_t* end = nullptr;
        const ULONG tag = std::wcstoul(st.pwcsName + 12, &end, 16);
        std::string bytes;
        IStream* s = nullptr;
        // The name must be the 12-character prefix plus exactly 8 hex digits, 20 characters in
        // all, with nothing after the digits; e.g. "__substg1.0_0037001E" gives tag 0x0037001E.
        ok = end && *end == 0 && std::wcslen(st.pwcsName) == 20 &&
             SUCCEEDED(S->OpenStream(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s));
        if (ok) {
          char buf[4096];
          ULONG got = 0;
          while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got > 0) bytes.append(buf, got);
          s->Release();
          const ULONG type = PROP_TYPE(tag);
          // Strings and binaries may have any length, longs and booleans must be exactly 4 bytes,
          // and any other type ends the load as damaged.
          ok = type == PT_STRING8 || type == PT_BINARY ||
               ((type == PT_LONG || type == PT_BOOLEAN) && bytes.size() == 4);
          if (ok) Props[tag] = bytes;
        }
      }
      // Each enumerated name is freed, whichever branch ran for it.
      CoTaskMemFree(st.pwcsName);
    }
    e->Release();
    return ok;
  }

  MAPIMETHOD(GetProps)(LPSPropTagArray Tags, ULONG F, ULONG* N, LPSPropValue* V) override {
    // Asking for the body or the transport headers counts as a call of its own, so a fault can
    // target those reads alone; such a fault fails the whole call before the general GetProps
    // count is raised.
    if (Tags)
      for (ULONG i = 0; i < Tags->cValues; ++i)
        if (Tags->aulPropTag[i] == PR_TRANSPORT_MESSAGE_HEADERS_A || Tags->aulPropTag[i] == PR_BODY_A)
          if (HRESULT r = Enter(Tags->aulPropTag[i] == PR_BODY_A ? "Body" : "TransportHeaders"); FAILED(r))
            return r;
    return TPropObject<IMessage>::GetProps(Tags, F, N, V);
  }
  MAPIMETHOD(OpenProperty)(ULONG Tag, LPCIID, ULONG, ULONG, LPUNKNOWN* Out) override {
    if (HRESULT r = Enter("OpenProperty"); FAILED(r)) return r;
    auto it = Props.find(Tag);
    // Only binary properties open as streams, and the stream gets its own copy of the bytes, so
    // later changes to the message do not reach it.
    if (it == Props.end() || PROP_TYPE(Tag) != PT_BINARY) return MAPI_E_NOT_FOUND;
    *Out = new TStream(it->second);
    return S_OK;
  }
  MAPIMETHOD(SetProps)(ULONG N, LPSPropValue V, LPSPropProblemArray* Problems) override {
    if (Problems) *Problems = nullptr;
    for (ULONG i = 0; i < N; ++i) {
      const ULONG id = PROP_ID(V[i].ulPropTag);
      std::string b;
      if (!ValueBytes(V[i], b)) continue;
      // Ids from 0x8000 that GetIDsFromNames has handed out are stored in Named under their name;
      // every other id, including unassigned named ids, goes to Props by full tag.
      if (id >= 0x8000 && id - 0x8000 < Names.size())
        Named[Names[id - 0x8000]] = b;
      else
        Props[V[i].ulPropTag] = b;
    }
    return S_OK;
  }
  MAPIMETHOD(GetIDsFromNames)(ULONG N, LPMAPINAMEID* Ids, ULONG, LPSPropTagArray* Out) override {
    void* p = nullptr;
    Allocate(CbNewSPropTagArray(N), &p);
    auto* tags = static_cast<SPropTagArray*>(p);
    tags->cValues = N;
    for (ULONG i = 0; i < N; ++i) {
      std::string name;
      // Only string names are used, and each wide character is narrowed by keeping its low byte.
      if (Ids[i] && Ids[i]->ulKind == MNID_STRING && Ids[i]->Kind.lpwstrName)
        for (const wchar_t* w = Ids[i]->Kind.lpwstrName; *w; ++w) name += static_cast<char>(*w);
      if (name.empty()) {
        // Numeric or empty names get an error-typed tag with id 0.
        tags->aulPropTag[i] = PROP_TAG(PT_ERROR, 0);
        continue;
      }
      size_t k = 0;
      while (k < Names.size() && Names[k] != name) ++k;
      if (k == Names.size()) Names.push_back(name);
      // The type is left unspecified, and SetProps looks only at the id to store named values.
      tags->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, 0x8000 + k);
    }
    *Out = tags;
    return S_OK;
  }
  MAPIMETHOD(CopyTo)(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID Dest, ULONG,
                     LPSPropProblemArray* Problems) override {
    if (Problems) *Problems = nullptr;
    if (HRESULT r = Enter("CopyTo"); FAILED(r)) return r;
    TMessage* to = nullptr;
    // Dest must answer the private interface id, which only TMessage does; the reference taken
    // there is released at the end.
    if (!Dest || FAILED(static_cast<IUnknown*>(Dest)->QueryInterface(kIidStandin, reinterpret_cast<void**>(&to))))
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    for (const auto& [t, v] : Props)
      if (t != PR_ENTRYID && t != PR_RECORD_KEY && t != PR_MESSAGE_SIZE) to->Props[t] = v;
    for (const auto& [n, v] : Named) to->Named[n] = v;
    to->Recipients = Recipients;
    to->Release();
    return S_OK;
  }
  MAPIMETHOD(SaveChanges)(ULONG) override {
    if (HRESULT r = Enter("SaveChanges"); FAILED(r)) return r;
    if (Storage) return SaveStorage();
    // A message with neither a compound file nor a folder cannot be saved.
    if (!Folder) return MAPI_E_NO_ACCESS;
    // A new message gets its number on its first save, and later saves rewrite the same file.
    if (Number == 0) Number = NextNumber();
    TStoreMessage m;
    for (const auto& [t, v] : Props)
      if (t != PR_ENTRYID && t != PR_RECORD_KEY && t != PR_MESSAGE_SIZE) m.Props[t] = v;
    m.Named = Named;
    m.Recipients = Recipients;
    if (!WriteAll(FolderPath(Folder) + MessageFileName(Number), FormatStoreMessage(m))) return MAPI_E_DISK_ERROR;
    // Puts back the entry id, record key and size, which the file does not hold.
    Computed();
    return S_OK;
  }
  MAPIMETHOD(GetAttachmentTable)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(OpenAttach)(ULONG, LPCIID, ULONG, LPATTACH*) STUB;
  MAPIMETHOD(CreateAttach)(LPCIID, ULONG, ULONG*, LPATTACH*) STUB;
  MAPIMETHOD(DeleteAttach)(ULONG, ULONG, LPMAPIPROGRESS, ULONG) STUB;
  MAPIMETHOD(GetRecipientTable)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(ModifyRecipients)(ULONG, LPADRLIST List) override {
    if (!List) return MAPI_E_INVALID_PARAMETER;
    // The given list replaces all recipients; the flags are ignored.
    Recipients.clear();
    for (ULONG i = 0; i < List->cEntries; ++i) {
      TStoreRecipient rc;
      const ADRENTRY& e = List->aEntries[i];
      for (ULONG k = 0; k < e.cValues; ++k) {
        const SPropValue& v = e.rgPropVals[k];
        // Only the recipient type, display name and address are kept from each entry.
        if (v.ulPropTag == PR_RECIPIENT_TYPE) rc.Type = static_cast<int>(v.Value.l);
        if (v.ulPropTag == PR_DISPLAY_NAME_A && v.Value.lpszA) rc.Name = v.Value.lpszA;
        if (v.ulPropTag == PR_EMAIL_ADDRESS_A && v.Value.lpszA) rc.Address = v.Value.lpszA;
      }
      Recipients.push_back(rc);
    }
    return S_OK;
  }
  MAPIMETHOD(SubmitMessage)(ULONG) override {
    if (HRESULT r = Enter("SubmitMessage"); FAILED(r)) return r;
    // Submitting just saves the message into its folder; there is no separate sent state.
    if (Recipients.empty()) return MAPI_E_NO_RECIPIENTS;
    return SaveChanges(0);
  }
  MAPIMETHOD(SetReadFlag)(ULONG) STUB;

private:
  // The properties the store makes: ids, key and size.
  void Computed() {
    // Messages that have not been saved have no entry id, record key or size.
    if (!Number) return;
    Props[PR_ENTRYID] = MessageEntryID(Folder, Number);
    Props[PR_RECORD_KEY] = MessageRecordKey(Number);
    // A size that is already present is kept; otherwise it is the sum of the stored value lengths,
    // e.g. values of 5 and 12 bytes plus an 8-byte entry id and a 4-byte record key give 29.
    if (!Props.count(PR_MESSAGE_SIZE)) {
      size_t size = 0;
      for (const auto& [t, v] : Props) size += v.size();
      Props[PR_MESSAGE_SIZE] = LongBytes(static_cast<uint32_t>(size));
    }
  }
  HRESULT SaveStorage() {
    for (const auto& [t, v] : Props) {
      wchar_t name[32];
      // Builds the name form that LoadStorage parses: the prefix plus the tag in 8 uppercase hex
      // digits.
      std::swprintf(name, 32, L"%ls%08X", kStreamPrefix, static_cast<unsigned>(t));
      IStream* s = nullptr;
      // STGM_CREATE replaces an existing stream, so a second save overwrites the first.
      HRESULT r = Storage->CreateStream(name, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
      if (FAILED(r)) return r;
      ULONG done = 0;
      r = s->Write(v.data(), static_cast<ULONG>(v.size()), &done);
      s->Release();
      if (FAILED(r)) return r;
    }
    return S_OK;
  }
};

// An address container, distribution list or the Contacts folder: the
// rows of the address book file kept under its entry id.
class TContainer : public TPropObject<IABContainer> {
public:
  std::string Id;
  MAPIMETHOD(GetContentsTable)(ULONG, LPMAPITABLE* Out) override {
    if (HRESULT r = Enter("ContainerContents"); FAILED(r)) return r;
    std::string text;
    ReadAll(StoreDir() + "addressbook.txt", text);
    auto* t = new TTable;
    for (const TStoreAddress& a : ParseAddressBook(text)) {
      // The address book file is read again on every call, and only the rows filed under this
      // container's Id are kept.
      if (a.Container != Id) continue;
      TProps row;
      row[PR_OBJECT_TYPE] = LongBytes(a.ObjectType);
      row[PR_ENTRYID] = a.EntryID;
      if (!a.AddrType.empty()) row[PR_ADDRTYPE_A] = a.AddrType;
      if (!a.Address.empty()) row[PR_EMAIL_ADDRESS_A] = a.Address;
      // Email1 and Email2 go under fixed string-typed tags in the named-property range.
      if (!a.Email1.empty()) row[0x801A001E] = a.Email1;
      if (!a.Email2.empty()) row[0x801B001E] = a.Email2;
      t->Rows.push_back(row);
    }
    *Out = t;
    return S_OK;
  }
  MAPIMETHOD(GetHierarchyTable)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(OpenEntry)(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) STUB;
  MAPIMETHOD(SetSearchCriteria)(LPSRestriction, LPENTRYLIST, ULONG) STUB;
  MAPIMETHOD(GetSearchCriteria)(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) STUB;
  MAPIMETHOD(CreateEntry)(ULONG, LPENTRYID, ULONG, LPMAPIPROP*) STUB;
  MAPIMETHOD(CopyEntries)(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) STUB;
  MAPIMETHOD(DeleteEntries)(LPENTRYLIST, ULONG) STUB;
  MAPIMETHOD(ResolveNames)(LPSPropTagArray, ULONG, LPADRLIST, LPFlagList) STUB;
};

// Whether the address book file has rows under Id.
bool ContainerExists(const std::string& Id) {
  std::string text;
  ReadAll(StoreDir() + "addressbook.txt", text);
  for (const TStoreAddress& a : ParseAddressBook(text))
    if (a.Container == Id) return true;
  return false;
}

HRESULT OpenContainer(const std::string& Id, ULONG* Type, LPUNKNOWN* Out) {
  if (!ContainerExists(Id)) return MAPI_E_NOT_FOUND;
  auto* c = new TContainer;
  c->Id = Id;
  // Ids starting with "SVC-" report as address containers; any other id that has rows reports as a
  // distribution list.
  if (Type) *Type = Id.compare(0, 4, "SVC-") == 0 ? MAPI_ABCONT : MAPI_DISTLIST;
  *Out = reinterpret_cast<LPUNKNOWN>(static_cast<IABContainer*>(c));
  return S_OK;
}

class TFolder : public TPropObject<IMAPIFolder> {
public:
  char Folder = 'I';
  MAPIMETHOD(GetContentsTable)(ULONG, LPMAPITABLE* Out) override {
    if (HRESULT r = Enter("GetContentsTable"); FAILED(r)) return r;
    auto* t = new TTable;
    // Each listing reads the folder's files again, so messages saved or deleted by another process
    // show up; files that do not load are skipped.
    for (int n : Numbers(Folder)) {
      TMessage m;
      if (!m.Load(Folder, n)) continue;
      t->Rows.push_back(m.Props);
    }
    *Out = t;
    return S_OK;
  }
  MAPIMETHOD(GetHierarchyTable)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(OpenEntry)(ULONG Cb, LPENTRYID Id, LPCIID, ULONG, ULONG* Type, LPUNKNOWN* Out) override {
    if (HRESULT r = Enter("OpenEntry"); FAILED(r)) return r;
    const std::string id = Bin(Cb, Id);
    if (id.compare(0, 4, "SVC-") == 0) return OpenContainer(id, Type, Out);
    char f = 0;
    int n = 0;
    if (!ParseEntryID(id, f, n)) return MAPI_E_INVALID_ENTRYID;
    auto* m = new TMessage;
    // A message of the other folder is not found here, even though its id parses.
    if (f != Folder || !m->Load(f, n)) {
      m->Release();
      return MAPI_E_NOT_FOUND;
    }
    if (Type) *Type = MAPI_MESSAGE;
    *Out = static_cast<IMessage*>(m);
    return S_OK;
  }
  MAPIMETHOD(SetSearchCriteria)(LPSRestriction, LPENTRYLIST, ULONG) STUB;
  MAPIMETHOD(GetSearchCriteria)(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) STUB;
  // The new message belongs to this folder but has no number until SaveChanges.
  MAPIMETHOD(CreateMessage)(LPCIID, ULONG, LPMESSAGE* Out) override {
    if (HRESULT r = Enter("CreateMessage"); FAILED(r)) return r;
    auto* m = new TMessage;
    m->Folder = Folder;
    *Out = m;
    return S_OK;
  }
  MAPIMETHOD(CopyMessages)(LPENTRYLIST, LPCIID, LPVOID, ULONG, LPMAPIPROGRESS, ULONG) STUB;
  MAPIMETHOD(DeleteMessages)(LPENTRYLIST List, ULONG, LPMAPIPROGRESS, ULONG) override {
    if (HRESULT r = Enter("DeleteMessages"); FAILED(r)) return r;
    if (!List) return MAPI_E_INVALID_PARAMETER;
    // The stall comes before any file is deleted, so a process ended during it leaves every
    // message in place.
    StallWhileAsked("stall-delete", "delete-stalled");
    bool all = true;
    for (ULONG i = 0; i < List->cValues; ++i) {
      char f = 0;
      int n = 0;
      // Each entry must name a message of this folder whose file deletes; any miss turns the
      // result into partial completion, while the other entries are still deleted.
      if (!ParseEntryID(Bin(List->lpbin[i].cb, List->lpbin[i].lpb), f, n) || f != Folder ||
          !DeleteFileA((FolderPath(f) + MessageFileName(n)).c_str()))
        all = false;
    }
    return all ? S_OK : MAPI_W_PARTIAL_COMPLETION;
  }
  MAPIMETHOD(CreateFolder)(ULONG, LPTSTR, LPTSTR, LPCIID, ULONG, LPMAPIFOLDER*) STUB;
  MAPIMETHOD(CopyFolder)(ULONG, LPENTRYID, LPCIID, LPVOID, LPTSTR, ULONG, LPMAPIPROGRESS, ULONG) STUB;
  MAPIMETHOD(DeleteFolder)(ULONG, LPENTRYID, ULONG, LPMAPIPROGRESS, ULONG) STUB;
  MAPIMETHOD(SetReadFlags)(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) STUB;
  MAPIMETHOD(GetMessageStatus)(ULONG, LPENTRYID, ULONG, ULONG*) STUB;
  MAPIMETHOD(SetMessageStatus)(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) STUB;
  MAPIMETHOD(SaveContentsSort)(LPSSortOrderSet, ULONG) STUB;
  MAPIMETHOD(EmptyFolder)(ULONG, LPMAPIPROGRESS, ULONG) STUB;
};

TFolder* NewFolder(char F) {
  auto* f = new TFolder;
  f->Folder = F;
  f->Props[PR_ENTRYID] = F == 'O' ? "SVF-Outbox" : "SVF-Inbox";
  // The Inbox carries the contacts container's id under this property only when the address book
  // file has rows for it.
  if (F == 'I' && ContainerExists("SVC-contacts")) f->Props[PROP_TAG(PT_BINARY, 0x36D1)] = "SVC-contacts";
  return f;
}

class TStore : public TPropObject<IMsgStore> {
public:
  TStore() {
    Props[PR_ENTRYID] = "SVS-store";
    // Only the Outbox id is published as a store property; the Inbox id comes from
    // GetReceiveFolder.
    Props[PR_IPM_OUTBOX_ENTRYID] = "SVF-Outbox";
  }
  MAPIMETHOD(Advise)(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) STUB;
  MAPIMETHOD(Unadvise)(ULONG) STUB;
  MAPIMETHOD(CompareEntryIDs)(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) STUB;
  MAPIMETHOD(OpenEntry)(ULONG Cb, LPENTRYID Id, LPCIID, ULONG, ULONG* Type, LPUNKNOWN* Out) override {
    if (HRESULT r = Enter("StoreOpenEntry"); FAILED(r)) return r;
    const std::string id = Bin(Cb, Id);
    if (id != "SVF-Inbox" && id != "SVF-Outbox") return MAPI_E_NOT_FOUND;
    if (Type) *Type = MAPI_FOLDER;
    *Out = static_cast<IMAPIFolder*>(NewFolder(id == "SVF-Outbox" ? 'O' : 'I'));
    return S_OK;
  }
  MAPIMETHOD(SetReceiveFolder)(LPTSTR, ULONG, ULONG, LPENTRYID) STUB;
  MAPIMETHOD(GetReceiveFolder)(LPTSTR, ULONG, ULONG* Cb, LPENTRYID* Id, LPTSTR* Explicit) override {
    if (HRESULT r = Enter("GetReceiveFolder"); FAILED(r)) return r;
    void* p = nullptr;
    // Nine bytes with no terminating NUL: the entry id is the text itself.
    Allocate(9, &p);
    std::memcpy(p, "SVF-Inbox", 9);
    *Cb = 9;
    *Id = static_cast<LPENTRYID>(p);
    if (Explicit) *Explicit = nullptr;
    return S_OK;
  }
  MAPIMETHOD(GetReceiveFolderTable)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(StoreLogoff)(ULONG*) STUB;
  MAPIMETHOD(AbortSubmit)(ULONG, LPENTRYID, ULONG) STUB;
  MAPIMETHOD(GetOutgoingQueue)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(SetLockState)(LPMESSAGE, ULONG) STUB;
  MAPIMETHOD(FinishedMsg)(ULONG, ULONG, LPENTRYID) STUB;
  MAPIMETHOD(NotifyNewMail)(LPNOTIFICATION) STUB;
};

class TAddrBook : public TPropObject<IAddrBook> {
public:
  MAPIMETHOD(OpenEntry)(ULONG Cb, LPENTRYID Id, LPCIID, ULONG, ULONG* Type, LPUNKNOWN* Out) override {
    if (HRESULT r = Enter("BookOpenEntry"); FAILED(r)) return r;
    return OpenContainer(Bin(Cb, Id), Type, Out);
  }
  // Entry ids compare byte for byte, and the flags are ignored.
  MAPIMETHOD(CompareEntryIDs)(ULONG Cb1, LPENTRYID Id1, ULONG Cb2, LPENTRYID Id2, ULONG, ULONG* Same) override {
    *Same = Bin(Cb1, Id1) == Bin(Cb2, Id2);
    return S_OK;
  }
  MAPIMETHOD(Advise)(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) STUB;
  MAPIMETHOD(Unadvise)(ULONG) STUB;
  MAPIMETHOD(CreateOneOff)(LPTSTR, LPTSTR Type, LPTSTR Address, ULONG, ULONG* Cb, LPENTRYID* Id) override {
    // A one-off id is "SVO:", the address type, ":" and the address; the display name is not used.
    const std::string id = std::string("SVO:") + reinterpret_cast<const char*>(Type) + ":" +
                           reinterpret_cast<const char*>(Address);
    void* p = nullptr;
    Allocate(static_cast<ULONG>(id.size()), &p);
    std::memcpy(p, id.data(), id.size());
    *Cb = static_cast<ULONG>(id.size());
    *Id = static_cast<LPENTRYID>(p);
    return S_OK;
  }
  MAPIMETHOD(NewEntry)(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) STUB;
  MAPIMETHOD(ResolveName)(ULONG_PTR, ULONG, LPTSTR, LPADRLIST) override { return Enter("ResolveName"); }
  MAPIMETHOD(Address)(ULONG_PTR*, LPADRPARM, LPADRLIST*) STUB;
  MAPIMETHOD(Details)(ULONG*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPTSTR, ULONG) STUB;
  MAPIMETHOD(RecipOptions)(ULONG_PTR, ULONG, LPADRENTRY) STUB;
  MAPIMETHOD(QueryDefaultRecipOpt)(LPTSTR, ULONG, ULONG*, LPSPropValue*) STUB;
  MAPIMETHOD(GetPAB)(ULONG* Cb, LPENTRYID* Id) override { return Give("SVC-pab", Cb, Id); }
  MAPIMETHOD(SetPAB)(ULONG, LPENTRYID) STUB;
  MAPIMETHOD(GetDefaultDir)(ULONG* Cb, LPENTRYID* Id) override {
    // The default directory falls back to the personal address book when no "SVC-dir" rows exist;
    // Give fails if neither has rows.
    return Give(ContainerExists("SVC-dir") ? "SVC-dir" : "SVC-pab", Cb, Id);
  }
  MAPIMETHOD(SetDefaultDir)(ULONG, LPENTRYID) STUB;
  MAPIMETHOD(GetSearchPath)(ULONG, LPSRowSet*) STUB;
  MAPIMETHOD(SetSearchPath)(ULONG, LPSRowSet) STUB;
  MAPIMETHOD(PrepareRecips)(ULONG, LPSPropTagArray, LPADRLIST) STUB;

private:
  static HRESULT Give(const std::string& Id, ULONG* Cb, LPENTRYID* Out) {
    if (!ContainerExists(Id)) return MAPI_E_NOT_FOUND;
    void* p = nullptr;
    Allocate(static_cast<ULONG>(Id.size()), &p);
    std::memcpy(p, Id.data(), Id.size());
    *Cb = static_cast<ULONG>(Id.size());
    *Out = static_cast<LPENTRYID>(p);
    return S_OK;
  }
};

class TSession : public TObject<IMAPISession> {
public:
  MAPIMETHOD(GetLastError)(HRESULT R, ULONG, LPMAPIERROR* E) override { return LastError(R, E); }
  MAPIMETHOD(GetMsgStoresTable)(ULONG, LPMAPITABLE* Out) override {
    if (HRESULT r = Enter("GetMsgStoresTable"); FAILED(r)) return r;
    auto* t = new TTable;
    // A public folder store first, then the default one.
    t->Rows.push_back({{PR_DEFAULT_STORE, LongBytes(0)}, {PR_ENTRYID, "SVS-public"}});
    t->Rows.push_back({{PR_DEFAULT_STORE, LongBytes(1)}, {PR_ENTRYID, "SVS-store"}});
    *Out = t;
    return S_OK;
  }
  MAPIMETHOD(OpenMsgStore)(ULONG_PTR, ULONG Cb, LPENTRYID Id, LPCIID, ULONG, LPMDB* Out) override {
    if (HRESULT r = Enter("OpenMsgStore"); FAILED(r)) return r;
    // Only the default store's entry id opens; the public one is not found.
    if (Bin(Cb, Id) != "SVS-store") return MAPI_E_NOT_FOUND;
    *Out = new TStore;
    return S_OK;
  }
  MAPIMETHOD(OpenAddressBook)(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* Out) override {
    if (HRESULT r = Enter("OpenAddressBook"); FAILED(r)) return r;
    *Out = new TAddrBook;
    return S_OK;
  }
  MAPIMETHOD(OpenProfileSection)(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) STUB;
  MAPIMETHOD(GetStatusTable)(ULONG, LPMAPITABLE*) STUB;
  MAPIMETHOD(OpenEntry)(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) STUB;
  MAPIMETHOD(CompareEntryIDs)(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) STUB;
  MAPIMETHOD(Advise)(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) STUB;
  MAPIMETHOD(Unadvise)(ULONG) STUB;
  MAPIMETHOD(MessageOptions)(ULONG_PTR, ULONG, LPTSTR, LPMESSAGE) STUB;
  MAPIMETHOD(QueryDefaultMessageOpt)(LPTSTR, ULONG, ULONG*, LPSPropValue*) STUB;
  MAPIMETHOD(EnumAdrTypes)(ULONG, ULONG*, LPTSTR**) STUB;
  MAPIMETHOD(QueryIdentity)(ULONG*, LPENTRYID*) STUB;
  MAPIMETHOD(Logoff)(ULONG_PTR, ULONG, ULONG) override { return Enter("Logoff"); }
  MAPIMETHOD(SetDefaultStore)(ULONG, ULONG, LPENTRYID) STUB;
  MAPIMETHOD(AdminServices)(ULONG, LPSERVICEADMIN*) STUB;
  MAPIMETHOD(ShowForm)(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG, ULONG, LPSTR) STUB;
  MAPIMETHOD(PrepareForm)(LPCIID, LPMESSAGE, ULONG*) STUB;
};

// The WAB object of "wab32.dll" (the same objects over the same store):
// the buffers of the address book it opened.
class TWabObject : public TObject<IWABObject> {
public:
  MAPIMETHOD(GetLastError)(HRESULT R, ULONG, LPMAPIERROR* E) override { return LastError(R, E); }
  MAPIMETHOD(AllocateBuffer)(ULONG Size, LPVOID* Out) override { return Allocate(Size, Out); }
  MAPIMETHOD(AllocateMore)(ULONG Size, LPVOID Parent, LPVOID* Out) override {
    return ::AllocateMore(Size, Parent, Out);
  }
  MAPIMETHOD(FreeBuffer)(LPVOID P) override {
    if (HRESULT r = Enter("WABFreeBuffer"); FAILED(r)) return r;
    ::FreeBuffer(P);
    return S_OK;
  }
  MAPIMETHOD(Backup)(LPSTR) STUB;
  MAPIMETHOD(Import)(LPSTR) STUB;
  MAPIMETHOD(Find)(LPADRBOOK, HWND) STUB;
  MAPIMETHOD(VCardDisplay)(LPADRBOOK, HWND, LPSTR) STUB;
  MAPIMETHOD(LDAPUrl)(LPADRBOOK, HWND, ULONG, LPSTR, LPMAILUSER*) STUB;
  MAPIMETHOD(VCardCreate)(LPADRBOOK, ULONG, LPSTR, LPMAILUSER) STUB;
  MAPIMETHOD(VCardRetrieve)(LPADRBOOK, ULONG, LPSTR, LPMAILUSER*) STUB;
  MAPIMETHOD(GetMe)(LPADRBOOK, ULONG, DWORD*, SBinary*, ULONG) STUB;
  MAPIMETHOD(SetMe)(LPADRBOOK, ULONG, SBinary, ULONG) STUB;
};

// The session of OpenIMsgSession: only a token.
struct TMsgSess {
  int Magic = 0x5353;
};

}  // namespace

extern "C" {

LONG WINAPI StandinMAPIInitialize(void*) {
  Record("MAPIInitialize");
  return Enter("MAPIInitialize");
}
void WINAPI StandinMAPIUninitialize() { Record("MAPIUninitialize"); }

LONG WINAPI StandinMAPILogonEx(ULONG_PTR, char* Profile, char* Password, ULONG, void** Session) {
  Record("MAPILogonEx");
  if (Session) *Session = nullptr;
  // The fault is checked after Record, so a log-on made to fail is still written to the calls
  // file.
  if (HRESULT r = Enter("MAPILogonEx"); FAILED(r)) return r;
  const std::string dir = StoreDir();
  std::string text;
  // profile.txt holds the profile name on its first line and the password on its second.
  if (dir.empty() || !ReadAll(dir + "profile.txt", text)) return MAPI_E_LOGON_FAILED;
  auto lines = Lines(text);
  // Trailing CR and LF are removed from each line before comparing.
  auto clean = [](std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
  };
  const std::string name = lines.size() > 0 ? clean(lines[0]) : "", password = lines.size() > 1 ? clean(lines[1]) : "";
  // The profile name is compared without regard to case and the password exactly; a null password
  // counts as empty.
  if (!Profile || lstrcmpiA(Profile, name.c_str()) != 0 || (Password ? Password : "") != password)
    return MAPI_E_LOGON_FAILED;
  // The two folders are created on each log-on, and existing ones are left as they are.
  CreateDirectoryA((dir + "Inbox").c_str(), nullptr);
  CreateDirectoryA((dir + "Outbox").c_str(), nullptr);
  *Session = static_cast<IMAPISession*>(new TSession);
  return S_OK;
}

LONG WINAPI StandinMAPIAllocateBuffer(ULONG Size, void** Out) { return Allocate(Size, Out); }
LONG WINAPI StandinMAPIAllocateMore(ULONG Size, void* Parent, void** Out) { return AllocateMore(Size, Parent, Out); }
ULONG WINAPI StandinMAPIFreeBuffer(void* P) {
  FreeBuffer(P);
  return 0;
}
void* WINAPI StandinMAPIGetDefaultMalloc() {
  IMalloc* m = nullptr;
  CoGetMalloc(1, &m);
  return m;
}
// Each row's values are freed first and then the row set, matching the separate root buffers that
// QueryRows and HrQueryAllRows allocate.
void WINAPI StandinFreeProws(SRowSet* Rows) {
  if (!Rows) return;
  for (ULONG i = 0; i < Rows->cRows; ++i) FreeBuffer(Rows->aRow[i].lpProps);
  FreeBuffer(Rows);
}
// As for rows: each entry's values are freed, and then the list itself.
void WINAPI StandinFreePadrlist(ADRLIST* List) {
  if (!List) return;
  for (ULONG i = 0; i < List->cEntries; ++i) FreeBuffer(List->aEntries[i].rgPropVals);
  FreeBuffer(List);
}

LONG WINAPI StandinHrQueryAllRows(IMAPITable* Table, SPropTagArray* Tags, SRestriction* Restriction, void*, LONG,
                                  SRowSet** Out) {
  if (HRESULT r = Enter("HrQueryAllRows"); FAILED(r)) return r;
  if (!Table || !Tags || !Out) return MAPI_E_INVALID_PARAMETER;
  // The table must be one of this library's. Unlike QueryRows, this returns only the asked tags,
  // filters with Passes and ignores the cursor.
  auto* t = static_cast<TTable*>(Table);
  std::vector<const TProps*> rows;
  for (const TProps& row : t->Rows)
    if (Passes(row, Restriction)) rows.push_back(&row);
  void* p = nullptr;
  Allocate(CbNewSRowSet(rows.size()), &p);
  auto* set = static_cast<SRowSet*>(p);
  set->cRows = static_cast<ULONG>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SRow& r = set->aRow[i];
    GetValues(*rows[i], Tags, &r.cValues, &r.lpProps);
  }
  *Out = set;
  return S_OK;
}

LONG WINAPI StandinOpenIMsgSession(void*, ULONG, void** Out) {
  *Out = new TMsgSess;
  return S_OK;
}
void WINAPI StandinCloseIMsgSession(void* S) { delete static_cast<TMsgSess*>(S); }

LONG WINAPI StandinOpenIMsgOnIStg(void* Session, void*, void*, void*, void*, void*, IStorage* Storage, void*, ULONG,
                                  ULONG, void** Out) {
  if (HRESULT r = Enter("OpenIMsgOnIStg"); FAILED(r)) return r;
  if (!Session || !Storage || !Out) return MAPI_E_INVALID_PARAMETER;
  auto* m = new TMessage;
  // A storage with a damaged property stream is refused as corrupt data, and the new message is
  // released.
  if (!m->LoadStorage(Storage)) {
    m->Release();
    return MAPI_E_CORRUPT_DATA;
  }
  *Out = static_cast<IMessage*>(m);
  return S_OK;
}
LONG WINAPI StandinGetAttribIMsgOnIStg(void*, void*, void**) { return MAPI_E_NO_SUPPORT; }

// The plain RTF of a compressed RTF stream, the CRC of the compressed form
// checked.
LONG WINAPI StandinWrapCompressedRTFStream(IStream* Compressed, ULONG, IStream** Out) {
  if (HRESULT r = Enter("WrapCompressedRTFStream"); FAILED(r)) return r;
  if (!Compressed || !Out) return MAPI_E_INVALID_PARAMETER;
  // The whole compressed stream is read before decoding, so the 1,000-byte reads of TStream make
  // no difference; DecompressRtf then checks the header sizes, the kind and the CRC.
  std::string data;
  char buf[4096];
  ULONG got = 0;
  while (SUCCEEDED(Compressed->Read(buf, sizeof buf, &got)) && got > 0) data.append(buf, got);
  std::string raw;
  // The plain RTF comes back in another TStream, which also hands out at most 1,000 bytes a read.
  if (!DecompressRtf(data, raw)) return MAPI_E_CORRUPT_DATA;
  *Out = new TStream(raw);
  return S_OK;
}

// Faults for the tests: the Number-th call of Call (counted from the last
// reset) runs Hook and, when Result is a failure, returns it (Text is the
// object's text for MAPI_E_EXTENDED_ERROR). Call "prop" makes the property
// of id Number read as the error Result. Call "" resets everything.
void WINAPI StandinMapiFault(const char* Call, int Number, LONG Result, const char* Text, THook Hook, void* Context) {
  const std::string call = Call ? Call : "";
  if (call.empty()) {
    g_faults.clear();
    g_counts.clear();
    g_errorProps.clear();
    g_lastText.clear();
    return;
  }
  if (call == "prop") {
    // Here Number is a property id, not a call count, and the error lasts until the next reset.
    g_errorProps[static_cast<ULONG>(Number)] = Result;
    return;
  }
  // Faults accumulate, and adding one leaves the call counts as they are.
  g_faults.push_back({call, Number, Result, Text ? Text : "", Hook, Context});
}

// "wab32.dll": the address book and the WAB object over the store; only
// the library built with the WAB export list offers it.
HRESULT WINAPI StandinWABOpen(LPADRBOOK* Book, LPWABOBJECT* Wab, void*, DWORD) {
  Record("WABOpen");
  if (HRESULT r = Enter("WABOpen"); FAILED(r)) return r;
  if (!Book || !Wab) return MAPI_E_INVALID_PARAMETER;
  // Without a store folder the WAB does not open.
  if (StoreDir().empty()) return MAPI_E_NOT_FOUND;
  *Book = new TAddrBook;
  *Wab = new TWabObject;
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}
