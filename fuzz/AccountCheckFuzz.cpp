// One check over a server that holds a hostile message beside a good one:
// any header and body (forged own header lines, bounce markers with any
// digits, folded lines, binary bytes), with or without server ids, with
// copies kept or not, pass through listing, classification, kills and
// complaints without a crash, and the good message stays on the server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/Account.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "tests/access/ScriptedAccount.h"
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
    char folder[] = "/tmp/sievra-account-check-fuzz-XXXXXX";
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
  size_t cut = text.find("\r\n\r\n");
  TServerMessage hostile;
  hostile.Header = cut == std::string::npos ? text : text.substr(0, cut);
  hostile.Body = cut == std::string::npos ? std::string() : text.substr(cut + 4);
  hostile.Uid = "uid-hostile";
  hostile.Size = (flags & 8) ? 500000 : 0;
  TServerMessage good;
  good.Header = kGood;
  good.Body = "See you.";
  good.Uid = "uid-good";

  s->settings.SaveKills = flags & 1;
  s->settings.ActiveFilters = (flags & 2) ? 254 : 254 & ~(1 << ftText);
  s->settings.BounceSetKill = flags & 16;
  TScriptedServer server;
  server.GivesUids = flags & 4;
  server.Messages = {good, hostile};
  {
    TScriptedAccount account(server);
    account.SetID(1);
    account.FilterList = &s->filters;
    account.Check();
    // Identical headers make one message of two when ids come from them.
    bool same = !server.GivesUids && TScriptedAccount::RawHeaders(hostile).Text() ==
                                         TScriptedAccount::RawHeaders(good).Text();
    bool goodLeft = false;
    for (const auto& m : server.Messages) goodLeft |= m.Uid == "uid-good";
    if (!goodLeft && !same) std::abort();
    account.Killed.DeleteAll();
    account.Inbox.DeleteAll();
  }
  // Bounces may have turned complaining filters into killing ones.
  for (size_t i = 0; i < s->filters.Count(); ++i)
    if (s->filters[i]->Pattern1 == "COMPLAIN") s->filters[i]->Action = faKillComplain;
    else if (s->filters[i]->Pattern1 == "ERR") s->filters[i]->Action = faKillErrorMessage;
  return 0;
}
