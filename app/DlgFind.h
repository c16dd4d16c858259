// The Find dialog of the Filters page (" Find filter"): searches the
// current list for a filter whose key text contains the text, continuing
// after the last hit; the page selects and shows each hit. Win32.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "app/PgFiltersLogic.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TFilter;

class TFindDlg : public TForm {
public:
  // Rows: the current list's filters (kept by the page while the dialog is
  // open); Select shows a hit (a row).
  TFindDlg(const std::vector<TFilter*>& Rows, std::function<void(int Row)> Select, HWND Owner);
  std::string FormName() const override { return "TFindDlg"; }

  std::unique_ptr<TLabel> lblFind;
  std::unique_ptr<TEdit> edFind;
  std::unique_ptr<TCheckBox> chkFromTop;
  std::unique_ptr<TButton> btnFind, btnClose;

  void btnFindClick();
  const TFindState& State() const { return state_; }

private:
  const std::vector<TFilter*>& rows_;
  std::function<void(int)> select_;
  TFindState state_;
  bool setting_ = false;
};

}  // namespace sievra
