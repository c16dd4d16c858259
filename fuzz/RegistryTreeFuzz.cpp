// Registry trees built from bytes (any names, types, sizes and depth) are
// copied and deleted: the source never changes, a True copy equals it, a
// False copy leaves no target, and the delete leaves no key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup/SvcRegistry.h"
#include "tests/setup/RegistryTreeSupport.h"

using namespace sievra;

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  std::string Bytes(size_t len) {
    if (len > n) len = n;
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryRegistry store;
  Reader in{data, size};
  // Bit 7 of the first byte: the target lies inside the source.
  bool inside = (in.Byte() & 0x80) != 0;
  std::vector<std::unique_ptr<TRegKey>> stack;
  stack.push_back(store.OpenRoot(TRootKey::CurrentUser)->Open("S", true, false));
  int depth = 1, deepest = 1;
  while (!in.Empty()) {
    uint8_t op = in.Byte();
    switch (op % 4) {
      case 0: {  // a sub-key, entered (names may hold anything, "\" too)
        std::string name = in.Bytes(op / 4 % 8 == 7 ? in.Byte() + 200u : op / 4 % 8);
        if (depth >= 520) break;
        auto key = stack.back()->Open(name, true, false);
        if (!key) break;
        stack.push_back(std::move(key));
        deepest = std::max(deepest, ++depth);
        break;
      }
      case 1:  // back up one level
        if (stack.size() > 1) {
          stack.pop_back();
          --depth;
        }
        break;
      case 2: {  // a value of any type and size
        std::string name = in.Bytes(in.Byte() % 12);
        uint32_t type = in.Byte();
        if (type > 12) type = 0x100 + type;
        size_t len = in.Byte();
        if (len > 200) len = (len - 200) * 60;  // up to about 3,300 bytes
        stack.back()->SetValue(name, type, in.Bytes(len));
        break;
      }
      case 3: {  // a long run of levels
        int levels = in.Byte() * 3;
        for (int i = 0; i < levels && depth < 520; ++i) {
          auto key = stack.back()->Open("L", true, false);
          if (!key) break;
          stack.push_back(std::move(key));
          deepest = std::max(deepest, ++depth);
        }
        break;
      }
    }
  }
  stack.clear();
  std::string target = inside ? "S\\T" : "T";
  test::Tree before;
  Check(test::ReadTree(store, TRootKey::CurrentUser, "S", before));
  bool ok = CopyKeyTree(store, TRootKey::CurrentUser, "S", TRootKey::LocalMachine, target);
  test::Tree after;
  Check(test::ReadTree(store, TRootKey::CurrentUser, "S", after) && after == before);
  test::Tree copy;
  bool made = test::ReadTree(store, TRootKey::LocalMachine, target, copy);
  if (ok) Check(made && copy == before);
  else Check(!made);
  if (inside) Check(!CopyKeyTree(store, TRootKey::CurrentUser, "S", TRootKey::CurrentUser, target));
  // The delete: every key of a tree within the level limit goes.
  bool deleted = DeleteKeyTree(store, TRootKey::CurrentUser, "S");
  if (deepest <= MaxKeyLevels) Check(deleted && !test::KeyPresent(store, TRootKey::CurrentUser, "S"));
  if (made) Check(DeleteKeyTree(store, TRootKey::LocalMachine, target));
  return 0;
}
