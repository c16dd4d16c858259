// The Filters page with 20,000 sender filters and the Friends page with
// 20,000 friends, beside a raw owner-data list view of the same rows:
// building, sorting by each column (at 5,000 and 20,000 rows, to show the
// n log n growth) and scrolling; removing 1,000 selected friends or filters
// beside one write of the filter file; the Inbox page of an account of
// 10,000 and 50,000 in-memory messages opened (fill, first sort, first
// paint), sorted by each column and reloaded keeping its selection, beside
// a raw owner-data list view given the same row texts; refiltering 50,000
// Inbox messages after a friend or a filter was added beside the filter
// engine's own classification of them. Prints its figures (run under Wine).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/FmMain.h"
#include "app/IconsWin32.h"
#include "app/MessagePageLogic.h"
#include "app/PgMessages.h"
#include "app/PgFilters.h"
#include "app/PgFriends.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/Synchronization.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

using namespace sievra;

namespace {

// Returns milliseconds from the performance counter. The frequency is read only once, by the
// static's initializer. For example, a frequency of 10,000,000 ticks per second and a counter of
// 25,000,000 give 2,500 ms.
double Now() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER x;
    QueryPerformanceFrequency(&x);
    return x;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// Returns the wall time Fn took, in milliseconds. It covers everything Fn does, painting and
// message handling included.
double Time(const std::function<void()>& Fn) {
  const double t = Now();
  Fn();
  return Now() - t;
}

// Invalidating the whole client area and then calling UpdateWindow makes the WM_PAINT happen now,
// inside the timed call. Without it, Windows would paint later, outside the measurement.
void Paint(HWND H) {
  InvalidateRect(H, nullptr, TRUE);
  UpdateWindow(H);
}

// UpdateWindow after each page-down paints every page as it scrolls. Without it, fifty scrolls
// could be merged into one paint and look cheaper.
void Scroll(HWND H, int Pages) {
  for (int i = 0; i < Pages; ++i) {
    SendMessageA(H, WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(H);
  }
}

// ---- the raw list: an owner-data report view whose texts come straight
// from the filters, sorted by a plain comparison ----
struct TRaw {
  // The frame is the list's parent, so it receives the list's LVN_GETDISPINFOA notifications
  // through RawProc.
  HWND frame = nullptr, list = nullptr;
  // The rows in the order the list shows them; RawSort reorders only these pointers.
  std::vector<TFilter*> rows;
  // Holds the last cell text while it is copied into the list's own buffer.
  std::string buffer;
  int kind = ftSender;
  // When set, this takes over from rows and kind, so the same window can show message rows too.
  std::function<std::string(int, int)> text;  // rows other than filters: their texts
};
// The one raw list that RawProc serves. MakeRaw sets it, so only the most recently made raw list
// gets texts.
TRaw* g_raw = nullptr;

// Friends have one text, the description, whatever column is asked for. For filters, columns 0 to
// 3 map to fields, and any higher column gives the hit count. For example, column 2 of a filter
// with MatchCase set gives "Y".
std::string RawText(const TFilter& f, int Kind, int Column) {
  if (Kind == ftFriend) return f.GetDescription();
  switch (Column) {
    case 0: return f.Pattern1;
    case 1: return f.Pattern2;
    case 2: return f.MatchCase ? "Y" : "N";
    case 3: return ActionName(f.Action);
    default: return std::to_string(f.Hits);
  }
}

// With LVS_OWNERDATA the list stores no texts; it asks its parent for each cell it paints. The
// text callback wins over the filter rows. The rows path checks the item index against rows.
// lstrcpynA cuts the text to cchTextMax, terminator included.
LRESULT CALLBACK RawProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && g_raw) {
    auto* n = reinterpret_cast<NMHDR*>(l);
    if (n->code == LVN_GETDISPINFOA) {
      auto* d = reinterpret_cast<NMLVDISPINFOA*>(l);
      if ((d->item.mask & LVIF_TEXT) && g_raw->text) {
        g_raw->buffer = g_raw->text(d->item.iItem, d->item.iSubItem);
        lstrcpynA(d->item.pszText, g_raw->buffer.c_str(), d->item.cchTextMax);
      } else if ((d->item.mask & LVIF_TEXT) && d->item.iItem < static_cast<int>(g_raw->rows.size())) {
        g_raw->buffer = RawText(*g_raw->rows[static_cast<size_t>(d->item.iItem)], g_raw->kind, d->item.iSubItem);
        lstrcpynA(d->item.pszText, g_raw->buffer.c_str(), d->item.cchTextMax);
      }
      return 0;
    }
  }
  return DefWindowProcA(h, m, w, l);
}

// The frame is given the page list's outer size, and the list fills the frame's client area, so
// both views paint about the same number of rows. Each column is 100 pixels wide under the header
// "c".
void MakeRaw(TRaw& R, int Columns, int Width, int Height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RawProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "RawListFrame";
  RegisterClassA(&wc);
  R.frame = CreateWindowExA(0, "RawListFrame", "raw", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, Width, Height, nullptr,
                            nullptr, wc.hInstance, nullptr);
  RECT c;
  GetClientRect(R.frame, &c);
  R.list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
                           0, 0, c.right, c.bottom, R.frame, nullptr, wc.hInstance, nullptr);
  // Full-row selection makes a selected row paint across all columns.
  SendMessageA(R.list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int i = 0; i < Columns; ++i) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 100;
    col.pszText = const_cast<char*>("c");
    SendMessageA(R.list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
  }
  // This is set last, once the list and its columns exist.
  g_raw = &R;
}

// The timed build includes collecting the rows of this kind. For an owner-data list,
// LVM_SETITEMCOUNT only sets the count; it stores no items.
void RawBuild(TRaw& R, const TFilterList& L, int Kind) {
  R.kind = Kind;
  R.rows = L.TypeList(Kind);
  SendMessageA(R.list, LVM_SETITEMCOUNT, R.rows.size(), 0);
  Paint(R.list);
}

// A stable sort keeps rows with equal keys in their current order. Friends are always sorted by
// description. Columns 2 to 4 compare the raw values rather than the texts shown, so this sort
// does the least work.
void RawSort(TRaw& R, int Column) {
  std::stable_sort(R.rows.begin(), R.rows.end(), [&](const TFilter* a, const TFilter* b) {
    if (R.kind == ftFriend) return CompareText(a->GetDescription(), b->GetDescription()) < 0;
    switch (Column) {
      case 0: return CompareText(a->Pattern1, b->Pattern1) < 0;
      case 1: return CompareText(a->Pattern2, b->Pattern2) < 0;
      case 2: return a->MatchCase < b->MatchCase;
      case 3: return a->Action < b->Action;
      default: return a->Hits < b->Hits;
    }
  });
  Paint(R.list);
}

// Multiplying i by a constant modulo N scatters the patterns, so rows are not added already in
// order. For N of 5,000 or 20,000 both multipliers share no factor with N, so each i gets a
// distinct pattern. For example, with N = 5,000 and i = 1, the filter is user2919 at
// domain4729.example. Every third filter has no first condition, origins alternate, actions cycle
// through 2 to 5, hits run 0 to 999, and every fifth filter matches case.
void AddSenders(TFilterList& L, int N) {
  for (int i = 0; i < N; ++i) {
    auto f = std::make_unique<TSenderFilter>();
    f->Condition1 = i % 3 ? fcEquals : fcNone;
    f->SetPattern1("user" + std::to_string((i * 7919) % N));
    f->Condition2 = fcEndsWith;
    f->SetPattern2("domain" + std::to_string((i * 104729) % N) + ".example");
    f->Origin = i % 2 ? foUser : foSoft;
    f->Action = static_cast<TFilterAction>(2 + i % 4);
    f->Hits = static_cast<uint32_t>((i * 31) % 1000);
    f->MatchCase = i % 5 == 0;
    L.Add(std::move(f));
  }
}

// Addresses are scattered the same way over 97 friend domains, and every tenth friend is passed
// true.
void AddFriends(TFilterList& L, int N) {
  for (int i = 0; i < N; ++i) {
    auto f = std::make_unique<TFriendFilter>();
    FillFriend(*f, "pal" + std::to_string((i * 7919) % N) + "@friends" + std::to_string(i % 97) + ".example",
               i % 10 == 0);
    L.Add(std::move(f));
  }
}

// Deletes a folder with everything below it.
void RemoveFolder(const std::string& Folder) {
  // Folder must end with a backslash, because "*" and the entry names are appended to it directly.
  // If the folder does not exist, the search fails and only RemoveDirectoryA is tried.
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((Folder + "*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = d.cFileName;
      // Skipping "." and ".." keeps the recursion from walking into the folder itself or its
      // parent.
      if (name == "." || name == "..") continue;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveFolder(Folder + name + "\\");
      else DeleteFileA((Folder + name).c_str());
    } while (FindNextFileA(h, &d));
    FindClose(h);
  }
  RemoveDirectoryA(Folder.c_str());
}

// Holds a complete program environment for one run: a data folder, an in-memory registry,
// settings, filters, accounts and the host that the main window reads them through. Members are
// built in declaration order, so every pointer the host gets refers to a member that already
// exists.
struct TWorld {
  std::string data;
  TMemoryRegistry registry;
  std::unique_ptr<TSettings> settings;
  TFilterList filters;
  TAccountList accounts;
  TImageList status;
  TSynchronization guard;
  TMainWindowHost host;
  TWorld() {
    char tmp[MAX_PATH] = {};
    // GetTempPathA returns the path with a trailing backslash, so data ends in one, as
    // RemoveFolder needs.
    GetTempPathA(sizeof tmp, tmp);
    data = std::string(tmp) + "SievraBenchManage\\";
    // A fresh folder for each world: the accounts' messages of the last run go.
    RemoveFolder(data);
    CreateDirectoryA(data.c_str(), nullptr);
    // These set process-wide globals to this world's folder, registry and settings. So only one
    // TWorld should be alive at a time; each benchmark function makes its own.
    SetProgramFolder(data);
    SetAccountsRegistry(&registry);
    settings = std::make_unique<TSettings>(registry, data);
    SetProgramSettings(settings.get());
    // ScrollAndRemove watches this file name for writes.
    filters.FileName = data + "Filters.dat";
    accounts.Initialize(&filters);
    FillStatusImages(status);
    host.Guard = &guard;
    host.Settings = settings.get();
    host.Accounts = &accounts;
    host.Filters = &filters;
    host.Registry = &registry;
    host.ilStatus = &status;
    host.PrinterAvailable = [] { return false; };
  }
  ~TWorld() {
    // The destructor clears the globals before the members are destroyed, so no global still
    // points at the settings or registry being destroyed.
    SetProgramSettings(nullptr);
    SetAccountsRegistry(nullptr);
  }
};

// Counts the times a file of a folder is written in place (a temporary
// file renamed over it, or a write of its own) while it watches.
class TWriteCounter {
public:
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory handle. FILE_FLAG_OVERLAPPED lets the
  // watch run while the benchmark works. The event is manual-reset, and Issue is called at once so
  // that writes made right after construction are caught.
  TWriteCounter(const std::string& Folder, const std::string& Name) : name_(Name) {
    dir_ = CreateFileA(Folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Issue();
  }
  ~TWriteCounter() {
    if (dir_ != INVALID_HANDLE_VALUE) {
      // The pending directory read is cancelled before the handle it uses is closed.
      CancelIo(dir_);
      CloseHandle(dir_);
    }
    CloseHandle(event_);
  }
  // The writes seen so far; -1 when the notifications overflowed (many).
  int Count() {
    // Each pass handles one completed batch. The loop ends when 300 ms pass with no new batch,
    // which gives late notifications time to arrive. A zero-byte result means the system dropped
    // notifications because the buffer overflowed, so the count is unknown.
    while (pending_ && WaitForSingleObject(event_, 300) == WAIT_OBJECT_0) {
      DWORD got = 0;
      pending_ = false;
      if (!GetOverlappedResult(dir_, &ov_, &got, FALSE) || got == 0) {
        overflow_ = true;
        break;
      }
      // Records are chained by NextEntryOffset, and 0 marks the last one.
      for (size_t at = 0;;) {
        auto* n = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buffer_ + at);
        std::string file;
        // FileNameLength is in bytes of UTF-16, hence the division by 2. Each character is
        // narrowed by keeping its low byte.
        for (DWORD i = 0; i < n->FileNameLength / 2; ++i) file += static_cast<char>(n->FileName[i]);
        // Two cases count: a temporary file renamed onto the name (RENAMED_NEW_NAME) and a new
        // file created under it (ADDED). For example, one save through a temporary file counts
        // once.
        if (CompareText(file, name_) == 0 &&
            (n->Action == FILE_ACTION_RENAMED_NEW_NAME || n->Action == FILE_ACTION_ADDED))
          ++count_;
        if (!n->NextEntryOffset) break;
        at += n->NextEntryOffset;
      }
      // The watch is re-armed after each batch, so later writes are also seen.
      Issue();
    }
    return overflow_ ? -1 : count_;
  }

private:
  // The OVERLAPPED and the event are cleared before each read, so a stale completion can't be
  // taken as new. The watch covers file-name changes only, in this folder only, not its
  // subfolders. If it fails to start, Count reports -1.
  void Issue() {
    if (dir_ == INVALID_HANDLE_VALUE) return;
    ov_ = {};
    ov_.hEvent = event_;
    ResetEvent(event_);
    pending_ = ReadDirectoryChangesW(dir_, buffer_, sizeof buffer_, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                     &ov_, nullptr) != 0;
    if (!pending_) overflow_ = true;
  }
  std::string name_;
  HANDLE dir_ = INVALID_HANDLE_VALUE, event_ = nullptr;
  OVERLAPPED ov_{};
  // FILE_NOTIFY_INFORMATION records must be DWORD-aligned.
  alignas(DWORD) BYTE buffer_[65536];
  bool pending_ = false, overflow_ = false;
  int count_ = 0;
};

void Row(const char* What, double Ours, double Raw) {
  // The ratio is ours over raw, and 0 when raw took no measurable time. For example, 30 ms against
  // 12 ms prints 2.50.
  std::printf("%-44s %10.1f ms  raw %10.1f ms  ratio %5.2f\n", What, Ours, Raw, Raw > 0 ? Ours / Raw : 0.0);
}

// Scrolls the page's list and the raw one, then removes 1,000 selected rows
// of List through Remove (the question answered Yes), beside one save and
// with the writes of the file counted.
void ScrollAndRemove(TWorld& w, TListView& List, TRaw& raw, const std::function<void()>& Remove, const char* What) {
  Row("scroll 50 pages", Time([&] { Scroll(List.Handle(), 50); }), Time([&] { Scroll(raw.list, 50); }));
  // Answers any modal question with 1, so no dialog waits for input during the timed removal.
  SetModalAnswerer([](const TModalQuestion&) -> std::optional<int> { return 1; });
  // -1 clears the selection of every row first, so exactly rows 0 to 999 are selected. The list
  // must have at least 1,000 rows; this runs only at 20,000.
  List.SetItemSelected(-1, false);
  for (int i = 0; i < 1000; ++i) List.SetItemSelected(i, true);
  double remove = 0;
  int writes = 0;
  {
    TWriteCounter counter(w.data, "Filters.dat");
    remove = Time(Remove);
    writes = counter.Count();
  }
  SetModalAnswerer(nullptr);
  // One save is the unit. For example, a removal of 240 ms beside a save of 80 ms prints 3.0
  // saves' time.
  const double save = Time([&] { w.filters.Save(); });
  const std::string what = std::string("remove 1,000 selected ") + What;
  std::printf("%-44s %10.1f ms  one save %6.1f ms  (%.1f saves' time), file written %d time(s)\n", what.c_str(),
              remove, save, save > 0 ? remove / save : 0.0, writes);
}

// The filters are saved once before the window opens, so the file exists before any watch starts.
// hbClick switches the main window to the Filters page. The raw list is then sized to that page's
// list.
void FiltersPage(int N, bool Full) {
  TWorld w;
  w.filters.AutoSave = true;
  AddSenders(w.filters, N);
  w.filters.Save();
  TMainWindow main(w.host);
  main.FormShow();
  ShowWindow(main.Handle(), SW_SHOWNORMAL);
  main.hbClick(mpFilters);
  TFiltersPg& page = *main.FiltersPage();
  page.SetTab(TFiltersPg::tsSender);
  HWND lv = page.lvSender->Handle();
  TRaw raw;
  RECT r;
  GetWindowRect(lv, &r);
  MakeRaw(raw, 5, r.right - r.left, r.bottom - r.top);
  std::printf("-- Filters page, %d sender filters\n", N);
  Row("build and paint", Time([&] {
        page.RefreshList(ftSender);
        Paint(lv);
      }),
      Time([&] { RawBuild(raw, w.filters, ftSender); }));
  const char* columns[] = {"user name", "domain", "case", "action", "hits"};
  for (int c = 0; c < 5; ++c) {
    const std::string what = std::string("sort by ") + columns[c];
    const TFilterRows* rows = page.RowsOfKind(ftSender);
    const double ours = Time([&] {
      // RowsOfKind gives a const pointer, hence the casts. Setting SortColumn to -1 before each
      // click means the click never finds this column already sorted.
      const_cast<TFilterRows*>(rows)->SortColumn = -1;
      const_cast<TFilterRows*>(rows)->ColumnClick(c, {});
      Paint(lv);
    });
    Row(what.c_str(), ours, Time([&] { RawSort(raw, c); }));
    // Milliseconds times 1,000 give microseconds, divided by n log2 n. For example, N = 5,000
    // gives about 61,440; 30 ms is then about 0.488 us. A figure that stays level between 5,000
    // and 20,000 rows shows n log n growth.
    std::printf("%-44s %10.3f us per n log2 n\n", "", ours * 1000.0 / (N * std::log2(static_cast<double>(N))));
  }
  // Scrolling and removal run only in the full-size run, so the smaller run stays a pure sort
  // measurement.
  if (Full) ScrollAndRemove(w, *page.lvSender, raw, [&] { page.sbRemoveClick(); }, "filters");
  DestroyWindow(raw.frame);
  main.TryClose();
}

void FriendsPage(int N, bool Full) {
  TWorld w;
  w.filters.AutoSave = true;
  AddFriends(w.filters, N);
  w.filters.Save();
  TMainWindow main(w.host);
  main.FormShow();
  ShowWindow(main.Handle(), SW_SHOWNORMAL);
  main.hbClick(mpFriends);
  TFriendsPg& page = *main.FriendsPage();
  HWND lv = page.lvFriends->Handle();
  TRaw raw;
  RECT r;
  GetWindowRect(lv, &r);
  // The friends list is given one raw column, the description.
  MakeRaw(raw, 1, r.right - r.left, r.bottom - r.top);
  std::printf("-- Friends page, %d friends\n", N);
  // The raw side sorts after building because the page's reload sorts as well; this keeps the two
  // figures comparable.
  Row("build (sorted) and paint", Time([&] {
        page.Reload();
        Paint(lv);
      }),
      Time([&] {
        RawBuild(raw, w.filters, ftFriend);
        RawSort(raw, 0);
      }));
  const double ours = Time([&] {
    // The page's own column-click handler runs, as if column 0 were clicked a second time. The raw
    // side sorts ascending again, which is a stable sort over rows already in order.
    page.lvFriends->ClickedColumn = 0;
    page.lvFriends->OnColumnClick();
    Paint(lv);
  });
  Row("sort by address (flip)", ours, Time([&] { RawSort(raw, 0); }));
  std::printf("%-44s %10.3f us per n log2 n\n", "", ours * 1000.0 / (N * std::log2(static_cast<double>(N))));
  if (Full) ScrollAndRemove(w, *page.lvFriends, raw, [&] { page.sbRemoveClick(); }, "friends");
  DestroyWindow(raw.frame);
  main.TryClose();
}

// The Inbox page over N in-memory messages beside the raw list given the
// same row texts (the floor: a bare owner-data view, a sort of plain keys).
void InboxPage(int N) {
  // An account's Inbox is filled in memory, with no messages read from disk.
  TWorld w;
  auto a = std::make_unique<TAccount>();
  a->Description = "Bench";
  a->AccountType = atPOP3;
  w.accounts.AddAccount(std::move(a));
  TAccount& acct = w.accounts[0];
  unsigned seed = 7;
  // A fixed linear congruential step seeded with 7, so every run builds the same messages. The
  // comma expression updates seed, then returns bits 8 and up modulo 1,000,000.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000000u; };
  const char* names[] = {"Alice", "bob", "Carol", "dave", "Shop News", "spammer", "Eve", "Mallory"};
  for (int i = 0; i < N; ++i) {
    auto e = std::make_unique<TEmail>();
    // Display names repeat among 8 bases with numbers 0 to 999, while each address stays unique
    // through i.
    e->From = std::string("\"") + names[next() % 8] + std::to_string(next() % 1000) + "\" <x" + std::to_string(i) +
              "@example.com>";
    e->Subject = "Subject " + std::to_string(next() % 100000) + " about things";
    e->Date = 45000 + static_cast<double>(next() % 100000) / 100.0;
    e->Size = static_cast<int32_t>(next() % 200000);
    e->Reason = "Reason " + std::to_string(next() % 50);
    e->Status = static_cast<TEmailStatus>(next() % 6);
    acct.Inbox.Add(std::move(e));
  }
  TMainWindow main(w.host);
  main.FormShow();
  ShowWindow(main.Handle(), SW_SHOWNORMAL);
  TMessagePg& page = main.InboxPg();
  HWND lv = page.lvMessages->Handle();
  TRaw raw;
  RECT r;
  GetWindowRect(lv, &r);
  MakeRaw(raw, PageColumnCount, r.right - r.left, r.bottom - r.top);
  // Maps each raw list row to an Inbox index; the text callback and rawSort both go through it. It
  // must be filled before the item count is set, or painting would index an empty vector.
  std::vector<int> order;
  raw.text = [&](int Item, int Column) {
    return RowText(TMessagePageKind::Inbox, *acct.Inbox.GetItem(static_cast<size_t>(order[static_cast<size_t>(Item)])),
                   Column);
  };
  // Text columns 1, 2 and 5 format each row's text once, N RowText calls, and then compare
  // strings. This avoids formatting twice per comparison. Date and size compare as numbers. Any
  // other column keeps index order. For descending order the comparison is reversed rather than
  // negated, so the stable sort still gets a strict ordering.
  auto rawSort = [&](int Column, bool Descending) {
    auto less = [&](int x, int y) {
      const TEmail& a = *acct.Inbox.GetItem(static_cast<size_t>(x));
      const TEmail& b = *acct.Inbox.GetItem(static_cast<size_t>(y));
      switch (Column) {
        case 3: return a.Date < b.Date;
        case 4: return a.Size < b.Size;
        default: return x < y;
      }
    };
    if (Column == 1 || Column == 2 || Column == 5) {
      std::vector<std::string> keys(static_cast<size_t>(N));
      for (int i = 0; i < N; ++i) keys[static_cast<size_t>(i)] = RowText(TMessagePageKind::Inbox, *acct.Inbox.GetItem(static_cast<size_t>(i)), Column);
      std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int c = CompareText(keys[static_cast<size_t>(x)], keys[static_cast<size_t>(y)]);
        return Descending ? c > 0 : c < 0;
      });
    } else {
      std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return Descending ? less(y, x) : less(x, y); });
    }
  };
  std::printf("-- Inbox page, %d messages\n", N);
  // The timing covers switching to the Inbox page through the first paint. The raw side's
  // counterpart builds an identity order, sorts by column 3 descending and paints.
  const double open = Time([&] {
    main.hbClick(mpInbox);
    Paint(lv);
  });
  Row("open the page (fill, sort, paint)", open, Time([&] {
        order.resize(static_cast<size_t>(N));
        for (int i = 0; i < N; ++i) order[static_cast<size_t>(i)] = i;
        rawSort(3, true);
        SendMessageA(raw.list, LVM_SETITEMCOUNT, static_cast<WPARAM>(N), 0);
        Paint(raw.list);
      }));
  const char* columns[] = {"mark", "sender", "subject", "date", "size", "reason"};
  // Column 0, mark, is skipped. The names array has six entries, which covers columns up to 5.
  for (int c = 1; c < PageColumnCount; ++c) {
    const std::string what = std::string("sort by ") + columns[c];
    const double ours = Time([&] {
      page.lvMessages->ClickedColumn = c;
      page.lvMessages->OnColumnClick();
      Paint(lv);
    });
    Row(what.c_str(), ours, Time([&] {
          rawSort(c, false);
          Paint(raw.list);
        }));
    std::printf("%-44s %10.3f us per n log2 n\n", "", ours * 1000.0 / (N * std::log2(static_cast<double>(N))));
  }
  std::vector<int> sel;
  // Selects rows 0, 7, 14 and so on up to 693, so the reload has 100 spread-out selections to
  // keep.
  for (int i = 0; i < 100; ++i) sel.push_back(i * 7);
  page.SelectRows(sel);
  const double reload = Time([&] {
    page.Reload(true);
    Paint(lv);
  });
  // For example, 120 ms over 50,000 messages prints 2.400 us per message.
  std::printf("%-44s %10.1f ms  %10.3f us per message\n", "reload keeping 100 selected", reload,
              reload * 1000.0 / N);
  DestroyWindow(raw.frame);
  main.TryClose();
}

// Refiltering reads each message's text from its file as a text filter
// needs it; the engine's figures classify the same messages in memory and
// with each text read from disk.
void Refilter(int N, bool Friend) {
  TWorld w;
  // AutoSave is off here, unlike the page runs. 300 senders and 300 friends are added as a
  // background list for the filter engine.
  w.filters.AutoSave = false;
  AddSenders(w.filters, 300);
  AddFriends(w.filters, 300);
  auto a = std::make_unique<TAccount>();
  a->Description = "Bench";
  a->AccountType = atPOP3;
  w.accounts.AddAccount(std::move(a));
  TAccount& acct = w.accounts[0];
  // Builds message i with its From, To and Subject both as fields and as header lines, and its
  // text marked as stored and loaded. It is called twice per i, so the Inbox and the in-memory set
  // hold equal messages.
  auto make = [&](int i) {
    auto e = std::make_unique<TEmail>();
    // The addresses of the form user(i mod 5000)@domain(i mod 700).example make most senders share
    // their domain with others.
    e->From = "Sender " + std::to_string(i) + " <user" + std::to_string(i % 5000) + "@domain" + std::to_string(i % 700) +
              ".example>";
    e->ToList.Add("Me <me@home.example>");
    e->Subject = "Message " + std::to_string(i);
    for (const std::string& h : {"From: " + e->From, std::string("To: Me <me@home.example>"), "Subject: " + e->Subject})
      e->Headers.Add(h);
    e->Text.SetText("Hello,\r\nthis is message " + std::to_string(i) + ".\r\n");
    e->TextState = tsStored;
    e->TextLoaded = true;
    e->Status = esChecked;
    return e;
  };
  std::vector<std::unique_ptr<TEmail>> alone;
  for (int i = 0; i < N; ++i) {
    acct.Inbox.Add(make(i));
    alone.push_back(make(i));
  }
  // Kept as the program keeps its Inbox: the headers in memory, the text
  // on disk until a filter needs it (written plainly: the set-up of 50,000
  // files is not what is measured).
  for (size_t i = 0; i < acct.Inbox.Count(); ++i) {
    TEmail& e = *acct.Inbox.GetItem(i);
    const std::string text = e.Text.Text();
    HANDLE h = CreateFileA((e.BasePath() + ".txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD done = 0;
    if (h != INVALID_HANDLE_VALUE) {
      WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
      CloseHandle(h);
    }
    // Each text is written to the message's .txt file before it is unloaded, so later filtering
    // must read it back from that file.
    e.UnloadText();
  }
  if (Friend) {
    auto f = std::make_unique<TFriendFilter>();
    // Senders at domain7.example are those with i mod 700 = 7; among 50,000 messages there are 72
    // of them.
    FillFriend(*f, "domain7.example", false);
    w.filters.Add(std::move(f));
  } else {
    // As the wizard makes it from a message: the sender's address.
    auto f = std::make_unique<TSenderFilter>();
    // Both parts must equal, which takes i mod 5000 = 7 and i mod 700 = 7, so i is 7 mod 35,000.
    // Among 50,000 messages that is only messages 7 and 35,007.
    f->Condition1 = fcEquals;
    f->SetPattern1("user7");
    f->Condition2 = fcEquals;
    f->SetPattern2("domain7.example");
    f->Origin = foUser;
    w.filters.Add(std::move(f));
  }
  // The engine alone: the messages in memory, and the stored ones with
  // each text read for the filters and let go again.
  const double memory = Time([&] {
    for (auto& e : alone) {
      TEmailStatus r = esChecked;
      w.filters.Filter(*e, nullptr, r);
    }
  });
  // Loading, filtering and unloading each message in turn mirrors the on-disk case. This pass runs
  // before RefilterInbox, so the refilter reads files that this pass has already read.
  const double stored = Time([&] {
    for (size_t i = 0; i < acct.Inbox.Count(); ++i) {
      TEmail& e = *acct.Inbox.GetItem(i);
      TEmailStatus r = esChecked;
      e.LoadText();
      w.filters.Filter(e, nullptr, r);
      e.UnloadText();
    }
  });
  const double refilter = Time([&] { acct.RefilterInbox(nullptr); });
  std::printf("-- Adding a %s, %d Inbox messages\n", Friend ? "friend" : "sender filter", N);
  std::printf("%-44s %10.1f ms  engine %8.1f ms  ratio %5.2f\n", "refilter the Inbox (texts on disk)", refilter,
              stored, stored > 0 ? refilter / stored : 0.0);
  std::printf("%-44s %10.1f ms\n", "the engine over the messages in memory", memory);
}

}  // namespace

int main(int argc, char** argv) {
  // "pages" or "refilter" runs that part alone; with no argument, both.
  const std::string only = argc > 1 ? argv[1] : "";
  // Common controls are set up before any list view is created.
  InitCommonControls();
  try {
    // Each benchmark function builds and tears down its own TWorld, so the process-wide settings
    // of one run never overlap another's.
    if (only != "refilter") {
      FiltersPage(5000, false);
      FiltersPage(20000, true);
      FriendsPage(5000, false);
      FriendsPage(20000, true);
      InboxPage(10000);
      InboxPage(50000);
    }
    if (only != "pages") {
      Refilter(50000, true);
      Refilter(50000, false);
    }
  } catch (const std::exception& e) {
    std::printf("bench_mgmtpages: %s\n", e.what());
    return 1;
  }
  return 0;
}
