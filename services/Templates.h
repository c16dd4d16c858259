// Complaint templates, complaints and error messages, and the list of recent
// complaints. A template is one text file in the complaints folder; a
// complaint (TComplaint) names the recipients written to about one spam
// message and the template each one gets, and builds the outgoing mails from
// the templates; "Recent.lst" keeps the complaints sent lately, one line each.
// Portable.
//
// Complaint mails carry text a spammer wrote and go out on the user's own
// mail session, so everything copied from a spam into a mail or into
// "Recent.lst" has its control characters replaced by blanks, and only valid
// addresses that are not the user's own become recipients. No administrator
// of a domain of the user's own addresses is written to either.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Emails.h"
#include "core/Filters.h"
#include "core/SvcString.h"
#include "rtl/Classes.h"

namespace sievra {

// The one-byte set of complaint recipients.
using TComplainTargets = TComplainSet;
inline constexpr TComplainTargets ctSender = 1;
inline constexpr TComplainTargets ctReplyTo = 2;
inline constexpr TComplainTargets ctAbuse = 4;
inline constexpr TComplainTargets ctPostmaster = 8;
inline constexpr TComplainTargets ctWebmaster = 16;
inline constexpr TComplainTargets ctAdministrators = ctAbuse | ctPostmaster | ctWebmaster;

enum TComplaintState : uint8_t {
  csComplaint = 1,
  csErrorMessage = 2,
};

// The template file format written (shown as "$0232").
inline constexpr int32_t TemplateVersion = 0x0232;
// The file of the recent complaints, in the complaints folder.
inline constexpr const char* RecentComplaintsFile = "Recent.lst";
// How much of the spam's subject a template with InclSubject appends.
inline constexpr size_t SpamSubjectCut = 100;

// ---- helpers ----

// The comma text of the lists in "Recent.lst": entries joined by commas; an
// entry holding a blank, a control character, a comma or a double quote is
// put in double quotes with inner quotes doubled; a list of one empty entry
// is written as two quotes.
std::string ListToCommaText(const TStringList& List);
// Reads such a text into List (cleared first). Unquoted blanks and control
// characters separate entries too; a trailing comma gives an empty entry.
void CommaTextToList(std::string_view Text, TStringList& List);

// Whether Address is one of the user's own addresses. The account list
// installs the test (its accounts' addresses); without one no address is
// the user's own. The user's own addresses never become complaint
// recipients: a spam that forges one must not make the program mail the
// user, or start a loop.
using TOwnAddressTest = std::function<bool(std::string_view Address)>;
void SetOwnAddressTest(TOwnAddressTest Test);
bool IsOwnAddress(std::string_view Address);

// A template name is also its file name without ".txt": not empty, no
// control character, none of \ / : * ? " < > |, not "." or "..", and not a
// device name of the system ("CON", "NUL", "COM1" ...).
bool IsValidTemplateName(std::string_view Name);

// ---- templates ----

class TTemplate {
public:
  TTemplate() = default;

  int32_t Version = 0;  // the file's format version; 0 for the old format
  bool Response = false;
  std::string Name;     // also the file name without ".txt"
  std::string Sender;   // From of the mails; empty: the account's own address
  bool InclSubject = false;
  bool InclHeaders = false;
  bool InclText = true;
  std::string Cc;       // one carbon-copy address, empty for none
  std::string Subject;
  TStringList Text;

  // Name := Name, then reads "<Name>.txt" of the complaints folder; a file
  // older than the current format is written back at once (a failure to do
  // so is logged). Raises when the name is not valid or the file cannot be
  // read. The file name is the template's identity: a "NAME=" line inside
  // the file does not rename it.
  void LoadFromFile(const std::string& Name);
  // Reads a file image (both formats) into the fields other than Name.
  void LoadFromText(std::string_view Data);
  // The file image in the current format (Version is raised first).
  std::string SaveToText();
  // Writes "<Name>.txt" (replacing a file of that name) through a
  // temporary file. Raises when the name is not valid or the file cannot be
  // written.
  void SaveToFile();
  // The path of the template's file.
  std::string FilePath() const;

  // A new mail built from the template for Spam: subject (with the spam's
  // subject appended when InclSubject), sender, Cc and text (with the spam's
  // header lines and text as the flags say). The caller owns it.
  std::unique_ptr<TEmail> BuildMessage(const TEmail& Spam) const;

private:
  std::string path_;  // the file it was read from or last written to
  void LoadFromPath(const std::string& Name, const std::string& Path);
  void WriteTo(const std::string& Path);
  friend class TTemplates;
};

class TTemplates {
public:
  // Loads every template of the complaints folder.
  TTemplates();
  TTemplates(const TTemplates&) = delete;
  TTemplates& operator=(const TTemplates&) = delete;

  // Entry i is the Name of template i.
  TStringList Names;

  size_t Count() const { return items_.size(); }
  TTemplate* GetItem(size_t Index) const { return items_.at(Index).get(); }
  TTemplate* operator[](size_t Index) const { return GetItem(Index); }
  int IndexOf(const TTemplate* Template) const;

  // Frees all templates and loads every "*.txt" of the complaints folder,
  // in name order. A file that cannot be read, or whose name is not a valid
  // template name or repeats one already loaded (ignoring case), is skipped
  // and logged; the others still load.
  void LoadAll();
  // The template of that name (case ignored), or nullptr.
  TTemplate* Find(std::string_view Name) const;
  // Writes the template's file, then takes it into the list. Raises (and
  // leaves Template with the caller) when its name is not valid, is taken
  // by another template or file (case ignored), or the file cannot be
  // written.
  void Add(std::unique_ptr<TTemplate>&& Template);
  // After Template (one of the list) was edited, possibly under a new name:
  // writes the file under the new name first and only then removes the old
  // one. Raises on the same faults as Add; the template then keeps its old
  // name and the old file stays.
  void Update(TTemplate* Template);
  // Deletes the file and frees the template; a name not in the list does
  // nothing. Raises when the file cannot be deleted (the template stays).
  void Delete(std::string_view Name);
  void Clear();

private:
  std::vector<std::unique_ptr<TTemplate>> items_;
  void CheckNewName(const std::string& Name, int Except) const;
};

// The templates of the program once the start-up made them; nullptr
// before. Not owned. TComplaint::BuildMessages without a list uses them.
TTemplates* ProgramTemplates();
void SetProgramTemplates(TTemplates* Templates);

// ---- complaints ----

class TComplaint {
public:
  TComplaint();
  // Unloads the spam's text when it can be loaded again from its file.
  ~TComplaint();
  TComplaint(const TComplaint&) = delete;
  TComplaint& operator=(const TComplaint&) = delete;

  TComplaintState State = csComplaint;
  TDateTime Created = 0;
  std::string Subject;  // the spam's subject, control characters blanked
  TStringList Domains;
  TStringList AdminRecipients;
  TStringList UserRecipients;
  TStringList FoundIn;  // where each user recipient was found (Analyse)
  TStringList OtherRecipients;
  TStringList AdminTemplates, UserTemplates, OtherTemplates;
  TEmail* Spam = nullptr;  // not owned
  TComplainTargets Options = 0;
  const TFilter* Filter = nullptr;

  // Remembers the message, takes its subject and loads its text when it is
  // not in memory.
  void SetMessage(TEmail* Spam);
  // Recipients for a complaint: Options := the filter's recipients, or the
  // setting ComplainAddr; the sender's addresses and domain, then the
  // administrators of that domain. Administrators get the template of
  // setting AdminComplaint, users that of UserComplaint.
  void PrepareComplaint(const TFilter* Filter);
  // The same for an error message (State 2, setting RemoveAddr); every
  // recipient gets the template of setting RemoveComplaint.
  void PrepareErrorMessage(const TFilter* Filter);
  // Fills the lists for the complaint dialog: the addresses of the address
  // headers, the hosts of the Received lines, and the addresses and link
  // domains of the text; the user's own domains are left out.
  void Analyse();
  // Appends one mail per recipient whose template exists to List (the
  // account's outgoing queue); each mail keeps the spam's Id. Recipients that
  // are not valid addresses, and user or administrator recipients that are
  // the user's own, get no mail; neither do recipients whose template is
  // missing (logged). Without Templates the program's templates are used.
  void BuildMessages(TEmailList& List);
  void BuildMessages(TEmailList& List, const TTemplates& Templates);

  // The "Recent.lst" line of the complaint, and back (both line formats).
  std::string SaveToString() const;
  void LoadFromString(std::string_view Line);

  // The decimal value of the "X-Sievra-AutoReply" line of the mails.
  std::string AutoReplyValue() const;

private:
  void Prepare(const TFilter* Filter, TComplainTargets Options);
  void AddUserAddress(const std::string& Address);
  void BuildPair(TEmailList& List, const TTemplates& Templates, const TStringList& Recipients,
                 const TStringList& TemplateNames, bool SkipOwn);
};

// Rewrites a "Recent.lst" line of the old 11-field form (first field
// without ".") as a line of the current form; other lines are returned
// unchanged.
std::string ConvertOldRecentLine(std::string_view Line);

// ---- recent complaints ----

// One "Recent.lst" line per complaint, newest first. Holds lines only while
// the complaint dialog is open.
class TRecentComplaints : public TStringList {
public:
  // MaxCount from the setting NumRecentComplaints.
  TRecentComplaints();
  ~TRecentComplaints();
  TRecentComplaints(const TRecentComplaints&) = delete;
  TRecentComplaints& operator=(const TRecentComplaints&) = delete;

  int32_t MaxCount = 50;
  TComplaint Complaint;  // GetComplaint parses into it
  std::string FileName = RecentComplaintsFile;
  bool Modified = false;

  // Reads the file and converts lines of the old form (saving the file when
  // any was converted). A missing file gives an empty list and a fresh
  // empty file; a file that exists but cannot be read is left alone and
  // logged, the list stays empty, and saving is refused until a later load
  // succeeds, so the file is never overwritten by what was not read.
  void Load();
  // The lines of Data, as Load takes the file's contents (empty lines
  // dropped, old lines converted); true when a line was converted.
  bool LoadFromText(std::string_view Data);
  // Writes the file through a temporary file; Modified := false. False
  // (logged) when the file could not be written or saving is refused.
  bool Save();
  // Saves when Modified, then empties the list.
  void Release();
  // Inserts the complaint's line at the top and drops the oldest lines
  // beyond MaxCount. A list that was not loaded is loaded first, so the
  // file keeps its earlier entries.
  void AddComplaint(const TComplaint& Complaint);
  void RemoveComplaint(int Index);
  void SwapWithFirst(int Index);
  // Parses line Index into Complaint; nullptr for an index out of range.
  TComplaint* GetComplaint(int Index);
  std::string FirstUserRecipient(int Index) const;
  // From entry 0, the first entry with one of Addresses among its user
  // recipients (case ignored); Index is the count when none.
  bool FindByUsers(const TStringList& Addresses, int& Index) const;

  std::string FilePath() const;
  bool Loaded() const { return loaded_; }

private:
  bool loaded_ = false;
  bool refused_ = false;  // the file exists but could not be read
};

}  // namespace sievra
