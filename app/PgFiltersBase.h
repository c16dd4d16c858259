// What the Filters, Friends and Accounts pages of the main window share: a
// caption strip, the content area on the left and a column of command
// buttons on the right, the page font, and the commands the main window's
// keys and tool buttons reach (add, remove, properties, select all). Win32.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PgMessages.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TMainWindow;

class TManagePage : public TPanel {
public:
  TManagePage(TWinControl& Parent, TMainWindow& Main, const char* Caption);
  ~TManagePage() override;

  std::unique_ptr<TCaptionPanel> pnlCaption;

  // ---- what the main window calls ----
  // The page became the current one.
  virtual void PageShown() {}
  virtual void ApplyFont(int Size);
  // An item of the page's list is selected (the Delete tool button).
  virtual bool HasSelection() const = 0;
  // The page's remove command when its Remove button is enabled (it asks).
  virtual void RemoveIfEnabled() = 0;
  // Insert, Ctrl+Enter and Ctrl+A on this page; true when the key was used.
  bool PageKey(WORD Key, bool Shift, bool Ctrl);
  virtual void Layout();

protected:
  TMainWindow& main_;
  std::vector<TButton*> column_;  // the button column, top to bottom
  // Other controls of the column whose captions it must show whole.
  std::vector<TWinControl*> columnOthers_;
  HFONT font_ = nullptr;
  int fontSize_ = 8;
  // The column's width (its margins included) and a button's height, for
  // the captions in the page's font.
  int columnWidth_ = 124;
  int buttonHeight_ = 25;
  // A button of the column running Handler inside the user-action guard.
  std::unique_ptr<TButton> ColumnButton(const char* Text, void (TManagePage::*Handler)());
  template <class Page>
  std::unique_ptr<TButton> ColumnButton(const char* Text, void (Page::*Handler)()) {
    return ColumnButton(Text, static_cast<void (TManagePage::*)()>(Handler));
  }
  // The area left of the button column, below the caption.
  RECT ContentRect() const;
  // Places the column's buttons from Top down.
  void LayoutColumn(int Top);
  virtual void AddKey() = 0;         // Insert
  virtual void PropertiesKey() = 0;  // Ctrl+Enter
  virtual void SelectAllKey() = 0;   // Ctrl+A
  void SetFontOn(TWinControl& Control) const;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

}  // namespace sievra
