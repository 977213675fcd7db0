/*
 * Keeps a ring of time-stamped positions per particle in the particle buffer and counts the
 * vertices those rings call for. An update advances trailClock, then for each particle drops
 * expired points from the start of its ring and, if the particle qualifies and has moved far
 * enough, writes a new point after the head. The clock is the shared time base: a point stores its
 * value when added, and expiry compares that stamp with the current value. CountVertices reads the
 * point counts UpdateTrails leaves behind, so it belongs after it. The property functions reach
 * the settings by index.
 */
#include "particles/modules/trail_history_module.h"

#include <xmmintrin.h>

#include <algorithm>

#include "foundation/reporting/report.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/module_constants.h"
#include "particles/particle_constants.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"

const char* const TrailHistoryModule::kTransferTypeName = "TrailHistoryModule";

namespace {

constexpr int32_t kPropertyCount = 4;
// The position in this table is the property index, so it has to match the cases of GetParameter
// and SetParameter.
constexpr const char* kPropertyNames[kPropertyCount] = {"trailRatio", "trailLifetime", "trailMinPointDistance",
                                                        "trailWidth"};

TrailHistoryModule* TrailOf(ParticleEffectComponent& component) {
  return static_cast<TrailHistoryModule*>(component.ModuleAt(kParticleSlotTrail));
}

float AtLeastZero(float v) { return v >= 0.0f ? v : 0.0f; }

// The slot after slot in a ring of r points (no division in the per-particle loop).
uint32_t NextSlot(uint32_t slot, uint32_t r) { return slot + 1 >= r ? 0 : slot + 1; }

constexpr int32_t kTrailPrefetchDistance = 32;

}  // namespace

TrailHistoryModule::TrailHistoryModule() : PendingParticleModule(kParticleSlotTrail) { ResetDefaults(); }

void TrailHistoryModule::ResetDefaults() {
  enabled = false;
  trailRatio = 1.0f;
  trailLifetime.Construct();
  minPointDistance = kDefaultMinPointDistance;
  uvMode = 0;
  pointsInWorldSpace = false;
  rendererFlagA = rendererFlagB = rendererFlagC = true;
  lifetimeScalesWithSize = false;
  trailAgeColour.Construct();
  widthAlongTrail.Construct();
  colourAlongTrail.Construct();
  trailClock = 0.0f;
  trailVertexCount = 0;
  capReported = false;
}

template <class Archive>
void TrailHistoryModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  // The module holds no object references, so the remapper has nothing to visit past the header.
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(trailRatio, "trailRatio");
    archive.Transfer(trailLifetime, "trailLifetime");
    archive.Transfer(minPointDistance, "minPointDistance");
    archive.Transfer(uvMode, "uvMode");
    archive.Transfer(pointsInWorldSpace, "pointsInWorldSpace");
    archive.Transfer(rendererFlagA, "rendererFlagA");
    archive.Transfer(rendererFlagB, "rendererFlagB");
    archive.Transfer(lifetimeScalesWithSize, "lifetimeScalesWithSize");
    archive.Transfer(rendererFlagC, "rendererFlagC");
    archive.Align();
    archive.Transfer(trailAgeColour, "trailAgeColour");
    archive.Transfer(widthAlongTrail, "widthAlongTrail");
    archive.Transfer(colourAlongTrail, "colourAlongTrail");
  }
}
ENGINE_INSTANTIATE_TRANSFERS(TrailHistoryModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(TrailHistoryModule)
void TrailHistoryModule::RemapReferences(ReferenceRemapper&) {}

void TrailHistoryModule::ValidateAfterLoad() {
  // The negated test also catches NaN, which std::min on the next line would let through.
  if (!(trailRatio >= 0.0f)) trailRatio = 0.0f;
  trailRatio = std::min(trailRatio, kUnitFloat);
  trailLifetime.ClampScalar(0.0f, kUnitFloat);
  minPointDistance = AtLeastZero(minPointDistance);
  if (!(widthAlongTrail.scalar >= 0.0f)) widthAlongTrail.SetScalar(0.0f);
}

void TrailHistoryModule::UpdateTrails(const CoreSettingsModule& main, const ParticleEffectState& state,
                                      ParticleBuffer& buffer, int32_t first, __m128 dt4) {
  // The clock advances before the early return, so points age even in a step that visits no
  // particle.
  trailClock += _mm_cvtss_f32(dt4);
  const int32_t count = buffer.Count();
  ParticleHistoryRing& rings = buffer.historyRings;
  // The loop indexes the rings by particle without further checks, so they must exist and cover
  // the whole count.
  if (first >= count || rings.ringLength == 0 || rings.count.size < static_cast<size_t>(count)) return;
  const float m = minPointDistance * minPointDistance;
  const bool toWorld = pointsInWorldSpace && main.particleSpace != kWorldSpace;
  // A constant lifetime needs neither the age nor the fraction; a ratio of 1 takes every particle.
  const bool constantLifetime = trailLifetime.mode == kRangeCurveConstant;
  const bool everyParticle = trailRatio >= kUnitFloat;
  for (int32_t i = first; i < count; ++i) {
    // The rings are far apart: the lines of a later particle's tail and head are fetched ahead.
    if (i + kTrailPrefetchDistance < count) {
      const size_t ahead = static_cast<size_t>(i + kTrailPrefetchDistance) * rings.ringLength;
      _mm_prefetch(reinterpret_cast<const char*>(rings.points.data + ahead + rings.start.data[i + kTrailPrefetchDistance]),
                   _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(rings.points.data + ahead + rings.head.data[i + kTrailPrefetchDistance]),
                   _MM_HINT_T0);
    }
    const uint32_t seed = buffer.randomSeed.data[i];
    const float age = buffer.normalizedAge.data[i];
    // The point lifetime in seconds: a share of the particle's.
    float lifetime = trailLifetime.scalar;
    if (!constantLifetime) {
      const __m128 r1 = _mm_set1_ps(RandomFractionFromSeed(seed + kTrailLifetimeSeedOffset));
      lifetime = _mm_cvtss_f32(trailLifetime.Sample4(_mm_set1_ps(age * kNormalizedAgeFactor), r1));
    }
    if (lifetimeScalesWithSize) {
      float size = buffer.sizeX.data[i];
      if (buffer.has3DSize) size = std::max({size, buffer.sizeY.data[i], buffer.sizeZ.data[i]});
      lifetime *= size;
    }
    // Dividing the share by the inverse lifetime gives seconds: a share of 0.5 and an inverse
    // lifetime of 0.25 (a particle living 4 seconds) make 2 seconds, so a point stamped 1.0 goes
    // once the clock passes 3.0.
    const float seconds = lifetime / buffer.inverseLifetime.data[i];
    uint32_t r = rings.ringLength;
    // Points are added in clock order, so the oldest sits at start and the loop can stop at the
    // first one still alive. Retiring comes before the checks below, so particles that no longer
    // add points still lose theirs.
    while (rings.count.data[i] > 0) {
      const ParticleScriptVector& tail = rings.points.data[static_cast<size_t>(i) * r + rings.start.data[i]];
      if (!(trailClock > tail.v[3] + seconds)) break;
      rings.start.data[i] = NextSlot(rings.start.data[i], r);
      --rings.count.data[i];
    }
    // A ratio of 0 is tested on its own because a random fraction of 0 would pass the >=
    // comparison.
    if (trailRatio == 0.0f || !(age < kAgeUnit) ||
        (!everyParticle && !(trailRatio >= RandomFractionFromSeed(seed + kTrailRatioSeedOffset)))) {
      continue;
    }
    Float3 p{buffer.positionX.data[i], buffer.positionY.data[i], buffer.positionZ.data[i]};
    if (toWorld) p = state.localToWorld.MultiplyPoint3(p);
    // An empty ring takes the position at once. Otherwise the squared distance must exceed m, so
    // with a minimum distance of 0 a particle standing still adds nothing.
    if (rings.count.data[i] > 0) {
      const ParticleScriptVector& newest = rings.points.data[static_cast<size_t>(i) * r + rings.head.data[i]];
      const float dx = p.x - newest.v[0], dy = p.y - newest.v[1], dz = p.z - newest.v[2];
      if (!(dx * dx + dy * dy + dz * dz > m)) continue;
    }
    if (rings.count.data[i] == r) {
      const bool grown = r < kMaxTrailRingCapacity && buffer.ResizeHistoryRings(std::min(2 * r, kMaxTrailRingCapacity));
      if (grown) {
        // Growing changes the length of all rings, and with it where each begins in points, so r
        // must be read again before the next index is computed.
        r = rings.ringLength;
      } else {
        if (!capReported) {
          capReported = true;
          ENGINE_WARNING("particles: trails are full at %u points each; the oldest points give way to new ones", r);
        }
        // Dropping the oldest point makes room: with r = 4, start 0 and head 3, start becomes 1
        // and the new point lands in slot 0.
        rings.start.data[i] = NextSlot(rings.start.data[i], r);
        --rings.count.data[i];
      }
    }
    // A ring emptied by the loop above has its start one slot after its head, so the first new
    // point falls on start again.
    const uint32_t head = NextSlot(rings.head.data[i], r);
    rings.head.data[i] = head;
    rings.points.data[static_cast<size_t>(i) * r + head] = ParticleScriptVector{{p.x, p.y, p.z, trailClock}};
    ++rings.count.data[i];
  }
}

void TrailHistoryModule::CountVertices(const ParticleBuffer& buffer) {
  const ParticleHistoryRing& rings = buffer.historyRings;
  const int32_t count = std::min(buffer.Count(), static_cast<int32_t>(rings.count.size));
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t points = rings.count.data[i];
    // Three points give 2 x 3 + 4 = 10 vertices, while an empty ring gives none. The 64-bit sum
    // lets the result be capped instead of wrapping.
    if (points > 0) total += 2 * static_cast<int64_t>(points) + 4;
  }
  trailVertexCount = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

float TrailHistoryModule::GetParameter(int32_t index) const {
  switch (index) {
    case 0:
      return trailRatio;
    case 1:
      return trailLifetime.scalar;
    case 2:
      return minPointDistance;
    case 3:
      return widthAlongTrail.scalar;
    default:
      return 0.0f;
  }
}

void TrailHistoryModule::SetParameter(int32_t index, float value) {
  switch (index) {
    case 0:
      trailRatio = value;
      break;
    case 1:
      trailLifetime.SetScalar(value);
      break;
    case 2:
      minPointDistance = value;
      break;
    case 3:
      widthAlongTrail.SetScalar(value);
      break;
    default:
      break;
  }
}

void TrailHistoryModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kPropertyCount; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kPropertyNames[i]});
  }
}

float TrailHistoryModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const TrailHistoryModule* module = TrailOf(component);
  return module != nullptr ? module->GetParameter(index) : 0.0f;
}

void TrailHistoryModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  TrailHistoryModule* module = TrailOf(component);
  if (module == nullptr || index < 0 || index >= kPropertyCount) return;
  // UpdateTrails reads these fields, so a running update has to finish before one changes. The
  // checks come first, so a rejected index costs no wait.
  WaitForParticleUpdate(true);
  module->SetParameter(index, value);
}
