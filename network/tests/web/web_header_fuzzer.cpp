// Arbitrary bytes as received header text, as a header value to check, and as a redirect's Location
// against a fixed address and against an address made of the input itself. A resolved address must
// be http or https.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "network/web/web_request_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  WebRequestHeaderMap map;
  ParseHttpHeaderBlock(map, text, size);
  for (const auto& entry : map.GetEntries()) {
    if (map.Find(entry.first.CStr()) == nullptr) std::abort();
  }
  IsHttpHeaderValueValid(text, size, false);
  IsHttpHeaderValueValid(text, size, true);
  IsHttpHeaderToken(text, size);
  CoreString input(text, size);
  CoreString base("http://127.0.0.1:8080/a/b/c?q=1");
  for (const CoreString* current : {&base, &input}) {
    CoreString next = ResolveRedirectUrl(*current, input);
    if (next.Size() != 0) {
      CoreString scheme = GetUrlScheme(next);
      if (std::strcmp(scheme.CStr(), "http") != 0 && std::strcmp(scheme.CStr(), "https") != 0) std::abort();
      IsSameUrlOrigin(*current, next);
    }
  }
  return 0;
}
