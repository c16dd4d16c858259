// "Testing account": the small window the new-account wizard shows while it
// tests a connection. One global instance while a test runs: shown without
// being modal, its animation playing; each step's text in lblProgress; at
// the end the animation stops, "Close" is enabled and the caller waits,
// handling messages, until the user closes it (or the application ends).
// Win32.
#pragma once
#include <memory>
#include <string>

#include "winlib/Animate.h"
#include "winlib/Forms.h"
#include "winlib/StdCtrls.h"

namespace sievra {

class TTestAccountDlg : public TForm {
public:
  explicit TTestAccountDlg(HWND Owner);
  ~TTestAccountDlg() override;
  std::string FormName() const override { return "TTestAccountDlg"; }

  std::unique_ptr<TAnimate> animTest;
  std::unique_ptr<TLabel> lblProgress;
  std::unique_ptr<TButton> btnClose;

  void Progress(const std::string& Text);
  // The test ended with Text: the animation stops and Close is enabled.
  void Finish(const std::string& Text);
  // Closed with its button (or by the window's close box after Finish).
  bool Done() const { return done_; }

protected:
  bool CanClose() override;

private:
  bool finished_ = false;
  bool done_ = false;
};

// The global instance (nullptr while no test runs).
TTestAccountDlg* TestAccountDlg();
// Creates and shows it centred over Owner, painted, messages handled once.
void ShowTestAccount(HWND Owner);
// lblProgress := Text (nothing when no test window is shown).
void TestAccountProgress(const std::string& Text);
// Ends the test with Text and waits until the user closes the window or
// the application terminates; then the window is closed and freed.
void EndTestAccount(const std::string& Text);
// Frees the window without waiting (a test that could not run to its end).
void FreeTestAccount();

}  // namespace sievra
