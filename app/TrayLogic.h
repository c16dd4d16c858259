// How the application window sets the tray icon after a check run, when the
// main window closes, and which tip it shows, as pure rules over the icon
// stack. Portable.
#pragma once
#include <string>

#include "app/TrayIcon.h"

namespace sievra {

// The six tray images by role (Tags 1 to 6).
struct TTrayImages {
  TTrayImage Normal{1, nullptr};
  TTrayImage NewMail{2, nullptr};
  TTrayImage NewPossible{3, nullptr};
  TTrayImage Suspend{4, nullptr};
  TTrayImage NewSpam{5, nullptr};
  TTrayImage Checking{6, nullptr};
};

// What a run brought and what the folders hold now.
struct TTrayRun {
  int NewMail = 0;       // new messages let through by the run
  int NewPossible = 0;   // new possible spam
  int NewSpam = 0;       // spam killed by the run
  bool MessagesLeft = false;  // messages remain in the Inboxes
  bool PossibleLeft = false;  // possible spam remains
};

// After a run: the checking icon taken out wherever it lies (a suspension
// during the run put its icon above it); unless the user acknowledged the
// icon, the stack rebuilt by IconMode (0 all, 1 new mail only, 2 no new-mail
// icons) with new spam on top in mode 0; the suspend icon on top when
// suspended. The tip is set by the caller (TrayHint).
void UpdateTrayAfterCheck(TTrayIcon& Icon, const TTrayImages& Images, int IconMode, bool IconAcknowledged,
                          bool Suspended, const TTrayRun& Run);

// Suspension switched: exactly one suspend icon, on top, while Suspended;
// none otherwise.
void ShowSuspended(TTrayIcon& Icon, const TTrayImages& Images, bool Suspended);

// When the main window closes.
void RestoreTrayIcon(TTrayIcon& Icon, const TTrayImages& Images, int IconMode, bool ResetCountOnClose,
                     bool Suspended, bool MessagesLeft, bool PossibleLeft);

// The tip by the top icon's Tag: 4 suspended, 6 checking, else ListHint.
std::string TrayHint(int TopTag, const std::string& ListHint);

// Left button down on the icon: unless suspended or checking, more than
// two stacked icons lose the top one and blinking stops. True when the
// icon counts as acknowledged.
bool AcknowledgeTrayIcon(TTrayIcon& Icon, bool Suspended, bool Checking);

}  // namespace sievra
