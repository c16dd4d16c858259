// The notification-area icon: a stack of at most ten icons, only the top
// one shown, each level with its own blink flag; blinking alternates the
// top icon with the one beneath it every 800 ms. The shell is reached
// through ITrayShell (Shell_NotifyIconA in the product, a recorder in
// tests). Portable.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "winlib/Timers.h"

namespace sievra {

// One of the application window's tray images: its Tag and icon handle.
struct TTrayImage {
  int Tag = 0;
  void* Icon = nullptr;
};

// What the shell is given on every call.
struct TTrayIconRecord {
  uintptr_t Window = 0;
  uint32_t Id = 1;
  uint32_t Flags = 7;  // message, icon, tip
  uint32_t CallbackMessage = 2024;
  void* Icon = nullptr;
  std::string Tip;
};

enum TTrayNotify { tnAdd = 0, tnModify = 1, tnDelete = 2 };

class ITrayShell {
public:
  virtual ~ITrayShell() = default;
  // True when the shell accepted the call.
  virtual bool Notify(TTrayNotify Message, const TTrayIconRecord& Record) = 0;
};

class TTrayIcon {
public:
  static constexpr int MaxIcons = 10;
  static constexpr size_t MaxHint = 63;
  static constexpr unsigned BlinkInterval = 800;
  static constexpr uint32_t CallbackMessage = 2024;

  TTrayIcon(uintptr_t Window, ITrayShell& Shell);
  ~TTrayIcon() = default;
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // Modify when shown (Shown := whether the shell took it), else add and
  // Shown := true.
  void Show();
  void Hide();
  // Puts Image on top, not blinking, and shows. On a full stack the top
  // icon is replaced.
  void Push(const TTrayImage& Image);
  // Removes the top icon and restores the blink flag of the new top; the
  // base is never removed.
  void Pop();
  // Pops down to the base.
  void ReduceToBase();
  // Takes every icon of Tag out of the stack above the base, wherever it
  // lies; the icons above it move down with their blink flags.
  void Remove(int Tag);
  // Replaces the bottom icon (pushes it on an empty stack); shows when only
  // the base is stacked and shown.
  void SetBase(const TTrayImage& Image);
  void SetHint(const std::string& Text);
  void SetBlink(bool On);
  // One blink step (the timer's tick).
  void BlinkTick();
  // Marks the icon as not in the notification area (the shell restarted).
  void MarkHidden() { shown_ = false; }

  bool Shown() const { return shown_; }
  const std::string& Hint() const { return hint_; }
  int Count() const { return static_cast<int>(stack_.size()); }
  // The Tag of the top icon, 0 when empty.
  int TopTag() const { return stack_.empty() ? 0 : stack_.back().Tag; }
  // The Tags from the base up.
  std::vector<int> Tags() const;
  bool Blinking() const { return !stack_.empty() && blink_[stack_.size() - 1]; }
  bool BlinkPhase() const { return phase_; }
  const TClockTimer& Timer() const { return timer_; }
  // The record the next call would send.
  TTrayIconRecord Record() const;

private:
  uintptr_t window_;
  ITrayShell& shell_;
  std::vector<TTrayImage> stack_;
  std::array<bool, MaxIcons> blink_{};
  bool shown_ = false;
  bool phase_ = false;
  std::string hint_;
  TClockTimer timer_{BlinkInterval};

  void ApplyBlink(bool On);
};

}  // namespace sievra
