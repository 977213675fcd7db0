// Arbitrary bytes as a reply's status line: the parser answers 0 or 37, never writes at or past the
// length (the copy is exactly that long), and on success leaves a known protocol word and the code's
// word terminated inside the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/network_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 4096) return 0;
  std::vector<char> text(bytes, bytes + size);
  int32_t protocol = -1, code = -1;
  const int32_t result = ParseStatusLine(text.data(), static_cast<int32_t>(size), &protocol, &code);
  if (result != kAudioOk && result != kAudioInvalidArgument) std::abort();
  if (result == kAudioInvalidArgument) {
    if (protocol != -1 || code != -1) std::abort();
    if (size > 0 && std::memcmp(text.data(), bytes, size) != 0) std::abort();
    return 0;
  }
  if (protocol < 0 || protocol > 2) std::abort();
  if (std::strncmp(text.data(), kStatusLineProtocols[protocol], size) != 0) std::abort();
  const size_t first = std::strlen(kStatusLineProtocols[protocol]);
  if (first >= size || text[first] != '\0') std::abort();
  if (std::memchr(text.data() + first + 1, '\0', size - first - 1) == nullptr) std::abort();
  return 0;
}
