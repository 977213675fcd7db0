// Arbitrary provider bytes, download addresses and seeks through the fed-sound file callbacks and
// the extension detection: the reads stay within what has arrived, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/system/sound_feed.h"
#include "audio/tests/video/memory_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first byte cuts an address from the input; the rest is the download.
  const size_t urlLength = std::min<size_t>(data[0], size - 1);
  const std::string url(reinterpret_cast<const char*>(data + 1), urlLength);
  char extension[16];
  ExtractUrlExtension(url.c_str(), extension, sizeof extension);
  DetectSoundTypeFromExtension(extension);
  IsStreamableAudioExtension(url.c_str());
  const uint8_t* rest = data + 1 + urlLength;
  const size_t restSize = size - 1 - urlLength;
  MemoryStreamProvider provider;
  provider.bytes.assign(rest, rest + restSize);
  provider.received = static_cast<uint32_t>(restSize / 2);
  uint64_t total = 0;
  void* handle = nullptr;
  void* user = nullptr;
  if (SoundFeedOpen(&provider, false, &total, &handle, &user) != 0) return 0;
  std::vector<uint8_t> out(4096);
  for (size_t i = 0; i < restSize && i < 64; ++i) {
    const uint8_t op = rest[i];
    uint32_t read = 0;
    if (op % 3 == 0) {
      SoundFeedSeek(handle, static_cast<uint32_t>(op) * 97u, user);
    } else {
      SoundFeedRead(handle, out.data(), static_cast<uint32_t>(op) * 13u % out.size(), &read, user);
      if (read > out.size()) __builtin_trap();
    }
    // The download grows while it is read.
    if (op % 5 == 0 && provider.received < provider.bytes.size()) ++provider.received;
  }
  SoundFeedClose(handle, user);
  return 0;
}
