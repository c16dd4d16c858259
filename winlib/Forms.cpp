#include "winlib/Forms.h"

#include <algorithm>
#include <vector>

#include "winlib/Answerer.h"
#include "winlib/Application.h"
#include "winlib/Boundary.h"

namespace sievra {

TForm::TForm(const TFormArgs& args) {
  DWORD style = WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_CONTROLPARENT | (args.StayOnTop ? WS_EX_TOPMOST : 0);
  const DWORD sysMenu = args.SystemMenu ? WS_SYSMENU : 0;
  switch (args.BorderStyle) {
    case TFormBorderStyle::bsSizeable:
      style |= WS_OVERLAPPEDWINDOW;
      break;
    case TFormBorderStyle::bsDialog:
      style |= WS_POPUP | WS_CAPTION | sysMenu;
      exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case TFormBorderStyle::bsToolWindow:
      style |= WS_POPUP | WS_CAPTION | sysMenu;
      exStyle |= WS_EX_TOOLWINDOW;
      break;
    case TFormBorderStyle::bsNone:
      style |= WS_POPUP;
      break;
    case TFormBorderStyle::bsFrameOnly:
      style |= WS_POPUP | WS_DLGFRAME;
      break;
  }
  CreateHandle(nullptr, nullptr, args, style, exStyle, args.Owner);
}

TForm::~TForm() { DestroyHandle(); }

TForm* TForm::Of(TWinControl& Control) {
  TWinControl* c = &Control;
  while (c->Parent()) c = c->Parent();
  return dynamic_cast<TForm*>(c);
}

void TForm::ShowAndActivate() {
  if (!IsWindowVisible(Handle())) PlaceOverOwner();
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
}

void TForm::Close() {
  if (Handle()) SendMessageA(Handle(), WM_CLOSE, 0, 0);
}

void TForm::CloseModal(int Result) {
  if (!modal_ || Result == mrNone) return;
  if (CloseQuery(Result)) modalResult_ = Result;
}

namespace {

struct TDisabled {
  HWND self;
  std::vector<HWND> windows;
};

// The program's other enabled top-level windows, which a modal form disables.
BOOL CALLBACK DisableOther(HWND h, LPARAM l) {
  auto* d = reinterpret_cast<TDisabled*>(l);
  if (h != d->self && IsWindowVisible(h) && IsWindowEnabled(h)) {
    d->windows.push_back(h);
    EnableWindow(h, FALSE);
  }
  return TRUE;
}

}  // namespace

void TForm::PlaceOverOwner() {
  // A form nothing placed is still at the screen's corner: as a dialog
  // does, it opens centred over the window that owns it, kept on the
  // owner's screen.
  const HWND owner = GetWindow(Handle(), GW_OWNER);
  RECT r{}, o{};
  if (!owner || !IsWindowVisible(owner) || !GetWindowRect(Handle(), &r) || r.left != 0 || r.top != 0 ||
      !GetWindowRect(owner, &o))
    return;
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = o.left + (o.right - o.left - w) / 2, y = o.top + (o.bottom - o.top - h) / 2;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi)) {
    const RECT& a = mi.rcWork;
    x = std::max(static_cast<int>(a.left), std::min(x, static_cast<int>(a.right) - w));
    y = std::max(static_cast<int>(a.top), std::min(y, static_cast<int>(a.bottom) - h));
  }
  SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::ShowModal() {
  if (!Handle() || modal_) return mrCancel;
  modal_ = true;
  modalResult_ = mrNone;
  TDisabled disabled{Handle(), {}};
  // The control that had the keyboard: it gets it back when the form goes.
  const HWND focused = GetFocus();
  const HWND active = ActiveWindowOfThread();
  EnumThreadWindows(GetCurrentThreadId(), &DisableOther, reinterpret_cast<LPARAM>(&disabled));
  // Whatever happens in the loop, the other windows come back, the form
  // goes and the keyboard returns where it was.
  struct TRestore {
    TForm& form;
    TDisabled& d;
    HWND focused;
    HWND active;
    ~TRestore() {
      for (HWND h : d.windows)
        if (IsWindow(h)) EnableWindow(h, TRUE);
      form.modal_ = false;
      if (form.Handle()) {
        ShowWindow(form.Handle(), SW_HIDE);
        if (form.OnHide) Guarded([&] { form.OnHide(); });
      }
      if (active != form.Handle()) ReturnActivation(active);
      // Hiding the form activates its owner but leaves no window with the
      // keyboard: the owner's keys would go nowhere until a click.
      const HWND now = GetFocus();
      if (focused && focused != now && IsWindow(focused) && IsWindowVisible(focused) && IsWindowEnabled(focused) &&
          GetAncestor(focused, GA_ROOT) == GetActiveWindow() && (!now || now == GetActiveWindow()))
        ::SetFocus(focused);
    }
  } restore{*this, disabled, focused, active};
  if (OnBeforeShow) Guarded([&] { OnBeforeShow(); });
  PlaceOverOwner();
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
  if (OnShow) Guarded([&] { OnShow(); });
  // The answerer is asked again after each result the form refused; a
  // hundred refusals in a row end the form as cancelled.
  for (int round = 0; modalResult_ == mrNone && round < 100; ++round) {
    std::optional<int> answer = AnswerModal({FormName(), Caption(), QuestionText(), this});
    if (!answer) break;
    CloseModal(*answer);
    if (round == 99 && modalResult_ == mrNone) modalResult_ = mrCancel;
  }
  while (modalResult_ == mrNone) {
    MSG msg;
    BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1) {
      // The program ends: the quit message goes on to the main loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      modalResult_ = mrCancel;
      break;
    }
    auto& app = Application();
    if (app.OnMessage && Guarded([&] { return app.OnMessage(msg); }, false)) continue;
    if (!IsDialogMessageA(Handle(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (modalResult_ == mrNone && (!Handle() || !IsWindowVisible(Handle()))) modalResult_ = mrCancel;
  }
  return modalResult_;
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (modal_) {
        CloseModal(mrCancel);
        return 0;
      }
      if (!CanClose()) return 0;
      if (OnClose) OnClose();
      Hide();
      if (OnHide) OnHide();
      return 0;
    case DM_GETDEFID:
      if (DefaultButton && DefaultButton->Handle())
        return MAKELRESULT(GetDlgCtrlID(DefaultButton->Handle()), DC_HASDEFID);
      break;
    case WM_COMMAND:
      // Enter and Escape, as the dialog manager reports them.
      if (lp == 0 && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        TWinControl* b = LOWORD(wp) == IDOK ? DefaultButton : CancelButton;
        if (b && b->Handle()) {
          if (b->Enabled()) SendMessageA(b->Handle(), BM_CLICK, 0, 0);
        } else if (LOWORD(wp) == IDCANCEL) {
          Close();
        }
        return 0;
      }
      break;
    default:
      break;
  }
  return TWinControl::WndProc(msg, wp, lp);
}

HWND ActiveWindowOfThread() { return GetActiveWindow(); }

void ReturnActivation(HWND Previous) {
  if (!Previous || !IsWindow(Previous) || !IsWindowVisible(Previous) || !IsWindowEnabled(Previous)) return;
  const HWND front = GetForegroundWindow();
  if (front && GetWindowThreadProcessId(front, nullptr) == GetCurrentThreadId()) return;
  SetForegroundWindow(Previous);
}

}  // namespace sievra
