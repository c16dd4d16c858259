/*
 * Keeps mail messages as file pairs named by a ten-digit id, "<id>.hdr" for the header lines and
 * "<id>.txt" for the body, inside a list's folder. TEmail loads, saves and deletes its own pair
 * through its Owner list's folder, and its text may be stored without being in memory (TextState
 * against TextLoaded). TEmailList owns its messages, hands out ids through NextId while skipping
 * any already taken, and on loading a folder can remove what a crash left half-written. A list
 * that is not Persistent empties its folder when given one and deletes its messages' files when
 * destroyed. The program's settings are reached through one global pointer that SetProgramSettings
 * sets.
 */
#include "core/Emails.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "rtl/Exceptions.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

constexpr std::string_view kOwnPrefix = "X-Sievra-";

}  // namespace

void SplitRecipientList(std::string_view value, TStringList& list) {
  list.Clear();
  SplitAddressList(value, [&](std::string_view p) { list.Add(std::string(p)); });
}

namespace {

bool IsTenDigitName(std::string_view stem) {
  return stem.size() == 10 && std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Id of a ten-digit stem; false when it does not fit a signed 32-bit id.
bool StemToId(std::string_view stem, int32_t& id) {
  // Ten digits can exceed INT32_MAX, so the value is built in 64 bits first: "9999999999" is
  // refused.
  int64_t v = 0;
  for (char c : stem) v = v * 10 + (c - '0');
  if (v > INT32_MAX) return false;
  id = static_cast<int32_t>(v);
  return true;
}

std::string IdFileName(int32_t id) { return std::string(1, PathDelim) + TenDigits(id); }

// The text filter type is active in the settings.
bool TextFiltersActive() {
  const TSettings* s = ProgramSettings();
  // Without settings the mask 254 is used; its bit 5 is set, so text filters then count as active.
  uint8_t active = s ? s->ActiveFilters : 254;
  return (active >> 5) & 1;
}

// A path in canonical form for comparing: delimiters unified, and on
// Windows ASCII case folded.
std::string ComparablePath(std::string_view path) {
  std::string p(path);
#if defined(_WIN32)
  for (char& c : p) {
    if (c == '/') c = '\\';
    c = LoCase(c);
  }
#endif
  return p;
}

// Path lies below Folder (which ends with a delimiter) and does not climb
// out of it.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
  // A path no longer than the folder cannot lie below it, and an empty folder accepts nothing.
  if (folder.empty() || path.size() <= folder.size()) return false;
  std::string p = ComparablePath(path), f = ComparablePath(folder);
  if (p.compare(0, f.size(), f) != 0) return false;
  // No ".." component anywhere in the rest.
  std::string rest = p.substr(f.size());
  size_t i = 0;
  // The bound is inclusive so that a last component after a trailing delimiter is still looked at.
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && rest[j] != '/' && rest[j] != '\\') ++j;
    // Only a component exactly ".." climbs out; names like "..a" pass.
    if (rest.compare(i, j - i, "..") == 0 && j - i == 2) return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

namespace {
TSettings* gSettings = nullptr;
}  // namespace

TSettings* ProgramSettings() { return gSettings; }
void SetProgramSettings(TSettings* Settings) { gSettings = Settings; }

std::string TenDigits(int32_t Id) {
  char buf[16];
  // The precision pads with zeros to ten digits: 42 gives "0000000042".
  std::snprintf(buf, sizeof buf, "%.10d", Id);
  return buf;
}

std::string EmailStatusName(int Status) {
  switch (Status) {
    case esNew: return LoadStr(sStatusNew);
    case esChecked: return LoadStr(sStatusChecked);
    case esPossibleSpam: return LoadStr(sStatusPossibleSpam);
    case esSpam: return LoadStr(sStatusSpam);
    case esBounce: return LoadStr(sStatusBounce);
    case esFriend: return LoadStr(sStatusFriend);
    default: return LoadStr(sStatusUnknown);
  }
}

std::string ForwardedValue(std::string_view ForwardToken) {
  std::string value = "Y";
  // The token "abc" gives "Y abc"; without a token the value is just "Y".
  if (!ForwardToken.empty()) value.append(" ").append(ForwardToken);
  return value;
}

int StripIncomingOwnHeaders(THeaders& Headers, std::string_view ForwardToken) {
  const std::string mark = ForwardToken.empty() ? std::string() : ForwardedValue(ForwardToken);
  int removed = 0;
  // Walked from the end so a deletion never shifts a line not yet visited.
  for (size_t i = Headers.Count(); i-- > 0;) {
    const std::string& line = Headers[i];
    if (!StartsText(kOwnPrefix, line)) continue;
    // Only the secret tells the program's own rescue mark from a forgery.
    if (!mark.empty() && SameText(Trim(Headers.GetName(static_cast<int>(i))), hnForwarded) &&
        Headers.ValueView(static_cast<int>(i)) == mark)
      continue;
    Headers.Delete(i);
    ++removed;
  }
  // Kinds is reset only when some line was removed.
  if (removed) Headers.Kinds = 0;
  return removed;
}

// ---- TEmail ----

void TEmail::LoadFromFile(const std::string& BaseName, std::optional<bool> HasText) {
  std::string stem = ExtractFileName(BaseName);
  // The stem must be one to ten digits that fit a signed 32-bit id; StemToId stores that id in Id
  // on the way.
  if (stem.empty() || stem.size() > 10 ||
      !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }) || !StemToId(stem, Id))
    throw Exception(Format(LoadStr(sNotAMessageFile).c_str(), stem.c_str()));
  Headers.Clear();
  Headers.Kinds = 0;
  TStringList lines;
  if (!lines.LoadFromFile(BaseName + ".hdr"))
    throw Exception(Format(LoadStr(sUnableToReadMessage).c_str(), (BaseName + ".hdr").c_str()));
  for (auto& l : lines) Headers.Add(std::move(l));
  ParseHeaderFields();
  Uid = Headers.Extract(hnUid);
  Size = SafeStrToInt(Headers.Extract(hnLength));
  int action = SafeStrToInt(Headers.Extract(hnAction));
  // Any number outside 0 to FilterActionCount - 1 falls back to faIgnore.
  Action = action >= 0 && action < FilterActionCount ? static_cast<TFilterAction>(action) : faIgnore;
  Reason = Headers.Extract(hnReason);
  Flags = 0;
  if (Headers.Exists(hnComplained)) Flags |= efComplained;
  Headers.Extract(hnComplained);
  if (Headers.Exists(hnRemove)) Flags |= efRemoveSent;
  Headers.Extract(hnRemove);
  // A caller that already knows whether the text file exists passes it, sparing a file look-up per
  // message.
  TextState = (HasText ? *HasText : FileExists(BaseName + ".txt")) ? tsStored : tsNone;
  TextLoaded = false;
}

void TEmail::ParseHeaderFields() {
  ToList.Clear();
  CcList.Clear();
  SplitRecipientList(Headers.ValueOf("To"), ToList);
  SplitRecipientList(Headers.ValueOf("Cc"), CcList);
  From = Headers.ValueOf("From");
  ReplyTo = Headers.ValueOf("Reply-To");
  Subject = Headers.ValueOf("Subject");
  Date = ParseMailDate(Headers.ValueOf("Date"));
  Read = Headers.Exists(hnRead);
}

std::string TEmail::FileName() const { return IdFileName(Id); }

std::string TEmail::BasePath() const {
  // An empty result means the message has nowhere to be saved; the save methods then raise.
  if (!Owner || Owner->Folder().empty()) return {};
  return Owner->Folder() + FileName();
}

void TEmail::Save(TWaitStep Wait) {
  // The text first: a crash between the two leaves a text without a header,
  // never a header that claims a message whose text is missing.
  SaveText(Wait);
  SaveHeaders(Wait);
}

void TEmail::SaveHeaders(TWaitStep Wait) {
  std::string base = BasePath();
  if (base.empty() || !WriteFileAtomic(base + ".hdr", Headers.Text(), Wait))
    throw Exception(sUnableToSaveMessage);
}

void TEmail::SaveText(TWaitStep Wait) {
  // A message without a text writes no ".txt" at all.
  if (TextState == tsNone) return;
  // A stored body that is not in memory stays as it is: Text then holds
  // nothing or an explanation, never the body.
  if (TextState == tsStored && !TextLoaded) return;
  std::string base = BasePath();
  if (base.empty() || !WriteFileAtomic(base + ".txt", Text.Text(), Wait)) throw Exception(sUnableToSaveMessage);
  TextState = tsStored;
}

void TEmail::LoadText() {
  std::string base = BasePath();
  // Only a text file that was actually read marks the text loaded; every other case falls through
  // to the explanation below.
  if (TextState != tsNone && !base.empty() && FileExists(base + ".txt") && Text.LoadFromFile(base + ".txt")) {
    TextLoaded = true;
    return;
  }
  std::string s;
  if (TextFiltersActive())
    s = LoadStr(sTextTooLarge) + "\r\r" + LoadStr(sTextNotProcessed) + "\r\r" + LoadStr(sTextAdjustSkip) + "\r\r" +
        LoadStr(sTextRetrieveNow);
  else
    s = LoadStr(sTextFilteringOff) + "\r\r" + LoadStr(sTextNotProcessed) + "\r\r" + LoadStr(sTextEnableFiltering) +
        "\r\r" + LoadStr(sTextRetrieveNow);
  Text.SetText(s);
  // The explanation is not the body, so SaveText will not write it over a stored text.
  TextLoaded = false;
}

void TEmail::UnloadText() {
  // The room of the lines goes too: emptied, a large text's would stay
  // held by every message of a long listing.
  std::vector<std::string>().swap(Text.Items());
  TextLoaded = false;
}

void TEmail::ReloadHeaders() {
  std::string base = BasePath();
  TStringList lines;
  if (base.empty() || !lines.LoadFromFile(base + ".hdr"))
    throw Exception(Format(LoadStr(sUnableToReadMessage).c_str(), (base + ".hdr").c_str()));
  Headers.Clear();
  Headers.Kinds = 0;
  // The lines are taken whole from the file, with no field parsing, so the program's own lines
  // come back too.
  for (auto& l : lines) Headers.Add(std::move(l));
}

void TEmail::StripOwnHeaders() {
  for (std::string_view name : {hnUid, hnLength, hnAction, hnReason, hnComplained, hnRemove, hnRead}) {
    int i = Headers.IndexOfName(name);
    if (i >= 0) Headers.Delete(static_cast<size_t>(i));
  }
  Headers.Kinds = 0;
}

void TEmail::SetRead(bool Value) {
  // An unchanged mark writes nothing.
  if (Value == Read) return;
  // The header file is reread so that the rewrite keeps the program's own lines, which are
  // stripped again after saving.
  ReloadHeaders();
  if (Value) {
    if (!Headers.Exists(hnRead)) Headers.Add(std::string(hnRead) + ": Y");
  } else {
    Headers.RemoveAll(hnRead);
  }
  SaveHeaders();
  StripOwnHeaders();
  Read = Value;
}

void TEmail::SetFlags(uint8_t Value) {
  // Only the in-memory headers change here; nothing is written until the headers are saved.
  Flags = Value;
  Headers.RemoveAll(hnComplained);
  if (Value & efComplained) Headers.Add(std::string(hnComplained) + ": Y");
  Headers.RemoveAll(hnRemove);
  if (Value & efRemoveSent) Headers.Add(std::string(hnRemove) + ": Y");
}

void TEmail::DeleteFiles(const std::string& BaseName) {
  RemoveFile(BaseName + ".hdr");
  RemoveFile(BaseName + ".txt");
}

void TEmail::DeleteAttachments() {
  if (!Owner || Owner->Folder().empty()) return;
  // The account's folder holds its Inbox and Killed folders and the saved
  // copies; nothing outside it is ever ours to delete.
  std::string accountFolder = ExtractFilePath(Owner->Folder());
  std::string name = std::string(hnAttachment);
  // Visits each line that IndexOfName and IndexOfFrom find for the name, stopping when -1 comes
  // back.
  for (int i = Headers.IndexOfName(name); i >= 0; i = Headers.IndexOfFrom(name, i - 1)) {
    std::string path = Headers.GetValue(i);
    // A path outside the account folder, or one climbing out with "..", is only logged, never
    // removed.
    if (IsInsideFolder(path, accountFolder))
      RemoveFile(path);
    else
      LogFile().Add("Not deleting attachment outside the account folder: " + path);
  }
}

TStringList TEmail::DecodedText(bool& IsHtml, std::string* HtmlCharset) const {
  IsHtml = false;
  if (HtmlCharset) HtmlCharset->clear();
  TStringList lines = Text;
  // Without a loaded text or a MIME header the raw lines come back and IsHtml stays false.
  if (!TextLoaded || !TDeMIME::IsMime(Headers)) return lines;
  TDeMIME mime;
  mime.Decode(Headers, lines);
  IsHtml = mime.IsHtml;
  if (HtmlCharset && IsHtml) *HtmlCharset = mime.HtmlCharset;
  return lines;
}

std::unique_ptr<TEmail> TEmail::DecodedCopy() const {
  // Owner is not copied, so the copy has no BasePath and cannot be saved or deleted through its
  // own methods.
  auto c = std::make_unique<TEmail>();
  c->Id = Id;
  c->Status = Status;
  c->Size = Size;
  c->Read = Read;
  c->LastSeen = LastSeen;
  c->Uid = Uid;
  c->From = From;
  c->ToList = ToList;
  c->CcList = CcList;
  c->ReplyTo = ReplyTo;
  c->Subject = Subject;
  c->Date = Date;
  c->Headers = Headers;
  bool html = false;
  // The copy holds the decoded text, not the stored raw lines.
  c->Text = DecodedText(html);
  c->Extra = Extra;
  c->Flags = Flags;
  c->TextState = TextState;
  c->TextLoaded = TextLoaded;
  c->Action = Action;
  c->Reason = Reason;
  return c;
}

std::string TEmail::DateText() const {
  // A date of zero counts as no date and gives an empty text.
  if (Date == 0) return {};
  return FormatDateTime(FormatSettings().ShortDateFormat, Date) + " " +
         FormatDateTime(FormatSettings().ShortTimeFormat, Date);
}

std::string TEmail::FirstRecipient() const { return ToList.Empty() ? std::string() : ToList[0]; }

// ---- TEmailList ----

TEmailList::~TEmailList() {
  // A list that is not Persistent leaves no files behind.
  if (!Persistent) {
    for (size_t i = items_.size(); i-- > 0;) {
      std::string base = items_[i]->BasePath();
      if (!base.empty()) TEmail::DeleteFiles(base);
    }
  }
  items_.clear();
  ++changes_;
}

void TEmailList::SetFolder(const std::string& Value) {
  std::string v = ExcludeTrailingPathDelimiter(Value);
  // Setting the same folder again, with or without a trailing delimiter, does nothing.
  if (v == folder_) return;
  folder_ = v;
  if (Persistent) {
    Clear();
    LoadFolder();
  } else {
    // A list that is not Persistent starts from an empty folder: every file already there is
    // removed.
    ClearFolder();
  }
}

void TEmailList::LoadFolder() {
  if (folder_.empty()) return;
  // One listing says which texts exist, rather than a look-up per message.
  std::vector<std::string> names;
  std::set<std::string> texts, headers;
  std::map<std::string, std::string> textNames;  // by upper-cased stem
  std::vector<std::string> leftovers, headerOnly;
  for (const std::string& name : ListFiles(folder_, "*")) {
    // The extension starts at the first dot, so "a.b.hdr" is taken as ".b.hdr" and is not read as
    // a header.
    const size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    const std::string ext = name.substr(dot);
    if (SameText(ext, ".hdr")) {
      names.push_back(name);
      // Stems are compared upper-cased so that case differences in file names still pair a header
      // with its text.
      headers.insert(UpperCase(name.substr(0, dot)));
    } else if (SameText(ext, ".txt")) {
      texts.insert(UpperCase(name.substr(0, dot)));
      textNames[UpperCase(name.substr(0, dot))] = name;
    } else if (WholePairsOnly && name.size() > 4 && SameText(name.substr(name.size() - 4), ".tmp")) {
      leftovers.push_back(name);
    }
  }
  if (WholePairsOnly) {
    // What a crash left half-written: temporary files, a header whose text
    // never came, a text whose header never came.
    for (const auto& [stem, name] : textNames)
      if (!headers.count(stem) && IsTenDigitName(stem)) leftovers.push_back(name);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) {
                                 const std::string stem = name.substr(0, name.find('.'));
                                 if (!IsTenDigitName(stem) || !SameText(name.substr(stem.size()), ".hdr") ||
                                     texts.count(UpperCase(stem)))
                                   return false;
                                 headerOnly.push_back(name);
                                 leftovers.push_back(name);
                                 return true;
                               }),
                names.end());
    // A header whose text never came may name the attachment copy it was
    // written with: that goes too, by the name the header holds.
    for (const std::string& name : headerOnly) {
      TEmail half;
      half.Owner = this;
      try {
        // The attachment lines must be read before the header file goes in the removal pass below.
        half.LoadFromFile(JoinPath(folder_, name.substr(0, name.find('.'))), false);
        half.DeleteAttachments();
      } catch (const std::exception& e) {
        LogFile().Add("Cannot read the incomplete message file " + JoinPath(folder_, name) + ": " + e.what());
      }
    }
    for (const std::string& name : leftovers) {
      LogFile().Add("Removing an incomplete message file " + JoinPath(folder_, name));
      RemoveFile(JoinPath(folder_, name));
    }
  }
  // Ten-digit names sort the same as their ids, so messages are appended in ascending id order.
  std::sort(names.begin(), names.end());
  int64_t highest = 0;
  for (const std::string& name : names) {
    std::string stem = name.substr(0, name.find('.'));
    int32_t id = 0;
    // A stem that fails here is skipped, never removed.
    if (!IsTenDigitName(stem) || !SameText(name.substr(stem.size()), ".hdr") || !StemToId(stem, id)) {
      LogFile().Add("Skipping stray message file " + JoinPath(folder_, name));
      continue;
    }
    auto email = std::make_unique<TEmail>();
    email->Owner = this;
    try {
      email->LoadFromFile(folder_ + IdFileName(id), texts.count(UpperCase(stem)) > 0);
    } catch (const std::exception& e) {
      LogFile().Add("Skipping message file " + JoinPath(folder_, name) + ": " + e.what());
      continue;
    }
    highest = std::max<int64_t>(highest, email->Id);
    highestId_ = std::max(highestId_, email->Id);
    items_.push_back(std::move(email));
    ++changes_;
  }
  // A lagging NextId (a crash before it was stored) must never make a new
  // message overwrite a stored one.
  if (highest + 1 > NextId && highest < INT32_MAX) NextId = static_cast<int32_t>(highest + 1);
}

void TEmailList::ClearFolder() {
  if (folder_.empty()) return;
  // Removes every file of the folder, message or not.
  for (const std::string& name : ListFiles(folder_, "*")) RemoveFile(JoinPath(folder_, name));
}

int TEmailList::IndexOf(const TEmail* Email) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Email) return static_cast<int>(i);
  return -1;
}

void TEmailList::Clear() {
  items_.clear();
  ++changes_;
}

void TEmailList::SkipUsedIds() {
  if (folder_.empty()) return;
  // Stops on the first id with neither file on disk nor a message in the list; INT32_MAX itself is
  // never skipped past.
  while (NextId < INT32_MAX) {
    std::string base = folder_ + IdFileName(NextId);
    // Only an id at or below the highest one handed out can be in the list.
    if (!FileExists(base + ".hdr") && !FileExists(base + ".txt") && (NextId > highestId_ || !FindById(NextId))) break;
    ++NextId;
  }
}

int TEmailList::Add(std::unique_ptr<TEmail> Email) {
  SkipUsedIds();
  // Any id the message had is replaced by the list's next free one.
  Email->Id = NextId;
  highestId_ = std::max(highestId_, NextId);
  Email->Owner = this;
  items_.push_back(std::move(Email));
  ++changes_;
  ++NextId;
  return static_cast<int>(items_.size()) - 1;
}

std::string TEmailList::NextFileName() const { return IdFileName(NextId); }

std::unique_ptr<TEmail> TEmailList::Release(size_t Index) {
  // at() raises for an index out of range before anything is removed.
  std::unique_ptr<TEmail> e = std::move(items_.at(Index));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Index));
  ++changes_;
  return e;
}

void TEmailList::Delete(size_t Index) {
  std::unique_ptr<TEmail> e = Release(Index);
  std::string base = e->BasePath();
  // The files of the message go with it; its attachments stay.
  if (!base.empty()) TEmail::DeleteFiles(base);
}

void TEmailList::DeleteMany(const std::vector<int>& Indexes, bool DeleteAttachments) {
  std::vector<int> valid;
  // Indexes out of range and duplicates are dropped, so each message is handled once.
  for (int i : Indexes)
    if (i >= 0 && static_cast<size_t>(i) < items_.size() && std::find(valid.begin(), valid.end(), i) == valid.end())
      valid.push_back(i);
  if (DeleteAttachments)
    for (size_t k = valid.size(); k-- > 0;) items_[static_cast<size_t>(valid[k])]->DeleteAttachments();
  for (int i : valid) {
    std::string base = items_[static_cast<size_t>(i)]->BasePath();
    if (!base.empty()) TEmail::DeleteFiles(base);
    // Slots are emptied rather than erased so that the remaining indexes stay valid until the
    // single erase below.
    items_[static_cast<size_t>(i)].reset();
  }
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
  ++changes_;
}

void TEmailList::DeleteAll() {
  LogFile().Add("Deleting all messages");
  // From the end, so each Delete leaves the indexes still to come unchanged.
  for (size_t i = items_.size(); i-- > 0;) Delete(i);
  LogFile().Add("Done deleting all messages");
}

void TEmailList::DeleteOlderThan(TDateTime Time) {
  LogFile().Add("Deleting old messages");
  for (size_t i = items_.size(); i-- > 0;)
    if (items_[i]->LastSeen < Time) Delete(i);
  LogFile().Add("Done deleting old messages");
}

void TEmailList::SaveNew(TWaitStep Wait) {
  LogFile().Add("Saving new messages");
  // By index: Wait may let other work run between the files.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Status == esNew) items_[i]->Save(Wait);
  LogFile().Add("Done saving new messages");
}

void TEmailList::MoveTo(size_t Index, TEmailList& Target) {
  if (&Target == this) return;
  TEmail* email = items_.at(Index).get();
  // The body is read in first so that the save under the new id writes it rather than skipping a
  // text not in memory.
  if (!email->TextLoaded) email->LoadText();
  const std::string oldBase = email->BasePath();
  const int32_t oldId = email->Id;
  std::unique_ptr<TEmail> owned = Release(Index);
  // Target.Add gives the message a new id in the target folder; email stays valid because the
  // object itself only changes owner.
  int at = Target.Add(std::move(owned));
  try {
    email->Save();
  } catch (...) {
    // Nothing was lost: the message goes back where it was.
    std::unique_ptr<TEmail> back = Target.Release(static_cast<size_t>(at));
    // Whatever part of the new pair was written is removed before the message returns under its
    // old id and owner.
    std::string partial = back->BasePath();
    if (!partial.empty()) TEmail::DeleteFiles(partial);
    back->Id = oldId;
    back->Owner = this;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(Index), std::move(back));
    ++changes_;
    throw;
  }
  // The old pair is deleted only after both new files were written.
  if (!oldBase.empty()) TEmail::DeleteFiles(oldBase);
  // The body is dropped from memory again once it sits in the target folder.
  email->UnloadText();
}

int TEmailList::IndexOfUid(std::string_view Uid) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Uid == Uid) return static_cast<int>(i);
  return -1;
}

TEmail* TEmailList::FindById(int32_t Id) const {
  for (const auto& e : items_)
    if (e->Id == Id) return e.get();
  return nullptr;
}

int TEmailList::CountByStatus(TEmailStatus Status) const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [&](const auto& e) { return e->Status == Status; }));
}

void TEmailList::SetReadMany(const std::vector<int>& Indexes, bool Read) {
  for (int i : Indexes)
    if (i >= 0 && static_cast<size_t>(i) < items_.size()) items_[static_cast<size_t>(i)]->SetRead(Read);
}

// at() raises for an index out of range.
void TEmailList::LoadText(size_t Index) { items_.at(Index)->LoadText(); }

}  // namespace sievra
