// The exception boundary of the class layer. Every window procedure, timer
// tick and event of this layer runs inside it: an exception that leaves a
// handler never unwinds through the window system (which would end the
// process without a trace); it is handed to the application's exception
// handler instead. Portable.
#pragma once
#include <exception>
#include <functional>
#include <string>

namespace sievra {

// Receives an exception that left a handler: its text, and the exception
// itself when it is a std::exception (nullptr for any other type).
using TExceptionEvent = std::function<void(const std::string& Text, const std::exception* E)>;

// The handler in use (the application's); unassigned, DefaultExceptionText
// goes to the fallback reporter (a message box in the product).
void SetExceptionHandler(TExceptionEvent Handler);
const TExceptionEvent& ExceptionHandler();
// What reports an exception when no handler is set, and when the handler
// itself throws. The Win32 build installs a message box.
void SetFallbackExceptionReporter(std::function<void(const std::string& Text)> Reporter);

// The text shown for an exception of no known type.
inline constexpr const char* UnknownExceptionText = "An unknown error occurred.";

// Hands the exception being handled (call inside a catch block) to the
// handler. Never throws.
void HandleCurrentException() noexcept;

// Runs Fn inside the boundary: returns Fn's result, or Fallback when it threw.
template <class Fn, class R>
R Guarded(Fn&& fn, R Fallback) noexcept {
  try {
    return fn();
  } catch (...) {
    HandleCurrentException();
    return Fallback;
  }
}

template <class Fn>
void Guarded(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    HandleCurrentException();
  }
}

}  // namespace sievra
