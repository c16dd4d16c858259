/*
 * Builds the viewer's child controls as real windows, repeating timers on a hidden message-only
 * window, and the millisecond clock. Each control gets a 16-bit id that is also its window id. It
 * is recorded both by id and by window and is subclassed with the same callback as the parent
 * window, so the parent sees button clicks and each control sees its own focus, key and character
 * messages. Handle turns those messages into IControlEvents calls. Exceptions from events and
 * timer handlers are caught so none leaves a window procedure, and timer failures are passed to
 * onError.
 */
#include "html/ControlHostWin32.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>

#include <exception>
#include <vector>

namespace sievra {

namespace {

// Copies unit by unit; wchar_t is 16 bits on Windows, so UTF-16 text passes through unchanged.
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The class is registered once per module; a later timer host finds it through GetClassInfoW and
// reuses it.
const wchar_t kTimerClass[] = L"SievraHtmlTimerWindow";

}  // namespace

// ---- controls ----

namespace {
// The parent and every control use this same subclass id, so each remove call takes off only this
// host's hook.
constexpr UINT_PTR kSubclassId = 0x53766C;  // ours among the window's subclasses
}  // namespace

TWin32ControlHost::TWin32ControlHost(HWND parent) : parent_(parent) {
  // The parent is hooked because buttons send their BN_CLICKED notifications to their parent
  // window, not to themselves.
  if (parent_) SetWindowSubclass(parent_, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

TWin32ControlHost::~TWin32ControlHost() {
  // Each subclass is removed before its window is destroyed, so no message reaches SubclassProc
  // while the host is being torn down. Fonts are deleted only after the controls that may use them
  // are gone.
  for (auto& [id, c] : controls_)
    if (IsWindow(c.Window)) {
      RemoveWindowSubclass(c.Window, SubclassProc, kSubclassId);
      DestroyWindow(c.Window);
    }
  if (parent_ && IsWindow(parent_)) RemoveWindowSubclass(parent_, SubclassProc, kSubclassId);
  for (auto& [spec, font] : fonts_) DeleteObject(font);
}

TControlId TWin32ControlHost::CreateControl(const std::string& kind, uint32_t style, const TRect& bounds,
                                            const std::u16string& text) {
  // The id goes in as the child's window id, which WM_COMMAND carries in 16 bits; once next_
  // reaches 0xFFFF, every further creation returns 0, meaning none.
  if (next_ == 0xFFFF) return 0;  // control ids are 16 bits
  const TControlId id = next_;
  HWND hwnd = CreateWindowExW(0, Wide(kind).c_str(), Wide(text).c_str(), WS_CHILD | style, bounds.Left,
                              bounds.Top, bounds.Width(), bounds.Height(), parent_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr),
                              nullptr);
  // A failed creation consumes no id.
  if (!hwnd) return 0;
  ++next_;
  TControl c;
  c.Window = hwnd;
  c.Kind = kind;
  controls_[id] = c;
  byWindow_[hwnd] = id;
  SetWindowSubclass(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  return id;
}

TWin32ControlHost::TControl* TWin32ControlHost::Find(TControlId id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

TWin32ControlHost::TControl* TWin32ControlHost::FindWindow(HWND hwnd) {
  auto it = byWindow_.find(hwnd);
  return it == byWindow_.end() ? nullptr : Find(it->second);
}

HWND TWin32ControlHost::Handle(TControlId id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.Window;
}

// The control leaves both maps first, so any message that arrives while the window is destroyed
// finds no record of it.
void TWin32ControlHost::DestroyControl(TControlId id) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  HWND h = it->second.Window;
  byWindow_.erase(h);
  controls_.erase(it);
  if (IsWindow(h)) {
    RemoveWindowSubclass(h, SubclassProc, kSubclassId);
    DestroyWindow(h);
  }
}

void TWin32ControlHost::MoveControl(TControlId id, const TRect& b) {
  if (HWND h = Handle(id))
    SetWindowPos(h, nullptr, b.Left, b.Top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32ControlHost::ShowControl(TControlId id, bool visible) {
  // SW_SHOWNA shows the control without activating it, so focus stays where it was.
  if (HWND h = Handle(id)) ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
}

std::u16string TWin32ControlHost::ControlText(TControlId id) {
  HWND h = Handle(id);
  if (!h) return {};
  const int n = GetWindowTextLengthW(h);
  if (n <= 0) return {};
  // The buffer has room for the terminator, and only the count GetWindowTextW really copied is
  // kept, which may be less than the measured length.
  std::vector<wchar_t> buf(size_t(n) + 1);
  const int got = GetWindowTextW(h, buf.data(), n + 1);
  return std::u16string(buf.begin(), buf.begin() + std::max(0, got));
}

void TWin32ControlHost::SetControlText(TControlId id, const std::u16string& text) {
  if (HWND h = Handle(id)) SetWindowTextW(h, Wide(text).c_str());
}

void TWin32ControlHost::FocusControl(TControlId id) {
  if (HWND h = Handle(id)) SetFocus(h);
}

void TWin32ControlHost::SetControlEvents(TControlId id, IControlEvents* events) {
  if (TControl* c = Find(id)) c->Events = events;
}

void TWin32ControlHost::SetControlFont(TControlId id, const TFontSpec& spec) {
  HWND h = Handle(id);
  if (!h) return;
  // The cache key is the name and height only, so a later spec with the same pair reuses the first
  // font's weight and charset. A negative lfHeight asks for that character height rather than that
  // cell height.
  HFONT& font = fonts_[{spec.Name, spec.Height}];
  if (!font) {
    LOGFONTW lf{};
    lf.lfHeight = -spec.Height;
    lf.lfWeight = (spec.Style & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = spec.Charset;
    const std::wstring face = Wide(spec.Name);
    // lstrcpynW copies at most LF_FACESIZE units, terminator included, so a longer face name is
    // cut off.
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    font = CreateFontIndirectW(&lf);
  }
  // FALSE asks the control not to redraw now.
  if (font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

bool TWin32ControlHost::ControlChecked(TControlId id) {
  HWND h = Handle(id);
  return h && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32ControlHost::SetControlChecked(TControlId id, bool on) {
  if (HWND h = Handle(id)) SendMessageW(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TWin32ControlHost::SetControlTextLimit(TControlId id, int32_t limit) {
  // A negative limit becomes 0, which means the system's limit.
  if (HWND h = Handle(id)) SendMessageW(h, EM_SETLIMITTEXT, static_cast<WPARAM>(std::max<int32_t>(0, limit)), 0);
}

std::vector<std::u16string> TWin32ControlHost::ControlLines(TControlId id) {
  std::vector<std::u16string> lines;
  HWND h = Handle(id);
  if (!h) return lines;
  const LRESULT count = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT start = SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
    // EM_LINELENGTH takes a character index, not a line number, so the line's start is looked up
    // first; a negative start gives length 0.
    const LRESULT length = start < 0 ? 0 : SendMessageW(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    // EM_GETLINE takes the buffer's size in its first word.
    std::vector<wchar_t> buf(size_t(std::max<LRESULT>(length, 1)) + 1);
    *reinterpret_cast<WORD*>(buf.data()) = static_cast<WORD>(std::min<size_t>(buf.size() - 1, 0xFFFF));
    // The buffer always has at least two units, so the size word fits even for an empty line;
    // empty lines skip EM_GETLINE entirely.
    const LRESULT got = length > 0 ? SendMessageW(h, EM_GETLINE, static_cast<WPARAM>(i),
                                                  reinterpret_cast<LPARAM>(buf.data()))
                                   : 0;
    // EM_GETLINE adds no terminator and reports how many units it copied, so that count, clamped
    // to the line's length, decides how much is kept.
    lines.emplace_back(buf.begin(), buf.begin() + std::clamp<LRESULT>(got, 0, length));
  }
  return lines;
}

namespace {
// Kind is the class name stored exactly as passed to CreateControl, so only these upper-case
// spellings count as list or combo.
bool IsList(const std::string& kind) { return kind == "LISTBOX"; }
bool IsCombo(const std::string& kind) { return kind == "COMBOBOX"; }
}  // namespace

// Controls of any other kind ignore the item.
void TWin32ControlHost::AddControlItem(TControlId id, const std::u16string& text) {
  TControl* c = Find(id);
  if (!c) return;
  const std::wstring w = Wide(text);
  if (IsList(c->Kind)) SendMessageW(c->Window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
  else if (IsCombo(c->Kind)) SendMessageW(c->Window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

void TWin32ControlHost::ClearControlItems(TControlId id) {
  TControl* c = Find(id);
  if (!c) return;
  if (IsList(c->Kind)) SendMessageW(c->Window, LB_RESETCONTENT, 0, 0);
  else if (IsCombo(c->Kind)) SendMessageW(c->Window, CB_RESETCONTENT, 0, 0);
}

int32_t TWin32ControlHost::ControlItemIndex(TControlId id) {
  TControl* c = Find(id);
  if (!c) return -1;
  LRESULT r = -1;
  if (IsList(c->Kind)) r = SendMessageW(c->Window, LB_GETCURSEL, 0, 0);
  else if (IsCombo(c->Kind)) r = SendMessageW(c->Window, CB_GETCURSEL, 0, 0);
  return r < 0 ? -1 : static_cast<int32_t>(r);
}

void TWin32ControlHost::SetControlItemIndex(TControlId id, int32_t index) {
  TControl* c = Find(id);
  if (!c) return;
  // A negative index becomes -1, which clears the current selection.
  const WPARAM i = static_cast<WPARAM>(index < 0 ? -1 : index);
  if (IsList(c->Kind)) SendMessageW(c->Window, LB_SETCURSEL, i, 0);
  else if (IsCombo(c->Kind)) SendMessageW(c->Window, CB_SETCURSEL, i, 0);
}

bool TWin32ControlHost::ControlItemSelected(TControlId id, int32_t index) {
  TControl* c = Find(id);
  // Only list boxes answer; LB_GETSEL returns a positive value for a selected item and -1 for a
  // bad index, which yields false.
  return c && IsList(c->Kind) && SendMessageW(c->Window, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void TWin32ControlHost::SetControlItemSelected(TControlId id, int32_t index, bool on) {
  TControl* c = Find(id);
  // LB_SETSEL takes the index in lParam; an index of -1 applies the change to every item.
  if (c && IsList(c->Kind)) SendMessageW(c->Window, LB_SETSEL, on ? TRUE : FALSE, static_cast<LPARAM>(index));
}

void TWin32ControlHost::SetControlParent(TControlId id, TControlId parent) {
  HWND h = Handle(id), p = Handle(parent);
  // After this, WM_COMMAND from a reparented button goes to the new parent, which is one of this
  // host's subclassed controls, so Handle still sees the click.
  if (h && p) SetParent(h, p);
}

template <class F>
void TWin32ControlHost::Safely(F f) {
  try {
    f();
  } catch (...) {
    // Nothing crosses the window procedure.
  }
}

// Sets done when the message has been handled here and must not go on to the default procedure;
// the result is used only in that case.
LRESULT TWin32ControlHost::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool& done) {
  done = false;
  // For a click, lp is the button's window. The result leaves done false, and SubclassProc itself
  // keeps clicks of this host's buttons from going on.
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && lp) {
    // A button of ours reports a click to its parent (our parent or a panel).
    if (TControl* c = FindWindow(reinterpret_cast<HWND>(lp)); c && c->Events) {
      IControlEvents* e = c->Events;
      Safely([e] { e->ControlClicked(); });
    }
    return 0;
  }
  TControl* c = FindWindow(hwnd);
  // Windows that are not this host's controls, and controls with no owner set, get only the
  // default handling.
  if (!c || !c->Events) return 0;
  IControlEvents* e = c->Events;
  switch (msg) {
    case WM_SETFOCUS: {
      // Default handling runs first, so the control already has or has lost focus when the owner
      // hears of it.
      const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      Safely([e] { e->ControlFocused(); });
      done = true;
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      Safely([e] { e->ControlBlurred(); });
      done = true;
      return r;
    }
    case WM_GETDLGCODE: {
      // Tab moves along the document's controls, also inside a dialog.
      const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      done = true;
      // Adding DLGC_WANTTAB makes a dialog manager hand Tab to the control instead of moving focus
      // itself.
      return r | DLGC_WANTTAB;
    }
    case WM_KEYDOWN: {
      bool taken = false;
      c->SwallowChar = 0;
      int key = static_cast<int>(wp);
      // GetKeyState is negative while the key is held. For example, Shift+Tab gives 0x09|0x10000 =
      // 0x10009.
      if (wp == VK_TAB && GetKeyState(VK_SHIFT) < 0) key |= KeyShifted;
      // Return and Tab are followed by a WM_CHAR of '\r' or '\t'. When the owner takes the key,
      // that character is noted here so it can be dropped as well.
      const wchar_t ch = wp == VK_RETURN ? L'\r' : wp == VK_TAB ? L'\t' : 0;
      Safely([&] { taken = e->ControlKey(key); });
      // Keys the owner does not take go on to the control's default handling.
      if (!taken) return 0;
      // The owner may have freed the control: look it up again.
      if (TControl* again = FindWindow(hwnd)) again->SwallowChar = ch;
      done = true;
      return 0;
    }
    case WM_CHAR:
      // Only the noted character is dropped, and only once; each key press clears the note first.
      if (c->SwallowChar && wp == WPARAM(c->SwallowChar)) {
        c->SwallowChar = 0;
        done = true;
      }
      return 0;
    default: return 0;
  }
}

LRESULT CALLBACK TWin32ControlHost::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                                 DWORD_PTR refData) {
  auto* self = reinterpret_cast<TWin32ControlHost*>(refData);
  if (msg == WM_NCDESTROY) {
    // WM_NCDESTROY is the window's last message, so the hook removes itself here before passing
    // the message on.
    RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
    return DefSubclassProc(hwnd, msg, wp, lp);
  }
  bool done = false;
  LRESULT r = 0;
  try {
    // Handle's own lookups may still throw outside Safely; in that case the message falls back to
    // default handling.
    r = self->Handle(hwnd, msg, wp, lp, done);
  } catch (...) {
    done = false;
  }
  // The click test is repeated because Handle leaves done false for clicks. A click from one of
  // this host's buttons stops here, while a click from any other button goes on to the default
  // handling.
  if (done || (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && lp && self->FindWindow(reinterpret_cast<HWND>(lp))))
    return r;
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// ---- timers ----

TWin32TimerHost::TWin32TimerHost(std::function<void(const std::string&)> onError) : onError_(std::move(onError)) {
  // The timer window is message-only (HWND_MESSAGE) and receives this host through its creation
  // parameters. If creation fails, window_ stays null and every StartTimer is ignored.
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  if (!GetClassInfoW(inst, kTimerClass, &wc)) {
    wc = WNDCLASSW{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = inst;
    wc.lpszClassName = kTimerClass;
    RegisterClassW(&wc);
  }
  window_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, this);
}

TWin32TimerHost::~TWin32TimerHost() {
  if (!window_) return;
  for (auto& [id, handler] : handlers_) KillTimer(window_, id);
  // Clearing the stored host first makes any WM_TIMER that arrives during destruction find none.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

void TWin32TimerHost::StartTimer(uint32_t id, uint32_t intervalMs, std::function<void()> handler) {
  if (!window_ || !handler) return;
  // An empty handler is ignored. Reusing an id replaces its handler, and SetTimer with the same id
  // restarts the timer with the new interval.
  handlers_[id] = std::move(handler);
  SetTimer(window_, id, intervalMs, nullptr);
}

void TWin32TimerHost::StopTimer(uint32_t id) {
  if (window_) KillTimer(window_, id);
  // The handler is dropped even when there is no window.
  handlers_.erase(id);
}

void TWin32TimerHost::Tick(uint32_t id) {
  auto it = handlers_.find(id);
  // An id with no handler, such as a tick already queued before StopTimer, is dropped.
  if (it == handlers_.end()) return;
  // A copy: the handler may stop or restart its own timer.
  std::function<void()> handler = it->second;
  try {
    handler();
  } catch (const std::exception& e) {
    // A std::exception reports its message; any other exception reports "unknown error".
    if (onError_) onError_(e.what());
  } catch (...) {
    if (onError_) onError_("unknown error");
  }
}

LRESULT CALLBACK TWin32TimerHost::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message that carries the creation parameters, so the host pointer is
  // stored before any WM_TIMER can arrive.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  } else if (msg == WM_TIMER) {
    if (auto* self = reinterpret_cast<TWin32TimerHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      try {
        self->Tick(static_cast<uint32_t>(wp));
      } catch (...) {
        // Nothing crosses the window procedure (onError itself raised).
      }
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- clock ----

uint32_t TWin32Clock::Milliseconds() { return timeGetTime(); }

}  // namespace sievra
