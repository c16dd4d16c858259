// The system's file-open dialog behind a seam: the program asks through
// OpenFileDialog(), which shows the common dialog; a test replaces it with
// a function that answers for the user. Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace sievra {

struct TOpenFileRequest {
  std::string Title;
  // "Name (*.ext)|*.ext|..." pairs, as the component library writes them.
  std::string Filter;
  // The pair chosen at first, from 1; on success the one the user chose.
  int FilterIndex = 1;
  // The file must exist (the dialog refuses a name that does not).
  bool FileMustExist = true;
  std::string InitialFolder;
  HWND Owner = nullptr;
  // On success: the file chosen.
  std::string FileName;
};

// Shows the dialog for Request; true with FileName (and FilterIndex) set
// when the user chose a file, false when cancelled.
using TOpenFileDialog = std::function<bool(TOpenFileRequest& Request)>;

// The dialog the program uses; assign another to answer for the user.
// Empty means the system's dialog.
TOpenFileDialog& OpenFileDialogHook();
// Asks through the hook (or the system's dialog when it is empty).
bool ExecuteOpenFileDialog(TOpenFileRequest& Request);
// The system's common dialog.
bool SystemOpenFileDialog(TOpenFileRequest& Request);

}  // namespace sievra
