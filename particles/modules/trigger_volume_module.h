// The trigger volume module (slot 19): tests a system's particles against up to six colliders of
// the 3D or the 2D physics world and reacts to four situations: a particle is inside a collider,
// outside all of them, has just entered or has just left. Each reaction ignores the particle, kills
// it, or records its index in the buffer's event list of the situation for the script callbacks.
// Entering and leaving compare with the buffer's inside bits, kept only while a reaction needs them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "objects/core/archive_types.h"
#include "objects/core/object_ids.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/module_constants.h"

class CollisionComponent;
class CollisionComponent2D;
class ParticleBuffer;
struct CoreSettingsModule;
struct ParticleEffectState;

class TriggerVolumeModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  TriggerVolumeModule();

  int32_t insideAction = kTriggerKill;
  int32_t outsideAction = kTriggerIgnore;
  int32_t enterAction = kTriggerIgnore;
  int32_t exitAction = kTriggerIgnore;
  float sizeToRadiusFactor = 1.0f;
  GlobalObjectId colliders[kTriggerColliderSlots] = {};

  void ResetDefaults();
  // The radius factor at least kMinSizeToRadiusFactor.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // True when an enter or exit reaction needs the previous inside state.
  bool NeedsInsideBits() const;
  // The live colliders the references name: the first 3D collider of each loaded object's entity
  // (never loading), and the 2D world's answer for the six ids. Either is 0 without its interface.
  int32_t Resolve3DColliders(CollisionComponent** out) const;
  int32_t Resolve2DColliders(CollisionComponent2D** out) const;

  // The reactions for the particles from first on; dt4 holds the step in every lane.
  void Run(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer, int32_t first,
           __m128 dt4) const;
};
