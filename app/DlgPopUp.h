// The new-mail notification window: after a check run it lists the
// accounts that found new mail (bold, with their counts) and under each the
// messages it killed and let in, and opens the main window on the account
// chosen. Hooked to the account list's clear, account-checked and run-done
// events. One instance lives from start-up to shutdown. Win32.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winlib/ComCtrls.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"
#include "winlib/Timers.h"

namespace sievra {

class TAccount;
class TAccountList;
class TSettings;

// The state images of the tree (the application window's status images).
inline constexpr int siKilledMessage = 1;
inline constexpr int siFriendMessage = 5;
inline constexpr int siMessage = 6;
inline constexpr int siAccount = 7;
inline constexpr int siPossibleSpamMessage = 8;

class TPopUpDlg : public TForm {
public:
  // Status: the status images (not owned).
  TPopUpDlg(TAccountList& List, TImageList* Status);
  ~TPopUpDlg() override;
  std::string FormName() const override { return "TPopUpDlg"; }

  std::unique_ptr<TTreeView> tvPopup;
  std::unique_ptr<TButton> btnOpen;
  std::unique_ptr<TButton> btnClose;
  TClockTimer tmrClose;

  // Whether the main window is open (then checks add nothing); unassigned: never.
  std::function<bool()> MainWindowOpen;
  // Opens the main window (through the password check).
  std::function<void()> OnOpenMainWindow;

  // A run starts: what each account's folders hold now is not new.
  void RunStarting();
  void AccountChecked(TAccount& Account);
  void RunDone();
  void Clear();
  void btnOpenClick();
  void btnCloseClick();
  // The account node of Description, nullptr when none.
  TTreeView::TNode AccountNode(const std::string& Description) const;

private:
  TAccountList& list_;
  struct TMarks {
    int32_t Inbox = 0, Killed = 0;  // the first id a new message can have
  };
  std::map<int32_t, TMarks> marks_;  // by account id
  std::vector<std::pair<std::string, TTreeView::TNode>> nodes_;
  void Mark(TAccount& Account);
  bool MainOpen() const { return MainWindowOpen && MainWindowOpen(); }
};

// The node text of an account after a check: "Work: 3 messages, one
// possible spam, 2 spams".
std::string PopUpAccountText(const TAccount& Account);

}  // namespace sievra
