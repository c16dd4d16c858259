// The date-time picker of the common controls, here showing a time of day
// only (hours, minutes and seconds, changed with the arrows or typed). Win32.
#pragma once
#include "rtl/Platform.h"
#include "winlib/Controls.h"

namespace sievra {

class TDateTimePicker : public TWinControl {
public:
  TDateTimePicker(TWinControl& parent, const TControlArgs& args = {});
  // The time of day shown, as the fraction of a day (to the second).
  TDateTime Time() const;
  // Shows the time part of Value (without OnChange); a value that is no
  // time of day shows midnight.
  void SetTime(TDateTime Value);
  // The user changed the time.
  TNotifyEvent OnChange;

protected:
  bool Notify(NMHDR& header, LRESULT& result) override;
};

}  // namespace sievra
