/*
 * Routes every open-file request through one process-wide hook. When that hook is empty, it fills
 * an OPENFILENAMEA from the request and shows the ANSI common dialog.
 */
#include "winlib/FileDialogs.h"

#include <commdlg.h>

#include <vector>

namespace sievra {

TOpenFileDialog& OpenFileDialogHook() {
  // Created on first use and shared by every caller until the process ends.
  static TOpenFileDialog hook;
  return hook;
}

bool ExecuteOpenFileDialog(TOpenFileRequest& Request) {
  TOpenFileDialog& hook = OpenFileDialogHook();
  // An empty std::function tests false.
  return hook ? hook(Request) : SystemOpenFileDialog(Request);
}

bool SystemOpenFileDialog(TOpenFileRequest& Request) {
  // The filter's "|" separators become the NULs the dialog expects, with
  // the list ended by two.
  std::vector<char> filter(Request.Filter.begin(), Request.Filter.end());
  for (char& c : filter)
    if (c == '|') c = '\0';
  filter.push_back('\0');
  // Example: "Text (*.txt)|*.txt" becomes "Text (*.txt)\0*.txt\0\0"; an empty filter gives only
  // the two final NULs.
  filter.push_back('\0');
  // The buffer starts empty, so the dialog proposes no file name.
  std::vector<char> file(MAX_PATH * 4, '\0');
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Request.Owner;
  ofn.lpstrFilter = filter.data();
  // A FilterIndex of 0 or below selects the first pair.
  ofn.nFilterIndex = static_cast<DWORD>(Request.FilterIndex > 0 ? Request.FilterIndex : 1);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = Request.InitialFolder.empty() ? nullptr : Request.InitialFolder.c_str();
  ofn.lpstrTitle = Request.Title.empty() ? nullptr : Request.Title.c_str();
  // OFN_NOCHANGEDIR leaves the process's current directory as it was.
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (Request.FileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
  // On cancel or failure, FileName and FilterIndex are left untouched.
  if (!GetOpenFileNameA(&ofn)) return false;
  Request.FileName = file.data();
  Request.FilterIndex = static_cast<int>(ofn.nFilterIndex);
  return true;
}

}  // namespace sievra
