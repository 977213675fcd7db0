/*
 * Maps a web-request result code to its fixed English text by indexing a constant table; the
 * strings are static, so callers neither copy nor free them.
 */
#include "network/web/web_request_errors.h"

namespace {

// The position is the code, so the order must follow the constants in the header: slot 13 is "Out
// of memory" because kWebRequestOutOfMemory is 13. An entry inserted in the middle shifts every
// later text, and a forgotten last one leaves a null slot without a compile error.
const char* const kMessages[kWebRequestLastError + 1] = {
    nullptr,
    nullptr,
    "The transfer failed",
    "No transfer handle could be made",
    "The request failed",
    "The address is malformed or its scheme is not http or https",
    "The proxy's name could not be resolved",
    "The host's name could not be resolved",
    "Could not connect to the server",
    "The server denied access",
    "The server returned an error",
    "The download handler refused the received data",
    "The upload handler failed to supply the body",
    "Out of memory",
    "The request timed out",
    "The body could not be posted",
    "The secure connection failed",
    "The request was aborted",
    "Too many redirects",
    "The server sent nothing",
    "The secure-transport engine failed",
    "Sending failed",
    "Receiving failed",
    "The local certificate has a problem",
    "The secure-transport cipher has a problem",
    "The server's certificate could not be verified",
    "The content encoding is not known",
    "The login was refused",
    "The secure connection did not shut down",
    "The redirect limit is out of range",
    "A redirect came without a Location header",
    "The request can no longer be changed",
    "The header name is not a valid token",
    "The header value is not valid",
    "The header may not be set",
    "The request was already sent",
    "The method is not known, or the custom verb is empty",
    "The request failed",
};

}  // namespace

const char* GetWebRequestErrorMessage(WebRequestError code) {
  // WebRequestError is a plain signed integer, so both ends are checked before it is used as an
  // index.
  if (code < 0 || code > kWebRequestLastError) return nullptr;
  return kMessages[code];
}
