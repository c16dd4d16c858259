/*
 * Lays out the friend dialog by hand and loads a TFriendEditor from a message's addresses or from
 * the friend being edited. The radio buttons route type changes through ChooseType, which lets the
 * editor convert the typed text. On OK, CloseQuery reads the shown type, asks the editor to check
 * the address, and keeps the dialog open with a warning or message for any result other than Ok.
 */
#include "app/DlgVenner.h"

#include "app/Boxes.h"
#include "app/DlgLayout.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/SvcString.h"

namespace sievra {

namespace {
constexpr int kGroupWidth = 260;
// Below this point sits only the Message group, so without a message the client area ends here.
constexpr int kMessageTop = 148;  // the dialog ends here without a message
constexpr int kFullHeight = 200;
}  // namespace

TDlgVenner::TDlgVenner(TFriendFilter& Friend, const TDlgVennerArgs& Args)
    : TForm(DialogArgs("Friend Properties", 370, 240, Args.Owner)), friend_(Friend), args_(Args) {
  // The client height is 200 with a message and 148 without, which cuts the Message group off the
  // window.
  SetBounds(Left(), Top(), Width(), OuterHeight(Handle(), Args.MessagePresent ? kFullHeight : kMessageTop));
  grpType.reset(new TGroupBox(*this, At(8, 6, kGroupWidth, 84, "Address type")));
  TRadioButtonArgs r;
  // Only the TControlArgs part is overwritten, so Group stays as last set: true starts the radio
  // group on the first button, and false carries over to the third.
  static_cast<TControlArgs&>(r) = At(20, 24, kGroupWidth - 24, 18, "&Single e-mail address");
  r.Group = true;
  rbUser = std::make_unique<TRadioButton>(*this, r);
  static_cast<TControlArgs&>(r) = At(20, 44, kGroupWidth - 24, 18, "&All users at a domain");
  r.Group = false;
  rbDomain = std::make_unique<TRadioButton>(*this, r);
  static_cast<TControlArgs&>(r) = At(20, 64, kGroupWidth - 24, 18, "&Mailing list");
  rbMailingList = std::make_unique<TRadioButton>(*this, r);
  grpAddress.reset(new TGroupBox(*this, At(8, 94, kGroupWidth, 48, "Address")));
  TEditArgs e;
  static_cast<TControlArgs&>(e) = At(18, 112, kGroupWidth - 20, 21);
  e.MaxLength = 50;
  edAddress = std::make_unique<TEdit>(*this, e);
  grpMessage.reset(new TGroupBox(*this, At(8, kMessageTop, kGroupWidth, 44, "Message")));
  chkRescue = std::make_unique<TCheckBox>(
      *this, At(20, kMessageTop + 18, kGroupWidth - 24, 18,
                Args.ExtendedMapi ? "&Restore message automatically" : "&Rescue message automatically"));
  chkRescue->SetChecked(true);
  // Pushing the groups to the back keeps the buttons, edit and check box placed over them on top.
  for (auto* g : {grpType.get(), grpAddress.get(), grpMessage.get()}) g->SendToBack();
  if (!Args.MessagePresent) {
    grpMessage->Hide();
    chkRescue->Hide();
  }
  TButtonArgs ok;
  static_cast<TControlArgs&>(ok) = At(kGroupWidth + 18, 12, 75, 23, "OK");
  ok.Default = true;
  ok.ModalResult = mrOk;
  btnOk = std::make_unique<TButton>(*this, ok);
  TButtonArgs cancel;
  static_cast<TControlArgs&>(cancel) = At(kGroupWidth + 18, 42, 75, 23, "Cancel");
  cancel.Cancel = true;
  cancel.ModalResult = mrCancel;
  btnCancel = std::make_unique<TButton>(*this, cancel);

  // A message supplies its sender and first recipient, and an existing friend supplies its own
  // data; otherwise the editor keeps its defaults.
  if (Args.Message)
    editor_.OpenFromMessage(ExtractEmailAddress(Args.Message->From),
                            ExtractEmailAddress(Args.Message->FirstRecipient()));
  else if (Args.EditExisting)
    editor_.OpenOnFriend(Friend);
  editor_.EditExisting = Args.EditExisting;
  rbUser->SetChecked(editor_.Type == atSingle);
  rbDomain->SetChecked(editor_.Type == atDomain);
  rbMailingList->SetChecked(editor_.Type == atMailingList);
  edAddress->SetText(editor_.EditText());
  rbUser->OnClick = [this] { ChooseType(atSingle); };
  rbDomain->OnClick = [this] { ChooseType(atDomain); };
  rbMailingList->OnClick = [this] { ChooseType(atMailingList); };
  OnShow = [this] {
    CentreOnOwner(*this);
    edAddress->SetFocus();
    edAddress->SetSelection(0, -1);
  };
}

void TDlgVenner::ChooseType(int Type) {
  // Clicking the already chosen type must not convert the text a second time.
  if (Type == editor_.Type) return;
  rbUser->SetChecked(Type == atSingle);
  rbDomain->SetChecked(Type == atDomain);
  rbMailingList->SetChecked(Type == atMailingList);
  // The editor rewrites the current text for the new type.
  edAddress->SetText(editor_.Switch(Type, edAddress->Text()));
}

bool TDlgVenner::CloseQuery(int Result) {
  if (Result != mrOk) return true;
  // The type the buttons show (a keyboard move may pass no click).
  const int shown = rbDomain->Checked() ? atDomain : rbMailingList->Checked() ? atMailingList : atSingle;
  editor_.Type = shown;
  const std::string text = edAddress->Text();
  const TFriendCheck c = editor_.Check(text, args_.Filters, args_.OwnAddress, friend_);
  // The rescue choice is recorded for every result except Blank, including results that keep the
  // dialog open.
  if (c != TFriendCheck::Blank) rescue_ = args_.MessagePresent && chkRescue->Checked();
  if (c == TFriendCheck::Ok) return true;
  // Similar and OwnAddress appear as warnings over WarningOwner, or over this dialog when it is
  // null; every other refusal appears as a plain message box.
  const bool warning = c == TFriendCheck::Similar || c == TFriendCheck::OwnAddress;
  if (warning) {
    ShowWarning(FriendCheckText(c), args_.WarningOwner ? args_.WarningOwner : Handle());
  } else {
    ShowMessageBox(FriendCheckText(c), Handle());
  }
  // Focus returns to the address so that it can be corrected; CanFocus guards against a control
  // that cannot take focus.
  if (edAddress->CanFocus()) edAddress->SetFocus();
  return false;
}

}  // namespace sievra
