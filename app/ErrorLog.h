// "Sievra.err": the exceptions the application's handler saw, each line
// stamped, the last 500 lines kept. Writing never raises. Portable.
#pragma once
#include <string>

#include "rtl/Platform.h"

namespace sievra {

inline constexpr size_t ErrorLogMaxLines = 500;

// Appends Text (one line per line of it, each after a time stamp of Now)
// to the file, keeping its last MaxLines lines. False when the file could
// not be written; never raises.
bool AppendErrorLog(const std::string& FileName, const std::string& Text, TDateTime Now,
                    size_t MaxLines = ErrorLogMaxLines) noexcept;

}  // namespace sievra
