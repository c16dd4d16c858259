// The world of the MAPI benchmarks (natively over the store in memory,
// under Wine over the stand-in): the program folder, settings that keep
// killed copies and leave text filters out, and one subject filter that
// kills "SPAM".
#pragma once
#include <memory>
#include <string>

#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace sievra {

class TXMapiBenchWorld {
public:
  // Folder: the program folder, with its trailing delimiter.
  explicit TXMapiBenchWorld(const std::string& Folder) {
    SetProgramFolder(Folder);
    ForceDirectories(AccountsFolder() + std::string("0000000001") + PathDelim + "Inbox");
    ForceDirectories(AccountsFolder() + std::string("0000000001") + PathDelim + "Killed");
    settings_ = std::make_unique<TSettings>(registry_, Folder);
    settings_->SaveKills = true;
    settings_->Skip = false;
    settings_->ActiveFilters = 254 & ~(1 << ftText);
    SetProgramSettings(settings_.get());
    SetAccountsRegistry(&registry_);
    filters.AutoSave = false;
    filters.FileName = Folder + "Filters.dat";
    auto f = std::make_unique<TSubjectFilter>();
    f->Condition1 = fcContains;
    f->SetPattern1("SPAM");
    f->Action = faKill;
    f->Origin = foUser;
    filters.Add(std::move(f));
  }
  ~TXMapiBenchWorld() {
    SetProgramSettings(nullptr);
    SetAccountsRegistry(nullptr);
  }
  TXMapiBenchWorld(const TXMapiBenchWorld&) = delete;
  TXMapiBenchWorld& operator=(const TXMapiBenchWorld&) = delete;
  TFilterList filters;

private:
  TMemoryRegistry registry_;
  std::unique_ptr<TSettings> settings_;
};

}  // namespace sievra
