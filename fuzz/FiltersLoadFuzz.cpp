// "Filters.dat" reader (also the reader of downloaded filter updates): any
// bytes load from the file without a crash; what the list writes reads back
// byte for byte; and the filters read classify a message safely, whatever
// their fields say.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Countries.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "rtl/SysUtils.h"

using namespace sievra;

namespace {

const std::string& Folder() {
  static const std::string f = [] {
    std::string p = "/tmp/sievra-filters-fuzz-" + std::to_string(getpid());
    ForceDirectories(p);
    return p;
  }();
  return f;
}

void RemoveAll() {
  for (const auto& n : ListFiles(Folder(), "*")) RemoveFile(JoinPath(Folder(), n));
}

TEmail& Message() {
  static TEmail* e = [] {
    auto* m = new TEmail;
    SplitMessageText(
        "From: \"Promo, Deals\" <promo@deals.biz>\r\nTo: me@home.org, you@1.2.3.4\r\nCc: x@y.ru\r\n"
        "Reply-To: other@elsewhere.com\r\nSubject: FREE money 100%\r\nMessage-Id: <123@mail.deals.biz>\r\n"
        "Received: from relay.example.cn (relay.example.cn [10.1.2.3]) by mx.home.org\r\n"
        "X-Mailer: Bulk 1.0\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n"
        "<p>Get <b>cash</b> now! X-Sievra-AutoReply</p>\r\n",
        m->Headers, m->Text);
    m->ParseHeaderFields();
    m->TextLoaded = true;
    return m;
  }();
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = JoinPath(Folder(), "Filters.dat");
  RemoveAll();
  if (!WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  TFilterList list;
  list.FileName = path;
  list.WithCountries = size > 0 && (data[0] & 1);
  list.Countries = std::make_unique<TLandInfo>();
  list.Countries->AddCountry("cn", "China", true);
  try {
    list.LoadFromFile();
  } catch (const std::exception&) {
    RemoveAll();
    return 0;
  }
  // Written, then read and written again: the same bytes.
  const std::string saved = list.SaveToString(254);
  // A damaged file was kept aside as it was and replaced at once by what
  // could be read from it.
  std::string kept, now;
  if (ReadFileBytes(path + ".bak", kept) &&
      (kept != std::string_view(reinterpret_cast<const char*>(data), size) || !ReadFileBytes(path, now) ||
       now != saved))
    std::abort();
  TFilterList again;
  again.LoadFromString(saved);
  if (again.Count() != list.Count() || again.SaveToString(254) != saved) std::abort();
  TEmailStatus r;
  list.Filter(Message(), nullptr, r);
  if (r < esChecked || r > esFriend) std::abort();
  for (size_t i = 0; i < list.Count() && i < 64; ++i) {
    TFilter* f = list[i];
    (void)f->GetDescription();
    (void)f->GetCondition2Text();
    list.Filter(Message(), f, r);
  }
  RemoveAll();
  return 0;
}
