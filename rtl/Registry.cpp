/*
 * Implements the portable registry classes and the in-memory store. TRegistry holds one open
 * TRegKey and its path from the root; value calls go to that key, and key paths are resolved from
 * it or, with a leading backslash, from a root the store opens afresh. TMemoryRegistry's keys
 * share Node trees through shared_ptr, so handles opened at different times see one another's
 * changes, and a removed node is flagged so that handles still holding it find nothing. Creating
 * keys through Open, writing values, and deleting keys or values each draw a write from TakeWrite,
 * which lets tests make them fail.
 */
#include "rtl/Registry.h"

#include <cstring>

#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Splits "a\b\c" into its non-empty parts.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Each part of rel is appended with one backslash before it, but an empty base gets no leading
// one, so ("", "\A\B") gives "A\B".
std::string JoinKeyPath(std::string_view base, std::string_view rel) {
  std::string result(base);
  for (const auto& part : SplitPath(rel)) {
    if (!result.empty()) result += '\\';
    result += part;
  }
  return result;
}

TRegDataType DataTypeOf(uint32_t raw) {
  switch (raw) {
    case rvString: return rdString;
    case rvExpandString: return rdExpandString;
    case rvInteger: return rdInteger;
    case rvBinary: return rdBinary;
    default: return rdUnknown;
  }
}

}  // namespace

bool TRegKey::IsLink(std::string_view) { return false; }

bool TRegKey::Counts(size_t& subKeys, size_t& values) {
  subKeys = SubKeyNames().size();
  values = ValueNames().size();
  return true;
}

// ---- TRegistry ----

TRegistry::TRegistry(TRegistryStore& store, TRootKey root) : store_(store), root_(root) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root) {
  CloseKey();
  root_ = root;
}

std::unique_ptr<TRegKey> TRegistry::Resolve(std::string_view key, bool create, bool readOnly,
                                            std::string* fullPath) {
  // A path is relative only while a key is current and the path does not start with a backslash;
  // with no current key, every path starts at the root.
  bool relative = current_ && !(!key.empty() && key.front() == '\\');
  std::unique_ptr<TRegKey> result;
  if (relative) {
    result = current_->Open(key, create, readOnly);
  } else if (auto root = store_.OpenRoot(root_)) {
    result = root->Open(key, create, readOnly);
  }
  // The full path is built only on success: an absolute "\A\B" gives "A\B", and a relative "C"
  // below the current key "A\B" gives "A\B\C".
  if (result && fullPath) *fullPath = JoinKeyPath(relative ? path_ : std::string(), key);
  return result;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  std::string path;
  auto k = Resolve(key, canCreate, false, &path);
  if (!k) return false;
  current_ = std::move(k);
  path_ = std::move(path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  std::string path;
  auto k = Resolve(key, false, true, &path);
  if (!k) return false;
  current_ = std::move(k);
  path_ = std::move(path);
  return true;
}

void TRegistry::CloseKey() {
  current_.reset();
  path_.clear();
}

bool TRegistry::KeyExists(std::string_view key) {
  return Resolve(key, false, true, nullptr) != nullptr;
}

bool TRegistry::DeleteKey(std::string_view key) {
  std::string path;
  auto target = Resolve(key, false, false, &path);
  // An empty resolved path names the root itself, which has no parent to delete it from.
  if (!target || path.empty()) return false;  // never a root key
  auto parts = SplitPath(path);
  std::string last = parts.back();
  parts.pop_back();
  std::string parentPath;
  for (const auto& p : parts) parentPath = JoinKeyPath(parentPath, p);
  // The parent is opened by its full path from a fresh root, so deletion works alike for relative
  // and absolute key arguments.
  auto root = store_.OpenRoot(root_);
  if (!root) return false;
  auto parent = root->Open(parentPath, false, false);
  if (!parent) return false;
  // A link goes as a link: what it leads to is not this key's. Otherwise
  // sub-keys first: the registry removes only keys without sub-keys.
  if (!parent->IsLink(last))
    for (const auto& name : target->SubKeyNames()) {
      // Each sub-key is deleted through its own TRegistry with an absolute path, e.g. "\A\B\C" for
      // sub-key C of A\B, so this object's current key stays untouched.
      TRegistry sub(store_, root_);
      sub.DeleteKey("\\" + JoinKeyPath(path, name));
    }
  target.reset();
  return parent->DeleteSubKey(last);
}

std::vector<std::string> TRegistry::GetKeyNames() {
  return current_ ? current_->SubKeyNames() : std::vector<std::string>{};
}

std::vector<std::string> TRegistry::GetValueNames() {
  return current_ ? current_->ValueNames() : std::vector<std::string>{};
}

bool TRegistry::HasSubKeys() { return !GetKeyNames().empty(); }

bool TRegistry::ValueExists(std::string_view name) {
  uint32_t type;
  // A null data pointer asks only whether the value exists; with no current key, the answer is
  // false.
  return current_ && current_->QueryValue(name, type, nullptr);
}

bool TRegistry::GetDataInfo(std::string_view name, TRegDataInfo& info) {
  // info is reset first, so a failed call leaves the defaults rdUnknown, rvNone and 0.
  info = TRegDataInfo{};
  std::string data;
  uint32_t type = rvNone;
  if (!current_ || !current_->QueryValue(name, type, &data)) return false;
  info.RawType = type;
  info.RegData = DataTypeOf(type);
  // This is the raw size: "abc" written by WriteString reports 4, because its NUL is stored with
  // it.
  info.DataSize = static_cast<int>(data.size());
  return true;
}

TRegDataType TRegistry::GetDataType(std::string_view name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetDataSize(std::string_view name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

bool TRegistry::DeleteValue(std::string_view name) {
  return current_ && current_->DeleteValue(name);
}

void TRegistry::ReadError(std::string_view name) {
  throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
}

void TRegistry::WriteError(std::string_view name) {
  throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

TRegKey& TRegistry::Current(std::string_view valueName) {
  if (!current_) ReadError(valueName);
  return *current_;
}

int32_t TRegistry::ReadInteger(std::string_view name) {
  uint32_t type = rvNone;
  std::string data;
  if (!Current(name).QueryValue(name, type, &data) || type != rvInteger || data.size() != 4)
    ReadError(name);
  // The value is read as four bytes, little-endian; the top byte is widened to uint32_t before its
  // shift, so 01 00 00 80 gives 0x80000001, read as -2147483647.
  uint32_t v = static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8 |
               static_cast<uint8_t>(data[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24;
  return static_cast<int32_t>(v);
}

bool TRegistry::ReadBool(std::string_view name) { return ReadInteger(name) != 0; }

std::string TRegistry::ReadString(std::string_view name) {
  uint32_t type = rvNone;
  std::string data;
  if (!Current(name).QueryValue(name, type, &data) || (type != rvString && type != rvExpandString))
    ReadError(name);
  // The stored text ends at its first NUL (the terminator, when present).
  size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  return data;
}

double TRegistry::ReadDateTime(std::string_view name) {
  uint32_t type = rvNone;
  std::string data;
  if (!Current(name).QueryValue(name, type, &data) || type != rvBinary || data.size() != sizeof(double))
    ReadError(name);
  double v;
  std::memcpy(&v, data.data(), sizeof v);
  return v;
}

size_t TRegistry::ReadBinaryData(std::string_view name, void* buffer, size_t size) {
  std::string data = ReadBinary(name);
  // The size is checked before copying, so buffer is never written past size; an empty value
  // copies nothing and returns 0.
  if (data.size() > size) ReadError(name);
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return data.size();
}

std::string TRegistry::ReadBinary(std::string_view name) {
  uint32_t type = rvNone;
  std::string data;
  if (!Current(name).QueryValue(name, type, &data) || type != rvBinary) ReadError(name);
  return data;
}

void TRegistry::Put(std::string_view name, uint32_t type, std::string_view data) {
  if (!current_ || !current_->SetValue(name, type, data)) WriteError(name);
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                   static_cast<char>(v >> 24)};
  Put(name, rvInteger, std::string_view(bytes, 4));
}

void TRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  std::string data(value);
  data += '\0';
  Put(name, rvString, data);
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  std::string data(value);
  data += '\0';
  Put(name, rvExpandString, data);
}

void TRegistry::WriteDateTime(std::string_view name, double value) {
  WriteBinaryData(name, &value, sizeof value);
}

void TRegistry::WriteBinaryData(std::string_view name, const void* buffer, size_t size) {
  Put(name, rvBinary, std::string_view(static_cast<const char*>(buffer), size));
}

// ---- TMemoryRegistry ----

struct TMemoryRegistry::Node {
  struct Value {
    std::string Name;
    uint32_t Type;
    std::string Data;
  };
  std::vector<Value> Values;  // in the order they were first written
  std::map<std::string, size_t> Index;  // upper-case name -> position in Values
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> SubKeys;  // sorted by name
  bool Deleted = false;
  std::shared_ptr<Node> LinkTarget;  // set on a link: opening it opens the target

  // Lookup by the upper-cased name makes value names case-insensitive, while Name keeps the
  // spelling it was added with, since SetValue on an existing value changes only its type and
  // data.
  Value* FindValue(std::string_view name) {
    auto it = Index.find(UpperCase(name));
    return it == Index.end() ? nullptr : &Values[it->second];
  }
  void AddValue(std::string_view name, uint32_t type, std::string_view data) {
    // This is called only for a name not yet present, so the new entry goes at the end and its
    // index is the old size.
    Index[UpperCase(name)] = Values.size();
    Values.push_back({std::string(name), type, std::string(data)});
  }
  bool RemoveValue(std::string_view name) {
    auto it = Index.find(UpperCase(name));
    if (it == Index.end()) return false;
    Values.erase(Values.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing shifts every later value down by one, so the whole index is rebuilt from the
    // remaining names.
    Index.clear();
    for (size_t i = 0; i < Values.size(); ++i) Index[UpperCase(Values[i].Name)] = i;
    return true;
  }
  std::shared_ptr<Node> FindSubKey(std::string_view name) {
    for (auto& [n, node] : SubKeys)
      if (SameText(n, name)) return node;
    return nullptr;
  }
  std::shared_ptr<Node> AddSubKey(const std::string& name) {
    auto node = std::make_shared<Node>();
    auto it = SubKeys.begin();
    while (it != SubKeys.end() && CompareText(it->first, name) < 0) ++it;
    SubKeys.insert(it, {name, node});
    return node;
  }
};

namespace {

class TMemoryKey : public TRegKey {
public:
  TMemoryKey(std::shared_ptr<TMemoryRegistry::Node> node, TMemoryRegistry& store, bool readOnly)
      : node_(std::move(node)), store_(store), readOnly_(readOnly) {}

  std::unique_ptr<TRegKey> Open(std::string_view path, bool create, bool readOnly) override {
    if (node_->Deleted) return nullptr;
    auto node = node_;
    for (const auto& part : SplitPath(path)) {
      auto next = node->FindSubKey(part);
      if (!next) {
        // A missing part is created only on request, on a writable open, with a name of at most
        // 255 characters, and when the store grants a write; each part created takes one write.
        if (!create || readOnly || part.size() > 255 || !store_.TakeWrite()) return nullptr;
        next = node->AddSubKey(part);
      }
      // A link is followed at once, so the later parts and the returned key belong to the target's
      // node.
      node = next->LinkTarget ? next->LinkTarget : next;
    }
    // Only successful opens are counted; the new key takes the readOnly argument, not this key's.
    ++store_.Opens;
    return std::make_unique<TMemoryKey>(node, store_, readOnly);
  }

  bool QueryValue(std::string_view name, uint32_t& type, std::string* data) override {
    if (node_->Deleted) return false;
    auto* v = node_->FindValue(name);
    if (!v) return false;
    type = v->Type;
    if (data) *data = v->Data;
    return true;
  }

  bool SetValue(std::string_view name, uint32_t type, std::string_view data) override {
    if (!Writable()) return false;
    if (auto* v = node_->FindValue(name)) {
      v->Type = type;
      v->Data = std::string(data);
    } else {
      node_->AddValue(name, type, data);
    }
    return true;
  }

  bool DeleteValue(std::string_view name) override {
    // Existence is checked before TakeWrite, so deleting a missing value uses up no write.
    if (node_->Deleted || readOnly_ || !node_->FindValue(name) || !store_.TakeWrite()) return false;
    return node_->RemoveValue(name);
  }

  bool DeleteSubKey(std::string_view name) override {
    if (node_->Deleted || readOnly_) return false;
    auto& ks = node_->SubKeys;
    for (auto it = ks.begin(); it != ks.end(); ++it)
      if (SameText(it->first, name)) {
        // A key with sub-keys of its own is refused. A link's own node never gets sub-keys,
        // because Open and MakeLink descend into its target, so a link is removed while its target
        // keeps its contents.
        if (!it->second->SubKeys.empty() || !store_.TakeWrite()) return false;
        // The flag reaches every open handle on this node, which then finds nothing; a link's
        // target is not flagged.
        it->second->Deleted = true;
        ks.erase(it);
        return true;
      }
    return false;
  }

  bool IsLink(std::string_view name) override {
    if (node_->Deleted) return false;
    auto sub = node_->FindSubKey(name);
    return sub && sub->LinkTarget;
  }

  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    if (!node_->Deleted)
      for (const auto& v : node_->Values) names.push_back(Listed(v.Name));
    return names;
  }

  std::vector<std::string> SubKeyNames() override {
    std::vector<std::string> names;
    if (!node_->Deleted)
      for (const auto& k : node_->SubKeys) names.push_back(Listed(k.first));
    return names;
  }

  bool Counts(size_t& subKeys, size_t& values) override {
    if (node_->Deleted) return false;
    subKeys = node_->SubKeys.size();
    values = node_->Values.size();
    return true;
  }

private:
  std::shared_ptr<TMemoryRegistry::Node> node_;
  TMemoryRegistry& store_;
  bool readOnly_;

  // TakeWrite comes last, so a deleted or read-only key uses up no write.
  bool Writable() const { return !node_->Deleted && !readOnly_ && store_.TakeWrite(); }
  std::string Listed(const std::string& name) const {
    return store_.ListedName ? store_.ListedName(name) : name;
  }
};

}  // namespace

TMemoryRegistry::TMemoryRegistry() = default;
TMemoryRegistry::~TMemoryRegistry() = default;

std::unique_ptr<TRegKey> TMemoryRegistry::OpenRoot(TRootKey root) {
  // A root's tree is made on its first open and kept for the store's life; each call counts as an
  // open.
  auto& node = roots_[root];
  if (!node) node = std::make_shared<Node>();
  ++Opens;
  return std::make_unique<TMemoryKey>(node, *this, false);
}

bool TMemoryRegistry::MakeLink(TRootKey root, std::string_view path, TRootKey targetRoot,
                               std::string_view targetPath) {
  // The target is opened with creation, so a missing target path is made, each created part taking
  // a write.
  auto target = OpenRoot(targetRoot)->Open(targetPath, true, false);
  if (!target) return false;
  auto node = roots_[targetRoot];
  // The target's node is found again by walking from its root, since a TRegKey handle gives no
  // access to its node.
  for (const auto& part : SplitPath(targetPath)) node = node->FindSubKey(part);
  auto parts = SplitPath(path);
  if (parts.empty() || !node) return false;
  std::string name = parts.back();
  parts.pop_back();
  OpenRoot(root);
  auto parent = roots_[root];
  for (const auto& part : parts) {
    auto next = parent->FindSubKey(part);
    // Missing parents of the link are added directly, not through TakeWrite, so they count as no
    // write and are not stopped by FailWrites.
    if (!next) next = parent->AddSubKey(part);
    parent = next->LinkTarget ? next->LinkTarget : next;
  }
  if (parent->FindSubKey(name)) return false;
  parent->AddSubKey(name)->LinkTarget = node;
  return true;
}

// For example, with FailAfterWrites = 2 the first two calls raise Writes to 1 and 2 and succeed,
// and the third fails; a refused write is not counted.
bool TMemoryRegistry::TakeWrite() {
  if (FailWrites) return false;
  if (FailAfterWrites >= 0 && Writes >= FailAfterWrites) return false;
  ++Writes;
  return true;
}

}  // namespace sievra
