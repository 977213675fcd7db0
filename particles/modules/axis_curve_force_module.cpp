/*
 * Turns three force curves over normalised age into velocity changes, and into position changes
 * too for particles that start aged. The per-step path picks one evaluation kind for the whole
 * call and runs a loop specialised for it over groups of four lanes. The spawn path prepares
 * integrals of the same curves and adds them in one go. Both paths select the same space
 * conversion first; random fractions come from the particle seeds, or in the per-step path from
 * the module's own generator when the fresh switch is on. The displacement bounds rest on the same
 * double integrals as the spawn path.
 */
#include "particles/modules/axis_curve_force_module.h"

#include <new>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "render/geometry/bounds/bounds_math.h"
#include "serialization/archives/archives.h"

const char* const AxisCurveForceModule::kTransferTypeName = "AxisCurveForceModule";

namespace {

using particle_lanes::RefinedReciprocal;

// How the three curves give a force, chosen once per call.
enum class ForceKind { kConstant, kGeneral, kRandomCurves, kCurves };

// The tests run in order of precedence: three constant curves win whatever their segments say,
// then one curve with invalid segments sends all three axes down the general path, and the random
// kind needs all three curves to use a minimum curve.
ForceKind KindOf(const RangeCurve* curves[3]) {
  bool allConstant = true, allValid = true, allRandom = true;
  for (int a = 0; a < 3; ++a) {
    allConstant = allConstant && curves[a]->mode == kRangeCurveConstant;
    allValid = allValid && curves[a]->segmentsValid != 0;
    allRandom = allRandom && curves[a]->UsesMinCurve();
  }
  if (allConstant) return ForceKind::kConstant;
  if (!allValid) return ForceKind::kGeneral;
  return allRandom ? ForceKind::kRandomCurves : ForceKind::kCurves;
}

// The aligned load needs i to be a multiple of four, while the offset table is loaded without that
// demand. The stored seeds are not written back, so they stay the same for the next step.
__m128i SeedsPlus(const ParticleBuffer& buffer, int32_t i, const uint32_t offset[4]) {
  return _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset)));
}

// Fractions of one group: x, y, z from the step generator, or z, y, x from the seeds.
void DrawFractions(SimdRandom& step, bool fresh, const ParticleBuffer& buffer, int32_t i, __m128 r[3]) {
  // The fresh branch advances the shared generator three times per group, so its results depend on
  // how many groups came before. The seeded branch restarts from the seeds and repeats the same
  // fractions while those seeds stand.
  if (fresh) {
    for (int a = 0; a < 3; ++a) r[a] = step.NextFloats();
    return;
  }
  SimdRandom seeded;
  seeded.Seed(SeedsPlus(buffer, i, kForceSeedOffset));
  // Drawn from z down to x; turning the loop round would swap the fractions of x and z.
  for (int a = 2; a >= 0; --a) r[a] = seeded.NextFloats();
}

// Groups are read and written whole with aligned access: first must be a multiple of four, and an
// end of 10 still touches lanes 8 to 11, so the streams need storage up to the next multiple of
// four.
template <ForceKind kKind>
void StepForce(const RangeCurve* curves[3], SimdRandom& step, bool fresh, bool convert,
               const SpaceConversionLanes& rows, ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4) {
  __m128 constant[3];
  for (int a = 0; a < 3; ++a) constant[a] = _mm_set1_ps(curves[a]->scalar);
  if constexpr (kKind == ForceKind::kConstant) {
    // A constant force is the same for the whole call, so one conversion before the loop is
    // enough.
    if (convert) ConvertLanes(rows, constant[0], constant[1], constant[2]);
  }
  ParticleStream* velocity[3] = {&buffer.velocityX, &buffer.velocityY, &buffer.velocityZ};
  const __m128 ageToUnit = _mm_set1_ps(kAgeToUnit);
  for (int32_t i = first; i < end; i += 4) {
    __m128 f[3];
    if constexpr (kKind == ForceKind::kConstant) {
      for (int a = 0; a < 3; ++a) f[a] = constant[a];
    } else {
      const __m128 t = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), ageToUnit);
      __m128 r[3];
      // Plain curves have nothing to blend, so they draw nothing and leave the step generator
      // where it was.
      if constexpr (kKind != ForceKind::kCurves) DrawFractions(step, fresh, buffer, i, r);
      for (int a = 0; a < 3; ++a) {
        if constexpr (kKind == ForceKind::kGeneral) {
          f[a] = curves[a]->Evaluate4(t, r[a]);
        } else if constexpr (kKind == ForceKind::kRandomCurves) {
          const __m128 hi = curves[a]->maxSegments.Evaluate4(t);
          const __m128 lo = curves[a]->minSegments.Evaluate4(t);
          // Blends from the minimum to the maximum curve: lo 2, hi 6 and a fraction of 0.25 give
          // (6 - 2) x 0.25 + 2 = 3.
          f[a] = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), r[a]), lo);
        } else {
          f[a] = curves[a]->maxSegments.Evaluate4(t);
        }
      }
      // The conversion mixes the axes, so it waits until all three components are known.
      if (convert) ConvertLanes(rows, f[0], f[1], f[2]);
    }
    for (int a = 0; a < 3; ++a) {
      float* v = velocity[a]->data + i;
      _mm_store_ps(v, _mm_add_ps(_mm_load_ps(v), _mm_mul_ps(f[a], dt4)));
    }
  }
}

// The prepared integral pairs of the three axes.
template <class Curve>
struct ForceIntegrals {
  // The single integrals feed velocity and the double ones position; a particle's fraction blends
  // between the two entries of an axis.
  Curve single[3][2];
  Curve twice[3][2];
};

template <class Curve>
void ApplyIntegrals(const ForceIntegrals<Curve>& integrals, bool convert, const SpaceConversionLanes& rows,
                    ParticleBuffer& buffer) {
  ParticleStream* position[3] = {&buffer.positionX, &buffer.positionY, &buffer.positionZ};
  ParticleStream* velocity[3] = {&buffer.velocityX, &buffer.velocityY, &buffer.velocityZ};
  const __m128 ageToUnit = _mm_set1_ps(kAgeToUnit);
  // Rounds up to whole groups, 5 particles to 8 lanes, so the caller must have padded the buffer
  // first.
  const int32_t end = (buffer.Count() + 3) & ~3;
  for (int32_t i = 0; i < end; i += 4) {
    const __m128 t = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), ageToUnit);
    const __m128 L = RefinedReciprocal(_mm_load_ps(buffer.inverseLifetime.data + i));
    SimdRandom seeded;
    seeded.Seed(SeedsPlus(buffer, i, kForceSpawnSeedOffset));
    __m128 r[3];
    for (int a = 2; a >= 0; --a) r[a] = seeded.NextFloats();
    __m128 d[3], v[3];
    for (int a = 0; a < 3; ++a) {
      // The curves run over normalised age, so each integration over time brings in one factor of
      // the lifetime L. With a constant force of 2, L = 5 and t = 0.5, velocity gains 5 x 1 = 5
      // and position 25 x 0.25 = 6.25, the same as 2.5 seconds of that acceleration.
      d[a] = _mm_mul_ps(_mm_mul_ps(L, L), LerpDoubleIntegralPair(integrals.twice[a], t, r[a]));
      v[a] = _mm_mul_ps(L, LerpIntegralPair(integrals.single[a], t, r[a]));
    }
    if (convert) {
      ConvertLanes(rows, d[0], d[1], d[2]);
      ConvertLanes(rows, v[0], v[1], v[2]);
    }
    for (int a = 0; a < 3; ++a) {
      float* p = position[a]->data + i;
      float* w = velocity[a]->data + i;
      _mm_store_ps(p, _mm_add_ps(_mm_load_ps(p), d[a]));
      _mm_store_ps(w, _mm_add_ps(_mm_load_ps(w), v[a]));
    }
  }
}

template <class Curve>
void PrepareIntegrals(const RangeCurve* curves[3], ForceIntegrals<Curve>& integrals) {
  for (int a = 0; a < 3; ++a) {
    curves[a]->PrepareIntegralPair(integrals.single[a]);
    curves[a]->PrepareDoubleIntegralPair(integrals.twice[a]);
  }
}

// The cast is unchecked: this slot must hold this module type. A null module passes through as
// null, and both property accessors test for it.
AxisCurveForceModule* AxisForceOf(ParticleEffectComponent& component) {
  return static_cast<AxisCurveForceModule*>(component.ModuleAt(kParticleSlotAxisCurveForce));
}

constexpr int32_t kFreshFractionProperty = 3;
// The order is the property index used by GetProperty and SetProperty, so a new name needs
// matching changes there.
constexpr const char* kPropertyNames[] = {"forceX", "forceY", "forceZ", "freshFractionEachStep"};

}  // namespace

AxisCurveForceModule::AxisCurveForceModule() : PendingParticleModule(kParticleSlotAxisCurveForce) {
  stepRandom.Seed(0u, 0u, 0u, 0u);
  Reset();
}

// Leaves stepRandom alone, so a reset does not restart the fresh fractions.
void AxisCurveForceModule::Reset() {
  worldSpace = false;
  freshFractionEachStep = false;
  forceX.SetScalar(0.0f);
  forceY.SetScalar(0.0f);
  forceZ.SetScalar(0.0f);
}

void AxisCurveForceModule::SeedRandom(uint32_t seed) {
  stepRandom.SeedFromSystemSeed(seed);
}

template <class Archive>
void AxisCurveForceModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  // The curves under the component names of a stored vector; the space flag under the speed limit's.
  archive.Transfer(forceX, "x");
  archive.Transfer(forceY, "y");
  archive.Transfer(forceZ, "z");
  // A reference remapper visits the curves but not the two plain switches, which hold no
  // references.
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(worldSpace, "inWorldSpace");
    archive.Transfer(freshFractionEachStep, "freshFractionEachStep");
    archive.Align();
  }
}
ENGINE_INSTANTIATE_TRANSFERS(AxisCurveForceModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(AxisCurveForceModule)
void AxisCurveForceModule::RemapReferences(ReferenceRemapper&) {}
void AxisCurveForceModule::ValidateAfterLoad() {}

void AxisCurveForceModule::UpdateStep(const CoreSettingsModule& main, const ParticleEffectState& state,
                                      ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4) {
  SpaceConversionRows rows;
  const bool convert =
      SelectSpaceConversion(rows, main.particleSpace == kWorldSpace, worldSpace, state.localToWorld, state.worldToLocal);
  const SpaceConversionLanes lanes = BroadcastRows(rows);
  const RangeCurve* curves[3] = {&forceX, &forceY, &forceZ};
  const bool fresh = freshFractionEachStep;
  // The generator goes in by reference, so fresh fractions carry on from one call to the next.
  switch (KindOf(curves)) {
    case ForceKind::kConstant:
      return StepForce<ForceKind::kConstant>(curves, stepRandom, fresh, convert, lanes, buffer, first, end, dt4);
    case ForceKind::kGeneral:
      return StepForce<ForceKind::kGeneral>(curves, stepRandom, fresh, convert, lanes, buffer, first, end, dt4);
    case ForceKind::kRandomCurves:
      return StepForce<ForceKind::kRandomCurves>(curves, stepRandom, fresh, convert, lanes, buffer, first, end, dt4);
    case ForceKind::kCurves:
      return StepForce<ForceKind::kCurves>(curves, stepRandom, fresh, convert, lanes, buffer, first, end, dt4);
  }
}

void AxisCurveForceModule::ApplyAtSpawn(const CoreSettingsModule& main, const ParticleEffectState& state,
                                        ParticleBuffer& buffer) const {
  if (buffer.Count() == 0) return;
  SpaceConversionRows rows;
  const bool convert =
      SelectSpaceConversion(rows, main.particleSpace == kWorldSpace, worldSpace, state.localToWorld, state.worldToLocal);
  const SpaceConversionLanes lanes = BroadcastRows(rows);
  const RangeCurve* curves[3] = {&forceX, &forceY, &forceZ};
  // Must come before ApplyIntegrals, which works on whole groups of four.
  buffer.PadToMultipleOfFour();
  // One axis with invalid segments moves all three to the segmented form, because the integrals
  // share one curve type.
  if (forceX.segmentsValid != 0 && forceY.segmentsValid != 0 && forceZ.segmentsValid != 0) {
    ForceIntegrals<ParticleCurve> integrals;
    PrepareIntegrals(curves, integrals);
    ApplyIntegrals(integrals, convert, lanes, buffer);
    return;
  }
  // Twelve segmented curves do not belong on the stack.
  void* memory = AllocateParticleMemory(sizeof(ForceIntegrals<SegmentedCurve>), kMemoryTagParticleTemporary, 16,
                                        __FILE__, __LINE__);
  // On failure the particles keep the position and velocity they had; the force of their earlier
  // age is not added.
  if (memory == nullptr) {
    ENGINE_ERROR("particles: no memory to integrate the axis force of %d particles", buffer.Count());
    return;
  }
  auto* integrals = new (memory) ForceIntegrals<SegmentedCurve>;
  PrepareIntegrals(curves, *integrals);
  ApplyIntegrals(*integrals, convert, lanes, buffer);
  FreeParticleMemory(memory, kMemoryTagParticleTemporary);
}

MinMaxBox AxisCurveForceModule::GetDisplacementBounds(MinMaxBox& box, const Matrix44& matrix, float lifetime) const {
  const ParticleValueRange x = forceX.GetDoubleIntegralRange();
  const ParticleValueRange y = forceY.GetDoubleIntegralRange();
  const ParticleValueRange z = forceZ.GetDoubleIntegralRange();
  const float L = lifetime;
  // Displacement grows with the square of the lifetime: a range maximum of 1 and a lifetime of 3
  // give 9.
  box.minimum = Float3{(x.min * L) * L, (y.min * L) * L, (z.min * L) * L};
  box.maximum = Float3{(x.max * L) * L, (y.max * L) * L, (z.max * L) * L};
  if (worldSpace) {
    // A displacement turns with the matrix but must not be shifted by its translation, so that
    // part is replaced in a copy first.
    Matrix44 rotation = matrix;
    rotation.m[12] = kZeroVector[0];
    rotation.m[13] = kZeroVector[1];
    rotation.m[14] = kZeroVector[2];
    box = TransformMinMaxAABB(box, rotation);
  }
  return box;
}

// Fresh fractions change from step to step, so a path integrated with one fraction per particle
// would not describe the motion.
bool AxisCurveForceModule::AllowsProceduralBounds() const {
  return forceX.CanBuildSegmented() && forceY.CanBuildSegmented() && forceZ.CanBuildSegmented() &&
         !freshFractionEachStep;
}

void AxisCurveForceModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i <= kFreshFractionProperty; ++i) {
    list.PushBack(ParticleAnimatedProperty{
        owner, i, i == kFreshFractionProperty ? kAnimatedPropertyBool : kAnimatedPropertyFloat, kPropertyNames[i]});
  }
}

float AxisCurveForceModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const AxisCurveForceModule* module = AxisForceOf(component);
  if (module == nullptr) return 0.0f;
  const RangeCurve* curves[3] = {&module->forceX, &module->forceY, &module->forceZ};
  // Gives the scalar whatever the mode of the curve; a missing module or an unknown index reads as
  // 0.
  if (index >= 0 && index < 3) return curves[index]->scalar;
  if (index == kFreshFractionProperty) return module->freshFractionEachStep ? 1.0f : 0.0f;
  return 0.0f;
}

void AxisCurveForceModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  AxisCurveForceModule* module = AxisForceOf(component);
  if (module == nullptr || index < 0 || index > kFreshFractionProperty) return;
  // The wait precedes the writes because an update may be reading these curves. Rejected calls
  // return above without waiting.
  WaitForParticleUpdate(true);
  RangeCurve* curves[3] = {&module->forceX, &module->forceY, &module->forceZ};
  if (index < 3) {
    curves[index]->SetScalar(value);
  } else {
    module->freshFractionEachStep = value != kBaselineFloat;
  }
}
