// The exception family of the internet client library. Every failure of a
// socket, connection or protocol step is raised as one of these.
#pragma once
#include <string>

#include "rtl/Exceptions.h"

namespace sievra {

class EIdException : public Exception {
public:
  using Exception::Exception;
};

// Failures the user is not shown (an orderly close, a cancelled wait).
class EIdSilentException : public EIdException {
public:
  using EIdException::EIdException;
};

#define SIEVRA_ID_EXCEPTION(name, parent, msg)         \
  class name : public parent {                          \
  public:                                               \
    using parent::parent;                               \
    name() : parent(msg) {}                             \
  }

SIEVRA_ID_EXCEPTION(EIdConnClosedGracefully, EIdSilentException, sIdConnClosedGracefully);
SIEVRA_ID_EXCEPTION(EIdOperationAborted, EIdSilentException, sIdOperationAborted);
SIEVRA_ID_EXCEPTION(EIdAlreadyConnected, EIdException, sIdAlreadyConnected);
SIEVRA_ID_EXCEPTION(EIdClosedSocket, EIdException, sIdClosedSocket);
SIEVRA_ID_EXCEPTION(EIdInvalidSocket, EIdException, sIdClosedSocket);
SIEVRA_ID_EXCEPTION(EIdReadTimeout, EIdException, sIdReadTimeout);
SIEVRA_ID_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException, sIdReadLnMaxLineLengthExceeded);
SIEVRA_ID_EXCEPTION(EIdConnectTimeout, EIdException, sIdConnectTimeout);
SIEVRA_ID_EXCEPTION(EIdFTPFileAlreadyExists, EIdException, sIdFTPFileAlreadyExists);
SIEVRA_ID_EXCEPTION(EIdInvalidFTPListingFormat, EIdException, sIdInvalidFTPListingFormat);
SIEVRA_ID_EXCEPTION(EIdFTPCommandNotSupported, EIdException, sIdFTPCommandNotSupported);

class EIdInvalidServiceName : public EIdException {
public:
  explicit EIdInvalidServiceName(const std::string& service);
};

// A connect that failed for a reason other than its time limit.
class EIdConnectException : public EIdException {
public:
  using EIdException::EIdException;
};

// A server reply whose code is not among the expected ones; the message is
// the reply's text.
class EIdProtocolReplyError : public EIdException {
public:
  EIdProtocolReplyError(int code, const std::string& text) : EIdException(text), ReplyErrorCode(code) {}
  int ReplyErrorCode;
};

// "Socket Error # <code>" and the text of the code.
class EIdSocketError : public EIdException {
public:
  explicit EIdSocketError(int code);
  int LastError;
};
// The text of a WinSock error code ("" for a code without one).
std::string IdSocketErrorText(int code);

// A failure to load or call the WinSock 2 library; Error is the system's code.
class EIdWS2StubError : public EIdException {
public:
  EIdWS2StubError(const std::string& message, int error) : EIdException(message), Error(error) {}
  int Error;
};

class EIdStackError : public EIdException {
public:
  using EIdException::EIdException;
};
SIEVRA_ID_EXCEPTION(EIdStackInitializationFailed, EIdStackError, sIdStackInitializationFailed);
SIEVRA_ID_EXCEPTION(EIdStackSetSizeExceeded, EIdStackError, sIdStackSetSizeExceeded);

class EIdSocketHandleError : public EIdException {
public:
  using EIdException::EIdException;
};
SIEVRA_ID_EXCEPTION(EIdCouldNotBindSocket, EIdSocketHandleError, sIdCouldNotBindSocket);
class EIdCanNotBindPortInRange : public EIdSocketHandleError {
public:
  EIdCanNotBindPortInRange(int low, int high);
};
class EIdInvalidPortRange : public EIdSocketHandleError {
public:
  EIdInvalidPortRange(int low, int high);
};

class EIdTCPConnectionError : public EIdException {
public:
  using EIdException::EIdException;
};
SIEVRA_ID_EXCEPTION(EIdNotEnoughDataInBuffer, EIdTCPConnectionError, sIdNotEnoughDataInBuffer);
SIEVRA_ID_EXCEPTION(EIdNoDataToRead, EIdTCPConnectionError, sIdNoDataToRead);
SIEVRA_ID_EXCEPTION(EIdNotConnected, EIdTCPConnectionError, sIdNotConnected);
// More data than the caller's cap (a whole reply, a multi-line reply).
SIEVRA_ID_EXCEPTION(EIdDataLimitExceeded, EIdTCPConnectionError, sIdDataLimitExceeded);
class EIdFileNotFound : public EIdTCPConnectionError {
public:
  explicit EIdFileNotFound(const std::string& fileName);
};

#undef SIEVRA_ID_EXCEPTION

}  // namespace sievra
