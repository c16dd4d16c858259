// The registry store over the Win32 registry functions (ANSI, so names and
// strings are byte strings in the ANSI code page).
#pragma once
#include "rtl/Registry.h"

namespace sievra {

class TWin32Registry : public TRegistryStore {
public:
  std::unique_ptr<TRegKey> OpenRoot(TRootKey root) override;
};

// The one store of the real registry.
TRegistryStore& Win32Registry();

}  // namespace sievra
