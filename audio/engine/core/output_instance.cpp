#include "audio/engine/core/output_instance.h"

#include <cstring>

#include "audio/engine/core/audio_result.h"

OutputInstance::OutputInstance() {
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
  state.readMix = &OutputInstance::MixCallback;
}

OutputInstance::~OutputInstance() = default;

OutputInstance* OutputInstance::FromState(OutputState* state) {
  return reinterpret_cast<OutputInstance*>(reinterpret_cast<char*>(state) - offsetof(OutputInstance, state));
}

int32_t OutputInstance::MixCallback(OutputState* state, void* buffer, uint32_t frames) {
  if (state == nullptr) return kAudioInvalidArgument;
  OutputInstance* instance = FromState(state);
  if (instance->mixCallback == nullptr) return kAudioInternal;
  return instance->mixCallback(instance->engine, buffer, frames);
}

OutputState* OutputInstance::PrepareState() {
  state.readMix = &OutputInstance::MixCallback;
  return &state;
}
