// Filter updates from a hostile server: an update file applied to a filter
// list, "filters.ver" and "Updates.log". The first byte picks the input; any
// input ends safely, the index never asks for more than its cap or for a
// number at or below LastUpdate, the log reads back as written, and an
// applied file never adds a filter that is not the update's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/Filters.h"
#include "rtl/SysUtils.h"
#include "services/Updates.h"

namespace {

sievra::TUpdates& Updates() {
  static sievra::TUpdates u([] {
    std::string dir = "/tmp/sievra-updates-fuzz-" + std::to_string(::getpid());
    sievra::ForceDirectories(dir);
    return dir;
  }());
  return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto numbers = UpdateNumbersToFetch(text, 70, 50);
      if (numbers.size() > 50) std::abort();
      for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] <= 70 || (i && numbers[i] != numbers[i - 1] + 1)) std::abort();
      break;
    }
    case 1: {
      auto log = ParseUpdatesLog(text);
      if (log.size() != text.size() / 20) std::abort();
      if (FormatUpdatesLog(log) != text.substr(0, log.size() * 20)) std::abort();
      break;
    }
    default: {
      TFilterList list;
      list.AutoSave = false;
      auto own = std::make_unique<TSenderFilter>();
      own->Condition1 = fcEquals;
      own->SetPattern1("mine");
      own->SetPattern2("x.com");
      own->Origin = foUser;
      list.Add(std::move(own));
      try {
        TUpdate u = Updates().ApplyImage(list, 0, text, "0000000000.dat");
        if (list.Count() != 1 + u.Added) std::abort();
      } catch (const std::exception&) {
        if (list.Count() != 1) std::abort();  // a damaged file changes nothing
      }
      if (list[0]->Origin != foUser) std::abort();
      for (size_t i = 1; i < list.Count(); ++i)
        if (list[i]->Origin != foUpdate || list[i]->UpdateNumber != 0 || list[i]->HasFlag(ffPrePass)) std::abort();
      break;
    }
  }
  return 0;
}
