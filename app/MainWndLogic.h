// The rules of the main window that need no window: where it opens, the
// account selector's items and index, the previous and next account, the
// tool buttons' states per page, the deletion question and the Alt
// shortcuts. The window only moves values between these and its controls.
// Portable.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Types.h"

namespace sievra {

// Page indexes of the main window (the hot buttons' tags; 6 is Settings).
enum TMainPage : int {
  mpKilled = 0,
  mpInbox = 1,
  mpFilters = 2,
  mpFriends = 3,
  mpUpdates = 4,
  mpAccounts = 5,
  mpSettings = 6,
};
inline constexpr int MainPageCount = 6;

// ---- placement ----

// Where the window opens. Default: the size alone is given and the window
// goes into the corner of the free area next to the notification area.
struct TMainPlacement {
  TRect Bounds;
  bool Default = false;
};
// An empty saved rectangle, one wholly outside the free area, or one with an
// absurd size (not positive, or larger than 16 times the free area) gets
// the default size: 560 x 410 on a screen narrower than 801 pixels, else
// 750 x 650, never larger than the free area. Otherwise the part of the
// saved rectangle inside the free area.
TMainPlacement MainWindowPlacement(const TRect& Saved, const TRect& FreeArea, int ScreenWidth);

// ---- account selector ----

struct TAccountEntry {
  std::string Description;
  int NewCount = 0;
};
// One item per active account: its description, with " (N new)" when it
// had new messages at its last check; "(No accounts)" alone when none.
std::vector<std::string> AccountComboItems(const std::vector<TAccountEntry>& Accounts);
inline constexpr const char* NoAccountsText = "(No accounts)";
// The index restored after a refill: 0 when it was below 1, the last item
// when at or past the end, else the old one.
int RestoredAccountIndex(int OldIndex, int ItemCount);
// The position previous/next moves to; Ctrl: from the current position
// itself (down for previous, up for next) the first account with new
// messages. nullopt: the selection stays.
std::optional<int> StepAccount(const std::vector<TAccountEntry>& Accounts, int Current, bool Next, bool Ctrl);

// ---- tool buttons ----

struct TToolInput {
  int Page = mpKilled;
  int ActiveAccounts = 0;
  bool Suspended = false;
  bool PrinterAvailable = false;
  // The current page's list has a selected item (Filters: a filter on the
  // Sender, Subject, Text or Header tab; Updates: a filter of the update).
  bool PageSelection = false;
  bool EmailClientSet = false;
};
struct TToolState {
  bool Check = false, CheckAll = false, SuspendDown = false, Print = false, Delete = false, EmailProgram = false;
};
TToolState ToolButtonStates(const TToolInput& In);
// The suspend button's hint for its state.
std::string SuspendHint(bool Down);

// ---- deleting messages ----

// The question before deleting Count selected messages of the Inbox or
// Killed page; empty when Count is 0.
std::string DeleteQuestion(int Page, int Count);

// ---- Alt shortcuts ----

enum class TShortcut { None, Page, Check, CheckAll, Delete, EmailProgram, Help, Suspend, Print, Settings };
struct TShortcutAction {
  TShortcut Action = TShortcut::None;
  int Page = -1;  // for TShortcut::Page
};
// What Alt + the letter Key (upper or lower case) does.
TShortcutAction AltShortcut(char Key);

}  // namespace sievra
