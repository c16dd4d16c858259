/*
 * Builds and runs HTML form controls for a layout document. Each control reads its attributes and
 * style, then registers with a form (the document's default form when none is given), the
 * document's control list, its tab order and its ID list. It may also own a host window made
 * through IControlHost. While a window exists, values are read from and written to it; otherwise
 * the object keeps its own copy (text_, checked_, selected_, current_), which print copies and
 * printing use. Layout calls SetSizes, then Draw either moves and shows the window or paints a
 * drawn look through PrintControl. Forms collect name/value pairs from their controls for
 * submission, and TFormControlList keeps a paragraph's controls sorted by text position.
 */
#include "html/HtmlForms.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "html/HtmlDraw.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Pixel sizes stay within 0..MaxObjectPixels; callers multiply in 64 bits first, so a product such
// as a character width times a huge SIZE cannot wrap before clamping.
int32_t ClampPx(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, MaxObjectPixels)); }
// Counts such as SIZE, ROWS and COLS are held to at least 1, so SIZE=0 or a negative value still
// gives a one-character or one-row control.
int32_t ClampCount(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, MaxControlCount)); }

// TAttribute keeps the attribute's text in Name; null means the attribute is absent, which callers
// keep apart from an empty value.
const std::string* AttributeText(const TAttributeList& attributes, uint8_t which) {
  const TAttribute* a = attributes.Find(which);
  return a ? &a->Name : nullptr;
}

// The control font selected on the canvas while measuring or printing.
class TControlFont {
public:
  // The font stays selected for this object's lifetime and the destructor puts the previous one
  // back. Metrics are read after the select, so with no document or no font they describe whatever
  // font the canvas already had.
  TControlFont(TLayoutDocument* document, ICanvas& canvas) : canvas_(canvas) {
    const TFontId f = document ? document->FontFor(canvas, ControlFontSpec()) : 0;
    // previous_ is only meaningful when selected_ is set; the destructor tests selected_ before
    // using it.
    previous_ = f ? canvas.SelectFont(f) : 0;
    selected_ = f != 0;
    metrics_ = canvas.GetFontMetrics();
  }
  ~TControlFont() {
    if (selected_) canvas_.SelectFont(previous_);
  }
  TControlFont(const TControlFont&) = delete;
  TControlFont& operator=(const TControlFont&) = delete;
  int32_t TextHeight() const { return metrics_.Height; }
  int32_t Ascent() const { return metrics_.Ascent; }
  int32_t Width(const std::u16string& text) const {
    // Length is capped at 100000 characters so the count fits the int that TextExtent takes.
    return text.empty() ? 0 : canvas_.TextExtent(text.data(), static_cast<int>(std::min<size_t>(text.size(), 100000))).cx;
  }

private:
  ICanvas& canvas_;
  TFontId previous_ = 0;
  bool selected_ = false;
  TFontMetrics metrics_;
};

// Frames in black on a one-bit printer, unless the viewer's option turned it off.
bool MonoPrint(ICanvas& canvas, const TLayoutDocument* document) {
  // With no document the option counts as on. Example: printing to a one-bit device with a null
  // document gives true, while a colour printer gives false.
  return (!document || document->PrintMonochromeBlack) && canvas.IsPrinting() && canvas.ColorBits() == 1;
}

// Text drawn in black inside a box, clipped to it, from x with its line
// vertically centred (or from the top when top is set).
void PrintText(TLayoutDocument* document, ICanvas& canvas, const TRect& box, int32_t x, int32_t top,
               const std::u16string& text, bool centre) {
  // An empty string draws nothing and leaves the canvas state untouched.
  if (text.empty()) return;
  // Saving the state lets RestoreState undo the clip rectangle and the colour changes made below.
  const int state = canvas.SaveState();
  canvas.IntersectClipRect(box);
  TControlFont font(document, canvas);
  canvas.SetTextColor(0);
  canvas.SetTextBackground(clNone);
  // Example: a box 16 high with a 12-high font gives y = box.Top + 2; the text is placed by its
  // baseline at y plus the ascent.
  const int32_t y = centre ? box.Top + (box.Height() - font.TextHeight()) / 2 : top;
  // At most 4096 characters are drawn, also keeping the count within int.
  const int n = static_cast<int>(std::min<size_t>(text.size(), 4096));
  // A negative x with centring also centres the text sideways; buttons pass -1 for this.
  if (centre && x < 0) x = box.Left + (box.Width() - font.Width(text)) / 2;
  canvas.TextOutBaseline(x, y + font.Ascent(), text.data(), n);
  canvas.RestoreState(state);
}

// CR LF, a lone CR and a lone LF each end a line. The result always has at least one line, and a
// trailing break adds an empty last line. Example: "a\r\nb\n" gives "a", "b", "".
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else if (c == u'\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Style width or height of 10 pixels or more wins over the measured size.
int32_t StyleWins(int32_t style, int32_t measured) { return style >= 10 ? style : measured; }

}  // namespace

// The same spec sizes the host windows in MakeWindow and the text measured or printed through
// TControlFont.
TFontSpec ControlFontSpec() {
  TFontSpec s;
  s.Name = "Arial";
  s.Height = 11;
  return s;
}

// ---- the document's forms ----

TDocumentForms::~TDocumentForms() {
  // Controls still alive (a document freed before its paragraphs) forget
  // their forms.
  for (TFormControlObj* c : Controls) c->MyForm = nullptr;
}

// forms_ owns every form. The returned pointer stays valid while this object lives, because
// growing the vector moves only the unique_ptrs, not the forms.
ThtmlForm* TDocumentForms::NewForm(const TAttributeList& attributes) {
  forms_.push_back(std::make_unique<ThtmlForm>(Document, attributes));
  return forms_.back().get();
}

// Made on first request with an empty attribute list, so its method, action, target and encoding
// stay at their defaults; later calls return the same form.
ThtmlForm* TDocumentForms::DefaultForm() {
  if (!default_) default_ = NewForm(TAttributeList());
  return default_;
}

// The second part of the key is a running sequence number, so two controls with the same TABINDEX
// still get distinct TabOrder keys.
void TDocumentForms::AddTabStop(int32_t tabIndex, TFormControlObj* control) {
  control->TabKey = {tabIndex, tabSequence_++};
  TabOrder[control->TabKey] = control;
}

// Only controls with an explicit TABINDEX of 1 or more appear, in TabOrder's key order.
std::vector<TFormControlObj*> TDocumentForms::TabOrderList() const {
  std::vector<TFormControlObj*> list;
  list.reserve(TabOrder.size());
  for (const auto& [key, control] : TabOrder) list.push_back(control);
  return list;
}

// Explicit tab stops come first in key order, then every other control in creation order. The set
// keeps a tab stop from appearing twice, and controls without a window or of a hidden kind are
// left out.
std::vector<TFormControlObj*> TDocumentForms::TabSequence() const {
  std::vector<TFormControlObj*> list;
  std::set<const TFormControlObj*> listed;
  auto add = [&](TFormControlObj* c) {
    if (c->TheControl && !c->IsHiddenKind() && listed.insert(c).second) list.push_back(c);
  };
  for (const auto& [key, control] : TabOrder) add(control);
  for (TFormControlObj* c : Controls) add(c);
  return list;
}

// Moves around the sequence in a ring. Example: with 4 entries and from at index 0, back gives (0
// + 3) % 4 = 3, and forward from 3 gives 0. A control not in the list (no window, say) goes to the
// last entry going back and to the first otherwise. True is returned whenever there is a host and
// a list, even when the only entry is from itself and nothing is refocused.
bool TDocumentForms::MoveFocus(const TFormControlObj* from, bool back) {
  IControlHost* host = Document ? Document->Host : nullptr;
  const std::vector<TFormControlObj*> list = TabSequence();
  if (!host || list.empty()) return false;
  const auto at = std::find(list.begin(), list.end(), from);
  const size_t n = list.size();
  size_t to = 0;
  if (at == list.end()) to = back ? n - 1 : 0;
  else to = (size_t(at - list.begin()) + (back ? n - 1 : 1)) % n;
  if (list[to] != from) host->FocusControl(list[to]->TheControl);
  return true;
}

void TDocumentForms::ControlGone(TFormControlObj* control) {
  // Searched from the newest: a control the paragraph refused goes at once.
  if (auto it = std::find(Controls.rbegin(), Controls.rend(), control); it != Controls.rend())
    Controls.erase(std::next(it).base());
  // Only an entry that still maps to this control is erased; a control without a tab stop keeps
  // its default TabKey, which must not remove another control's entry.
  if (auto it = TabOrder.find(control->TabKey); it != TabOrder.end() && it->second == control) TabOrder.erase(it);
  // Clearing Focused keeps the list from pointing at a destroyed control.
  if (Focused == control) Focused = nullptr;
}

// ---- one form ----

ThtmlForm::ThtmlForm(TLayoutDocument* document, const TAttributeList& attributes) : MasterList(document) {
  // Only the first four characters are kept, in lower case: "POST" becomes "post".
  if (const std::string* m = AttributeText(attributes, MethodSy)) Method = LowerCase(m->substr(0, 4));
  if (const std::string* a = AttributeText(attributes, ActionSy)) Action = *a;
  if (const std::string* t = AttributeText(attributes, TargetSy)) Target = *t;
  if (const std::string* e = AttributeText(attributes, EncTypeSy)) EncType = *e;
}

// NonHiddenCount counts only controls that are not hidden fields; RemoveControl applies the same
// test, so the count stays consistent.
void ThtmlForm::InsertControl(TFormControlObj* control) {
  ControlList.push_back(control);
  if (!control->IsHiddenKind()) ++NonHiddenCount;
}

// A control not in the list changes nothing, including the count; the search runs from the newest
// entry.
void ThtmlForm::RemoveControl(TFormControlObj* control) {
  auto it = std::find(ControlList.rbegin(), ControlList.rend(), control);
  if (it == ControlList.rend()) return;
  ControlList.erase(std::next(it).base());
  if (!control->IsHiddenKind()) --NonHiddenCount;
}

void ThtmlForm::ResetForm() {
  for (TFormControlObj* c : ControlList) c->ResetValue();
}

// Pairs follow ControlList order, and each control adds zero, one or more pairs.
std::vector<std::string> ThtmlForm::GetSubmissionList() const {
  std::vector<std::string> pairs;
  for (const TFormControlObj* c : ControlList) c->AppendSubmissions(pairs);
  return pairs;
}

// Without an OnFormSubmit handler nothing is gathered or sent. button is null for Enter in an edit
// and for image clicks, so no button pair is added then.
void ThtmlForm::SubmitForm(TFormControlObj* button) {
  TDocumentForms& forms = MasterList->Forms();
  if (!forms.OnFormSubmit) return;
  TFormSubmission s{Action, Target, EncType, Method, GetSubmissionList()};
  // The clicked button's own pair, once, after the others.
  if (auto* b = dynamic_cast<TButtonFormControlObj*>(button); b && b->Which == TButtonFormControlObj::Submit) {
    std::string pair;
    if (b->ClickedPair(pair)) s.Pairs.push_back(std::move(pair));
  }
  forms.OnFormSubmit(s);
}

// Each control measures itself with the control font on this canvas.
void ThtmlForm::SetSizes(ICanvas& canvas) {
  for (TFormControlObj* c : ControlList) c->SetSizes(canvas);
}

// Unchecks every other radio in this form whose name matches ignoring case; radios in other forms
// keep their state. Unchecking does not call back here, since the radio's SetChecked only does so
// for true.
void ThtmlForm::RadioClicked(TRadioButtonFormControlObj* radio) {
  for (TFormControlObj* c : ControlList) {
    auto* r = dynamic_cast<TRadioButtonFormControlObj*>(c);
    if (r && r != radio && CompareText(r->Name, radio->Name) == 0) r->SetChecked(false);
  }
}

// Walks this form's radios that share the name, in control order, and does not wrap. Example: with
// A, B, C and radio B, next gives C and previous gives A; previous from A and next from C give
// null.
TRadioButtonFormControlObj* ThtmlForm::NeighbourRadio(const TRadioButtonFormControlObj* radio, bool next) const {
  TRadioButtonFormControlObj* previous = nullptr;
  bool found = false;
  for (TFormControlObj* c : ControlList) {
    auto* r = dynamic_cast<TRadioButtonFormControlObj*>(c);
    if (!r || CompareText(r->Name, radio->Name) != 0) continue;
    if (r == radio) {
      if (!next) return previous;
      found = true;
    } else if (found) {
      return r;
    }
    previous = r;
  }
  return nullptr;
}

// ---- the control base ----

TFormControlObj::TFormControlObj(TLayoutDocument* document, ThtmlForm* form, const TAttributeList& attributes,
                                 const TProperties* properties, bool hiddenKind)
    : Document(document), MyForm(form), hiddenKind_(hiddenKind) {
  // A TABINDEX of 0 or below leaves the control out of the explicit tab order.
  int32_t tabIndex = 0;
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    // A repeated attribute overwrites the earlier one, so the last occurrence wins.
    switch (a.Which) {
      case NameSy: Name = a.Name; break;
      case ValueSy: Value = a.Name; break;
      case IDSy: ID = a.Name; break;
      case OnClickSy: OnClickMessage = a.Name; break;
      case OnFocusSy: OnFocusMessage = a.Name; break;
      case OnBlurSy: OnBlurMessage = a.Name; break;
      case OnChangeSy: OnChangeMessage = a.Name; break;
      case TabIndexSy: tabIndex = a.Value; break;
      default: break;
    }
  }
  // The style sets StyleWidth, StyleHeight, margins and alignment; Width and Height are set later
  // by the derived constructors.
  if (properties) ApplyStyle(*properties);
  // Without a document the control joins no list and keeps the form it was given, which may be
  // null.
  if (!Document) return;
  TDocumentForms& forms = Document->Forms();
  if (!MyForm) MyForm = forms.DefaultForm();
  MyForm->InsertControl(this);
  forms.Controls.push_back(this);
  if (tabIndex >= 1) forms.AddTabStop(tabIndex, this);
  // The ID lets the document find this control by name; the destructor removes the same entry.
  if (!ID.empty()) Document->IDNameList.AddObject(ID, this);
}

// The copy takes position, value, name, sizes and style, but not the event messages, TABINDEX or
// window. It always joins the new document's default form rather than the source's form, and gets
// no tab stop or ID entry.
TFormControlObj::TFormControlObj(const TFormControlObj& source, TLayoutDocument* document)
    : TIDObject(), IControlEvents(), Document(document), MyForm(nullptr) {
  YValue = source.YValue;
  Pos = source.Pos;
  Value = source.Value;
  Name = source.Name;
  ID = source.ID;
  VAlign = source.VAlign;
  StyleHeight = source.StyleHeight;
  StyleWidth = source.StyleWidth;
  HSpaceL = source.HSpaceL;
  HSpaceR = source.HSpaceR;
  VSpaceT = source.VSpaceT;
  VSpaceB = source.VSpaceB;
  Width = source.Width;
  Height = source.Height;
  hiddenKind_ = source.hiddenKind_;
  if (!Document) return;
  TDocumentForms& forms = Document->Forms();
  MyForm = forms.DefaultForm();
  MyForm->InsertControl(this);
  forms.Controls.push_back(this);
}

// Events are detached before the window is destroyed, so the host no longer calls into this
// object. The window count is returned even when there is no host.
TFormControlObj::~TFormControlObj() {
  if (Document && TheControl) {
    if (IControlHost* h = Host()) {
      h->SetControlEvents(TheControl, nullptr);
      h->DestroyControl(TheControl);
    }
    Document->ReturnWindows(windows_);
  }
  // MyForm is null only for controls made without a document, which registered nowhere.
  if (MyForm) {
    MyForm->RemoveControl(this);
    if (Document) {
      Document->Forms().ControlGone(this);
      if (!ID.empty()) Document->IDNameList.RemoveName(ID, this);
    }
  }
}

IControlHost* TFormControlObj::Host() const { return Document ? Document->Host : nullptr; }

// Without a document each byte becomes one UTF-16 unit of the same value.
std::u16string TFormControlObj::Wide(const std::string& bytes) const {
  if (Document) return Document->ToWide(bytes);
  return std::u16string(bytes.begin(), bytes.end());
}

// If no code page conversion succeeds, characters below 256 are kept as single bytes and all
// others become '?'; u"é€" gives "\xE9?".
std::string TFormControlObj::Narrow(const std::u16string& text) const {
  std::string out;
  if (Document && Document->CodePages && Document->CodePages->FromWide(Document->CodePage, text, out)) return out;
  out.reserve(text.size());
  for (char16_t c : text) out += c < 256 ? static_cast<char>(c) : '?';
  return out;
}

// No window is made for a print copy, without a host, or when the document's window quota is used
// up; TheControl then stays 0 and the object works from its own state.
void TFormControlObj::MakeWindow(const std::string& kind, uint32_t style, int32_t width, int32_t height,
                                 const std::u16string& text, int windows) {
  IControlHost* h = Host();
  if (!h || Document->PrintCopy || !Document->TakeWindows(windows)) return;
  // The window starts 400 pixels above the view, out of sight, until Draw moves it into place.
  TheControl = h->CreateControl(kind, style, TRect{0, -400, width, -400 + height}, text);
  if (!TheControl) {
    // A failed creation gives back the quota it took.
    Document->ReturnWindows(windows);
    return;
  }
  // windows_ records how many quota windows the destructor must return.
  windows_ = windows;
  h->SetControlFont(TheControl, ControlFontSpec());
  h->SetControlEvents(TheControl, this);
}

// Percentage sizes, non-positive sizes and non-positive margins are ignored, so the defaults stay.
// Vertical alignment is taken only when it is one of the four listed values.
void TFormControlObj::ApplyStyle(const TProperties& properties) {
  bool percent = false;
  const int32_t w = properties.SizeValue(Prop::Width, 0, 96, percent);
  if (w != IntNull && !percent && w > 0) StyleWidth = ClampPx(w);
  percent = false;
  const int32_t h = properties.SizeValue(Prop::Height, 0, 96, percent);
  if (h != IntNull && !percent && h > 0) StyleHeight = ClampPx(h);
  auto margin = [&](int index, int32_t& into) {
    const int32_t m = properties.LengthPx(index, 0, IntNull, 96);
    if (m != IntNull && m > 0) into = ClampPx(m);
  };
  margin(Prop::MarginLeft, HSpaceL);
  margin(Prop::MarginRight, HSpaceR);
  margin(Prop::MarginTop, VSpaceT);
  margin(Prop::MarginBottom, VSpaceB);
  if (const int v = properties.VerticalAlignValue(); v == ATop || v == AMiddle || v == ABottom || v == ABaseline)
    VAlign = v;
}

void TFormControlObj::AppendSubmissions(std::vector<std::string>& pairs) const {
  std::string pair;
  // GetSubmission is asked for indexes 0, 1, 2, … until it returns false, with at most
  // MaxSelectOptions + 1 calls. An image button, for example, gives x at 0, y at 1 and stops at 2.
  for (int i = 0; i <= MaxSelectOptions && GetSubmission(i, pair); ++i) pairs.push_back(std::move(pair));
}

void TFormControlObj::CheckChange() {
  // Compares with the value saved when focus arrived; entryValue_ is updated before the event, so
  // a second blur without edits fires nothing.
  if (CurrentValue() == entryValue_) return;
  entryValue_ = CurrentValue();
  if (!Document || OnChangeMessage.empty()) return;
  if (auto& event = Document->Forms().OnObjectChange) event(this, OnChangeMessage);
}

// The recorded position and Painted flag feed HideUnpainted. On screen with a window, the window
// is moved and shown, with its height from WindowHeight; when printing, in a print copy, or
// without a window, PrintControl draws the look if the size is not zero.
void TFormControlObj::Draw(ICanvas& canvas, int32_t x, int32_t y) {
  PaintX = x;
  PaintY = y;
  Painted = true;
  IControlHost* h = Host();
  const TControlId outer = OuterWindow();
  if (outer && h && !Document->PrintCopy && !canvas.IsPrinting()) {
    h->MoveControl(outer, TRect{x, y, x + Width, y + WindowHeight()});
    if (!Shown) h->ShowControl(outer, true);
    Shown = true;
    return;
  }
  if (Width > 0 && Height > 0) PrintControl(canvas, x, y);
}

// Called before a paint pass so that HideUnpainted afterwards can tell which controls Draw did not
// reach.
void TFormControlObj::MarkUnpainted(TDocumentForms& forms) {
  for (TFormControlObj* c : forms.Controls) c->Painted = false;
}

// Hides the windows of controls the last paint pass did not draw, such as ones scrolled out of
// view.
void TFormControlObj::HideUnpainted(TDocumentForms& forms) {
  for (TFormControlObj* c : forms.Controls)
    if (!c->Painted) c->Hide();
}

void TFormControlObj::Hide() {
  IControlHost* h = Host();
  const TControlId outer = OuterWindow();
  // Nothing to do when the window is not shown or there is no window or host.
  if (!Shown || !outer || !h) return;
  h->ShowControl(outer, false);
  Shown = false;
}

void TFormControlObj::ControlClicked() {
  if (!Document || OnClickMessage.empty()) return;
  if (auto& event = Document->Forms().OnObjectClick) event(this, OnClickMessage);
}

// Sets the document's focused control and repaints, then saves the value that CheckChange will
// compare on blur.
void TFormControlObj::ControlFocused() {
  if (!Document || Document->PrintCopy) return;
  TDocumentForms& forms = Document->Forms();
  Active = true;
  forms.Focused = this;
  if (forms.OnRepaint) forms.OnRepaint();
  if (!OnFocusMessage.empty() && forms.OnObjectFocus) forms.OnObjectFocus(this, OnFocusMessage);
  SaveEntryValue();
}

// The change check runs before the blur message, so a handler sees OnChange first, then OnBlur,
// then a repaint.
void TFormControlObj::ControlBlurred() {
  if (!Document || Document->PrintCopy) return;
  TDocumentForms& forms = Document->Forms();
  Active = false;
  if (forms.Focused == this) forms.Focused = nullptr;
  CheckChange();
  if (!OnBlurMessage.empty() && forms.OnObjectBlur) forms.OnObjectBlur(this, OnBlurMessage);
  if (forms.OnRepaint) forms.OnRepaint();
}

// Any other key returns false, leaving it to the window.
bool TFormControlObj::ControlKey(int key) {
  // Tab and Shift+Tab move along the document's controls.
  if ((key != KeyTab && key != KeyShiftTab) || !Document || Document->PrintCopy) return false;
  return Document->Forms().MoveFocus(this, key == KeyShiftTab);
}

// ---- single-line edits ----

TEditFormControlObj::TEditFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                         const TAttributeList& attributes, const TProperties* properties,
                                         bool password)
    : TFormControlObj(document, form, attributes, properties), Password(password) {
  // A negative MAXLENGTH becomes 0, which means no limit both here and in SetText.
  if (const TAttribute* a = attributes.Find(SizeSy)) EditSize = ClampCount(a->Value);
  if (const TAttribute* a = attributes.Find(MaxLengthSy)) MaxLength = std::max<int32_t>(0, a->Value);
  // The edit starts with VALUE and a default 120 by 20 size until SetSizes measures it.
  text_ = Wide(Value);
  Width = 120;
  Height = 20;
  uint32_t style = ctl::TabStop | ctl::Border | ctl::EditAutoHScroll;
  if (Password) style |= ctl::EditPassword;
  MakeWindow("EDIT", style, Width, Height, text_);
  // Host() is non-null here, because MakeWindow only sets TheControl when a host exists.
  if (TheControl && MaxLength > 0) Host()->SetControlTextLimit(TheControl, MaxLength);
}

TEditFormControlObj::TEditFormControlObj(const TEditFormControlObj& source, TLayoutDocument* document)
    : TFormControlObj(source, document),
      Password(source.Password),
      EditSize(source.EditSize),
      MaxLength(source.MaxLength),
      text_(source.Text()) {}

std::unique_ptr<TFormControlObj> TEditFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TEditFormControlObj(*this, document));
}

std::u16string TEditFormControlObj::Text() const { return TheControl ? Host()->ControlText(TheControl) : text_; }

void TEditFormControlObj::SetText(const std::u16string& text) {
  // Example: with MaxLength 5, "abcdefgh" is stored as "abcde"; with MaxLength 0 the text is kept
  // whole.
  text_ = MaxLength > 0 && text.size() > size_t(MaxLength) ? text.substr(0, size_t(MaxLength)) : text;
  if (TheControl) Host()->SetControlText(TheControl, text_);
}

std::string TEditFormControlObj::CurrentValue() const { return Narrow(Text()); }

void TEditFormControlObj::ResetValue() { SetText(Wide(Value)); }

bool TEditFormControlObj::GetSubmission(int index, std::string& pair) const {
  if (index != 0) return false;
  // An edit always gives one pair, even when its text is empty.
  pair = Pair(Narrow(Text()));
  return true;
}

void TEditFormControlObj::SetData(int, const std::string& value) { SetText(Wide(value)); }

void TEditFormControlObj::SetSizes(ICanvas& canvas) {
  TControlFont font(Document, canvas);
  // Example: a "0" 7 pixels wide with SIZE 20 gives 7 * 20 + 5 = 145; a style width of 200 would
  // win instead. The height is never below 20.
  Width = StyleWins(StyleWidth, ClampPx(int64_t(font.Width(u"0")) * EditSize + 5));
  Height = std::max<int32_t>(20, StyleHeight);
}

bool TEditFormControlObj::ControlKey(int key) {
  // Keys other than Enter fall back to the base Tab handling.
  if (key != KeyReturn) return TFormControlObj::ControlKey(key);
  // Enter submits the form with no button and is taken from the edit.
  if (MyForm) MyForm->SubmitForm(nullptr);
  return true;
}

void TEditFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  DrawControlFrame(canvas, x, y, x + Width, y + Height, false, MonoPrint(canvas, Document));
  std::u16string text = Text();
  // A password prints as one asterisk per character.
  if (Password) text.assign(text.size(), u'*');
  PrintText(Document, canvas, TRect{x + 2, y + 2, x + Width - 2, y + Height - 2}, x + 4, 0, text, true);
}

// ---- push buttons ----

TButtonFormControlObj::TButtonFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                             const TAttributeList& attributes, const TProperties* properties,
                                             TButtonKind kind)
    : TFormControlObj(document, form, attributes, properties), Which(kind) {
  // A default size until SetSizes measures the caption.
  Width = 60;
  Height = 20;
  MakeWindow("BUTTON", ctl::TabStop | ctl::ButtonPush, Width, Height, Caption());
}

std::unique_ptr<TFormControlObj> TButtonFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TButtonFormControlObj(*this, document));
}

TButtonFormControlObj::TButtonFormControlObj(const TButtonFormControlObj& source, TLayoutDocument* document)
    : TFormControlObj(source, document), Which(source.Which) {}

std::u16string TButtonFormControlObj::Caption() const {
  if (!Value.empty()) return Wide(Value);
  // Without VALUE the caption follows the kind: "Submit", "Reset" or "Button".
  return Which == Submit ? u"Submit" : Which == Reset ? u"Reset" : u"Button";
}

// Only submit buttons give a pair, made from the caption (VALUE, or "Submit").
bool TButtonFormControlObj::ClickedPair(std::string& pair) const {
  if (Which != Submit) return false;
  pair = Pair(Narrow(Caption()));
  return true;
}

void TButtonFormControlObj::SetSizes(ICanvas& canvas) {
  TControlFont font(Document, canvas);
  // The height is the text height plus 8, replaced only by a larger style height. The width is the
  // caption width plus 20: a 40-pixel caption gives 60.
  const int32_t h = ClampPx(int64_t(font.TextHeight()) + 8);
  Height = StyleHeight > h ? StyleHeight : h;
  Width = StyleWins(StyleWidth, ClampPx(int64_t(font.Width(Caption())) + 20));
}

// The click message fires first, then the form is submitted or reset.
void TButtonFormControlObj::ControlClicked() {
  TFormControlObj::ControlClicked();
  if (!MyForm) return;
  if (Which == Submit) MyForm->SubmitForm(this);
  else if (Which == Reset) MyForm->ResetForm();
}

void TButtonFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  DrawControlFrame(canvas, x, y, x + Width, y + Height, true, MonoPrint(canvas, Document));
  // x of -1 centres the caption in the button.
  PrintText(Document, canvas, TRect{x + 2, y + 2, x + Width - 2, y + Height - 2}, -1, 0, Caption(), true);
}

// ---- check boxes and radio buttons ----

TCheckableFormControlObj::TCheckableFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                                   const TAttributeList& attributes, const TProperties* properties)
    : TFormControlObj(document, form, attributes, properties) {
  // A check box or radio without VALUE submits "on". WasChecked keeps the CHECKED state for
  // ResetValue.
  if (Value.empty()) Value = "on";
  WasChecked = checked_ = attributes.Find(CheckedSy) != nullptr;
}

// The window's check state wins while a window exists.
bool TCheckableFormControlObj::Checked() const {
  return TheControl ? Host()->ControlChecked(TheControl) : checked_;
}

void TCheckableFormControlObj::SetChecked(bool on) {
  checked_ = on;
  if (TheControl) Host()->SetControlChecked(TheControl, on);
}

// The qualified call skips the radio override, so resetting a radio does not uncheck its group
// mates, whose own resets set their states.
void TCheckableFormControlObj::ResetValue() { TCheckableFormControlObj::SetChecked(WasChecked); }

// An unchecked box gives no pair at all.
bool TCheckableFormControlObj::GetSubmission(int index, std::string& pair) const {
  if (index != 0 || !Checked()) return false;
  pair = Pair(Value);
  return true;
}

// Checks only on a match ignoring case; a value that does not match never unchecks.
void TCheckableFormControlObj::SetData(int, const std::string& value) {
  if (CompareText(value, Value) == 0) SetChecked(true);
}

TCheckBoxFormControlObj::TCheckBoxFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                                 const TAttributeList& attributes, const TProperties* properties)
    : TCheckableFormControlObj(document, form, attributes, properties) {
  Width = Height = 13;
  // The window then gets the CHECKED state read by the base constructor.
  MakeWindow("BUTTON", ctl::TabStop | ctl::ButtonCheckBox, Width, Height, u"");
  if (TheControl) Host()->SetControlChecked(TheControl, checked_);
}

std::unique_ptr<TFormControlObj> TCheckBoxFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TCheckBoxFormControlObj(*this, document));
}

void TCheckBoxFormControlObj::ControlClicked() {
  // The window checks itself; without one the click toggles the state.
  if (!TheControl) checked_ = !checked_;
  TFormControlObj::ControlClicked();
}

void TCheckBoxFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  DrawControlFrame(canvas, x, y, x + 13, y + 13, false, MonoPrint(canvas, Document));
  if (!Checked()) return;
  // A tick as two strokes.
  canvas.Line(x + 3, y + 6, x + 5, y + 9, 0, 2);
  canvas.Line(x + 5, y + 9, x + 10, y + 3, 0, 2);
}

TRadioButtonFormControlObj::TRadioButtonFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                                       const TAttributeList& attributes,
                                                       const TProperties* properties)
    : TCheckableFormControlObj(document, form, attributes, properties) {
  // Drawn size 13 by 14, matching the button window below.
  Width = 13;
  Height = 14;
  // The button inside a borderless panel: two windows.
  IControlHost* h = Host();
  // The panel and the button together take two windows from the quota.
  if (!h || Document->PrintCopy || !Document->TakeWindows(2)) return;
  // The panel starts out of sight 400 pixels up, and the button fills it at its own origin.
  Panel = h->CreateControl("STATIC", 0, TRect{0, -400, 13, -386}, u"");
  if (Panel) TheControl = h->CreateControl("BUTTON", ctl::TabStop | ctl::ButtonRadio, TRect{0, 0, 13, 14}, u"");
  // If either window fails, the panel is destroyed and both quota windows are returned, leaving
  // TheControl 0.
  if (!TheControl) {
    if (Panel) h->DestroyControl(Panel);
    Panel = 0;
    Document->ReturnWindows(2);
    return;
  }
  h->SetControlParent(TheControl, Panel);
  h->ShowControl(TheControl, true);  // inside the hidden panel
  windows_ = 2;
  h->SetControlFont(TheControl, ControlFontSpec());
  h->SetControlEvents(TheControl, this);
  // The window starts with the CHECKED state read by the base constructor.
  h->SetControlChecked(TheControl, checked_);
}

TRadioButtonFormControlObj::~TRadioButtonFormControlObj() {
  IControlHost* h = Host();
  // Without a panel there is nothing extra to tear down here.
  if (!Panel || !h) return;
  // The panel goes with the button inside it.
  if (TheControl) h->SetControlEvents(TheControl, nullptr);
  h->DestroyControl(Panel);
}

std::unique_ptr<TFormControlObj> TRadioButtonFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TRadioButtonFormControlObj(*this, document));
}

// Checking a radio unchecks the others of the same name in its form.
void TRadioButtonFormControlObj::SetChecked(bool on) {
  TCheckableFormControlObj::SetChecked(on);
  if (on && MyForm) MyForm->RadioClicked(this);
}

void TRadioButtonFormControlObj::ControlClicked() {
  // A click always checks and never unchecks, then fires the click message.
  SetChecked(true);
  TFormControlObj::ControlClicked();
}

bool TRadioButtonFormControlObj::ControlKey(int key) {
  // Arrow keys move focus within the group without wrapping, and are taken even at either end.
  // Other keys try Tab handling, then the viewer's key handler.
  const bool back = key == KeyLeft || key == KeyUp;
  const bool forward = key == KeyRight || key == KeyDown;
  if (!back && !forward) {
    if (TFormControlObj::ControlKey(key)) return true;
    if (!Document || !Document->Forms().OnViewerKey) return false;
    return Document->Forms().OnViewerKey(this, key);
  }
  TRadioButtonFormControlObj* to = MyForm ? MyForm->NeighbourRadio(this, forward) : nullptr;
  if (to && to->TheControl) Host()->FocusControl(to->TheControl);
  return true;
}

void TRadioButtonFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  // The outline is black on a one-bit printer and the button shadow colour otherwise; a checked
  // radio gets a 5-pixel black dot.
  const TColor pen = MonoPrint(canvas, Document) ? 0 : canvas.SysColor(SysBtnShadow);
  canvas.Ellipse(TRect{x, y, x + 13, y + 13}, pen, RGBColor(255, 255, 255));
  if (Checked()) canvas.Ellipse(TRect{x + 4, y + 4, x + 9, y + 9}, 0, 0);
}

// ---- hidden fields ----

THiddenFormControlObj::THiddenFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                             const TAttributeList& attributes, const TProperties* properties)
    : TFormControlObj(document, form, attributes, properties, true) {}

std::unique_ptr<TFormControlObj> THiddenFormControlObj::Clone(TLayoutDocument* document) const {
  // A hidden field never gets a window; the copy keeps its hidden kind.
  return std::unique_ptr<TFormControlObj>(new THiddenFormControlObj(*this, document));
}

// A hidden field always gives its VALUE.
bool THiddenFormControlObj::GetSubmission(int index, std::string& pair) const {
  if (index != 0) return false;
  pair = Pair(Value);
  return true;
}

// ---- image buttons ----

TImageFormControlObj::TImageFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                           const TAttributeList& attributes, const TProperties* properties)
    : TFormControlObj(document, form, attributes, properties) {
  // The control owns the picture through NewImage; MyImage points at the same object.
  NewImage = std::make_unique<TImageObj>(document, 0, attributes, properties);
  MyImage = NewImage.get();
  // A 1 by 1 button window exists only to take keyboard focus.
  MakeWindow("BUTTON", ctl::TabStop | ctl::ButtonPush, 1, 1, u"");
}

std::unique_ptr<TFormControlObj> TImageFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TImageFormControlObj(*this, document));
}

void TImageFormControlObj::SetSizes(ICanvas&) {
  // The picture takes the room in the line; the focus button takes none.
  Width = Height = 0;
}

// The click point is held only during the submit, so GetSubmission gives coordinates for this
// click alone and nothing for later submissions.
void TImageFormControlObj::ImageClick(int32_t x, int32_t y) {
  XPos = x;
  YPos = y;
  TFormControlObj::ControlClicked();
  if (MyForm) MyForm->SubmitForm(nullptr);
  XPos = YPos = -1;  // once per click
}

// Example: NAME "go" clicked at 10,5 gives "go.x=10" then "go.y=5"; with no name, "x=10" and
// "y=5". A negative XPos means no click and no pairs.
bool TImageFormControlObj::GetSubmission(int index, std::string& pair) const {
  if (XPos < 0 || index < 0 || index > 1) return false;
  const std::string prefix = Name.empty() ? std::string() : Name + ".";
  pair = prefix + (index == 0 ? "x=" + std::to_string(XPos) : "y=" + std::to_string(YPos));
  return true;
}

// ---- lists ----

TSelectFormControlObj::TSelectFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                             const TAttributeList& attributes, const TProperties* properties)
    : TFormControlObj(document, form, attributes, properties) {
  Multiple = attributes.Find(MultipleSy) != nullptr;
  // A SIZE below 1 keeps the default row count.
  if (const TAttribute* a = attributes.Find(SizeSy); a && a->Value >= 1) ListSize = ClampCount(a->Value);
}

// The copy takes the source's current selection, read from its window through ItemSelected or
// ItemIndex when it has one, instead of each option's initial SELECTED flag.
TSelectFormControlObj::TSelectFormControlObj(const TSelectFormControlObj& source, TLayoutDocument* document)
    : TFormControlObj(source, document),
      Options(source.Options),
      Multiple(source.Multiple),
      ListSize(source.ListSize),
      ItemHeight(source.ItemHeight) {
  // The copy keeps the source's current state.
  selected_.resize(Options.size());
  for (size_t i = 0; i < Options.size(); ++i) {
    if (auto* l = dynamic_cast<const TListBoxFormControlObj*>(&source))
      selected_[i] = l->ItemSelected(static_cast<int>(i));
  }
  if (auto* c = dynamic_cast<const TComboFormControlObj*>(&source)) current_ = c->ItemIndex();
}

void TSelectFormControlObj::AddOption(const std::u16string& text, const std::string& value, bool selected) {
  // Options past MaxSelectOptions are dropped, and the window, if any, gets each kept option's
  // text.
  if (Options.size() >= size_t(MaxSelectOptions)) return;
  Options.push_back(TOptionObj{text, value, selected});
  selected_.push_back(selected);
  if (TheControl) Host()->AddControlItem(TheControl, text);
}

// Every option whose value matches, ignoring case, is selected; in a combo the last match wins.
void TSelectFormControlObj::SetData(int, const std::string& value) {
  for (size_t i = 0; i < Options.size(); ++i) {
    if (CompareText(Options[i].Value, value) != 0) continue;
    if (auto* l = dynamic_cast<TListBoxFormControlObj*>(this)) l->SelectItem(static_cast<int>(i), true);
    else if (auto* c = dynamic_cast<TComboFormControlObj*>(this)) c->SetItemIndex(static_cast<int>(i));
  }
}

// Only list boxes are cleared; a combo keeps its current item.
void TSelectFormControlObj::ClearData() {
  for (size_t i = 0; i < Options.size(); ++i)
    if (auto* l = dynamic_cast<TListBoxFormControlObj*>(this)) l->SelectItem(static_cast<int>(i), false);
}

// Measured in the control font; 0 when there are no options.
int32_t TSelectFormControlObj::WidestItem(ICanvas& canvas) const {
  TControlFont font(Document, canvas);
  int32_t widest = 0;
  for (const TOptionObj& o : Options) widest = std::max(widest, font.Width(o.Text));
  return widest;
}

TListBoxFormControlObj::TListBoxFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                               const TAttributeList& attributes, const TProperties* properties)
    : TSelectFormControlObj(document, form, attributes, properties) {
  // A default size until SetSizes measures rows and items.
  Width = 80;
  Height = 40;
  uint32_t style = ctl::TabStop | ctl::Border | ctl::VScroll | ctl::ListNotify | ctl::ListNoIntegralHeight;
  if (Multiple) style |= ctl::ListExtendedSel;
  MakeWindow("LISTBOX", style, Width, Height, u"");
}

std::unique_ptr<TFormControlObj> TListBoxFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TListBoxFormControlObj(*this, document));
}

// Without SIZE the list shows one row per option, from 1 to 8: 3 options give 3 rows, 20 give 8,
// none give 1.
int32_t TListBoxFormControlObj::Rows() const {
  if (ListSize >= 1) return ListSize;
  return static_cast<int32_t>(std::clamp<size_t>(Options.size(), 1, 8));
}

// Out-of-range indexes are never selected. In a single-select window only the current item counts
// as selected.
bool TListBoxFormControlObj::ItemSelected(int index) const {
  if (index < 0 || size_t(index) >= Options.size()) return false;
  if (!TheControl) return selected_[size_t(index)];
  if (Multiple) return Host()->ControlItemSelected(TheControl, index);
  return Host()->ControlItemIndex(TheControl) == index;
}

void TListBoxFormControlObj::SelectItem(int index, bool on) {
  if (index < 0 || size_t(index) >= Options.size()) return;
  // In a single-select list, selecting one item clears the stored state of the others first.
  if (!Multiple && on)
    for (size_t i = 0; i < selected_.size(); ++i) selected_[i] = false;
  selected_[size_t(index)] = on;
  if (!TheControl) return;
  if (Multiple) Host()->SetControlItemSelected(TheControl, index, on);
  else if (on) Host()->SetControlItemIndex(TheControl, index);
  else if (Host()->ControlItemIndex(TheControl) == index) Host()->SetControlItemIndex(TheControl, -1);
}

// A multi-select list takes each option's SELECTED flag. A single-select list applies only the
// selected options, so the last one wins; with none selected, everything is cleared.
void TListBoxFormControlObj::ResetValue() {
  for (size_t i = 0; i < Options.size(); ++i) {
    if (!Multiple && !Options[i].Selected) continue;
    SelectItem(static_cast<int>(i), Options[i].Selected);
  }
  if (!Multiple && std::none_of(Options.begin(), Options.end(), [](const TOptionObj& o) { return o.Selected; })) {
    std::fill(selected_.begin(), selected_.end(), false);
    if (TheControl) Host()->SetControlItemIndex(TheControl, -1);
  }
}

// Gives the index-th selected item; a single-select list stops after its first selected item, so
// only index 0 can succeed.
bool TListBoxFormControlObj::GetSubmission(int index, std::string& pair) const {
  int seen = 0;
  for (size_t i = 0; i < Options.size(); ++i) {
    if (!ItemSelected(static_cast<int>(i))) continue;
    if (seen++ == index) {
      pair = Pair(Options[i].Value);
      return true;
    }
    if (!Multiple) break;
  }
  return false;
}

// One pass over the options instead of the base loop, which would rescan the list for every index.
void TListBoxFormControlObj::AppendSubmissions(std::vector<std::string>& pairs) const {
  // One pass: a pair per selected item (the current one without MULTIPLE).
  for (size_t i = 0; i < Options.size(); ++i) {
    if (!ItemSelected(static_cast<int>(i))) continue;
    pairs.push_back(Pair(Options[i].Value));
    if (!Multiple) break;
  }
}

// One '1' or '0' per option, such as "010", which CheckChange compares to detect a change.
std::string TListBoxFormControlObj::CurrentValue() const {
  std::string v;
  for (size_t i = 0; i < Options.size(); ++i) v += ItemSelected(static_cast<int>(i)) ? '1' : '0';
  return v;
}

void TListBoxFormControlObj::SetSizes(ICanvas& canvas) {
  const int32_t widest = WidestItem(canvas);
  TControlFont font(Document, canvas);
  ItemHeight = std::max<int32_t>(1, font.TextHeight());
  // Example: a 13-pixel item height and 4 rows give 52, unless a style height of 10 or more is
  // set.
  Height = StyleWins(StyleHeight, ClampPx(int64_t(ItemHeight) * Rows()));
  // Example: a 17-pixel scroll bar, a 60-pixel widest item and 10 give 87.
  Width = StyleWins(StyleWidth, ClampPx(int64_t(canvas.ScrollBarWidth()) + widest + 10));
}

void TListBoxFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  DrawControlFrame(canvas, x, y, x + Width, y + Height, false, MonoPrint(canvas, Document));
  const TRect box{x + 2, y + 2, x + Width - 2, y + Height - 2};
  int32_t top = y + 2;
  // Rows stop at the box bottom. Selected rows are shaded grey except on a one-bit printer.
  for (size_t i = 0; i < Options.size() && top < box.Bottom; ++i, top += ItemHeight) {
    if (ItemSelected(static_cast<int>(i)) && !MonoPrint(canvas, Document))
      canvas.FillRect(TRect{box.Left, top, box.Right, std::min(box.Bottom, top + ItemHeight)}, RGBColor(192, 192, 192));
    PrintText(Document, canvas, box, x + 4, top, Options[i].Text, false);
  }
}

TComboFormControlObj::TComboFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                           const TAttributeList& attributes, const TProperties* properties)
    : TSelectFormControlObj(document, form, attributes, properties) {
  Width = 80;
  Height = 20;
  // The window is given 200 pixels of height for the dropped list, while the field itself is 20
  // high.
  MakeWindow("COMBOBOX", ctl::TabStop | ctl::VScroll | ctl::ComboDropDownList, Width, 200, u"");
}

std::unique_ptr<TFormControlObj> TComboFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TComboFormControlObj(*this, document));
}

// The window's current item while a window exists; -1 means none.
int32_t TComboFormControlObj::ItemIndex() const { return TheControl ? Host()->ControlItemIndex(TheControl) : current_; }

void TComboFormControlObj::SetItemIndex(int index) {
  // Any out-of-range index becomes -1, meaning no current item.
  current_ = index >= 0 && size_t(index) < Options.size() ? index : -1;
  if (TheControl) Host()->SetControlItemIndex(TheControl, current_);
}

int32_t TComboFormControlObj::WindowHeight() const {
  // The dropped list shows up to 8 rows below the field.
  const int64_t rows = std::clamp<int64_t>(static_cast<int64_t>(Options.size()), 1, 8);
  // Example: Height 21, 3 options and 13-pixel items give 21 + 39 + 2 = 62.
  return ClampPx(Height + rows * ItemHeight + 2);
}

void TComboFormControlObj::ResetValue() {
  // The first option marked SELECTED is chosen; if none is marked, the first option is; with no
  // options, none is.
  int index = Options.empty() ? -1 : 0;
  for (size_t i = 0; i < Options.size(); ++i)
    if (Options[i].Selected) {
      index = static_cast<int>(i);
      break;
    }
  SetItemIndex(index);
}

bool TComboFormControlObj::GetSubmission(int index, std::string& pair) const {
  const int32_t current = ItemIndex();
  // No pair when nothing is current or the index is out of range.
  if (index != 0 || current < 0 || size_t(current) >= Options.size()) return false;
  pair = Pair(Options[size_t(current)].Value);
  return true;
}

void TComboFormControlObj::SetSizes(ICanvas& canvas) {
  const int32_t widest = WidestItem(canvas);
  TControlFont font(Document, canvas);
  ItemHeight = std::max<int32_t>(1, font.TextHeight());
  // The field is one item high plus 8 pixels, unless a style height of 10 or more is set.
  Height = StyleWins(StyleHeight, ClampPx(int64_t(ItemHeight) + 8));
  Width = StyleWins(StyleWidth, ClampPx(int64_t(canvas.ScrollBarWidth()) + widest + 10));
}

void TComboFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  const bool mono = MonoPrint(canvas, Document);
  DrawControlFrame(canvas, x, y, x + Width, y + Height, false, mono);
  // The arrow button is the scroll-bar width, at least 12 and at most half the field. Example:
  // Width 100 and a 17-pixel scroll bar give 17, so bx = x + 81.
  const int32_t button = std::min<int32_t>(Width / 2, std::max<int32_t>(12, canvas.ScrollBarWidth()));
  const int32_t bx = x + Width - 2 - button;
  DrawControlFrame(canvas, bx, y + 2, x + Width - 2, y + Height - 2, true, mono);
  const int32_t cx = bx + button / 2, cy = y + Height / 2;
  // A small filled black triangle pointing down marks the drop button.
  canvas.Polygon({{cx - 3, cy - 1}, {cx + 4, cy - 1}, {cx, cy + 3}}, 0, 0);
  const int32_t current = ItemIndex();
  // Only the current item's text is printed, clipped to the area left of the button.
  if (current >= 0 && size_t(current) < Options.size())
    PrintText(Document, canvas, TRect{x + 2, y + 2, bx, y + Height - 2}, x + 4, 0, Options[size_t(current)].Text,
              true);
}

// ---- memos ----

TTextAreaFormControlObj::TTextAreaFormControlObj(TLayoutDocument* document, ThtmlForm* form,
                                                 const TAttributeList& attributes, const TProperties* properties)
    : TFormControlObj(document, form, attributes, properties) {
  if (const TAttribute* a = attributes.Find(RowsSy)) Rows = ClampCount(a->Value);
  if (const TAttribute* a = attributes.Find(ColsSy)) Cols = ClampCount(a->Value);
  if (const std::string* w = AttributeText(attributes, WrapSy)) {
    const std::string v = LowerCase(*w);
    // Any WRAP value other than "off" or "hard" means soft wrapping.
    Wrap = v == "off" ? WrapOff : v == "hard" ? WrapHard : WrapSoft;
  }
  Width = 150;
  Height = 40;
  // The window starts empty; ResetValue later copies TheText into it.
  MakeWindow("EDIT", WindowStyle(), Width, Height, u"");
}

// The copy keeps both the initial text and the source's current text.
TTextAreaFormControlObj::TTextAreaFormControlObj(const TTextAreaFormControlObj& source, TLayoutDocument* document)
    : TFormControlObj(source, document),
      Rows(source.Rows),
      Cols(source.Cols),
      Wrap(source.Wrap),
      TheText(source.TheText),
      text_(source.Text()) {}

std::unique_ptr<TFormControlObj> TTextAreaFormControlObj::Clone(TLayoutDocument* document) const {
  return std::unique_ptr<TFormControlObj>(new TTextAreaFormControlObj(*this, document));
}

uint32_t TTextAreaFormControlObj::WindowStyle() const {
  uint32_t style = ctl::TabStop | ctl::Border | ctl::EditMultiLine | ctl::EditWantReturn | ctl::VScroll |
                   ctl::EditAutoVScroll;
  // No wrapping: the lines scroll sideways.
  if (Wrap == WrapOff) style |= ctl::HScroll | ctl::EditAutoHScroll;
  return style;
}

void TTextAreaFormControlObj::AddText(const std::u16string& text) {
  // A piece that would take the text past MaxAttributeValueLength is dropped whole, not cut.
  if (TheText.size() + text.size() > size_t(MaxAttributeValueLength)) return;
  TheText += text;
}

std::u16string TTextAreaFormControlObj::Text() const { return TheControl ? Host()->ControlText(TheControl) : text_; }

void TTextAreaFormControlObj::ResetValue() {
  // The control shows CR LF line ends.
  std::u16string shown;
  // Example: "a\nb" and "a\rb" are both shown as "a\r\nb".
  const auto lines = SplitLines(TheText);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) shown += u"\r\n";
    shown += lines[i];
  }
  text_ = shown;
  if (TheControl) Host()->SetControlText(TheControl, shown);
}

void TTextAreaFormControlObj::SetData(int, const std::string& value) {
  // Replaces the initial text, so later resets go back to this value.
  TheText = Wide(value);
  ResetValue();
}

std::string TTextAreaFormControlObj::CurrentValue() const { return Narrow(Text()); }

bool TTextAreaFormControlObj::GetSubmission(int index, std::string& pair) const {
  if (index != 0) return false;
  std::u16string text = Text();
  // A hard-wrapped memo submits the lines as the window breaks them; if the window returns no
  // lines, the plain text is sent.
  if (Wrap == WrapHard && TheControl) {
    // The lines as the memo shows them, soft breaks included.
    const auto lines = Host()->ControlLines(TheControl);
    if (!lines.empty()) {
      text.clear();
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += u"\r\n";
        text += lines[i];
      }
    }
  }
  pair = Pair(Narrow(text));
  return true;
}

void TTextAreaFormControlObj::SetSizes(ICanvas& canvas) {
  TControlFont font(Document, canvas);
  // Example: a 13-pixel line and 3 rows give 44; an "s" 6 pixels wide and 20 columns give 125.
  Height = StyleWins(StyleHeight, ClampPx(int64_t(font.TextHeight()) * Rows + 5));
  Width = StyleWins(StyleWidth, ClampPx(int64_t(font.Width(u"s")) * Cols + 5));
}

void TTextAreaFormControlObj::PrintControl(ICanvas& canvas, int32_t x, int32_t y) {
  DrawControlFrame(canvas, x, y, x + Width, y + Height, false, MonoPrint(canvas, Document));
  const TRect box{x + 2, y + 2, x + Width - 2, y + Height - 2};
  TControlFont font(Document, canvas);
  const int32_t step = std::max<int32_t>(1, font.TextHeight());
  // Lines start 3 pixels down and stop at the box bottom.
  int32_t top = y + 3;
  for (const std::u16string& line : SplitLines(Text())) {
    if (top >= box.Bottom) break;
    PrintText(Document, canvas, box, x + 4, top, line, false);
    top += step;
  }
}

// ---- the builder's calls ----

std::unique_ptr<TFormControlObj> NewInputControl(TLayoutDocument* document, ThtmlForm* form,
                                                 const TAttributeList& attributes, const TProperties* properties) {
  std::string type = "text";
  // A missing TYPE means text. The value is cut to 20 characters, trimmed and put in lower case,
  // so " Submit " counts as "submit".
  if (const std::string* t = AttributeText(attributes, TypeSy)) type = LowerCase(Trim(t->substr(0, 20)));
  using B = TButtonFormControlObj;
  if (type == "text" || type == "password")
    return std::make_unique<TEditFormControlObj>(document, form, attributes, properties, type == "password");
  if (type == "submit") return std::make_unique<B>(document, form, attributes, properties, B::Submit);
  if (type == "reset") return std::make_unique<B>(document, form, attributes, properties, B::Reset);
  if (type == "button") return std::make_unique<B>(document, form, attributes, properties, B::Button);
  if (type == "radio") return std::make_unique<TRadioButtonFormControlObj>(document, form, attributes, properties);
  if (type == "checkbox") return std::make_unique<TCheckBoxFormControlObj>(document, form, attributes, properties);
  if (type == "hidden") return std::make_unique<THiddenFormControlObj>(document, form, attributes, properties);
  if (type == "image") return std::make_unique<TImageFormControlObj>(document, form, attributes, properties);
  // An unknown type makes no control.
  return nullptr;
}

std::unique_ptr<TSelectFormControlObj> NewSelectControl(TLayoutDocument* document, ThtmlForm* form,
                                                        const TAttributeList& attributes,
                                                        const TProperties* properties) {
  const TAttribute* size = attributes.Find(SizeSy);
  // MULTIPLE or a SIZE above 1 gives a list box; SIZE 1 or no SIZE gives a drop-down combo.
  if (attributes.Find(MultipleSy) || (size && size->Value > 1))
    return std::make_unique<TListBoxFormControlObj>(document, form, attributes, properties);
  return std::make_unique<TComboFormControlObj>(document, form, attributes, properties);
}

// ---- a paragraph's controls ----

void TFormControlList::Add(std::unique_ptr<TFormControlObj> control) {
  // upper_bound keeps the list sorted by Pos and puts a new control after others at the same
  // position.
  auto it = std::upper_bound(items_.begin(), items_.end(), control->Pos,
                             [](int32_t p, const std::unique_ptr<TFormControlObj>& c) { return p < c->Pos; });
  items_.insert(it, std::move(control));
}

// Binary search over the sorted list; null when no control sits exactly at pos.
TFormControlObj* TFormControlList::FindControl(int32_t pos) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), pos,
                             [](const std::unique_ptr<TFormControlObj>& c, int32_t p) { return c->Pos < p; });
  return it != items_.end() && (*it)->Pos == pos ? it->get() : nullptr;
}

void TFormControlList::Remap(const std::function<int32_t(int32_t)>& newPos, int32_t oldLength) {
  // Only positions from 0 to oldLength are remapped; negative positions and those beyond oldLength
  // stay as they are.
  for (auto& c : items_)
    if (c->Pos >= 0 && c->Pos <= oldLength) c->Pos = newPos(c->Pos);
}

}  // namespace sievra
