#include "audio/engine/output/no_sound_output.h"

#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/output/single_driver.h"
#include "audio/engine/platform/audio_clock.h"

namespace {

using RealtimeRecord = OutputRecord<NoSoundRealtimeFields>;
using PlainRecord = OutputRecord<NoSoundFields>;

constexpr char kRealtimeName[] = "No sound";
constexpr char kPlainName[] = "No sound (non-real time)";

int32_t RealtimeDriverInfo(OutputState*, int32_t, char* name, int32_t size) {
  return CopySingleDriverName(kRealtimeName, name, size);
}

int32_t PlainDriverInfo(OutputState*, int32_t, char* name, int32_t size) {
  return CopySingleDriverName(kPlainName, name, size);
}

int32_t RealtimeInit(OutputState* state, int32_t, uint32_t, int32_t* rate, int32_t channels, int32_t* format,
                     uint32_t blockLength, int32_t blockCount, void*) {
  if (rate == nullptr || format == nullptr || blockCount <= 0) return kAudioInvalidArgument;
  NoSoundRealtimeFields& own = RealtimeRecord::FromState(state)->fields;
  const uint64_t frames = static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(blockCount);
  if (frames > UINT32_MAX) return kAudioUnsupported;
  const int32_t result =
      AllocateOutputBuffer(*format, static_cast<uint32_t>(frames), channels, &own.ring, &own.ringBytes);
  if (result == kAudioOk) own.rate = *rate;
  return result;
}

int32_t RealtimeClose(OutputState* state) {
  NoSoundRealtimeFields& own = RealtimeRecord::FromState(state)->fields;
  if (own.ring != nullptr) GetAudioMemory().Free(own.ring, __FILE__, __LINE__);
  own.ring = nullptr;
  own.ringBytes = 0;
  return kAudioOk;
}

int32_t RealtimePosition(OutputState* state, uint32_t* frames) {
  if (frames == nullptr) return kAudioInvalidArgument;
  uint32_t milliseconds = 0;
  GetAudioClockMs(&milliseconds);
  // Unsigned 32-bit on purpose: the position wraps with the product, and the feeder catches up.
  *frames = static_cast<uint32_t>(RealtimeRecord::FromState(state)->fields.rate) * milliseconds / 1000u;
  return kAudioOk;
}

int32_t RealtimeLock(OutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                     uint32_t* firstLength, uint32_t* secondLength) {
  NoSoundRealtimeFields& own = RealtimeRecord::FromState(state)->fields;
  return LockOutputRing(own.ring, own.ringBytes, offset, length, first, second, firstLength, secondLength);
}

int32_t PlainInit(OutputState* state, int32_t, uint32_t, int32_t*, int32_t channels, int32_t* format,
                  uint32_t blockLength, int32_t, void*) {
  if (format == nullptr) return kAudioInvalidArgument;
  NoSoundFields& own = PlainRecord::FromState(state)->fields;
  uint32_t bytes = 0;
  const int32_t result = AllocateOutputBuffer(*format, blockLength, channels, &own.block, &bytes);
  if (result == kAudioOk) own.blockLength = blockLength;
  return result;
}

int32_t PlainClose(OutputState* state) {
  NoSoundFields& own = PlainRecord::FromState(state)->fields;
  if (own.block != nullptr) GetAudioMemory().Free(own.block, __FILE__, __LINE__);
  own.block = nullptr;
  return kAudioOk;
}

int32_t PlainUpdate(OutputState* state) {
  NoSoundFields& own = PlainRecord::FromState(state)->fields;
  // The mix is thrown away; a failed mix is no failure of the update.
  if (own.block != nullptr && state->readMix != nullptr) state->readMix(state, own.block, own.blockLength);
  return kAudioOk;
}

OutputDescriptor gRealtimeDescriptor;
OutputDescriptor gPlainDescriptor;

}  // namespace

const OutputDescriptor* GetNoSoundRealtimeOutputDescriptor() {
  FillDevicelessDescriptor(&gRealtimeDescriptor, kRealtimeName, 1, RealtimeDriverInfo, RealtimeInit, RealtimeClose,
                           kOutputKindNoSound, sizeof(RealtimeRecord));
  gRealtimeDescriptor.getPosition = RealtimePosition;
  gRealtimeDescriptor.lock = RealtimeLock;
  return &gRealtimeDescriptor;
}

const OutputDescriptor* GetNoSoundOutputDescriptor() {
  FillDevicelessDescriptor(&gPlainDescriptor, kPlainName, 0, PlainDriverInfo, PlainInit, PlainClose,
                           kOutputKindNoSoundNonRealtime, sizeof(PlainRecord));
  gPlainDescriptor.update = PlainUpdate;
  return &gPlainDescriptor;
}
