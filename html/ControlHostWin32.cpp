#include "html/ControlHostWin32.h"

#include <mmsystem.h>

#include <exception>
#include <vector>

namespace sievra {

namespace {

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

const wchar_t kTimerClass[] = L"SievraHtmlTimerWindow";

}  // namespace

// ---- controls ----

TWin32ControlHost::~TWin32ControlHost() {
  for (auto& [id, hwnd] : controls_)
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

TControlId TWin32ControlHost::CreateControl(const std::string& kind, uint32_t style, const TRect& bounds,
                                            const std::u16string& text) {
  if (next_ == 0xFFFF) return 0;  // control ids are 16 bits
  const TControlId id = next_;
  HWND hwnd = CreateWindowExW(0, Wide(kind).c_str(), Wide(text).c_str(), WS_CHILD | style, bounds.Left,
                              bounds.Top, bounds.Width(), bounds.Height(), parent_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr),
                              nullptr);
  if (!hwnd) return 0;
  ++next_;
  controls_[id] = hwnd;
  return id;
}

HWND TWin32ControlHost::Handle(TControlId id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void TWin32ControlHost::DestroyControl(TControlId id) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  if (IsWindow(it->second)) DestroyWindow(it->second);
  controls_.erase(it);
}

void TWin32ControlHost::MoveControl(TControlId id, const TRect& b) {
  if (HWND h = Handle(id)) MoveWindow(h, b.Left, b.Top, b.Width(), b.Height(), TRUE);
}

void TWin32ControlHost::ShowControl(TControlId id, bool visible) {
  if (HWND h = Handle(id)) ShowWindow(h, visible ? SW_SHOW : SW_HIDE);
}

std::u16string TWin32ControlHost::ControlText(TControlId id) {
  HWND h = Handle(id);
  if (!h) return {};
  const int n = GetWindowTextLengthW(h);
  if (n <= 0) return {};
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

// ---- timers ----

TWin32TimerHost::TWin32TimerHost(std::function<void(const std::string&)> onError) : onError_(std::move(onError)) {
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
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

void TWin32TimerHost::StartTimer(uint32_t id, uint32_t intervalMs, std::function<void()> handler) {
  if (!window_ || !handler) return;
  handlers_[id] = std::move(handler);
  SetTimer(window_, id, intervalMs, nullptr);
}

void TWin32TimerHost::StopTimer(uint32_t id) {
  if (window_) KillTimer(window_, id);
  handlers_.erase(id);
}

void TWin32TimerHost::Tick(uint32_t id) {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  // A copy: the handler may stop or restart its own timer.
  std::function<void()> handler = it->second;
  try {
    handler();
  } catch (const std::exception& e) {
    if (onError_) onError_(e.what());
  } catch (...) {
    if (onError_) onError_("unknown error");
  }
}

LRESULT CALLBACK TWin32TimerHost::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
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
