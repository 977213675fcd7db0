// ClassicVolumeEmitter (class 15): a classic emitter that starts its particles inside an
// ellipsoidal shell around the emitter, along the emitter's local axes, drawing everything from the
// volume stream (eleven draws per particle, twelve with a random angle).
#pragma once

#include "particles/classic/classic_particle_emitter.h"

class ClassicVolumeEmitter : public ClassicParticleEmitter {
 public:
  ClassicVolumeEmitter(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;

  void EmitShape(ClassicParticleArray& particles, const Float3& velocity, const Matrix33& rotation,
                 int32_t first) override;
  void InitParticle(ClassicParticle& particle, const Float3& velocity, const Matrix33& rotation, float dt);

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float3 radii;
  float innerRatio;
};

// A point of the shell between innerRatio and 1 of the radii; three draws.
Float3 RandomInEllipsoidShell(ClassicRandomStream& stream, const Float3& radii, float innerRatio);
// Length-checked normalisation: the zero vector when the length is not above kClassicEpsilon.
Float3 ClassicSafeNormalize(const Float3& v);
