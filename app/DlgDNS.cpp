/*
 * Runs the domain look-up dialog. A message posted when the dialog is shown starts RunLookups,
 * which resolves each name that LookupNames derives from Host and the prefix list, pings its
 * address and fills one row per name. The look-ups run inside the dialog's own message pump
 * (PumpStep), so Cancel and closing only set Cancelled, which the loops check. The TPing callback
 * sets Done and the error code that LookUp waits on. Row drawing is off during the run and turned
 * on at most every 100 ms. Once the run has finished, the button reads "&Close" and closes the
 * dialog with mrOk.
 */
#include "app/DlgDNS.h"

#include "app/DlgLayout.h"
#include "core/Globals.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/Lookups.h"
#include "winlib/Application.h"

namespace sievra {

namespace {

// Private message that starts the look-ups from the modal loop once the window exists.
constexpr UINT WM_RUNLOOKUPS = WM_USER + 102;

}  // namespace

TDNSDlg::TDNSDlg(HWND Owner) : TForm(DialogArgs("Domain Lookup", 392, 300, Owner)) {
  const int w = ClientWidth();
  gtDNS = std::make_unique<TGroupBox>(*this, At(8, 4, w - 16, ClientHeight() - 52, "Results"));
  TListViewArgs lv;
  static_cast<TControlArgs&>(lv) = At(16, 22, w - 32, ClientHeight() - 80);
  lvDNS = std::make_unique<TListView>(*this, lv);
  lvDNS->AddColumn("Name", 170);
  lvDNS->AddColumn("Address", 100);
  lvDNS->AddColumn("Time", 60);
  TLabelArgs l;
  static_cast<TControlArgs&>(l) = At(8, ClientHeight() - 35, w - 104, 16, "Checking...");
  lblStatus = std::make_unique<TLabel>(*this, l);
  TButtonArgs b;
  static_cast<TControlArgs&>(b) = At(w - 83, ClientHeight() - 39, 75, 23, "&Cancel");
  b.Default = true;
  b.Cancel = true;
  btnClose = std::make_unique<TButton>(*this, b);
  gtDNS->SendToBack();
  DefaultButton = btnClose.get();
  CancelButton = btnClose.get();
  btnClose->OnClick = [this] { btnCloseClick(); };
  lvDNS->OnEnter = [this] {
    // While the run lasts, focus entering the list is sent back to the button.
    if (running_) btnClose->SetFocus();
  };

  Prefixes = LoadLookupPrefixes(DataFolder() + "Lookups.txt");
  Ping = std::make_unique<TPing>(*this);
  // The callback only records the outcome; LookUp's wait loop reads Done and the error code.
  Ping->OnDnsLookupDone = [this](TPing&, int Error) {
    Done = true;
    lookupError_ = Error;
  };
  // Posting instead of running here lets the window appear first; WndProc then checks that it is
  // still shown.
  OnShow = [this] { PostMessageA(Handle(), WM_RUNLOOKUPS, 0, 0); };
}

TDNSDlg::~TDNSDlg() {
  // A pending look-up lets go of the dialog in the TPing's destructor.
  Ping.reset();
}

LRESULT TDNSDlg::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_RUNLOOKUPS) {
    // Only for the dialog as it is shown (not after an early close).
    if (Modal() && IsWindowVisible(Handle()) && !running_ && !Finished) RunLookups();
    return 0;
  }
  return TForm::WndProc(msg, wp, lp);
}

bool TDNSDlg::CloseQuery(int) {
  // While the look-ups run, a close request only cancels them; the user closes again once the run
  // has stopped.
  if (!running_) return true;
  Cancelled = true;
  return false;
}

void TDNSDlg::btnCloseClick() {
  if (running_)
    Cancelled = true;
  else
    CloseModal(mrOk);
}

void TDNSDlg::PumpStep(bool Wait) {
  // The rows are drawn at most every 100 ms while the look-ups run: each
  // row drawn at once (with the scroll bar it brings) would take longer on
  // Wine than resolving and pinging its name.
  const DWORD now = GetTickCount();
  // DWORD subtraction stays correct when the tick count wraps around: a last value of 0xFFFFFFF0
  // and a now of 0x50 give 0x60, which is 96 ms.
  const bool draw = !rowsDrawn_ && now - lastDrawn_ >= 100;
  if (draw) {
    DrawRows(true);
    lastDrawn_ = now;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The program ends: the quit message goes on to the outer loops.
      PostQuitMessage(static_cast<int>(msg.wParam));
      Cancelled = true;
      return;
    }
    // Tab, Enter and Escape are handled as dialog keys, so the Cancel button stays usable during
    // the run.
    if (Handle() && IsDialogMessageA(Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Drawing was on only while the queued messages were processed, so the paints among them drew
  // the rows; it is switched off again for the work.
  if (draw) DrawRows(false);
  if (Application().Terminated()) {
    Cancelled = true;
    return;
  }
  // Sleeps until input arrives or 20 ms pass, then lets LookUp check Done again.
  if (Wait && !Cancelled && !Done) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
}

void TDNSDlg::DrawRows(bool On) {
  // Does nothing when the state would not change or the list has no window yet.
  if (On == rowsDrawn_ || !lvDNS->HandleAllocated()) return;
  rowsDrawn_ = On;
  SendMessageA(lvDNS->Handle(), WM_SETREDRAW, On ? TRUE : FALSE, 0);
  if (On) InvalidateRect(lvDNS->Handle(), nullptr, TRUE);
}

void TDNSDlg::LookUp(const std::string& Name) {
  // The row appears before the look-up, so a cancel leaves the name listed with no address.
  CurrentRow = lvDNS->AddItem(Name);
  lvDNS->MakeVisible(CurrentRow);
  if (OnRowAdded) OnRowAdded(CurrentRow);
  PumpStep(false);
  if (Cancelled) return;
  Done = false;
  lookupError_ = 0;
  Ping->DnsLookup(Name);
  while (!Done && !Cancelled) PumpStep(true);
  if (!Done) {
    Ping->CancelDnsLookup();
    return;
  }
  if (lookupError_) {
    // A failed look-up marks the address "Unknown" and skips the ping.
    lvDNS->SetSubItem(CurrentRow, 1, "Unknown");
    return;
  }
  lvDNS->SetSubItem(CurrentRow, 1, Ping->IP);
  PumpStep(false);
  if (Cancelled) return;
  Ping->ICMP().SetAddress(Ping->IP);
  Ping->Ping();
  TICMP& icmp = Ping->ICMP();
  lvDNS->SetSubItem(CurrentRow, 2,
                    icmp.Answered() && icmp.LastError == 0 ? Format("%lu ms", static_cast<unsigned long>(icmp.RoundTripTime()))
                                                           : std::string("No reply"));
}

void TDNSDlg::RunLookups() {
  running_ = true;
  // The first row is drawn at once, later ones with the next drawing.
  lastDrawn_ = GetTickCount() - 100;
  DrawRows(false);
  // On an exception this clears running_ and switches drawing back on. After a normal end those
  // steps were already done, so its calls change nothing.
  struct TEnd {
    TDNSDlg& d;
    ~TEnd() {
      d.running_ = false;
      d.DrawRows(true);
    }
  } end{*this};
  try {
    const std::string host = Trim(Host);
    if (IsDottedQuad(host)) {
      std::string name;
      // A dotted address is first turned into a name, and Host is replaced only when the reverse
      // look-up gives a name rather than another address.
      ReverseLookupHost(host, name);
      if (!name.empty() && !IsDottedQuad(name)) Host = name;
    }
    for (const std::string& name : LookupNames(Host, Prefixes)) {
      if (Cancelled) break;
      LookUp(name);
    }
  } catch (...) {
    Finished = true;
    lblStatus->SetCaption("Aborted.");
    btnClose->SetCaption("&Close");
    throw;
  }
  running_ = false;
  Finished = true;
  DrawRows(true);
  lblStatus->SetCaption(Cancelled ? "Aborted." : "Done.");
  btnClose->SetCaption("&Close");
  // Runs after the captions are set, on a normal or cancelled end but not after an exception.
  if (OnFinished) OnFinished();
}

}  // namespace sievra
