/*
 * Raises the component's status and work events; each instance counts as a stack user from
 * construction to destruction, and a per-mode counter reports only the outermost of nested
 * BeginWork/EndWork pairs.
 */
#include "netlib/IdComponent.h"

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "netlib/IdStack.h"

namespace sievra {

TIdComponent::TIdComponent() { AddStackUser(); }
TIdComponent::~TIdComponent() { ReleaseStackUser(); }

void TIdComponent::DoStatus(TIdStatus status, const std::string& arg) {
  if (!OnStatus) return;
  // Indexed by the TIdStatus value, so this order must follow the enum's.
  static const TMsgId kTexts[] = {sIdStatusResolving,     sIdStatusConnecting,   sIdStatusConnected,
                                  sIdStatusDisconnecting, sIdStatusDisconnected, sIdStatusText};
  OnStatus(status, Format(LoadStr(kTexts[status]).c_str(), arg.c_str()));
}

void TIdComponent::BeginWork(TWorkMode mode, int64_t size) {
  if (workCount_[mode]++ == 0 && OnWorkBegin) OnWorkBegin(mode, size);
}

void TIdComponent::DoWork(TWorkMode mode, int64_t count) {
  if (workCount_[mode] > 0 && OnWork) OnWork(mode, count);
}

void TIdComponent::EndWork(TWorkMode mode) {
  // An EndWork without a matching BeginWork finds the count at zero and does nothing.
  if (workCount_[mode] > 0 && --workCount_[mode] == 0 && OnWorkEnd) OnWorkEnd(mode);
}

}  // namespace sievra
