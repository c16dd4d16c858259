// Stored messages and message folders. A folder is a directory in which
// each message is a pair of files named by a ten-digit id: ".hdr" with the
// header lines (the program's own "X-Sievra-" bookkeeping lines included)
// and ".txt" with the body, when it was fetched. Portable.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Globals.h"
#include "core/Headers.h"
#include "rtl/Platform.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace sievra {

class TEmailList;
class TSettings;

// The program's settings object once the start-up has made it; nullptr
// before (the units then use the settings' defaults). Not owned.
TSettings* ProgramSettings();
void SetProgramSettings(TSettings* Settings);

// The state of a stored message; also the result of a classification.
enum TEmailStatus : int {
  esNew = 0,
  esChecked = 1,
  esPossibleSpam = 2,
  esSpam = 3,
  esBounce = 4,
  esFriend = 5,
};
// "New", "Checked", "Possible spam", "Spam", "Bounce", "Friend";
// "Unknown status" for other values.
std::string EmailStatusName(int Status);

// An id as the ten decimal digits (leading zeros) that name its message
// files, its account's registry key and folders ("%.10d").
std::string TenDigits(int32_t Id);

// Bits of TEmail::Flags.
inline constexpr uint8_t efComplained = 2;  // a complaint was sent
inline constexpr uint8_t efRemoveSent = 4;  // an error message was sent

// TEmail::TextState.
inline constexpr uint8_t tsNone = 0;     // no body stored
inline constexpr uint8_t tsFetched = 1;  // fetched, not yet saved
inline constexpr uint8_t tsStored = 2;   // a ".txt" file exists

// The program's own header lines.
inline constexpr std::string_view hnUid = "X-Sievra-UID";
inline constexpr std::string_view hnLength = "X-Sievra-Length";
inline constexpr std::string_view hnAction = "X-Sievra-Action";
inline constexpr std::string_view hnReason = "X-Sievra-Reason";
inline constexpr std::string_view hnComplained = "X-Sievra-Complained";
inline constexpr std::string_view hnRemove = "X-Sievra-Remove";
inline constexpr std::string_view hnRead = "X-Sievra-Read";
inline constexpr std::string_view hnAttachment = "X-Sievra-Attachment";
inline constexpr std::string_view hnAutoReply = "X-Sievra-AutoReply";
inline constexpr std::string_view hnForwarded = "X-Sievra-Forwarded";
// On a killed copy: the fingerprint of the message's header as listed, by
// which a copy is known again when the fetch rewrote header lines.
inline constexpr std::string_view hnListed = "X-Sievra-Listed";

// The value of the "X-Sievra-Forwarded" line on mail this installation
// rescues: "Y", a blank and ForwardToken (the settings' secret); "Y" alone
// when there is no secret, which no check then takes for the mark.
std::string ForwardedValue(std::string_view ForwardToken);

// Removes from Headers every line whose name begins with "X-Sievra-"
// (ASCII case ignored), except an "X-Sievra-Forwarded" line whose value is
// exactly ForwardedValue(ForwardToken) for a ForwardToken that is not
// empty: that one marks mail the program rescued itself. Lines of that
// kind in mail fetched from a server were written by a stranger: taken as
// bookkeeping they could aim a server delete at another message, name a
// file to delete or exempt spam from every filter. Returns the number of
// lines removed.
int StripIncomingOwnHeaders(THeaders& Headers, std::string_view ForwardToken = {});

// Splits the value of a To or Cc line into its addresses: commas inside
// double quotes, parentheses and angle brackets do not separate; items are
// trimmed, empty ones left out.
void SplitRecipientList(std::string_view Value, TStringList& List);

class TEmail {
public:
  TEmail() = default;
  TEmail(const TEmail&) = delete;
  TEmail& operator=(const TEmail&) = delete;

  int32_t Id = 0;
  TEmailList* Owner = nullptr;
  TEmailStatus Status = esNew;
  int32_t Size = 0;
  bool Read = false;
  TDateTime LastSeen = 0;
  std::string Uid;
  std::string From;
  TStringList ToList;
  TStringList CcList;
  std::string ReplyTo;
  std::string Subject;
  TDateTime Date = 0;
  THeaders Headers;
  TStringList Text;
  TStringList Extra;
  uint8_t Flags = 0;
  uint8_t TextState = tsNone;
  bool TextLoaded = false;
  TFilterAction Action = faIgnore;
  std::string Reason;

  // Loads BaseName + ".hdr" (Id from the file part of BaseName), takes the
  // six bookkeeping lines out of the headers; the body is not loaded.
  // Raises when the name carries no id or the file cannot be read.
  // HasText, when given, says whether the ".txt" exists (known from a
  // listing of the folder), so that it is not asked for by name.
  void LoadFromFile(const std::string& BaseName, std::optional<bool> HasText = std::nullopt);
  // From, To and Cc lists, Reply-To, Subject, Date and the read mark from
  // the header lines.
  void ParseHeaderFields();
  // Writes the ".txt" (when a body is held), then the ".hdr" of its folder,
  // so that a header on disk means its text is there; raises when a file
  // cannot be written. Wait runs while the disk is
  // waited for (WriteFileBytes).
  void Save(TWaitStep Wait = nullptr);
  void SaveHeaders(TWaitStep Wait = nullptr);
  void SaveText(TWaitStep Wait = nullptr);
  // Loads the body, or an explanation when none is stored.
  void LoadText();
  void UnloadText();
  // The ".hdr" file as it is, own lines included.
  void ReloadHeaders();
  // Deletes the last line of each own bookkeeping name.
  void StripOwnHeaders();
  void SetRead(bool Value);
  void SetFlags(uint8_t Value);
  void AssignFlags(uint8_t Value) { Flags = Value; }
  static void DeleteFiles(const std::string& BaseName);
  // Deletes the files named by "X-Sievra-Attachment" lines, last to first,
  // but only those inside the account's own folder (the parent of its
  // folder); a message outside a folder deletes nothing.
  void DeleteAttachments();
  // The body decoded for showing when it is loaded and MIME, else a copy
  // as it is; IsHtml tells whether the body was HTML. The message itself
  // stays as received: its text is what is saved, printed and quoted.
  TStringList DecodedText(bool& IsHtml, std::string* HtmlCharset = nullptr) const;
  // A copy outside any folder (nothing of it can be saved) whose body is
  // the decoded one: what the filters are made from.
  std::unique_ptr<TEmail> DecodedCopy() const;
  std::string DateText() const;
  std::string FirstRecipient() const;
  // The base name: a path delimiter and Id as ten digits.
  std::string FileName() const;
  // The folder's path + FileName(); empty outside a folder.
  std::string BasePath() const;
};

class TEmailList {
public:
  TEmailList() = default;
  explicit TEmailList(bool Persistent) : Persistent(Persistent) {}
  // A non-persistent list deletes its messages' files.
  ~TEmailList();
  TEmailList(const TEmailList&) = delete;
  TEmailList& operator=(const TEmailList&) = delete;

  int32_t NextId = 1;
  bool Persistent = true;
  // Every message of this folder has its text: a header without its ".txt"
  // is a write cut short (by a crash), taken as absent and removed at load
  // together with the folder's ".tmp" leftovers and texts without a header.
  bool WholePairsOnly = false;

  const std::string& Folder() const { return folder_; }
  // A persistent list then loads the folder, a non-persistent one deletes
  // every file in it.
  void SetFolder(const std::string& Value);
  // Loads every "<ten digits>.hdr" of the folder in id order. A file whose
  // name is not a number, or that cannot be read, is skipped and logged.
  // NextId is raised above the highest id found. See WholePairsOnly.
  void LoadFolder();
  void ClearFolder();

  size_t Count() const { return items_.size(); }
  TEmail* GetItem(size_t Index) const { return items_.at(Index).get(); }
  TEmail* operator[](size_t Index) const { return GetItem(Index); }
  int IndexOf(const TEmail* Email) const;
  // Counts every change of the list's members or their order: a view that
  // keeps indexes tells by it that they went stale.
  uint32_t Changes() const { return changes_; }

  // Frees every message, keeps the files.
  void Clear();
  // Takes ownership: Id := NextId (moved past ids whose files exist),
  // Owner := this list. The caller saves. Returns the index.
  int Add(std::unique_ptr<TEmail> Email);
  std::string NextFileName() const;
  // Deletes the message's files and the message.
  void Delete(size_t Index);
  void DeleteMany(const std::vector<int>& Indexes, bool DeleteAttachments);
  void DeleteAll();
  void DeleteOlderThan(TDateTime Time);
  void SaveNew(TWaitStep Wait = nullptr);
  // Moves the message to Target under a new id there: saved in the target
  // before its files here are deleted.
  void MoveTo(size_t Index, TEmailList& Target);
  int IndexOfUid(std::string_view Uid) const;
  TEmail* FindById(int32_t Id) const;
  int CountByStatus(TEmailStatus Status) const;
  void SetReadMany(const std::vector<int>& Indexes, bool Read);
  void LoadText(size_t Index);

private:
  std::vector<std::unique_ptr<TEmail>> items_;
  uint32_t changes_ = 0;
  int32_t highestId_ = 0;  // the highest id an item was loaded or added with
  std::string folder_;
  // Removes the message at Index from the list and hands it over.
  std::unique_ptr<TEmail> Release(size_t Index);
  void SkipUsedIds();
};

}  // namespace sievra
