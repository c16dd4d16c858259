// Form controls of a document: the forms (FORM elements and the document's
// default form), the control objects the document builder makes for INPUT,
// SELECT and TEXTAREA, their sizes, real child windows made through the
// control host, the look drawn into a printed page, submission pairs, reset,
// radio groups, tab order and the object events raised on the viewer.
// Nothing submits anywhere: the submit event hands the pairs to a handler
// when one is set. Portable: only the canvas and the control host.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "html/Canvas.h"
#include "html/ControlHost.h"
#include "html/HtmlTokens.h"
#include "html/Htmlsubs.h"
#include "html/IDNameList.h"
#include "html/StyleUn.h"

namespace sievra {

class ThtmlForm;
class TFormControlObj;
class TRadioButtonFormControlObj;

// Limits of the size attributes of controls.
inline constexpr int32_t MaxControlCount = 1000;  // SIZE, ROWS, COLS
// OPTIONs kept per SELECT; the rest are dropped.
inline constexpr int32_t MaxSelectOptions = 10000;

// The font of the controls' text, on every canvas.
TFontSpec ControlFontSpec();

// What a submit hands to the viewer's form-submit handler.
struct TFormSubmission {
  std::string Action, Target, EncType, Method;
  std::vector<std::string> Pairs;  // "NAME=value", in the document's code page
};

// The form state of one document: its forms (the default one made on first
// use and freed with the document), every control in document order, the
// tab order, the focused control and the events raised on the viewer.
class TDocumentForms {
public:
  explicit TDocumentForms(TLayoutDocument* document) : Document(document) {}
  ~TDocumentForms();
  TDocumentForms(const TDocumentForms&) = delete;
  TDocumentForms& operator=(const TDocumentForms&) = delete;

  TLayoutDocument* Document;

  // ---- events raised on the viewer (none set: nothing happens) ----
  std::function<void(TFormControlObj*, const std::string&)> OnObjectClick;
  std::function<void(TFormControlObj*, const std::string&)> OnObjectFocus;
  std::function<void(TFormControlObj*, const std::string&)> OnObjectBlur;
  std::function<void(TFormControlObj*, const std::string&)> OnObjectChange;
  std::function<void(const TFormSubmission&)> OnFormSubmit;
  // The viewer repaints (focus changes redraw the focus frame).
  std::function<void()> OnRepaint;
  // Keys a control does not take (arrows off a radio group, Tab) go to the
  // viewer's key handling; true when it took them.
  using KeyHandler = std::function<bool(TFormControlObj*, int key)>;
  KeyHandler OnViewerKey;

  // A FORM element: its own form, owned here.
  ThtmlForm* NewForm(const TAttributeList& attributes);
  // The form of controls outside any FORM (one per document).
  ThtmlForm* DefaultForm();
  const std::vector<std::unique_ptr<ThtmlForm>>& Forms() const { return forms_; }

  // Controls in document order (not owned: the paragraphs own them).
  std::vector<TFormControlObj*> Controls;
  // Controls with a TABINDEX, by (index, sequence) compared as numbers.
  std::map<std::pair<int32_t, int32_t>, TFormControlObj*> TabOrder;
  void AddTabStop(int32_t tabIndex, TFormControlObj* control);
  // The tab order as a list (first to last).
  std::vector<TFormControlObj*> TabOrderList() const;
  // The controls Tab moves along: those of the tab order first, then the
  // others in document order; only controls with a window.
  std::vector<TFormControlObj*> TabSequence() const;
  // Moves the focus from the control to the next one of the sequence (the
  // previous one with back), round from the last to the first; false when
  // no control of the sequence can take it.
  bool MoveFocus(const TFormControlObj* from, bool back);

  TFormControlObj* Focused = nullptr;
  void ControlGone(TFormControlObj* control);

private:
  std::vector<std::unique_ptr<ThtmlForm>> forms_;
  ThtmlForm* default_ = nullptr;
  int32_t tabSequence_ = 0;
};

// One FORM.
class ThtmlForm {
public:
  ThtmlForm(TLayoutDocument* document, const TAttributeList& attributes);
  ThtmlForm(const ThtmlForm&) = delete;
  ThtmlForm& operator=(const ThtmlForm&) = delete;

  TLayoutDocument* MasterList;
  std::string Method = "get";  // at most 4 characters
  std::string Action, Target, EncType;
  std::vector<TFormControlObj*> ControlList;  // in document order (not owned)
  int NonHiddenCount = 0;

  void InsertControl(TFormControlObj* control);
  void RemoveControl(TFormControlObj* control);
  // Every control's ResetValue.
  void ResetForm();
  // Hands the pairs of every control, then the button's own pair, to the
  // document's submit handler; nothing without a handler.
  void SubmitForm(TFormControlObj* button);
  void SetSizes(ICanvas& canvas);
  std::vector<std::string> GetSubmissionList() const;
  // Checking a radio button unchecks the others of its name in the form.
  void RadioClicked(TRadioButtonFormControlObj* radio);
  // The previous (next) radio button of the same name, none at the ends.
  TRadioButtonFormControlObj* NeighbourRadio(const TRadioButtonFormControlObj* radio, bool next) const;
};

// An OPTION of a SELECT.
struct TOptionObj {
  std::u16string Text;   // shown
  std::string Value;     // submitted (the text when there is no VALUE)
  bool Selected = false; // SELECTED: the state a reset brings back
};

// Keys the controls react to (virtual-key numbers).
enum TControlKey : int {
  KeyTab = 9, KeyReturn = 13, KeyHome = 36, KeyLeft = 37, KeyUp = 38, KeyRight = 39, KeyDown = 40,
  KeyShiftTab = KeyShifted | KeyTab
};

class TFormControlObj : public TIDObject, public IControlEvents {
public:
  ~TFormControlObj() override;
  TFormControlObj(const TFormControlObj&) = delete;
  TFormControlObj& operator=(const TFormControlObj&) = delete;

  int32_t YValue = 0;  // the line's top where the control was laid out
  TLayoutDocument* Document;
  ThtmlForm* MyForm;
  // The control's key in the document's tab order (sequence -1: none).
  std::pair<int32_t, int32_t> TabKey{0, -1};
  int32_t Pos = 0;  // character position in the paragraph
  std::string Value, Name, ID;
  TControlId TheControl = 0;  // the window (0: none, or drawn as printed)
  bool Active = false;        // holds the focus
  int VAlign = ABottom;
  int32_t DrawXX = 0, DrawYY = 0;  // box left within the paragraph, box top (document)
  int32_t PaintX = 0, PaintY = 0;  // where it was last painted (canvas units)
  bool Painted = false;            // painted since the last scroll
  int32_t StyleHeight = 0, StyleWidth = 0;
  int32_t HSpaceL = 0, HSpaceR = 0, VSpaceT = 0, VSpaceB = 0;
  int32_t Width = 0, Height = 0;  // the control's box, set by SetSizes
  std::string OnClickMessage, OnFocusMessage, OnBlurMessage, OnChangeMessage;
  bool Shown = false;

  int32_t YPosition() const override { return YValue; }
  // The room in the line (none for a hidden field).
  int32_t FullWidth() const { return IsHiddenKind() ? 0 : Width + HSpaceL + HSpaceR; }
  int32_t FullHeight() const { return IsHiddenKind() ? 0 : Height + VSpaceT + VSpaceB; }

  virtual int32_t ItemTop() const { return YValue; }
  virtual TControlId Control() const { return TheControl; }
  virtual void CheckChange();
  // Keeps the value on focus entry for the change test.
  virtual void SaveEntryValue() { entryValue_ = CurrentValue(); }
  virtual void ApplyStyle(const TProperties& properties);
  virtual void PrintControl(ICanvas&, int32_t, int32_t) {}
  virtual void ResetValue() {}
  // True with a pair for each index the control contributes.
  virtual bool GetSubmission(int, std::string&) const { return false; }
  // Appends every pair of the control (GetSubmission for 0, 1, ... until it
  // answers false).
  virtual void AppendSubmissions(std::vector<std::string>& pairs) const;
  virtual void SetData(int, const std::string&) {}
  virtual void ClearData() {}
  virtual void SetSizes(ICanvas&) {}
  bool IsHiddenKind() const { return hiddenKind_; }
  // The window that is moved on paint and its height (a drop-down list
  // with its list, a radio button's panel).
  virtual TControlId OuterWindow() const { return TheControl; }
  virtual int32_t WindowHeight() const { return Height; }
  // A copy for a print copy of the document (in its default form): no
  // window, drawn by PrintControl.
  virtual std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const = 0;

  // Paints the control at (x, y): moves and shows its window, or draws its
  // look into a printed page or when it has no window.
  void Draw(ICanvas& canvas, int32_t x, int32_t y);
  // Every control of the document is marked unpainted (a scroll); after the
  // next paint the windows of those not painted are hidden.
  static void MarkUnpainted(TDocumentForms& forms);
  static void HideUnpainted(TDocumentForms& forms);
  // Hides the window again (a paragraph not painted any more).
  void Hide();

  // ---- events from the window ----
  void ControlClicked() override;
  void ControlFocused() override;
  void ControlBlurred() override;
  bool ControlKey(int key) override;

protected:
  // The common attributes; windows is how many windows the kind needs.
  TFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                  const TProperties* properties, bool hiddenKind = false);
  TFormControlObj(const TFormControlObj& source, TLayoutDocument* document);
  // Makes the window at top -400 (out of sight until painted), counted
  // against the document's window budget.
  void MakeWindow(const std::string& kind, uint32_t style, int32_t width, int32_t height,
                  const std::u16string& text, int windows = 1);
  IControlHost* Host() const;
  std::u16string Wide(const std::string& bytes) const;
  std::string Narrow(const std::u16string& text) const;
  std::string Pair(const std::string& value) const { return Name + "=" + value; }
  int windows_ = 0;
  bool hiddenKind_ = false;
  std::string entryValue_;  // the value on focus entry
  // The current value for the change test.
  virtual std::string CurrentValue() const { return Value; }
};

class TEditFormControlObj final : public TFormControlObj {
public:
  TEditFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                      const TProperties* properties, bool password);
  bool Password;
  int32_t EditSize = 20;  // SIZE
  int32_t MaxLength = 0;  // 0: none
  std::u16string Text() const;
  void SetText(const std::u16string& text);

  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
  void ResetValue() override;
  bool GetSubmission(int index, std::string& pair) const override;
  void SetData(int index, const std::string& value) override;
  void SetSizes(ICanvas& canvas) override;
  bool ControlKey(int key) override;
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TEditFormControlObj(const TEditFormControlObj& source, TLayoutDocument* document);
  std::string CurrentValue() const override;
  std::u16string text_;  // without a window
};

class TButtonFormControlObj final : public TFormControlObj {
public:
  enum TButtonKind { Submit, Reset, Button };
  TButtonFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                        const TProperties* properties, TButtonKind kind);
  TButtonKind Which;
  std::u16string Caption() const;
  // The pair a click on a submit button adds after the others.
  bool ClickedPair(std::string& pair) const;

  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
    void SetSizes(ICanvas& canvas) override;
  void ControlClicked() override;
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TButtonFormControlObj(const TButtonFormControlObj& source, TLayoutDocument* document);
};

// What check boxes and radio buttons share: a checked state (the window's
// when there is one), VALUE submitted when checked, CHECKED for a reset.
class TCheckableFormControlObj : public TFormControlObj {
public:
  bool WasChecked = false;  // CHECKED: what a reset brings back
  bool Checked() const;
  virtual void SetChecked(bool on);

  void ResetValue() override;
  bool GetSubmission(int index, std::string& pair) const override;
  // Checks it when the value equals VALUE ignoring case.
  void SetData(int index, const std::string& value) override;
  void ClearData() override { SetChecked(false); }

protected:
  TCheckableFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                           const TProperties* properties);
  TCheckableFormControlObj(const TCheckableFormControlObj& source, TLayoutDocument* document)
      : TFormControlObj(source, document), WasChecked(source.WasChecked), checked_(source.Checked()) {}
  std::string CurrentValue() const override { return Checked() ? "1" : "0"; }
  bool checked_ = false;
};

class TCheckBoxFormControlObj final : public TCheckableFormControlObj {
public:
  TCheckBoxFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                          const TProperties* properties);
  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
  void ControlClicked() override;
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TCheckBoxFormControlObj(const TCheckBoxFormControlObj& source, TLayoutDocument* document)
      : TCheckableFormControlObj(source, document) {}
};

class TRadioButtonFormControlObj final : public TCheckableFormControlObj {
public:
  TRadioButtonFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                             const TProperties* properties);
  ~TRadioButtonFormControlObj() override;
  TControlId Panel = 0;  // the borderless panel around the button
  // Checking one unchecks the others of its name in the form.
  void SetChecked(bool on) override;

  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
  void ControlClicked() override;
  bool ControlKey(int key) override;
  TControlId OuterWindow() const override { return Panel ? Panel : TheControl; }
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TRadioButtonFormControlObj(const TRadioButtonFormControlObj& source, TLayoutDocument* document)
      : TCheckableFormControlObj(source, document) {}
};

class THiddenFormControlObj final : public TFormControlObj {
public:
  THiddenFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                        const TProperties* properties);
  bool GetSubmission(int index, std::string& pair) const override;
  void SetData(int, const std::string& value) override { Value = value; }
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  THiddenFormControlObj(const THiddenFormControlObj& source, TLayoutDocument* document)
      : TFormControlObj(source, document) {}
};

// INPUT TYPE=IMAGE: the picture is an image object of the paragraph; a 1 × 1
// button at the picture's top left corner takes the focus (the paragraph
// draws a focus frame round the picture then). A click inside the picture
// submits its point; the button pressed from the keyboard submits (0, 0).
class TImageFormControlObj final : public TFormControlObj {
public:
  TImageFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                       const TProperties* properties);
  // Made with the control; the paragraph takes it when the control is added.
  std::unique_ptr<TImageObj> NewImage;
  TImageObj* MyImage = nullptr;
  int32_t XPos = -1, YPos = -1;  // the last click inside the picture; -1: none

  // A click at (x, y) inside the picture: submits the form once.
  void ImageClick(int32_t x, int32_t y);
  void ControlClicked() override { ImageClick(0, 0); }
  bool GetSubmission(int index, std::string& pair) const override;
  void SetSizes(ICanvas& canvas) override;
  void PrintControl(ICanvas&, int32_t, int32_t) override {}
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TImageFormControlObj(const TImageFormControlObj& source, TLayoutDocument* document)
      : TFormControlObj(source, document) {}
};

// SELECT: the options and what both list kinds share.
class TSelectFormControlObj : public TFormControlObj {
public:
  std::vector<TOptionObj> Options;
  bool Multiple = false;
  int32_t ListSize = 0;  // SIZE (0 when not given)
  int32_t ItemHeight = 16;  // text height of a row, set by SetSizes
  // Adds an OPTION; the window gets its text at once.
  void AddOption(const std::u16string& text, const std::string& value, bool selected);
  // After the last option: the selection of the SELECTED options.
  void DoneAdding() { ResetValue(); }
  void SetData(int index, const std::string& value) override;
  void ClearData() override;

protected:
  TSelectFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                        const TProperties* properties);
  TSelectFormControlObj(const TSelectFormControlObj& source, TLayoutDocument* document);
  int32_t WidestItem(ICanvas& canvas) const;
  std::vector<bool> selected_;  // without a window
  int32_t current_ = -1;
};

class TListBoxFormControlObj final : public TSelectFormControlObj {
public:
  TListBoxFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                         const TProperties* properties);
  int32_t Rows() const;  // visible rows: SIZE, else the option count within 1..8
  bool ItemSelected(int index) const;
  void SelectItem(int index, bool on);

  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
  void ResetValue() override;
  bool GetSubmission(int index, std::string& pair) const override;
  void AppendSubmissions(std::vector<std::string>& pairs) const override;
  void SetSizes(ICanvas& canvas) override;
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TListBoxFormControlObj(const TListBoxFormControlObj& source, TLayoutDocument* document)
      : TSelectFormControlObj(source, document) {}
  std::string CurrentValue() const override;
};

class TComboFormControlObj final : public TSelectFormControlObj {
public:
  TComboFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                       const TProperties* properties);
  int32_t ItemIndex() const;
  void SetItemIndex(int index);
  int32_t WindowHeight() const override;

  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
  void ResetValue() override;
  bool GetSubmission(int index, std::string& pair) const override;
  void SetSizes(ICanvas& canvas) override;
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TComboFormControlObj(const TComboFormControlObj& source, TLayoutDocument* document)
      : TSelectFormControlObj(source, document) {}
  std::string CurrentValue() const override { return std::to_string(ItemIndex()); }
};

class TTextAreaFormControlObj final : public TFormControlObj {
public:
  enum TWrap { WrapSoft, WrapOff, WrapHard };
  TTextAreaFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                          const TProperties* properties);
  int32_t Rows = 2, Cols = 20;
  TWrap Wrap = WrapSoft;
  std::u16string TheText;  // the element's text: what a reset brings back
  // The builder's text between the tags, after the window was made.
  void AddText(const std::u16string& text);
  void DoneAdding() { ResetValue(); }
  std::u16string Text() const;
  uint32_t WindowStyle() const;

  void PrintControl(ICanvas& canvas, int32_t x, int32_t y) override;
  void ResetValue() override;
  bool GetSubmission(int index, std::string& pair) const override;
  void SetData(int index, const std::string& value) override;
  void SetSizes(ICanvas& canvas) override;
  std::unique_ptr<TFormControlObj> Clone(TLayoutDocument* document) const override;

private:
  TTextAreaFormControlObj(const TTextAreaFormControlObj& source, TLayoutDocument* document);
  std::string CurrentValue() const override;
  std::u16string text_;
};

// The builder's calls: an INPUT by its TYPE (none for an unknown type), a
// SELECT as a list box or a drop-down.
std::unique_ptr<TFormControlObj> NewInputControl(TLayoutDocument* document, ThtmlForm* form,
                                                 const TAttributeList& attributes,
                                                 const TProperties* properties);
std::unique_ptr<TSelectFormControlObj> NewSelectControl(TLayoutDocument* document, ThtmlForm* form,
                                                        const TAttributeList& attributes,
                                                        const TProperties* properties);

// The controls of a paragraph, by character position; it owns them.
class TFormControlList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  TFormControlObj* operator[](int i) const { return items_[size_t(i)].get(); }
  void Add(std::unique_ptr<TFormControlObj> control);
  TFormControlObj* FindControl(int32_t pos) const;
  void Remap(const std::function<int32_t(int32_t)>& newPos, int32_t oldLength);
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TFormControlObj>> items_;
};

}  // namespace sievra
