/*
 * Binds the Remote Access Service's ANSI functions from a library at run time and drives them
 * through fixed-layout records whose size fields are chosen per system version. Available loads
 * the library once, fills the four record sizes and keeps the function table; every other method
 * calls it first and answers RasErrorUnavailable, false or empty text when binding failed.
 * ReadEntries fills Entries, which GetEntryCredentials and Dial index by position, so it must run
 * before them. Dial keeps its handle in Connection for HangUp and IsDialed; ReadConnections fills
 * Connections and ConnectionHandles, which IsConnected reads.
 */
#include "access/SvcRAS.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "rtl/Platform.h"
#include "core/SvcSystem.h"

namespace sievra {

namespace {

// The service's records in their largest form; shorter systems read only
// the first dwSize bytes, and arrays of records step by dwSize.
constexpr int MaxEntryName = 256;
constexpr int MaxPhoneNumber = 128;
constexpr int MaxCallbackNumber = 128;
constexpr int MaxUserName = 256;
constexpr int MaxPassword = 256;
constexpr int MaxDomain = 15;
constexpr int MaxDeviceType = 16;
constexpr int MaxDeviceName = 128;
constexpr int MaxPath = 260;

// One entry of the phone-book listing; ReadEntries reads only szEntryName from each record,
// stepping by EntryNameSize rather than by sizeof.
struct RasEntryNameRecord {
  DWORD dwSize;
  char szEntryName[MaxEntryName + 1];
  // From NT 5.0 on:
  DWORD dwFlags;
  char szPhonebookPath[MaxPath + 1];
};

// Passed both to read an entry's stored credentials and to dial; dwSize carries DialParamsSize, so
// a system that expects the shorter form never reads dwSubEntry or dwCallbackId.
struct RasDialParamsRecord {
  DWORD dwSize;
  char szEntryName[MaxEntryName + 1];
  char szPhoneNumber[MaxPhoneNumber + 1];
  char szCallbackNumber[MaxCallbackNumber + 1];
  char szUserName[MaxUserName + 1];
  char szPassword[MaxPassword + 1];
  char szDomain[MaxDomain + 1];
  // NT only:
  DWORD dwSubEntry;
  ULONG_PTR dwCallbackId;
};

// Only hrasconn and szEntryName are read from it, each at its offset inside a record that starts
// every ConnectionSize bytes.
struct RasConnectionRecord {
  DWORD dwSize;
  HANDLE hrasconn;
  char szEntryName[MaxEntryName + 1];
  char szDeviceType[MaxDeviceType + 1];
  char szDeviceName[MaxDeviceName + 1];
  // NT only:
  char szPhonebook[MaxPath];
  DWORD dwSubEntry;
  // From NT 5.0 on:
  GUID guidEntry;
};

// Only rasconnstate is read; StatusSize in dwSize tells the service how much of the record it may
// fill.
struct RasStatusRecord {
  DWORD dwSize;
  DWORD rasconnstate;
  DWORD dwError;
  char szDeviceType[MaxDeviceType + 1];
  char szDeviceName[MaxDeviceName + 1];
  // NT only:
  char szPhoneNumber[MaxPhoneNumber + 1];
};

// These asserts pin the byte layout that RasRecordSizes relies on: the full NT 5.0 sizes equal
// sizeof, and the shorter NT sizes of 264 and 676 equal the offsets of dwFlags and guidEntry. The
// numbers hold for a build in which HANDLE and ULONG_PTR take four bytes.
static_assert(sizeof(RasEntryNameRecord) == 532 && offsetof(RasEntryNameRecord, dwFlags) == 264);
static_assert(sizeof(RasDialParamsRecord) == 1060 && offsetof(RasDialParamsRecord, dwSubEntry) == 1052);
static_assert(sizeof(RasConnectionRecord) == 692 && offsetof(RasConnectionRecord, guidEntry) == 676);
static_assert(offsetof(RasConnectionRecord, szPhonebook) == 411);
static_assert(sizeof(RasStatusRecord) == 288 && offsetof(RasStatusRecord, szPhoneNumber) == 158);

using RasEnumEntriesFn = DWORD(WINAPI*)(LPCSTR, LPCSTR, void*, LPDWORD, LPDWORD);
using RasDialFn = DWORD(WINAPI*)(void*, LPCSTR, void*, DWORD, LPVOID, HANDLE*);
using RasHangUpFn = DWORD(WINAPI*)(HANDLE);
using RasEnumConnectionsFn = DWORD(WINAPI*)(void*, LPDWORD, LPDWORD);
using RasGetConnectStatusFn = DWORD(WINAPI*)(HANDLE, void*);
using RasGetEntryDialParamsFn = DWORD(WINAPI*)(LPCSTR, void*, LPBOOL);
using RasSetEntryDialParamsFn = DWORD(WINAPI*)(LPCSTR, void*, BOOL);
using RasGetErrorStringFn = DWORD(WINAPI*)(UINT, LPSTR, DWORD);

// Copies s into a fixed field, cut to the field's length.
template <size_t N>
void PutField(char (&field)[N], const std::string& s) {
  // Cuts to N - 1 bytes to leave room for the terminator; a 300-character name put into
  // szEntryName (257 bytes) keeps its first 256.
  size_t n = std::min(s.size(), N - 1);
  std::memcpy(field, s.data(), n);
  field[n] = '\0';
}

std::string FieldText(const char* field, size_t max) {
  // strnlen stops at max, so a field that fills its array without a terminator still yields at
  // most max characters.
  return std::string(field, strnlen(field, max));
}

// The service reads the record size from the first four bytes of the buffer; only the first record
// needs it, even when the buffer holds several.
void SetRecordSize(std::vector<char>& buffer, uint32_t size) {
  DWORD s = size;
  std::memcpy(buffer.data(), &s, sizeof s);
}

}  // namespace

// Owns the loaded module: destroying a binding that failed half-way, or the object's binding,
// frees the library.
struct TRAS::TBinding {
  HMODULE Module = nullptr;
  RasEnumEntriesFn EnumEntries = nullptr;
  RasDialFn Dial = nullptr;
  RasHangUpFn HangUp = nullptr;
  RasEnumConnectionsFn EnumConnections = nullptr;
  RasGetConnectStatusFn GetConnectStatus = nullptr;
  RasGetEntryDialParamsFn GetEntryDialParams = nullptr;
  RasSetEntryDialParamsFn SetEntryDialParams = nullptr;
  RasGetErrorStringFn GetErrorString = nullptr;
  ~TBinding() {
    if (Module) FreeLibrary(Module);
  }
};

// Chooses the size each record's dwSize must carry: NT 5.0 gets the full records, NT 4 stops the
// entry-name record at dwFlags (264) and the connection record at guidEntry (676), and other
// systems get the shortest forms.
TRasRecordSizes RasRecordSizes(bool isWinNT, bool isWin2000) {
  if (isWinNT && isWin2000) return {532, 1060, 692, 288};
  if (isWinNT) return {264, 1060, 676, 288};
  return {264, 1052, 412, 160};
}

TRAS::TRAS(std::string libraryName) : libraryName_(std::move(libraryName)) {}

TRAS::~TRAS() = default;

bool TRAS::Available() {
  // Binding is tried once only; after a failure every later call answers false without loading
  // again.
  if (tried_) return binding_ != nullptr;
  tried_ = true;
  // The record sizes are set before the library is loaded, so they hold even when it is missing.
  TRasRecordSizes sizes = RasRecordSizes(IsWinNT(), IsWin2000());
  EntryNameSize = sizes.EntryName;
  DialParamsSize = sizes.DialParams;
  ConnectionSize = sizes.Connection;
  StatusSize = sizes.Status;

  auto b = std::make_unique<TBinding>();
  b->Module = LoadLibraryA(libraryName_.c_str());
  if (!b->Module) return false;
  // Looks up one export and casts it to the exact pointer type of the field it fills; a missing
  // name leaves the field null.
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
        reinterpret_cast<void*>(GetProcAddress(b->Module, name)));
    return fn != nullptr;
  };
  // Each bind call comes before "&& all", so every name is looked up even after one is missing,
  // and all ends true only when all eight were found.
  bool all = bind(b->EnumEntries, "RasEnumEntriesA");
  all = bind(b->Dial, "RasDialA") && all;
  all = bind(b->HangUp, "RasHangUpA") && all;
  all = bind(b->EnumConnections, "RasEnumConnectionsA") && all;
  all = bind(b->GetConnectStatus, "RasGetConnectStatusA") && all;
  all = bind(b->GetEntryDialParams, "RasGetEntryDialParamsA") && all;
  all = bind(b->SetEntryDialParams, "RasSetEntryDialParamsA") && all;
  all = bind(b->GetErrorString, "RasGetErrorStringA") && all;
  // Returning here drops b, and its destructor frees the module.
  if (!all) return false;  // the library counts as missing
  binding_ = std::move(b);
  return true;
}

int TRAS::ReadEntries() {
  if (!Available()) return RasErrorUnavailable;
  // The first call offers room for exactly one record; with more entries the service answers
  // RasErrorBufferTooSmall and sets bytes to the size it needs.
  std::vector<char> buffer(EntryNameSize, 0);
  SetRecordSize(buffer, EntryNameSize);
  DWORD bytes = EntryNameSize, count = 0;
  DWORD r = binding_->EnumEntries(nullptr, nullptr, buffer.data(), &bytes, &count);
  if (r == RasErrorBufferTooSmall) {
    // For example, bytes 1596 with EntryNameSize 532 gives a buffer of three records; max keeps
    // the buffer at least one record long.
    buffer.assign(std::max<size_t>(bytes, EntryNameSize), 0);
    SetRecordSize(buffer, EntryNameSize);
    bytes = static_cast<DWORD>(buffer.size());
    count = 0;
    r = binding_->EnumEntries(nullptr, nullptr, buffer.data(), &bytes, &count);
  }
  if (r == 0) {
    // Entries is replaced only on success; after an error it keeps the names from the last good
    // read.
    Entries.Clear();
    // count is clamped to the records that actually fit, so a count larger than the buffer can
    // never drive reads past its end.
    size_t n = std::min<size_t>(count, buffer.size() / EntryNameSize);
    for (size_t i = 0; i < n; ++i) {
      const char* name = buffer.data() + i * EntryNameSize + offsetof(RasEntryNameRecord, szEntryName);
      Entries.Add(FieldText(name, MaxEntryName));
    }
  }
  return static_cast<int>(r);
}

bool TRAS::GetEntryCredentials(int index, std::string& userName, std::string& password) {
  userName.clear();
  password.clear();
  // index is a position in Entries, so ReadEntries must have filled it first.
  if (!Available() || index < 0 || static_cast<size_t>(index) >= Entries.Count()) return false;
  RasDialParamsRecord params{};
  params.dwSize = DialParamsSize;
  PutField(params.szEntryName, Entries[index]);
  BOOL hasPassword = FALSE;
  DWORD r = binding_->GetEntryDialParams(nullptr, &params, &hasPassword);
  if (r == 0) {
    userName = FieldText(params.szUserName, MaxUserName);
    password = FieldText(params.szPassword, MaxPassword);
  }
  // The record's copy of the password is wiped on every path; the text already copied into
  // password stays with the caller.
  SecureZeroMemory(params.szPassword, sizeof params.szPassword);
  return r == 0;
}

int TRAS::Dial(int index, const std::string& userName, const std::string& password) {
  if (!Available()) return RasErrorUnavailable;
  if (index < 0 || static_cast<size_t>(index) >= Entries.Count()) return RasErrorCannotFindEntry;
  // A connection dialled earlier and never hung up would be orphaned by a
  // new handle: nothing could hang it up any more.
  if (Connection) HangUp();

  std::string storedUser, storedPassword;
  // Each field is taken separately: with stored user "a" and no stored password, and given ("b",
  // "p"), the dial uses "a" and "p".
  if (GetEntryCredentials(index, storedUser, storedPassword)) {
    UserName = storedUser.empty() ? userName : storedUser;
    Password = storedPassword.empty() ? password : storedPassword;
  } else {
    UserName = userName;
    Password = password;
  }
  // Wipes the local copy of the stored password once it has been copied into Password.
  SecureZeroMemory(storedPassword.data(), storedPassword.size());

  RasDialParamsRecord params{};
  params.dwSize = DialParamsSize;
  PutField(params.szEntryName, Entries[index]);
  PutField(params.szUserName, UserName);
  PutField(params.szPassword, Password);
  HANDLE handle = nullptr;
  // The null notifier makes the service dial synchronously, so this call returns only when the
  // attempt has ended.
  DWORD r = binding_->Dial(nullptr, nullptr, &params, 0, nullptr, &handle);
  SecureZeroMemory(params.szPassword, sizeof params.szPassword);
  // Stored even when dialling failed, because the service may have handed out a handle that still
  // has to be released.
  Connection = reinterpret_cast<uintptr_t>(handle);
  // Lets the program handle the window messages that queued up during the blocking dial.
  Platform().ProcessMessages();
  // A failed attempt still holds a handle (and the port): release it now.
  if (r != 0 && Connection) HangUp();
  return static_cast<int>(r);
}

int TRAS::HangUp() {
  // With nothing dialled there is nothing to release, and the answer is 0.
  if (!Connection) return 0;
  uintptr_t handle = Connection;
  // Cleared first: messages handled while waiting may dial or hang up again.
  Connection = 0;
  // When binding has failed the handle is dropped without a call, since nothing is left that could
  // release it.
  if (!Available()) return RasErrorUnavailable;
  DWORD r = binding_->HangUp(reinterpret_cast<HANDLE>(handle));
  // The port is free only once the status can no longer be read; an invalid
  // handle (or any other failure) ends the wait.
  uint32_t start = Platform().TickCount();
  uint32_t state = 0;
  while (ConnectionState(handle, state)) {
    // The wait also ends when the program is shutting down, so closing it is never held up for the
    // full timeout.
    if (Platform().TickCount() - start >= HangUpTimeout || Platform().Terminating()) break;
    PumpAndSleep(10);
  }
  return static_cast<int>(r);
}

// result, when given, receives the service's code, or RasErrorUnavailable when there is no binding
// or the handle is 0.
bool TRAS::ConnectionState(uintptr_t handle, uint32_t& state, int* result) {
  state = 0;
  if (!Available() || !handle) {
    if (result) *result = RasErrorUnavailable;
    return false;
  }
  RasStatusRecord status{};
  status.dwSize = StatusSize;
  DWORD r = binding_->GetConnectStatus(reinterpret_cast<HANDLE>(handle), &status);
  if (result) *result = static_cast<int>(r);
  if (r != 0) return false;
  state = status.rasconnstate;
  return true;
}

bool TRAS::IsConnected() {
  // Connections are re-read every time, and only the first listed connection is checked; a failed
  // read counts as not connected.
  if (ReadConnections() != 0 || Connections.Empty()) return false;
  uint32_t state = 0;
  return ConnectionState(ConnectionHandles[0], state) && state == RasStateConnected;
}

bool TRAS::IsDialed() {
  uint32_t state = 0;
  // A zero Connection short-circuits, so no status call is made for a handle that was never
  // dialled.
  return Connection && ConnectionState(Connection, state) && state == RasStateConnected;
}

int TRAS::ReadConnections() {
  if (!Available()) return RasErrorUnavailable;
  // Both lists are emptied before the call, so after an error they hold no stale connections.
  Connections.Clear();
  std::fill(std::begin(ConnectionHandles), std::end(ConnectionHandles), 0);
  std::vector<char> buffer(ConnectionSize, 0);
  SetRecordSize(buffer, ConnectionSize);
  DWORD bytes = ConnectionSize, count = 0;
  DWORD r = binding_->EnumConnections(buffer.data(), &bytes, &count);
  // Either code is retried once with a buffer of the size the service reported; any other error is
  // returned as it stands.
  if (r == RasErrorBufferTooSmall || r == RasErrorNotEnoughMemory) {
    buffer.assign(std::max<size_t>(bytes, ConnectionSize), 0);
    SetRecordSize(buffer, ConnectionSize);
    bytes = static_cast<DWORD>(buffer.size());
    count = 0;
    r = binding_->EnumConnections(buffer.data(), &bytes, &count);
  }
  if (r == 0) {
    // The third bound keeps i inside ConnectionHandles, which has RasMaxConnections slots.
    size_t n = std::min<size_t>({count, buffer.size() / ConnectionSize, size_t{RasMaxConnections}});
    for (size_t i = 0; i < n; ++i) {
      const char* record = buffer.data() + i * ConnectionSize;
      HANDLE handle;
      // Each record starts at a byte offset inside a char buffer, so memcpy reads the handle
      // without assuming it is aligned.
      std::memcpy(&handle, record + offsetof(RasConnectionRecord, hrasconn), sizeof handle);
      Connections.Add(FieldText(record + offsetof(RasConnectionRecord, szEntryName), MaxEntryName));
      ConnectionHandles[i] = reinterpret_cast<uintptr_t>(handle);
    }
  }
  return static_cast<int>(r);
}

std::string TRAS::ErrorText(int code) {
  if (!Available()) return {};
  char text[512] = {};
  // A non-zero result means the service has no text for the code, and the empty string is
  // returned.
  if (binding_->GetErrorString(static_cast<UINT>(code), text, sizeof text) != 0) return {};
  // sizeof text - 1 bounds the scan even if the service fills all 512 bytes without a terminator.
  return FieldText(text, sizeof text - 1);
}

// A function-local static: built on the first call, then shared by every caller and bound to the
// library TRAS uses by default.
TRAS& RAS() {
  static TRAS ras;
  return ras;
}

}  // namespace sievra
