/*
 * Gives particles an extra velocity read from three curves over their age, four particles at a
 * time. Apply is the per-step path: it adds the curve values to the module velocity streams of a
 * range of particles. ApplyClosedForm instead adds the integral of the curves to the positions of
 * the whole buffer in one go. Both paths get their space conversion from ConversionOf and their
 * random fractions from DrawFractions, so a particle keeps the same blend between its curves in
 * either path and at every step.
 */
#include "particles/modules/age_velocity_module.h"

#include <emmintrin.h>

#include <new>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/module_constants.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "particles/values/simd_random.h"
#include "render/geometry/bounds/bounds_math.h"
#include "serialization/archives/archives.h"

const char* const AgeVelocityModule::kTransferTypeName = "AgeVelocityModule";

namespace {

// The place in this table is the property index: GetProperty and SetProperty map 0, 1 and 2 to the
// x, y and z curves, so the orders must agree.
constexpr const char* kPropertyNames[] = {"ageVelocityX", "ageVelocityY", "ageVelocityZ"};
constexpr int32_t kCurveCount = 3;

// How the three curves give a velocity, chosen once per call over all three axes.
enum class VelocityKind { kConstant, kGeneral, kTwoSegments, kOneSegment };

// The order of the tests matters: constant curves win whether or not segments are built. A single
// axis without valid segments sends all three to kGeneral, so with x and y built and z not, x and
// y also go through RangeCurve::Evaluate4.
VelocityKind KindOf(const RangeCurve* const curves[3]) {
  bool allConstant = true, allBuilt = true, allRandom = true;
  for (int a = 0; a < kCurveCount; ++a) {
    allConstant = allConstant && curves[a]->mode == kRangeCurveConstant;
    allBuilt = allBuilt && curves[a]->segmentsValid != 0;
    allRandom = allRandom && curves[a]->UsesMinCurve();
  }
  if (allConstant) return VelocityKind::kConstant;
  if (!allBuilt) return VelocityKind::kGeneral;
  return allRandom ? VelocityKind::kTwoSegments : VelocityKind::kOneSegment;
}

// The fractions of one group: three outputs of the group's seeded generator, taken as z, y, x.
void DrawFractions(const ParticleBuffer& buffer, int32_t i, __m128 r[3]) {
  // The load is aligned, so i must be a multiple of four. The generator is seeded afresh from the
  // particles' stored seeds on each call, which keeps a particle's fractions the same from step to
  // step without storing them.
  const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i));
  SimdRandom seeded;
  seeded.Seed(_mm_add_epi32(seeds, _mm_set1_epi32(static_cast<int>(kAgeVelocitySeedOffset))));
  // The draw order is part of the result: changing it would hand each axis another fraction and
  // alter how existing seeds play.
  for (int a = 2; a >= 0; --a) r[a] = seeded.NextFloats();
}

// The kind is a template parameter, so the loop holds only the work of its own kind and tests no
// curve mode per group.
template <VelocityKind kKind>
void AddVelocity(const RangeCurve* const curves[3], bool convert, const SpaceConversionLanes& rows,
                 ParticleBuffer& buffer, int32_t first, int32_t end) {
  // Constant velocities are converted once here, before the loop; only the kConstant loop uses
  // these lanes.
  __m128 constant[3];
  for (int a = 0; a < kCurveCount; ++a) constant[a] = _mm_set1_ps(curves[a]->scalar);
  if (convert) ConvertLanes(rows, constant[0], constant[1], constant[2]);
  // The stream pointers and the segment coefficients are fetched once: the loop's float stores
  // could otherwise alias them and make every group fetch them again.
  float* const animated[3] = {buffer.moduleVelocityX.data, buffer.moduleVelocityY.data, buffer.moduleVelocityZ.data};
  const float* const ages = buffer.normalizedAge.data;
  const ParticleCurveLanes high[3] = {ParticleCurveLanes(curves[0]->maxSegments),
                                      ParticleCurveLanes(curves[1]->maxSegments),
                                      ParticleCurveLanes(curves[2]->maxSegments)};
  const ParticleCurveLanes low[3] = {ParticleCurveLanes(curves[0]->minSegments),
                                     ParticleCurveLanes(curves[1]->minSegments),
                                     ParticleCurveLanes(curves[2]->minSegments)};
  // Ages are stored in a different scale from curve time; this factor brings them to the time the
  // curves expect.
  const __m128 ageToUnit = _mm_set1_ps(kAgeToUnit);
  // Works in whole groups with aligned loads and stores, so first must be a multiple of four. With
  // first 0 and end 6 the groups at 0 and 4 are written, which also touches slots 6 and 7; the
  // streams need room for them.
  for (int32_t i = first; i < end; i += 4) {
    __m128 v[3];
    if constexpr (kKind == VelocityKind::kConstant) {
      for (int a = 0; a < kCurveCount; ++a) v[a] = constant[a];
    } else {
      const __m128 t = _mm_mul_ps(_mm_load_ps(ages + i), ageToUnit);
      __m128 r[3] = {};
      // One segmented curve per axis needs no blend, so the random draw is skipped for it.
      if constexpr (kKind != VelocityKind::kOneSegment) DrawFractions(buffer, i, r);
      for (int a = 0; a < kCurveCount; ++a) {
        if constexpr (kKind == VelocityKind::kGeneral) {
          v[a] = curves[a]->Evaluate4(t, r[a]);
        } else if constexpr (kKind == VelocityKind::kTwoSegments) {
          const __m128 hi = high[a].Evaluate4(t);
          const __m128 lo = low[a].Evaluate4(t);
          // Blends from the low to the high curve: lo 1, hi 3 and a fraction of 0.25 give 1 + 2 *
          // 0.25 = 1.5.
          v[a] = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), r[a]));
        } else {
          v[a] = high[a].Evaluate4(t);
        }
      }
      // The conversion takes all three axes together, so it has to wait until the axis loop has
      // filled them.
      if (convert) ConvertLanes(rows, v[0], v[1], v[2]);
    }
    for (int a = 0; a < kCurveCount; ++a) {
      float* out = animated[a] + i;
      // Adds to what the stream already holds, which keeps earlier contributions; running twice
      // over the same particles would count the velocity twice.
      _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), v[a]));
    }
  }
}

// For each axis, the two integrated curves that PrepareIntegralPair fills and LerpIntegralPair
// blends by the particle's random fraction.
template <class Curve>
struct VelocityIntegrals {
  Curve pairs[3][2];
};

// Moves each particle by the distance its curves cover from birth to its present age. The integral
// is over normalised age, so it is multiplied by the lifetime to give a distance: a steady
// velocity of 2 at age 0.5 integrates to 1, and a lifetime of 5 makes that 5 units, the same as 2
// per second for 2.5 seconds. The distance is added to the position, so a second call on the same
// positions would move them again.
template <class Curve>
void MoveByIntegrals(const VelocityIntegrals<Curve>& integrals, bool convert, const SpaceConversionLanes& rows,
                     ParticleBuffer& buffer) {
  ParticleStream* position[3] = {&buffer.positionX, &buffer.positionY, &buffer.positionZ};
  ParticleStream* velocity[3] = {&buffer.velocityX, &buffer.velocityY, &buffer.velocityZ};
  ParticleStream* animated[3] = {&buffer.moduleVelocityX, &buffer.moduleVelocityY, &buffer.moduleVelocityZ};
  const __m128 ageToUnit = _mm_set1_ps(kAgeToUnit);
  // Rounds up to whole groups, 5 particles to 8 slots; the caller pads the buffer first.
  const int32_t end = (buffer.Count() + 3) & ~3;
  for (int32_t i = 0; i < end; i += 4) {
    const __m128 t = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), ageToUnit);
    // The buffer keeps the inverse lifetime, so the lifetime is recovered as its reciprocal.
    const __m128 L = particle_lanes::RefinedReciprocal(_mm_load_ps(buffer.inverseLifetime.data + i));
    __m128 r[3];
    DrawFractions(buffer, i, r);
    __m128 d[3];
    for (int a = 0; a < kCurveCount; ++a) d[a] = _mm_mul_ps(LerpIntegralPair(integrals.pairs[a], t, r[a]), L);
    if (convert) ConvertLanes(rows, d[0], d[1], d[2]);
    for (int a = 0; a < kCurveCount; ++a) {
      float* p = position[a]->data + i;
      _mm_store_ps(p, _mm_add_ps(_mm_load_ps(p), d[a]));
      // Kept as it stands, though it is an open question: the animated velocity receives the
      // velocity streams here, where the per-step form adds the curve values instead.
      float* m = animated[a]->data + i;
      _mm_store_ps(m, _mm_add_ps(_mm_load_ps(m), _mm_load_ps(velocity[a]->data + i)));
    }
  }
}

// The cast is unchecked and relies on this slot holding an AgeVelocityModule. Callers test the
// result for null.
AgeVelocityModule* AgeVelocityOf(ParticleEffectComponent& component) {
  return static_cast<AgeVelocityModule*>(component.ModuleAt(kParticleSlotAgeVelocity));
}

// Compares the space the particles live in with the frame the curves are given in, and returns
// whether velocities must be converted. Callers use the lanes only when it returns true.
bool ConversionOf(const AgeVelocityModule& module, const CoreSettingsModule& main, const ParticleEffectState& state,
                  SpaceConversionLanes& lanes) {
  SpaceConversionRows rows;
  const bool convert = SelectSpaceConversion(rows, main.particleSpace == kWorldSpace, module.inWorldFrame,
                                             state.localToWorld, state.worldToLocal);
  lanes = BroadcastRows(rows);
  return convert;
}

}  // namespace

AgeVelocityModule::AgeVelocityModule() : PendingParticleModule(kParticleSlotAgeVelocity) { Reset(); }

void AgeVelocityModule::Reset() {
  inWorldFrame = false;
  velocityCurveX.SetScalar(0.0f);
  velocityCurveY.SetScalar(0.0f);
  velocityCurveZ.SetScalar(0.0f);
}

template <class Archive>
void AgeVelocityModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(velocityCurveX, "x");
  archive.Transfer(velocityCurveY, "y");
  archive.Transfer(velocityCurveZ, "z");
  // The flag holds no object reference, so the reference remapper skips it.
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    // The saved name differs from the member's name; changing it would break the match with data
    // already saved by name. Align follows because the flag is smaller than the archive's
    // alignment.
    archive.Transfer(inWorldFrame, "inWorldSpace");
    archive.Align();
  }
}
ENGINE_INSTANTIATE_TRANSFERS(AgeVelocityModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(AgeVelocityModule)
void AgeVelocityModule::RemapReferences(ReferenceRemapper&) {}
void AgeVelocityModule::ValidateAfterLoad() {}

void AgeVelocityModule::Apply(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer,
                              int32_t first, int32_t end) const {
  SpaceConversionLanes lanes;
  const bool convert = ConversionOf(*this, main, state, lanes);
  const RangeCurve* const curves[3] = {&velocityCurveX, &velocityCurveY, &velocityCurveZ};
  switch (KindOf(curves)) {
    case VelocityKind::kConstant:
      return AddVelocity<VelocityKind::kConstant>(curves, convert, lanes, buffer, first, end);
    case VelocityKind::kGeneral:
      return AddVelocity<VelocityKind::kGeneral>(curves, convert, lanes, buffer, first, end);
    case VelocityKind::kTwoSegments:
      return AddVelocity<VelocityKind::kTwoSegments>(curves, convert, lanes, buffer, first, end);
    case VelocityKind::kOneSegment:
      return AddVelocity<VelocityKind::kOneSegment>(curves, convert, lanes, buffer, first, end);
  }
}

// Overwrites box with the range of displacement, not velocity: an x integral range of -0.5 to 2
// with a span of 4 gives -2 to 8. World-frame curves are then taken through matrix, and the result
// is again an axis-aligned box.
void AgeVelocityModule::GetBoundsContribution(MinMaxBox& box, const Matrix44& matrix, float span) const {
  const ParticleValueRange x = velocityCurveX.GetIntegralRange();
  const ParticleValueRange y = velocityCurveY.GetIntegralRange();
  const ParticleValueRange z = velocityCurveZ.GetIntegralRange();
  box.minimum = Float3{x.min * span, y.min * span, z.min * span};
  box.maximum = Float3{x.max * span, y.max * span, z.max * span};
  if (inWorldFrame) box = TransformMinMaxAABB(box, matrix);
}

// One axis that cannot be segmented is enough to rule procedural bounds out.
bool AgeVelocityModule::AllowsProceduralBounds() const {
  return velocityCurveX.CanBuildSegmented() && velocityCurveY.CanBuildSegmented() &&
         velocityCurveZ.CanBuildSegmented();
}

void AgeVelocityModule::ApplyClosedForm(const CoreSettingsModule& main, const ParticleEffectState& state,
                                        ParticleBuffer& buffer) const {
  if (buffer.Count() == 0) return;
  SpaceConversionLanes lanes;
  const bool convert = ConversionOf(*this, main, state, lanes);
  const RangeCurve* const curves[3] = {&velocityCurveX, &velocityCurveY, &velocityCurveZ};
  // MoveByIntegrals reads and writes whole groups of four, so the slots after the last particle
  // must be filled before it runs.
  buffer.PadToMultipleOfFour();
  // The small polynomial form is usable only when all three axes have valid segments; otherwise
  // all of them take the segmented form below.
  if (velocityCurveX.segmentsValid != 0 && velocityCurveY.segmentsValid != 0 && velocityCurveZ.segmentsValid != 0) {
    VelocityIntegrals<ParticleCurve> integrals;
    for (int a = 0; a < kCurveCount; ++a) curves[a]->PrepareIntegralPair(integrals.pairs[a]);
    MoveByIntegrals(integrals, convert, lanes, buffer);
    return;
  }
  // Six segmented curves do not belong on a job's stack.
  void* memory = AllocateParticleMemory(sizeof(VelocityIntegrals<SegmentedCurve>), kMemoryTagParticleTemporary, 16,
                                        __FILE__, __LINE__);
  // On failure the error is reported and the positions stay without this module's displacement.
  if (memory == nullptr) {
    ENGINE_ERROR("particles: no memory to integrate the age velocity of %d particles", buffer.Count());
    return;
  }
  auto* integrals = new (memory) VelocityIntegrals<SegmentedCurve>;
  for (int a = 0; a < kCurveCount; ++a) curves[a]->PrepareIntegralPair(integrals->pairs[a]);
  MoveByIntegrals(*integrals, convert, lanes, buffer);
  // The object was built by placement new in particle memory, so it is destroyed by hand and the
  // block then goes back under the tag it was allocated with.
  integrals->~VelocityIntegrals<SegmentedCurve>();
  FreeParticleMemory(memory, kMemoryTagParticleTemporary);
}

void AgeVelocityModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kCurveCount; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kPropertyNames[i]});
  }
}

float AgeVelocityModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const AgeVelocityModule* module = AgeVelocityOf(component);
  if (module == nullptr || index < 0 || index >= kCurveCount) return 0.0f;
  const RangeCurve* curves[3] = {&module->velocityCurveX, &module->velocityCurveY, &module->velocityCurveZ};
  // Returns the curve's scalar in whatever mode the curve is, not a value sampled at some age.
  return curves[index]->scalar;
}

void AgeVelocityModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  AgeVelocityModule* module = AgeVelocityOf(component);
  if (module == nullptr || index < 0 || index >= kCurveCount) return;
  // Apply reads these curves during an update, so the wait has to come before SetScalar changes
  // one.
  WaitForParticleUpdate(true);
  RangeCurve* curves[3] = {&module->velocityCurveX, &module->velocityCurveY, &module->velocityCurveZ};
  curves[index]->SetScalar(value);
}
