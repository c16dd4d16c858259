/*
 * Win32 printing: TSystemSpooler keeps the selected printer's DEVMODE and DEVNAMES handles and
 * opens GDI contexts for it, and TWin32PrinterDriver::Open asks the current spooler (the system
 * one unless SetPrintSpooler installed another) for a handle and wraps it in a
 * TWin32PrinterContext. Each context forwards the spooler calls for its handle and registers
 * itself by that handle, so that the static abort procedure the spooler calls can reach the job's
 * callback. InstallWin32Printing makes this driver the process's printer driver.
 */
#include "html/vwPrintWin32.h"

#include <commdlg.h>

#include <cstring>
#include <map>

namespace sievra {

// ---- the system's spooler ----

TSystemSpooler::TSystemSpooler() = default;

// The spooler owns both global handles it holds and frees them with itself.
TSystemSpooler::~TSystemSpooler() {
  if (devMode_) GlobalFree(devMode_);
  if (devNames_) GlobalFree(devNames_);
}

// True when the profile's "device" entry in the "windows" section has at least one character.
bool TSystemSpooler::HasDefaultPrinter() {
  char device[256] = {};
  return GetProfileStringA("windows", "device", "", device, sizeof device) > 0;
}

// Takes ownership of both handles. Without names the selection fails and a given mode is freed. A
// held handle is freed only when a different one replaces it, since a dialog can hand back the
// very handles it was given.
bool TSystemSpooler::Select(HGLOBAL devMode, HGLOBAL devNames) {
  if (!devNames) {
    if (devMode) GlobalFree(devMode);
    return false;
  }
  if (devMode_ && devMode_ != devMode) GlobalFree(devMode_);
  if (devNames_ && devNames_ != devNames) GlobalFree(devNames_);
  devMode_ = devMode;
  devNames_ = devNames;
  return true;
}

bool TSystemSpooler::SetupDialog(HWND owner) {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.hDevMode = devMode_;
  pd.hDevNames = devNames_;
  pd.Flags = PD_PRINTSETUP;
  // A cancelled dialog keeps the previous selection.
  if (!PrintDlgA(&pd)) return false;
  return Select(pd.hDevMode, pd.hDevNames);
}

HDC TSystemSpooler::CreateContext(bool deviceContext) {
  if (!devNames_) {
    // The default printer until the set-up dialog chose another.
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDEFAULT;
    // PD_RETURNDEFAULT fills in the default printer's handles without showing a dialog.
    if (!PrintDlgA(&pd) || !Select(pd.hDevMode, pd.hDevNames)) return nullptr;
  }
  const auto* names = static_cast<const DEVNAMES*>(GlobalLock(devNames_));
  if (!names) return nullptr;
  const char* base = reinterpret_cast<const char*>(names);
  // The names are copied out before the unlock, because they point into the locked block.
  const std::string driver = base + names->wDriverOffset, device = base + names->wDeviceOffset,
                    port = base + names->wOutputOffset;
  GlobalUnlock(devNames_);
  // The context gets a private copy of the device mode.
  std::string mode;
  if (devMode_) {
    if (const void* m = GlobalLock(devMode_)) {
      const auto* dm = static_cast<const DEVMODEA*>(m);
      // The copy covers the public DEVMODE fields (dmSize) and the driver's private bytes that
      // follow them (dmDriverExtra).
      mode.assign(static_cast<const char*>(m), size_t(dm->dmSize) + dm->dmDriverExtra);
      GlobalUnlock(devMode_);
    }
  }
  const DEVMODEA* dm = mode.empty() ? nullptr : reinterpret_cast<const DEVMODEA*>(mode.data());
  // An information context only measures; a device context can also print.
  return deviceContext ? CreateDCA(driver.c_str(), device.c_str(), port.c_str(), dm)
                       : CreateICA(driver.c_str(), device.c_str(), port.c_str(), dm);
}

void TSystemSpooler::DeleteContext(HDC dc) {
  if (dc) DeleteDC(dc);
}

int TSystemSpooler::DeviceCaps(HDC dc, int index) { return GetDeviceCaps(dc, index); }

int TSystemSpooler::StartDoc(HDC dc, const std::string& title, ABORTPROC abortProc) {
  SetAbortProc(dc, abortProc);
  DOCINFOA di{};
  di.cbSize = sizeof di;
  di.lpszDocName = title.c_str();
  // With no output file the job goes to the printer's port; otherwise it is written to that file.
  di.lpszOutput = OutputFile.empty() ? nullptr : OutputFile.c_str();
  return ::StartDocA(dc, &di);
}

int TSystemSpooler::StartPage(HDC dc) { return ::StartPage(dc); }
int TSystemSpooler::EndPage(HDC dc) { return ::EndPage(dc); }
int TSystemSpooler::EndDoc(HDC dc) { return ::EndDoc(dc); }
int TSystemSpooler::AbortDoc(HDC dc) { return ::AbortDoc(dc); }

namespace {

IPrintSpooler* gSpooler = nullptr;

// The contexts by handle, for the abort procedure the spooler calls.
std::map<HDC, TWin32PrinterContext*>& Contexts() {
  static std::map<HDC, TWin32PrinterContext*> contexts;
  return contexts;
}

}  // namespace

IPrintSpooler& PrintSpooler() {
  static TSystemSpooler system;
  return gSpooler ? *gSpooler : system;
}

IPrintSpooler* SetPrintSpooler(IPrintSpooler* spooler) {
  // Returns the spooler in use before, the system one when none was installed.
  IPrintSpooler* old = &PrintSpooler();
  gSpooler = spooler;
  return old;
}

// ---- the context ----

TWin32PrinterContext::TWin32PrinterContext(IPrintSpooler& spooler, HDC dc)
    : spooler_(spooler), dc_(dc), canvas_(std::make_unique<TGdiCanvas>(dc, true)) {
  // Unregistered in the destructor before the handle is deleted, so the abort procedure never sees
  // a dead context.
  Contexts()[dc_] = this;
}

TWin32PrinterContext::~TWin32PrinterContext() {
  Contexts().erase(dc_);
  canvas_.reset();  // puts the context's own selections back first
  spooler_.DeleteContext(dc_);
}

TPrinterCaps TWin32PrinterContext::Caps() {
  TPrinterCaps c;
  c.PixelsPerInchX = spooler_.DeviceCaps(dc_, LOGPIXELSX);
  c.PixelsPerInchY = spooler_.DeviceCaps(dc_, LOGPIXELSY);
  c.PageWidth = spooler_.DeviceCaps(dc_, HORZRES);
  c.PageHeight = spooler_.DeviceCaps(dc_, VERTRES);
  c.PhysicalWidth = spooler_.DeviceCaps(dc_, PHYSICALWIDTH);
  c.PhysicalHeight = spooler_.DeviceCaps(dc_, PHYSICALHEIGHT);
  c.OffsetX = spooler_.DeviceCaps(dc_, PHYSICALOFFSETX);
  c.OffsetY = spooler_.DeviceCaps(dc_, PHYSICALOFFSETY);
  return c;
}

// An unknown handle or a missing callback returns TRUE, so spooling goes on.
BOOL CALLBACK TWin32PrinterContext::AbortProc(HDC dc, int) {
  auto it = Contexts().find(dc);
  if (it == Contexts().end() || !it->second->abortProc_) return TRUE;
  return it->second->abortProc_() ? TRUE : FALSE;
}

bool TWin32PrinterContext::StartDoc(const std::string& title, std::function<bool()> abortProc) {
  abortProc_ = std::move(abortProc);
  // The spooler's calls report errors as values of 0 or below, so only a positive result counts as
  // success.
  return spooler_.StartDoc(dc_, title, &TWin32PrinterContext::AbortProc) > 0;
}

bool TWin32PrinterContext::StartPage() { return spooler_.StartPage(dc_) > 0; }
bool TWin32PrinterContext::EndPage() { return spooler_.EndPage(dc_) > 0; }
bool TWin32PrinterContext::EndDoc() { return spooler_.EndDoc(dc_) > 0; }
bool TWin32PrinterContext::AbortDoc() { return spooler_.AbortDoc(dc_) > 0; }

// ---- the driver ----

std::unique_ptr<IPrinterContext> TWin32PrinterDriver::Open(bool deviceContext) {
  IPrintSpooler& spooler = PrintSpooler();
  HDC dc = spooler.CreateContext(deviceContext);
  if (!dc) return nullptr;
  return std::make_unique<TWin32PrinterContext>(spooler, dc);
}

void InstallWin32Printing() {
  static TWin32PrinterDriver driver;
  // A driver already installed, such as a recording one, is left in place.
  if (!PrinterDriver()) SetPrinterDriver(&driver);
}

}  // namespace sievra
