// The header map, the name and value checks, the received-header parser, status classes, the
// redirect counter and the resolution of Location values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "network/web/web_request_headers.h"

namespace {

std::string Text(const CoreString* value) { return value == nullptr ? "<none>" : std::string(value->CStr(), value->Size()); }

TEST(WebHeaderMapTest, NamesWithoutCaseAreOneEntryAndRepeatsJoin) {
  WebRequestHeaderMap map;
  // The last argument true replaces an existing value: "1" becomes "2" although the names differ
  // in case.
  EXPECT_EQ(SetRequestHeader(map, "x-a", "1", true), 0);
  EXPECT_EQ(SetRequestHeader(map, "X-A", "2", true), 0);
  EXPECT_EQ(map.Count(), 1u);
  EXPECT_EQ(Text(map.Find("x-a")), "2");
  EXPECT_EQ(Text(map.Find("X-A")), "2");
  // With false the new value is appended after a comma and a space, giving "2, 3".
  map.Set("x-A", "3", false);
  EXPECT_EQ(Text(map.Find("X-a")), "2, 3");
  // A prefix sorts first; A-Z fold and nothing else does.
  EXPECT_TRUE(HeaderNameLess(CoreString("Ab"), CoreString("abc")));
  // Names that differ only in case are equal, so neither sorts before the other.
  EXPECT_FALSE(HeaderNameLess(CoreString("ABC"), CoreString("abc")));
  // "[" lies between the capital and the small letters in ASCII. The check asks that exactly one
  // of the two orders holds, not which one, so the direction of folding stays free.
  EXPECT_TRUE(HeaderNameLess(CoreString("["), CoreString("a")) != HeaderNameLess(CoreString("a"), CoreString("[")));
}

TEST(WebHeaderMapTest, NameAndValueChecks) {
  struct Case {
    const char* name;
    const char* value;
    WebRequestError expected;
  };
  // Code 32 refuses the name, 33 the value, and 34 a well-formed name that a caller may not set.
  // Parentheses and escapes pass only inside a closed pair of quotes, and a line break only as CR
  // LF followed by more text on a line that begins with a blank. Bytes from 0x80 up are accepted
  // in values but not in names.
  const Case cases[] = {
      {"X-Good", "plain value", 0},
      {"", "v", 32},
      {"X Bad", "v", 32},
      {"X:Bad", "v", 32},
      {"X-\xC3\xA9", "v", 32},
      {"X-Tab\t", "v", 32},
      {"X-C", "(comment)", 33},
      {"X-C", "\"(comment)\"", 0},
      {"X-C", "\"open", 33},
      {"X-C", "a)b", 33},
      {"X-C", "a\\b", 33},
      {"X-C", "\"a\\\"b\"", 0},
      {"X-C", "first\r\n second", 0},
      {"X-C", "first\r\nsecond", 33},
      {"X-C", "first\r\n", 33},
      {"X-C", "tab\tinside", 0},
      {"X-C", "\t", 0},
      {"X-C", "obs-text \x80 \xFF", 0},
      {"X-C", "caf\xC3\xA9", 0},
      {"X-C", "lone\rreturn", 33},
      {"X-C", "line\nfeed", 33},
      {"X-C", "control \x01", 33},
      {"X-C", "escape \x1B", 33},
      {"X-C", "byte \x7F", 33},
      {"X-C", "", 0},
      {"Content-Length", "5", 34},
      {"content-length", "5", 34},
      {"HOST", "x", 34},
  };
  for (const Case& c : cases) {
    // A new map for each case, so the count shows whether a refused header was left out.
    WebRequestHeaderMap map;
    EXPECT_EQ(SetRequestHeader(map, c.name, c.value, true), c.expected) << c.name << " = " << c.value;
    EXPECT_EQ(map.Count(), c.expected == 0 ? 1u : 0u) << c.name;
  }
  // NUL cannot come through a C string; the check refuses it wherever it stands.
  EXPECT_FALSE(IsHttpHeaderValueValid("a\0b", 3, false));
  // The length is passed separately, so the check sees the NUL instead of stopping at it.
  EXPECT_FALSE(IsHttpHeaderValueValid("\0", 1, false));
  EXPECT_TRUE(IsHttpHeaderValueValid("a\tb", 3, false));
}

TEST(WebHeaderParseTest, ReceivedLinesJoinAndTheStatusLineMakesNoEntry) {
  WebRequestHeaderMap map;
  const char* lines[] = {"HTTP/1.1 200 OK\r\n", "Set-X: one\r\n", "set-x:   two\r\n", "Empty:\r\n", "Plain: a: b \r\n",
                         "\r\n"};
  // One call per line. Blanks before a value are dropped and those after it kept, so Plain ends as
  // "a: b " with its last space. Only the first colon divides name from value.
  for (const char* line : lines) ParseHttpHeaderBlock(map, line, std::strlen(line));
  EXPECT_EQ(map.Count(), 3u);
  EXPECT_EQ(Text(map.Find("Set-X")), "one, two");
  EXPECT_EQ(Text(map.Find("plain")), "a: b ");
  EXPECT_EQ(Text(map.Find("Empty")), "");
  // Several lines in one block, a repeated header with an empty value empties it.
  const char* block = "HTTP/1.1 302 Found\r\nLocation: /next\nSet-X: three\r\nset-x:\r\nno colon here\r\n\r\n";
  // The same map is used again. Location ends at a bare line feed, so that counts as a line end
  // just as CR LF does.
  ParseHttpHeaderBlock(map, block, std::strlen(block));
  EXPECT_EQ(Text(map.Find("location")), "/next");
  EXPECT_EQ(Text(map.Find("Set-X")), "");
  EXPECT_EQ(map.Find("no colon here"), nullptr);
  WebRequestHeaderMap blank;
  ParseHttpHeaderBlock(blank, " \r\n\t", 4);
  EXPECT_EQ(blank.Count(), 0u);
}

TEST(WebResponseTest, StatusClassesAndRedirectCounter) {
  struct Case {
    int32_t status;
    bool redirect, methodChange, error, final;
  };
  // Neither informational nor redirect statuses are final. 304 and 306 are the exceptions among
  // the 3xx codes: they are not followed and end the request, while even the unassigned 399 counts
  // as a redirect.
  const Case cases[] = {{100, false, false, false, false}, {101, false, false, false, false},
                        {200, false, false, false, true},  {300, true, false, false, false},
                        {301, true, true, false, false},   {303, true, true, false, false},
                        {304, false, false, false, true},  {306, false, false, false, true},
                        {307, true, false, false, false},  {399, true, false, false, false},
                        {400, false, false, true, true},   {404, false, false, true, true}};
  for (const Case& c : cases) {
    WebRequestResponse response;
    response.SetStatus(c.status);
    EXPECT_EQ(response.IsRedirect(), c.redirect) << c.status;
    EXPECT_EQ(IsWebMethodChangingStatus(c.status) && response.IsRedirect(), c.methodChange) << c.status;
    EXPECT_EQ(response.IsError(), c.error) << c.status;
    EXPECT_EQ(response.IsFinal(), c.final) << c.status;
  }
  WebRequestRedirectCounter counter;
  EXPECT_EQ(counter.limit, 32);
  // 128 is the highest limit accepted. Any negative number, here -5, is stored as -1.
  EXPECT_EQ(counter.SetLimit(129), 29);
  EXPECT_EQ(counter.SetLimit(-5), 0);
  EXPECT_EQ(counter.limit, -1);
  EXPECT_EQ(counter.SetLimit(1), 0);
  EXPECT_EQ(counter.Count(200), 0);
  // The limit is now 1. Status 200 uses none of it, the first redirect uses it up, and the second
  // one, the 307 below, gives 18.
  EXPECT_EQ(counter.Count(302), 0);
  EXPECT_EQ(counter.SetLimit(0), 29);  // below the redirects already taken
  EXPECT_EQ(counter.Count(307), 18);
}

TEST(WebRedirectUrlTest, ResolvesReferencesAndRefusesOtherSchemes) {
  const char* base = "http://127.0.0.1:8080/a/b/c?q=1";
  struct Case {
    const char* location;
    const char* expected;
  };
  // An empty result means the address was refused. Relative paths drop the base's last segment
  // first: "../d?z" against /a/b/c starts from /a/b/ and gives /a/d?z. Surplus ".." steps stop at
  // the root. An empty location keeps the base's query, and "?y=2" replaces it. The scheme is
  // lowered but the host keeps its case.
  const Case cases[] = {
      {"/x", "http://127.0.0.1:8080/x"},
      {"d", "http://127.0.0.1:8080/a/b/d"},
      {"../d?z", "http://127.0.0.1:8080/a/d?z"},
      {"../../../../d", "http://127.0.0.1:8080/d"},
      {"./", "http://127.0.0.1:8080/a/b/"},
      {"?y=2", "http://127.0.0.1:8080/a/b/c?y=2"},
      {"", "http://127.0.0.1:8080/a/b/c?q=1"},
      {"#f", "http://127.0.0.1:8080/a/b/c?q=1#f"},
      {"//other:81/p", "http://other:81/p"},
      {"HTTPS://Host/p/./q/../r", "https://Host/p/r"},
      {"  /trimmed  ", "http://127.0.0.1:8080/trimmed"},
      {"file:///etc/hostname", ""},
      {"ftp://host/file", ""},
      {"javascript:alert(1)", ""},
      {"/with space", ""},
      {"http:relative", ""},
  };
  for (const Case& c : cases) {
    CoreString resolved = ResolveRedirectUrl(CoreString(base), CoreString(c.location));
    EXPECT_STREQ(resolved.CStr(), c.expected) << c.location;
  }
  // The base must be http or https as well, even when the location alone looks harmless.
  EXPECT_STREQ(ResolveRedirectUrl(CoreString("file:///a"), CoreString("/b")).CStr(), "");
  EXPECT_TRUE(IsSameUrlOrigin(CoreString("http://Host/a"), CoreString("http://host:80/b")));
  EXPECT_FALSE(IsSameUrlOrigin(CoreString("http://127.0.0.1:80/a"), CoreString("http://localhost:80/a")));
  EXPECT_FALSE(IsSameUrlOrigin(CoreString("http://h/a"), CoreString("https://h/a")));
  EXPECT_FALSE(IsSameUrlOrigin(CoreString("http://h:1/a"), CoreString("http://h:2/a")));
}

}  // namespace
