// The MAPI account under Wine over the stand-in "mapi32.dll" and its store
// in files: one check of a store of 1,000 to 5,000 messages (the listing,
// every transport header through the system binding) that kills the tenth
// of them that is spam, each with its ".msg" compound file. The time per
// message stays level as the store grows when each deletion leaves the
// listing without reading it again. A second row times the store's share
// alone: the listing and every transport header. Prints its figures; run
// by tools/bench with the library override set.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "access/XMapiAccount.h"
#include "access/XMapiFuncs.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "bench/XMapiBenchWorld.h"
#include "tests/standins/Mapi32StoreFiles.h"

namespace sievra {
namespace {

namespace st = standin;

void RemoveTree(const std::string& Path) {
  for (const auto& f : ListFolders(Path)) RemoveTree(JoinPath(Path, f));
  for (const auto& f : ListFiles(Path, "*")) RemoveFile(JoinPath(Path, f));
  RemoveEmptyDirectory(Path);
}

// The world in a fresh folder of its own, removed afterwards.
class TBenchWorld {
public:
  TBenchWorld() : path_(MakeFolder()), world_(path_) {}
  ~TBenchWorld() { RemoveTree(ExcludeTrailingPathDelimiter(path_)); }
  const std::string& Path() const { return path_; }
  TFilterList& filters() { return world_.filters; }

private:
  std::string path_;
  TXMapiBenchWorld world_;
  static std::string MakeFolder() {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string path =
        IncludeTrailingPathDelimiter(JoinPath(tmp, Format("sievra-xmapi-%lu", GetCurrentProcessId())));
    ForceDirectories(path);
    return path;
  }
};

// A fresh store of N messages, every tenth spam.
void Fill(const std::string& Store, int N) {
  RemoveTree(ExcludeTrailingPathDelimiter(Store));
  ForceDirectories(JoinPath(Store, "Inbox"));
  ForceDirectories(JoinPath(Store, "Outbox"));
  WriteFileBytes(JoinPath(Store, "profile.txt"), "Outlook\r\npw\r\n");
  for (int i = 1; i <= N; ++i) {
    const bool spam = i % 10 == 3;
    st::TStoreMessage m;
    m.Props[st::kTagTransportHeaders] =
        "Message-ID: <" + std::to_string(i) + "@bench>\r\nFrom: " +
        (spam ? "Spammer <s@spam.example>" : "Ann <ann@ok.example>") + "\r\nSubject: " +
        (spam ? "SPAM offer " : "Lunch ") + std::to_string(i) +
        "\r\nDate: Mon, 5 Jan 2004 10:00:00 +0000\r\nReceived: from relay.example by mx.example;\r\n"
        " Mon, 5 Jan 2004 10:00:01 +0000\r\n\r\n";
    m.Props[st::kTagBody] = "Body line one.\r\nBody line two.";
    m.Props[st::kTagSenderAddrType] = "SMTP";
    WriteFileBytes(JoinPath(JoinPath(Store, "Inbox"), st::MessageFileName(i)), st::FormatStoreMessage(m));
  }
  WriteFileBytes(JoinPath(Store, "next"), std::to_string(N + 1));
}

double Seconds() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

int Run() {
  TBenchWorld world;
  const std::string store = world.Path() + "store";
  SetEnvironmentVariableA("SIEVRA_MAPI_STORE", store.c_str());
  InstallXMapiStore();
  if (!MapiAvailable()) {
    std::printf("bench_xmapi_wine: the stand-in mapi32.dll did not load (WINEDLLOVERRIDES=mapi32=n?)\n");
    return 1;
  }
  std::printf("%-28s %10s %8s %10s %12s\n", "check over the stand-in", "messages", "killed", "ms", "us/message");
  int failed = 0;
  for (int n : {1000, 2000, 5000}) {
    Fill(store, n);
    // The account's folders empty, as at its first check.
    RemoveTree(AccountsFolder() + "0000000001");
    ForceDirectories(AccountsFolder() + "0000000001\\Inbox");
    ForceDirectories(AccountsFolder() + "0000000001\\Killed");
    auto a = std::make_unique<TXMapiAccount>();
    a->SetID(1);
    a->FilterList = &world.filters();
    a->Description = "bench";
    a->Profile = "Outlook";
    a->Password = ScramblePassword("pw");
    a->Killed.DeleteAll();
    const double start = Seconds();
    a->Check();
    const double took = Seconds() - start;
    const int killed = static_cast<int>(a->Killed.Count());
    if (killed != n / 10) ++failed;
    std::printf("%-28s %10d %8d %10.0f %12.1f\n", "BM_XMapiStandinCheck", n, killed, took * 1000.0,
                took * 1e6 / n);
    a->Killed.DeleteAll();
    a.reset();
    // The store's share: the listing and every transport header alone.
    Fill(store, n);
    const double start2 = Seconds();
    auto s = NewXMapiStore();
    s->Initialize();
    s->Logon("Outlook", "pw");
    size_t bytes = 0;
    for (const TXMapiRow& row : s->ListInbox()) {
      std::string text;
      if (s->TransportHeaders(row.EntryID, text)) bytes += text.size();
    }
    s->Logoff();
    const double took2 = Seconds() - start2;
    std::printf("%-28s %10d %8s %10.0f %12.1f\n", "BM_XMapiStandinListing", n, "-", took2 * 1000.0, took2 * 1e6 / n);
    if (bytes == 0) ++failed;
  }
  UnbindXMapi();
  if (failed) std::printf("bench_xmapi_wine: not every spam was killed\n");
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace sievra

int main() { return sievra::Run(); }
