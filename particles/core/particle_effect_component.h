// The component that makes an entity emit and simulate particles: it owns the particle buffer, the
// module set and the run-time state of one system, and drives its life cycle (play, stop, pause,
// clear, culling). The manager updates the systems it lists each frame.
#pragma once

#include <cstdint>

#include "objects/entities/component.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/emitter_velocity_module.h"
#include "particles/modules/spawn_shape_module.h"
#include "particles/modules/spawn_rate_module.h"
#include "particles/modules/start_values_module.h"

constexpr ClassId kClassIdParticleEffectComponent = 198;
constexpr ClassId kClassIdParticleEffectRenderer = 199;

class TransformComponent;
struct ParticleEmitOverrides;

class alignas(16) ParticleEffectComponent : public Component {
 public:
  ParticleEffectComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ParticleEffectComponent() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The stored form: the component part, then the module set (version 5).
  static constexpr int16_t kTransferVersion = CoreSettingsModule::kTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // After loading: mode 16 runs the base only.
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;

  static void RegisterClass();
  static void StaticInitialize();
  static void StaticCleanup();

  // The life cycle.
  void Play(bool allowWarmStart);
  void Stop(bool keepParticles);
  void Clear();
  void Pause();
  // Advances by time and leaves the system Paused and unlisted (flags bit 0 fixed step, bit 1
  // restart: the system starts over, fast-forwarded to time).
  void Simulate(float time, uint32_t flags);
  // A looping system with warm start begins as if it had been running: Simulate(0, restart).
  void WarmStart();
  void OnBecameVisible();
  bool Cull();
  bool CullIfInvisible();
  void JoinLiveList();
  void RemoveFromLiveList();
  void ClearParticles();
  void Reset();
  void EnsureRenderer();

  // Queries that also hold for culled systems.
  bool IsPaused() const;
  bool IsPlaying() const;
  bool IsEmitting() const;
  bool IsStopped() const;
  bool IsAlive() const;
  bool IsAliveAtTime(double t) const;
  float WrapTime(float t) const;

  // Script emission; the bindings pass the update barrier first. Emit uses the system's own start
  // values; EmitParticle appends the record as it is; EmitWithOverrides takes the values the flags
  // supply and the start values for the rest, cut to the room under the particle limit before any
  // record is built; SetParticles replaces every particle and drops the records already dead.
  void Emit(int32_t count);
  void EmitParticle(const ScriptParticle& record);
  void EmitWithOverrides(const ParticleEmitOverrides& parameters, uint32_t count);
  void SetParticles(const ScriptParticle* records, int32_t count);
  // Creates the optional stream groups the renderer and the enabled modules ask for and drops the 3D
  // rotation and size nobody asks for (unless a script record made them stay).
  void UpdateStreamRequirements();

  void OnTransformChanged(uint32_t flags);
  // The emitter matrices of transform into the outputs; also writes the state's emitterToSimulation.
  void ComputeEmitterMatrices(TransformComponent* transform, Matrix44& localToWorld, Matrix33& emitterRotation,
                              Float3& emitterScaleForShape, Float3& emitterScale);

  ParticleEffectComponent* FindRootParticleEffect();
  void SetAutoPlayRecursive(bool value);

  // Slot 1 to 22 of the module set (3 and 4 are inline); null for slot 1 (not a ParticleModule) and
  // numbers outside the set. Inline: the frame hooks ask for slots 18 and 19 of every system.
  ParticleModule* ModuleAt(int32_t slot) {
    return const_cast<ParticleModule*>(static_cast<const ParticleEffectComponent*>(this)->ModuleAt(slot));
  }
  const ParticleModule* ModuleAt(int32_t slot) const {
    if (slot == kParticleSlotStartValues) return startValues;
    if (slot == 3) return &shape;
    if (slot == 4) return &emission;
    const int32_t index = PointerSlotIndex(slot);
    return index >= 0 ? modules[index] : nullptr;
  }
  // The index in `modules` of pointer slots 5 to 22 (stored 5..18, then 22, 19, 20, 21); -1 for others.
  static constexpr int32_t PointerSlotIndex(int32_t slot) {
    if (slot >= 5 && slot <= 18) return slot - 5;
    if (slot == 22) return 14;
    if (slot >= 19 && slot <= 21) return slot - 19 + 15;
    return -1;
  }
  // The record of a pointer slot as its module's class; every pointer slot holds its record from
  // construction on, so the reference is never null.
  template <class Module>
  Module& ModuleRecord(int32_t slot) {
    return *static_cast<Module*>(ModuleAt(slot));
  }
  bool IsModuleEnabled(int32_t slot) const {
    const ParticleModule* module = ModuleAt(slot);
    return module != nullptr && module->enabled;
  }

  ParticleBuffer* GetBuffer() const { return buffer; }
  CoreSettingsModule* GetCoreSettings() const { return coreSettings; }
  ParticleEffectState* GetState() const { return state; }
  StartValuesModule* GetStartValues() const { return startValues; }

  // Script accessors; every one passes the update barrier first.
  float GetInitialDelay();
  void SetInitialDelay(float value);
  float GetDuration();
  void SetDuration(float value);
  // entry point for tests' checks: the stored time scale; game reads the stored field.
  float GetTimeScale();
  void SetTimeScale(float value);
  bool GetLooping();
  void SetLooping(bool value);
  // entry point for tests' checks: the stored warm-start flag; game reads the stored field.
  bool GetWarmStart();
  // entry point for tests' setup of the warm-start flag; game reads it from the loaded component.
  void SetWarmStart(bool value);
  bool GetAutoPlay();
  // entry point for tests' setup of the auto-play flag; game reads it from the loaded component.
  void SetAutoPlay(bool value);
  int32_t GetParticleSpace();
  void SetParticleSpace(int32_t value);
  int32_t GetScaleSource();
  void SetScaleSource(int32_t value);
  // entry point for tests' checks: the custom simulation space's transform; game reads the stored field.
  GlobalObjectId GetSpaceTransform();
  // entry point for tests' setup of a custom simulation space; game reads it from the loaded component.
  void SetSpaceTransform(GlobalObjectId value);
  bool GetAutoRandomSeed();
  void SetAutoRandomSeed(bool value);
  uint32_t GetRandomSeed();
  void SetRandomSeed(uint32_t value);
  void SetTime(float value);
  void SetStartLifetime(float value);
  void SetStartSpeed(float value);
  void SetGravityScale(float value);
  void SetStartSize(float value);
  void SetStartRotation(float value);
  Float3 GetStartRotation3D();
  void SetStartRotation3D(const Float3& value);
  FloatColor GetStartColor();
  void SetStartColor(const FloatColor& value);
  int32_t GetMaxParticles();
  void SetMaxParticles(int32_t value);
  void GetSheetTiles(int32_t& x, int32_t& y);
  // entry point for tests' checks: how many collision records a system holds; game has no reader.
  int32_t GetCollisionRecordCount();
  int32_t GetParticleCount();

  // Set by every module setter a script calls, after the change: the editor and the sample log read
  // it to tell script-driven systems from authored ones. Never cleared by the engine.
  bool IsScriptModified() const { return scriptModified; }
  void MarkScriptModified() { scriptModified = true; }

  static TypeInfo typeInfo;

  ParticleBuffer* buffer = nullptr;
  bool scriptModified = false;
  CoreSettingsModule* coreSettings = nullptr;
  ParticleEffectState* state = nullptr;
  StartValuesModule* startValues = nullptr;
  SpawnShapeModule shape;
  SpawnRateModule emission;
  // Slots 5 to 18, then 22, 19, 20, 21.
  ParticleModule* modules[18] = {};
  float frameDelta = 1.0f;
  int32_t collisionQualitySeen = 0;
  int32_t collisionInterval = 0;
  int32_t collisionCountdown = 0;
  int32_t collisionBudget = 0;
  int32_t liveIndex = -1;

 private:
  void ReleaseModules();
  // A start value's scalar through the barrier; movesBounds asks for a bounds rescan.
  void SetStartScalar(RangeCurve& curve, float value, bool movesBounds);
  void StartNewCycle();
  // Emission from a script on an active entity plays a system that is not playing in its stopping
  // form (it shows the particles and stops once they died) and lists it.
  void StartScriptEmission();
  // The one line a system loaded from a file logs.
  void LogLoadedSystem();
  bool IsCulledAndExpired() const;

  bool allowWarmStartNow_ = false;
};

// What a render job holds while it reads a system: one buffer reference and the nine modules it
// reads, in the order the last holder frees them (slots 7, 17, 2, 6, 16, 5, 15, 8, 22).
struct ParticleRenderSnapshot {
  ParticleBuffer* buffer;
  ParticleModule* modules[9];
};
ParticleRenderSnapshot TakeParticleSnapshot(ParticleEffectComponent& component);
// Drops the reference; the holder that drops it to 0 frees the nine modules, then the buffer.
void ReleaseParticleSnapshot(ParticleRenderSnapshot& snapshot);

// Spawning into aligned slots under the system's particle limit (see BeginParticleSpawn).
int32_t BeginSpawn(ParticleEffectComponent& component, int32_t& request, int32_t& startIndex);
void EndSpawn(ParticleEffectComponent& component, int32_t alignedFirst, int32_t oldCount, int32_t spawned);

// Whether the bounds can be computed without particle data (a box that holds for the whole life of
// every particle the system can emit), and the particle count to reserve when a system joins the
// live list (the particles alive at the rate over a lifetime, plus the widest window of bursts).
bool CanUseProceduralBounds(const ParticleEffectComponent& component);
int32_t EstimateInitialCapacity(const ParticleEffectComponent& component);

// Per-particle colours and sizes for the renderer (count rounded up to a multiple of 4 slots).
struct ParticleRenderAttributes {
  uint32_t* colors;
  float* sizeX;
  float* sizeY;
  float* sizeZ;
  float* sheetFrames;  // may be null
};
// entry point for callers holding the component: game's geometry jobs prepare from their render state through
// PrepareBufferRenderAttributes.
void PrepareRenderAttributes(const ParticleEffectComponent& component, ParticleRenderAttributes& out);
// The modules that change the render copies of colours and sizes (any may be null).
struct ParticleAttributeModules {
  const ParticleModule* ageTint;
  const ParticleModule* speedTint;
  const ParticleModule* sizeByAge;
  const ParticleModule* speedSize;
  const ParticleModule* spriteSheet;
};
// The same from a buffer a render job holds, with the modules it holds.
void PrepareBufferRenderAttributes(const ParticleBuffer& buffer, const ParticleAttributeModules& modules,
                                   ParticleRenderAttributes& out);
// Swaps bytes 0 and 2 of count colours.
void SwapColorBytes(uint32_t* colors, int32_t count);
