/*
 * Keeps one exception handler and one fallback reporter in function-local statics, built on first
 * use, and passes the exception currently being handled to them. HandleCurrentException rethrows
 * it to learn whether it is a std::exception. If so, it reports the what() text together with the
 * exception; otherwise it reports UnknownExceptionText with nullptr. When no handler is set or the
 * handler throws, the fallback reporter runs, and stderr is used when that is unset or throws too.
 */
#include "winlib/Boundary.h"

#include <cstdio>

namespace sievra {

namespace {

TExceptionEvent& HandlerSlot() {
  static TExceptionEvent handler;
  return handler;
}

std::function<void(const std::string&)>& FallbackSlot() {
  static std::function<void(const std::string&)> reporter;
  return reporter;
}

void Fallback(const std::string& text) noexcept {
  try {
    if (FallbackSlot()) {
      FallbackSlot()(text);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void SetExceptionHandler(TExceptionEvent Handler) { HandlerSlot() = std::move(Handler); }
const TExceptionEvent& ExceptionHandler() { return HandlerSlot(); }
void SetFallbackExceptionReporter(std::function<void(const std::string&)> Reporter) {
  FallbackSlot() = std::move(Reporter);
}

void HandleCurrentException() noexcept {
  // The unknown text also covers a call made with no current exception, since nothing is rethrown
  // then.
  std::string text = UnknownExceptionText;
  const std::exception* e = nullptr;
  std::exception_ptr current = std::current_exception();
  try {
    if (current) std::rethrow_exception(current);
  } catch (const std::exception& ex) {
    e = &ex;
    text = ex.what();
    if (text.empty()) text = UnknownExceptionText;
    // Report while the exception object is alive.
    try {
      if (HandlerSlot()) {
        HandlerSlot()(text, e);
        return;
      }
    } catch (...) {
      // A failing handler must not end the process either.
    }
    Fallback(text);
    return;
  } catch (...) {
  }
  try {
    if (HandlerSlot()) {
      HandlerSlot()(text, nullptr);
      return;
    }
  } catch (...) {
  }
  Fallback(text);
}

}  // namespace sievra
