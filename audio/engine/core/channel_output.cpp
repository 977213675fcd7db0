/*
 * Builds the array of voice channels an output hands out, and makes and frees the software mixer's
 * sample buffers. Init places the channels side by side in one block, software or virtual ones
 * depending on mixing_, and enters each in the pool that AllocateChannels draws from; Release
 * undoes both. For samples, SampleBufferSizes turns a format into byte counts, CreateSampleBuffer
 * allocates by them, and ReleaseSampleBuffer frees the result.
 */
#include "audio/engine/core/channel_output.h"

#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/software_channel.h"
#include "audio/engine/core/virtual_channel.h"

ChannelOutput::~ChannelOutput() { Release(); }

int32_t ChannelOutput::Init(int32_t count) {
  if (engine_ == nullptr) return kAudioNotInitialised;
  if (count < 0) return kAudioInvalidArgument;
  if (count == 0) return kAudioOk;
  Release();
  const size_t size = mixing_ ? sizeof(SoftwareChannel) : sizeof(VirtualChannel);
  void* block = GetAudioMemory().AllocateZeroed(size * static_cast<size_t>(count), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  channels_ = static_cast<unsigned char*>(block);
  stride_ = size;
  for (int32_t i = 0; i < count; ++i) {
    if (mixing_)
      new (channels_ + size * static_cast<size_t>(i)) SoftwareChannel();
    else
      new (channels_ + size * static_cast<size_t>(i)) VirtualChannel();
  }
  // Set after every constructor has run and before the next step that can fail, so Release
  // destroys exactly the objects that exist.
  count_ = count;
  int32_t result = pool_.Init(nullptr, this, count);
  // Stays null for virtual channels and for an engine without a master group; SetChannel gets it
  // either way.
  EffectUnit* head = nullptr;
  if (mixing_ && engine_->masterGroup != nullptr) engine_->masterGroup->GetHeadUnit(&head);
  for (int32_t i = 0; i < count && result == kAudioOk; ++i) {
    // A mixing channel makes its units on the engine when it takes its place.
    ChannelAt(i)->engine = engine_;
    result = pool_.SetChannel(i, ChannelAt(i), head);
  }
  if (result != kAudioOk) Release();
  return result;
}

int32_t ChannelOutput::AllocateChannels(VoiceChannel** out, int32_t wanted, int32_t* got, bool allowReserved) {
  if (count_ == 0) return kAudioNoFreeSlot;
  return pool_.Allocate(out, -1, wanted, got, allowReserved);
}

void ChannelOutput::Release() {
  // The pool goes first, while the channels it was given still exist. They were built by placement
  // new, so each is destroyed by hand before their common block is freed.
  pool_.Release();
  for (int32_t i = 0; i < count_; ++i) ChannelAt(i)->~VoiceChannel();
  GetAudioMemory().Free(channels_, __FILE__, __LINE__);
  channels_ = nullptr;
  count_ = 0;
}

// Gives the data bytes and the guard kept on each side of them. For formats 1 to 5 the guard is
// four samples per channel: 1,000 stereo frames of format 2 take 4,000 bytes with a guard of 16.
// An unlisted format returns false and leaves both outputs alone.
bool SampleBufferSizes(int32_t format, uint32_t frames, int32_t channels, uint32_t byteLength, uint32_t* bytes,
                       uint32_t* guard) {
  const uint64_t c = static_cast<uint64_t>(channels > 0 ? channels : 0);
  const uint64_t l = frames;
  uint64_t size = 0, room = 0;
  switch (format) {
    case 0: size = 0; room = 0; break;
    case 1: size = l * c; room = 4 * c; break;
    case 2: size = l * c * 2; room = 8 * c; break;
    case 3: size = l * c * 3; room = 12 * c; break;
    case 4:
    case 5: size = l * c * 4; room = 16 * c; break;
    // 36 bytes per channel for every 64 frames begun: 100 mono frames make two blocks, 72 bytes.
    case 7: size = (l + 63) / 64 * 36 * c; room = 36 * c; break;
    // The size is the caller's byteLength; frames and channels play no part.
    case 11:
    case 15: size = byteLength; room = 4; break;
    default: return false;
  }
  if (size > UINT32_MAX - 2 * room - 16) return false;
  *bytes = static_cast<uint32_t>(size);
  *guard = static_cast<uint32_t>(room);
  return true;
}

void ReleaseSampleBuffer(SampleBuffer* sample) {
  if (sample == nullptr) return;
  GetAudioMemory().Free(sample->allocation, __FILE__, __LINE__);
  sample->allocation = nullptr;
  sample->data = nullptr;
  // The guard may lie inside the object itself, where it is no allocation of its own.
  if (sample->guard != nullptr && sample->guard != sample->inlineGuard) GetAudioMemory().Free(sample->guard, __FILE__, __LINE__);
  sample->guard = nullptr;
  // Comes last because the fields are read until here. An object the caller supplied stays, with
  // its pointers null.
  if (sample->ownsObject) GetAudioMemory().Free(sample, __FILE__, __LINE__);
}

int32_t SoftwareMixer::CreateSampleBuffer(uint32_t mode, const SampleDescription* description, SampleBuffer** sample) {
  if (description == nullptr || sample == nullptr) return kAudioInvalidArgument;
  uint32_t bytes = 0, guard = 0;
  if (!SampleBufferSizes(description->format, description->frames, description->channels, description->byteLength,
                         &bytes, &guard))
    return kAudioUnsupported;
  // A null *sample asks for a new object, which ReleaseSampleBuffer will free; otherwise the
  // caller's object is filled.
  SampleBuffer* object = *sample;
  const bool made = object == nullptr;
  if (made) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(SampleBuffer), __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
    object = new (block) SampleBuffer();
    object->ownsObject = true;
  }
  unsigned char* guardBlock = object->inlineGuard;
  if (guard > sizeof object->inlineGuard) {
    guardBlock = static_cast<unsigned char*>(GetAudioMemory().AllocateZeroed(guard, __FILE__, __LINE__, 0));
    if (guardBlock == nullptr) {
      if (made) ReleaseSampleBuffer(object);
      return kAudioOutOfMemory;
    }
  }
  void* allocation = nullptr;
  unsigned char* data = nullptr;
  if ((mode & kSampleModeNoData) == 0) {
    uint32_t type = (mode & kSampleModeSoftware) != 0 ? kSampleMemorySoftware : kSampleMemoryMain;
    if ((mode & kSampleModeSecondary) != 0) type |= kSampleMemorySecondary;
    allocation = GetAudioMemory().AllocateZeroed(static_cast<size_t>(bytes) + 2u * guard + 16u, __FILE__, __LINE__, type);
    if (allocation == nullptr) {
      // guardBlock is not stored in the object yet, so ReleaseSampleBuffer would not reach it.
      if (guardBlock != object->inlineGuard) GetAudioMemory().Free(guardBlock, __FILE__, __LINE__);
      if (made) ReleaseSampleBuffer(object);
      return kAudioOutOfMemory;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(allocation) + guard;
    // Rounds up to a multiple of 16 behind the front guard. An allocation at 1000 with a guard of
    // 4 puts data at 1008; the 16 extra bytes cover the shift of at most 15, so the rear guard
    // still fits.
    data = reinterpret_cast<unsigned char*>((first + 15u) & ~static_cast<uintptr_t>(15u));
  }
  // Filled in only after every allocation has succeeded, so a failed call leaves the caller's
  // object as it was.
  object->format = description->format;
  object->allocation = allocation;
  object->data = data;
  object->byteLength = bytes;
  object->frames = description->frames;
  object->channels = description->channels;
  object->guard = guardBlock;
  object->guardSize = guard;
  *sample = object;
  return kAudioOk;
}
