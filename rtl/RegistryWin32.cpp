/*
 * Wraps the Win32 registry in the TRegKey interface. TWin32Registry::OpenRoot hands out a
 * TWin32Key over one of four predefined root handles, and each key's Open yields child keys that
 * own and close their own handles. Paths pass through CleanPath before reaching the ANSI calls,
 * and values move as raw byte strings tagged with their registry type. Value and sub-key names are
 * listed by one shared template. The store returned by Win32Registry is a single function-local
 * static.
 */
#include "rtl/RegistryWin32.h"

#include <windows.h>

namespace sievra {

namespace {

// Any value outside the three named cases, CurrentUser included, maps to HKEY_CURRENT_USER.
HKEY RootHandle(TRootKey root) {
  switch (root) {
    case TRootKey::LocalMachine: return HKEY_LOCAL_MACHINE;
    case TRootKey::ClassesRoot: return HKEY_CLASSES_ROOT;
    case TRootKey::Users: return HKEY_USERS;
    case TRootKey::CurrentUser:
    default: return HKEY_CURRENT_USER;
  }
}

// The registry functions take paths without leading or doubled backslashes.
std::string CleanPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Holds one registry handle; owned_ says whether the destructor closes it, and it is false for the
// predefined roots from OpenRoot.
class TWin32Key : public TRegKey {
public:
  TWin32Key(HKEY h, bool owned) : h_(h), owned_(owned) {}
  ~TWin32Key() override {
    if (owned_) RegCloseKey(h_);
  }
  TWin32Key(const TWin32Key&) = delete;
  TWin32Key& operator=(const TWin32Key&) = delete;

  std::unique_ptr<TRegKey> Open(std::string_view path, bool create, bool readOnly) override {
    std::string sub = CleanPath(path);
    // Read-only opens ask only for KEY_READ; the others ask for KEY_ALL_ACCESS, which fails where
    // the caller lacks full rights to the key.
    REGSAM access = readOnly ? KEY_READ : KEY_ALL_ACCESS;
    HKEY result = nullptr;
    LONG rc;
    // create is ignored for read-only opens, so a missing key there yields nullptr instead of
    // being made.
    if (create && !readOnly) {
      DWORD disposition = 0;
      rc = RegCreateKeyExA(h_, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &result, &disposition);
    } else {
      rc = RegOpenKeyExA(h_, sub.c_str(), 0, access, &result);
    }
    if (rc != ERROR_SUCCESS || !result) return nullptr;
    // An empty path may hand back the predefined key itself, which is never closed.
    return std::make_unique<TWin32Key>(result, result != h_);
  }

  bool QueryValue(std::string_view name, uint32_t& type, std::string* data) override {
    std::string n(name);
    DWORD t = 0, size = 0;
    // The first call passes no buffer and learns the type and size; with data null the method
    // stops there, reporting only that the value exists and its type.
    LONG rc = RegQueryValueExA(h_, n.c_str(), nullptr, &t, nullptr, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
    type = t;
    if (!data) return true;
    // The value may grow between the two calls; ask again until it fits.
    for (int attempt = 0; attempt < 8; ++attempt) {
      data->assign(size, '\0');
      DWORD got = size;
      rc = RegQueryValueExA(h_, n.c_str(), nullptr, &t,
                            got ? reinterpret_cast<BYTE*>(data->data()) : nullptr, &got);
      if (rc == ERROR_SUCCESS) {
        type = t;
        data->resize(got);
        return true;
      }
      if (rc != ERROR_MORE_DATA) return false;
      // Takes the size the failed call reported if it grew, else doubles and adds 16, so 100
      // becomes 216; after eight tries the method gives up with false.
      size = got > size ? got : size * 2 + 16;
    }
    return false;
  }

  bool SetValue(std::string_view name, uint32_t type, std::string_view data) override {
    std::string n(name);
    // The bytes go in unchanged with data.size() as their count; no terminator is added here.
    return RegSetValueExA(h_, n.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

  bool DeleteValue(std::string_view name) override {
    std::string n(name);
    return RegDeleteValueA(h_, n.c_str()) == ERROR_SUCCESS;
  }

  // The named key itself goes: a link is deleted as a link, its target stays.
  bool DeleteSubKey(std::string_view name) override {
    std::string n = CleanPath(name);
    if (n.empty()) return false;
    using TNtDeleteKey = LONG(WINAPI*)(HANDLE);
    // NtDeleteKey is looked up once, on the first call, and kept for the process; when ntdll has
    // no such export every delete returns false.
    static const auto deleteKey = reinterpret_cast<TNtDeleteKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    if (!deleteKey) return false;
    HKEY key = nullptr;
    // REG_OPTION_OPEN_LINK opens the link key itself and not its target, and DELETE is the only
    // right asked for.
    if (RegOpenKeyExA(h_, n.c_str(), REG_OPTION_OPEN_LINK, DELETE, &key) != ERROR_SUCCESS || !key) return false;
    LONG status = deleteKey(key);
    RegCloseKey(key);
    // NtDeleteKey returns an NTSTATUS, where 0 means success.
    return status == 0;
  }

  bool IsLink(std::string_view name) override {
    std::string n = CleanPath(name);
    if (n.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(h_, n.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS || !key)
      return false;
    DWORD type = 0;
    // Only the type is read, with no buffer.
    LONG rc = RegQueryValueExA(key, "SymbolicLinkValue", nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    return (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && type == REG_LINK;
  }

  std::vector<std::string> ValueNames() override { return Names(RegEnumValueA); }

  std::vector<std::string> SubKeyNames() override {
    // Adapts RegEnumKeyExA to the eight-argument shape of RegEnumValueA so both go through Names;
    // the extra arguments are dropped.
    return Names([](HKEY h, DWORD i, LPSTR name, LPDWORD len, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
      return RegEnumKeyExA(h, i, name, len, nullptr, nullptr, nullptr, nullptr);
    });
  }

  bool Counts(size_t& subKeys, size_t& values) override {
    DWORD keys = 0, vals = 0;
    // Both counts come from one RegQueryInfoKeyA call; on failure neither output is touched.
    if (RegQueryInfoKeyA(h_, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &vals, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    subKeys = keys;
    values = vals;
    return true;
  }

private:
  // Lists value or sub-key names with one enumerator, growing the name buffer
  // when a name does not fit (up to 64 KB).
  template <class Enum>
  std::vector<std::string> Names(Enum enumerate) {
    std::vector<std::string> names;
    std::string buf(256, '\0');
    // i is the registry's enumeration index; the loop ends at the first code other than success,
    // normally ERROR_NO_MORE_ITEMS.
    for (DWORD i = 0;; ++i) {
      DWORD len = static_cast<DWORD>(buf.size());
      LONG rc = enumerate(h_, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
      // A name too long for the buffer doubles it (256, 512, ... up to 65536) and retries the same
      // index by undoing the loop's increment.
      if (rc == ERROR_MORE_DATA && buf.size() < 65536) {
        buf.assign(buf.size() * 2, '\0');
        --i;
        continue;
      }
      if (rc != ERROR_SUCCESS) break;
      // len comes back as the name's length without its terminator, so only the name is copied.
      names.emplace_back(buf.data(), len);
    }
    return names;
  }

  HKEY h_;
  bool owned_;
};

}  // namespace

std::unique_ptr<TRegKey> TWin32Registry::OpenRoot(TRootKey root) {
  // Root handles are predefined, so the key does not own them and never closes them.
  return std::make_unique<TWin32Key>(RootHandle(root), false);
}

TRegistryStore& Win32Registry() {
  // One instance for the process, built on first use; C++ makes that first initialisation
  // thread-safe.
  static TWin32Registry store;
  return store;
}

}  // namespace sievra
