// Secure password login of the POP3 and SMTP clients against the scripted
// servers. Under Wine the system's security library runs, with the
// stand-in provider of the "MSN" package registered in the prefix; natively
// a library of the test speaks the same package.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "access/POP.h"
#include "access/SMTP.h"
#include "access/SSPI.h"
#include "core/Base64.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/standins/MsnPackage.h"
#include "tests/support/TestSupport.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sievra {
namespace {

namespace msn = test::msn;
using test::JNum;
using test::JObj;
using test::JStr;

// The package as a library of the test: the same tokens as the provider.
class TTestLibrary : public TSecurityLibrary {
public:
  // What Load reports; false makes the secure login fail as if no security library were present,
  // which WithoutTheLibraryOrThePackage expects as "There is no security library available."
  bool loads = true;
  // When false, EnumeratePackages lists only Negotiate, so the package the client asks for is
  // missing.
  bool offersMsn = true;
  bool Load() override { return loads; }
  void Unload() override {}
  // Always reports success with status 0. The list is rebuilt on each call: Negotiate first, then
  // MSN with msn::MaxToken as its largest token when offersMsn is set.
  bool EnumeratePackages(std::vector<Package>& Packages, uint32_t& Status) override {
    Status = 0;
    Packages = {{"Negotiate", 12000}};
    if (offersMsn) Packages.push_back({"MSN", msn::MaxToken});
    return true;
  }
  // Only the MSN package is accepted. A password beginning "fail-acquire" returns the status that
  // the "credentials refused" case expects in its AcquireCredentialsHandle message. Otherwise the
  // identity is kept for InitializeContext.
  uint32_t AcquireCredentials(const std::string& Package, const std::string& User, const std::string& Domain,
                              const std::string& Password) override {
    if (Package != "MSN") return 0x80090305;
    if (Password.rfind("fail-acquire", 0) == 0) return 0x8009030D;
    user_ = User;
    domain_ = Domain;
    password_ = Password;
    return SecOk;
  }
  // The client's two steps. With no input (the first call) it produces the first token from user
  // and domain and asks to continue. With the server's challenge it produces the final token from
  // challenge, identity and password.
  uint32_t InitializeContext(const std::string* Input, std::string& Output, uint32_t) override {
    if (!Input) {
      Output = msn::FirstToken(user_, domain_);
      return SecContinueNeeded;
    }
    // Passwords beginning "fail-context" make the second step fail.
    if (password_.rfind("fail-context", 0) == 0) return 0x80090308;
    Output = msn::ThirdToken(*Input, user_, domain_, password_);
    // An empty third token, which is what msn::ThirdToken gives for a challenge it cannot use,
    // becomes the failure status. The "challenge no token" case expects it as code 80090308 from
    // InitializeSecurityContext.
    return Output.empty() ? 0x80090308 : SecOk;
  }
  void Release() override {}

private:
  // Set only by AcquireCredentials and read by InitializeContext, so credentials must be acquired
  // before the context is started.
  std::string user_, domain_, password_;
};

// What the next TSSPI gets: the system's library (Wine) or the test's.
struct LibraryChoice {
  // True selects NewSystemSecurityLibrary; loads and offersMsn then have no effect.
  bool system = false;
  bool loads = true;
  bool offersMsn = true;
};
// Global because the factory lambda has no captures. It reads the choice each time it builds a
// library, so a later UseLibrary call changes what the next library gets.
LibraryChoice g_choice;

void UseLibrary(LibraryChoice c) {
  g_choice = c;
  // The factory builds a fresh library on every call; a test library takes the flags as they are
  // at that moment.
  SetSecurityLibraryFactory([]() -> std::unique_ptr<TSecurityLibrary> {
    if (g_choice.system) return NewSystemSecurityLibrary();
    auto l = std::make_unique<TTestLibrary>();
    l->loads = g_choice.loads;
    l->offersMsn = g_choice.offersMsn;
    return l;
  });
}

// The library secure logins use when a test does not say otherwise.
LibraryChoice DefaultLibrary() {
#if defined(_WIN32)
  // Windows builds (run under Wine) use the system's library, which finds the provider that
  // ProviderRegistration put in the registry.
  return {true, true, true};
#else
  return {false, true, true};
#endif
}

#if defined(_WIN32)
// The stand-in provider beside the test program joins the prefix's list of
// security providers before the system's library first loads.
class ProviderRegistration : public ::testing::Environment {
public:
  // A global environment's SetUp runs before any test. It writes the full path of msnssp.dll,
  // taken from the test program's own directory, as the SecurityProviders value. This replaces any
  // list already stored there.
  void SetUp() override {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dll = ExtractFilePath(exe) + "msnssp.dll";
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\SecurityProviders", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size passed includes the terminating NUL of the path.
    RegSetValueExA(k, "SecurityProviders", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                   static_cast<DWORD>(dll.size() + 1));
    RegCloseKey(k);
  }
};
// Assigning the result at namespace scope registers the environment during static initialization,
// before the tests run; gtest owns and deletes the object.
const auto* g_registration = ::testing::AddGlobalTestEnvironment(new ProviderRegistration);
#endif

// Elapsed seconds since the given point, on the monotonic clock.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the message of the Exception that fn throws, or "" when fn returns normally, so an
// expected "" means success. Exceptions of other types pass through.
template <typename Fn>
std::string Raised(Fn fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

// The credentials the scripted server accepts, as a JSON object.
std::string Auth(const std::string& user, const std::string& domain, const std::string& password) {
  return JObj({{"user", JStr(user)}, {"domain", JStr(domain)}, {"password", JStr(password)}});
}

class SecureLogin : public ::testing::Test {
protected:
  // Both servers start once and are shared by every test of the suite; each test sets its own
  // scenario.
  static void SetUpTestSuite() {
    pop3_ = new test::TScriptedMailServer("pop3_scripted.py");
    pop3_->Start();
    smtp_ = new test::TScriptedMailServer("smtp_scripted.py");
    smtp_->Start();
  }
  static void TearDownTestSuite() {
    delete pop3_;
    delete smtp_;
    // Resetting the factory to nullptr keeps later suites from getting the test library.
    SetSecurityLibraryFactory(nullptr);
  }
  // Each test starts with the default library and a client that logs in securely as ann with pw-1,
  // the values the scenarios pass to Auth. The 2-second timeout is what keeps each failure case
  // under its 4-second bound.
  void SetUp() override {
    UseLibrary(DefaultLibrary());
    pop_.Host = "127.0.0.1";
    pop_.Port = pop3_->Port();
    pop_.UserName = "ann";
    pop_.Domain = "example.org";
    pop_.Password = "pw-1";
    pop_.SPA = true;
    pop_.SetTimeout(2);
    pop_.QuitTimeout = 1;
  }
  // An SMTP client that logs in securely as ann to the scripted server.
  static void SecureSmtp(TSMTP& smtp) {
    smtp.Host = "127.0.0.1";
    smtp.Port = smtp_->Port();
    smtp.HeloName = "client.example";
    smtp.Domain = "example.org";
    smtp.Auth = true;
    smtp.SPA = true;
    smtp.AuthUser = "ann";
    smtp.AuthPass = "pw-2";
  }
  // Every POP3 scenario holds one message, so a successful login shows MessageCount 1. The
  // messages entry goes first and the test's own keys follow it.
  void PopScenario(std::vector<std::pair<std::string, std::string>> extra) {
    extra.insert(extra.begin(), {"messages", test::JMessages({{"u1", test::Lines({"Subject: hi", "", "x"})}})});
    pop3_->SetScenario(JObj(extra));
  }
  static test::TScriptedMailServer* pop3_;
  static test::TScriptedMailServer* smtp_;
  TPOP3 pop_;
};

test::TScriptedMailServer* SecureLogin::pop3_ = nullptr;
test::TScriptedMailServer* SecureLogin::smtp_ = nullptr;

// A successful login sends five commands: AUTH MSN, the first token, the third token, STAT and
// QUIT. The tokens travel in Base64. The first decodes to the client's user and domain; the third
// is checked only by its prefix, because the rest depends on the challenge.
TEST_F(SecureLogin, POP3ExchangeOfTokens) {
  PopScenario({{"auth", Auth("ann", "example.org", "pw-1")}});
  pop_.Connect();
  EXPECT_EQ(pop_.MessageCount, 1);
  pop_.Quit();
  TBase64 b64;
  auto cmds = pop3_->Commands();
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_EQ(cmds[0], "AUTH MSN");
  EXPECT_EQ(b64.DecodeString(cmds[1]), "MSN1:ann:example.org");
  EXPECT_EQ(b64.DecodeString(cmds[2]).rfind("MSN3:ann:example.org:", 0), 0u);
  EXPECT_EQ(cmds[3], "STAT");
  EXPECT_EQ(cmds[4], "QUIT");
}

TEST_F(SecureLogin, AStaleLineIsNeverTakenForTheNextAnswer) {
  // The server says more than asked after AUTH: the line buffer is cleared
  // before each token goes out, so the challenge is the next line.
  PopScenario({{"auth", Auth("ann", "example.org", "pw-1")}, {"auth_reply", JStr("+ \r\n+ bm9pc2U=")}});
  EXPECT_EQ(Raised([&] { pop_.Connect(); }), "");
  pop_.Quit();
}

TEST_F(SecureLogin, AUserNameThatIsAnAddressSplitsAtItsLastAt) {
  PopScenario({{"auth", Auth("ann@corp.example", "example.org", "pw-1")}, {"split", JNum(1)}});
  pop_.UserName = "ann@corp.example";
  EXPECT_EQ(Raised([&] { pop_.Connect(); }), "");
  pop_.Quit();
}

// A challenge of Size bytes in the package's own form.
std::string ChallengeOf(size_t Size) {
  // "MSN2:" is five bytes, so Size - 5 filler bytes make the decoded token exactly Size long; for
  // example, Size 10 gives "MSN2:nnnnn". Size must be at least 5.
  TBase64 b64;
  return "+ " + b64.EncodeString("MSN2:" + std::string(Size - 5, 'n'));
}

// Each case gives the server's scenario, the password the client sends and the exact text Connect
// must raise.
TEST_F(SecureLogin, FailuresOfTheExchange) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scenario;
    const char* password;
    const char* text;
  } cases[] = {
      {"wrong password", {{"auth", Auth("ann", "example.org", "other")}}, "pw-1", "-ERR secure login failed"},
      {"final token refused", {{"auth", Auth("ann", "example.org", "pw-1")}, {"auth_final", JStr("-ERR locked")}},
       "pw-1", "-ERR locked"},
      {"AUTH refused", {{"auth_reply", JStr("-ERR AUTH MSN not supported")}}, "pw-1", "-ERR AUTH MSN not supported"},
      {"refused instead of a challenge",
       {{"auth", Auth("ann", "example.org", "pw-1")}, {"auth_challenge", JStr("-ERR go away")}}, "pw-1",
       "-ERR go away"},
      {"challenge no token",
       {{"auth", Auth("ann", "example.org", "pw-1")}, {"auth_challenge", JStr("+ %%%not base64%%%")}}, "pw-1",
       "An error occurred in the security system, code 80090308 (InitializeSecurityContext)"},
      {"credentials refused", {{"auth", Auth("ann", "example.org", "fail-acquire")}}, "fail-acquire",
       "An error occurred in the security system, code 8009030D (AcquireCredentialsHandle)"},
      {"greeting refused", {{"greeting", JStr("-ERR not now")}}, "pw-1", "The POP3 server refused login."},
      {"AUTH unanswered", {{"stall", JObj({{"AUTH", "5"}})}}, "pw-1", "The operation timed out."},
      {"challenge late", {{"auth", Auth("ann", "example.org", "pw-1")}, {"stall", JObj({{"AUTH challenge", "5"}})}},
       "pw-1", "The operation timed out."},
      {"final late", {{"auth", Auth("ann", "example.org", "pw-1")}, {"stall", JObj({{"AUTH final", "5"}})}}, "pw-1",
       "The operation timed out."},
      {"dropped before the challenge",
       {{"auth", Auth("ann", "example.org", "pw-1")}, {"drop", JObj({{"AUTH challenge", JNum(0)}})}}, "pw-1",
       "Connection reset by peer"},
      // The largest challenge is answered (and its nonce is not the server's);
      // one byte more is refused before the package sees it.
      {"challenge of the largest size",
       {{"auth", Auth("ann", "example.org", "pw-1")}, {"auth_challenge", JStr(ChallengeOf(msn::MaxToken))}}, "pw-1",
       "-ERR secure login failed"},
      {"challenge longer than the largest token",
       {{"auth", Auth("ann", "example.org", "pw-1")}, {"auth_challenge", JStr(ChallengeOf(msn::MaxToken + 1))}},
       "pw-1", "An error occurred in the security system, code 80090308 (Decode Response)"},
  };
  // One client is reused for every case. After each case its socket must be closed, the time must
  // stay under 4 seconds and no USER command may have been sent.
  for (const auto& c : cases) {
    PopScenario(c.scenario);
    pop_.Password = c.password;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Raised([&] { pop_.Connect(); }), c.text) << c.name;
    EXPECT_LT(Seconds(start), 4.0) << c.name;
    EXPECT_FALSE(pop_.Socket().Connected()) << c.name;
    auto cmds = pop3_->Commands();
    // No plain log-in is tried behind a failed secure one.
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "USER ann"), cmds.end()) << c.name;
    // A refused greeting ends the session before any command is sent.
    if (std::string(c.name) == "greeting refused") {
      EXPECT_TRUE(cmds.empty()) << c.name;
    }
    // Only AUTH and the first token reach the server; the oversized challenge gets no reply.
    if (std::string(c.name) == "challenge longer than the largest token") {
      EXPECT_EQ(cmds.size(), 2u) << "no answer to a challenge that was refused";
    }
  }
}

// The server holds back its reply for 10 seconds and the timeout is 30, so only the abort can end
// each Connect within the 2-second bound.
TEST_F(SecureLogin, AbortEndsTheLogin) {
  TSMTP smtp;
  SecureSmtp(smtp);
  struct Case {
    const char* name;
    std::function<void()> connect;
    std::function<void()> abort;
  } cases[] = {
      {"POP3",
       [&] {
         PopScenario({{"auth", Auth("ann", "example.org", "pw-1")}, {"stall", JObj({{"AUTH challenge", "10"}})}});
         pop_.SetTimeout(30);
         pop_.Connect();
       },
       [&] { pop_.SetAbort(true); }},
      {"SMTP",
       [&] {
         smtp_->SetScenario(JObj({{"auth", Auth("ann", "example.org", "pw-2")}, {"stall", JObj({{"AUTH", "10"}})}}));
         smtp.SetTimeout(30);
         smtp.Connect();
       },
       [&] { smtp.SetAbort(true); }},
  };
  for (const auto& c : cases) {
    // The timer disables itself before aborting, so it fires once, 300 ms in. The test relies on
    // the client's waiting letting this timer run during Connect.
    TTimer t;
    t.SetInterval(300);
    t.OnTimer = [&](TTimer& tm) {
      tm.SetEnabled(false);
      c.abort();
    };
    t.SetEnabled(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Raised(c.connect), "The operation was aborted manually.") << c.name;
    EXPECT_LT(Seconds(start), 2.0) << c.name;
  }
  // Both clients must have closed their sockets after the abort.
  EXPECT_FALSE(pop_.Socket().Connected());
  EXPECT_FALSE(smtp.Socket().Connected());
}

TEST_F(SecureLogin, WithoutTheLibraryOrThePackage) {
  PopScenario({{"auth", Auth("ann", "example.org", "pw-1")}});
  // A library that does not load, followed by one that loads but does not offer the package. The
  // second attempt uses a fresh client that has only host, port and SPA set.
  UseLibrary({false, false, true});
  EXPECT_EQ(Raised([&] { pop_.Connect(); }), "There is no security library available.");
  TPOP3 other;
  other.Host = pop_.Host;
  other.Port = pop_.Port;
  other.SPA = true;
  UseLibrary({false, true, false});
  EXPECT_EQ(Raised([&] { other.Connect(); }), "The requested sequrity package is not installed.");
}

// Whatever the outcome, the first two commands must be EHLO with the HeloName and AUTH MSN. Quit
// is called after every case, failed ones included.
TEST_F(SecureLogin, SMTPExchange) {
  TSMTP smtp;
  SecureSmtp(smtp);
  smtp.SetTimeout(2);
  struct Case {
    std::string scenario;
    const char* text;
  } cases[] = {
      {JObj({{"auth", Auth("ann", "example.org", "pw-2")}}), ""},
      {JObj({{"auth", Auth("ann", "example.org", "other")}}), "535 secure login failed"},
      {JObj({{"auth_reply", JStr("504 unknown mechanism")}}), "504 unknown mechanism"},
      {JObj({{"auth", Auth("ann", "example.org", "pw-2")}, {"drop", JObj({{"AUTH", JNum(0)}})}}),
       "Connection reset by peer"},
      {JObj({{"auth", Auth("ann", "example.org", "pw-2")}, {"stall", JObj({{"AUTH", "5"}})}}),
       "The operation timed out."},
  };
  for (const auto& c : cases) {
    smtp_->SetScenario(c.scenario);
    EXPECT_EQ(Raised([&] { smtp.Connect(); }), c.text);
    smtp.Quit();
    auto cmds = smtp_->Commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], "EHLO client.example");
    EXPECT_EQ(cmds[1], "AUTH MSN");
  }
}

// Run with the system's security libraries switched off (its own ctest
// entry); skipped otherwise.
TEST(SecureLoginSystem, NoSecurityLibrary) {
  // Runs only when the variable is set and not empty. With no factory, TSSPI uses its default
  // library, and Init must fail with that library's error text.
  if (test::EnvOr("SIEVRA_NO_SECURITY_LIBRARY", "").empty()) GTEST_SKIP() << "the libraries are present";
  SetSecurityLibraryFactory(nullptr);
  TSSPI sspi("MSN");
  EXPECT_FALSE(sspi.Init());
  EXPECT_EQ(sspi.LastError, "There is no security library available.");
}

}  // namespace
}  // namespace sievra
