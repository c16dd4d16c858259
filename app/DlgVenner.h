// The friend editor ("Friend Properties"): the address type, the address
// and, when opened from a message, whether the message is rescued (or
// restored) at once. OK checks the address (TFriendEditor) and fills the
// friend; the dialog stays open on any refusal. Win32.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/PgFriendsLogic.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TEmail;
class TFilterList;
class TFriendFilter;

struct TDlgVennerArgs {
  const TEmail* Message = nullptr;  // opened from a message (or none): its addresses
  // The "Message" group with the rescue box: only where the message can be
  // rescued (the Killed page).
  bool MessagePresent = false;
  bool EditExisting = false;
  bool ExtendedMapi = false;  // "&Restore message automatically"
  const TFilterList* Filters = nullptr;
  // Whether an address is one of the user's own accounts'.
  std::function<bool(const std::string&)> OwnAddress;
  HWND Owner = nullptr;
  // The window the two warnings are shown over (the main window).
  HWND WarningOwner = nullptr;
};

class TDlgVenner : public TForm {
public:
  TDlgVenner(TFriendFilter& Friend, const TDlgVennerArgs& Args);
  std::string FormName() const override { return "TDlgVenner"; }

  std::unique_ptr<TGroupBox> grpType, grpAddress, grpMessage;
  std::unique_ptr<TRadioButton> rbUser, rbDomain, rbMailingList;
  std::unique_ptr<TEdit> edAddress;
  std::unique_ptr<TCheckBox> chkRescue;
  std::unique_ptr<TButton> btnOk, btnCancel;

  // The rescue choice (returned for every OK past the blank test).
  bool Rescue() const { return rescue_; }
  const TFriendEditor& Editor() const { return editor_; }
  // Picks an address type as a click on its button does.
  void ChooseType(int Type);

protected:
  bool CloseQuery(int Result) override;

private:
  TFriendFilter& friend_;
  TDlgVennerArgs args_;
  TFriendEditor editor_;
  bool rescue_ = false;
};

}  // namespace sievra
