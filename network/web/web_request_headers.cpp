/*
 * Checks and stores the headers of a web request, reads header text into the same kind of map, and
 * works out where a redirect leads. Headers given to SetRequestHeader pass token, value and
 * forbidden-name checks before they reach the map, while parsed header text goes straight to Set.
 * For addresses, SplitUrl cuts a string into views that share the caller's storage, and redirect
 * resolution, scheme lookup and origin comparison all build on those parts. Refusals come back as
 * error codes, or as an empty string for an address.
 */
#include "network/web/web_request_headers.h"

#include <cctype>
#include <cstring>
#include <string_view>

// The count and this list must agree: missing entries would be null pointers, which
// SetRequestHeader would pass to strlen. Spelling matters here but letter case does not.
const char* const kWebForbiddenHeaderNames[kWebForbiddenHeaderCount] = {
    "Accept-Charset", "Accept-Encoding", "Access-Control-Request-Headers", "Access-Control-Request-Method",
    "Connection", "Content-Length", "Content-Transfer-Encoding", "Date", "Expect", "Host", "Keep-Alive",
    "Origin", "Proxy-Authorization", "Proxy-Connection", "Referer", "TE", "Trailer", "Transfer-Encoding",
    "Upgrade",
};

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsWithoutCase(const char* a, size_t aLength, const char* b) {
  size_t bLength = std::strlen(b);
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsSeparator(unsigned char c) {
  // strchr also finds the terminating NUL, so c == 0 has to be excluded.
  return std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr && c != 0;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool IsWebRedirectStatus(int32_t status) {
  return status >= kWebRedirectLow && status <= kWebRedirectHigh && status != 304 && status != 306;
}

bool IsWebMethodChangingStatus(int32_t status) {
  return status >= kWebMethodChangeLow && status <= kWebMethodChangeHigh;
}

// Names that differ only in ASCII case are equivalent, since neither is less than the other. Bytes
// compare as unsigned, and a prefix sorts first: "Accept" comes before "accept-language".
bool HeaderNameLess(const CoreString& a, const CoreString& b) {
  const char* x = a.CStr();
  const char* y = b.CStr();
  size_t n = a.Size() < b.Size() ? a.Size() : b.Size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char p = static_cast<unsigned char>(FoldAscii(x[i]));
    unsigned char q = static_cast<unsigned char>(FoldAscii(y[i]));
    if (p != q) return p < q;
  }
  return a.Size() < b.Size();
}

const CoreString* WebRequestHeaderMap::Find(const char* name) const {
  auto found = entries_.find(CoreString(name));
  return found == entries_.end() ? nullptr : &found->second;
}

// With replace false, a repeated name keeps one entry and joins the values: "a" then "b" is stored
// as a, the separator, b.
int32_t WebRequestHeaderMap::Set(const char* name, const char* value, bool replace) {
  CoreString key(name);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    entries_.emplace(std::move(key), CoreString(value));
  } else if (replace) {
    found->second = value;
  } else {
    found->second.Append(kWebHeaderListSeparator);
    found->second.Append(value);
  }
  return 0;
}

bool WebRequestHeaderMap::Remove(const char* name) { return entries_.erase(CoreString(name)) != 0; }

bool IsHttpHeaderToken(const char* name, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x21 || c > 0x7E || IsSeparator(c)) return false;
  }
  return true;
}

// Quotes must close and comment parentheses must balance by the end. Inside quotes, parentheses
// are plain text: with allowComments false, a quoted (x) passes and a bare (x) fails.
bool IsHttpHeaderValueValid(const char* value, size_t length, bool allowComments) {
  bool inQuotes = false;
  int64_t depth = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\\') {
      if (!inQuotes) return false;
      ++i;  // the escaped byte goes unchecked
      continue;
    }
    if (c == '"') {
      inQuotes = !inQuotes;
      continue;
    }
    if (!inQuotes && c == ')') {
      // Checked at each step, since ")(" would come back to zero by the end.
      if (--depth < 0) return false;
      continue;
    }
    if (!inQuotes && c == '(') {
      if (!allowComments) return false;
      ++depth;
      continue;
    }
    if (c == '\r') {
      // A carriage return passes only as a folded line: CR, LF, then a blank or tab. In "a\r\n b"
      // i moves from 1 to 3, and the loop goes on at b.
      if (i + 2 >= length || value[i + 1] != '\n' || (value[i + 2] != ' ' && value[i + 2] != '\t')) return false;
      i += 2;
      continue;
    }
    // Visible bytes, blanks, tabs and obs-text (0x80 and above, which values of other encodings use)
    // pass; a line feed, a lone carriage return, NUL, the other controls and DEL do not.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return !inQuotes && depth == 0;
}

WebRequestError SetRequestHeader(WebRequestHeaderMap& map, const char* name, const char* value, bool replace) {
  if (name == nullptr) return kWebRequestBadHeaderName;
  // A null value is stored as an empty one, while a null name is an error.
  if (value == nullptr) value = "";
  size_t nameLength = std::strlen(name);
  if (!IsHttpHeaderToken(name, nameLength)) return kWebRequestBadHeaderName;
  if (!IsHttpHeaderValueValid(value, std::strlen(value), false)) return kWebRequestBadHeaderValue;
  for (const char* forbidden : kWebForbiddenHeaderNames) {
    if (EqualsWithoutCase(name, nameLength, forbidden)) return kWebRequestHeaderNotAllowed;
  }
  return map.Set(name, value, replace);
}

void ParseHttpHeaderBlock(WebRequestHeaderMap& map, const char* text, size_t length) {
  bool blank = true;
  for (size_t i = 0; i < length && blank; ++i) blank = std::isspace(static_cast<unsigned char>(text[i])) != 0;
  if (!blank) ParseHttpHeaderLine(map, text, length);
}

// Takes a whole block, one header per round, with start and n marking the unread rest. For "A:
// b\r\n" the colon is at 1, the value runs from 3 to 4, and the round uses up all 6 bytes.
int32_t ParseHttpHeaderLine(WebRequestHeaderMap& map, const char* text, size_t length) {
  const char* start = text;
  size_t n = length;
  while (n > 0) {
    // Lines without a colon (the status line, the blank line) are dropped on the way.
    size_t colon = 0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
      if (start[i] == ':') {
        colon = i;
        found = true;
        break;
      }
      if (IsLineBreak(start[i])) {
        // Gives up the line just scanned and its breaks, so the colon index is measured from the
        // start of its own line.
        start += i;
        n -= i;
        i = 0;
        while (n > 0 && IsLineBreak(*start)) {
          ++start;
          --n;
        }
        if (n == 0) break;
        i = static_cast<size_t>(-1);  // the loop's increment starts the scan again at 0
      }
    }
    if (!found) break;
    size_t lineEnd = colon + 1;
    while (lineEnd < n && !IsLineBreak(start[lineEnd])) ++lineEnd;
    size_t valueStart = colon + 1;
    while (valueStart < lineEnd && std::isspace(static_cast<unsigned char>(start[valueStart]))) ++valueStart;
    CoreString name(start, colon);
    CoreString value(start + valueStart, lineEnd - valueStart);
    // A repeated name is joined to the earlier value, except that an empty value overwrites it.
    map.Set(name.CStr(), value.CStr(), value.Size() == 0);
    while (lineEnd < n && IsLineBreak(start[lineEnd])) ++lineEnd;
    start += lineEnd;
    n -= lineEnd;
  }
  return 0;
}

// A negative limit means none and is stored as -1. A limit below the redirects already counted is
// refused: after 3 redirects, 2 is refused while 3 passes this test.
WebRequestError WebRequestRedirectCounter::SetLimit(int32_t newLimit) {
  if (newLimit > kWebRedirectLimitMax) return kWebRequestRedirectLimitOutOfRange;
  if (newLimit >= 0 && static_cast<uint32_t>(newLimit) < count) return kWebRequestRedirectLimitOutOfRange;
  limit = newLimit < 0 ? -1 : newLimit;
  return kWebRequestOk;
}

WebRequestError WebRequestRedirectCounter::Count(int32_t status) {
  if (!IsWebRedirectStatus(status)) return kWebRequestOk;
  ++count;
  // The redirect is counted before the test, so a limit of 2 lets two through and refuses the
  // third, and 0 refuses the first.
  if (limit != -1 && static_cast<uint32_t>(limit) < count) return kWebRequestTooManyRedirects;
  return kWebRequestOk;
}

// --- addresses ---

namespace {

// The flags tell an empty part from an absent one: "/a?" has an empty query, "/a" has none. The
// views point into the split text, which must outlive them.
struct UrlParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
  bool hasScheme = false;
  bool hasAuthority = false;
  bool hasQuery = false;
  bool hasFragment = false;
};

UrlParts SplitUrl(std::string_view text) {
  UrlParts parts;
  size_t colon = text.find(':');
  size_t firstDelimiter = text.find_first_of("/?#");
  // A colon ends a scheme only if it comes before the first / ? or #, so "/a:b" is all path. When
  // there is no delimiter, npos is larger than every index and the test still holds.
  if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter &&
      std::isalpha(static_cast<unsigned char>(text[0]))) {
    bool schemeChars = true;
    for (size_t i = 1; i < colon; ++i) {
      char c = text[i];
      schemeChars = schemeChars && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    }
    if (schemeChars) {
      parts.scheme = text.substr(0, colon);
      parts.hasScheme = true;
      text.remove_prefix(colon + 1);
    }
  }
  // The fragment goes first because it may contain ?, and the query before the authority and path
  // because it may contain /. "/a?x#y?z" gives query "x" and fragment "y?z".
  size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    parts.hasFragment = true;
    text = text.substr(0, hash);
  }
  size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.query = text.substr(question + 1);
    parts.hasQuery = true;
    text = text.substr(0, question);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    size_t slash = text.find('/');
    parts.authority = text.substr(0, slash);
    parts.hasAuthority = true;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = text;
  return parts;
}

void AppendView(CoreString& out, std::string_view view) { out.Append(view.data(), view.size()); }

// RFC 3986 section 5.2.4.
CoreString RemoveDotSegments(std::string_view input) {
  CoreString output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      if (input == "/..") {
        input = "/";
      } else {
        input.remove_prefix(3);
      }
      // Takes the last segment off the output; above the root there is nothing to take.
      // "/a/b/../c" builds "/a/b", cuts it to "/a" and ends as "/a/c".
      std::string_view current(output.CStr(), output.Size());
      size_t last = current.rfind('/');
      output.Resize(last == std::string_view::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = std::string_view();
    } else {
      // The search starts at 1 so that a leading slash stays with its segment and each round
      // consumes at least one byte.
      size_t next = input.find('/', 1);
      std::string_view segment = input.substr(0, next);
      AppendView(output, segment);
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

bool IsWebScheme(std::string_view scheme) {
  return EqualsWithoutCase(scheme.data(), scheme.size(), "http") ||
         EqualsWithoutCase(scheme.data(), scheme.size(), "https");
}

bool HasBadByte(std::string_view text) {
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x21 || b == 0x7F) return true;
  }
  return false;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

// Fills each part the location lacks from the current address and returns an empty string to
// refuse. With a current path of /a/b and query x, the location c gives /a/c, ?y gives /a/b?y, and
// an empty one keeps /a/b?x.
CoreString ResolveRedirectUrl(const CoreString& current, const CoreString& location) {
  std::string_view baseText(current.CStr(), current.Size());
  std::string_view referenceText = Trim(std::string_view(location.CStr(), location.Size()));
  if (HasBadByte(baseText) || HasBadByte(referenceText)) return CoreString();
  UrlParts base = SplitUrl(baseText);
  UrlParts reference = SplitUrl(referenceText);
  if (!base.hasScheme || !base.hasAuthority || !IsWebScheme(base.scheme)) return CoreString();
  if (reference.hasScheme && !IsWebScheme(reference.scheme)) return CoreString();

  std::string_view scheme = reference.hasScheme ? reference.scheme : base.scheme;
  std::string_view authority;
  CoreString path;
  std::string_view query;
  bool hasQuery = false;
  if (reference.hasScheme || reference.hasAuthority) {
    if (!reference.hasAuthority) return CoreString();  // "http:path" names no host
    authority = reference.authority;
    path = RemoveDotSegments(reference.path);
    query = reference.query;
    hasQuery = reference.hasQuery;
  } else {
    authority = base.authority;
    if (reference.path.empty()) {
      AppendView(path, base.path);
      hasQuery = reference.hasQuery || base.hasQuery;
      query = reference.hasQuery ? reference.query : base.query;
    } else {
      if (reference.path.front() == '/') {
        path = RemoveDotSegments(reference.path);
      } else {
        // A relative path replaces what follows the last slash of the current path; with no
        // current path it is put under the root.
        CoreString merged;
        if (base.path.empty()) {
          merged.Append("/");
        } else {
          size_t slash = base.path.rfind('/');
          if (slash != std::string_view::npos) AppendView(merged, base.path.substr(0, slash + 1));
        }
        AppendView(merged, reference.path);
        path = RemoveDotSegments(std::string_view(merged.CStr(), merged.Size()));
      }
      query = reference.query;
      hasQuery = reference.hasQuery;
    }
  }
  if (authority.empty()) return CoreString();
  CoreString result;
  for (char c : scheme) result.PushBack(FoldAscii(c));
  result.Append("://");
  AppendView(result, authority);
  if (path.Size() == 0) {
    result.Append("/");
  } else {
    if (path.CStr()[0] != '/') result.Append("/");
    result.Append(path);
  }
  if (hasQuery) {
    // Written even for an empty query, so a location that ends in ? keeps it.
    result.Append("?");
    AppendView(result, query);
  }
  if (reference.hasFragment) {
    result.Append("#");
    AppendView(result, reference.fragment);
  }
  return result;
}

CoreString GetUrlScheme(const CoreString& url) {
  UrlParts parts = SplitUrl(std::string_view(url.CStr(), url.Size()));
  CoreString scheme;
  for (char c : parts.scheme) scheme.PushBack(FoldAscii(c));
  return scheme;
}

namespace {

// Brings scheme, host and port into one comparable form: the user part is cut off, letters are
// folded and a default port is filled in. Under https, "me@Host" and "host:443" come out the same.
CoreString OriginOf(const CoreString& url) {
  UrlParts parts = SplitUrl(std::string_view(url.CStr(), url.Size()));
  CoreString origin;
  for (char c : parts.scheme) origin.PushBack(FoldAscii(c));
  origin.Append("://");
  std::string_view authority = parts.authority;
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  size_t closing = authority.rfind(']');
  size_t colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 host: "[::1]" has no port, while in "[::1]:8080"
  // the last colon follows the bracket.
  if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : host) origin.PushBack(FoldAscii(c));
  origin.Append(":");
  if (port.empty()) {
    port = EqualsWithoutCase(parts.scheme.data(), parts.scheme.size(), "https") ? "443" : "80";
  }
  AppendView(origin, port);
  return origin;
}

}  // namespace

// Compares the two normalised strings whole, so path, query and user part have no influence.
bool IsSameUrlOrigin(const CoreString& a, const CoreString& b) {
  CoreString x = OriginOf(a);
  CoreString y = OriginOf(b);
  return x.Size() == y.Size() && std::memcmp(x.CStr(), y.CStr(), x.Size()) == 0;
}
