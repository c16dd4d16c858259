// Dial-up control: the phone-book entries, dialling one, whether a dial-up
// connection is up, and hanging up the connection this object dialled,
// through the Remote Access Service functions of "RASAPI32.DLL", bound by
// name on first use. Win32.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Classes.h"

namespace sievra {

// Sizes of the service's records as the running system expects them in
// their size fields.
struct TRasRecordSizes {
  uint32_t EntryName = 0;
  uint32_t DialParams = 0;
  uint32_t Connection = 0;
  uint32_t Status = 0;
};
TRasRecordSizes RasRecordSizes(bool isWinNT, bool isWin2000);

// Result codes of the service used here.
inline constexpr int RasErrorNotEnoughMemory = 8;
inline constexpr int RasErrorInvalidHandle = 6;
inline constexpr int RasErrorBufferTooSmall = 603;
inline constexpr int RasErrorCannotFindEntry = 623;
inline constexpr int RasErrorUnavailable = 635;  // also: the library is missing
inline constexpr uint32_t RasStateConnected = 0x2000;
inline constexpr int RasMaxConnections = 20;

class TRAS {
public:
  // The product binds "RASAPI32.DLL"; tests may name another library.
  explicit TRAS(std::string libraryName = "RASAPI32.DLL");
  ~TRAS();
  TRAS(const TRAS&) = delete;
  TRAS& operator=(const TRAS&) = delete;

  // Entries := the phone book's entry names; 0 or the service's error code.
  int ReadEntries();
  // The user name and password stored with entry Index; false when none
  // can be read (both are then empty).
  bool GetEntryCredentials(int index, std::string& userName, std::string& password);
  // Dials entry Index and waits until the system returns. Stored credentials
  // win; the given ones only fill what is stored empty. 0 on success, else
  // the service's error code (a failed attempt is hung up at once).
  int Dial(int index, const std::string& userName, const std::string& password);
  // Hangs up the connection this object dialled and waits, processing
  // messages, until it is gone (at most HangUpTimeout ms). 0 when there was
  // none.
  int HangUp();
  // A dial-up connection is up (the first one listed is connected).
  bool IsConnected();
  // The connection this object dialled is up.
  bool IsDialed();
  // Connections and ConnectionHandles := the active connections (at most
  // RasMaxConnections); 0 or the service's error code.
  int ReadConnections();
  // The service's text of an error code; empty when it has none.
  std::string ErrorText(int code);
  // Binds the library when not yet tried; false when it or one of its
  // functions is missing.
  bool Available();

  // The connection this object dialled, 0 when none.
  uintptr_t Connection = 0;
  // The credentials of the last dial.
  std::string UserName;
  std::string Password;
  TStringList Entries;
  TStringList Connections;
  uintptr_t ConnectionHandles[RasMaxConnections] = {};
  uint32_t EntryNameSize = 0;
  uint32_t DialParamsSize = 0;
  uint32_t ConnectionSize = 0;
  uint32_t StatusSize = 0;
  // How long HangUp waits for the connection to go.
  unsigned HangUpTimeout = 3000;

private:
  struct TBinding;
  std::string libraryName_;
  std::unique_ptr<TBinding> binding_;  // nullptr until bound
  bool tried_ = false;

  // The state of a connection; false when its status cannot be read.
  bool ConnectionState(uintptr_t handle, uint32_t& state, int* result = nullptr);
};

// The program's one dial-up controller.
TRAS& RAS();

}  // namespace sievra
