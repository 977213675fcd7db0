/*
 * Holds the process-wide maker of network sources and recognises network names by comparing their
 * start with the scheme table.
 */
#include "audio/engine/core/network_file_maker.h"

#include <atomic>
#include <cstddef>

namespace {

// The release store and acquire load let a thread that sees a maker also see what was written
// before its registration.
std::atomic<NetworkFileMaker> gMaker{nullptr};

uint32_t LowerAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool StartsWith(const void* name, bool wide, const char* scheme) {
  for (size_t i = 0; scheme[i] != '\0'; ++i) {
    // A shorter name ends at its terminator, which matches no scheme character.
    const uint32_t c = wide ? static_cast<const uint16_t*>(name)[i] : static_cast<const unsigned char*>(name)[i];
    if (LowerAscii(c) != static_cast<unsigned char>(scheme[i])) return false;
  }
  return true;
}

}  // namespace

void SetNetworkFileMaker(NetworkFileMaker maker) { gMaker.store(maker, std::memory_order_release); }

NetworkFileMaker GetNetworkFileMaker() { return gMaker.load(std::memory_order_acquire); }

const NetworkScheme* FindNetworkScheme(const void* name, bool wide) {
  if (name == nullptr) return nullptr;
  // Refused schemes are found too; callers must check the refused field.
  for (const NetworkScheme& scheme : kNetworkSchemes)
    if (StartsWith(name, wide, scheme.prefix)) return &scheme;
  return nullptr;
}

bool IsNetworkSoundName(const void* name, bool wide) { return FindNetworkScheme(name, wide) != nullptr; }
