// Filter updates: numbered update files fetched from the vendor's update
// server by anonymous FTP into the "Updates\" folder, applied to the filter
// list, and the log of the applied updates ("Updates.log").
//
// Updates arrive over plain anonymous FTP, so a file is trusted for nothing:
// a damaged or partial file is set aside whole, an addition can neither
// match every message nor claim to be the user's own, and the filter list
// and the log are saved before any update file is removed.
//
// The Updates page and the progress dialog of the main window sit above:
// the page lists Items (an update's filters are the list's filters with its
// Number as update number), the dialog fills TUpdatesProgress.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"

namespace sievra {

class TFilter;
class TFilterList;
class TSettings;

// One applied update file; its stored part is exactly these fields.
struct TUpdate {
  uint32_t Number = 0;
  double Applied = 0;  // the day it was applied
  uint32_t Added = 0;
  uint32_t Deleted = 0;
};

// The "Updates.log" records (20 bytes each, little-endian; a remainder
// shorter than a record is ignored).
std::vector<TUpdate> ParseUpdatesLog(std::string_view Data);
std::string FormatUpdatesLog(const std::vector<TUpdate>& Log);

// The numbers of "filters.ver" (its first two lines, lowest and highest)
// to fetch: those above LastUpdate, at most Limit of them from the lowest,
// none when a line is no number or the highest is below the lowest.
std::vector<uint32_t> UpdateNumbersToFetch(std::string_view FiltersVer, int64_t LastUpdate,
                                           size_t Limit = 1000);
// The number of an update file name (ten digits + ".dat"); false for any
// other name.
bool UpdateFileNumber(std::string_view Name, uint32_t& Number);
// Format("%.10d.dat", Number).
std::string UpdateFileName(uint32_t Number);

// What the progress dialog of a check by hand shows and answers.
class TUpdatesProgress {
public:
  virtual ~TUpdatesProgress() = default;
  virtual void Show() {}
  virtual void Status(const std::string& Text) = 0;
  virtual bool Cancelled() = 0;
  // A flag the dialog raises with its Cancel button, so that a transfer
  // that waits on the network ends at once; null when it has none.
  virtual const std::atomic<bool>* CancelFlag() { return nullptr; }
  // Whether the FTP client processes window messages while it waits (a
  // dialog on screen must keep painting and answering its Cancel button).
  virtual bool ProcessMessages() { return false; }
};

class TUpdates {
public:
  // Loads the log of Folder ("Updates\" of the program folder). A missing
  // log is created empty; an unreadable one is renamed aside (".bad") and
  // replaced. Raises "An error occurred during startup: Unabled to create
  // the filter updates log." when no log can be written.
  explicit TUpdates(std::string Folder);
  ~TUpdates();
  TUpdates(const TUpdates&) = delete;
  TUpdates& operator=(const TUpdates&) = delete;

  // The server: configuration of the system (the vendor's names are set by
  // the build that ships; these reserved names reach no one), tests point it
  // at their own.
  std::string Host = "updates.sievra.example";
  uint16_t Port = 21;
  std::string VendorDomain = "sievra.example";
  // LastUpdate, LastUpdateCheck and the FTP proxy; SaveSettings stores them.
  TSettings* Settings = nullptr;
  std::function<void()> SaveSettings;
  TUpdatesProgress* Progress = nullptr;
  // Milliseconds for connecting and for each read of the FTP client.
  int Timeout = 60000;
  // What one file may be and take, so that a hostile or stalled server can
  // neither fill the disk nor hold the program: the index is a short list
  // of numbers, an update file far below the largest allowed. A file over
  // its limit is not kept.
  uint64_t MaxIndexBytes = 64 * 1024;
  uint64_t MaxUpdateBytes = 16 * 1024 * 1024;
  // What one check fetches in all; the updates past it wait for the next.
  uint64_t MaxCheckBytes = 64 * 1024 * 1024;
  // Damaged update files set aside (".bad") that are kept for a look: the
  // newest by number.
  static constexpr size_t KeptBadFiles = 5;
  int TransferDeadline = 15 * 60 * 1000;  // ms per file
  // The whole session ends after Timeout plus the time the bytes moved so
  // far take at SessionFloorRate bytes a second, and never after SessionCap
  // ms (0: no cap).
  uint32_t SessionFloorRate = 1024;
  int SessionCap = 30 * 60 * 1000;

  const std::vector<TUpdate>& Items() const { return log_; }
  const std::string& Folder() const { return folder_; }

  void LoadLog();
  // Writes the log through a temporary file; false when it cannot.
  bool SaveLog();

  bool IsDue(TDateTime LastCheck) const;
  bool IsBusy() const { return busy_ > 0; }
  void SetBusy(bool On);

  // One FTP session; true when the folder, the index and every file were
  // fetched.
  bool Download();
  int32_t HighestNumber = 0;   // highest number fully downloaded so far
  int32_t DownloadedCount = 0;
  std::string ErrorText;
  bool Cancelled = false;
  int Attempts = 0;
  int FailedInARow = 0;
  // Checks in a row an update may fail (not fetched, or damaged) before it
  // is passed over and logged, so that one bad file never stalls the
  // updates after it. The counts are kept in "Failures.txt" of the folder,
  // so that a restart does not begin them anew.
  static constexpr int PassOverAfter = 3;
  // The checks in a row update Number failed in so far.
  int FailedChecks(uint32_t Number) const;

  // Applies every update file of the folder in number order, saves the
  // filter list and the log, then removes the files applied. A damaged file
  // is renamed aside (".bad") and HighestNumber kept below its number, so
  // LastUpdate never passes an update that was not applied. A number the
  // log already holds is not applied again (filters the user removed stay
  // removed). False when the filter list or the log could not be saved:
  // the files then stay for the next time.
  bool ApplyAll(TFilterList& Filters);
  // What the last ApplyAll could not do (a damaged file set aside, a save
  // that failed); empty when every file was applied and saved.
  std::string ApplyError;
  // Applies one file to Filters (not saved); its record is appended to the
  // log when its number is at least 1. Raises for a damaged file, with
  // Filters unchanged.
  TUpdate ApplyFile(TFilterList& Filters, const std::string& FileName);
  // The same for a file image of update Number (Name for the log lines).
  TUpdate ApplyImage(TFilterList& Filters, uint32_t Number, std::string_view Data, const std::string& Name);

private:
  std::string folder_;
  std::vector<TUpdate> log_;
  int busy_ = 0;
  bool logRefused_ = false;
  std::map<uint32_t, int> failedChecks_;
  std::string LogPath() const;
  std::string FailuresPath() const;
  // The failure counts: "number count" lines; a line of another form is
  // skipped. Saved after each change (the file goes when none is left).
  void LoadFailures();
  void SaveFailures();
  // Counts a failed check of Number; true when it is now passed over.
  bool FailedCheck(uint32_t Number, const std::string& Name);
  // Keeps the KeptBadFiles set-aside files of the highest numbers.
  void PruneBadFiles();
};

// ---- what the Updates page shows (TUpdatesPg builds on these) ----

// One row of lvUpdates: "Date" (short date), "Additions", "Removals", "ID"
// (ten digits); Update points into the log.
struct TUpdateRow {
  std::string Date, Additions, Removals, ID;
  const TUpdate* Update = nullptr;
};
// The rows of Log sorted by Column (0 date, 1 additions, 2 removals,
// 3 number), descending when asked (the page starts descending).
std::vector<TUpdateRow> UpdateListRows(const std::vector<TUpdate>& Log, int Column, bool Descending);

// One row of lvFilters: "Type" (the kind's name) and "Filter" (its
// description).
struct TUpdateFilterRow {
  std::string Type, Filter;
  TFilter* Item = nullptr;
};
// The filters of Filters carrying update number Number, sorted by Column
// (0 kind, 1 description).
std::vector<TUpdateFilterRow> UpdateFilterRows(const TFilterList& Filters, uint32_t Number, int Column,
                                               bool Descending);
// Remove: every filter of update Number (the update itself stays listed);
// the number of filters deleted. Saves the list once.
int DeleteUpdateFilters(TFilterList& Filters, uint32_t Number);

// The check by hand after the download, without its windows: the text the
// message box shows. On success applies the files, raises LastUpdate (and
// saves the settings through Updates.SaveSettings); RefreshFilters and
// RefilterInboxes stand for the Filters page's TFiltersPg.RefreshFilterLists
// and TMainWindow.RefilterInboxes(nil).
std::string FinishUpdateCheck(TUpdates& Updates, bool Downloaded, TFilterList& Filters,
                              const std::function<void()>& RefreshFilters,
                              const std::function<void()>& RefilterInboxes);

}  // namespace sievra
