// The settings dialog's mapping over any stored values: what it shows
// passes its own checks (but for the blank password and proxy name it does
// not invent), storing that back keeps every value that was valid and puts
// every other in range, after which a second round changes nothing. Any
// typed view that passes the checks stores values in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/SettingsLogic.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace {

using namespace sievra;

// Each read past the end of the input yields 0, so Byte gives 0, Bool gives false, Int gives 0
// (kind 0, then four zero bytes) and Text gives an empty string.
class TReader {
public:
  TReader(const uint8_t* Data, size_t Size) : p_(Data), end_(Data + Size) {}
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  bool Bool() { return Byte() & 1; }
  int32_t Int() {
    // Mostly small numbers near the ranges, now and then any 32 bits.
    const uint8_t kind = Byte();
    // Kinds 1 and 2 give a signed byte, -128 to 127; kind 3 scales it by 300, so byte 0xFE gives
    // -2 * 300 = -600. Kind 0 falls through to a full 32-bit value.
    if (kind % 4 != 0) return static_cast<int32_t>(static_cast<int8_t>(Byte())) * (kind % 4 == 3 ? 300 : 1);
    uint32_t v = 0;
    // The four bytes are taken most significant first: 01 00 00 00 gives 16777216.
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
  std::string Text() {
    // The length is 0 to 79 and is cut short where the input ends.
    const size_t n = Byte() % 80;
    std::string s;
    for (size_t i = 0; i < n && p_ < end_; ++i) s += static_cast<char>(*p_++);
    return s;
  }

private:
  const uint8_t* p_;
  const uint8_t* end_;
};

void Check(bool Ok) {
  if (!Ok) std::abort();
}

// Both ends of the range count as inside.
bool In(int32_t V, TNumberRange R) { return V >= R.Low && V <= R.High; }

// The rules every stored result must meet. SkipSize must be a whole number of kilobytes within
// LargeMsgRange; 5120 passes as 5. ActiveFilters must hold every FixedFilterTypes bit and must not
// have bit 0 set.
void StoredInRange(const TSettings& T) {
  Check(T.FontSize >= 8 && T.FontSize <= 14 && T.FontSize % 2 == 0);
  Check(T.SkipSize % 1024 == 0 && In(T.SkipSize / 1024, LargeMsgRange));
  Check((T.ActiveFilters & TSettings::FixedFilterTypes) == TSettings::FixedFilterTypes && !(T.ActiveFilters & 1));
  Check(T.IconMode >= 0 && T.IconMode <= 2);
  Check(T.StdAction >= 1 && T.StdAction <= 5);
  Check(T.PrinterFontSize == 8 || T.PrinterFontSize == 10 || T.PrinterFontSize == 12);
  Check(T.RemoveAddr <= 0x1F && T.ComplainAddr <= 0x1F);
  Check(T.EmailClient == Trim(T.EmailClient) && T.FTPProxyName == Trim(T.FTPProxyName));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader r(data, size);
  TMemoryRegistry registry;
  TSettings s(registry, "C:\\Sievra\\");
  s.FontSize = r.Int();
  s.SkipSize = r.Int();
  // ActiveFilters, RemoveAddr and ComplainAddr each come from one byte, 0 to 255, so values above
  // 0x1F reach the store.
  s.ActiveFilters = r.Byte();
  s.IconMode = r.Int();
  s.StdAction = r.Int();
  s.HidePopUpAfter = r.Int();
  s.AutoReadAfter = r.Int();
  s.AutoPurgeDays = r.Int();
  s.NumRecentComplaints = r.Int();
  s.FTPProxyPort = r.Int();
  s.PrinterFontSize = r.Int();
  s.RemoveAddr = r.Byte();
  s.ComplainAddr = r.Byte();
  s.UsePassword = r.Bool();
  s.FTPProxy = r.Bool();
  s.ShowPopUp = r.Bool();
  s.RecentComplaints = r.Bool();
  s.Logging = r.Bool();
  s.EmailClient = r.Text();
  s.FTPProxyName = r.Text();
  s.PrinterFont = r.Text();
  s.SetPlainPassword(r.Text());

  // Stored -> shown -> stored.
  const TSettingsView v = ShowSettings(s);
  const auto refusal = CheckSettings(v);
  // A refusal is allowed only on the two fields that ShowSettings leaves as they were stored.
  Check(!refusal || refusal->Field == TSettingsField::Password || refusal->Field == TSettingsField::ProxyName);
  TMemoryRegistry other;
  TSettings t(other, "C:\\Sievra\\");
  // The PurgeDaysLowered check below compares with s.AutoPurgeDays, so t starts from the same
  // purge days (and proxy port) as s rather than the defaults.
  t.AutoPurgeDays = s.AutoPurgeDays;
  t.FTPProxyPort = s.FTPProxyPort;
  const TSettingsStored effects = StoreSettings(v, t);
  StoredInRange(t);
  Check(!effects.PurgeDaysLowered || s.AutoPurgeDays > AutoDelRange.High);
  Check(effects.LoggingChanged == s.Logging);  // t started from the default, off
  // Every valid value comes back unchanged.
  if (s.FontSize >= 8 && s.FontSize <= 14 && s.FontSize % 2 == 0) Check(t.FontSize == s.FontSize);
  // Each of these checks repeats a rule of StoredInRange on the original value: when s already met
  // the rule, t must hold the same value.
  if (s.SkipSize % 1024 == 0 && In(s.SkipSize / 1024, LargeMsgRange)) Check(t.SkipSize == s.SkipSize);
  if (s.IconMode >= 0 && s.IconMode <= 2) Check(t.IconMode == s.IconMode);
  if (s.StdAction >= 1 && s.StdAction <= 5) Check(t.StdAction == s.StdAction);
  if (In(s.HidePopUpAfter, ClosePopupRange)) Check(t.HidePopUpAfter == s.HidePopUpAfter);
  if (In(s.AutoReadAfter, MarkAsReadRange)) Check(t.AutoReadAfter == s.AutoReadAfter);
  if (In(s.AutoPurgeDays, AutoDelRange)) Check(t.AutoPurgeDays == s.AutoPurgeDays);
  if (In(s.NumRecentComplaints, RecentRange)) Check(t.NumRecentComplaints == s.NumRecentComplaints);
  if (In(s.FTPProxyPort, ProxyPortRange)) Check(t.FTPProxyPort == s.FTPProxyPort);
  if (s.PrinterFontSize == 8 || s.PrinterFontSize == 10 || s.PrinterFontSize == 12)
    Check(t.PrinterFontSize == s.PrinterFontSize);
  if ((s.ActiveFilters & TSettings::FixedFilterTypes) == TSettings::FixedFilterTypes && !(s.ActiveFilters & 1))
    Check(t.ActiveFilters == s.ActiveFilters);
  if (s.RemoveAddr <= 0x1F) Check(t.RemoveAddr == s.RemoveAddr);
  if (s.ComplainAddr <= 0x1F) Check(t.ComplainAddr == s.ComplainAddr);
  // A string counts as valid only if it is already trimmed and no longer than its cap.
  if (s.EmailClient == Trim(s.EmailClient) && s.EmailClient.size() <= EmailProgramMax)
    Check(t.EmailClient == s.EmailClient);
  if (s.FTPProxyName == Trim(s.FTPProxyName) && s.FTPProxyName.size() <= ProxyNameMax)
    Check(t.FTPProxyName == s.FTPProxyName);
  if (!s.PrinterFont.empty()) Check(t.PrinterFont == s.PrinterFont);
  // The password is compared whether or not CheckSettings refused it, as long as it fits
  // PasswordMax.
  if (s.PlainPassword().size() <= PasswordMax) Check(t.PlainPassword() == s.PlainPassword());
  Check(t.UsePassword == s.UsePassword && t.FTPProxy == s.FTPProxy && t.ShowPopUp == s.ShowPopUp &&
        t.RecentComplaints == s.RecentComplaints && t.Logging == s.Logging);
  // Now every value is valid: a second round changes nothing.
  const TSettingsView again = ShowSettings(t);
  TMemoryRegistry fourth;
  TSettings t2(fourth, "C:\\Sievra\\");
  // t2 starts with t's purge days, so a lowering here would mean StoreSettings changed a value
  // that was already valid.
  t2.AutoPurgeDays = t.AutoPurgeDays;
  const TSettingsStored second = StoreSettings(again, t2);
  Check(!second.PurgeDaysLowered);
  // The view shown after the second store must equal the view the second store was made from.
  Check(ShowSettings(t2) == again);

  // Any typed view that passes the checks stores values in range.
  TSettingsView w = v;
  // The numeric fields get arbitrary typed text and the list indices get arbitrary numbers, taken
  // from the bytes left after the first pass.
  w.ClosePopupSeconds = r.Text();
  w.MarkAsReadSeconds = r.Text();
  w.LargeSize = r.Text();
  w.AutoDelDays = r.Text();
  w.RecentCount = r.Text();
  w.ProxyPort = r.Text();
  w.FontIndex = r.Int();
  w.PrinterSizeIndex = r.Int();
  w.StdActionIndex = r.Int();
  w.IconMode = r.Int();
  // A false result means nothing was refused; only such views are stored and checked.
  if (!CheckSettings(w)) {
    TMemoryRegistry third;
    TSettings u(third, "C:\\Sievra\\");
    StoreSettings(w, u);
    StoredInRange(u);
    Check(In(u.HidePopUpAfter, ClosePopupRange) && In(u.AutoReadAfter, MarkAsReadRange) &&
          In(u.AutoPurgeDays, AutoDelRange) && In(u.NumRecentComplaints, RecentRange) &&
          In(u.FTPProxyPort, ProxyPortRange));
  }
  return 0;
}
