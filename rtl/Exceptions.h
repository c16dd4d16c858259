// The one exception base class of the system; its texts come from the
// message table.
#pragma once
#include <exception>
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

// Steps that must all run even when one fails: each runs through Run, and
// the first failure is kept to be raised or reported once they are done.
class TFirstFailure {
public:
  // Runs F; false when it raised (its failure kept unless one came before).
  template <class F>
  bool Run(F&& f) {
    try {
      f();
      return true;
    } catch (...) {
      Keep(std::current_exception());
      return false;
    }
  }
  void Keep(std::exception_ptr Failure) {
    if (!first_) first_ = Failure;
  }
  explicit operator bool() const { return first_ != nullptr; }
  // Raises the first failure, if any.
  void Rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }
  // Hands the first failure, if any, to F as a std::exception (one of
  // another type as "Unknown error").
  template <class F>
  void Report(F&& f) const {
    if (!first_) return;
    try {
      std::rethrow_exception(first_);
    } catch (const std::exception& e) {
      f(e);
    } catch (...) {
      f(Exception("Unknown error"));
    }
  }

private:
  std::exception_ptr first_;
};

}  // namespace sievra
