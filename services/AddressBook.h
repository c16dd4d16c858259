// The importers that fill the Friends list from other programs' address
// books. Each kind finds its books, opens one, reads its e-mail addresses
// into its own lines and hands them to the one shared merge, which adds a
// friend filter (origin "user") per new address and saves the filter list.
//
// This unit holds the kinds whose books are files: the readers of the file
// formats are exposed for tests and fuzzing, the registry is a
// TRegistryStore, and "is this one of the user's own addresses" is a hook,
// so everything here runs natively. The kinds that need an account or a
// library of the system build on TAddressBook in the rooms above.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

namespace sievra {

class TFilterList;
class TRegistryStore;

// ---- readers of the file formats ----
// Each appends the candidate addresses it finds to Out; the merge drops the
// ones that are no valid address.

// Lines that begin with "mail:" in any letter case: the value after the
// attribute and its blanks; "mail::" holds the value in Base64.
void ReadLdifAddresses(std::string_view Text, TStringList& Out);
// Every line after the first, split as comma-separated text (quoted fields
// keep their commas and blanks).
void ReadCsvAddresses(std::string_view Text, TStringList& Out);
// Lines that begin with "alias " in any letter case: their words, split as
// comma-separated text (commas and blanks).
void ReadEudoraAliases(std::string_view Text, TStringList& Out);
// Every line.
void ReadTextLines(std::string_view Text, TStringList& Out);
// A ".pmr" file: a 128-byte head and records of 458 bytes, the address the
// NUL-terminated text at offset 342 of a record (bounded by the record).
// False, nothing added, when the size is not the head plus whole records.
bool ReadPmrAddresses(std::string_view Data, TStringList& Out);
// An "abook.mab" file: every run between "(" and the next ")" that holds
// "@", with everything up to and including its first "=" removed.
void ReadMabAddresses(std::string_view Text, TStringList& Out);

// The MAPI profiles: the sub-key names of the profiles key of the current
// user (Windows NT's key or the older systems' one).
TStringList ListMAPIProfiles(TRegistryStore& Registry, bool WindowsNT = true);

// ---- the importers ----

class TAddressBook : public TStringList {
public:
  TAddressBook() = default;
  virtual ~TAddressBook() = default;
  TAddressBook(const TAddressBook&) = delete;
  TAddressBook& operator=(const TAddressBook&) = delete;

  std::string LibraryName;   // the library the kind needs; empty for none
  TStringList Books;         // the books found by Locate
  std::string Book;          // the chosen one
  std::string Folder;        // the working folder or file name
  TFilterList* Filters = nullptr;
  int32_t Added = 0;
  // Addresses read but not imported because their user part or domain is
  // longer than a filter pattern holds (a cut pattern would never match).
  int32_t TooLong = 0;
  std::string MessageText;
  // Shows a text to the user (the Netscape warning); may be empty.
  std::function<void(const std::string&)> OnMessage;
  // True for an address of one of the user's own accounts (the account
  // list's EmailExists); such an address never becomes a friend.
  std::function<bool(std::string_view)> OwnAddress;

  virtual void GetErrorText(int Code, std::string& Text);
  virtual void Export();
  virtual void Locate();
  virtual void Open();
  virtual void Close();
  virtual void Import();

  // The end of every Import: cleans the lines, adds a friend filter per new
  // address to Filters, saves Filters and clears the lines. False when the
  // filter list could not be saved.
  bool Merge();

protected:
  // Merge, raising "Unable to import the address book." when it fails.
  void MergeOrRaise();
  // The bytes of FileName; raises "Unable to open the address book." when
  // it cannot be read.
  static std::string ReadBook(const std::string& FileName);
  // Merges the friend filters of a filter file image into Filters (the
  // saved Friends list): friend filters only, origin "user" forced, each
  // without a similar filter counted in Added. Then saves Filters.
  void MergeFriendsFile(std::string_view Data);
};

// Eudora: "EUDORA.INI" in the first of SearchFolders that has one (the
// caller puts the installed program's folder first); Books are the
// "Eudora Address Book:" entries of its section "DirectoryServices" and the
// main book "Eudora Nicknames".
class TEudoraAdrBok : public TAddressBook {
public:
  TEudoraAdrBok();
  std::vector<std::string> SearchFolders;
  void Locate() override;
  void Open() override;
  void Import() override;
  // The books an "EUDORA.INI" names, the main book first.
  static std::vector<std::string> BooksOfIni(std::string_view Ini);

private:
  std::string bookFile_;
};

// Pegasus Mail: the mailbox folder from the registry (or Folder when set
// by the caller); Books are its sub-folders that hold a "*.pmr" file.
class TPegasus : public TAddressBook {
public:
  TRegistryStore* Registry = nullptr;
  void Locate() override;
  void Import() override;
};

// What the Netscape versions before 6 need of the system (Win32 fills it):
// from 4.5 on the export library "NABAPI32.DLL", before it the mail program
// itself. Each failing call raises the text the user sees.
class TNabSystem {
public:
  virtual ~TNabSystem() = default;
  // Loads "NABAPI32.DLL" and finds its six entry points.
  virtual void LoadExportLibrary() = 0;
  // Whether "netscape.exe" runs (its library refuses a profile in use).
  virtual bool NetscapeRunning() = 0;
  // NAB_Open for Profile, then NAB_GetDefaultAddressBook; a library error
  // code raises its text (TNAB::ErrorText).
  virtual void OpenProfile(const std::string& Profile) = 0;
  // NAB_ExportLDIFFile of the default address book into File.
  virtual void ExportLDIF(const std::string& File) = 0;
  // NAB_FreeMemory and NAB_Close; never raises.
  virtual void CloseLibrary() = 0;
  // Starts the installed Netscape program with -export and the quoted File
  // and waits (within a time limit) until it ends.
  virtual void RunExport(const std::string& File) = 0;
};

// Netscape Messenger. Version 6 on: the profile folders below UserProfile +
// "\Application Data\Mozilla\Profiles\" (names not beginning with "."),
// the book "abook.mab" in a sub-folder of the first. Before 6 the book is
// exported as LDIF into the program's own "NAB.ldif" in Folder (the working
// folder) by System, read and deleted; Books are the user profiles of the
// registry, the current one first. Version is what the registry names (0
// when none).
class TNAB : public TAddressBook {
public:
  TRegistryStore* Registry = nullptr;
  TNabSystem* System = nullptr;
  std::string UserProfile;  // %USERPROFILE%
  double Version = 0;
  void GetErrorText(int Code, std::string& Text) override;
  void Export() override;
  void Locate() override;
  void Open() override;
  void Close() override;
  void Import() override;
  // The version of a "CurrentVersion" value: the number before the first
  // blank ("4.7 (en)" is 4.7); 0 when there is none.
  static double ParseVersion(std::string_view Value);
  // The text of an error code of the Netscape library.
  static std::string ErrorText(int Code);
  // The warning shown when Netscape runs while its library is used.
  static std::string RunningWarning();

private:
  std::string bookFile_;
  bool libraryOpen_ = false;
  std::string ExportFile() const;
};

// A file the user chose, read by FileType: 1 CSV, 2 LDIF, 3 Eudora, 4 plain
// text, 5 a saved Friends list. Folder is the file's path.
class TTextFile : public TAddressBook {
public:
  int FileType = 1;
  void Import() override;
  // The filter of the file dialog; its index is FileType.
  static const char* const DialogFilter;
};

// The saved Friends list: "Friends.dat" in Folder (the program folder).
class TSievra : public TAddressBook {
public:
  void Import() override;
};

}  // namespace sievra
