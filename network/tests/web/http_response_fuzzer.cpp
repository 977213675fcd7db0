// Arbitrary bytes split at the first NUL into a header text and a status text (none without a NUL):
// parsed as a response and checked as a status line. Stored names are upper case and found again
// through the lower-case retry.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "network/web/http_request.h"
#include "network/web/stream_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string headerText = input.substr(0, split);
  const std::string statusText = split == std::string::npos ? std::string() : input.substr(split + 1);
  StreamDownloadHeaderMap headers;
  uint32_t status = 0;
  HttpResponse::Parse(headerText.c_str(), &headers, &status,
                      split == std::string::npos ? nullptr : statusText.c_str());
  for (const auto& entry : headers) {
    for (size_t i = 0; i < entry.first.Size(); ++i) {
      if (entry.first[i] >= 'a' && entry.first[i] <= 'z') std::abort();
    }
  }
  CoreString error;
  if (CheckHttpStatusText(headerText.data(), headerText.size(), &error)) {
    if (error.Empty() || error[0] < '0' || error[0] > '9') std::abort();
  }
  return 0;
}
