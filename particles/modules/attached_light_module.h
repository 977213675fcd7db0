// The attached lights (slot 21): a share of a system's particles carries a real scene light that
// follows it. The module keeps a pool of copies of a template light's data, gives one to every
// marked particle in every step (placed, turned, coloured and ranged from the particle and two
// curves over its age) and hands at most lightLimit of them to each camera that gathers lights
// (no limit at 0). Which particles carry a light is decided at birth, in the module bits.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/archive_types.h"
#include "objects/core/object_ids.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class LightRenderData;
class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct LightCullView;
struct ParticleEffectState;
struct VisibleLightList;

class AttachedLightModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  AttachedLightModule();
  ~AttachedLightModule() override;

  float lightShare = 0.0f;
  GlobalObjectId templateLight = 0;
  bool randomShare = true;
  bool tintWithParticleColor = true;
  bool sizeScalesRange = true;
  bool alphaScalesIntensity = true;
  RangeCurve rangeOverAge;
  RangeCurve intensityOverAge;
  int32_t lightLimit = 20;
  // Not stored.
  uint32_t shareRandom[4];
  float shareAccumulator = 0.0f;
  DynamicArray<LightRenderData*> activeLights;
  DynamicArray<LightRenderData*> freeLights;
  GlobalObjectId templateId = 0;

  void Reset();
  void SeedRandom(uint32_t seed);
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Sets or clears the module bit of every particle from first to the buffer's count.
  void MarkNewParticles(ParticleBuffer& buffer, int32_t first, int32_t spawned);
  // The template's light data, with a reference, as the update's current template.
  void ResolveTemplate(ParticleEffectState& state);
  static void ReleaseTemplate(ParticleEffectState& state);
  // Every marked particle gets a light from the pool, placed and set from the particle.
  void UpdateLights(const CoreSettingsModule& main, const ParticleEffectState& state, const ParticleBuffer& buffer,
                    const ParticleEffectComponent& component);
  // The visible active lights of a matching template into a camera's list, at most lightLimit.
  void SubmitLights(const LightCullView& view, const void* cullingOutput, VisibleLightList& list, int32_t& count,
                    int32_t type);
  void DestroyLights();

  // 0 lightShare (float), 1 to 4 the four switches (boolean).
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};

// The light-gathering callback (engine event list 48): every enabled light module of the particle
// renderers the camera's culling output found.
void AddParticleLights(const LightCullView* view, void* cullingOutput, VisibleLightList* list, int32_t* count,
                       int32_t type);
