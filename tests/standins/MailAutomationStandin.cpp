// Stand-in automation server ("mailauto.dll") for the two mail programs the
// product drives by automation. Registered by a test under the program ids
// "Outlook.Application" and "Eudora.EuApplication.1", it answers the late-
// bound calls by name and keeps a transcript of them.
//
// Script words (blank-separated): "explorer" (an explorer is active),
// "fail:<Name>" (that call fails).
#include <windows.h>
#include <oleauto.h>

#include <set>
#include <string>
#include <vector>

namespace {

// {5C1E7A10-0B5D-4E61-9A3F-1D2C3B4A5F01} and ...F02: this stand-in's classes.
const CLSID kOutlookClass = {0x5C1E7A10, 0x0B5D, 0x4E61, {0x9A, 0x3F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x01}};
const CLSID kEudoraClass = {0x5C1E7A10, 0x0B5D, 0x4E61, {0x9A, 0x3F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x02}};
// The interface the product asks the Eudora object for.
const IID kEudoraIID = {0xEDA10001, 0xAAAA, 0x11D0, {0xB3, 0xC5, 0x00, 0x80, 0x5F, 0x8A, 0xA4, 0xFB}};

// Shared by every object and factory of the library; StandinAutomationScript resets the script
// part, and the exported getters read the transcript and the live count.
struct State {
  bool explorer = false;
  std::set<std::string> failing;
  std::string transcript;
  int live = 0;  // objects not yet released
} g;

void Note(const std::string& s) {
  // Entries are separated by single blanks, e.g. "create:Outlook GetNameSpace(MAPI)".
  if (!g.transcript.empty()) g.transcript += " ";
  g.transcript += s;
}

// Converts with the ANSI code page. A length of -1 means the text is NUL-terminated, and the
// counted NUL is then dropped; a given length converts exactly that many characters, as for a
// BSTR.
std::string Narrow(const wchar_t* w, int len = -1) {
  int n = WideCharToMultiByte(CP_ACP, 0, w, len, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w, len, s.data(), n, nullptr, nullptr);
  if (len < 0 && !s.empty()) s.pop_back();  // the NUL
  return s;
}

std::string ArgText(const VARIANT& v) {
  switch (v.vt) {
    // A BSTR is converted by its stored length, so embedded NULs are kept; a null BSTR gives empty
    // text.
    case VT_BSTR: return v.bstrVal ? Narrow(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal))) : "";
    case VT_I4: return std::to_string(v.lVal);
    case VT_I2: return std::to_string(v.iVal);
    // Other argument types appear by their VARTYPE number, e.g. "vt11" for a VARIANT_BOOL.
    default: return "vt" + std::to_string(v.vt);
  }
}

enum Kind { kApplication, kNameSpace, kExplorer, kFolder, kEudora };

// Indexed by Kind, so its order must follow the enum; a method's DISPID is its index plus 1.
const std::vector<std::vector<std::string>> kMethods = {
    {"GetNameSpace", "ActiveExplorer"},                 // application
    {"Logon", "Logoff", "GetDefaultFolder"},            // name space
    {"Display"},                                        // explorer
    {"GetExplorer"},                                    // folder
    {"CheckMail"},                                      // Eudora
};

class Object : public IDispatch {
public:
  explicit Object(Kind kind) : kind_(kind) { ++g.live; }
  virtual ~Object() { --g.live; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Only the Eudora object answers the extra interface id, and it hands back the same IDispatch
    // pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        (kind_ == kEudora && IsEqualIID(iid, kEudoraIID))) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names match without regard to case. Each unknown name gets DISPID_UNKNOWN and a transcript
  // entry, the remaining names are still resolved, and the call then returns DISP_E_UNKNOWNNAME.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const auto& methods = kMethods[kind_];
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      std::string name = Narrow(names[i]);
      ids[i] = DISPID_UNKNOWN;
      for (size_t k = 0; k < methods.size(); ++k)
        if (_stricmp(methods[k].c_str(), name.c_str()) == 0) ids[i] = static_cast<DISPID>(k + 1);
      if (ids[i] == DISPID_UNKNOWN) {
        Note("unknown:" + name);
        hr = DISP_E_UNKNOWNNAME;
      }
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    const auto& methods = kMethods[kind_];
    if (id < 1 || static_cast<size_t>(id) > methods.size()) return DISP_E_MEMBERNOTFOUND;
    const std::string& name = methods[id - 1];
    std::string call = name + "(";
    UINT n = params ? params->cArgs : 0;
    // rgvarg holds the arguments in reverse order, so index n-1-i walks them first to last; e.g.
    // one VT_I4 argument 6 is noted as "GetDefaultFolder(6)".
    for (UINT i = 0; i < n; ++i) {  // arguments come last to first
      if (i) call += ",";
      call += ArgText(params->rgvarg[n - 1 - i]);
    }
    call += ")";
    Note(call);
    // The call is noted in the transcript even when the script makes it fail.
    if (g.failing.count(name)) return E_FAIL;
    if (result) VariantInit(result);
    Object* made = nullptr;
    if (name == "GetNameSpace") made = new Object(kNameSpace);
    else if (name == "GetDefaultFolder") made = new Object(kFolder);
    else if (name == "GetExplorer") made = new Object(kExplorer);
    else if (name == "ActiveExplorer" && g.explorer) made = new Object(kExplorer);
    // ActiveExplorer always sets the result, to a null dispatch pointer when no explorer was
    // scripted; the other methods return an object only when they made one.
    if (name == "ActiveExplorer" || made) {
      if (result) {
        result->vt = VT_DISPATCH;
        result->pdispVal = made;  // null: no explorer
      } else if (made) {
        // With no result to hold it, the new object's only reference is dropped at once, so the
        // live count does not stay raised.
        made->Release();
      }
    }
    return S_OK;
  }

private:
  Kind kind_;
  ULONG refs_ = 1;
};

class Factory : public IClassFactory {
public:
  explicit Factory(Kind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are static objects, so their references are not counted and they are never
  // deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    Note(kind_ == kEudora ? "create:Eudora" : "create:Outlook");
    // Creation is noted in the transcript before the scripted "fail:create" is checked.
    if (g.failing.count("create")) return E_FAIL;
    Object* o = new Object(kind_);
    HRESULT hr = o->QueryInterface(iid, out);
    // The initial reference is dropped after QueryInterface has taken its own, so a failed query
    // deletes the object and leaves the live count unchanged.
    o->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
  Kind kind_;
};

Factory g_outlookFactory(kApplication);
Factory g_eudoraFactory(kEudora);

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (IsEqualCLSID(clsid, kOutlookClass)) return g_outlookFactory.QueryInterface(iid, out);
  if (IsEqualCLSID(clsid, kEudoraClass)) return g_eudoraFactory.QueryInterface(iid, out);
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Stays loaded so that the transcript outlives the objects.
__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// Each script replaces the previous one and clears the transcript; the live object count is left
// as it is.
__declspec(dllexport) void WINAPI StandinAutomationScript(const char* script) {
  g.explorer = false;
  g.failing.clear();
  g.transcript.clear();
  std::string s = script ? script : "";
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(' ', i);
    // Consecutive blanks produce empty words, which match nothing and are ignored.
    std::string word = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (word == "explorer") g.explorer = true;
    else if (word.rfind("fail:", 0) == 0) g.failing.insert(word.substr(5));
    if (j == std::string::npos) break;
    i = j + 1;
  }
}

// The pointer stays valid only until the transcript next changes.
__declspec(dllexport) const char* WINAPI StandinAutomationTranscript() { return g.transcript.c_str(); }

// Objects handed out and not released: every reference must be given back.
__declspec(dllexport) int WINAPI StandinAutomationLiveObjects() { return g.live; }

}  // extern "C"
