#include "tests/standins/TrayHost.h"

#include <shellapi.h>

#include <cstring>

namespace sievra::test {

namespace {

const char* const kClass = "Shell_TrayWnd";

// Wine 8's shell hands each request over as WM_COPYDATA whose dwData is the
// request code and whose data is a record of its own: the owner window and
// the id, flags and callback message as 32-bit fields, then the tip as 128
// UTF-16 units. Only these leading fields are read; the record is longer.
constexpr size_t kOwnerAt = 0, kIdAt = 4, kTipAt = 16, kTipUnits = 128;

std::string Narrow(const wchar_t* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) ++n;
  if (n == 0) return {};
  int size = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string r(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), &r[0], size, nullptr, nullptr);
  return r;
}

}  // namespace

TTrayHost::TTrayHost(UINT Edge) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &TTrayHost::Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);
  // Shown without taking the focus, as a taskbar sits.
  handle_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClass, "", WS_POPUP, 0, 0, 1, 1,
                            nullptr, nullptr, wc.hInstance, nullptr);
  if (!handle_) return;
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  APPBARDATA abd{};
  abd.cbSize = sizeof abd;
  abd.hWnd = handle_;
  abd.uCallbackMessage = WM_APP + 0x20;
  appBar_ = SHAppBarMessage(ABM_NEW, &abd) != 0;
  SetEdge(Edge);
  ShowWindow(handle_, SW_SHOWNOACTIVATE);
}

void TTrayHost::SetEdge(UINT Edge) {
  if (!handle_) return;
  edge_ = Edge <= ABE_BOTTOM ? Edge : ABE_BOTTOM;
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  RECT r{0, 0, sw, sh};
  switch (edge_) {
    case ABE_LEFT: r.right = Thickness; break;
    case ABE_TOP: r.bottom = Thickness; break;
    case ABE_RIGHT: r.left = sw - Thickness; break;
    default: r.top = sh - Thickness; break;
  }
  // The shell is asked for the place first, as every application bar does.
  if (appBar_) {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    abd.hWnd = handle_;
    abd.uEdge = edge_;
    abd.rc = r;
    SHAppBarMessage(ABM_QUERYPOS, &abd);
    abd.rc = r;
    SHAppBarMessage(ABM_SETPOS, &abd);
  }
  SetWindowPos(handle_, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

TTrayHost::~TTrayHost() {
  if (!handle_) return;
  if (appBar_) {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    abd.hWnd = handle_;
    SHAppBarMessage(ABM_REMOVE, &abd);
  }
  DestroyWindow(handle_);
}

std::vector<TTrayHost::TRecord> TTrayHost::Of(HWND Owner) const {
  std::vector<TRecord> r;
  for (const auto& rec : records_)
    if (rec.Owner == Owner) r.push_back(rec);
  return r;
}

LRESULT CALLBACK TTrayHost::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<TTrayHost*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  if (msg == WM_COPYDATA && self) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cds || !cds->lpData || cds->cbData < kTipAt + kTipUnits * sizeof(wchar_t)) return FALSE;
    const auto* data = static_cast<const unsigned char*>(cds->lpData);
    TRecord rec;
    rec.Code = static_cast<DWORD>(cds->dwData);
    uint32_t owner = 0, id = 0;
    std::memcpy(&owner, data + kOwnerAt, 4);
    std::memcpy(&id, data + kIdAt, 4);
    rec.Owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
    rec.Id = id;
    wchar_t tip[kTipUnits];
    std::memcpy(tip, data + kTipAt, sizeof tip);
    rec.Tip = Narrow(tip, kTipUnits);
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = kTipAt + sizeof tip; i < cds->cbData; ++i) hash = (hash ^ data[i]) * 16777619u;
    rec.Icon = hash;
    self->records_.push_back(rec);
    return TRUE;
  }
  return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace sievra::test
