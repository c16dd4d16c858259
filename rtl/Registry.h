// The registry classes of the class layer. Portable: a registry store hands
// out open keys (TRegKey); TRegistry works on one current key of a store with
// typed reads and writes. The Win32 store (RegistryWin32.h) reaches the real
// registry; TMemoryRegistry keeps a tree in memory for tests.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"

namespace sievra {

// The predefined root keys the program uses.
enum class TRootKey { CurrentUser, LocalMachine, ClassesRoot, Users };

// Raw value types, numbered as the registry numbers them.
enum TRegValueType : uint32_t {
  rvNone = 0,
  rvString = 1,
  rvExpandString = 2,
  rvBinary = 3,
  rvInteger = 4,
  rvMultiString = 7,
};

// The value kinds TRegistry tells apart; every other raw type is rdUnknown.
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  uint32_t RawType = rvNone;
  int DataSize = 0;  // bytes, a string's terminating NUL included
};

// One open key of a store. Names are compared without regard to case, as the
// registry does. Paths are relative and separated by backslashes.
class TRegKey {
public:
  virtual ~TRegKey() = default;
  // The key at path below this one; missing keys are created when create is
  // set. nullptr when the key does not exist or cannot be opened or created.
  virtual std::unique_ptr<TRegKey> Open(std::string_view path, bool create, bool readOnly) = 0;
  // Type and raw bytes of a value; false when it does not exist.
  virtual bool QueryValue(std::string_view name, uint32_t& type, std::string* data) = 0;
  virtual bool SetValue(std::string_view name, uint32_t type, std::string_view data) = 0;
  virtual bool DeleteValue(std::string_view name) = 0;
  // Deletes the direct sub-key name, which must have no sub-keys of its own;
  // a link is deleted itself, never the key it leads to.
  virtual bool DeleteSubKey(std::string_view name) = 0;
  // The direct sub-key name is a link to another key (whose contents are
  // not this tree's).
  virtual bool IsLink(std::string_view name);
  // Value names in the store's own order (the memory store: as first
  // written); sub-key names in name order.
  virtual std::vector<std::string> ValueNames() = 0;
  virtual std::vector<std::string> SubKeyNames() = 0;
  // The numbers of sub-keys and values the key reports of itself, against
  // which a listing can be checked; false when they cannot be had.
  virtual bool Counts(size_t& subKeys, size_t& values);
};

class TRegistryStore {
public:
  virtual ~TRegistryStore() = default;
  virtual std::unique_ptr<TRegKey> OpenRoot(TRootKey root) = 0;
};

// Raised by TRegistry's typed reads and writes.
class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

// A registry with one current key, as the component library's class: OpenKey
// makes a key current, the value operations work on it. A key path starting
// with "\" is taken from the root key, any other from the current key.
class TRegistry {
public:
  explicit TRegistry(TRegistryStore& store, TRootKey root = TRootKey::CurrentUser);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry();

  TRootKey RootKey() const { return root_; }
  void SetRootKey(TRootKey root);  // closes the current key

  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool HasCurrentKey() const { return current_ != nullptr; }
  // The current key's path from the root, without leading backslash.
  const std::string& CurrentPath() const { return path_; }

  bool KeyExists(std::string_view key);
  // Deletes the key with all its sub-keys; false when it does not exist or
  // could not be removed.
  bool DeleteKey(std::string_view key);
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();
  bool HasSubKeys();

  bool ValueExists(std::string_view name);
  bool GetDataInfo(std::string_view name, TRegDataInfo& info);
  TRegDataType GetDataType(std::string_view name);  // rdUnknown when missing
  int GetDataSize(std::string_view name);           // -1 when missing
  bool DeleteValue(std::string_view name);

  // Typed reads raise ERegistryException when the value is missing or is not
  // of the type (and, for integers and dates, the size) they read.
  int32_t ReadInteger(std::string_view name);
  bool ReadBool(std::string_view name);
  std::string ReadString(std::string_view name);  // string or expandable string
  double ReadDateTime(std::string_view name);     // 8-byte binary double
  // Copies a binary value into buffer; raises when it is larger than size.
  size_t ReadBinaryData(std::string_view name, void* buffer, size_t size);
  std::string ReadBinary(std::string_view name);  // a binary value of any size

  // Typed writes raise ERegistryException when the value cannot be written.
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value);
  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  void WriteDateTime(std::string_view name, double value);
  void WriteBinaryData(std::string_view name, const void* buffer, size_t size);

private:
  TRegistryStore& store_;
  TRootKey root_;
  std::unique_ptr<TRegKey> current_;
  std::string path_;

  // The key named by a path (absolute or relative), or nullptr.
  std::unique_ptr<TRegKey> Resolve(std::string_view key, bool create, bool readOnly,
                                   std::string* fullPath);
  TRegKey& Current(std::string_view valueName);
  [[noreturn]] void ReadError(std::string_view name);
  [[noreturn]] void WriteError(std::string_view name);
  void Put(std::string_view name, uint32_t type, std::string_view data);
};

// A registry kept in memory: one tree per root key. For tests, writes can be
// made to fail and values can be given any raw type and size.
class TMemoryRegistry : public TRegistryStore {
public:
  TMemoryRegistry();
  ~TMemoryRegistry() override;
  std::unique_ptr<TRegKey> OpenRoot(TRootKey root) override;

  // While set, creating keys and writing or deleting anything fails.
  bool FailWrites = false;
  // When 0 or more, that many writes (a key created, a value written or
  // deleted, a key deleted) succeed and every later one fails.
  int FailAfterWrites = -1;
  // The writes done so far.
  int Writes = 0;
  // The keys opened (or created) so far, roots included.
  int Opens = 0;
  // When set, the listings spell every name through it (as the ANSI
  // functions spell a name the code page lacks); the names themselves stay.
  std::function<std::string(const std::string&)> ListedName;

  // Makes the key path of root a link to targetPath of targetRoot (made when
  // missing); false when path exists already.
  bool MakeLink(TRootKey root, std::string_view path, TRootKey targetRoot, std::string_view targetPath);

  // Takes one write from the allowance; false when writes fail.
  bool TakeWrite();

  struct Node;

private:
  std::map<TRootKey, std::shared_ptr<Node>> roots_;
};

}  // namespace sievra
