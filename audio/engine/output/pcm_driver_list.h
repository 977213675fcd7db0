// The driver queries of the outputs over PCM devices: the count, and a driver's name (8-bit or
// UTF-16) with its 16-byte identifier, from the output's own list, which the output's enumeration
// makes or keeps.
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/output/single_driver.h"
#include "platform/audio_out/pcm_device.h"

struct OutputState;

struct PcmDriverNames {
  int32_t count;
  const char (*names)[kPcmNameLength];
};
// Enumerates when the list is not valid and hands it out; a failure is the query's answer.
using PcmDriverEnumerate = int32_t (*)(OutputState* state, PcmDriverNames* out);

// The name of driver (null for an index outside the list: *result 37) and its identifier when asked.
const char* PcmDriverName(const PcmDriverNames& list, int32_t driver, unsigned char identifier[16], int32_t* result);

template <PcmDriverEnumerate kEnumerate>
int32_t GetPcmDriverCount(OutputState* state, int32_t* count) {
  if (count == nullptr) return kAudioInvalidArgument;
  PcmDriverNames list{};
  const int32_t result = kEnumerate(state, &list);
  if (result == kAudioOk) *count = list.count;
  return result;
}

template <PcmDriverEnumerate kEnumerate>
int32_t GetPcmDriverInfoEx(OutputState* state, int32_t driver, char* name, int32_t size, unsigned char identifier[16]) {
  PcmDriverNames list{};
  int32_t result = kEnumerate(state, &list);
  if (result != kAudioOk) return result;
  const char* text = PcmDriverName(list, driver, identifier, &result);
  if (text == nullptr) return result;
  return name != nullptr ? CopySingleDriverName(text, name, size) : kAudioOk;
}

template <PcmDriverEnumerate kEnumerate>
int32_t GetPcmDriverInfoWide(OutputState* state, int32_t driver, char16_t* name, int32_t size,
                             unsigned char identifier[16]) {
  PcmDriverNames list{};
  int32_t result = kEnumerate(state, &list);
  if (result != kAudioOk) return result;
  const char* text = PcmDriverName(list, driver, identifier, &result);
  if (text == nullptr) return result;
  return CopyDriverNameWide(text, name, size);
}

// The start of an output's descriptor over PCM devices: cleared, then its name, the descriptor
// version, whether the engine polls it, and its playback driver queries over kEnumerate's list.
template <PcmDriverEnumerate kEnumerate>
void BeginPcmOutputDescriptor(OutputDescriptor* descriptor, const char* name, uint32_t polled) {
  std::memset(static_cast<void*>(descriptor), 0, sizeof(*descriptor));
  descriptor->name = name;
  descriptor->version = kOutputDescriptorVersion;
  descriptor->polled = polled;
  descriptor->getNumDrivers = GetPcmDriverCount<kEnumerate>;
  descriptor->getDriverInfoEx = GetPcmDriverInfoEx<kEnumerate>;
  descriptor->getDriverInfoW = GetPcmDriverInfoWide<kEnumerate>;
}
