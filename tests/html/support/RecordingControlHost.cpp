/*
 * Stands in for native controls: each control is a record in Controls under its own id, creating,
 * destroying, moving and showing add lines to Calls, and the text, check, font and item setters
 * change only the record. Tests act as the user through Click, Focus, Key and Type, which update
 * the record and call the control's IControlEvents when one is set. Focused holds the focused id,
 * zero meaning none, and CreateLimit makes creation give id zero once that many controls have been
 * made. Unknown ids are ignored by setters and give empty, false or -1 from getters.
 */
#include "tests/html/support/RecordingControlHost.h"

namespace sievra::testing {

namespace {
// Unlike the canvas lines, a control's rectangle is written as its corner and size via Width() and
// Height(), e.g. "5,6 20x10".
std::string R(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height());
}
std::string N(TControlId id) { return std::to_string(id); }
}  // namespace

const TRecordingControlHost::TControl* TRecordingControlHost::Find(TControlId id) const {
  auto it = Controls.find(id);
  return it == Controls.end() ? nullptr : &it->second;
}

TRecordingControlHost::TControl* TRecordingControlHost::Find(TControlId id) {
  auto it = Controls.find(id);
  return it == Controls.end() ? nullptr : &it->second;
}

void TRecordingControlHost::Click(TControlId id) {
  TControl* c = Find(id);
  if (!c) return;
  // An automatic check box flips itself before its owner hears of it.
  if (c->Kind == "BUTTON" && (c->Style & 0xF) == ctl::ButtonCheckBox) c->Checked = !c->Checked;
  if (c->Events) c->Events->ControlClicked();
}

void TRecordingControlHost::Focus(TControlId id) {
  // Focusing the focused control again or an unknown id does nothing and logs nothing.
  if (id == Focused || !Find(id)) return;
  if (TControl* old = Find(Focused); old && old->Events) {
    // Cleared before the blur handler runs, so the handler sees no control focused.
    Focused = 0;
    old->Events->ControlBlurred();
  }
  Focused = id;
  // Logged before ControlFocused, so lines the handler adds come after this one.
  Calls.push_back("focus " + N(id));
  if (TControl* c = Find(id); c && c->Events) c->Events->ControlFocused();
}

bool TRecordingControlHost::Key(TControlId id, int key) {
  TControl* c = Find(id);
  // False for an unknown control or one without events; otherwise the handler's answer.
  return c && c->Events && c->Events->ControlKey(key);
}

void TRecordingControlHost::Type(TControlId id, const std::u16string& text) {
  if (TControl* c = Find(id)) {
    c->Text += text;
    // Appends, then cuts to the limit; zero or less means no limit, e.g. limit 5 with "abc" then
    // "def" leaves "abcde".
    if (c->TextLimit > 0 && c->Text.size() > size_t(c->TextLimit)) c->Text.resize(size_t(c->TextLimit));
  }
}

TControlId TRecordingControlHost::CreateControl(const std::string& kind, uint32_t style, const TRect& bounds,
                                                const std::u16string& text) {
  // Created never goes down on destroy, so the limit caps creations over the host's whole life.
  if (CreateLimit > 0 && Created >= CreateLimit) return 0;
  ++Created;
  const TControlId id = next_++;
  TControl c;
  c.Kind = kind;
  c.Style = style;
  c.Bounds = bounds;
  c.Text = text;
  Controls[id] = c;
  Calls.push_back("create " + N(id) + " " + kind + " " + R(bounds));
  return id;
}

void TRecordingControlHost::DestroyControl(TControlId id) {
  // Only an existing control logs a line.
  if (Controls.erase(id)) Calls.push_back("destroy " + N(id));
  if (Focused == id) Focused = 0;
}

void TRecordingControlHost::MoveControl(TControlId id, const TRect& bounds) {
  if (TControl* c = Find(id)) {
    c->Bounds = bounds;
    Calls.push_back("move " + N(id) + " " + R(bounds));
  }
}

void TRecordingControlHost::ShowControl(TControlId id, bool visible) {
  if (TControl* c = Find(id)) {
    c->Visible = visible;
    Calls.push_back((visible ? "show " : "hide ") + N(id));
  }
}

std::u16string TRecordingControlHost::ControlText(TControlId id) {
  const TControl* c = Find(id);
  return c ? c->Text : std::u16string();
}

void TRecordingControlHost::SetControlText(TControlId id, const std::u16string& text) {
  if (TControl* c = Find(id)) c->Text = text;
}

void TRecordingControlHost::SetControlEvents(TControlId id, IControlEvents* events) {
  if (TControl* c = Find(id)) c->Events = events;
}

void TRecordingControlHost::SetControlFont(TControlId id, const TFontSpec& font) {
  if (TControl* c = Find(id)) c->Font = font;
}

bool TRecordingControlHost::ControlChecked(TControlId id) {
  const TControl* c = Find(id);
  return c && c->Checked;
}

void TRecordingControlHost::SetControlChecked(TControlId id, bool on) {
  if (TControl* c = Find(id)) c->Checked = on;
}

void TRecordingControlHost::SetControlTextLimit(TControlId id, int32_t limit) {
  if (TControl* c = Find(id)) c->TextLimit = limit;
}

std::vector<std::u16string> TRecordingControlHost::ControlLines(TControlId id) {
  const TControl* c = Find(id);
  if (!c) return {};
  // Lines set on the record win; otherwise the text is split at each CR LF pair, so "a\r\nb" gives
  // "a" and "b", empty text one empty line, and a lone CR or LF stays in its line.
  if (!c->Lines.empty()) return c->Lines;
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < c->Text.size(); ++i) {
    if (c->Text[i] == u'\r' && i + 1 < c->Text.size() && c->Text[i + 1] == u'\n') {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += c->Text[i];
    }
  }
  return lines;
}

void TRecordingControlHost::AddControlItem(TControlId id, const std::u16string& text) {
  if (TControl* c = Find(id)) {
    c->Items.push_back(text);
    // Selected grows with Items so the two stay the same length.
    c->Selected.push_back(false);
  }
}

void TRecordingControlHost::ClearControlItems(TControlId id) {
  if (TControl* c = Find(id)) {
    c->Items.clear();
    c->Selected.clear();
    // No item is left to point at, so the index goes back to -1.
    c->ItemIndex = -1;
  }
}

int32_t TRecordingControlHost::ControlItemIndex(TControlId id) {
  const TControl* c = Find(id);
  return c ? c->ItemIndex : -1;
}

void TRecordingControlHost::SetControlItemIndex(TControlId id, int32_t index) {
  // An index outside the list stores -1, e.g. 3 or -2 with three items.
  if (TControl* c = Find(id)) c->ItemIndex = index >= 0 && size_t(index) < c->Items.size() ? index : -1;
}

bool TRecordingControlHost::ControlItemSelected(TControlId id, int32_t index) {
  const TControl* c = Find(id);
  // Out-of-range indexes read as not selected, and the matching setter ignores them.
  return c && index >= 0 && size_t(index) < c->Selected.size() && c->Selected[size_t(index)];
}

void TRecordingControlHost::SetControlItemSelected(TControlId id, int32_t index, bool on) {
  TControl* c = Find(id);
  if (c && index >= 0 && size_t(index) < c->Selected.size()) c->Selected[size_t(index)] = on;
}

void TRecordingControlHost::SetControlParent(TControlId id, TControlId parent) {
  if (TControl* c = Find(id)) c->Parent = parent;
}

}  // namespace sievra::testing
