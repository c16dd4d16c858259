// The domain look-up dialog ("Domain Lookup"): resolves a host, and the
// usual service names of its domain ("Lookups.txt"), and pings each; the
// rows show name, address and round-trip time. The look-ups run once the
// dialog is visible and can be cancelled between steps (Cancel, Escape or
// the title-bar close); the dialog does not close while they run. Win32.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/Ping.h"
#include "rtl/Classes.h"
#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TDNSDlg : public TForm {
public:
  // Reads "Lookups.txt" of the data folder (none: no prefixes) and makes
  // its TPing; raises TICMPException when ICMP cannot be used.
  explicit TDNSDlg(HWND Owner = nullptr);
  ~TDNSDlg() override;
  std::string FormName() const override { return "TDNSDlg"; }

  std::unique_ptr<TGroupBox> gtDNS;
  std::unique_ptr<TListView> lvDNS;
  std::unique_ptr<TLabel> lblStatus;
  std::unique_ptr<TButton> btnClose;
  std::unique_ptr<TPing> Ping;

  // The host to look up; a dotted address that resolves back is replaced
  // by its name.
  std::string Host;
  TStringList Prefixes;
  int CurrentRow = -1;
  bool Done = false;
  bool Cancelled = false;
  bool Finished = false;
  bool Running() const { return running_; }

  // Each row as it is added (before its look-up), and the end of the
  // look-ups; tests and the screenshot program follow the dialog here.
  std::function<void(int Row)> OnRowAdded;
  TNotifyEvent OnFinished;

  void btnCloseClick();
  // The look-ups, as the message posted on showing runs them.
  void RunLookups();

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool CloseQuery(int Result) override;

private:
  bool running_ = false;
  int lookupError_ = 0;
  bool rowsDrawn_ = true;
  DWORD lastDrawn_ = 0;
  // Handles pending messages as the modal loop would (Enter, Escape, Tab)
  // and, with Wait, waits briefly for the next; the program's end counts
  // as Cancel.
  void PumpStep(bool Wait);
  void LookUp(const std::string& Name);
  // Turns the list's drawing on (drawn anew) or off.
  void DrawRows(bool On);
};

}  // namespace sievra
