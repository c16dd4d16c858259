/*
 * Creates message-only windows whose messages go to a handler function, falling back to
 * DefWindowProcA. The timer clock uses one such window, created lazily: each timer gets a window
 * timer ID, and WM_TIMER with that ID calls the timer's Tick.
 */
#include "winlib/MessageWindow.h"

#include <map>
#include <memory>

#include "winlib/Application.h"
#include "winlib/Boundary.h"
#include "winlib/Controls.h"
#include "winlib/Timers.h"

namespace sievra {

namespace {
const char* const kClassName = "TSievraMessageWindow";

void RegisterMessageClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  // Messages sent during CreateWindowExA reach DefWindowProcA, because Proc is installed only
  // after creation.
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = Application().HInstance();
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);
  registered = true;
}
}  // namespace

TMessageWindow::TMessageWindow(THandler Handler) : handler_(std::move(Handler)) {
  RegisterMessageClass();
  // HWND_MESSAGE makes an invisible window that gets no broadcasts.
  handle_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            Application().HInstance(), nullptr);
  if (!handle_) throw EWin32Error("Cannot create a message window: " + SysErrorText(GetLastError()));
  // Proc finds its object through GWLP_USERDATA, so the pointer is stored before Proc is
  // installed.
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
}

TMessageWindow::~TMessageWindow() {
  if (handle_) {
    // Clearing the pointer first sends the messages of destruction to DefWindowProcA instead of
    // the handler.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

LRESULT CALLBACK TMessageWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<TMessageWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  if (self && self->handler_) {
    LRESULT result = 0;
    bool handled = Guarded([&] { return self->handler_(msg, w, l, result); }, true);
    // The handler returns whether it handled the message; only then does its result replace
    // default processing.
    if (handled) return result;
  }
  return DefWindowProcA(h, msg, w, l);
}

namespace {

// Ticks of the class layer's timers through WM_TIMER of one message window.
class TWin32TimerClock : public ITimerClock {
public:
  void Start(TClockTimer& Timer, unsigned Interval) override {
    // The window is created on the first Start.
    Window();
    UINT_PTR id;
    auto it = ids_.find(&Timer);
    if (it != ids_.end()) {
      // A timer started again keeps its ID, so SetTimer replaces its interval instead of adding a
      // second timer.
      id = it->second;
    } else {
      // IDs count up from 1 and are never reused.
      id = next_++;
      ids_[&Timer] = id;
      timers_[id] = &Timer;
    }
    SetTimer(window_->Handle(), id, Interval, nullptr);
  }
  void Stop(TClockTimer& Timer) override {
    auto it = ids_.find(&Timer);
    if (it == ids_.end()) return;
    if (window_) KillTimer(window_->Handle(), it->second);
    // Erasing both maps makes a WM_TIMER already queued for this ID find nothing and do nothing.
    timers_.erase(it->second);
    ids_.erase(it);
  }

private:
  std::unique_ptr<TMessageWindow> window_;
  std::map<TClockTimer*, UINT_PTR> ids_;
  std::map<UINT_PTR, TClockTimer*> timers_;
  UINT_PTR next_ = 1;

  void Window() {
    if (window_) return;
    window_ = std::make_unique<TMessageWindow>([this](UINT msg, WPARAM w, LPARAM, LRESULT& r) {
      // Any other message returns false and goes to DefWindowProcA.
      if (msg != WM_TIMER) return false;
      auto it = timers_.find(static_cast<UINT_PTR>(w));
      if (it != timers_.end()) it->second->Tick();
      r = 0;
      return true;
    });
  }
};

}  // namespace

void InstallWin32TimerClock() {
  // One clock serves the whole process; calling this again installs the same one.
  static TWin32TimerClock clock;
  SetTimerClock(&clock);
}

}  // namespace sievra
