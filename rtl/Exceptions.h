// The one exception base class of the system; its texts come from the
// message table.
#pragma once
#include <stdexcept>
#include <string>

#include "rtl/Messages.h"

namespace sievra {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  explicit Exception(TMsgId id) : std::runtime_error(LoadStr(id)) {}
  const char* Message() const { return what(); }
};

}  // namespace sievra
