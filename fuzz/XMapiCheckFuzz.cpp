// One check of a MAPI account over a store in memory that holds a hostile
// message beside a good one: any transport headers (with or without an
// empty line), any RTF or plain body, any record key (one equal to the good
// message's too), with copies kept or not, pass through the listing, the
// body conversion, classification, the ".msg" copy and the kill without a
// crash, and the good message stays in the store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/XMapiAccount.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "tests/access/XMapiMemoryStore.h"
#include "rtl/Registry.h"

using namespace sievra;
using namespace sievra::test;

namespace {

const char* const kGood =
    "Message-ID: <good@test>\r\nFrom: Alice <alice@ok.example>\r\nTo: me@home.example\r\nSubject: Lunch";

// The cycle pauses between steps; here time only moves.
struct TNoWaitPlatform : TStdPlatform {
  TDateTime Clock = 45000;
  void Sleep(unsigned Ms) override { Clock += Ms / 86400000.0; }
  TDateTime Now() override { return Clock += 1 / 86400000.0; }
};

struct Setup {
  TNoWaitPlatform platform;
  TMemoryRegistry reg;
  TSettings settings{reg, "/tmp/"};
  TFilterList filters;
  std::unique_ptr<TTemplates> templates;
  Setup() {
    char folder[] = "/tmp/sievra-xmapi-check-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    SetPlatform(&platform);
    SetProgramFolder(std::string(folder) + "/");
    SetProgramSettings(&settings);
    SetAccountsRegistry(&reg);
    ForceDirectories(AccountsFolder() + "0000000001/Inbox");
    ForceDirectories(AccountsFolder() + "0000000001/Killed");
    ForceDirectories(ComplaintsFolder());
    TTemplate t;
    t.Name = "Standard administrator complaint";
    t.Subject = "Complaint";
    t.InclHeaders = true;
    t.SaveToFile();
    templates = std::make_unique<TTemplates>();
    SetProgramTemplates(templates.get());
    filters.AutoSave = false;
    filters.FileName = std::string(folder) + "/Filters.dat";
    auto marker = std::make_unique<TTextFilter>();
    marker->SetFlag(ffPrePass, true);
    marker->Condition1 = fcContains;
    marker->SetPattern1(AutoReplyMarker);
    filters.Add(std::move(marker));
    auto add = [&](std::unique_ptr<TFilter> f, const char* pattern, TFilterAction action) {
      f->Condition1 = fcContains;
      f->SetPattern1(pattern);
      f->Action = action;
      filters.Add(std::move(f));
    };
    add(std::make_unique<TSubjectFilter>(), "SPAM", faKill);
    add(std::make_unique<TSubjectFilter>(), "COMPLAIN", faKillComplain);
    add(std::make_unique<TSubjectFilter>(), "ERR", faKillErrorMessage);
    add(std::make_unique<TTextFilter>(), "viagra", faKill);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Headers, then (after a NUL) the body.
  const size_t cut = text.find('\0');
  const std::string headers = cut == std::string::npos ? text : text.substr(0, cut);
  const std::string body = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  s->settings.SaveKills = flags & 1;
  s->settings.ActiveFilters = (flags & 2) ? 254 : 254 & ~(1 << ftText);
  s->settings.BounceSetKill = flags & 16;
  TMapiData store;
  TMemoryStoreInstalled installed(store);
  store.Add(std::string(kGood) + "\r\n\r\n", "See you.");
  TMapiMessage& m = store.Add(headers, body);
  m.HasRtf = flags & 4;
  m.Rtf = body;
  m.HasHeaders = !(flags & 32);
  if (flags & 64) m.RecordKey = store.Inbox[0].RecordKey;
  if (flags & 128) m.SenderAddrType = "EX";
  m.Size = (flags & 8) ? 500000 : static_cast<int32_t>(text.size());
  const std::string goodId = store.Inbox[0].EntryID;
  {
    TXMapiAccount account;
    account.SetID(1);
    account.FilterList = &s->filters;
    account.Check();
    if (!store.Find(goodId)) std::abort();
    if (store.OpenSessions != 0) std::abort();
    account.Killed.DeleteAll();
    account.Inbox.DeleteAll();
  }
  for (size_t i = 0; i < s->filters.Count(); ++i)
    if (s->filters[i]->Pattern1 == "COMPLAIN") s->filters[i]->Action = faKillComplain;
    else if (s->filters[i]->Pattern1 == "ERR") s->filters[i]->Action = faKillErrorMessage;
  return 0;
}
