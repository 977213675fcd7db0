#include "audio/engine/core/codec_instance.h"

#include <cstring>

#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/tag_list.h"

CodecInstance::CodecInstance() {
  node.owner = this;
  processState = &GetAudioProcessState();
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
  descriptor.registryLink.key = kAudioListNoKey;
  // The file layer installs the state's read, seek and tag routines when it opens a sound.
}

CodecInstance::~CodecInstance() {
  AudioList::Unlink(&node);
  DestroyTagList(tags);
}

int32_t CodecInstance::AddTag(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType,
                              bool unique) {
  if (tags == nullptr) tags = CreateTagList();
  if (tags == nullptr) return kAudioOutOfMemory;
  return tags->Add(kind, name, data, length, dataType, unique);
}

int32_t GetDefaultWaveFormat(CodecState* codecState, int32_t index, WaveFormatRecord* out) {
  if (codecState == nullptr || out == nullptr) return kAudioInvalidArgument;
  if (codecState->waveFormats == nullptr) return kAudioInternal;
  if (index < 0 || (codecState->subsoundCount == 0 && index > 0) ||
      (codecState->subsoundCount > 0 && index >= codecState->subsoundCount))
    return kAudioInvalidArgument;
  *out = codecState->waveFormats[index];
  return kAudioOk;
}
