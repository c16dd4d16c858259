// The window base of the class layer. Every window and control is a
// TWinControl: the object owns its window handle, keeps its children in tab
// order, handles its messages in a virtual WndProc and gets back the
// notifications (WM_COMMAND, WM_NOTIFY, owner drawing) that its parent
// receives on its behalf. Controls are created from a struct of arguments.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace sievra {

// A Win32 call failed; the text holds the system's own error text.
class EWin32Error : public Exception {
public:
  using Exception::Exception;
};
// The system's text for a Win32 error code ("Error 87" when it has none).
std::string SysErrorText(DWORD Code);

using TNotifyEvent = std::function<void()>;

// Placement and common state of a new control.
struct TControlArgs {
  int Left = 0;
  int Top = 0;
  int Width = 100;
  int Height = 21;
  std::string Text;
  bool Visible = true;
  bool Enabled = true;
  bool TabStop = true;
  // The window class of a window of this layer's own class; empty for the
  // shared one. Another program finds a window by it.
  std::string WindowClass;
};

class TWinControl {
public:
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;
  virtual ~TWinControl();

  HWND Handle() const { return handle_; }
  bool HandleAllocated() const { return handle_ != nullptr; }
  TWinControl* Parent() const { return parent_; }
  // The object of a window of this layer, nullptr for foreign windows.
  static TWinControl* FromHandle(HWND h);
  // The direct children, in tab order (the order of creation).
  const std::vector<TWinControl*>& Controls() const { return controls_; }

  std::string Text() const;
  void SetText(const std::string& text);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;  // this window's own visible flag
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool TabStop() const;
  // Visible and enabled, together with every parent.
  bool CanFocus() const;
  void SetFocus();
  // This window or one of its children has the keyboard focus.
  bool Focused() const;
  // The mouse cursor over the client area (the hourglass while the window
  // is busy); nullptr gives back the class's own.
  void SetClientCursor(HCURSOR Cursor) { clientCursor_ = Cursor; }
  HCURSOR ClientCursor() const { return clientCursor_; }

  // Bounds in the parent's client coordinates (screen coordinates for a
  // top-level window).
  RECT BoundsRect() const;
  int Left() const { return BoundsRect().left; }
  int Top() const { return BoundsRect().top; }
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;

protected:
  TWinControl() = default;
  // Creates the window of a system class (subclassed) or of this layer's
  // own class (className nullptr); parent nullptr gives a top-level window.
  // A failed creation raises EWin32Error with the system's text.
  void CreateHandle(const char* className, TWinControl* parent, const TControlArgs& args, DWORD style,
                    DWORD exStyle, HWND owner = nullptr);
  void DestroyHandle();

  virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  // The handling the window would get without this object.
  LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);

  // The window is going away (WM_NCDESTROY), before the object lets go of it.
  virtual void OnDestroyHandle() {}
  // Notifications reflected from the parent; true when handled.
  virtual bool CommandNotify(WORD code) { return false; }
  // The same with the command's id (tool bars tell their buttons by it).
  virtual bool CommandNotifyId(WORD code, WORD id) { return CommandNotify(code); }
  virtual bool Notify(NMHDR& header, LRESULT& result) { return false; }
  // WM_HSCROLL or WM_VSCROLL from a bar control (track bar, up-down).
  virtual bool ScrollNotify(WORD code) { return false; }
  virtual bool DrawItem(const DRAWITEMSTRUCT& item) { return false; }
  virtual bool MeasureItem(MEASUREITEMSTRUCT& item) { return false; }

private:
  HWND handle_ = nullptr;
  WNDPROC systemProc_ = nullptr;  // the class procedure of a subclassed control
  TWinControl* parent_ = nullptr;
  std::vector<TWinControl*> controls_;
  bool destroying_ = false;
  HCURSOR clientCursor_ = nullptr;

  void Attach(HWND h);
  void Detach();
  static void RegisterOwnClass(const char* name);
  static LRESULT CALLBACK ClassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK SubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT Dispatch(TWinControl* self, HWND h, UINT msg, WPARAM wp, LPARAM lp);
};

// Stops a control's painting while many items go in (each item would else
// repaint it and its scroll bars); when the scope ends the control paints
// again and is drawn anew, once. This holds too while its form is still
// hidden; a control hidden itself is left alone.
class TUpdateScope {
public:
  explicit TUpdateScope(TWinControl& Control);
  ~TUpdateScope();
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
  HWND handle_;
};

}  // namespace sievra
