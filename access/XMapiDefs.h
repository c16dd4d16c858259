// The Extended MAPI declarations the account uses, over the toolchain's
// MAPI headers: the interfaces, structures and tags come from them; this
// file adds the entry-point types of the library's exports, the program's
// own property and the few tags and identifiers the headers leave out.
// Win32 only.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <mapix.h>
#include <mapiutil.h>
#include <mapitags.h>
#include <mapidefs.h>
#include <mapicode.h>
#include <imessage.h>

namespace sievra {

// The program's own Boolean property on a message: put back by a restore,
// never judged again.
inline constexpr ULONG PR_SIEVRA_FORWARDED = 0x6111000B;
// The e-mail properties of contact items.
inline constexpr ULONG PR_CONTACT_EMAIL1 = 0x801A001E;
inline constexpr ULONG PR_CONTACT_EMAIL2 = 0x801B001E;
inline constexpr ULONG PR_IPM_CONTACT_ENTRYID_TAG = 0x36D10102;
inline constexpr ULONG PR_TRANSPORT_HEADERS_TAG = 0x007D001E;
inline constexpr ULONG PR_RTF_COMPRESSED_TAG = 0x10090102;
inline constexpr ULONG PR_BODY_TAG = 0x1000001E;
inline constexpr ULONG PR_SENDER_ADDRTYPE_TAG = 0x0C1E001E;

// MAPILogonEx flags: a new session of the named profile, extended, and the
// mail downloaded first.
inline constexpr ULONG kXMapiLogonFlags = MAPI_NEW_SESSION | MAPI_EXPLICIT_PROFILE | MAPI_EXTENDED | MAPI_FORCE_DOWNLOAD;

// The class of ".msg" compound files, and the message interface CopyTo
// is asked for.
inline constexpr CLSID kClsidMailMessage = {0x00020D0B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIidIMessage = {0x00020307, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIidIStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The property set of a message's internet header lines.
inline constexpr GUID kPsInternetHeaders = {0x00020386, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The 15 entry points of "MAPI32.DLL", in binding order.
using TMAPIInitialize = HRESULT(WINAPI*)(LPVOID);
using TMAPIUninitialize = void(WINAPI*)();
using TMAPILogonEx = HRESULT(WINAPI*)(ULONG_PTR, LPSTR, LPSTR, ULONG, LPMAPISESSION*);
using TMAPIAllocateBuffer = SCODE(WINAPI*)(ULONG, LPVOID*);
using TMAPIAllocateMore = SCODE(WINAPI*)(ULONG, LPVOID, LPVOID*);
using TMAPIFreeBuffer = ULONG(WINAPI*)(LPVOID);
using TMAPIGetDefaultMalloc = LPMALLOC(WINAPI*)();
using TFreeProws = void(WINAPI*)(LPSRowSet);
using TFreePadrlist = void(WINAPI*)(LPADRLIST);
using THrQueryAllRows = HRESULT(WINAPI*)(LPMAPITABLE, LPSPropTagArray, LPSRestriction, LPSSortOrderSet, LONG,
                                         LPSRowSet*);
using TOpenIMsgSession = SCODE(WINAPI*)(LPMALLOC, ULONG, LPMSGSESS*);
using TCloseIMsgSession = void(WINAPI*)(LPMSGSESS);
using TOpenIMsgOnIStg = SCODE(WINAPI*)(LPMSGSESS, LPALLOCATEBUFFER, LPALLOCATEMORE, LPFREEBUFFER, LPMALLOC, LPVOID,
                                       LPSTORAGE, MSGCALLRELEASE*, ULONG, ULONG, LPMESSAGE*);
using TGetAttribIMsgOnIStg = HRESULT(WINAPI*)(LPVOID, LPSPropTagArray, LPSPropAttrArray*);
using TWrapCompressedRTFStream = HRESULT(WINAPI*)(LPSTREAM, ULONG, LPSTREAM*);

}  // namespace sievra
