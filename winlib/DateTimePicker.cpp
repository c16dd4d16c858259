/*
 * Wraps the common controls' date-time picker in time format with arrows, converting between its
 * SYSTEMTIME and a fraction of a day; DTN_DATETIMECHANGE is passed to OnChange.
 */
#include "winlib/DateTimePicker.h"

#include <commctrl.h>

#include <cmath>

namespace sievra {

namespace {
// The date classes are registered once; this must happen before the first picker window is
// created.
void InitDateClasses() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}
}  // namespace

TDateTimePicker::TDateTimePicker(TWinControl& parent, const TControlArgs& args) {
  InitDateClasses();
  CreateHandle(DATETIMEPICK_CLASSA, &parent, args, DTS_TIMEFORMAT | DTS_UPDOWN, 0);
}

TDateTime TDateTimePicker::Time() const {
  SYSTEMTIME st{};
  // A picker holding no valid time reads as 0, midnight.
  if (SendMessageA(Handle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID) return 0;
  // Milliseconds are dropped: 12:30:00 gives 45000 / 86400.
  return (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond) / 86400.0;
}

void TDateTimePicker::SetTime(TDateTime Value) {
  // The floor keeps the time in 0..1 for negative values too: -0.25 gives 0.75, which is 18:00;
  // NaN and infinity give midnight.
  double f = std::isfinite(Value) ? Value - std::floor(Value) : 0;
  long seconds = std::lround(f * 86400.0);
  // A fraction just below 1 rounds to 86400, which shows as midnight.
  if (seconds >= 86400 || seconds < 0) seconds = 0;
  SYSTEMTIME st{};
  // The date part is fixed; only the time is shown.
  st.wYear = 2000;
  st.wMonth = 1;
  st.wDay = 1;
  // 1 January 2000 is a Saturday, day 6 counting from Sunday as 0.
  st.wDayOfWeek = 6;
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  SendMessageA(Handle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

bool TDateTimePicker::Notify(NMHDR& header, LRESULT& result) {
  if (header.code != DTN_DATETIMECHANGE) return false;
  if (OnChange) OnChange();
  result = 0;
  return true;
}

}  // namespace sievra
