// A live mixer on one audio engine, built from a checked MixerDefinition: an engine group per
// definition group under a new (muted) root group, every effect as an engine unit in its group's
// chain, the bus buffers between sends, receives and side-chained effects, the head faders, and the
// parameter arrays that the mixer runtime works on.
#pragma once

#include <cstdint>

#include "audio/mixer/mixer_definition.h"
#include "audio/mixer/mixer_effects.h"
#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/blob_allocator.h"

struct AudioEngine;
class MixGroup;
class EffectUnit;

// The value of a parameter that has no target (shared with the mixer runtime).
constexpr float kMixerUnsetValue = -3.0e38f;
// The engine name of an instance's root group.
constexpr char kMixerRootGroupName[] = "Mixer";
// Between the group names of a group path.
constexpr char kMixerPathSeparator = '/';
// The format a failed engine query leaves the instance with.
constexpr int32_t kMixerFallbackSampleRate = 48000;
constexpr int32_t kMixerFallbackChannels = 8;

struct MixerInstance {
  MixGroup** groups;
  EffectUnit** groupFaderUnits;
  MixerGroupState* effectFaderStates;
  MixerGroupState* groupStates;
  MixerEffectSlot* effectSlots;
  uint32_t parameterCount;
  float* startValues;
  float* currentValues;
  float* previousValues;
  uint8_t* changedFlags;
  float* exposedOverrides;
  float transitionPosition;
  float transitionDuration;
  float* blendTargets;
  uint8_t blendActive;
  int32_t snapshotIndex;
  uint8_t* groupFlags;
  MixGroup* rootGroup;
  float* busBuffers;
  const MixerDefinition* definition;
  // The engine format the instance was built for.
  int32_t sampleRate;
  int32_t channels;
  uint32_t bufferLength;

  // Null (reported) when the definition fails its checks or memory runs out; engine failures while
  // building are logged and leave the affected group or unit out.
  static MixerInstance* Create(const MixerDefinition* definition, AudioEngine* engine, BlobAllocator& allocator,
                               int32_t startSnapshot, bool trackLevel);
  // Releases the units and groups and frees the instance through the allocator it was made with.
  void Destroy(BlobAllocator& allocator);
  // The mixer runtime's step: applies the parameter arrays to the engine. It belongs to the runtime;
  // until that is built the instance stays as construction left it.
  void Update(float elapsedSeconds);
  // The identifiers of the groups whose path (names joined by kMixerPathSeparator from the top)
  // contains text; an empty text matches every group. A definition failing its checks matches none.
  static void FindGroupsByPath(const MixerDefinition& definition, const char* text,
                               DynamicArray<MixerIdentifier>& found);
};
