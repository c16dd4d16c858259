// Helpers of the registry-tree tests: a whole tree read out of a store, so
// that two trees compare as values.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace sievra::test {

struct TreeValue {
  uint32_t Type;
  std::string Data;
  bool operator==(const TreeValue&) const = default;
};

struct Tree {
  std::map<std::string, TreeValue> Values;  // by upper-case name
  std::map<std::string, Tree> Keys;          // by upper-case name
  bool operator==(const Tree&) const = default;
};

inline Tree ReadTree(TRegKey& key, int level = 0) {
  Tree t;
  if (level > 600) return t;
  for (const auto& name : key.ValueNames()) {
    TreeValue v{};
    key.QueryValue(name, v.Type, &v.Data);
    t.Values[UpperCase(name)] = v;
  }
  for (const auto& name : key.SubKeyNames())
    if (auto sub = key.Open(name, false, true)) t.Keys[UpperCase(name)] = ReadTree(*sub, level + 1);
  return t;
}

inline bool ReadTree(TRegistryStore& store, TRootKey root, const std::string& path, Tree& out) {
  auto top = store.OpenRoot(root);
  auto key = top ? top->Open(path, false, true) : nullptr;
  if (!key) return false;
  out = ReadTree(*key);
  return true;
}

inline bool KeyPresent(TRegistryStore& store, TRootKey root, const std::string& path) {
  auto top = store.OpenRoot(root);
  return top && top->Open(path, false, true) != nullptr;
}

// Makes the key one level at a time (the system makes at most 32 levels in one
// call) and writes the value; a fixture that cannot be written fails the test.
inline void PutValue(TRegistryStore& store, TRootKey root, const std::string& path, const std::string& name,
                     uint32_t type, const std::string& data) {
  std::unique_ptr<TRegKey> key = store.OpenRoot(root);
  ASSERT_TRUE(key);
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      key = key->Open(path.substr(start, end - start), true, false);
      ASSERT_TRUE(key) << "cannot make " << path.substr(0, end);
    }
    start = end + 1;
  }
  ASSERT_TRUE(key->SetValue(name, type, data)) << path << " " << name;
}

inline std::string Sz(const std::string& s) { return s + std::string(1, '\0'); }
inline std::string Dword(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

}  // namespace sievra::test
