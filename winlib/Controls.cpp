/*
 * Wraps Win32 windows in objects: each window carries a property that points to its TWinControl.
 * For a window of this layer's own class, ClassProc sets that property at WM_NCCREATE. For a
 * system-class control, Attach sets it after creation and subclasses the window with SubclassProc.
 * Both procedures go through Dispatch, which stops exceptions and, at WM_NCDESTROY, runs
 * OnDestroyHandle, then the default handling, then Detach. The virtual WndProc passes child
 * notifications back to the sending child's object. Each parent keeps its children in controls_,
 * and each destructor unlinks the object from both sides.
 */
#include "winlib/Controls.h"

#include <algorithm>

#include "winlib/Application.h"
#include "winlib/Boundary.h"

namespace sievra {

namespace {

// The window property that leads from a window to its object.
const char* const kObjectProp = "SievraObject";
const char* const kClassName = "TSievraWindow";

}  // namespace

// The class of this layer's own windows; the object comes in the creation
// parameters and is bound at WM_NCCREATE.
void TWinControl::RegisterOwnClass(const char* name) {
  // Names registered in this process are remembered, so RegisterClassExA runs once per name; a
  // class that already exists elsewhere is accepted as well.
  static std::vector<std::string> registered;
  if (std::find(registered.begin(), registered.end(), name) != registered.end()) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &ClassProc;
  wc.hInstance = Application().HInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour index plus one is the Win32 way to name that colour as the class background
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EWin32Error(std::string("Cannot register the window class \"") + name + "\": " +
                      SysErrorText(GetLastError()));
  registered.push_back(name);
}

// While the destructor runs, the dynamic type is TWinControl, so messages from this DestroyWindow
// reach only the base WndProc and OnDestroyHandle. Child objects are not deleted; their links back
// to this object are only cleared.
TWinControl::~TWinControl() {
  DestroyHandle();
  for (TWinControl* c : controls_) c->parent_ = nullptr;
  if (parent_) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

TWinControl* TWinControl::FromHandle(HWND h) {
  return h ? static_cast<TWinControl*>(GetPropA(h, kObjectProp)) : nullptr;
}

void TWinControl::CreateHandle(const char* className, TWinControl* parent, const TControlArgs& args,
                               DWORD style, DWORD exStyle, HWND owner) {
  // With the layer's own class, this object travels as lpCreateParams and is bound at WM_NCCREATE;
  // messages sent before that go to DefWindowProcA.
  const bool own = className == nullptr;
  if (own) {
    className = args.WindowClass.empty() ? kClassName : args.WindowClass.c_str();
    RegisterOwnClass(className);
  }
  if (args.Visible) style |= WS_VISIBLE;
  if (!args.Enabled) style |= WS_DISABLED;
  if (parent) {
    style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (args.TabStop) style |= WS_TABSTOP;
  }
  HWND parentWnd = parent ? parent->Handle() : owner;
  // Child ids start above the dialog-box ids (IDOK ...) and never repeat.
  static int nextId = 1000;
  // Only child windows take an id: the counter is incremented first, so the first id is 1001, and
  // it wraps to 1000 once it passes 0x7FFF.
  if (parent && ++nextId > 0x7FFF) nextId = 1000;
  HMENU id = parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId)) : nullptr;
  // parent_ is set before the call and cleared on failure, so a failed object has neither a parent
  // nor a handle.
  parent_ = parent;
  HWND h = CreateWindowExA(exStyle, className, args.Text.c_str(), style, args.Left, args.Top, args.Width,
                           args.Height, parentWnd, id, Application().HInstance(), own ? this : nullptr);
  if (!h) {
    const DWORD error = GetLastError();
    parent_ = nullptr;
    handle_ = nullptr;
    throw EWin32Error(std::string("Cannot create the window of class \"") + className + "\": " +
                      SysErrorText(error));
  }
  // The child is added only after creation succeeds, so the list order is creation order, which
  // serves as tab order.
  if (parent) parent->controls_.push_back(this);
  // A system-class window is subclassed only after creation, so the messages sent during
  // CreateWindowExA reach only its class procedure.
  if (!own) Attach(h);
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

void TWinControl::Attach(HWND h) {
  handle_ = h;
  SetPropA(h, kObjectProp, this);
  // SetWindowLongPtrA returns the previous procedure; DefaultHandler calls it and Detach puts it
  // back.
  systemProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
}

void TWinControl::Detach() {
  if (!handle_) return;
  if (systemProc_) SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
  RemovePropA(handle_, kObjectProp);
  handle_ = nullptr;
}

void TWinControl::DestroyHandle() {
  // destroying_ makes a nested call made while DestroyWindow is running return at once.
  if (!handle_ || destroying_) return;
  destroying_ = true;
  HWND h = handle_;
  DestroyWindow(h);  // WM_NCDESTROY detaches
  // If WM_NCDESTROY did not detach the object, for instance because DestroyWindow failed, the
  // object lets go of the handle here.
  if (handle_) Detach();
  destroying_ = false;
}

LRESULT CALLBACK TWinControl::ClassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // lpCreateParams is this object only for own-class windows; CreateHandle passes nullptr for
    // every other class.
    auto* self = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    if (self) {
      self->handle_ = h;
      SetPropA(h, kObjectProp, self);
    }
  }
  TWinControl* self = FromHandle(h);
  if (!self) return DefWindowProcA(h, msg, wp, lp);
  return Dispatch(self, h, msg, wp, lp);
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TWinControl* self = FromHandle(h);
  if (!self) return DefWindowProcA(h, msg, wp, lp);
  return Dispatch(self, h, msg, wp, lp);
}

LRESULT TWinControl::Dispatch(TWinControl* self, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCDESTROY is the window's last message. OnDestroyHandle is guarded on its own so that the
  // default handling and Detach still run.
  if (msg == WM_NCDESTROY) {
    LRESULT r = 0;
    try {
      self->OnDestroyHandle();
    } catch (...) {
      HandleCurrentException();
    }
    // The default handling runs before Detach, because Detach clears handle_ and puts back
    // systemProc_, and DefaultHandler needs both.
    r = self->DefaultHandler(msg, wp, lp);
    self->Detach();
    return r;
  }
  // The boundary: an exception must not unwind through the window system.
  try {
    return self->WndProc(msg, wp, lp);
  } catch (...) {
    HandleCurrentException();
    return 0;
  }
}

LRESULT TWinControl::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp) {
  if (systemProc_) return CallWindowProcA(systemProc_, handle_, msg, wp, lp);
  return DefWindowProcA(handle_, msg, wp, lp);
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Notifications go back to the control that sent them.
  switch (msg) {
    case WM_SETCURSOR:
      // LOWORD(lp) is the hit-test code, so the cursor is set only over the client area; all other
      // areas get the default cursor.
      if (clientCursor_ && LOWORD(lp) == HTCLIENT) {
        ::SetCursor(clientCursor_);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (lp) {
        TWinControl* child = FromHandle(reinterpret_cast<HWND>(lp));
        // lp is zero for menu and accelerator commands, so those are not passed on. The check
        // child != this stops a window from passing its own message back to itself.
        if (child && child != this && child->CommandNotifyId(HIWORD(wp), LOWORD(wp))) return 0;
      }
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (lp) {
        TWinControl* child = FromHandle(reinterpret_cast<HWND>(lp));
        if (child && child != this && child->ScrollNotify(LOWORD(wp))) return 0;
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      TWinControl* child = FromHandle(header->hwndFrom);
      LRESULT result = 0;
      if (child && child != this && child->Notify(*header, result)) return result;
      break;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      // Menus have no window to look up, so only control items are passed on.
      TWinControl* child = item->CtlType == ODT_MENU ? nullptr : FromHandle(item->hwndItem);
      if (child && child->DrawItem(*item)) return TRUE;
      break;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (item->CtlType != ODT_MENU) {
        // MEASUREITEMSTRUCT carries no window handle, so the child is found among this window's
        // children by its control id.
        TWinControl* child = FromHandle(GetDlgItem(handle_, static_cast<int>(item->CtlID)));
        if (child && child->MeasureItem(*item)) return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return DefaultHandler(msg, wp, lp);
}

std::string TWinControl::Text() const {
  if (!handle_) return {};
  int n = GetWindowTextLengthA(handle_);
  // One extra byte leaves room for the terminator. The result is then cut to the count actually
  // copied, which can be smaller than the reported length, or 0 on failure.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = GetWindowTextA(handle_, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return s;
}

void TWinControl::SetText(const std::string& text) {
  if (handle_) SetWindowTextA(handle_, text.c_str());
}

bool TWinControl::Enabled() const { return handle_ && IsWindowEnabled(handle_); }
void TWinControl::SetEnabled(bool enabled) {
  if (handle_) EnableWindow(handle_, enabled);
}

bool TWinControl::Visible() const {
  // Reads only this window's own WS_VISIBLE flag; a hidden parent still leaves it true.
  return handle_ && (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}
void TWinControl::SetVisible(bool visible) {
  if (handle_) ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

bool TWinControl::TabStop() const {
  return handle_ && (GetWindowLongA(handle_, GWL_STYLE) & WS_TABSTOP) != 0;
}

bool TWinControl::CanFocus() const {
  // The walk follows parent_ up to the top-level window; any hidden or disabled window on the way
  // makes the result false.
  for (const TWinControl* c = this; c; c = c->parent_)
    if (!c->Visible() || !c->Enabled()) return false;
  return handle_ != nullptr;
}

void TWinControl::SetFocus() {
  if (handle_) ::SetFocus(handle_);
}

bool TWinControl::Focused() const {
  HWND f = GetFocus();
  return handle_ && f && (f == handle_ || IsChild(handle_, f));
}

RECT TWinControl::BoundsRect() const {
  RECT r{};
  if (!handle_) return r;
  GetWindowRect(handle_, &r);
  HWND parent = GetParent(handle_);
  // Two points convert the whole rectangle in place; only child windows are converted, and all
  // others stay in screen coordinates.
  if (parent && (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int TWinControl::Width() const {
  RECT r = BoundsRect();
  return r.right - r.left;
}

int TWinControl::Height() const {
  RECT r = BoundsRect();
  return r.bottom - r.top;
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  if (handle_) SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TWinControl::ClientWidth() const {
  RECT r{};
  if (handle_) GetClientRect(handle_, &r);
  // A client rectangle always starts at 0,0, so right is the width; the result is 0 when there is
  // no handle.
  return r.right;
}

int TWinControl::ClientHeight() const {
  RECT r{};
  if (handle_) GetClientRect(handle_, &r);
  return r.bottom;
}

}  // namespace sievra

namespace sievra {

std::string SysErrorText(DWORD Code) {
  char* buf = nullptr;
  // The system allocates the buffer; LocalFree must release it.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, Code, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text.assign(buf, n);
  if (buf) LocalFree(buf);
  // Trailing CR, LF, spaces and periods are stripped so that exactly one period is added: "Access
  // is denied.\r\n" becomes "Access is denied."; a code with no text gives, for 5, "Error 5.".
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "Error " + std::to_string(Code);
  return text + ".";
}

TUpdateScope::TUpdateScope(TWinControl& Control)
    // A hidden control paints nothing, and WM_SETREDRAW would show it; one
    // whose form is not shown yet still updates its scroll bars per item.
    : handle_(Control.Handle() && (GetWindowLongA(Control.Handle(), GWL_STYLE) & WS_VISIBLE) ? Control.Handle()
                                                                                            : nullptr) {
  if (handle_) SendMessageA(handle_, WM_SETREDRAW, FALSE, 0);
}

TUpdateScope::~TUpdateScope() {
  // IsWindow covers a control whose window was destroyed while the scope was open.
  if (!handle_ || !IsWindow(handle_)) return;
  SendMessageA(handle_, WM_SETREDRAW, TRUE, 0);
  // RDW_FRAME repaints the non-client area, including scroll bars, and RDW_ALLCHILDREN repaints
  // the children as well.
  RedrawWindow(handle_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace sievra
