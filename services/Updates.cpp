// Filter updates: download, apply and the log.
#include "services/Updates.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_set>

#include "core/Filters.h"
#include "core/LogFile.h"
#include "core/Settings.h"
#include "netlib/IdException.h"
#include "netlib/IdFTP.h"
#include "rtl/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

constexpr size_t LogRecord = 20;

uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
}

// A decimal line of "filters.ver" (blanks around it allowed).
bool ParseNumber(std::string_view Line, int64_t& Value) {
  std::string t = Trim(Line);
  if (t.empty() || t.size() > 12) return false;
  size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  Value = t[0] == '-' ? -v : v;
  return true;
}

// The first two lines of Text.
bool TwoLines(std::string_view Text, std::string_view& First, std::string_view& Second) {
  size_t a = Text.find('\n');
  if (a == std::string_view::npos) return false;
  First = Text.substr(0, a);
  std::string_view rest = Text.substr(a + 1);
  Second = rest.substr(0, rest.find('\n'));
  return true;
}

// An addition that would match every message: a text condition with an
// empty pattern ("Contains ''" holds for any value).
bool MatchesEverything(const TFilter& f) {
  if (f.FilterType == ftCountry) return false;
  auto empty = [](int Condition, const std::string& Pattern) {
    return IsTextCondition(Condition) && Pattern.empty();
  };
  if (f.Condition1 != fcNone && f.Condition2 != fcNone)
    return empty(f.Condition1, f.Pattern1) && empty(f.Condition2, f.Pattern2);
  return empty(f.Condition1, f.Pattern1) || empty(f.Condition2, f.Pattern2) ||
         (f.Condition1 == fcNone && f.Condition2 == fcNone);
}

// A copy of a filter read from an update file, as the list will keep it.
std::unique_ptr<TFilter> CopyOf(const TFilter& f) {
  std::unique_ptr<TFilter> c = f.Create();
  uint8_t record[136];
  f.WriteToStream(record);
  if (!c->ReadFromStream(record)) return nullptr;
  return c;
}

class TBusy {
public:
  explicit TBusy(TUpdates& u) : u_(u) { u_.SetBusy(true); }
  ~TBusy() { u_.SetBusy(false); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

private:
  TUpdates& u_;
};

}  // namespace

std::vector<TUpdate> ParseUpdatesLog(std::string_view Data) {
  std::vector<TUpdate> log;
  for (size_t i = 0; i + LogRecord <= Data.size(); i += LogRecord) {
    const char* p = Data.data() + i;
    TUpdate u;
    u.Number = GetU32(p);
    uint64_t bits = static_cast<uint64_t>(GetU32(p + 8)) << 32 | GetU32(p + 4);
    std::memcpy(&u.Applied, &bits, sizeof bits);
    u.Added = GetU32(p + 12);
    u.Deleted = GetU32(p + 16);
    log.push_back(u);
  }
  return log;
}

std::string FormatUpdatesLog(const std::vector<TUpdate>& Log) {
  std::string s;
  s.reserve(Log.size() * LogRecord);
  for (const TUpdate& u : Log) {
    PutU32(s, u.Number);
    uint64_t bits;
    std::memcpy(&bits, &u.Applied, sizeof bits);
    PutU32(s, static_cast<uint32_t>(bits));
    PutU32(s, static_cast<uint32_t>(bits >> 32));
    PutU32(s, u.Added);
    PutU32(s, u.Deleted);
  }
  return s;
}

std::vector<uint32_t> UpdateNumbersToFetch(std::string_view FiltersVer, int64_t LastUpdate, size_t Limit) {
  std::vector<uint32_t> numbers;
  std::string_view first, second;
  int64_t low, high;
  if (!TwoLines(FiltersVer, first, second) || !ParseNumber(first, low) || !ParseNumber(second, high)) return numbers;
  // File names carry ten digits and the log 32 bits: numbers beyond either
  // are never offered.
  low = std::max<int64_t>({low, LastUpdate + 1, 0});
  high = std::min<int64_t>(high, 0xFFFFFFFFLL);
  for (int64_t n = low; n <= high && numbers.size() < Limit; ++n) numbers.push_back(static_cast<uint32_t>(n));
  return numbers;
}

bool UpdateFileNumber(std::string_view Name, uint32_t& Number) {
  if (Name.size() != 14 || !SameText(Name.substr(10), ".dat")) return false;
  uint64_t v = 0;
  for (char c : Name.substr(0, 10)) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  Number = static_cast<uint32_t>(v);
  return true;
}

std::string UpdateFileName(uint32_t Number) { return Format("%.10u.dat", Number); }

// ---- TUpdates ----

TUpdates::TUpdates(std::string Folder) : folder_(std::move(Folder)) {
  LoadLog();
  LoadFailures();
}

TUpdates::~TUpdates() = default;

std::string TUpdates::LogPath() const { return JoinPath(folder_, "Updates.log"); }
std::string TUpdates::FailuresPath() const { return JoinPath(folder_, "Failures.txt"); }

void TUpdates::LoadFailures() {
  failedChecks_.clear();
  std::string data;
  if (!ReadFileBytes(FailuresPath(), data)) return;
  TStringList lines;
  lines.SetText(data);
  for (const std::string& line : lines) {
    const std::string t = Trim(line);
    const size_t blank = t.find(' ');
    if (blank == std::string::npos) continue;
    const std::string num = t.substr(0, blank);
    if (num.empty() || num.size() > 10 || num.find_first_not_of("0123456789") != std::string::npos) continue;
    const int64_t number = std::stoll(num);
    const int count = StrToIntDef(Trim(t.substr(blank + 1)), -1);
    if (number > 0xFFFFFFFFLL || count < 1) continue;
    failedChecks_[static_cast<uint32_t>(number)] = static_cast<int>(std::min<int64_t>(count, 1000));
  }
}

void TUpdates::SaveFailures() {
  if (failedChecks_.empty()) {
    RemoveFile(FailuresPath());
    return;
  }
  std::string text;
  for (const auto& [number, count] : failedChecks_) text += Format("%u %d\r\n", number, count);
  if (!WriteFileAtomic(FailuresPath(), text)) LogFile().Add("Updates: unable to write " + FailuresPath());
}

void TUpdates::PruneBadFiles() {
  std::map<uint32_t, std::string, std::greater<uint32_t>> bad;
  for (const std::string& name : ListFiles(folder_, "*.dat.bad")) {
    uint32_t n;
    if (UpdateFileNumber(name.substr(0, name.size() - 4), n)) bad.emplace(n, name);
  }
  size_t kept = 0;
  for (const auto& [number, name] : bad) {
    if (++kept <= KeptBadFiles) continue;
    const std::string path = JoinPath(folder_, name);
    ClearFileAttributes(path);
    RemoveFile(path);
  }
}

void TUpdates::LoadLog() {
  log_.clear();
  const std::string path = LogPath();
  std::string data;
  if (ReadFileBytes(path, data)) {
    log_ = ParseUpdatesLog(data);
    return;
  }
  // Set an unreadable log aside rather than overwrite it; then start anew.
  if ((FileExists(path) || DirectoryExists(path)) && !RenameFile(path, path + ".bad")) logRefused_ = true;
  if (logRefused_ || !(ForceDirectories(folder_), SaveLog()))
    throw Exception(LoadStr(sErrorDuringStartup) + LoadStr(sUpdLogCreateError));
}

bool TUpdates::SaveLog() {
  if (logRefused_) return false;
  return WriteFileAtomic(LogPath(), FormatUpdatesLog(log_));
}

bool TUpdates::IsDue(TDateTime LastCheck) const { return !IsBusy() && Now() - LastCheck >= 1.0; }

void TUpdates::SetBusy(bool On) {
  if (On)
    ++busy_;
  else if (busy_ > 0)
    --busy_;
}

int TUpdates::FailedChecks(uint32_t Number) const {
  auto it = failedChecks_.find(Number);
  return it == failedChecks_.end() ? 0 : it->second;
}

bool TUpdates::FailedCheck(uint32_t Number, const std::string& Name) {
  const int n = ++failedChecks_[Number];
  SaveFailures();
  if (n < PassOverAfter) return false;
  if (n == PassOverAfter) LogFile().Add(Format(LoadStr(sUpdPassedOver).c_str(), Name.c_str(), n));
  return true;
}

bool TUpdates::Download() {
  TBusy busy(*this);
  ++Attempts;
  DownloadedCount = 0;
  ErrorText.clear();
  Cancelled = false;
  auto status = [&](const std::string& Text) {
    if (Progress) Progress->Status(Text);
  };
  auto cancelled = [&] { return Progress && Progress->Cancelled(); };

  TIdFTP ftp;
  const bool proxy = Settings && Settings->FTPProxy;
  if (proxy) {
    ftp.Host = Settings->FTPProxyName;
    ftp.Port = static_cast<uint16_t>(Settings->FTPProxyPort);
    ftp.Username = "anonymous@" + Host;
  } else {
    ftp.Host = Host;
    ftp.Port = Port;
    ftp.Username = "anonymous";
  }
  uint16_t r = 0;
  RandomBytes(&r, sizeof r);
  ftp.Password = Format("vqx%.4d@", r % 10000) + VendorDomain;
  ftp.Passive = true;
  ftp.ConnectTimeout = Timeout;
  ftp.ReadTimeout = Timeout;
  ftp.TransferTimeout = TransferDeadline;
  // The session as a whole, log-in and every reply included: a server that
  // answers a line now and then cannot hold the check (and the silent tray
  // of the automatic one) for longer than this.
  ftp.StartSessionDeadline(static_cast<uint32_t>(std::max(Timeout, 1)), SessionFloorRate,
                           SessionCap > 0 ? static_cast<uint32_t>(SessionCap) : TDeadline::NoCap);
  // The window keeps answering while the server is waited for, with or
  // without a dialog (the busy counter keeps the tray's reactions away).
  const bool pump = !Progress || Progress->ProcessMessages();
  ftp.ProcessMessagesWhileWaiting = pump;
  if (Progress) ftp.CancelFlag = Progress->CancelFlag();
  // Cancel ends a transfer in the middle of a file too: the client drops
  // the part received and the file is fetched whole another time.
  int64_t transferred = 0;  // bytes of the current file so far
  ftp.OnWork = [&](TWorkMode, int64_t Count) {
    transferred = std::max(transferred, Count);
    if (pump) Platform().ProcessMessages();
    if (cancelled()) throw Exception(sUpdAborted);
  };
  ftp.OnConnected = [&] { status(LoadStr(sUpdConnected)); };
  ftp.OnDisconnected = [&] { status(LoadStr(sUpdDisconnected)); };

  bool failed = false;
  if (Progress) Progress->Show();
  status(LoadStr(sUpdLocating));
  try {
    ftp.Connect();
  } catch (const std::exception&) {
    ErrorText = LoadStr(sUpdServerNotFound);
    failed = true;
  }
  std::vector<uint32_t> numbers;
  if (!failed && !cancelled()) {
    try {
      status(LoadStr(sUpdOpeningFolder));
      ftp.ChangeDir("vqx-updates");
      status(LoadStr(sUpdLooking));
      const std::string ver = JoinPath(folder_, "filters.ver");
      ftp.MaxFileSize = MaxIndexBytes;
      ftp.Get("filters.ver", ver, true);
      std::string text;
      if (!ReadFileBytes(ver, text)) throw Exception(sUpdDirectoryError);
      const int64_t last = Settings ? Settings->LastUpdate : 70;
      numbers = UpdateNumbersToFetch(text, last);
      // Numbers below the server's range are gone for good: passed over.
      const int64_t next = std::max<int64_t>(last + 1, 0);
      if (!numbers.empty() && numbers.front() > next)
        LogFile().Add(Format(LoadStr(sUpdNoLongerOffered).c_str(), static_cast<unsigned>(next),
                             static_cast<unsigned>(numbers.front() - 1)));
    } catch (const std::exception&) {
      ErrorText = LoadStr(sUpdDirectoryError);
      failed = true;
    }
    bool fileFailed = false, broken = false;
    std::vector<uint32_t> failedNow;
    size_t fetched = 0;
    // What this check may still fetch; the updates past it wait for the next.
    uint64_t budget = MaxCheckBytes;
    bool budgetSpent = false;
    size_t reached = numbers.size();
    for (size_t i = 0; !failed && i < numbers.size() && !cancelled(); ++i) {
      // An update that failed in too many checks in a row is passed over.
      if (FailedChecks(numbers[i]) >= PassOverAfter) continue;
      const std::string name = UpdateFileName(numbers[i]);
      if (budget == 0) {
        budgetSpent = true;
        reached = i;
        break;
      }
      status(Format(LoadStr(sUpdDownloading).c_str(), static_cast<int>(i + 1), static_cast<int>(numbers.size())));
      const std::string path = JoinPath(folder_, name);
      const bool budgetBound = budget < MaxUpdateBytes;
      // Every byte received counts, of a file kept or not.
      transferred = 0;
      auto spend = [&] { budget -= std::min<uint64_t>(budget, static_cast<uint64_t>(std::max<int64_t>(transferred, 0))); };
      try {
        // The client replaces the local file only when the whole transfer
        // arrived, so a cut-off file is never left under the update's name.
        ftp.MaxFileSize = std::min(MaxUpdateBytes, budget);
        ftp.Get(name, path, true);
        ++fetched;
        spend();
      } catch (const EIdDataLimitExceeded&) {
        spend();
        if (budgetBound) {
          // Not this file's fault: the check has fetched all it may. The
          // session is out of step; the rest waits for the next check.
          budgetSpent = true;
          reached = i;
          broken = true;
          break;
        }
        ErrorText = Format(LoadStr(sUpdDownloadError).c_str(), name.c_str());
        fileFailed = true;
        broken = true;
        if (!cancelled()) failedNow.push_back(numbers[i]);
        break;
      } catch (const EIdProtocolReplyError&) {
        spend();
        // The server refused or broke off this file; the session goes on.
        ErrorText = Format(LoadStr(sUpdDownloadError).c_str(), name.c_str());
        fileFailed = true;
        failedNow.push_back(numbers[i]);
      } catch (const std::exception&) {
        spend();
        // A time-out, a lost connection or Cancel: the session is out of
        // step, so the remaining files wait for the next check.
        ErrorText = Format(LoadStr(sUpdDownloadError).c_str(), name.c_str());
        fileFailed = true;
        broken = true;
        if (!cancelled()) failedNow.push_back(numbers[i]);
        break;
      }
    }
    // Files that failed once too often are passed over; when they were the
    // only failures of a check that went through, the check succeeded.
    bool allPassedOver = !broken || (budgetSpent && !fileFailed);
    for (uint32_t n : failedNow)
      if (!FailedCheck(n, UpdateFileName(n))) allPassedOver = false;
    if (fileFailed && allPassedOver && !cancelled()) {
      fileFailed = false;
      ErrorText.clear();
    }
    failed = failed || fileFailed;
    Cancelled = cancelled();
    if (budgetSpent)
      LogFile().Add(Format("Updates: %u bytes fetched in this check; the updates from %s on wait for the next",
                           static_cast<unsigned>(MaxCheckBytes - budget), UpdateFileName(numbers[reached]).c_str()));
    if (!failed && !Cancelled && reached > 0 && !numbers.empty()) {
      const int64_t highest = std::max<int64_t>(HighestNumber, numbers[reached - 1]);
      HighestNumber = static_cast<int32_t>(std::min<int64_t>(highest, INT32_MAX));
      DownloadedCount = static_cast<int32_t>(fetched);
    }
  }
  try {
    if (ftp.Connected()) ftp.Quit();
  } catch (const std::exception&) {
  }
  Cancelled = cancelled();
  // Failures in a row: after the third the automatic check waits for the
  // next day instead of trying again on every tick.
  if (failed) {
    if (++FailedInARow >= 3 && Settings) {
      Settings->LastUpdateCheck = Date();
      if (SaveSettings) SaveSettings();
    }
  } else {
    FailedInARow = 0;
  }
  return !failed;
}

TUpdate TUpdates::ApplyFile(TFilterList& Filters, const std::string& FileName) {
  const std::string name = ExtractFileName(FileName);
  uint32_t number;
  std::string data;
  // An oversized file is never read whole into memory.
  if (!UpdateFileNumber(name, number) || static_cast<uint64_t>(std::max<int64_t>(FileSize(FileName), 0)) > MaxUpdateBytes ||
      !ReadFileBytes(FileName, data))
    throw Exception(Format(LoadStr(sUpdFileDamaged).c_str(), name.c_str()));
  return ApplyImage(Filters, number, data, name);
}

TUpdate TUpdates::ApplyImage(TFilterList& Filters, uint32_t Number, std::string_view Data, const std::string& Name) {
  TUpdate u;
  u.Number = Number;
  u.Applied = Date();
  TFilterList update;
  update.AutoSave = false;
  int damaged = 0;
  try {
    update.LoadFromString(Data, &damaged);
  } catch (const std::exception&) {
    damaged = 1;
  }
  // A cut-off or damaged file is never applied in part.
  if (damaged) throw Exception(Format(LoadStr(sUpdFileDamaged).c_str(), Name.c_str()));

  std::vector<std::unique_ptr<TFilter>> additions;
  std::vector<const TFilter*> deletions;
  for (size_t i = 0; i < update.Count(); ++i) {
    const TFilter& f = *update[i];
    if (f.Flags >= 128) {
      deletions.push_back(&f);
      continue;
    }
    if (MatchesEverything(f)) {
      LogFile().Add(Format(LoadStr(sUpdEmptyPattern).c_str(), Name.c_str()));
      continue;
    }
    std::unique_ptr<TFilter> c = CopyOf(f);
    if (!c) throw Exception(Format(LoadStr(sUpdFileDamaged).c_str(), Name.c_str()));
    c->Origin = foUpdate;
    c->UpdateNumber = u.Number;
    c->SetFlag(ffPrePass, false);
    c->Hits = 0;
    additions.push_back(std::move(c));
  }
  // Similar filters are looked up in an index of the list (as FindSimilar
  // finds them), so a large update on a large list is no quadratic scan.
  TSimilarIndex similar(Filters);
  std::unordered_set<const TFilter*> doomed;
  for (const TFilter* marker : deletions) {
    // The index, like FindSimilar, ignores the marker bit.
    TFilter* f = similar.Find(*marker);
    if (f && f->Origin != foUser) {
      similar.Erase(f);
      doomed.insert(f);
      ++u.Deleted;
    }
  }
  // Deleted at once: one pass over the list, not one per marker.
  if (!doomed.empty()) {
    std::vector<int> indexes;
    indexes.reserve(doomed.size());
    for (size_t i = 0; i < Filters.Count(); ++i)
      if (doomed.count(Filters[i])) indexes.push_back(static_cast<int>(i));
    Filters.DeleteMany(std::move(indexes));
  }
  for (auto& c : additions) {
    if (similar.Find(*c)) continue;
    TFilter* raw = c.get();
    Filters.Add(std::move(c));
    similar.Insert(raw);
    ++u.Added;
  }
  if (u.Number >= 1) log_.push_back(u);
  return u;
}

bool TUpdates::ApplyAll(TFilterList& Filters) {
  TBusy busy(*this);
  ApplyError.clear();
  std::map<uint32_t, std::string> files;
  for (const std::string& name : ListFiles(folder_, "*.dat")) {
    uint32_t n;
    if (UpdateFileNumber(name, n)) files.emplace(n, name);
  }
  if (files.empty()) return true;
  const bool autoSave = Filters.AutoSave;
  Filters.AutoSave = false;
  const size_t logSize = log_.size();
  std::vector<std::string> done;
  for (const auto& [number, name] : files) {
    const std::string path = JoinPath(folder_, name);
    const bool known = number >= 1 && std::any_of(log_.begin(), log_.end(), [n = number](const TUpdate& u) {
                         return u.Number == n;
                       });
    if (known) {
      done.push_back(path);
      continue;
    }
    try {
      ApplyFile(Filters, path);
      done.push_back(path);
      if (failedChecks_.erase(number)) SaveFailures();
    } catch (const std::exception& e) {
      LogFile().Add(e.what());
      ApplyError = Format(LoadStr(sUpdFileDamaged).c_str(), name.c_str());
      ClearFileAttributes(path);
      // A damaged file is set aside for a look; one over the size limit
      // is not kept at all.
      if (static_cast<uint64_t>(std::max<int64_t>(FileSize(path), 0)) > MaxUpdateBytes)
        RemoveFile(path);
      else if (RenameFile(path, path + ".bad"))
        PruneBadFiles();
      // Fetched again at the next check, until it was damaged too often.
      if (number >= 1 && static_cast<int64_t>(number) <= HighestNumber && !FailedCheck(number, name))
        HighestNumber = static_cast<int32_t>(number) - 1;
    }
  }
  Filters.AutoSave = autoSave;
  bool saved = true;
  try {
    Filters.SaveIfModified();
  } catch (const std::exception&) {
    saved = false;
  }
  if (saved && !SaveLog()) saved = false;
  if (!saved) {
    // The files stay for the next start; the filter list in memory holds
    // them meanwhile, the log must not claim them.
    log_.resize(logSize);
    ApplyError = LoadStr(sUpdSaveError);
    LogFile().Add(ApplyError);
    return false;
  }
  for (const std::string& path : done) {
    ClearFileAttributes(path);
    RemoveFile(path);
  }
  return true;
}

// ---- the Updates page ----

std::vector<TUpdateRow> UpdateListRows(const std::vector<TUpdate>& Log, int Column, bool Descending) {
  std::vector<const TUpdate*> order;
  for (const TUpdate& u : Log) order.push_back(&u);
  auto key = [Column](const TUpdate* u) -> double {
    switch (Column) {
      case 0: return u->Applied;
      case 1: return u->Added;
      case 2: return u->Deleted;
      default: return u->Number;
    }
  };
  std::stable_sort(order.begin(), order.end(), [&](const TUpdate* a, const TUpdate* b) {
    const double x = key(a), y = key(b);
    if (x != y) return Descending ? x > y : x < y;
    return Descending ? a->Number > b->Number : a->Number < b->Number;
  });
  std::vector<TUpdateRow> rows;
  for (const TUpdate* u : order)
    rows.push_back({FormatDateTime("ddddd", u->Applied), std::to_string(u->Added), std::to_string(u->Deleted),
                    Format("%.10u", u->Number), u});
  return rows;
}

std::vector<TUpdateFilterRow> UpdateFilterRows(const TFilterList& Filters, uint32_t Number, int Column,
                                               bool Descending) {
  std::vector<TUpdateFilterRow> rows;
  for (size_t i = 0; i < Filters.Count(); ++i) {
    TFilter* f = Filters[i];
    if (f->UpdateNumber == Number && f->Origin == foUpdate)
      rows.push_back({FilterTypeName(f->FilterType), f->GetDescription(), f});
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const TUpdateFilterRow& a, const TUpdateFilterRow& b) {
    const std::string& x = Column == 0 ? a.Type : a.Filter;
    const std::string& y = Column == 0 ? b.Type : b.Filter;
    return Descending ? y < x : x < y;
  });
  return rows;
}

int DeleteUpdateFilters(TFilterList& Filters, uint32_t Number) {
  std::vector<int> indexes;
  for (size_t i = 0; i < Filters.Count(); ++i)
    if (Filters[i]->UpdateNumber == Number && Filters[i]->Origin == foUpdate) indexes.push_back(static_cast<int>(i));
  if (!indexes.empty()) Filters.DeleteMany(indexes);
  return static_cast<int>(indexes.size());
}

std::string FinishUpdateCheck(TUpdates& Updates, bool Downloaded, TFilterList& Filters,
                              const std::function<void()>& RefreshFilters,
                              const std::function<void()>& RefilterInboxes) {
  if (Updates.Cancelled) return LoadStr(sUpdAborted);
  if (!Downloaded) return LoadStr(sUpdDownloadFailed) + "\r\r" + Updates.ErrorText;
  const bool saved = Updates.ApplyAll(Filters);
  // LastUpdate rises only past updates that are saved in the filter list.
  if (saved && Updates.Settings && Updates.HighestNumber > Updates.Settings->LastUpdate) {
    Updates.Settings->LastUpdate = Updates.HighestNumber;
    if (Updates.SaveSettings) Updates.SaveSettings();
  }
  if (RefreshFilters) RefreshFilters();
  // A file that arrived damaged (or a list that could not be saved) is no
  // success, whatever the others did.
  if (!Updates.ApplyError.empty()) {
    if (Updates.DownloadedCount >= 1 && RefilterInboxes) RefilterInboxes();
    return LoadStr(sUpdDownloadFailed) + "\r\r" + Updates.ApplyError;
  }
  if (Updates.DownloadedCount >= 1) {
    if (RefilterInboxes) RefilterInboxes();
    return Format(LoadStr(sUpdProcessed).c_str(), static_cast<int>(Updates.DownloadedCount));
  }
  return LoadStr(sUpdUpToDate);
}

}  // namespace sievra
