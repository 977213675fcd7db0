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

// The value of a parameter that has no target (shared with the mixer runtime); always compared
// exactly.
constexpr float kMixerUnsetValue = -3.0e38f;
// The threshold of the update that ends construction: the new mixer is not suspended.
constexpr float kMixerCreateSilenceThreshold = 0.0f;
// Logs an engine call's failure with the result's text and number; true for success.
bool LogMixerResult(int32_t result, const char* call);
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
  // building are logged and leave the affected group or unit out. Ends with the first update, which
  // lands on the start values and pushes every parameter.
  static MixerInstance* Create(const MixerDefinition* definition, AudioEngine* engine, BlobAllocator& allocator,
                               int32_t startSnapshot, bool trackLevel);
  // Releases every unit, then each group's head fader and the group, then the root; runs an engine
  // update so that the releases take effect, and frees the instance through its allocator.
  void Destroy(AudioEngine* engine, BlobAllocator& allocator);

  // One frame of the runtime: advances the transition, interpolates, lays the exposed overrides
  // over the result, pushes what changed to the engine and suspends or wakes the top fader. A
  // threshold of 0 never suspends. Allocates nothing.
  void Update(float elapsedSeconds, AudioEngine* engine, float silenceThreshold);
  // Pushes the parameters whose changed flag is set and makes them the pushed values.
  void ApplyToEngine();
  // Asking again for the current target (while no blend runs) only changes the duration.
  void StartSnapshotTransition(int32_t snapshot, float duration);
  // Towards the weighted mean of the snapshots (negative weights count as 0); indices must name
  // snapshots of the definition (the caller checks them).
  void StartWeightedTransition(const int32_t* snapshots, const float* weights, int32_t count, float duration);
  void SetExposedOverride(int32_t exposed, float value);
  void ClearExposedOverride(int32_t exposed);
  void ClearAllExposedOverrides();
  // The override when set, else the value of the last update.
  float GetExposedParameterValue(int32_t exposed) const;
  // The group a voice routed to the identified group goes into: the muted root for a silenced
  // group, null for an unknown identifier.
  MixGroup* GetOutputGroup(const MixerIdentifier& id) const;
  // Marks the group silenced and tells the plug-in effects of the group (bit 2 of their state).
  void SetGroupSilenced(uint32_t group, bool silenced);
  // The bypass rule for every effect with a unit, at the slot's current send level.
  void RefreshEffectBypass();
  // Moves the top group under parent (out of the instance's root group).
  void AttachToParentGroup(MixGroup* parent);
  // Suspends or wakes the top fader; waking re-arms its countdown when it is still running.
  void SetSuspended(bool suspended);

  // The identifiers of the groups whose path (names joined by kMixerPathSeparator from the top)
  // contains text; an empty text matches every group. A definition failing its checks matches none.
  static void FindGroupsByPath(const MixerDefinition& definition, const char* text,
                               DynamicArray<MixerIdentifier>& found);
};

// The transition curve of a kind from a to b at position t (0 to 1), in double precision; a equal to
// b gives b for every kind, an unknown kind otherwise 0.
float EvaluateTransitionCurve(int32_t kind, float a, float b, float t);
// The first snapshot whose name hash is the CRC-32 of name; -1 when none.
int32_t FindSnapshotByName(const MixerDefinition& definition, const char* name);
// The first exposed parameter whose name hash is the CRC-32 of name; -1 when none.
int32_t FindExposedParameter(const MixerDefinition& definition, const char* name);
// The first group with the identifier (all four words); -1 when none.
int32_t FindGroupById(const MixerDefinition& definition, const MixerIdentifier& id);
// Whether a voice of the group or of any group below it plays.
bool AnyVoicePlaying(MixGroup* group);
