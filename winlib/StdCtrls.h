// Standard controls of the class layer: button, label, group box, combo
// box, edit, memo, check list box, check box, radio button, list box and
// panel.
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
  void SetChecked(bool checked);  // without OnClick
  TNotifyEvent OnClick;  // the user toggled it (or BM_CLICK did)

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
  // Its inside takes the colour its parent gives static controls (the
  // form's, or a tab page's); the form clips its children.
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
  // The most characters the edit part takes (0: no limit).
  void SetMaxLength(int length);
  bool DroppedDown() const;

  // The user picked another item or edited the text.
  TNotifyEvent OnChange;
  // The list is about to drop down / has closed.
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

protected:
  bool CommandNotify(WORD code) override;
};

struct TEditArgs : TControlArgs {
  bool ReadOnly = false;
  // Shows every character as "*".
  bool Password = false;
  // The most characters it takes (0: no limit).
  int MaxLength = 0;
};

// The selection of an edit or memo: the first character and one past the
// last.
struct TEditSelection {
  int Start = 0;
  int End = 0;
};
TEditSelection GetEditSelection(HWND Edit);
void SetEditSelection(HWND Edit, int Start, int End);
// The selected text of an edit or memo (empty when nothing is selected).
std::string SelectedEditText(HWND Edit);

class TEdit : public TWinControl {
public:
  TEdit(TWinControl& parent, const TEditArgs& args = {});
  TEditSelection Selection() const { return GetEditSelection(Handle()); }
  void SetSelection(int start, int end) { SetEditSelection(Handle(), start, end); }
  std::string SelText() const { return SelectedEditText(Handle()); }
  // A key was released or the mouse button let go over it.
  TNotifyEvent OnKeyUp;
  TNotifyEvent OnMouseUp;

  // The text changed (by the user or by SetText).
  TNotifyEvent OnChange;

protected:
  bool CommandNotify(WORD code) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

struct TMemoArgs : TControlArgs {
  bool ReadOnly = true;
  // Enter starts a new line instead of pressing the default button.
  bool WantReturn = false;
  // Long lines wrap (no horizontal scrolling).
  bool WordWrap = true;
};

// A multi-line edit with a vertical scroll bar; lines end with CR LF.
class TMemo : public TWinControl {
public:
  TMemo(TWinControl& parent, const TMemoArgs& args = {});
  void SetLines(const std::vector<std::string>& lines);
  int LineCount() const;
  TEditSelection Selection() const { return GetEditSelection(Handle()); }
  void SetSelection(int start, int end) { SetEditSelection(Handle(), start, end); }
  std::string SelText() const { return SelectedEditText(Handle()); }
  TNotifyEvent OnKeyUp;
  TNotifyEvent OnMouseUp;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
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
  // How wide the list scrolls sideways (pixels; 0 none).
  void SetScrollWidth(int width);
  // The width Text takes in the list's font.
  int TextWidth(const std::string& text) const;
  TNotifyEvent OnClick;     // the user changed the selection (not SetItemIndex)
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

struct TRadioButtonArgs : TControlArgs {
  // The first button of a group (the tab key stops at the group).
  bool Group = false;
};

// A radio button; the buttons of one group (from a Group button to the
// next) untick each other.
class TRadioButton : public TWinControl {
public:
  TRadioButton(TWinControl& parent, const TRadioButtonArgs& args = {});
  bool Checked() const;
  void SetChecked(bool checked);
  TNotifyEvent OnClick;

protected:
  bool CommandNotify(WORD code) override;
};

// A plain container of controls (the pages of a wizard).
class TPanel : public TWinControl {
public:
  TPanel(TWinControl& parent, const TControlArgs& args = {});
};

}  // namespace sievra
