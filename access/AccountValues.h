// The typed reads of an account's registry values (the base's and each
// kind's): a value that is missing or damaged keeps its default and is
// named in the log. Portable.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/LogFile.h"
#include "rtl/Registry.h"
#include "rtl/Types.h"

namespace sievra {

// Typed reads that keep the default of a value that is missing or damaged,
// and name it in the log (a missing one only when NameMissing: the values
// of the kinds and the outgoing server are often left unwritten).
class TAccountValues {
public:
  // Description is read at each log line (it may itself be one of the
  // values read), so it must outlive the object.
  TAccountValues(TRegistry& Registry, const std::string& Description, bool NameMissing = true)
      : reg_(Registry), description_(Description), nameMissing_(NameMissing) {}

  template <class T, class R>
  bool Read(std::string_view Name, T& Field, R Reader) {
    try {
      if (!reg_.ValueExists(Name)) {
        if (nameMissing_) Defaulted(Name, "missing");
        return false;
      }
      Field = Reader(Name);
      return true;
    } catch (const std::exception&) {
      Defaulted(Name, "damaged");
      return false;
    }
  }
  bool Int(std::string_view Name, int32_t& Field) {
    return Read(Name, Field, [&](std::string_view n) { return reg_.ReadInteger(n); });
  }
  bool Byte(std::string_view Name, uint8_t& Field) {
    int32_t v = Field;
    if (!Int(Name, v)) return false;
    if (v < 0 || v > 255) {
      Defaulted(Name, "out of range");
      return false;
    }
    Field = static_cast<uint8_t>(v);
    return true;
  }
  bool Bool(std::string_view Name, bool& Field) {
    return Read(Name, Field, [&](std::string_view n) { return reg_.ReadBool(n); });
  }
  bool Str(std::string_view Name, std::string& Field) {
    return Read(Name, Field, [&](std::string_view n) { return reg_.ReadString(n); });
  }
  bool Time(std::string_view Name, TDateTime& Field) {
    TDateTime v = 0;
    if (!Read(Name, v, [&](std::string_view n) { return reg_.ReadDateTime(n); })) return false;
    if (!std::isfinite(v)) {
      Defaulted(Name, "not a time");
      return false;
    }
    Field = v;
    return true;
  }

private:
  TRegistry& reg_;
  const std::string& description_;
  bool nameMissing_;
  void Defaulted(std::string_view Name, const char* Why) {
    LogFile().Add("Account value \"" + std::string(Name) + "\" " + Why + ", default used: " + description_);
  }
};

}  // namespace sievra
