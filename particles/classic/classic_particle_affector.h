// ClassicParticleAffector (class 12): ages, colours, drags, pushes, swirls, moves, grows and turns
// the particles of the classic emitter on its object, removes the dead ones and can destroy its
// object once the emitter has finished. Run only by the emitter's update. Main thread.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/entities/component.h"
#include "particles/classic/classic_particle_emitter.h"

// destroyState: off, armed (no particle seen yet), particles seen, destruction scheduled (once).
constexpr int32_t kAffectorDestroyOff = 0;
constexpr int32_t kAffectorDestroyArmed = 1;
constexpr int32_t kAffectorDestroySeen = 2;
constexpr int32_t kAffectorDestroyScheduled = 3;

class ClassicParticleAffector : public Component {
 public:
  ClassicParticleAffector(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;

  void Step(ClassicParticleArray& particles, ClassicParticleFrameState& frame, float dt);
  bool ShouldDestroyOwner(const ClassicParticleFrameState& frame) const;
  void Animate(ClassicParticleArray& particles, ClassicParticleFrameState& frame, float dt);
  void GetColorKeys(FloatColor out[5]) const;
  void SetColorKeys(const FloatColor keys[5]);
  bool GetDestroyWhenDone() const { return destroyState != kAffectorDestroyOff; }
  void SetDestroyWhenDone(bool value);

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float3 swirlAxisWorld;
  Float3 swirlAxisLocal;
  Float3 forceJitter;
  Float3 acceleration;
  float drag;
  float growth;
  Rgba8Color colorKeys[5];
  int32_t destroyState;
  uint8_t colorAnimated;
  uint8_t frozen;
};

// The two-channel colour step between two keys as 32-bit words: f/256 of the way from a to b.
uint32_t LerpClassicColor(uint32_t a, uint32_t b, uint32_t f);
