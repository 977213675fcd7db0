/*
 * Copies callers' descriptors into records it owns and keeps them on three circular lists, each
 * closed by a sentinel node inside the registry. Registering clones a descriptor, stamps it with
 * the next handle and links it; lookups walk a list until they are back at its sentinel. One
 * handle counter serves all three lists, so a bare handle is enough for Unregister to find its
 * record. Codec and output instances carry their own copy of the record and go back through the
 * matching Destroy call. Destroying the registry unregisters whatever is left.
 */
#include "audio/engine/core/plugin_registry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_text.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "platform/audio_out/audio_device_probe.h"

namespace {

// The owner pointer is untyped, so Record must match the list the node is on; nothing checks it.
// The sentinel belongs to no record and must not be passed.
template <typename Record>
Record* OwnerOf(AudioListNode* node) {
  return static_cast<Record*>(node->owner);
}

// The copy is shallow: pointers inside the descriptor still lead to the caller's data, which has
// to outlive the record. Null means the allocation failed.
template <typename Record>
Record* Copy(const Record* descriptor) {
  Record* record = static_cast<Record*>(GetAudioMemory().Allocate(sizeof(Record), __FILE__, __LINE__, 0, false));
  if (record == nullptr) return nullptr;
  std::memcpy(static_cast<void*>(record), descriptor, sizeof(Record));
  // The copied bytes include the caller's link, so it is replaced by one that points at itself. A
  // record whose next is itself is on no list, which RegisterCodec tests for.
  record->registryLink.next = record->registryLink.prev = &record->registryLink;
  record->registryLink.owner = record;
  record->registryLink.key = kAudioListNoKey;
  return record;
}

template <typename Record>
int32_t Count(const AudioListNode* list, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  int32_t count = 0;
  for (const AudioListNode* node = list->next; node != list; node = node->next) ++count;
  *out = count;
  return kAudioOk;
}

template <typename Record>
int32_t HandleAt(const AudioListNode* list, int32_t index, uint32_t* handle) {
  if (handle == nullptr || index < 0) return kAudioInvalidArgument;
  const AudioListNode* node = list->next;
  // In a list of three, index 2 gives the last record; index 3 reaches the sentinel first and ends
  // in the error below, with *handle untouched.
  for (int32_t i = 0; node != list; node = node->next, ++i)
    if (i == index) {
      *handle = static_cast<uint32_t>(static_cast<const Record*>(node->owner)->pluginHandle);
      return kAudioOk;
    }
  return kAudioInvalidArgument;
}

// Handles are compared as unsigned because the effect record stores its handle as a signed number.
template <typename Record>
Record* Find(const AudioListNode* list, uint32_t handle) {
  for (AudioListNode* node = list->next; node != list; node = node->next)
    if (static_cast<uint32_t>(OwnerOf<Record>(node)->pluginHandle) == handle) return OwnerOf<Record>(node);
  return nullptr;
}

// Unlinking comes first because the link lives inside the record being freed. The effect and
// output counters are left to the caller.
template <typename Record>
void Drop(Record* record) {
  AudioList::Unlink(&record->registryLink);
  GetAudioMemory().Free(record, __FILE__, __LINE__);
}

}  // namespace

PluginRegistry::PluginRegistry() {
  // The codec list's sentinel holds the largest key, so that every priority finds a place before it.
  codecs_.key = kAudioListNoKey;
}

PluginRegistry::~PluginRegistry() { Release(); }

int32_t PluginRegistry::SetFolder(const char* folder) {
  // The limit includes the terminator: 255 characters fit, 256 are refused and the old folder
  // stays.
  if (folder == nullptr || AudioStringLength(folder) >= kPluginFolderLength) return kAudioInvalidArgument;
  AudioCopyString(folder_, folder);
  return kAudioOk;
}

int32_t PluginRegistry::RegisterCodec(const CodecDescriptor* descriptor, uint32_t* handle, uint32_t priority) {
  if (descriptor == nullptr) return kAudioInvalidArgument;
  CodecDescriptor* record = Copy(descriptor);
  if (record == nullptr) return kAudioOutOfMemory;
  // The handle is taken only after the copy succeeded, so a failed registration uses none up.
  record->pluginHandle = nextHandle_++;
  // Before the first codec of a higher priority: equal priorities keep their order of registration.
  AudioList::InsertSorted(&record->registryLink, codecs_.next, &codecs_, priority);
  // A record that still points at itself was not placed by the sorted insert, so it is appended
  // before the sentinel.
  if (record->registryLink.next == &record->registryLink) AudioList::InsertBefore(&record->registryLink, &codecs_);
  // Replaces the key set by Copy, so that later registrations compare against the real priority.
  // Registering priorities 100, 50 and 100 gives the order 50, first 100, second 100.
  record->registryLink.key = priority;
  if (handle != nullptr) *handle = record->pluginHandle;
  return kAudioOk;
}

int32_t PluginRegistry::RegisterEffect(const EffectDescriptor* descriptor, uint32_t* handle) {
  if (descriptor == nullptr) return kAudioInvalidArgument;
  EffectDescriptor* record = Copy(descriptor);
  if (record == nullptr) return kAudioOutOfMemory;
  // The copy is bounded one short of the field and the last byte is set to zero, so a name that
  // fills the whole field is cut rather than left without an end.
  AudioCopyStringN(record->name, descriptor->name, kEffectNameLength - 1);
  record->name[kEffectNameLength - 1] = 0;
  // The clock is the engine's business, never a registered plug-in's.
  record->clock = nullptr;
  record->pluginHandle = static_cast<int32_t>(nextHandle_++);
  // Inserting before the sentinel appends, so effects stay in order of registration and
  // FindEffectByType returns the oldest of several with one type.
  AudioList::InsertBefore(&record->registryLink, &effects_);
  ++effectCount_;
  if (handle != nullptr) *handle = static_cast<uint32_t>(record->pluginHandle);
  return kAudioOk;
}

int32_t PluginRegistry::RegisterOutput(const OutputDescriptor* descriptor, uint32_t* handle) {
  if (descriptor == nullptr) return kAudioInvalidArgument;
  OutputDescriptor* record = Copy(descriptor);
  if (record == nullptr) return kAudioOutOfMemory;
  record->pluginHandle = nextHandle_++;
  AudioList::InsertBefore(&record->registryLink, &outputs_);
  ++outputCount_;
  if (handle != nullptr) *handle = record->pluginHandle;
  return kAudioOk;
}

// Frees the record, so pointers got from the Find, FirstCodec or NextCodec calls are dead
// afterwards. Codec and output instances are not touched, as they hold their own descriptor copy.
int32_t PluginRegistry::Unregister(uint32_t handle) {
  if (OutputDescriptor* output = Find<OutputDescriptor>(&outputs_, handle)) {
    Drop(output);
    --outputCount_;
    return kAudioOk;
  }
  if (CodecDescriptor* codec = Find<CodecDescriptor>(&codecs_, handle)) {
    Drop(codec);
    return kAudioOk;
  }
  if (EffectDescriptor* effect = Find<EffectDescriptor>(&effects_, handle)) {
    Drop(effect);
    --effectCount_;
    return kAudioOk;
  }
  return kAudioNotFound;
}

int32_t PluginRegistry::GetCodecCount(int32_t* out) const { return Count<CodecDescriptor>(&codecs_, out); }
int32_t PluginRegistry::GetEffectCount(int32_t* out) const { return Count<EffectDescriptor>(&effects_, out); }
int32_t PluginRegistry::GetOutputCount(int32_t* out) const { return Count<OutputDescriptor>(&outputs_, out); }

int32_t PluginRegistry::GetCodec(int32_t index, uint32_t* handle) const {
  return HandleAt<CodecDescriptor>(&codecs_, index, handle);
}
int32_t PluginRegistry::GetEffect(int32_t index, uint32_t* handle) const {
  return HandleAt<EffectDescriptor>(&effects_, index, handle);
}
int32_t PluginRegistry::GetOutput(int32_t index, uint32_t* handle) const {
  return HandleAt<OutputDescriptor>(&outputs_, index, handle);
}

// The result points at the registry's own record, not at a copy, and lasts until that record is
// unregistered.
int32_t PluginRegistry::FindCodec(uint32_t handle, CodecDescriptor** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = Find<CodecDescriptor>(&codecs_, handle);
  return *out != nullptr ? kAudioOk : kAudioNotFound;
}
int32_t PluginRegistry::FindEffect(uint32_t handle, EffectDescriptor** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = Find<EffectDescriptor>(&effects_, handle);
  return *out != nullptr ? kAudioOk : kAudioNotFound;
}
int32_t PluginRegistry::FindOutput(uint32_t handle, OutputDescriptor** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = Find<OutputDescriptor>(&outputs_, handle);
  return *out != nullptr ? kAudioOk : kAudioNotFound;
}

const EffectDescriptor* PluginRegistry::FindEffectByType(int32_t type) const {
  for (AudioListNode* node = effects_.next; node != &effects_; node = node->next)
    if (OwnerOf<EffectDescriptor>(node)->effectType == type) return OwnerOf<EffectDescriptor>(node);
  return nullptr;
}

const CodecDescriptor* PluginRegistry::FirstCodec() const {
  return codecs_.next != &codecs_ ? OwnerOf<CodecDescriptor>(codecs_.next) : nullptr;
}

// The codec must still be registered, since its own link is followed. The descriptor copy inside a
// codec instance is linked to itself with a null owner, so passing that one yields null.
const CodecDescriptor* PluginRegistry::NextCodec(const CodecDescriptor* codec) const {
  if (codec == nullptr) return nullptr;
  AudioListNode* next = codec->registryLink.next;
  return next != &codecs_ ? OwnerOf<CodecDescriptor>(next) : nullptr;
}

int32_t PluginRegistry::CreateCodecInstance(const CodecDescriptor* record, CodecInstance** out) {
  if (record == nullptr || out == nullptr) return kAudioInvalidArgument;
  // A plug-in may ask for more room than the engine's part, which sits at the front of the block.
  // A smaller or zero request is raised to sizeof(CodecInstance), so the construction below fits.
  const size_t size = std::max<size_t>(record->instanceSize, sizeof(CodecInstance));
  void* block = GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, true);
  if (block == nullptr) return kAudioOutOfMemory;
  CodecInstance* instance = new (block) CodecInstance();
  instance->ownsMemory = true;
  instance->engine = engine_;
  std::memcpy(static_cast<void*>(&instance->descriptor), record, sizeof(CodecDescriptor));
  // The copied link still points at the record's neighbours in the registry. It is closed on
  // itself so that nothing done through the instance can reach the list.
  instance->descriptor.registryLink.next = instance->descriptor.registryLink.prev = &instance->descriptor.registryLink;
  instance->descriptor.registryLink.owner = nullptr;
  if (instance->descriptor.getWaveFormat == nullptr) instance->descriptor.getWaveFormat = GetDefaultWaveFormat;
  *out = instance;
  return kAudioOk;
}

int32_t PluginRegistry::CreateOutputInstance(const OutputDescriptor* record, OutputInstance** out) {
  if (record == nullptr || out == nullptr) return kAudioInvalidArgument;
  const size_t size = std::max<size_t>(record->instanceSize, sizeof(OutputInstance));
  void* block = GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, true);
  if (block == nullptr) return kAudioOutOfMemory;
  OutputInstance* instance = new (block) OutputInstance();
  instance->ownsMemory = true;
  std::memcpy(static_cast<void*>(&instance->descriptor), record, sizeof(OutputDescriptor));
  instance->descriptor.registryLink.next = instance->descriptor.registryLink.prev = &instance->descriptor.registryLink;
  instance->descriptor.registryLink.owner = nullptr;
  // Any nonzero polled value counts as true.
  instance->fedByMixerThread = record->polled != 0;
  instance->engine = engine_;
  *out = instance;
  return kAudioOk;
}

int32_t PluginRegistry::CreateEffectUnit(const EffectDescriptor* record, EffectUnit** out) {
  if (record == nullptr || out == nullptr) return kAudioInvalidArgument;
  EffectUnit* unit = nullptr;
  // The unit goes to a local first, so *out is written only on success.
  int32_t result = CreateEffectUnitFromDescriptor(engine_, record, &unit);
  if (result == kAudioOk) *out = unit;
  return result;
}

void PluginRegistry::DestroyCodecInstance(CodecInstance* instance) {
  if (instance == nullptr) return;
  // The flag is a member of the instance, so it is read before the destructor ends the object's
  // life.
  const bool owned = instance->ownsMemory;
  instance->~CodecInstance();
  if (owned) GetAudioMemory().Free(instance, __FILE__, __LINE__);
}

void PluginRegistry::DestroyOutputInstance(OutputInstance* instance) {
  if (instance == nullptr) return;
  const bool owned = instance->ownsMemory;
  instance->~OutputInstance();
  if (owned) GetAudioMemory().Free(instance, __FILE__, __LINE__);
}

// Removes the first record of a list until only the sentinel is left. An error does not stop the
// sweep. A second call finds empty lists and returns kAudioOk.
int32_t PluginRegistry::Release() {
  int32_t first = kAudioOk;
  auto take = [&first](int32_t result) {
    if (first == kAudioOk) first = result;
  };
  while (codecs_.next != &codecs_) take(Unregister(static_cast<uint32_t>(OwnerOf<CodecDescriptor>(codecs_.next)->pluginHandle)));
  while (effects_.next != &effects_)
    take(Unregister(static_cast<uint32_t>(OwnerOf<EffectDescriptor>(effects_.next)->pluginHandle)));
  while (outputs_.next != &outputs_)
    take(Unregister(static_cast<uint32_t>(OwnerOf<OutputDescriptor>(outputs_.next)->pluginHandle)));
  return first;
}

int32_t RegisterDefaultOutputs(PluginRegistry* registry, const OutputDescriptorGetter* getters, int32_t count) {
  if (registry == nullptr || (getters == nullptr && count > 0)) return kAudioInvalidArgument;
  for (int32_t i = 0; i < count; ++i) {
    // A null getter gives a null descriptor, which RegisterOutput refuses, so the loop ends there.
    // Outputs registered before it stay registered.
    const OutputDescriptor* descriptor = getters[i] != nullptr ? getters[i]() : nullptr;
    int32_t result = registry->RegisterOutput(descriptor, nullptr);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

int32_t GetDefaultOutputKind(int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = AudioDefaultPlaybackDeviceOpens() ? kOutputKindAlsa : kOutputKindNoSound;
  return kAudioOk;
}
