// Standard controls of the class layer: button, label, group box, combo
// box, edit, memo and check list box.
#pragma once
#include "winlib/Controls.h"

namespace sievra {

struct TButtonArgs : TControlArgs {
  TButtonArgs() {
    Width = 75;
    Height = 23;
  }
  // Pressed by Enter / by Escape on its form.
  bool Default = false;
  bool Cancel = false;
  // Closes its modal form with this result when pressed (0: does not).
  int ModalResult = 0;
};

// A push button of the system's class (which answers BM_CLICK and
// WM_GETTEXT of itself).
class TButton : public TWinControl {
public:
  TButton(TWinControl& parent, const TButtonArgs& args = {});
  std::string Caption() const { return Text(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  int ModalResult;
  TNotifyEvent OnClick;
  // Presses the button as a click does.
  void Click();

protected:
  bool CommandNotify(WORD code) override;
};

// A check box of the system's class; a click toggles it.
class TCheckBox : public TWinControl {
public:
  TCheckBox(TWinControl& parent, const TControlArgs& args = {});
  bool Checked() const;
  void SetChecked(bool checked);
  TNotifyEvent OnClick;  // the user toggled it

protected:
  bool CommandNotify(WORD code) override;
};

struct TLabelArgs : TControlArgs {
  TLabelArgs() { TabStop = false; }
  bool WordWrap = false;
  // "&" is shown as it is, not as a mnemonic.
  bool NoPrefix = true;
};

class TLabel : public TWinControl {
public:
  TLabel(TWinControl& parent, const TLabelArgs& args = {});
  std::string Caption() const { return Text(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
};

// A frame with a caption around sibling controls; it paints no inside, so
// it must lie below them (SendToBack once they are made).
class TGroupBox : public TWinControl {
public:
  TGroupBox(TWinControl& parent, const TControlArgs& args = {});
  void SendToBack();

protected:
  // Its inside takes the form's colour (the form clips its children).
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

struct TComboBoxArgs : TControlArgs {
  TComboBoxStyle Style = TComboBoxStyle::csDropDownList;
  int DropDownCount = 8;
};

class TComboBox : public TWinControl {
public:
  TComboBox(TWinControl& parent, const TComboBoxArgs& args = {});

  int Count() const;
  std::string Item(int index) const;
  int Add(const std::string& text);
  void Clear();
  // The selected item, -1 when none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The first item whose text equals text ignoring case, -1 when none.
  int IndexOf(const std::string& text) const;

  // The user picked another item or edited the text.
  TNotifyEvent OnChange;

protected:
  bool CommandNotify(WORD code) override;
};

struct TEditArgs : TControlArgs {
  bool ReadOnly = false;
  // Shows every character as "*".
  bool Password = false;
};

class TEdit : public TWinControl {
public:
  TEdit(TWinControl& parent, const TEditArgs& args = {});

  // The text changed (by the user or by SetText).
  TNotifyEvent OnChange;

protected:
  bool CommandNotify(WORD code) override;
};

struct TMemoArgs : TControlArgs {
  bool ReadOnly = true;
  // Enter starts a new line instead of pressing the default button.
  bool WantReturn = false;
};

// A multi-line edit with a vertical scroll bar; lines end with CR LF.
class TMemo : public TWinControl {
public:
  TMemo(TWinControl& parent, const TMemoArgs& args = {});
  void SetLines(const std::vector<std::string>& lines);
  int LineCount() const;
};

struct TListBoxArgs : TControlArgs {};

// A list box of text lines.
class TListBox : public TWinControl {
public:
  TListBox(TWinControl& parent, const TListBoxArgs& args = {});
  int Count() const;
  std::string Item(int index) const;
  int Add(const std::string& text);
  void Insert(int index, const std::string& text);
  void Delete(int index);
  void SetItem(int index, const std::string& text);
  void Clear();
  int ItemIndex() const;  // -1 when none
  void SetItemIndex(int index);
  TNotifyEvent OnClick;     // the selection changed
  TNotifyEvent OnDblClick;  // a line was double-clicked

protected:
  bool CommandNotify(WORD code) override;
};

struct TCheckListBoxArgs : TControlArgs {};

// A list box whose items carry a check box; a click on the box or the space
// bar toggles it.
class TCheckListBox : public TWinControl {
public:
  TCheckListBox(TWinControl& parent, const TCheckListBoxArgs& args = {});

  int Count() const;
  std::string Item(int index) const;
  int Add(const std::string& text, bool checked = false);
  void Clear();
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  int ItemIndex() const;
  void SetItemIndex(int index);

  // The user toggled a check box.
  TNotifyEvent OnClickCheck;
  TNotifyEvent OnClick;     // the selection changed
  TNotifyEvent OnDblClick;  // a line was double-clicked

protected:
  bool CommandNotify(WORD code) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool DrawItem(const DRAWITEMSTRUCT& item) override;

private:
  int CheckWidth() const;
  void Toggle(int index);
};

}  // namespace sievra
