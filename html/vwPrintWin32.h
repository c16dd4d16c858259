// Printing on Windows: the printer the user selected (the default printer
// until the printer set-up dialog chose another), its contexts as the
// engine's printer contexts over a GDI canvas, and one seam for every call
// that reaches the spooler or asks the device, so that tests print to a
// metafile instead of paper.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "html/CanvasGDIWin32.h"
#include "html/vwPrint.h"

namespace sievra {

// The system's printing calls.
class IPrintSpooler {
public:
  virtual ~IPrintSpooler() = default;
  // Whether the system has a default printer.
  virtual bool HasDefaultPrinter() = 0;
  // The printer set-up dialog over owner; false when it was cancelled. The
  // printer chosen becomes the selected one.
  virtual bool SetupDialog(HWND owner) = 0;
  // A context of the selected printer (an information context or a device
  // context); none when there is no usable printer.
  virtual HDC CreateContext(bool deviceContext) = 0;
  virtual void DeleteContext(HDC dc) = 0;
  virtual int DeviceCaps(HDC dc, int index) = 0;
  virtual int StartDoc(HDC dc, const std::string& title, ABORTPROC abortProc) = 0;
  virtual int StartPage(HDC dc) = 0;
  virtual int EndPage(HDC dc) = 0;
  virtual int EndDoc(HDC dc) = 0;
  virtual int AbortDoc(HDC dc) = 0;
};

// The real spooler: the default printer, or the one the set-up dialog chose
// (its device, driver and port names and its device mode).
class TSystemSpooler final : public IPrintSpooler {
public:
  TSystemSpooler();
  ~TSystemSpooler() override;
  bool HasDefaultPrinter() override;
  bool SetupDialog(HWND owner) override;
  HDC CreateContext(bool deviceContext) override;
  void DeleteContext(HDC dc) override;
  int DeviceCaps(HDC dc, int index) override;
  int StartDoc(HDC dc, const std::string& title, ABORTPROC abortProc) override;
  int StartPage(HDC dc) override;
  int EndPage(HDC dc) override;
  int EndDoc(HDC dc) override;
  int AbortDoc(HDC dc) override;
  // A file the printer driver writes the job to instead of the port (empty:
  // the port).
  std::string OutputFile;

private:
  bool Select(HGLOBAL devMode, HGLOBAL devNames);
  HGLOBAL devMode_ = nullptr, devNames_ = nullptr;
};

// The spooler printing goes through; the system's until another is
// installed. Returns the previous one (not owned).
IPrintSpooler& PrintSpooler();
IPrintSpooler* SetPrintSpooler(IPrintSpooler* spooler);

// A printer context over the spooler: the canvas draws on the context, the
// capabilities and the job's calls go through the spooler.
class TWin32PrinterContext final : public IPrinterContext {
public:
  TWin32PrinterContext(IPrintSpooler& spooler, HDC dc);
  ~TWin32PrinterContext() override;
  ICanvas& Canvas() override { return *canvas_; }
  TPrinterCaps Caps() override;
  bool StartDoc(const std::string& title, std::function<bool()> abortProc) override;
  bool StartPage() override;
  bool EndPage() override;
  bool EndDoc() override;
  bool AbortDoc() override;
  HDC Handle() const { return dc_; }

private:
  static BOOL CALLBACK AbortProc(HDC dc, int error);
  IPrintSpooler& spooler_;
  HDC dc_;
  std::unique_ptr<TGdiCanvas> canvas_;
  std::function<bool()> abortProc_;
};

// The engine's printer driver over PrintSpooler(); installed as the
// process's driver by InstallWin32Printing.
class TWin32PrinterDriver final : public IPrinterDriver {
public:
  std::unique_ptr<IPrinterContext> Open(bool deviceContext) override;
};
void InstallWin32Printing();

}  // namespace sievra
