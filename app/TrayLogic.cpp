/*
 * Rebuilds the tray icon stack after a check, on suspension and when the main window closes,
 * working by the tags of TTrayImages. Every change goes through Push, Pop, Remove and
 * ReduceToBase, so blink flags follow the icon's own rules.
 */
#include "app/TrayLogic.h"

namespace sievra {

void UpdateTrayAfterCheck(TTrayIcon& Icon, const TTrayImages& Images, int IconMode, bool IconAcknowledged,
                          bool Suspended, const TTrayRun& Run) {
  // Removing by tag takes the checking icon out even when a suspend icon lies above it.
  Icon.Remove(Images.Checking.Tag);
  // Put back on top at the end.
  Icon.Remove(Images.Suspend.Tag);
  if (!IconAcknowledged) {
    bool spamOnTop = Run.NewSpam > 0;
    // A spam icon left on top by an earlier run survives a run with no new spam: with Normal,
    // NewMail and NewSpam stacked, spamOnTop stays true and the spam icon is pushed back in mode
    // 0.
    if (Icon.TopTag() == Images.NewSpam.Tag && Icon.Count() > 1) {
      spamOnTop = true;
      Icon.Pop();
    }
    if (Run.NewMail == 0 && Run.NewPossible == 0) {
      // When nothing is new but messages or possible spam remain, the earlier icons stay as they
      // are.
      if (!Run.MessagesLeft && !Run.PossibleLeft) Icon.ReduceToBase();
    } else {
      Icon.ReduceToBase();
      if (IconMode == 0) {
        if (Run.NewPossible > 0) {
          // With both new mail and possible spam, the mail icon sits beneath the possible-spam
          // icon, unless spam will go on top.
          if (Run.NewMail > 0 && !spamOnTop) Icon.Push(Images.NewMail);
          Icon.Push(Images.NewPossible);
        } else {
          Icon.Push(Images.NewMail);
        }
      } else if (IconMode == 1) {
        // For example, 5 new mail against 2 possible and 2 spam pushes the mail icon.
        if (Run.NewMail > Run.NewPossible + Run.NewSpam) Icon.Push(Images.NewMail);
      }
      // Blinking applies only above the base.
      if (IconMode != 2 && Icon.Count() > 1) Icon.SetBlink(true);
    }
    if (spamOnTop && IconMode == 0) {
      Icon.Push(Images.NewSpam);
      Icon.SetBlink(true);
    }
  }
  if (Suspended) Icon.Push(Images.Suspend);
}

void ShowSuspended(TTrayIcon& Icon, const TTrayImages& Images, bool Suspended) {
  Icon.Remove(Images.Suspend.Tag);
  if (Suspended) Icon.Push(Images.Suspend);
}

void RestoreTrayIcon(TTrayIcon& Icon, const TTrayImages& Images, int IconMode, bool ResetCountOnClose,
                     bool Suspended, bool MessagesLeft, bool PossibleLeft) {
  Icon.ReduceToBase();
  if (!ResetCountOnClose) {
    if (IconMode == 0) {
      if (PossibleLeft) Icon.Push(Images.NewPossible);
      else if (MessagesLeft) Icon.Push(Images.NewMail);
    } else if (IconMode == 1) {
      if (MessagesLeft) Icon.Push(Images.NewMail);
    }
  }
  if (Suspended) Icon.Push(Images.Suspend);
}

std::string TrayHint(int TopTag, const std::string& ListHint) {
  if (TopTag == 4) return "Sievra is suspended.";
  if (TopTag == 6) return "Sievra is checking e-mail.";
  return ListHint;
}

bool AcknowledgeTrayIcon(TTrayIcon& Icon, bool Suspended, bool Checking) {
  // With exactly two icons the top stays and only stops blinking.
  if (Suspended || Checking) return false;
  if (Icon.Count() > 2) Icon.Pop();
  Icon.SetBlink(false);
  return true;
}

}  // namespace sievra
