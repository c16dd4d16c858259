// The system's security library for the secure login: the function table
// of "InitSecurityInterfaceA" in "SECUR32.DLL", else in "SECURITY.DLL".
#define SECURITY_WIN32
#include <windows.h>
#include <security.h>

#include <vector>

#include "access/SSPI.h"

namespace sievra {

namespace {

// Binds the system's security function table and keeps the one credentials handle and one context
// handle a login uses, so that Release can free both.
class TWin32SecurityLibrary : public TSecurityLibrary {
public:
  ~TWin32SecurityLibrary() override {
    // Release runs before Unload because it calls through table_, which Unload clears.
    Release();
    Unload();
  }

  bool Load() override {
    // A second Load keeps the library already bound.
    if (table_) return true;
    // The first of the two libraries whose InitSecurityInterfaceA yields a table is kept; a
    // library without one is freed at once.
    for (const char* name : {"SECUR32.DLL", "SECURITY.DLL"}) {
      HMODULE lib = LoadLibraryA(name);
      if (!lib) continue;
      auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_A>(
          reinterpret_cast<void*>(GetProcAddress(lib, "InitSecurityInterfaceA")));
      PSecurityFunctionTableA table = init ? init() : nullptr;
      if (table) {
        library_ = lib;
        table_ = table;
        return true;
      }
      FreeLibrary(lib);
    }
    return false;
  }

  void Unload() override {
    table_ = nullptr;
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
  }

  bool EnumeratePackages(std::vector<Package>& Packages, uint32_t& Status) override {
    Packages.clear();
    ULONG count = 0;
    PSecPkgInfoA info = nullptr;
    Status = static_cast<uint32_t>(table_->EnumerateSecurityPackagesA(&count, &info));
    // With a failed status or no buffer there is nothing to free, so it returns before
    // FreeContextBuffer.
    if (SecFailed(Status) || !info) return false;
    for (ULONG i = 0; i < count; ++i)
      Packages.push_back({info[i].Name ? info[i].Name : "", static_cast<uint32_t>(info[i].cbMaxToken)});
    // The names were copied into Packages before the buffer is given back.
    table_->FreeContextBuffer(info);
    return true;
  }

  uint32_t AcquireCredentials(const std::string& Package, const std::string& User, const std::string& Domain,
                              const std::string& Password) override {
    // Any credentials or context from an earlier login are freed first.
    Release();
    // The identity points into these member copies, not into the caller's strings.
    user_ = User;
    domain_ = Domain;
    password_ = Password;
    identity_ = {};
    identity_.User = reinterpret_cast<unsigned char*>(user_.data());
    identity_.UserLength = static_cast<unsigned long>(user_.size());
    identity_.Domain = reinterpret_cast<unsigned char*>(domain_.data());
    identity_.DomainLength = static_cast<unsigned long>(domain_.size());
    identity_.Password = reinterpret_cast<unsigned char*>(password_.data());
    identity_.PasswordLength = static_cast<unsigned long>(password_.size());
    identity_.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    package_ = Package;
    TimeStamp expiry;
    SECURITY_STATUS s = table_->AcquireCredentialsHandleA(nullptr, package_.data(), SECPKG_CRED_OUTBOUND, nullptr,
                                                          &identity_, nullptr, nullptr, &credentials_, &expiry);
    // A negative status is a failure; only on success is there a handle for Release to free.
    haveCredentials_ = s >= 0;
    return static_cast<uint32_t>(s);
  }

  uint32_t InitializeContext(const std::string* Input, std::string& Output, uint32_t MaxToken) override {
    // A MaxToken of zero gets a 12000-byte buffer.
    std::vector<char> out(MaxToken ? MaxToken : 12000);
    SecBuffer outBuffer{static_cast<unsigned long>(out.size()), SECBUFFER_TOKEN, out.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    std::string in = Input ? *Input : std::string();
    SecBuffer inBuffer{static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    ULONG attributes = 0;
    TimeStamp expiry;
    // Supplied credentials, connection-oriented.
    const ULONG requirements = ISC_REQ_USE_SUPPLIED_CREDS | ISC_REQ_CONNECTION;
    SECURITY_STATUS s = table_->InitializeSecurityContextA(
        &credentials_, Input && haveContext_ ? &context_ : nullptr, nullptr, requirements, 0, SECURITY_NATIVE_DREP,
        Input ? &inDesc : nullptr, 0, &context_, &outDesc, &attributes, &expiry);
    if (s >= 0) haveContext_ = true;
    // On failure Output is emptied; on success it takes the bytes the call wrote, never more than
    // the buffer holds.
    Output.assign(out.data(), s >= 0 ? std::min<size_t>(outBuffer.cbBuffer, out.size()) : 0);
    return static_cast<uint32_t>(s);
  }

  void Release() override {
    // Without a table no handle could have been made, so there is nothing to free.
    if (!table_) return;
    if (haveContext_) table_->DeleteSecurityContext(&context_);
    if (haveCredentials_) table_->FreeCredentialsHandle(&credentials_);
    // Clearing both flags stops a second Release, such as the one in the destructor, from freeing
    // a handle twice.
    haveContext_ = haveCredentials_ = false;
  }

private:
  HMODULE library_ = nullptr;
  PSecurityFunctionTableA table_ = nullptr;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool haveCredentials_ = false;
  bool haveContext_ = false;
  SEC_WINNT_AUTH_IDENTITY_A identity_{};
  std::string user_, domain_, password_, package_;
};

}  // namespace

std::unique_ptr<TSecurityLibrary> NewSystemSecurityLibrary() { return std::make_unique<TWin32SecurityLibrary>(); }

}  // namespace sievra
