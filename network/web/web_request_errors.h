// The result codes of web requests and of every operation that checks their options, with one fixed
// message per code from 2 up.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

// Requests, their transfers, handlers and the module's scheduler are allocated under this tag.
constexpr MemoryTag kMemoryTagWebRequest = 86;

using WebRequestError = int32_t;

constexpr WebRequestError kWebRequestOk = 0;
constexpr WebRequestError kWebRequestSatisfiedWithoutTransfer = 1;
// From here on each value is also the index of a text in the message table, so renumbering a code
// means moving its text too.
constexpr WebRequestError kWebRequestUnknownTransferError = 2;
constexpr WebRequestError kWebRequestNoTransferHandle = 3;
// Has the same text as code 37, so the message alone does not tell the two apart.
constexpr WebRequestError kWebRequestHasMessage = 4;
constexpr WebRequestError kWebRequestMalformedAddress = 5;
constexpr WebRequestError kWebRequestProxyNotResolved = 6;
constexpr WebRequestError kWebRequestHostNotResolved = 7;
constexpr WebRequestError kWebRequestCouldNotConnect = 8;
constexpr WebRequestError kWebRequestAccessDenied = 9;
constexpr WebRequestError kWebRequestServerError = 10;
// Write and read are seen from the transfer: writing hands received data to the download handler,
// reading takes the body from the upload handler.
constexpr WebRequestError kWebRequestWriteError = 11;
constexpr WebRequestError kWebRequestReadError = 12;
// The bindings also borrow this code's text when a handler or an operation cannot be created.
constexpr WebRequestError kWebRequestOutOfMemory = 13;
constexpr WebRequestError kWebRequestTimedOut = 14;
constexpr WebRequestError kWebRequestPostError = 15;
constexpr WebRequestError kWebRequestTlsConnectError = 16;
constexpr WebRequestError kWebRequestAborted = 17;
constexpr WebRequestError kWebRequestTooManyRedirects = 18;
constexpr WebRequestError kWebRequestEmptyReply = 19;
constexpr WebRequestError kWebRequestTlsEngineError = 20;
constexpr WebRequestError kWebRequestSendError = 21;
constexpr WebRequestError kWebRequestReceiveError = 22;
constexpr WebRequestError kWebRequestLocalCertificateError = 23;
constexpr WebRequestError kWebRequestCipherError = 24;
constexpr WebRequestError kWebRequestPeerNotVerified = 25;
constexpr WebRequestError kWebRequestBadContentEncoding = 26;
constexpr WebRequestError kWebRequestLoginDenied = 27;
constexpr WebRequestError kWebRequestTlsShutdownFailed = 28;
// The script setter catches limits above the maximum itself, so there this code covers only what
// SetRedirectLimit refuses.
constexpr WebRequestError kWebRequestRedirectLimitOutOfRange = 29;
constexpr WebRequestError kWebRequestRedirectWithoutLocation = 30;
constexpr WebRequestError kWebRequestNotModifiable = 31;
constexpr WebRequestError kWebRequestBadHeaderName = 32;
constexpr WebRequestError kWebRequestBadHeaderValue = 33;
constexpr WebRequestError kWebRequestHeaderNotAllowed = 34;
// The send binding checks the state first and raises its own text for a repeated send.
constexpr WebRequestError kWebRequestAlreadySent = 35;
constexpr WebRequestError kWebRequestBadMethod = 36;
constexpr WebRequestError kWebRequestHasMessageToo = 37;
// Must equal the highest code, as it sizes the message table and bounds the lookup. Adding code 38
// means raising this to 38 and adding a 39th entry.
constexpr WebRequestError kWebRequestLastError = 37;

// Null for 0, 1 and codes outside 0..37.
const char* GetWebRequestErrorMessage(WebRequestError code);
