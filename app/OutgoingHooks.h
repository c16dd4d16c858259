// The account list's hooks of outgoing mail as a dialog found them: kept
// when the dialog binds its own and put back when it lets go. Win32 side
// of the application, but no window in it.
#pragma once
#include "access/AccountList.h"

namespace sievra {

class TSavedOutgoingHooks {
public:
  explicit TSavedOutgoingHooks(TAccountList& List)
      : list_(List),
        login_(List.OnLoginOutgoing),
        logout_(List.OnLogoutOutgoing),
        progress_(List.OnRescueProgress),
        sending_(List.OnSendingMessage),
        sent_(List.OnMessageSent),
        error_(List.OnOutgoingError) {}
  // Puts the kept hooks back, once.
  void Restore() {
    if (restored_) return;
    restored_ = true;
    list_.OnLoginOutgoing = login_;
    list_.OnLogoutOutgoing = logout_;
    list_.OnRescueProgress = progress_;
    list_.OnSendingMessage = sending_;
    list_.OnMessageSent = sent_;
    list_.OnOutgoingError = error_;
  }
  bool Restored() const { return restored_; }

private:
  TAccountList& list_;
  TAccountNotifyEvent login_, logout_;
  TRescueProgressEvent progress_;
  TAccountMailEvent sending_, sent_;
  TAccountErrorEvent error_;
  bool restored_ = false;
};

}  // namespace sievra
