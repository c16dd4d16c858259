/*
 * Keeps a stack of tray images and sends the shell, through ITrayShell, the top one, or during a
 * blink's second phase the one beneath it. A fixed array of blink flags runs parallel to the
 * stack, one flag per level. Each change that alters what shows ends in Show, which adds the icon
 * the first time and modifies it after that. The blink timer flips the phase on each tick and
 * sends the record again.
 */
#include "app/TrayIcon.h"

namespace sievra {

TTrayIcon::TTrayIcon(uintptr_t Window, ITrayShell& Shell) : window_(Window), shell_(Shell) {
  // The timer's tick flips the phase and sends the record again.
  timer_.OnTimer = [this] { BlinkTick(); };
}

TTrayIconRecord TTrayIcon::Record() const {
  TTrayIconRecord r;
  r.Window = window_;
  r.CallbackMessage = CallbackMessage;
  if (!stack_.empty()) {
    size_t i = stack_.size() - 1;
    // With three icons and phase_ set, index 1 is sent; a lone base never blinks off, because the
    // size check keeps i at 0.
    if (phase_ && stack_.size() >= 2) --i;
    r.Icon = stack_[i].Icon;
  }
  r.Tip = hint_;
  return r;
}

void TTrayIcon::Show() {
  if (shown_) {
    // If the shell rejects a modify, shown_ becomes false, so the next Show adds the icon again.
    shown_ = shell_.Notify(tnModify, Record());
  } else {
    shell_.Notify(tnAdd, Record());
    shown_ = true;
  }
}

void TTrayIcon::Hide() {
  shell_.Notify(tnDelete, Record());
  shown_ = false;
}

void TTrayIcon::Push(const TTrayImage& Image) {
  // A full stack of 10 loses its top, so the new image replaces that top rather than the base.
  if (static_cast<int>(stack_.size()) >= MaxIcons) stack_.pop_back();
  stack_.push_back(Image);
  // The new level starts with its blink flag off; ApplyBlink(false) also resets the phase, so the
  // new top shows at once.
  blink_[stack_.size() - 1] = false;
  ApplyBlink(false);
  Show();
}

void TTrayIcon::Pop() {
  if (stack_.size() <= 1) return;
  stack_.pop_back();
  ApplyBlink(blink_[stack_.size() - 1]);
  Show();
}

void TTrayIcon::ReduceToBase() {
  while (stack_.size() > 1) Pop();
}

void TTrayIcon::Remove(int Tag) {
  bool removed = false;
  // Walks down from the top to index 1, which keeps the base at 0; going downwards keeps lower
  // indices valid after an erase. Flags above i shift down and the freed last slot is cleared, so
  // blink_ stays aligned with stack_.
  for (size_t i = stack_.size(); i-- > 1;) {
    if (stack_[i].Tag != Tag) continue;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t k = i; k + 1 < blink_.size(); ++k) blink_[k] = blink_[k + 1];
    blink_[blink_.size() - 1] = false;
    removed = true;
  }
  if (!removed) return;
  ApplyBlink(blink_[stack_.size() - 1]);
  Show();
}

void TTrayIcon::SetBase(const TTrayImage& Image) {
  if (stack_.empty()) {
    Push(Image);
    return;
  }
  // A new base needs sending only when it is what shows.
  stack_.front() = Image;
  if (stack_.size() == 1 && shown_) Show();
}

void TTrayIcon::SetHint(const std::string& Text) {
  // 63 characters leave room for the terminator in the 64-byte tip.
  hint_ = Text.substr(0, MaxHint);
  if (shown_) Show();
}

void TTrayIcon::ApplyBlink(bool On) {
  if (On) {
    timer_.Start();
  } else {
    timer_.Stop();
    phase_ = false;
  }
}

void TTrayIcon::SetBlink(bool On) {
  if (stack_.empty()) return;
  blink_[stack_.size() - 1] = On;
  ApplyBlink(On);
  // Stopping sends the top icon at once; starting waits for the first tick.
  if (!On) Show();
}

void TTrayIcon::BlinkTick() {
  phase_ = !phase_;
  Show();
}

std::vector<int> TTrayIcon::Tags() const {
  std::vector<int> tags;
  for (const auto& i : stack_) tags.push_back(i.Tag);
  return tags;
}

}  // namespace sievra
