// The Inbox ("Live Mail") and Killed ("Killed Mail") pages of the main
// window: a caption, an owner-data list over the current account's folder
// with its sorting and selection, the message's addresses and view, the
// command buttons and the list's and view's menus, the read timer and the
// page commands. The rows come from TMessagePageModel. Win32.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/HTMLViewer2.h"
#include "app/MessagePageLogic.h"
#include "winlib/ComCtrls.h"
#include "winlib/CustomCtrls.h"
#include "winlib/Menus.h"
#include "winlib/Splitter.h"
#include "winlib/StdCtrls.h"
#include "winlib/Timers.h"

namespace sievra {

class TAccount;
class TEmail;
class TEmailList;
class TMainWindow;

// A bold caption strip on the pages' own colour.
class TCaptionPanel : public TCustomControl {
public:
  TCaptionPanel(TWinControl& Parent, const TControlArgs& Args);
  ~TCaptionPanel() override;
  COLORREF Color = 10070188;
  COLORREF BackgroundColor() const override { return Color; }

protected:
  void Paint(HDC Dc, const RECT& Client) override;

private:
  HFONT bold_ = nullptr;
};

class TMessagePg : public TPanel {
public:
  TMessagePg(TWinControl& Parent, TMainWindow& Main, TMessagePageKind Kind);
  ~TMessagePg() override;

  TMessagePageKind Kind() const { return model_.Kind(); }
  TMessagePageModel& Model() { return model_; }

  std::unique_ptr<TCaptionPanel> pnlCaption;
  std::unique_ptr<TListView> lvMessages;  // lvInbox / lvKilled
  std::unique_ptr<TSplitter> splMessages;  // splInbox / splKilled
  std::unique_ptr<TPanel> pnlAddresses;   // pnlInbox / pnlKilled
  std::unique_ptr<TLabel> lblTo, lblToAddress, lblReply, lblReplyAddress;
  std::unique_ptr<THTMLViewer2> htmlView;  // htmlInbox / htmlKilled
  // Shown under the view when the message could not be shown whole.
  std::unique_ptr<TLabel> lblIncomplete;
  std::unique_ptr<TButton> sbAddFilter, sbAddFriend, sbError, sbComplain, sbRescue;
  std::unique_ptr<TCheckBox> sbDetails;  // a push-like toggle
  TPopupMenu puList;                     // puInboxList / puKilledList
  TMenuItem *miMarkAsRead = nullptr, *miMarkAsUnread = nullptr, *miDelete = nullptr, *miSelectAllMsgs = nullptr;
  TPopupMenu puView;  // puInbox / puKilled
  TMenuItem *miCopy = nullptr, *miSelectAll = nullptr, *miRetrieve = nullptr;
  TClockTimer tmrRead{5000};

  // The message of the focused selected row, asked of the model each time:
  // nullptr when nothing is selected or the folder changed under the rows
  // (its messages may be gone).
  TEmail* Current() const;
  // The page's folder in the current account; nullptr without an account.
  TEmailList* Folder() const;

  // ---- what the main window uses ----
  void Reload(bool KeepSelection);
  void OnPageShow();  // the descending order, images, splitter, timer
  void ApplyFont(int Size);
  std::vector<int> SelectedRows() const;
  std::vector<int> SelectedIndexes() const;  // folder indexes, in row order
  int SelCount() const { return lvMessages->SelCount(); }
  void SelectRows(const std::vector<int>& Rows);
  void SelectAllMessages();
  bool ViewFocused() const;
  void DeleteSelected();  // after the main window's confirmation
  void SelectSpam();      // Inbox
  void AddFilter();
  void AddFriend();
  // The current message rescued (or restored) to the current account.
  void RescueCurrentAtOnce();
  void SendError();
  void Complain();
  void Rescue();  // Killed
  void Retrieve();  // Inbox
  // Starts the read timer with the interval the settings give now; stops it
  // when "mark as read" is off.
  void StartReadTimer();
  void ReadTimer();
  void UpdateButtons();
  void ShowCurrentMessage();
  bool DetailsDown() const { return sbDetails->Checked(); }
  // The list's height as the splitter left it (saved at close).
  int ListHeight() const { return listHeight_; }
  std::vector<int32_t> ColumnWidths() const;
  void SetColumnWidths(const std::vector<int32_t>& Widths);
  void Layout();

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TMainWindow& main_;
  TMessagePageModel model_;
  bool updating_ = false;
  bool reloadPosted_ = false;
  static constexpr UINT ReloadStaleMessage = WM_APP + 40;
  void ReloadWhenStale();
  int listHeight_ = 0;
  TImageList marks_, states_;
  HFONT font_ = nullptr;
  int fontSize_ = 8;
  // Measured in the page's font when it is applied.
  int rowHeight_ = 16, buttonColumn_ = 0, buttonHeight_ = 25, labelWidth_ = 48;
  void SelectionChanged();
  // The list's height for Wanted within what the page leaves.
  int FitListHeight(int Wanted) const;
  int AddressHeight() const;
  // The message in the view: raw with its header lines, or decoded; the
  // text grey until it is fetched.
  void ShowView(TEmail& E, bool Details);
  // Shows or hides lblIncomplete after a load of the view.
  void UpdateIncomplete();
  void ListMenu();
  void ViewMenu();
  void SetReadMarks(bool Read);
};

class TInboxPg : public TMessagePg {
public:
  TInboxPg(TWinControl& Parent, TMainWindow& Main) : TMessagePg(Parent, Main, TMessagePageKind::Inbox) {}
};

class TKilledPg : public TMessagePg {
public:
  TKilledPg(TWinControl& Parent, TMainWindow& Main) : TMessagePg(Parent, Main, TMessagePageKind::Killed) {}
};

}  // namespace sievra
