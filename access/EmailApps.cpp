/*
 * Lists the mail programs registered on the machine and starts them. Load reads the client names
 * under HKLM Software\Clients\Mail (plus Pegasus Mail under HKCU), and SetCommand classifies each
 * command by its program's file name. Launch tries COM automation for Eudora and Outlook first,
 * then falls back to the shell through the owning list's StartProgram. Each TEmailApp reaches back
 * through Owner for StartProgram and for CurrentAccount, so an app with no owner can only be
 * started by automation, and only Outlook's automation works without an account.
 */
#include "access/EmailApps.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <utility>

#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"
#include "rtl/RegistryWin32.h"

namespace sievra {

namespace {

const char kClientsKey[] = "Software\\Clients\\Mail";
const char kPegasusKey[] = "Software\\Pegasus Mail\\Command";
const char kPegasusName[] = "Pegasus Mail";

// The default value of key as text; empty when the key or value is missing
// or not a string.
std::string DefaultText(TRegistry& reg, const std::string& key) {
  if (!reg.OpenKeyReadOnly(key)) return {};
  std::string text;
  // Only string and expandable-string values are read; any other type leaves the text empty rather
  // than failing.
  if (reg.GetDataType("") == rdString || reg.GetDataType("") == rdExpandString) text = reg.ReadString("");
  reg.CloseKey();
  return text;
}

// ---- automation ----

// COM for the length of one launch.
class TComScope {
public:
  // Only a successful CoInitialize is balanced by CoUninitialize, so a failed call, such as a
  // thread already in another mode, leaves COM's count untouched.
  TComScope() : hr_(CoInitialize(nullptr)) {}
  ~TComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

private:
  HRESULT hr_;
};

// Holds one reference. Out releases the current pointer before handing out its address, so reusing
// a holder as an out-parameter releases the old object instead of leaking it.
template <class T>
class TComPtr {
public:
  TComPtr() = default;
  explicit TComPtr(T* p) : p_(p) {}
  ~TComPtr() { Reset(); }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  void Reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* Get() const { return p_; }
  T** Out() {
    Reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

private:
  T* p_ = nullptr;
};

class TVariant {
public:
  TVariant() { VariantInit(&v_); }
  explicit TVariant(int32_t i) : TVariant() {
    v_.vt = VT_I4;
    v_.lVal = i;
  }
  explicit TVariant(const std::string& s) : TVariant() {
    // The first conversion only measures the text in wide characters ("MAPI" gives n = 4), and the
    // second fills the BSTR allocated at that length.
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b && n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), b, n);
    v_.vt = VT_BSTR;
    v_.bstrVal = b;
  }
  ~TVariant() {
    // The BSTR may carry a password, so its bytes are wiped before VariantClear frees it.
    if (v_.vt == VT_BSTR && v_.bstrVal) SecureZeroMemory(v_.bstrVal, SysStringByteLen(v_.bstrVal));
    VariantClear(&v_);
  }
  TVariant(const TVariant&) = delete;
  TVariant& operator=(const TVariant&) = delete;
  VARIANT* Get() { return &v_; }
  // The object it holds, nullptr when it holds none.
  IDispatch* Dispatch() const { return v_.vt == VT_DISPATCH ? v_.pdispVal : nullptr; }

private:
  VARIANT v_;
};

// Late-bound call of a method or property by name; args in call order.
HRESULT Call(IDispatch* object, const wchar_t* name, std::vector<TVariant*> args = {},
             TVariant* result = nullptr) {
  if (!object) return E_POINTER;
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed;
  // IDispatch::Invoke takes arguments last-first, so {a, b} is passed as [b, a]. The copies are
  // shallow and the TVariants keep ownership, so reversed must never be cleared.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*(*it)->Get());
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  TVariant ignored;
  // Asking for method or property-get lets one helper both call methods and read properties such
  // as ActiveExplorer. An unwanted result lands in ignored, which clears it on return.
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                        result ? result->Get() : ignored.Get(), nullptr, nullptr);
}

// Creates the automation object of a program id, asking for iid.
HRESULT CreateAutomationObject(const wchar_t* progId, REFIID iid, void** object) {
  *object = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  // Either an in-process or a separate-process server is accepted.
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, iid, object);
}

// {EDA10001-AAAA-11D0-B3C5-00805F8AA4FB}
const IID kEudoraApplicationIID = {0xEDA10001, 0xAAAA, 0x11D0, {0xB3, 0xC5, 0x00, 0x80, 0x5F, 0x8A, 0xA4, 0xFB}};

}  // namespace

// ---- TEmailApp ----

void TEmailApp::SetCommand(const std::string& command) {
  Command = command;
  // The comparison uses the upper-cased file name, so "Outlook.exe" still matches "OUTLOOK.EXE";
  // any unlisted name resets both kinds to other and none.
  std::string file = UpperCase(GetProgramFileName());
  AutomationKind = akNone;
  ProgramKind = pkOther;
  if (file == "NETSCAPE.EXE") ProgramKind = pkNetscape;
  else if (file == "EUDORA.EXE") ProgramKind = pkEudora, AutomationKind = akEudora;
  else if (file == "OUTLOOK.EXE") ProgramKind = pkOutlook, AutomationKind = akOutlook;
  else if (file == "EXCHNG32.EXE") ProgramKind = pkExchange;
  else if (file == "MSIMN.EXE") ProgramKind = pkOutlookExpress;
  else if (file == "WINPM-32.EXE") ProgramKind = pkPegasus;
  // The rewrite uses the program path of the command just stored, so any arguments it had are
  // dropped.
  if (ProgramKind == pkNetscape) Command = GetProgramPath() + " -mail";
  else if (ProgramKind == pkEudora) Command = GetProgramPath();
}

std::string TEmailApp::GetProgramPath() const { return ExtractProgramPath(Command, true); }

std::string TEmailApp::GetProgramFileName() const { return ExtractFileName(GetProgramPath()); }

std::string TEmailApp::GetProgramFolder() const { return ExtractFilePath(GetProgramPath()); }

bool TEmailApp::Launch(const std::string& params) {
  bool done = false;
  if (AutomationKind == akEudora) done = LaunchEudora();
  else if (AutomationKind == akOutlook) done = LaunchOutlook();
  // A failed or skipped automation still starts the program through the owner, so Launch never
  // relies on automation alone.
  if (done) return true;
  return Owner && Owner->StartProgram(GetProgramPath(), params);
}

bool TEmailApp::LaunchEudora() {
  // The automation only hands the program the account's password; with no
  // account there is none to give, so the program is simply started.
  if (!Owner || !Owner->CurrentAccount) return false;
  TComScope com;
  TComPtr<IDispatch> eudora;
  if (FAILED(CreateAutomationObject(L"Eudora.EuApplication.1", kEudoraApplicationIID,
                                    reinterpret_cast<void**>(eudora.Out()))) ||
      !eudora)
    return false;
  std::string password = UnscramblePassword(Owner->CurrentAccount->ScrambledPassword());
  TVariant arg(password);
  // The plain password is wiped as soon as the BSTR holds its copy; the TVariant wipes that copy
  // when the method returns.
  SecureZeroMemory(password.data(), password.size());
  return SUCCEEDED(Call(eudora.Get(), L"CheckMail", {&arg}));
}

bool TEmailApp::LaunchOutlook() {
  TComScope com;
  TComPtr<IDispatch> outlook;
  if (FAILED(CreateAutomationObject(L"Outlook.Application", IID_IDispatch, reinterpret_cast<void**>(outlook.Out()))) ||
      !outlook)
    return false;
  TVariant mapi(std::string("MAPI")), nameSpace;
  // Every later call depends on the namespace object, so a missing one fails the launch before
  // Logon.
  if (FAILED(Call(outlook.Get(), L"GetNameSpace", {&mapi}, &nameSpace)) || !nameSpace.Dispatch()) return false;
  if (FAILED(Call(nameSpace.Dispatch(), L"Logon"))) return false;
  bool shown = false;
  TVariant explorer;
  if (SUCCEEDED(Call(outlook.Get(), L"ActiveExplorer", {}, &explorer))) {
    if (explorer.Dispatch()) {
      shown = SUCCEEDED(Call(explorer.Dispatch(), L"Display"));
    } else {
      TVariant inbox(int32_t{6}), folder, folderExplorer;
      shown = SUCCEEDED(Call(nameSpace.Dispatch(), L"GetDefaultFolder", {&inbox}, &folder)) && folder.Dispatch() &&
              SUCCEEDED(Call(folder.Dispatch(), L"GetExplorer", {}, &folderExplorer)) &&
              folderExplorer.Dispatch() && SUCCEEDED(Call(folderExplorer.Dispatch(), L"Display"));
    }
  }
  // Logoff runs whatever happened before it, so a session opened by Logon is not left behind.
  Call(nameSpace.Dispatch(), L"Logoff");
  return shown;
}

// ---- TEmailApps ----

TEmailApps::TEmailApps() {
  // Sorted must be set before Load, so that client names are kept in order as they are added.
  Names.Sorted = true;
  Load();
}

void TEmailApps::Load() {
  items_.clear();
  Names.Clear();
  Commands.Clear();
  DefaultIndex = -1;

  TRegistry reg(Win32Registry(), TRootKey::LocalMachine);
  std::string defaultClient;
  if (reg.OpenKeyReadOnly(kClientsKey)) {
    for (auto& name : reg.GetKeyNames()) Names.Add(name);
    // The leading backslash makes the path absolute from the root key, although the clients key is
    // open at that moment.
    defaultClient = DefaultText(reg, std::string("\\") + kClientsKey);
  }
  for (const std::string& name : Names) {
    auto app = std::make_unique<TEmailApp>(this, name);
    std::string base = std::string("\\") + kClientsKey + "\\" + name;
    std::string command;
    // The shell open command is preferred; the mailto protocol command is the fallback.
    if (reg.KeyExists(base + "\\shell\\open\\command"))
      command = DefaultText(reg, base + "\\shell\\open\\command");
    else
      command = DefaultText(reg, base + "\\Protocols\\mailto\\shell\\open\\command");
    app->SetCommand(command);
    // Environment references such as %ProgramFiles% are expanded and the kinds are derived again
    // from the real path.
    app->SetCommand(ExpandEnvironmentText(app->Command));
    items_.push_back(std::move(app));
  }

  // Pegasus Mail is looked up under HKEY_CURRENT_USER. Its entry is appended after the others in
  // items_, while its name is sorted into Names.
  reg.SetRootKey(TRootKey::CurrentUser);
  if (reg.KeyExists(std::string("\\") + kPegasusKey)) {
    auto app = std::make_unique<TEmailApp>(this, kPegasusName);
    app->SetCommand(DefaultText(reg, std::string("\\") + kPegasusKey));
    items_.push_back(std::move(app));
    Names.Add(kPegasusName);
  }
  // Taken after every name is in: a name sorted in later shifts the ones after it.
  DefaultIndex = defaultClient.empty() ? -1 : Names.IndexOf(defaultClient);
}

int TEmailApps::IndexOfKind(int kind) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->ProgramKind == kind) return static_cast<int>(i);
  return -1;
}

TEmailApp* TEmailApps::FindByName(const std::string& name) {
  for (auto& app : items_)
    if (app->Name == name) return app.get();
  return nullptr;
}

TEmailApp* TEmailApps::FindByCommand(const std::string& command) {
  for (auto& app : items_)
    if (SameText(app->Command, command)) return app.get();
  // The second pass adds quotes, so C:\x.exe also matches a stored "C:\x.exe".
  std::string quoted = "\"" + command + "\"";
  for (auto& app : items_)
    if (SameText(app->Command, quoted)) return app.get();
  return nullptr;
}

bool TEmailApps::RunCommand(const std::string& commandLine) {
  std::string program = ExtractProgramPath(commandLine, true);
  std::string params = ExtractProgramParams(commandLine);
  std::string file = ExtractFileName(program);
  if (!file.empty()) {
    for (auto& app : items_) {
      if (SameText(app->GetProgramFileName(), file)) {
        if (app->Launch(params)) return true;
        // Only the first entry with the same file name is tried; if it fails to launch, the line
        // is started directly below.
        break;
      }
    }
  }
  if (Trim(program).empty()) return false;
  return StartProgram(program, params);
}

bool TEmailApps::StartProgram(const std::string& program, const std::string& params) {
  std::string file = ExtractFileName(program);
  bool again = CurrentAccount && CurrentAccount->StartProgramsIfRunning();
  // A program already running counts as started unless the account asks for another copy.
  // rundll32.exe is never checked, since it hosts many different commands.
  if (!again && !SameText(file, "rundll32.exe") && IsProgramRunning(file)) return true;
  HINSTANCE r = ShellExecuteA(nullptr, nullptr, program.c_str(), params.empty() ? nullptr : params.c_str(), nullptr,
                              SW_SHOWNORMAL);
  // ShellExecute signals success with a value above 32.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

const TStringList& TEmailApps::GetCommands() {
  // The list is rebuilt on each call, so it follows any Load or SetCommand since the last one.
  Commands.Clear();
  for (auto& app : items_) Commands.Add(app->Command);
  return Commands;
}

TEmailApps& EmailApps() {
  // The list is built on the first call, which is when the registry is read.
  static TEmailApps apps;
  return apps;
}

}  // namespace sievra
