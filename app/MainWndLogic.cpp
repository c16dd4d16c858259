/*
 * Pure functions behind the main window. Each one takes plain values (rectangles, account entries,
 * page and selection flags, a key) and returns what the window should show or do, and none of them
 * keeps state between calls.
 */
#include "app/MainWndLogic.h"

#include <algorithm>

#include "rtl/SysUtils.h"

namespace sievra {

TMainPlacement MainWindowPlacement(const TRect& Saved, const TRect& FreeArea, int ScreenWidth) {
  // Sizes are computed in 64 bits so extreme saved coordinates cannot overflow. A free area of
  // zero size counts as 1, so the 16-times test and the default size still work.
  const int64_t freeW = std::max<int64_t>(FreeArea.Width(), 1), freeH = std::max<int64_t>(FreeArea.Height(), 1);
  const int64_t w = int64_t(Saved.Right) - Saved.Left, h = int64_t(Saved.Bottom) - Saved.Top;
  const bool absurd = w <= 0 || h <= 0 || w > 16 * freeW || h > 16 * freeH;
  TRect clipped;
  clipped.Left = std::max(Saved.Left, FreeArea.Left);
  clipped.Top = std::max(Saved.Top, FreeArea.Top);
  clipped.Right = std::min(Saved.Right, FreeArea.Right);
  clipped.Bottom = std::min(Saved.Bottom, FreeArea.Bottom);
  TMainPlacement p;
  // Example: saved {-100,50,700,650} in free area {0,0,1280,1000} is 800 x 600, so it is not
  // absurd, and it opens clipped to {0,50,700,650}.
  if (!absurd && !clipped.IsEmpty()) {
    p.Bounds = clipped;
    return p;
  }
  const bool narrow = ScreenWidth < 801;
  const int32_t dw = static_cast<int32_t>(std::min<int64_t>(narrow ? 560 : 750, freeW));
  const int32_t dh = static_cast<int32_t>(std::min<int64_t>(narrow ? 410 : 650, freeH));
  // The default box sits in the free area's bottom right corner: a 1280-pixel screen with free
  // area {0,0,1280,984} gets {530,334,1280,984}.
  p.Bounds = {FreeArea.Right - dw, FreeArea.Bottom - dh, FreeArea.Right, FreeArea.Bottom};
  p.Default = true;
  return p;
}

std::vector<std::string> AccountComboItems(const std::vector<TAccountEntry>& Accounts) {
  std::vector<std::string> r;
  for (const TAccountEntry& a : Accounts)
    r.push_back(a.NewCount >= 1 ? a.Description + " (" + IntToStr(a.NewCount) + " new)" : a.Description);
  if (r.empty()) r.emplace_back(NoAccountsText);
  return r;
}

int RestoredAccountIndex(int OldIndex, int ItemCount) {
  if (OldIndex < 1 || ItemCount <= 0) return 0;
  // Example: old index 5 with 3 items gives 2.
  if (OldIndex >= ItemCount) return ItemCount - 1;
  return OldIndex;
}

std::optional<int> StepAccount(const std::vector<TAccountEntry>& Accounts, int Current, bool Next, bool Ctrl) {
  const int n = static_cast<int>(Accounts.size());
  if (n == 0 || Current < 0 || Current >= n) return std::nullopt;
  if (!Ctrl) {
    const int to = Current + (Next ? 1 : -1);
    if (to < 0 || to >= n) return std::nullopt;
    return to;
  }
  // The Ctrl scan starts at Current itself, so a current account with new messages keeps the
  // selection. It moves toward higher indexes for next and lower ones for previous, and any
  // nonzero count stops it.
  for (int i = Current; i >= 0 && i < n; i += Next ? 1 : -1)
    if (Accounts[static_cast<size_t>(i)].NewCount != 0) return i;
  return std::nullopt;
}

TToolState ToolButtonStates(const TToolInput& In) {
  TToolState s;
  s.Check = s.CheckAll = In.ActiveAccounts > 0;
  s.SuspendDown = In.Suspended;
  s.Delete = In.Page >= mpKilled && In.Page < MainPageCount && In.PageSelection;
  // Print needs Delete, so it also needs a selection, and it works only on the Killed and Inbox
  // pages. Delete never applies to Settings, index 6.
  s.Print = In.PrinterAvailable && (In.Page == mpKilled || In.Page == mpInbox) && s.Delete;
  s.EmailProgram = In.EmailClientSet;
  return s;
}

std::string SuspendHint(bool Down) { return Down ? "Unsuspend Sievra" : "Suspend Sievra"; }

std::string DeleteQuestion(int Page, int Count) {
  if (Count <= 0) return {};
  std::string q = Count == 1 ? "Are you sure that you want to delete this message?"
                             : "Are you sure that you want to delete these messages?";
  if (Page == mpInbox)
    q += std::string("\r\r") + (Count == 1 ? "The message will be permanently removed from your inbox."
                                           : "The messages will be permanently removed from your inbox.");
  return q;
}

TShortcutAction AltShortcut(char Key) {
  // Only ASCII lower-case letters are folded. An unlisted key gives None with Page -1.
  if (Key >= 'a' && Key <= 'z') Key = static_cast<char>(Key - 'a' + 'A');
  switch (Key) {
    case 'A': return {TShortcut::Page, mpAccounts};
    case 'C': return {TShortcut::Check};
    case 'D': return {TShortcut::Delete};
    case 'E': return {TShortcut::EmailProgram};
    case 'F': return {TShortcut::Page, mpFilters};
    case 'H': return {TShortcut::Help};
    case 'K': return {TShortcut::Page, mpKilled};
    case 'L': return {TShortcut::CheckAll};
    case 'M': return {TShortcut::Page, mpInbox};
    case 'N': return {TShortcut::Suspend};
    case 'P': return {TShortcut::Print};
    case 'R': return {TShortcut::Page, mpFriends};
    case 'T': return {TShortcut::Settings};
    case 'U': return {TShortcut::Page, mpUpdates};
    default: return {};
  }
}

}  // namespace sievra
