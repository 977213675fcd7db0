/*
 * Turns the scene's listed zones into velocity changes on a system's particles, in two stages that
 * share the sample array held in the state's working storage. PrepareWindSnapshot fills that array
 * with world-space samples whose strengths are already pulsed, ApplyWind reads it for each range
 * of particles, and ReleaseWindSnapshot frees it. Preparation has to come before application; with
 * no array, application does nothing. The remaining functions store, load and animate the single
 * multiplier, which is applied per step and not baked into the samples.
 */
#include "particles/modules/wind_response_module.h"

#include <cmath>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/zone_component.h"
#include "serialization/archives/archives.h"

const char* const WindResponseModule::kTransferTypeName = "WindResponseModule";

namespace {

// Null when the slot is empty, which both property accessors check. The cast is unchecked, so the
// slot may hold no other module type.
WindResponseModule* WindOf(ParticleEffectComponent& component) {
  return static_cast<WindResponseModule*>(component.ModuleAt(kParticleSlotWind));
}

// The aligned loads and stores need i to be a multiple of four; one call updates four particles.
void AddToVelocity(ParticleBuffer& buffer, int32_t i, __m128 x, __m128 y, __m128 z) {
  _mm_store_ps(buffer.velocityX.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityX.data + i), x));
  _mm_store_ps(buffer.velocityY.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityY.data + i), y));
  _mm_store_ps(buffer.velocityZ.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityZ.data + i), z));
}

}  // namespace

void WindResponseModule::Reset() {
  enabled = false;
  windScale = kUnitFloat;
}

template <class Archive>
void WindResponseModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(windScale, "windScale");
}
ENGINE_INSTANTIATE_TRANSFERS(WindResponseModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(WindResponseModule)
void WindResponseModule::RemapReferences(ReferenceRemapper&) {}
// A loaded windScale is kept unclamped, so a negative one reverses the push.
void WindResponseModule::ValidateAfterLoad() {}

// The cosine mean p stays within [-1, 1], so the result swings between mainStrength * (1 -
// pulseMagnitude) and mainStrength * (1 + pulseMagnitude). At time 0 every cosine is 1: strength 2
// with magnitude 0.5 gives (1 * 0.5 + 1) * 2 = 3.
float WindResponseModule::PulsedStrength(float mainStrength, float pulseMagnitude, float pulseFrequency, float time) {
  const float u = time * kPulseTimeScale * pulseFrequency;
  const float a = std::cos(u * kPulseRatioA);
  const float b = std::cos(u);
  const float c = std::cos(u * kPulseRatioB);
  const float p = static_cast<float>((static_cast<double>(a) + b + c) * kPulseAverage);
  return static_cast<float>((static_cast<double>(p) * pulseMagnitude + kUnitDouble) * mainStrength);
}

namespace {

// The listed zones from the oldest added on: the list walks back from the head's previous link.
template <class Visit>
void ForEachListedZone(Visit visit) {
  // The head only marks the ends of the ring and is not visited as a zone. The visitor returns
  // false to stop the walk early.
  const LazyListNode* head = GetZoneList().head;
  if (head == nullptr) return;
  for (const LazyListNode* node = head->previous; node != nullptr && node != head; node = node->previous) {
    const ZoneComponent* zone = reinterpret_cast<const ZoneListNode*>(node)->owner;
    if (zone != nullptr && !visit(*zone)) return;
  }
}

}  // namespace

void WindResponseModule::PrepareWindSnapshot(ParticleEffectState& state) {
  ParticleModuleWorkingStorage& work = state.moduleWork;
  // Frees an array left from an earlier preparation, which would leak once the pointer is
  // overwritten, and leaves the state empty for the early returns below.
  ReleaseWindSnapshot(state);
  const FrameClock* clock = GetFrameClock();
  work.windTime = clock != nullptr ? static_cast<float>(clock->GetTimeSinceLevelLoad()) : 0.0f;
  int32_t count = 0;
  // The first walk only counts, so that the array can be allocated in one piece; the second fills
  // it.
  ForEachListedZone([&](const ZoneComponent&) { return ++count < INT32_MAX; });
  if (count == 0) return;
  auto* samples = static_cast<WindSample*>(AllocateParticleMemory(
      sizeof(WindSample) * static_cast<size_t>(count), kMemoryTagParticleTemporary, alignof(WindSample), __FILE__,
      __LINE__));
  if (samples == nullptr) {
    ENGINE_ERROR("particles: no memory for the samples of %d zones", count);
    return;
  }
  int32_t written = 0;
  ForEachListedZone([&](const ZoneComponent& zone) {
    WindSample& sample = samples[written++];
    Matrix44 matrix;
    // A zone without an entity or transform keeps the identity: it sits at the origin and points
    // along +z.
    matrix.SetIdentity();
    Entity* entity = zone.GetOwner();
    if (TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr) {
      matrix = transform->GetLocalToWorldMatrix();
    }
    sample.position = matrix.GetTranslation();
    sample.axis = matrix.GetColumn3(2);
    sample.kind = zone.mode == kZoneModeDirectional ? kZoneModeDirectional : kZoneModeSpherical;
    sample.radius = zone.radius;
    sample.strength = PulsedStrength(zone.strength, zone.pulseAmplitude, zone.pulseRate, work.windTime);
    // Ends the walk once the array is full, so the fill cannot write past the counted size.
    return written < count;
  });
  // Stored only after the fill, so the state refers to complete samples or to none.
  work.windSamples = samples;
  work.windSampleCount = written;
}

void WindResponseModule::ReleaseWindSnapshot(ParticleEffectState& state) {
  ParticleModuleWorkingStorage& work = state.moduleWork;
  if (work.windSamples != nullptr) FreeParticleMemory(work.windSamples, kMemoryTagParticleTemporary);
  work.windSamples = nullptr;
  work.windSampleCount = 0;
}

// first must be a multiple of four. When end is not, the last group still updates its lanes past
// end, so the streams need storage up to the next multiple of four.
void WindResponseModule::ApplyWind(const CoreSettingsModule& main, const ParticleEffectState& state,
                                   ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4) const {
  const auto* samples = static_cast<const WindSample*>(state.moduleWork.windSamples);
  if (samples == nullptr) return;
  Matrix44 toParticles;
  // Samples are in world space, while positions and velocities are in the system's particle space.
  // Every space other than world goes through worldToLocal.
  if (main.particleSpace == kWorldSpace) {
    toParticles.SetIdentity();
  } else {
    toParticles = state.worldToLocal;
  }
  const Float3 boxCenter{(state.boundsMin.x + state.boundsMax.x) * kHalf, (state.boundsMin.y + state.boundsMax.y) * kHalf,
                         (state.boundsMin.z + state.boundsMax.z) * kHalf};
  const Float3 halfExtents{(state.boundsMax.x - state.boundsMin.x) * kHalf,
                           (state.boundsMax.y - state.boundsMin.y) * kHalf,
                           (state.boundsMax.z - state.boundsMin.z) * kHalf};
  for (int32_t z = 0; z < state.moduleWork.windSampleCount; ++z) {
    const WindSample& zone = samples[z];
    const Float3 c = toParticles.MultiplyPoint3(zone.position);
    const Float3 a = toParticles.MultiplyVector3(zone.axis);
    // Strength times step gives a velocity change, the same in all four lanes if dt4 is uniform.
    const __m128 k = _mm_mul_ps(_mm_set1_ps(zone.strength * windScale), dt4);
    if (zone.kind == kZoneModeDirectional) {
      const __m128 px = _mm_mul_ps(k, _mm_set1_ps(a.x));
      const __m128 py = _mm_mul_ps(k, _mm_set1_ps(a.y));
      const __m128 pz = _mm_mul_ps(k, _mm_set1_ps(a.z));
      for (int32_t i = first; i < end; i += 4) AddToVelocity(buffer, i, px, py, pz);
    } else if (zone.kind == kZoneModeSpherical) {
      // Skips a sphere that misses the system's bounds before any particle is touched. The box is
      // compared with the converted centre, so the bounds must be in particle space too.
      if (!IntersectSphereAABB(AABB{boxCenter, halfExtents}, Sphere{c, zone.radius})) continue;
      const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
      const __m128 inverseRadius = _mm_set1_ps(static_cast<float>(kUnitDouble / zone.radius));
      const __m128 unit = _mm_set1_ps(kFalloffUnit);
      const __m128 threshold = _mm_set1_ps(kMinWindDistanceSquared);
      for (int32_t i = first; i < end; i += 4) {
        // d points from the particle to the centre; the push goes the other way.
        const __m128 dx = _mm_sub_ps(cx, _mm_load_ps(buffer.positionX.data + i));
        const __m128 dy = _mm_sub_ps(cy, _mm_load_ps(buffer.positionY.data + i));
        const __m128 dz = _mm_sub_ps(cz, _mm_load_ps(buffer.positionZ.data + i));
        const __m128 l2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        // Distance as a fraction of the radius, held to [0, 1]. The upper limit makes the falloff
        // exactly zero beyond the radius; without it the push would turn inward there.
        const __m128 reach = _mm_min_ps(unit, _mm_max_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_sqrt_ps(l2), inverseRadius)));
        // Quadratic falloff: with radius 10, a particle 5 away has reach 0.5 and gets 1 - 0.25 =
        // 0.75 of k.
        const __m128 f = _mm_mul_ps(_mm_sub_ps(unit, _mm_mul_ps(reach, reach)), k);
        // Dividing by the distance here normalises d in the products below. The mask zeroes lanes
        // too near the centre, where the direction is undefined and the inverse root would blow
        // up.
        const __m128 scale = _mm_and_ps(_mm_cmpgt_ps(l2, threshold),
                                        _mm_mul_ps(f, particle_lanes::RefinedInverseSqrt(l2)));
        const __m128 outward = _mm_sub_ps(_mm_setzero_ps(), scale);
        AddToVelocity(buffer, i, _mm_mul_ps(dx, outward), _mm_mul_ps(dy, outward), _mm_mul_ps(dz, outward));
      }
    }
  }
}

// Index 0 registered here is the one index GetProperty and SetProperty accept, so the three must
// change together.
void WindResponseModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  list.PushBack(ParticleAnimatedProperty{owner, 0, kAnimatedPropertyFloat, "windScale"});
}

float WindResponseModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const WindResponseModule* module = WindOf(component);
  return module != nullptr && index == 0 ? module->windScale : 0.0f;
}

void WindResponseModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  WindResponseModule* module = WindOf(component);
  if (module == nullptr || index != 0) return;
  // ApplyWind reads windScale during the update, so the write waits for it. Rejected calls return
  // earlier, without waiting.
  WaitForParticleUpdate(true);
  module->windScale = value;
}
