// Stand-in "rasapi32.dll": a scripted phone book for the dial-up tests. It
// answers the eight functions the product binds, checks the size field of
// every record it is given against the sizes the script expects, and keeps
// a transcript of the calls. Built without RasGetErrorStringA (PARTIAL) it
// stands for a library that lacks one of them.
//
// Script lines (fields separated by '|'):
//   sizes|<entry name>|<dial params>|<connection>|<status>
//   entry|<name>                  readable, nothing stored
//   entry|<name>|<user>|<password> stored credentials
//   entry|<name>|!                stored parameters cannot be read
//   dial|<name>|<code>,<code>...  results of successive dials (last repeats)
//   status|<name>|<state>,...     states of a dialled connection (last repeats)
//   linger|<n>                    a hung-up connection still answers n status
//                                 calls (-1: for ever)
//   external|<name>|<state>       a connection made by another program
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Error codes handed back to the caller; each function returns either 0 or one of these.
constexpr DWORD kInvalidHandle = 6;
constexpr DWORD kBufferTooSmall = 603;
constexpr DWORD kCannotOpenPhonebook = 621;
constexpr DWORD kCannotFindEntry = 623;
constexpr DWORD kInvalidSize = 632;
constexpr DWORD kStateConnected = 0x2000;
constexpr DWORD kStateDisconnected = 0x2001;

// Field offsets of the records, as the interface lays them out.
constexpr size_t kEntryNameAt = 4;               // entry-name record
// After the 4-byte size field and the 257-byte entry name come two 129-byte fields, so the user
// name starts at byte 519 and the password at 519 + 257 = 776.
constexpr size_t kDialEntryAt = 4;               // dial parameters
constexpr size_t kDialUserAt = 4 + 257 + 129 + 129;
constexpr size_t kDialPasswordAt = kDialUserAt + 257;
constexpr size_t kConnHandleAt = 4;              // connection record
constexpr size_t kConnEntryAt = 8;
constexpr size_t kStatusStateAt = 4;             // status record
constexpr size_t kStatusErrorAt = 8;

// With no dial or status line, an entry's first dial returns 0 and its connection reports
// connected. dialCount picks each dial's result from dials.
struct Entry {
  std::string name;
  bool readable = true;
  std::string user, password;
  std::vector<DWORD> dials{0};
  std::vector<DWORD> states{kStateConnected};
  size_t dialCount = 0;
};

// lingerLeft counts the status calls a hung-up connection still answers. A negative value never
// reaches 0, so such a connection answers for ever.
struct Connection {
  std::string name;
  bool dialled = false;   // made through RasDialA here
  bool listed = true;     // enumerated while up (a failed attempt is not)
  bool hungUp = false;
  int lingerLeft = 0;
  std::vector<DWORD> states;
  size_t statusCount = 0;
};

// sizes is indexed by record kind as CheckSize is called: 0 entry-name record, 1 dial parameters,
// 2 connection record, 3 status record. Handles are map keys counting up from nextHandle.
// StandinRasScript resets the whole of g.
struct State {
  DWORD sizes[4] = {264, 1060, 676, 288};
  std::vector<Entry> entries;
  int linger = 0;
  std::map<uintptr_t, Connection> connections;
  uintptr_t nextHandle = 0x5100;
  std::string transcript;
} g;

// vsnprintf cuts a line longer than 1023 characters; the transcript keeps only that prefix.
void Log(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  g.transcript += line;
  g.transcript += "\n";
}

// Empty fields are kept and at least one part is always returned: "a||b" gives "a", "", "b", and
// "" gives one empty part. So f[0] below always exists.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// strtoul with base 0 reads "0x2000" as hex and "5" as decimal; an empty or unparsable field
// becomes 0.
std::vector<DWORD> Codes(const std::string& s) {
  std::vector<DWORD> v;
  for (auto& c : Split(s, ',')) v.push_back(static_cast<DWORD>(std::strtoul(c.c_str(), nullptr, 0)));
  if (v.empty()) v.push_back(0);
  return v;
}

// Names compare without regard to case, and with duplicate names the first entry added wins.
Entry* FindEntry(const std::string& name) {
  for (auto& e : g.entries)
    if (_stricmp(e.name.c_str(), name.c_str()) == 0) return &e;
  return nullptr;
}

// The size field is copied out rather than dereferenced, so the record need not be aligned.
DWORD SizeOf(const void* record) {
  DWORD size;
  std::memcpy(&size, record, sizeof size);
  return size;
}

// A null record counts as size 0 and so is always logged as bad-size.
bool CheckSize(const char* fn, const void* record, int kind) {
  DWORD got = record ? SizeOf(record) : 0;
  if (got == g.sizes[kind]) return true;
  Log("bad-size %s %lu expected %lu", fn, (unsigned long)got, (unsigned long)g.sizes[kind]);
  return false;
}

// Reads at most max bytes, so a field without a terminating NUL stops at max.
std::string Text(const char* p, size_t max) { return std::string(p, strnlen(p, max)); }

// Copies at most max - 1 bytes and always writes the NUL, so a name longer than 256 characters is
// cut in a 257-byte field.
void Put(char* p, size_t max, const std::string& s) {
  size_t n = s.size() < max - 1 ? s.size() : max - 1;
  std::memcpy(p, s.data(), n);
  p[n] = '\0';
}

// Connections that RasEnumConnectionsA lists.
std::vector<std::pair<uintptr_t, Connection*>> Active() {
  // Failed dial attempts and hung-up connections are left out. External connections are kept,
  // since listed defaults to true.
  std::vector<std::pair<uintptr_t, Connection*>> v;
  for (auto& [h, c] : g.connections)
    if (c.listed && !c.hungUp) v.emplace_back(h, &c);
  return v;
}

}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI StandinRasScript(const char* script) {
  // Replaces all state, transcript and handles included, so each script starts a fresh run. A dial
  // or status line only affects an entry named on an earlier line, because FindEntry sees only
  // entries already added. Lines of any other shape are ignored.
  g = State{};
  std::string s = script ? script : "";
  for (auto& raw : Split(s, '\n')) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    auto f = Split(line, '|');
    if (f[0] == "sizes" && f.size() == 5) {
      for (int i = 0; i < 4; ++i) g.sizes[i] = std::strtoul(f[i + 1].c_str(), nullptr, 0);
    } else if (f[0] == "entry" && f.size() >= 2) {
      Entry e;
      e.name = f[1];
      // "entry|a|b" with three fields that are not "!" stays readable with no credentials.
      if (f.size() == 3 && f[2] == "!") e.readable = false;
      if (f.size() >= 4) {
        e.user = f[2];
        e.password = f[3];
      }
      g.entries.push_back(e);
    } else if (f[0] == "dial" && f.size() == 3) {
      if (Entry* e = FindEntry(f[1])) e->dials = Codes(f[2]);
    } else if (f[0] == "status" && f.size() == 3) {
      if (Entry* e = FindEntry(f[1])) e->states = Codes(f[2]);
    } else if (f[0] == "linger" && f.size() == 2) {
      g.linger = std::atoi(f[1].c_str());
    } else if (f[0] == "external" && f.size() == 3) {
      Connection c;
      c.name = f[1];
      c.states = Codes(f[2]);
      // External connections are not marked dialled, so StandinRasOpenHandles never counts them.
      g.connections[g.nextHandle++] = c;
    }
  }
}

__declspec(dllexport) const char* WINAPI StandinRasTranscript() { return g.transcript.c_str(); }

// Handles handed out by RasDialA and never hung up.
__declspec(dllexport) int WINAPI StandinRasOpenHandles() {
  int n = 0;
  for (auto& [h, c] : g.connections)
    if (c.dialled && !c.hungUp) ++n;
  return n;
}

__declspec(dllexport) DWORD WINAPI RasEnumEntriesA(LPCSTR reserved, LPCSTR phonebook, void* buffer,
                                                   LPDWORD bytes, LPDWORD count) {
  // Only the size field of the first record is checked. Example: three entries with size 264 need
  // 792 bytes; a caller offering 500 gets 603 back, with *bytes = 792 and *count = 3.
  if (!buffer || !bytes || !count || !CheckSize("RasEnumEntriesA", buffer, 0)) return kInvalidSize;
  DWORD need = static_cast<DWORD>(g.entries.size()) * g.sizes[0];
  Log("RasEnumEntriesA bytes=%lu need=%lu", (unsigned long)*bytes, (unsigned long)need);
  if (*bytes < need) {
    *bytes = need;
    *count = static_cast<DWORD>(g.entries.size());
    return kBufferTooSmall;
  }
  char* p = static_cast<char*>(buffer);
  for (size_t i = 0; i < g.entries.size(); ++i) {
    char* record = p + i * g.sizes[0];
    std::memcpy(record, &g.sizes[0], sizeof(DWORD));
    Put(record + kEntryNameAt, 257, g.entries[i].name);
  }
  *bytes = need;
  *count = static_cast<DWORD>(g.entries.size());
  return 0;
}

__declspec(dllexport) DWORD WINAPI RasGetEntryDialParamsA(LPCSTR phonebook, void* params, LPBOOL hasPassword) {
  if (!params || !CheckSize("RasGetEntryDialParamsA", params, 1)) return kInvalidSize;
  char* p = static_cast<char*>(params);
  std::string name = Text(p + kDialEntryAt, 257);
  Entry* e = FindEntry(name);
  Log("RasGetEntryDialParamsA entry=%s", name.c_str());
  // An unknown entry is reported before an unreadable one.
  if (!e) return kCannotFindEntry;
  if (!e->readable) return kCannotOpenPhonebook;
  Put(p + kDialUserAt, 257, e->user);
  Put(p + kDialPasswordAt, 257, e->password);
  if (hasPassword) *hasPassword = !e->password.empty();
  return 0;
}

__declspec(dllexport) DWORD WINAPI RasSetEntryDialParamsA(LPCSTR phonebook, void* params, BOOL removePassword) {
  if (!params || !CheckSize("RasSetEntryDialParamsA", params, 1)) return kInvalidSize;
  char* p = static_cast<char*>(params);
  Entry* e = FindEntry(Text(p + kDialEntryAt, 257));
  if (!e) return kCannotFindEntry;
  // Storing parameters makes an entry marked "!" readable from then on.
  e->readable = true;
  e->user = Text(p + kDialUserAt, 257);
  e->password = removePassword ? std::string() : Text(p + kDialPasswordAt, 257);
  Log("RasSetEntryDialParamsA entry=%s", e->name.c_str());
  return 0;
}

__declspec(dllexport) DWORD WINAPI RasDialA(void* extensions, LPCSTR phonebook, void* params, DWORD notifierType,
                                            LPVOID notifier, HANDLE* connection) {
  if (!params || !connection || !CheckSize("RasDialA", params, 1)) return kInvalidSize;
  char* p = static_cast<char*>(params);
  std::string name = Text(p + kDialEntryAt, 257);
  Entry* e = FindEntry(name);
  DWORD result = kCannotFindEntry;
  std::vector<DWORD> states{kStateDisconnected};
  if (e) {
    // Example: with "dial|x|5,0", the first dial returns 5 and the second and every later dial
    // return 0.
    result = e->dials[e->dialCount < e->dials.size() ? e->dialCount : e->dials.size() - 1];
    ++e->dialCount;
    // Only a successful dial takes the scripted states; a failed one always reports disconnected.
    if (result == 0) states = e->states;
  }
  // As the service does, even a failed attempt gets a handle.
  uintptr_t h = g.nextHandle++;
  Connection c;
  c.name = name;
  c.dialled = true;
  // A failed attempt keeps a handle that must still be hung up but is never enumerated.
  c.listed = result == 0;
  c.states = states;
  g.connections[h] = c;
  *connection = reinterpret_cast<HANDLE>(h);
  Log("RasDialA entry=%s user=%s password=%s notifier=%s -> %lu handle=%lx", name.c_str(),
      Text(p + kDialUserAt, 257).c_str(), Text(p + kDialPasswordAt, 257).c_str(),
      notifier ? "set" : "none", (unsigned long)result, (unsigned long)h);
  return result;
}

__declspec(dllexport) DWORD WINAPI RasHangUpA(HANDLE connection) {
  auto it = g.connections.find(reinterpret_cast<uintptr_t>(connection));
  DWORD r = 0;
  // A handle that is unknown, or hung up with its linger used up, gives error 6. Hanging up again
  // while linger is left returns 0 and does not restart the count.
  if (it == g.connections.end() || (it->second.hungUp && it->second.lingerLeft == 0)) {
    r = kInvalidHandle;
  } else if (!it->second.hungUp) {
    it->second.hungUp = true;
    it->second.lingerLeft = g.linger;
  }
  Log("RasHangUpA handle=%lx -> %lu", (unsigned long)reinterpret_cast<uintptr_t>(connection), (unsigned long)r);
  return r;
}

__declspec(dllexport) DWORD WINAPI RasGetConnectStatusA(HANDLE connection, void* status) {
  if (!status || !CheckSize("RasGetConnectStatusA", status, 3)) return kInvalidSize;
  uintptr_t h = reinterpret_cast<uintptr_t>(connection);
  auto it = g.connections.find(h);
  if (it == g.connections.end() || (it->second.hungUp && it->second.lingerLeft == 0)) {
    Log("RasGetConnectStatusA handle=%lx -> %lu", (unsigned long)h, (unsigned long)kInvalidHandle);
    return kInvalidHandle;
  }
  Connection& c = it->second;
  DWORD state;
  if (c.hungUp) {
    // Example: with "linger|2", two status calls after hang-up report disconnected and the third
    // returns 6.
    if (c.lingerLeft > 0) --c.lingerLeft;
    state = kStateDisconnected;
  } else {
    // States advance one per call and the last one repeats, as the dial results do.
    state = c.states[c.statusCount < c.states.size() ? c.statusCount : c.states.size() - 1];
    ++c.statusCount;
  }
  char* p = static_cast<char*>(status);
  std::memcpy(p + kStatusStateAt, &state, sizeof state);
  // The error field is always written as 0, even for a disconnected state.
  DWORD error = 0;
  std::memcpy(p + kStatusErrorAt, &error, sizeof error);
  Log("RasGetConnectStatusA handle=%lx -> 0 state=%lx", (unsigned long)h, (unsigned long)state);
  return 0;
}

__declspec(dllexport) DWORD WINAPI RasEnumConnectionsA(void* buffer, LPDWORD bytes, LPDWORD count) {
  // As in RasEnumEntriesA, only the first record's size is checked and a short buffer returns 603
  // with the bytes and count needed.
  if (!buffer || !bytes || !count || !CheckSize("RasEnumConnectionsA", buffer, 2)) return kInvalidSize;
  auto active = Active();
  DWORD need = static_cast<DWORD>(active.size()) * g.sizes[2];
  Log("RasEnumConnectionsA bytes=%lu need=%lu", (unsigned long)*bytes, (unsigned long)need);
  if (*bytes < need) {
    *bytes = need;
    *count = static_cast<DWORD>(active.size());
    return kBufferTooSmall;
  }
  char* p = static_cast<char*>(buffer);
  for (size_t i = 0; i < active.size(); ++i) {
    char* record = p + i * g.sizes[2];
    std::memcpy(record, &g.sizes[2], sizeof(DWORD));
    HANDLE h = reinterpret_cast<HANDLE>(active[i].first);
    // The handle is copied at its full pointer size after the size field.
    std::memcpy(record + kConnHandleAt, &h, sizeof h);
    Put(record + kConnEntryAt, 257, active[i].second->name);
  }
  *bytes = need;
  *count = static_cast<DWORD>(active.size());
  return 0;
}

#if !defined(STANDIN_PARTIAL)
__declspec(dllexport) DWORD WINAPI RasGetErrorStringA(UINT code, LPSTR text, DWORD size) {
  // An empty or null buffer gives 87. Otherwise snprintf cuts the message to size - 1 characters
  // and returns 0.
  if (!text || size == 0) return 87;
  snprintf(text, size, "Stand-in error %u", code);
  return 0;
}
#endif

}  // extern "C"
