// The program's own message boxes in place of the system's: the
// information box, the confirmation (yes/no) and the warning box, each with
// the program's title, a system icon at (12, 12), one text label cut with
// "..." to the box, and its buttons; a close timer gives the result 3.
// Win32.
#pragma once
#include <memory>
#include <string>

#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"
#include "winlib/Timers.h"

namespace sievra {

class TMessageDlg : public TForm {
public:
  // Owner: the box is centred over it; nullptr places it by its kind.
  TMessageDlg(const std::string& Text, HWND Owner, int IconId = 32516, const char* Caption = "Tarvane Sievra");
  std::string FormName() const override { return "TMessageDlg"; }
  std::string QuestionText() const override { return text_; }

  std::unique_ptr<TLabel> lblText;
  std::unique_ptr<TButton> btnOk;
  std::unique_ptr<TButton> btnCancel;  // the confirmation's "&No"
  TClockTimer tmrClose{30000};
  int MinClientHeight = 100;
  int IconId;

  // Lays the text out and places the box; called by the Show functions.
  void Prepare();
  // What the label shows (after cutting).
  std::string LabelText() const { return lblText->Caption(); }

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // Without an owner the warning box is centred on the screen, the others
  // go to the corner next to the notification area.
  virtual bool CentreWithoutOwner() const { return false; }

private:
  std::string text_;
  HWND owner_;
};

class TConfirmDlg : public TMessageDlg {
public:
  TConfirmDlg(const std::string& Text, HWND Owner);
  std::string FormName() const override { return "TConfirmDlg"; }
};

class TWarningDlg : public TMessageDlg {
public:
  // Hand: the error variant's icon for this showing.
  TWarningDlg(const std::string& Text, HWND Owner, bool Hand = false);
  std::string FormName() const override { return "TWarningDlg"; }

protected:
  bool CentreWithoutOwner() const override { return true; }
};

// "\r" and "\n" line breaks as the label shows them ("\r\n").
std::string BoxLineBreaks(const std::string& Text);

}  // namespace sievra
