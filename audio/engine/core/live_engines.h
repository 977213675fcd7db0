// The process-wide list of live audio engines, their indices 0..15 and the validation of the handles
// the flat interface is given: engine pointers are checked against the list, voice handles against
// the engine their index names and the slot's current handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/voice_handle.h"

struct AudioEngine;
class MixGroup;
struct Voice;

constexpr int32_t kMaxAudioEngines = 16;

// What the registry knows of a live engine; the engine embeds it, its link first.
struct LiveEngineEntry {
  AudioListNode link;  // owner: the engine
  int32_t index = -1;
  // The engine's voice array (null until the engine has one): voiceCount records voiceStride bytes
  // apart, each holding its current handle currentHandleOffset bytes in.
  unsigned char* voiceRecords = nullptr;
  int32_t voiceCount = 0;
  size_t voiceStride = 0;
  size_t currentHandleOffset = 0;
};

// The lowest index no live engine holds; 43 when 16 engines live.
int32_t AssignEngineIndex(int32_t* out);
// Links the entry of engine at the front of the live list under index.
void LinkLiveEngine(LiveEngineEntry* entry, AudioEngine* engine, int32_t index);
void UnlinkLiveEngine(LiveEngineEntry* entry);

// Clears the output when given; the live engine of that index (0), or 37 when none.
int32_t FindEngineByIndex(int32_t index, AudioEngine** out);
// Null engine: 36; null output: 37; not a live engine: 36.
int32_t ValidateAudioEngine(const AudioEngine* engine, AudioEngine** out);
// Null group: 36; null output: 37.
// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t ValidateMixGroup(MixGroup* group, MixGroup** out);
// Effect units, sounds, connections, reverb areas: null output 37; null object 36.
// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t ValidateObjectPointer(void* object, void** out);
// Null output: 37 (a given output is cleared first). Generation 0, no live engine of the handle's
// index, or a slot past the voice count: 36; no voice array: 79. A slot whose handle differs (and the
// given generation is not 0xFFFF): 36 when the slot was renewed at most once since, else 11.
int32_t ResolveVoiceHandle(VoiceHandle handle, Voice** out);
