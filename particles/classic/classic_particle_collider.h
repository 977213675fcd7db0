// ClassicParticleCollider (class 76): bounces the particles of the classic emitter on its object off
// the 3D physics world, one ray per moving particle along its last step; takes life at each hit,
// removes slow or spent particles and can tell both objects of every hit. Run only by the
// emitter's update. Main thread.
#pragma once

#include <cstdint>

#include "objects/entities/component.h"
#include "particles/classic/classic_particle_emitter.h"

class ClassicParticleCollider : public Component {
 public:
  ClassicParticleCollider(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;

  void Step(ClassicParticleArray& particles, ClassicParticleFrameState& frame, float dt);

  static void RegisterClass();
  static TypeInfo typeInfo;

  float killBelowSpeed;
  float bounce;
  float lifeLossPerHit;
  uint32_t layerMask;
  uint8_t sendMessages;
};
