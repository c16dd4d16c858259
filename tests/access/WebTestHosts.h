// The host names of the scripted web services
// (tests/servers/webmail_scripted.py and the in-process ones), each its
// own, for the tests and benchmarks of the web kinds.
#pragma once
#include "access/WebMailAccount.h"

namespace sievra::test {

inline const char* const kWebService = "http://svc.test/svcs/hotmail/httpmail.asp";

inline void SetWebTestHosts() {
  TWebMailHosts& h = WebMailHosts();
  h.HttpMailService = kWebService;
  h.HttpMailLogoutHost = "login.test";
  h.HttpMailExchanger = "mx.test";
  h.PagesLoginHost = "login.pages.test";
  h.PagesPortalHost = "portal.pages.test";
  h.PagesStartPage = "http://start.pages.test";
  h.PagesAddressBookHost = "ab.pages.test";
  h.PagesExchanger = "mx.pages.test";
}

}  // namespace sievra::test
