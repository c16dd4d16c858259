// The MAPI kind under Wine over the system binding of "MAPI32.DLL" and our
// stand-in (loaded by the DLL override the test's environment sets): all 15
// names bound, a library lacking one or missing altogether refuses the
// log-on without a call into it, a refused log-on gives its text after the
// session was given back; then the scenario table of the check cycle over
// the stand-in's store in files, the corpus end to end (kills, ".msg"
// copies read back by an independent reader, restore, complaints through
// the Outbox), damaged copies, bodies, the error table and the address
// book.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "access/XMapiAccount.h"
#include "access/XMapiFuncs.h"
#include "core/Base64.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/XMapiScenarioRules.h"
#include "tests/access/XMapiStandinStore.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using test::Raised;

class XMapiBinding : public ::testing::Test {
protected:
  test::TempFolder dir;
  std::string calls = dir / "calls.txt";
  void SetUp() override { SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", calls.c_str()); }
  void TearDown() override {
    SetXMapiStoreFactory(nullptr);
    UnbindXMapi();
    SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", nullptr);
  }
  std::string Calls() {
    std::string text;
    ReadFileBytes(calls, text);
    return text;
  }
  std::string LogOn() {
    TXMapiAccount a;
    a.Profile = "Outlook";
    a.Password = ScramblePassword("pw");
    try {
      a.LoginIncoming();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "logged on";
  }
};

TEST_F(XMapiBinding, EveryNameOfTheLibraryIsBound) {
  ASSERT_TRUE(BindXMapi());
  EXPECT_TRUE(MapiAvailable());
  const TXMapiFuncs& f = XMapi();
  const void* slots[] = {
      reinterpret_cast<const void*>(f.MAPIInitialize),     reinterpret_cast<const void*>(f.MAPIUninitialize),
      reinterpret_cast<const void*>(f.MAPILogonEx),        reinterpret_cast<const void*>(f.MAPIAllocateBuffer),
      reinterpret_cast<const void*>(f.MAPIAllocateMore),   reinterpret_cast<const void*>(f.MAPIFreeBuffer),
      reinterpret_cast<const void*>(f.MAPIGetDefaultMalloc), reinterpret_cast<const void*>(f.FreeProws),
      reinterpret_cast<const void*>(f.FreePadrlist),       reinterpret_cast<const void*>(f.HrQueryAllRows),
      reinterpret_cast<const void*>(f.OpenIMsgSession),    reinterpret_cast<const void*>(f.CloseIMsgSession),
      reinterpret_cast<const void*>(f.OpenIMsgOnIStg),     reinterpret_cast<const void*>(f.GetAttribIMsgOnIStg),
      reinterpret_cast<const void*>(f.WrapCompressedRTFStream)};
  for (int i = 0; i < 15; ++i) EXPECT_NE(slots[i], nullptr) << XMapiExportNames[i];
  // Ours, not the system's: the stand-in records the call.
  f.MAPIInitialize(nullptr);
  EXPECT_EQ(Calls(), "MAPIInitialize\n");
}

TEST_F(XMapiBinding, LibraryLackingANameIsNotUsed) {
  InstallXMapiStore("mapi32_partial.dll");
  EXPECT_FALSE(MapiAvailable());
  EXPECT_EQ(LogOn(), "Unable to initialize MAPI.");
  EXPECT_EQ(Calls(), "");
}

TEST_F(XMapiBinding, MissingLibraryIsNotUsed) {
  InstallXMapiStore("no_such_mapi_library.dll");
  EXPECT_FALSE(MapiAvailable());
  EXPECT_EQ(LogOn(), "Unable to initialize MAPI.");
  EXPECT_EQ(Calls(), "");
}

// Run a second time with the library switched off (mapi32=d), where Wine
// has no builtin to fall back on either.
TEST_F(XMapiBinding, DisabledLibraryIsNotUsed) {
  if (GetEnvironmentVariableA("SIEVRA_MAPI_DISABLED", nullptr, 0) == 0)
    GTEST_SKIP() << "runs in the test with the library switched off";
  InstallXMapiStore();
  EXPECT_FALSE(MapiAvailable());
  EXPECT_EQ(XMapi().Library, nullptr);
  EXPECT_EQ(LogOn(), "Unable to initialize MAPI.");
  EXPECT_EQ(Calls(), "");
}

TEST_F(XMapiBinding, RefusedLogOnGivesItsTextAndEndsTheLibrarySession) {
  InstallXMapiStore();
  ASSERT_TRUE(MapiAvailable());
  EXPECT_EQ(LogOn(), "The program was not allowed to log on to the account.");
  EXPECT_EQ(Calls(), "MAPIInitialize\nMAPILogonEx\nMAPIUninitialize\n");
}

// ---- the kind over the stand-in's store ----

using test::TFault;
using test::TScenario;
using test::TScenarioWorld;
using test::TServerMessage;
using test::TStandinStore;
using test::TStoreAddress;
using test::TStoreMessage;
using Op = test::TAccountOp;
namespace st = standin;

std::string MessageIdOf(const TStoreMessage& M) { return test::TransportMessageId(M.Get(st::kTagTransportHeaders)); }

// The account, the stand-in bound and its store in files.
class TStandinSetup {
public:
  explicit TStandinSetup(TScenarioWorld& World) {
    SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", (calls_ / "calls.txt").c_str());
    InstallXMapiStore();
    TStandinStore::Fault("", 0, 0);
    account_ = test::ScenarioXMapiAccount(World);
  }
  ~TStandinSetup() {
    account_.reset();
    SetXMapiStoreFactory(nullptr);
    UnbindXMapi();
    SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", nullptr);
  }
  TStandinStore store;
  TXMapiAccount& XMapi() { return *account_; }
  // Every MAPIInitialize was matched by a MAPIUninitialize.
  bool SessionsEnded() {
    std::string text;
    ReadFileBytes(calls_ / "calls.txt", text);
    size_t in = 0, out = 0;
    for (size_t p = 0; (p = text.find("MAPIInitialize", p)) != std::string::npos; ++p) ++in;
    for (size_t p = 0; (p = text.find("MAPIUninitialize", p)) != std::string::npos; ++p) ++out;
    return in == out;
  }

protected:
  test::TempFolder calls_;
  std::unique_ptr<TXMapiAccount> account_;
};

class TStandinDriver : public test::TScenarioDriver, public TStandinSetup {
public:
  explicit TStandinDriver(TScenarioWorld& World) : TStandinSetup(World) {}

  TAccount& Account() override { return *account_; }
  void SetMailbox(const std::vector<TServerMessage>& Messages, bool) override {
    for (const auto& [n, m] : store.Inbox()) store.Remove(n);
    for (const auto& m : Messages) AddToServer(m);
  }
  void AddToServer(const TServerMessage& M) override {
    TStoreMessage m;
    const std::string headers = M.Header + "\r\n\r\n";
    m.Props[st::kTagTransportHeaders] = headers;
    m.Props[st::kTagBody] = M.Body;
    m.Props[st::kTagSenderAddrType] = "SMTP";
    m.Props[st::kTagMessageFlags] = st::LongBytes(M.Read ? 1 : 0);
    m.Props[st::kTagMessageSize] =
        st::LongBytes(static_cast<uint32_t>(M.Size ? M.Size : static_cast<int32_t>(headers.size() + M.Body.size())));
    store.Add(m);
  }
  std::vector<std::string> ServerMessageIds() override {
    std::vector<std::string> r;
    for (const auto& [n, m] : store.Inbox()) r.push_back(MessageIdOf(m));
    return r;
  }
  void RemoveFromServer(const std::string& MessageId) override {
    for (const auto& [n, m] : store.Inbox())
      if (MessageIdOf(m) == MessageId) store.Remove(n);
  }
  std::vector<test::TScriptedServer::TSent> SentMail() override {
    std::vector<test::TScriptedServer::TSent> r;
    for (const auto& [n, m] : store.Folder("Outbox")) {
      test::TScriptedServer::TSent s;
      s.From = "\"" + m.Get(st::kTagSenderName) + "\" <" + m.Get(st::kTagSenderEmail) + ">";
      TStringList to;
      for (const auto& rc : m.Recipients)
        if (rc.Type == mrTo) to.Add(rc.Address);
      s.To = to.CommaText();
      s.Subject = m.Get(st::kTagSubject);
      for (const auto& [name, value] : m.Named)
        if (SameText(name, hnAutoReply)) s.AutoReply = value;
      r.push_back(s);
    }
    return r;
  }
  bool Supports(const TFault& F) const override { return test::XMapiWhyNot(F).empty(); }
  void ArmFaults(const std::vector<TFault>& Faults) override { faults_ = Faults; }

  void StartCheck(int Number) override {
    TStandinStore::Fault("", 0, 0);
    hooks_.clear();
    for (const TFault& f : faults_) {
      if (f.Check != Number) continue;
      const char* call = nullptr;
      int n = f.Call;
      switch (f.Op) {
        case Op::LoginIncoming: call = "MAPILogonEx"; break;
        case Op::LoginOutgoing: call = "MAPILogonEx"; n = f.Call + 1; break;
        case Op::LogoutIncoming: call = "Logoff"; break;
        case Op::LogoutOutgoing: call = "Logoff"; n = f.Call + 1; break;
        case Op::FetchHeader: call = "TransportHeaders"; break;
        case Op::FetchMessage: call = "Body"; break;
        case Op::SaveKilledCopy: call = "CopyTo"; break;
        case Op::DeleteMessage: call = "DeleteMessages"; break;
        case Op::SendEmail: call = "SubmitMessage"; break;
        default: continue;
      }
      auto hook = std::make_unique<THookData>();
      hook->Driver = this;
      switch (f.Kind) {
        case TFault::Fail: TStandinStore::Fault(call, n, XMAPI_E_CALL_FAILED); continue;
        case TFault::Abort: hook->Abort = true; break;
        case TFault::AbortFail: hook->Abort = true; break;
        case TFault::Lose:
          hook->LoseId = f.LoseId;
          // Gone before the message is opened for its header: each header
          // fetch opens one message.
          if (f.Op == Op::FetchHeader) call = "OpenEntry";
          break;
        case TFault::NoCommit: continue;
      }
      TStandinStore::Fault(call, n, f.Kind == TFault::AbortFail ? XMAPI_E_CALL_FAILED : 0, nullptr, &Hook,
                           hook.get());
      hooks_.push_back(std::move(hook));
    }
  }

private:
  struct THookData {
    TStandinDriver* Driver = nullptr;
    bool Abort = false;
    std::string LoseId;
  };
  static void WINAPI Hook(void* Context) {
    auto* h = static_cast<THookData*>(Context);
    if (h->Abort) h->Driver->Account().SetAbort(true);
    if (!h->LoseId.empty()) h->Driver->RemoveFromServer(h->LoseId);
  }
  std::vector<TFault> faults_;
  std::vector<std::unique_ptr<THookData>> hooks_;
};

class XMapiStandinCheckCycle : public ::testing::TestWithParam<TScenario> {};

TEST_P(XMapiStandinCheckCycle, Scenario) {
  TScenario scenario = GetParam();
  if (std::string why = test::XMapiSkipReason(scenario, st::MessageRecordKey(2)); !why.empty()) GTEST_SKIP() << why;
  TScenarioWorld world;
  TStandinDriver driver(world);
  test::RunScenario(world, driver, scenario);
  EXPECT_TRUE(driver.SessionsEnded()) << "every session is closed";
}

INSTANTIATE_TEST_SUITE_P(XMapi, XMapiStandinCheckCycle, ::testing::ValuesIn(test::CheckScenarios()),
                         [](const ::testing::TestParamInfo<TScenario>& info) { return info.param.Name; });

// The child of SecondProcessSees...: the Inbox's Message-IDs as this
// process's own binding of the stand-in lists them, into the file named by
// SIEVRA_MAPI_LIST_TO.
TEST(XMapiStandinChild, ListsTheInbox) {
  char path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("SIEVRA_MAPI_LIST_TO", path, sizeof path);
  if (n == 0 || n >= sizeof path) GTEST_SKIP() << "runs as the child of another test";
  TScenarioWorld world;
  TStandinSetup setup(world);
  SetEnvironmentVariableA("SIEVRA_MAPI_STORE", ExtractFilePath(path).c_str());
  TXMapiAccount& a = setup.XMapi();
  std::string out;
  ASSERT_EQ(a.LoginIncoming(), 0);
  for (size_t i = 1; i <= a.UIDList.Count(); ++i) {
    auto e = a.FetchHeader(static_cast<int>(i), "");
    ASSERT_NE(e, nullptr);
    out += e->Headers.ValueOf("Message-ID") + "\n";
  }
  a.LogoutIncoming();
  ASSERT_TRUE(WriteFileBytes(path, out));
}

class XMapiStandin : public ::testing::Test {
protected:
  TScenarioWorld world;
  TStandinSetup setup{world};
  TXMapiAccount& a = setup.XMapi();
  TStandinStore& store = setup.store;
  std::vector<std::string> errors;

  void SetUp() override { test::WatchXMapiChecks(world, a, errors); }
  // A store of one spam, killed with its copy (named in its headers).
  bool KillOneSpam() {
    store.AddMail(Mail("s1@test", "Spammer <spammer@spam.example>", "SPAM offer"), "Buy now.");
    a.Check();
    if (a.Killed.Count() != 1) return false;
    a.Killed[0]->ReloadHeaders();
    return FileExists(a.Killed[0]->Headers.ValueOf(hnAttachment));
  }
  // The Inbox's Message-IDs, in store order.
  std::vector<std::string> Left() {
    std::vector<std::string> r;
    for (const auto& [n, m] : store.Inbox()) r.push_back(MessageIdOf(m));
    return r;
  }
  static std::string Mail(const std::string& Id, const std::string& From, const std::string& Subject) {
    return "Message-ID: <" + Id + ">\r\nFrom: " + From + "\r\nSubject: " + Subject + "\r\n\r\n";
  }
  // The Inbox as another process sees it over its own binding: this
  // program started again for XMapiStandinChild.ListsTheInbox.
  std::string ListedByAnotherProcess() {
    const std::string listing = JoinPath(store.Path(), "listing.txt");
    RemoveFile(listing);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string cmd = "\"" + std::string(exe) + "\" --gtest_filter=XMapiStandinChild.ListsTheInbox";
    SetEnvironmentVariableA("SIEVRA_MAPI_LIST_TO", listing.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("SIEVRA_MAPI_LIST_TO", nullptr);
    if (!started) return "cannot start " + cmd;
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::string text;
    if (!ReadFileBytes(listing, text)) return "no listing from " + cmd;
    return text;
  }
  // The Internet senders' messages of the files, in the same (sorted) form.
  std::string ListedInTheFiles() {
    std::vector<std::string> ids;
    for (const auto& [n, m] : store.Inbox())
      if (m.Get(st::kTagSenderAddrType) == "SMTP") ids.push_back(MessageIdOf(m));
    std::sort(ids.begin(), ids.end());
    std::string r;
    for (const std::string& id : ids) r += id + "\n";
    return r;
  }
  static std::string Sorted(const std::string& Lines) {
    std::vector<std::string> l = st::Lines(Lines);
    std::sort(l.begin(), l.end());
    std::string r;
    for (const std::string& id : l) r += id + "\n";
    return r;
  }

  // What the independent reader makes of a compound file: a copy of it in
  // a Unix folder (Wine's Z: drive is the root) is read by a Unix program,
  // which answers in a file there.
  static std::string ReadWithOlefile(const std::string& Path) {
    const std::string unixDir = Format("/tmp/sievra-msg-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    std::string hostDir = "Z:" + unixDir;
    for (char& c : hostDir)
      if (c == '/') c = '\\';
    std::string data;
    if (!ForceDirectories(hostDir) || !ReadFileBytes(Path, data) || !WriteFileBytes(JoinPath(hostDir, "copy.msg"), data))
      return "cannot copy " + Path;
    const std::string source = test::EnvOr("SIEVRA_SOURCE", "/work/main");
    std::string cmd = "/usr/bin/python3 -B " + source + "/tests/standins/check_msg.py " + unixDir + "/copy.msg " +
                      unixDir + "/result.txt";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string text = "cannot start " + cmd;
    if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      if (pi.hProcess) CloseHandle(pi.hProcess);
      if (pi.hThread) CloseHandle(pi.hThread);
      text = "no answer from " + cmd;
      for (int waited = 0; waited < 20000; waited += 50) {
        if (ReadFileBytes(JoinPath(hostDir, "result.txt"), text)) break;
        Sleep(50);
      }
    }
    test::RemoveTree(hostDir);
    return text;
  }
};

// A corpus file as a store keeps it: the header as transport headers with
// CR LF line ends, the body plain or, for an HTML message, as compressed
// RTF made from the HTML.
struct TCorpusMail {
  std::string Headers, Body;
  bool Html = false;
};
TCorpusMail CorpusMail(const std::string& Path) {
  std::string data, text;
  ReadFileBytes(Path, data);
  if (data.rfind("From ", 0) == 0) data.erase(0, data.find('\n') + 1);
  for (size_t k = 0; k < data.size(); ++k) {
    if (data[k] == '\n' && (k == 0 || data[k - 1] != '\r')) text += '\r';
    text += data[k];
  }
  TCorpusMail m;
  const size_t end = text.find("\r\n\r\n");
  m.Headers = text.substr(0, end == std::string::npos ? text.size() : end + 4);
  m.Body = end == std::string::npos ? std::string() : text.substr(end + 4);
  const std::string lower = LowerCase(m.Headers);
  m.Html = lower.find("content-type: text/html") != std::string::npos &&
           lower.find("content-transfer-encoding: base64") == std::string::npos;
  return m;
}

TEST_F(XMapiStandin, CorpusSpamIsKilledWithCopiesRestoredOnceAndComplainedAbout) {
  // Ham, and spam from senders none of that ham comes from, each killed by
  // a sender filter; the first spam's filter complains.
  std::vector<TCorpusMail> ham, spam;
  std::set<std::string> hamSenders;
  auto senderOf = [](const TCorpusMail& m) {
    TStringList lines;
    lines.SetText(m.Headers);
    THeaders h;
    for (auto& l : lines) h.Add(l);
    return LowerCase(ExtractEmailAddress(h.ValueOf("From")));
  };
  std::vector<std::string> names = ListFiles(test::CorpusFolder("ham"), "*.eml");
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size() && ham.size() < 10; ++i) {
    ham.push_back(CorpusMail(JoinPath(test::CorpusFolder("ham"), names[i])));
    hamSenders.insert(senderOf(ham.back()));
  }
  world.filters.Clear();
  names = ListFiles(test::CorpusFolder("spam"), "*.eml");
  std::sort(names.begin(), names.end());
  int htmlSpam = 0;
  for (size_t i = 0; i < names.size() && spam.size() < 10; ++i) {
    TCorpusMail m = CorpusMail(JoinPath(test::CorpusFolder("spam"), names[i]));
    const std::string from = senderOf(m);
    auto f = test::SenderFilterFor(from, spam.empty() ? faKillComplain : faKill);
    if (!f || hamSenders.count(from)) continue;
    world.filters.Add(std::move(f));
    htmlSpam += m.Html;
    spam.push_back(m);
  }
  ASSERT_GE(spam.size(), 5u);
  world.Settings().ActiveFilters = 254 & ~(1 << ftText);
  // Ham and spam interleaved; HTML bodies as compressed RTF.
  std::multiset<std::string> hamStored;
  std::map<int, std::string> stored;
  for (size_t i = 0; i < std::max(ham.size(), spam.size()); ++i)
    for (const auto* list : {&ham, &spam}) {
      if (i >= list->size()) continue;
      const TCorpusMail& m = (*list)[i];
      TStoreMessage s;
      s.Props[st::kTagTransportHeaders] = m.Headers;
      s.Props[st::kTagSenderAddrType] = "SMTP";
      if (m.Html)
        s.Props[st::kTagRtfCompressed] = st::CompressRtf(TStandinStore::RtfFromHtml(m.Body));
      else
        s.Props[st::kTagBody] = m.Body;
      const std::string text = st::FormatStoreMessage(s);
      stored[store.Add(s)] = text;
      if (list == &ham) hamStored.insert(text);
    }
  // A message from a sender outside the Internet is never listed.
  const int exchange = store.AddMail(Mail("ex@org", "Boss <boss@org>", "Budget"), "Numbers", "EX");

  a.Check();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Exactly the spam left the store; the ham is there byte for byte.
  std::multiset<std::string> left;
  for (const auto& [n, m] : store.Inbox())
    if (n != exchange) left.insert(st::FormatStoreMessage(m));
  EXPECT_TRUE(left == hamStored) << left.size() << " left, " << ham.size() << " ham";
  EXPECT_TRUE(store.Inbox().count(exchange));
  EXPECT_EQ(a.Inbox.Count(), ham.size());
  ASSERT_EQ(a.Killed.Count(), spam.size());
  EXPECT_EQ(ListFiles(a.Killed.Folder(), "*.msg").size(), spam.size()) << "a copy of each kill";

  // The complaints went out through the Outbox, each with its recipient.
  const auto outbox = store.Folder("Outbox");
  ASSERT_FALSE(outbox.empty());
  for (const auto& [n, complaint] : outbox) {
    ASSERT_EQ(complaint.Recipients.size(), 1u);
    EXPECT_EQ(complaint.Recipients[0].Type, mrTo);
    EXPECT_NE(complaint.Recipients[0].Address.find('@'), std::string::npos);
    EXPECT_EQ(complaint.Get(st::kTagSenderEmail), "me@home.example");
    EXPECT_FALSE(complaint.Get(st::kTagBody).empty());
    EXPECT_TRUE(complaint.Named.count(LowerCase(hnAutoReply))) << "the program's own header line";
  }

  // Each copy is a compound file of the mail message class holding the
  // transport headers, as a reader of its own sees it.
  TEmail& k = *a.Killed[0];
  k.ReloadHeaders();
  const std::string path = k.Headers.ValueOf(hnAttachment);
  const std::string seen = ReadWithOlefile(path);
  EXPECT_NE(seen.find("compound file\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("class 00020D0B-0000-0000-C000-000000000046"), std::string::npos) << seen;
  EXPECT_NE(seen.find("stream __substg1.0_007D001E "), std::string::npos) << seen;

  // Restored, it comes back with a fresh record key and marked; the next
  // check leaves it alone, in another process's eyes too (the files).
  // Another process sees what this one deleted.
  const std::string afterKills = ListedByAnotherProcess();
  EXPECT_EQ(Sorted(afterKills), ListedInTheFiles());
  EXPECT_EQ(std::count(afterKills.begin(), afterKills.end(), '\n'), static_cast<std::ptrdiff_t>(ham.size()));

  const std::string killedUid = k.Uid;
  const std::string killedId = k.Headers.ValueOf("Message-ID");
  a.RestoreMessage(k);
  int restored = 0;
  for (const auto& [n, m] : store.Inbox())
    if (MessageIdOf(m) == killedId) restored = n;
  ASSERT_NE(restored, 0);
  const TStoreMessage back = store.Inbox()[restored];
  EXPECT_EQ(st::LongOf(back.Get(st::kTagForwarded)), 1u);
  EXPECT_NE(TBase64().EncodeString(st::MessageRecordKey(restored)), killedUid);
  EXPECT_TRUE(FileExists(path)) << "the copy stays until the user deletes it";
  const std::string afterRestore = ListedByAnotherProcess();
  EXPECT_NE(afterRestore.find(killedId + "\n"), std::string::npos) << "another process sees the restored one";
  a.Check();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(store.Inbox().count(restored));
  EXPECT_EQ(a.Killed.Count(), spam.size()) << "not killed again";
  EXPECT_EQ(store.Folder("Outbox").size(), outbox.size()) << "no second complaint";
  EXPECT_TRUE(setup.SessionsEnded());
  EXPECT_GT(htmlSpam, 0) << "HTML bodies came as compressed RTF";
}

TEST_F(XMapiStandin, DamagedCopiesGiveTheirTextAndLoseNothing) {
  ASSERT_TRUE(KillOneSpam());
  TEmail& k = *a.Killed[0];
  const std::string path = k.Headers.ValueOf(hnAttachment);
  // A compound file whose message flags stream is one byte long.
  const std::string broken = path + ".broken";
  {
    IStorage* s = nullptr;
    std::wstring w(broken.begin(), broken.end());
    ASSERT_EQ(StgCreateDocfile(w.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &s), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(s->CreateStream(L"__substg1.0_0E070003", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              S_OK);
    stream->Write("x", 1, nullptr);
    stream->Release();
    s->Commit(STGC_DEFAULT);
    s->Release();
  }
  std::string damagedInside;
  ASSERT_TRUE(ReadFileBytes(broken, damagedInside));
  struct C {
    std::string content;
    std::string text;
  } cases[] = {
      {"not a compound file at all", "Unable to restore the message file."},
      {"", "Unable to restore the message file."},
      {damagedInside, "A MAPI error occurred. Error code 8004011B"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileBytes(path, c.content));
    EXPECT_EQ(Raised([&] { a.RestoreMessage(k); }), c.text);
    std::string now;
    ASSERT_TRUE(ReadFileBytes(path, now));
    EXPECT_EQ(now, c.content) << "the file is left as it was";
    EXPECT_TRUE(store.Inbox().empty());
  }
  // Damaged and refused by the store besides: the damage is told first.
  ASSERT_TRUE(WriteFileBytes(path, damagedInside));
  TStandinStore::Fault("", 0, 0);  // counted from here
  TStandinStore::Fault("SaveChanges", 1, XMAPI_E_NOT_ENOUGH_DISK);
  EXPECT_EQ(Raised([&] { a.RestoreMessage(k); }), "A MAPI error occurred. Error code 8004011B")
      << "the damaged one is refused before anything is saved";
  EXPECT_EQ(a.Killed.Count(), 1u);
  EXPECT_TRUE(setup.SessionsEnded());
}

TEST_F(XMapiStandin, RestoreTheStoreCannotSaveKeepsTheCopy) {
  ASSERT_TRUE(KillOneSpam());
  TEmail& k = *a.Killed[0];
  const std::string path = k.Headers.ValueOf(hnAttachment);
  std::string copy;
  ASSERT_TRUE(ReadFileBytes(path, copy));
  TStandinStore::Fault("", 0, 0);  // counted from here
  TStandinStore::Fault("SaveChanges", 1, XMAPI_E_NOT_ENOUGH_DISK);
  EXPECT_EQ(Raised([&] { a.RestoreMessage(k); }), "There was insufficient disk space. Error code 8004010D");
  std::string now;
  ASSERT_TRUE(ReadFileBytes(path, now));
  EXPECT_EQ(now, copy);
  EXPECT_TRUE(store.Inbox().empty());
  // Once the store can take it, it comes back.
  a.RestoreMessage(k);
  EXPECT_EQ(Left(), std::vector<std::string>{"<s1@test>"});
  EXPECT_TRUE(setup.SessionsEnded());
}

TEST_F(XMapiStandin, CopyThatCannotBeMadeLeavesTheMessageAndNoFile) {
  store.AddMail(Mail("s1@test", "Spammer <spammer@spam.example>", "SPAM first"), "Buy now.");
  store.AddMail(Mail("g2@test", "Alice <alice@ok.example>", "Lunch"), "See you.");
  store.AddMail(Mail("s3@test", "Spammer <spammer@spam.example>", "SPAM second"), "Buy now.");
  // The first copy asked for (of the last message: judged first) fails
  // inside the compound file already made.
  TStandinStore::Fault("CopyTo", 1, XMAPI_E_NOT_ENOUGH_DISK);
  a.Check();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "An error occurred while trying to save a copy of a message.");
  EXPECT_EQ(Left(), (std::vector<std::string>{"<g2@test>", "<s3@test>"}));
  ASSERT_EQ(a.Killed.Count(), 1u);
  EXPECT_EQ(a.Killed[0]->Headers.ValueOf("Message-ID"), "<s1@test>");
  EXPECT_EQ(ListFiles(a.Killed.Folder(), "*.msg").size(), 1u) << "the half-made file is gone";
  EXPECT_TRUE(setup.SessionsEnded());
}

TEST_F(XMapiStandin, BodiesFromCompressedAndUncompressedRtfOrPlainText) {
  // Over 4,096 bytes, read by the stand-in 1,000 bytes at a time.
  std::string html = "<p>Start</p>";
  while (html.size() < 9000) html += "<p>filler text of the body</p>";
  html += "<p>End</p>";
  std::string damaged = st::CompressRtf("{\\rtf1 Hidden}");
  damaged.back() ^= 0x55;  // the CRC no longer agrees
  struct C {
    const char* name;
    std::string rtf;  // the compressed property; empty: none
    std::string plain;
    std::string first, last;
    std::string type;
  } cases[] = {
      {"compressed from html", st::CompressRtf(TStandinStore::RtfFromHtml(html)), "plain", "<p>Start</p>",
       "<p>End</p>\r\n", "text/html"},
      {"uncompressed", st::StoreRtfUncompressed("{\\rtf1{\\fonttbl\\f0 Arial;}Hello\\par World}"), "plain", "Hello",
       "World\r\n", "text/plain"},
      {"crc wrong: the plain body", damaged, "line 1\r\nline 2", "line 1", "line 2\r\n", "text/plain"},
      {"plain only", "", "only plain", "only plain", "only plain\r\n", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [n, m] : store.Inbox()) store.Remove(n);
    TStoreMessage m;
    m.Props[st::kTagTransportHeaders] = "Message-ID: <b@test>\r\nContent-Type: multipart/alternative\r\n\r\n";
    m.Props[st::kTagSenderAddrType] = "SMTP";
    m.Props[st::kTagBody] = c.plain;
    if (!c.rtf.empty()) m.Props[st::kTagRtfCompressed] = c.rtf;
    store.Add(m);
    ASSERT_EQ(a.LoginIncoming(), 0);
    a.Inbox.Clear();
    a.Inbox.Add(a.FetchHeader(1, ""));
    a.FetchMessage(0, 1);
    const std::string text = a.Inbox[0]->Text.Text();
    EXPECT_EQ(text.rfind(c.first, 0), 0u) << text.substr(0, 80);
    EXPECT_TRUE(text.size() >= c.last.size() && text.compare(text.size() - c.last.size(), c.last.size(), c.last) == 0)
        << text.substr(text.size() > 80 ? text.size() - 80 : 0);
    EXPECT_EQ(a.Inbox[0]->Headers.ValueOf("Content-Type"), c.type);
    a.LogoutIncoming();
  }
}

TEST_F(XMapiStandin, FailingResultsErrorTypedPropertiesAndObjectTexts) {
  auto fill = [&] {
    for (const auto& [n, m] : store.Inbox()) store.Remove(n);
    store.AddMail(Mail("g1@test", "Alice <alice@ok.example>", "Lunch"), "See you.");
    store.AddMail(Mail("s2@test", "Spammer <spammer@spam.example>", "SPAM offer"), "Buy now.");
  };
  fill();
  struct C {
    const char* name;
    const char* call;
    uint32_t result;
    const char* text;
    std::string error;
    std::vector<std::string> left;
  } cases[] = {
      {"log-on refused", "MAPILogonEx", XMAPI_E_LOGON_FAILED, nullptr,
       "The program was not allowed to log on to the account.", {"<g1@test>", "<s2@test>"}},
      // Whatever the library says, a failed log-on is a refused one.
      {"password expired", "MAPILogonEx", XMAPI_E_PASSWORD_EXPIRED, nullptr,
       "The program was not allowed to log on to the account.", {"<g1@test>", "<s2@test>"}},
      {"listing refused", "HrQueryAllRows", XMAPI_E_TIMEOUT, nullptr,
       "The program was not allowed to log on to the account.", {"<g1@test>", "<s2@test>"}},
      // That one message is passed over; the spam beside it is killed.
      {"header unreadable", "TransportHeaders", XMAPI_E_EXTENDED_ERROR, "Store offline",
       "Store offline Error code 80040119", {"<g1@test>"}},
      {"deletion with the object's text", "DeleteMessages", XMAPI_E_EXTENDED_ERROR, "Mailbox is read-only",
       "Mailbox is read-only Error code 80040119", {"<g1@test>", "<s2@test>"}},
      {"deletion, the object without a text", "DeleteMessages", XMAPI_E_EXTENDED_ERROR, nullptr,
       "A MAPI error occurred. Error code 80040119", {"<g1@test>", "<s2@test>"}},
      {"deletion out of memory", "DeleteMessages", XMAPI_E_OUTOFMEMORY, nullptr,
       "There was insufficient memory. Error code 8007000E", {"<g1@test>", "<s2@test>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    a.Killed.DeleteAll();
    TStandinStore::Fault("", 0, 0);
    // Both messages, in the order the store was first given them.
    if (Left().size() != 2) fill();
    TStandinStore::Fault(c.call, 1, c.result, c.text);
    a.Check();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.error);
    EXPECT_EQ(Left(), c.left);
  }
  // The sender's address type read as an error: nobody is an Internet
  // sender, nothing is listed or judged.
  TStandinStore::Fault("", 0, 0);
  TStandinStore::Fault("prop", 0x0C1E, XMAPI_E_NOT_FOUND);
  errors.clear();
  a.Check();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(a.Inbox.Count(), 0u);
  EXPECT_EQ(Left().size(), 2u);
  // Transport headers read as an error: the message has an empty header and
  // is judged by what is left (nothing kills it).
  TStandinStore::Fault("", 0, 0);
  TStandinStore::Fault("prop", 0x007D, XMAPI_E_OUTOFMEMORY);
  a.Check();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Left().size(), 2u);
  EXPECT_TRUE(setup.SessionsEnded());
}

TEST_F(XMapiStandin, AddressesOfTheBooksListsAndContacts) {
  auto user = [](const std::string& in, const std::string& type, const std::string& addr) {
    TStoreAddress r;
    r.Container = in;
    r.ObjectType = XMAPI_MAILUSER;
    r.EntryID = "u-" + addr;
    r.AddrType = type;
    r.Address = addr;
    return r;
  };
  auto list = [](const std::string& in, const std::string& id) {
    TStoreAddress r;
    r.Container = in;
    r.ObjectType = XMAPI_DISTLIST;
    r.EntryID = id;
    return r;
  };
  TStoreAddress contact;
  contact.Container = "SVC-contacts";
  contact.ObjectType = XMAPI_MESSAGE;
  contact.EntryID = "c1";
  contact.Email1 = "carol@ok.example";
  store.AddressBook({user("SVC-pab", "SMTP", "ann@ok.example"), user("SVC-pab", "EX", "/o=org/cn=bob"),
                     list("SVC-pab", "dl1"), user("dl1", "SMTP", "dl@ok.example"), list("dl1", "dl1"),
                     user("SVC-dir", "SMTP", "dir@ok.example"), contact});
  TStringList out;
  a.CollectAddresses(out);
  std::set<std::string> got(out.begin(), out.end());
  EXPECT_EQ(got, (std::set<std::string>{"ann@ok.example", "dl@ok.example", "dir@ok.example", "carol@ok.example"}));
  EXPECT_EQ(out.Count(), got.size()) << "each once";
  EXPECT_TRUE(setup.SessionsEnded());
}

TEST_F(XMapiStandin, AnotherProfileOrPasswordIsRefused) {
  store.AddMail(Mail("g1@test", "Alice <alice@ok.example>", "Lunch"), "See you.");
  store.Profile("Outlook", "other");
  EXPECT_EQ(Raised([&] { a.LoginIncoming(); }), "The program was not allowed to log on to the account.");
  store.Profile("Outlook", "pw");
  a.Profile = "Work";
  EXPECT_EQ(Raised([&] { a.LoginIncoming(); }), "The program was not allowed to log on to the account.");
  a.Profile = "outlook";
  EXPECT_EQ(a.LoginIncoming(), 0);
  EXPECT_EQ(a.UIDList.Count(), 1u);
  a.LogoutIncoming();
  EXPECT_TRUE(setup.SessionsEnded());
}

}  // namespace
}  // namespace sievra
