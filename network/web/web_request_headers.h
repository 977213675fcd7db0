// The HTTP vocabulary of web requests: the header map (names without letter case, repeated headers
// joined), the checks that guard headers set by scripts, the parser of received header lines, the
// response record of one transfer with its status classes, the redirect counter, and the native
// resolution of a redirect's Location into the next address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/text/core_string.h"
#include "network/web/web_request_errors.h"

// Status classes: 3xx without 304 and 306 redirect, 301 to 303 change the method to GET, errors
// from 400.
constexpr int32_t kWebRedirectLow = 300;
constexpr int32_t kWebRedirectHigh = 399;
constexpr int32_t kWebMethodChangeLow = 301;
constexpr int32_t kWebMethodChangeHigh = 303;
constexpr int32_t kWebErrorThreshold = 400;
static_assert(kWebRedirectLow <= 304 && 306 <= kWebRedirectHigh && kWebRedirectHigh < kWebErrorThreshold);
static_assert(kWebRedirectLow <= kWebMethodChangeLow && kWebMethodChangeHigh <= kWebRedirectHigh);

// What joins the values of a repeated header.
constexpr const char* kWebHeaderListSeparator = ", ";
constexpr int32_t kWebForbiddenHeaderCount = 19;
extern const char* const kWebForbiddenHeaderNames[kWebForbiddenHeaderCount];

bool IsWebRedirectStatus(int32_t status);
bool IsWebMethodChangingStatus(int32_t status);

// Byte-wise after folding A-Z to a-z; a prefix sorts first.
bool HeaderNameLess(const CoreString& a, const CoreString& b);
struct HeaderNameOrder {
  bool operator()(const CoreString& a, const CoreString& b) const { return HeaderNameLess(a, b); }
};

class WebRequestHeaderMap {
 public:
  using Entries = std::map<CoreString, CoreString, HeaderNameOrder>;

  const CoreString* Find(const char* name) const;
  // Inserts; a present name gets the value (replace) or the value appended after the separator.
  int32_t Set(const char* name, const char* value, bool replace);
  bool Remove(const char* name);
  size_t Count() const { return entries_.size(); }
  const Entries& GetEntries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  Entries entries_;
};

bool IsHttpHeaderToken(const char* name, size_t length);
bool IsHttpHeaderValueValid(const char* value, size_t length, bool allowComments);
// 32, 33 or 34 with the map unchanged; else the map's Set. Forbidden names are compared without
// letter case: HTTP names have none, so "content-length" is refused like "Content-Length".
WebRequestError SetRequestHeader(WebRequestHeaderMap& map, const char* name, const char* value, bool replace);

// Header lines as they arrive (possibly several, with the status line and blank lines, which make no
// entry). Malformed lines are skipped; parsing never fails.
void ParseHttpHeaderBlock(WebRequestHeaderMap& map, const char* text, size_t length);
int32_t ParseHttpHeaderLine(WebRequestHeaderMap& map, const char* text, size_t length);

class WebRequestResponse {
 public:
  WebRequestResponse() = default;
  WebRequestResponse(const WebRequestResponse& other) = default;
  WebRequestResponse& operator=(const WebRequestResponse& other) = default;
  virtual ~WebRequestResponse() = default;

  virtual int32_t GetStatus() const { return status_; }
  virtual int32_t SetStatus(int32_t status) {
    status_ = status;
    return 0;
  }
  virtual bool IsError() const { return status_ >= kWebErrorThreshold; }
  virtual bool IsFinal() const { return !IsRedirect() && status_ != 100 && status_ != 101; }
  virtual bool IsRedirect() const { return IsWebRedirectStatus(status_); }

  WebRequestHeaderMap& GetHeaders() { return headers_; }
  const WebRequestHeaderMap& GetHeaders() const { return headers_; }
  const CoreString& GetText() const { return text_; }

 private:
  int32_t status_ = 0;
  WebRequestHeaderMap headers_;
  CoreString text_;
};

struct WebRequestRedirectCounter {
  int32_t limit = 32;  // -1: unlimited
  uint32_t count = 0;

  WebRequestError SetLimit(int32_t newLimit);
  WebRequestError Count(int32_t status);
};
constexpr int32_t kWebRedirectLimitMax = 128;

// The absolute address a Location names relative to the current one (RFC 3986 reference
// resolution). Empty when either address is not http or https, or cannot be parsed: a server may
// not steer the request to another scheme.
CoreString ResolveRedirectUrl(const CoreString& current, const CoreString& location);
// The scheme in lower case ("" when the address has none).
CoreString GetUrlScheme(const CoreString& url);
// Same scheme, host (without case) and port (default ports filled in).
bool IsSameUrlOrigin(const CoreString& a, const CoreString& b);
