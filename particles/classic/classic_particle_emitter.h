// ClassicParticleEmitter (class 88, abstract): owns the particles of a classic particle object. Each
// update it emits on its timing (a rate, or one burst whenever no particle is alive), then hands the
// array to the object's affector and collider. The shape classes (volume, mesh) place the new
// particles. Active emitters are kept in one global list that the frame hook walks. Main thread.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix33.h"
#include "objects/entities/component.h"
#include "particles/classic/classic_particle.h"

class ClassicParticleEmitter;

// A node of the emitter list: the next node, the pointer that points at this node (unlinked: null)
// and the emitter it belongs to.
struct ClassicEmitterNode {
  ClassicEmitterNode* next;
  ClassicEmitterNode** linkBack;
  ClassicParticleEmitter* owner;
};

using ClassicParticleArray = DynamicArray<ClassicParticle, 16>;

class ClassicParticleEmitter : public Component {
 public:
  static constexpr int16_t kTransferVersion = 2;

  ClassicParticleEmitter(MemoryTag memoryTag, int32_t creationMode);
  ~ClassicParticleEmitter() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;
  // Activation and deactivation.
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;

  // Fills particles[first] to the end of the array with new particles.
  virtual void EmitShape(ClassicParticleArray& particles, const Float3& velocity, const Matrix33& rotation,
                         int32_t first) = 0;

  void Update(float dt);
  void EmitTimed(float dt);
  // Appends up to count particles (none for a count of 0 or less), never past the particle limit.
  void Emit(int64_t count, float inverseDt);
  // One explicit particle (angles in degrees); ignored at the limit.
  void EmitOne(const Float3& position, const Float3& velocity, float size, float life, Rgba8Color color,
               float rotationDegrees, float spinDegrees);
  void ClearParticles();
  void SetEmitting(bool value);
  bool IsEnabled() const { return enabled != 0; }
  void SetEnabled(bool value) { enabled = value ? 1 : 0; }
  void ResetPositions();
  // Copies count particles from first as snapshots; false (reported, nothing written) for a range
  // outside the array.
  bool GetParticles(ClassicParticleSnapshot* out, int32_t first, int32_t count) const;
  // Replaces the particles by the records of positive life (at most the particle limit; reported).
  void SetParticles(const ClassicParticleSnapshot* records, int32_t count);
  // The first draw of every shape class: life between lifeLow and lifeHigh, plus dt and a pad.
  void StartLife(ClassicRandomStream& stream, ClassicParticle& particle, float dt) const;
  void ComputeStartVelocity(Float3& velocity, Matrix33& rotation, float inverseDt);
  void LinkByActivity(bool active);
  bool IsListed() const { return listLink.linkBack != nullptr; }
  int32_t GetParticleCount() const { return static_cast<int32_t>(particles.size); }
  // Whether the owner entity is effectively active (false without an owner).
  bool OwnerActive() const;

  // The emitter list from its head; null after the last.
  static ClassicEmitterNode* FirstListed();

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float3 position;
  Float3 previousPosition;
  ClassicParticleArray particles;
  ClassicParticleFrameState frameState;
  float rateCarry;
  float sizeLow, sizeHigh;
  float lifeLow, lifeHigh;
  float rateLow, rateHigh;
  float inheritFactor;
  Float3 velocityWorld;
  Float3 velocityLocal;
  Float3 velocityShape;
  Float3 velocityJitter;
  uint8_t worldSimulation;
  uint8_t randomAngle;
  float spinJitter;
  float spinRate;
  uint8_t enabled;
  uint8_t emitting;
  uint8_t burstMode;
  uint8_t positionsStale;
  ClassicEmitterNode listLink;

 protected:
  // Grows the frame-state bounds by every particle from first on.
  void EncapsulateFrom(int32_t first);
  // The owner's transform world position, or the origin without one.
  Float3 OwnerWorldPosition() const;

 private:
  void Unlink();
};

// The frame hook: every listed emitter steps with the frame clock's delta while the world runs.
void UpdateClassicParticleEmitters();
// The frame clock's current delta (0 without a clock).
float ClassicFrameDelta();
