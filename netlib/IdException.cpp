/*
 * Builds the messages of the library's exceptions that take arguments by filling loaded message
 * templates with a service name, port range, file name or socket error code. IdSocketErrorText
 * looks a WinSock code up in a fixed table and gives an empty string for a code it lacks, and
 * EIdSocketError formats that text after the number.
 */
#include "netlib/IdException.h"

#include "rtl/SysUtils.h"

namespace sievra {

EIdInvalidServiceName::EIdInvalidServiceName(const std::string& service)
    : EIdException(Format(LoadStr(sIdInvalidServiceName).c_str(), service.c_str())) {}

std::string IdSocketErrorText(int code) {
  struct Entry {
    int code;
    TMsgId id;
  };
  static const Entry kTexts[] = {
      {10004, sIdSocketError10004}, {10009, sIdSocketError10009}, {10013, sIdSocketError10013},
      {10014, sIdSocketError10014}, {10022, sIdSocketError10022}, {10024, sIdSocketError10024},
      {10035, sIdSocketError10035}, {10036, sIdSocketError10036}, {10037, sIdSocketError10037},
      {10038, sIdSocketError10038}, {10039, sIdSocketError10039}, {10040, sIdSocketError10040},
      {10041, sIdSocketError10041}, {10042, sIdSocketError10042}, {10043, sIdSocketError10043},
      {10044, sIdSocketError10044}, {10045, sIdSocketError10045}, {10046, sIdSocketError10046},
      {10047, sIdSocketError10047}, {10048, sIdSocketError10048}, {10049, sIdSocketError10049},
      {10050, sIdSocketError10050}, {10051, sIdSocketError10051}, {10052, sIdSocketError10052},
      {10053, sIdSocketError10053}, {10054, sIdSocketError10054}, {10055, sIdSocketError10055},
      {10056, sIdSocketError10056}, {10057, sIdSocketError10057}, {10058, sIdSocketError10058},
      {10059, sIdSocketError10059}, {10060, sIdSocketError10060}, {10061, sIdSocketError10061},
      {10062, sIdSocketError10062}, {10063, sIdSocketError10063}, {10064, sIdSocketError10064},
      {10065, sIdSocketError10065}, {10066, sIdSocketError10066}, {11001, sIdSocketError11001},
  };
  // A linear search through the table; a code that is not listed yields an empty text rather than
  // an error.
  for (const auto& e : kTexts)
    if (e.code == code) return LoadStr(e.id);
  return {};
}

// LastError keeps the raw code, so callers can test it without parsing the formatted message.
EIdSocketError::EIdSocketError(int code)
    : EIdException(Format(LoadStr(sIdSocketError).c_str(), code, IdSocketErrorText(code).c_str())),
      LastError(code) {}

// low and high go into the message as given; their order is not checked here.
EIdCanNotBindPortInRange::EIdCanNotBindPortInRange(int low, int high)
    : EIdSocketHandleError(Format(LoadStr(sIdCanNotBindPortInRange).c_str(), low, high)) {}

EIdInvalidPortRange::EIdInvalidPortRange(int low, int high)
    : EIdSocketHandleError(Format(LoadStr(sIdInvalidPortRange).c_str(), low, high)) {}

EIdFileNotFound::EIdFileNotFound(const std::string& fileName)
    : EIdTCPConnectionError(Format(LoadStr(sIdFileNotFound).c_str(), fileName.c_str())) {}

}  // namespace sievra
