// SoundListener (class 81): the engine's ear. Each update it hands the audio engine its entity's
// position, velocity and orientation (listener 0), and it routes the audio filters of its entity into
// the manager's filtered group, so they process everything the listener hears. Main thread only.
#pragma once

#include <cstdint>

#include "audio/components/audio_component_base.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"

constexpr ClassId kClassIdSoundListener = 81;
// Where the listener's velocity comes from: not decided, the fixed step, every frame.
constexpr int32_t kVelocityUndecided = 0;
constexpr int32_t kVelocityFromFixedStep = 1;
constexpr int32_t kVelocityFromFrame = 2;
// The class whose presence on the entity or a parent makes the listener follow the fixed step.
constexpr ClassId kClassIdSimulatedBody = 54;
// Directions shorter than this take the default.
constexpr float kListenerAxisEpsilon = 1e-6f;

// Which update moves a listener on this entity: the fixed step when the entity or one above it is
// a simulated body, else every frame.
int32_t ComputeEmitterUpdateMode(const Entity* entity);

class SoundListener : public AudioComponentBase {
 public:
  SoundListener(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void BecameActive() override;
  void BecameInactive() override;
  void CleanupBeforeDestroy() override;
  void FrameUpdate() override;
  void FixedStepUpdate() override;
  void ReleaseEngineObjects() override;

  void UpdateAttributes();
  // Moves the unit of every audio filter of the entity to the head of the filtered group, in
  // component order (so the last filter processes first).
  void AttachEntityFilters();
  // Each audio filter of the entity gives its unit back.
  static void ReleaseEntityFilters(Entity* entity);

  int32_t GetVelocitySource() const { return velocitySource; }
  // 0 makes the next update decide again.
  void SetVelocitySource(int32_t value) { velocitySource = value; }

  static void RegisterMessageHandlers();

  Float3 lastPosition{0.0f, 0.0f, 0.0f};
  int32_t velocitySource = kVelocityUndecided;
  int32_t reservedWord = 0;
  Matrix44 worldToLocal;
  // The pose last given to the engine (forward and up normalised or the default).
  Float3 lastVelocity{0.0f, 0.0f, 0.0f};
  Float3 lastForward{0.0f, 0.0f, 1.0f};
  Float3 lastUp{0.0f, 1.0f, 0.0f};
  // Whether a pose reached a running engine.
  bool poseGiven = false;

 private:
  void DecideVelocitySource();
  bool registered = false;
};

// Registers the base and the listener.
void RegisterSoundListenerClasses();
