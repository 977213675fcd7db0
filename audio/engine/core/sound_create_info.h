// What a caller may pass with a sound creation besides the name and mode: the record whose first
// field is its own size (checked against sizeof, so callers fill it with sizeof(SoundCreateInfo)),
// and the creation mode bits the creation path reads.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_file_hooks.h"

class SoundLimitGroup;
class SoundResource;

// Told when a non-blocking creation has finished, with its result.
using SoundOpenedCallback = void (*)(SoundResource* sound, int32_t result);
// Given every block a sound reads (a user sound's data is written into it there).
using SoundReadCallback = int32_t (*)(SoundResource* sound, void* data, uint32_t bytes, void* userData);
// Told where a sound fed by the caller now plays from (its read callback's user value, the
// sub-sound, the position and its unit).
using SoundSetPositionCallback = int32_t (*)(void* userData, int32_t subsound, uint32_t position, uint32_t unit);

// Creation mode bits (the rest are the sound's own, see sound_resource.h).
constexpr uint32_t kSoundHardware = 0x20;
constexpr uint32_t kSoundStreamMode = 0x80;
constexpr uint32_t kSoundDecodeFull = 0x100;
constexpr uint32_t kSoundOpenUser = 0x400;
constexpr uint32_t kSoundOpenMemory = 0x800;
constexpr uint32_t kSoundOpenRaw = 0x1000;
constexpr uint32_t kSoundKeepNoName = 0x8000000;
constexpr uint32_t kSoundMemoryInPlace = 0x10000000;
// Bits that make a sound 3D-like (each adds 0x10).
constexpr uint32_t kSoundSpatialBits = 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x4000000;

// Codec kinds the probe treats apart: raw data only for raw opens, user data only without a file.
constexpr uint32_t kCodecKindRaw = 16;
constexpr uint32_t kCodecKindUser = 19;

struct SoundCreateInfo {
  int32_t size = static_cast<int32_t>(sizeof(SoundCreateInfo));
  // Bytes of a memory block (mode 0x800) or of user data (0x400).
  uint32_t length = 0;
  uint32_t fileOffset = 0;
  // Opens without a file: the channel count, then the rate and the sample format (both non-zero).
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t format = 0;
  uint32_t decodeBufferSize = 0;
  int32_t initialSubsound = 0;
  int32_t subsoundCount = 0;
  // Only these sub-sounds are opened (null: all).
  const int32_t* subsoundList = nullptr;
  int32_t subsoundListCount = 0;
  // Non-zero: only codecs of this kind are tried (MPEG audio's also tries the tag pre-reader).
  uint32_t suggestedSoundType = 0;
  uint32_t fileBufferSize = 0;
  AudioFileCallbacks fileCallbacks;
  void* fileUserData = nullptr;
  // Taken as the name when the file gives none.
  const char* defaultName = nullptr;
  // Handed to the codec (an encryption key or a format text).
  const char* codecText = nullptr;
  SoundLimitGroup* limitGroup = nullptr;
  // The worker (0..4) a non-blocking creation is completed on, and who hears that it was.
  int32_t loaderIndex = 0;
  SoundOpenedCallback opened = nullptr;
  // Non-zero: the notification callback hears the creation start and end with it.
  uintptr_t notificationValue = 0;
  // The sound's read callback and its own user value (a sound fed by the caller gets its data here).
  SoundReadCallback readCallback = nullptr;
  void* readCallbackData = nullptr;
  // A sound fed by the caller: told of every seek, with readCallbackData.
  SoundSetPositionCallback setPositionCallback = nullptr;
};
