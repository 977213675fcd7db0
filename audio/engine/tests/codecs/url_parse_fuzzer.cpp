// Arbitrary text split as a network-stream URL with buffers of the sizes the source uses and of a
// few small ones: every answer is a result code, and every output is terminated inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/engine/codecs/net_audio_file.h"
#include "audio/engine/core/audio_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 8192) return 0;
  const std::string url(reinterpret_cast<const char*>(bytes), size);
  for (const uint32_t small : {0u, 1u, 7u}) {
    const uint32_t hostSize = small == 0 ? kNetHostSize : small;
    const uint32_t pathSize = small == 0 ? kNetPathSize : small;
    const uint32_t credentialsSize = small == 0 ? kNetCredentialsSize : small + 1;
    char* host = static_cast<char*>(std::malloc(hostSize));
    char* path = static_cast<char*>(std::malloc(pathSize));
    char* credentials = static_cast<char*>(std::malloc(credentialsSize));
    uint16_t port = 0;
    bool refused = false;
    const int32_t result = NetAudioFile::ParseUrl(url.c_str(), host, hostSize, credentials, credentialsSize, &port, path,
                                                  pathSize, &refused);
    if (result != kAudioOk && result != kAudioInvalidArgument) std::abort();
    if (result == kAudioOk && (strnlen(host, hostSize) == hostSize || strnlen(path, pathSize) == pathSize)) std::abort();
    std::free(host);
    std::free(path);
    std::free(credentials);
  }
  return 0;
}
