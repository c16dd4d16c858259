// A security support provider offering the test "MSN" package
// (tests/standins/MsnPackage.h), for the secure password login under Wine,
// whose security library has no such package. Registered in the Wine
// prefix's list of security providers, the system's own library loads it.
//
// A password beginning with "fail-acquire" makes the credentials fail, one
// beginning with "fail-context" the second context step.
#define SECURITY_WIN32
#include <windows.h>
#include <security.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/standins/MsnPackage.h"

namespace {

namespace msn = sievra::test::msn;

constexpr SECURITY_STATUS kInvalidToken = static_cast<SECURITY_STATUS>(0x80090308);
constexpr SECURITY_STATUS kUnknownCredentials = static_cast<SECURITY_STATUS>(0x8009030D);
constexpr SECURITY_STATUS kBufferTooSmall = static_cast<SECURITY_STATUS>(0x80090321);
constexpr SECURITY_STATUS kInvalidHandle = static_cast<SECURITY_STATUS>(0x80090301);
constexpr SECURITY_STATUS kNotFound = static_cast<SECURITY_STATUS>(0x80090305);

struct Credentials {
  std::string user, domain, password;
};

// step is 1 after the first token and 2 after the answer to the challenge; the credentials are
// borrowed, not owned.
struct Context {
  Credentials* credentials;
  int step = 0;
};

// The system library keeps a handle's lower half and puts its own mark in
// the upper one: a handle is known by its lower half alone.
std::set<ULONG_PTR> g_credentials, g_contexts;

// A handle's value is the object's address; it is looked up among live ones before the cast, so a
// handle never issued or already freed yields null.
Credentials* CredentialsOf(PCredHandle h) {
  return h && g_credentials.count(h->dwLower) ? reinterpret_cast<Credentials*>(h->dwLower) : nullptr;
}

Context* ContextOf(PCtxtHandle h) {
  return h && g_contexts.count(h->dwLower) ? reinterpret_cast<Context*>(h->dwLower) : nullptr;
}

// Keeps only the low byte of each UTF-16 unit, so ASCII passes unchanged and other characters lose
// their upper byte.
std::string Narrow(const wchar_t* s, unsigned long n) {
  std::string r;
  for (unsigned long i = 0; i < n; ++i) r += static_cast<char>(s[i] & 0xFF);
  return r;
}

// Case-insensitive, so "msn" also names the package.
bool IsPackage(const std::string& name) { return _stricmp(name.c_str(), "MSN") == 0; }

SECURITY_STATUS Acquire(const std::string& package, unsigned long use, void* auth, PCredHandle cred, PTimeStamp expiry) {
  if (!IsPackage(package)) return kNotFound;
  // Only outbound, client-side credentials are offered.
  if (!(use & SECPKG_CRED_OUTBOUND) || !cred) return static_cast<SECURITY_STATUS>(0x80090313);
  auto* c = new Credentials;
  // Without an identity, user, domain and password stay empty. The A and W identity layouts differ
  // only in their string pointer types, so Flags can be read through the A view before choosing.
  if (auth) {
    auto* a = static_cast<SEC_WINNT_AUTH_IDENTITY_A*>(auth);
    if (a->Flags & SEC_WINNT_AUTH_IDENTITY_UNICODE) {
      auto* w = static_cast<SEC_WINNT_AUTH_IDENTITY_W*>(auth);
      c->user = Narrow(reinterpret_cast<const wchar_t*>(w->User), w->UserLength);
      c->domain = Narrow(reinterpret_cast<const wchar_t*>(w->Domain), w->DomainLength);
      c->password = Narrow(reinterpret_cast<const wchar_t*>(w->Password), w->PasswordLength);
    } else {
      c->user.assign(reinterpret_cast<char*>(a->User), a->UserLength);
      c->domain.assign(reinterpret_cast<char*>(a->Domain), a->DomainLength);
      c->password.assign(reinterpret_cast<char*>(a->Password), a->PasswordLength);
    }
  }
  // Checked after the copy so the failing password is read the same way as a good one, and the
  // object is freed before returning.
  if (c->password.rfind("fail-acquire", 0) == 0) {
    delete c;
    return kUnknownCredentials;
  }
  cred->dwLower = reinterpret_cast<ULONG_PTR>(c);
  cred->dwUpper = 0;
  g_credentials.insert(cred->dwLower);
  // The largest time stamp, so the credentials never expire.
  if (expiry) expiry->QuadPart = 0x7FFFFFFFFFFFFFFFLL;
  return SEC_E_OK;
}

SECURITY_STATUS PutToken(const std::string& token, PSecBufferDesc out) {
  if (!out || out->cBuffers < 1 || !out->pBuffers) return kInvalidToken;
  SecBuffer& b = out->pBuffers[0];
  // The caller's first buffer must already be large enough; on success its length is cut to the
  // token's size.
  if (b.cbBuffer < token.size() || !b.pvBuffer) return kBufferTooSmall;
  std::memcpy(b.pvBuffer, token.data(), token.size());
  b.cbBuffer = static_cast<unsigned long>(token.size());
  b.BufferType = SECBUFFER_TOKEN;
  return SEC_E_OK;
}

SECURITY_STATUS Initialize(PCredHandle cred, PCtxtHandle ctx, PSecBufferDesc in, PCtxtHandle newCtx,
                           PSecBufferDesc out, unsigned long* attrs) {
  Credentials* c = CredentialsOf(cred);
  if (!c) return kInvalidHandle;
  if (attrs) *attrs = ISC_RET_CONNECTION;
  // With no context, this is the first step: a context at step 1 is made and the "MSN1" token
  // written; SEC_I_CONTINUE_NEEDED tells the caller to send it and call again with the server's
  // reply.
  if (!ctx) {
    auto* x = new Context{c, 1};
    g_contexts.insert(reinterpret_cast<ULONG_PTR>(x));
    if (newCtx) {
      newCtx->dwLower = reinterpret_cast<ULONG_PTR>(x);
      newCtx->dwUpper = 0;
    }
    SECURITY_STATUS s = PutToken(msn::FirstToken(c->user, c->domain), out);
    return s == SEC_E_OK ? SEC_I_CONTINUE_NEEDED : s;
  }
  Context* x = ContextOf(ctx);
  if (!x) return kInvalidHandle;
  // Copies the handle when the caller passes a separate output handle.
  if (newCtx && newCtx != ctx) *newCtx = *ctx;
  // Only a context at step 1 accepts a challenge, so a further call after the answer fails.
  if (!in || in->cBuffers < 1 || !in->pBuffers || x->step != 1) return kInvalidToken;
  // Fails only here, on the second step, after the first token has already gone out.
  if (c->password.rfind("fail-context", 0) == 0) return kInvalidToken;
  const SecBuffer& b = in->pBuffers[0];
  std::string challenge(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
  std::string token = msn::ThirdToken(challenge, c->user, c->domain, c->password);
  if (token.empty()) return kInvalidToken;
  // SEC_E_OK from PutToken ends the exchange; there is no further step.
  x->step = 2;
  return PutToken(token, out);
}

template <typename Info>
Info* NewInfo(bool wide) {
  // One block: the record and its two strings.
  const size_t names = 64;
  // One LocalAlloc block holds the record and 256 bytes for the strings, so FreeBuffer's single
  // LocalFree releases both; LPTR zero-fills it.
  auto* p = static_cast<char*>(LocalAlloc(LPTR, sizeof(Info) + names * 4));
  auto* info = reinterpret_cast<Info*>(p);
  info->fCapabilities = SECPKG_FLAG_CONNECTION | SECPKG_FLAG_ACCEPT_WIN32_NAME;
  info->wVersion = 1;
  info->wRPCID = SECPKG_ID_NONE;
  info->cbMaxToken = msn::MaxToken;
  char* strings = p + sizeof(Info);
  if (wide) {
    auto* n = reinterpret_cast<wchar_t*>(strings);
    wcscpy(n, L"MSN");
    // The comment starts eight characters after the name, room for "MSN" and its NUL in either
    // width.
    auto* d = n + 8;
    wcscpy(d, L"Test MSN package");
    reinterpret_cast<SecPkgInfoW*>(info)->Name = n;
    reinterpret_cast<SecPkgInfoW*>(info)->Comment = d;
  } else {
    std::strcpy(strings, "MSN");
    std::strcpy(strings + 8, "Test MSN package");
    reinterpret_cast<SecPkgInfoA*>(info)->Name = strings;
    reinterpret_cast<SecPkgInfoA*>(info)->Comment = strings + 8;
  }
  return info;
}

SECURITY_STATUS WINAPI EnumerateA(unsigned long* count, PSecPkgInfoA* info) {
  *count = 1;
  *info = NewInfo<SecPkgInfoA>(false);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI EnumerateW(unsigned long* count, PSecPkgInfoW* info) {
  *count = 1;
  *info = NewInfo<SecPkgInfoW>(true);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI QueryInfoA(SEC_CHAR* name, PSecPkgInfoA* info) {
  if (!name || !IsPackage(name)) return kNotFound;
  *info = NewInfo<SecPkgInfoA>(false);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI QueryInfoW(SEC_WCHAR* name, PSecPkgInfoW* info) {
  // The wide name is narrowed, then compared as the ANSI one is.
  if (!name || !IsPackage(Narrow(reinterpret_cast<const wchar_t*>(name), wcslen(reinterpret_cast<const wchar_t*>(name)))))
    return kNotFound;
  *info = NewInfo<SecPkgInfoW>(true);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI AcquireA(SEC_CHAR*, SEC_CHAR* package, unsigned long use, void*, void* auth, SEC_GET_KEY_FN,
                                void*, PCredHandle cred, PTimeStamp expiry) {
  // A null package name becomes empty and so is not found.
  return Acquire(package ? package : "", use, auth, cred, expiry);
}

SECURITY_STATUS WINAPI AcquireW(SEC_WCHAR*, SEC_WCHAR* package, unsigned long use, void*, void* auth, SEC_GET_KEY_FN,
                                void*, PCredHandle cred, PTimeStamp expiry) {
  const wchar_t* p = reinterpret_cast<const wchar_t*>(package);
  return Acquire(p ? Narrow(p, wcslen(p)) : "", use, auth, cred, expiry);
}

SECURITY_STATUS WINAPI FreeCredentials(PCredHandle cred) {
  Credentials* c = CredentialsOf(cred);
  if (!c) return kInvalidHandle;
  g_credentials.erase(cred->dwLower);
  delete c;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI InitializeA(PCredHandle cred, PCtxtHandle ctx, SEC_CHAR*, unsigned long, unsigned long,
                                   unsigned long, PSecBufferDesc in, unsigned long, PCtxtHandle newCtx,
                                   PSecBufferDesc out, unsigned long* attrs, PTimeStamp) {
  return Initialize(cred, ctx, in, newCtx, out, attrs);
}

SECURITY_STATUS WINAPI InitializeW(PCredHandle cred, PCtxtHandle ctx, SEC_WCHAR*, unsigned long, unsigned long,
                                   unsigned long, PSecBufferDesc in, unsigned long, PCtxtHandle newCtx,
                                   PSecBufferDesc out, unsigned long* attrs, PTimeStamp) {
  return Initialize(cred, ctx, in, newCtx, out, attrs);
}

SECURITY_STATUS WINAPI DeleteContext(PCtxtHandle ctx) {
  Context* x = ContextOf(ctx);
  if (!x) return kInvalidHandle;
  g_contexts.erase(ctx->dwLower);
  delete x;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI FreeBuffer(void* p) {
  // Releases the blocks NewInfo allocates.
  if (p) LocalFree(p);
  return SEC_E_OK;
}

SecurityFunctionTableA MakeTableA() {
  // Entries not set stay null from the zero initialisation.
  SecurityFunctionTableA t{};
  t.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
  t.EnumerateSecurityPackagesA = EnumerateA;
  t.AcquireCredentialsHandleA = AcquireA;
  t.FreeCredentialHandle = FreeCredentials;
  t.InitializeSecurityContextA = InitializeA;
  t.DeleteSecurityContext = DeleteContext;
  t.FreeContextBuffer = FreeBuffer;
  t.QuerySecurityPackageInfoA = QueryInfoA;
  return t;
}

SecurityFunctionTableW MakeTableW() {
  SecurityFunctionTableW t{};
  t.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
  t.EnumerateSecurityPackagesW = EnumerateW;
  t.AcquireCredentialsHandleW = AcquireW;
  t.FreeCredentialHandle = FreeCredentials;
  t.InitializeSecurityContextW = InitializeW;
  t.DeleteSecurityContext = DeleteContext;
  t.FreeContextBuffer = FreeBuffer;
  t.QuerySecurityPackageInfoW = QueryInfoW;
  return t;
}

// Built once at load, so the pointers the entry points hand out stay valid for the library's life.
SecurityFunctionTableA g_tableA = MakeTableA();
SecurityFunctionTableW g_tableW = MakeTableW();

}  // namespace

// The entry points the system's security library looks up after loading this provider.
extern "C" __declspec(dllexport) PSecurityFunctionTableA WINAPI InitSecurityInterfaceA() { return &g_tableA; }
extern "C" __declspec(dllexport) PSecurityFunctionTableW WINAPI InitSecurityInterfaceW() { return &g_tableW; }
