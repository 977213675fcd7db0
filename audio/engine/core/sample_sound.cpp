#include "audio/engine/core/sample_sound.h"

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"

int32_t SampleSound::Create(AudioEngine* engine, SampleSound** out) {
  if (out != nullptr) *out = nullptr;
  return StreamSound::CreateKind(engine, out);
}

SampleSound::~SampleSound() {
  if (buffer != nullptr) ReleaseSampleBuffer(buffer);
  buffer = nullptr;
}

int32_t SampleSound::Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
                          uint32_t* secondLength) {
  if (first == nullptr || firstLength == nullptr) return kAudioInvalidArgument;
  if (second != nullptr) *second = nullptr;
  if (secondLength != nullptr) *secondLength = 0;
  if (buffer == nullptr || buffer->data == nullptr || offset >= buffer->byteLength) return kAudioInvalidArgument;
  const uint32_t room = buffer->byteLength - offset;
  *first = buffer->data + offset;
  *firstLength = length < room ? length : room;
  return kAudioOk;
}

int32_t SampleSound::Unlock(void*, void*, uint32_t, uint32_t) { return kAudioOk; }
