/*
 * Adds a multiple of the emitter's velocity to the particles' module velocities, four particles at
 * a time, and stores, checks and exposes the settings for it. The multiplier is worked out per
 * group from a curve over age, with a random blend where the curve mode asks for one. The update
 * step only reads the settings, while the property setter waits for running particle work before
 * changing them.
 */
#include "particles/modules/emitter_velocity_module.h"

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"

const char* const EmitterVelocityModule::kTransferTypeName = "EmitterVelocityModule";

EmitterVelocityModule::EmitterVelocityModule() : PendingParticleModule(kParticleSlotEmitterVelocity) { Reset(); }

void EmitterVelocityModule::Reset() {
  enabled = false;
  followMode = kEmitterVelocityAtBirth;
  // A multiplier of 0 means that switching the module on in the current mode still adds nothing
  // until the scale is raised.
  velocityScale.SetScalar(0.0f);
}

template <class Archive>
void EmitterVelocityModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  // The archive works on an integer copy, so a value read, such as 7, passes the check below
  // before it reaches the enum.
  int32_t mode = followMode;
  archive.Transfer(mode, "followMode");
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    followMode = mode == kEmitterVelocityCurrent ? kEmitterVelocityCurrent : kEmitterVelocityAtBirth;
  }
  archive.Transfer(velocityScale, "velocityScale");
}
ENGINE_INSTANTIATE_TRANSFERS(EmitterVelocityModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(EmitterVelocityModule)
void EmitterVelocityModule::RemapReferences(ReferenceRemapper&) {}

void EmitterVelocityModule::ValidateAfterLoad() {
  if (velocityScale.scalar < kMinSignedScalar) velocityScale.scalar = kMinSignedScalar;
  if (velocityScale.scalar > kMaxScalar) velocityScale.scalar = kMaxScalar;
  // Comes after the clamp so that the refresh sees the corrected scalar.
  velocityScale.RefreshSegments();
}

void EmitterVelocityModule::UpdateStep(const CoreSettingsModule& main, const ParticleEffectState& state,
                                       ParticleBuffer& buffer, int32_t first, int32_t end) const {
  if (main.particleSpace != kWorldSpace) return;
  const int16_t mode = velocityScale.mode;
  const bool constantLike = mode == kRangeCurveConstant || mode == kRangeCurveRandomBetweenConstants;
  // A curve at birth still runs each step, because its multiplier changes with age.
  if (followMode == kEmitterVelocityAtBirth && constantLike) return;
  const bool current = followMode == kEmitterVelocityCurrent;
  const __m128 cx = _mm_set1_ps(state.emitterVelocity.x);
  const __m128 cy = _mm_set1_ps(state.emitterVelocity.y);
  const __m128 cz = _mm_set1_ps(state.emitterVelocity.z);
  const __m128i offset = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kEmitterVelocityStepSeedOffset));
  // Whole groups are written: first = 0 and end = 6 touch lanes 0 to 7. The aligned loads need
  // first to be a multiple of 4.
  for (int32_t i = first; i < end; i += 4) {
    __m128 m;
    if (mode == kRangeCurveConstant) {
      m = _mm_set1_ps(velocityScale.scalar);
    } else {
      const __m128 t = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), _mm_set1_ps(kAgeToUnit));
      __m128 r = _mm_setzero_ps();
      if (mode != kRangeCurveCurve) {
        // The stored seed is not written back, so a particle draws the same r each step and keeps
        // its place between the two curves.
        r = SimdRandom::DrawOnce(
            _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i)), offset));
      }
      if (!velocityScale.segmentsValid) {
        m = velocityScale.Evaluate4(t, r);
      } else if (mode == kRangeCurveCurve) {
        m = velocityScale.maxSegments.Evaluate4(t);
      } else {
        const __m128 hi = velocityScale.maxSegments.Evaluate4(t);
        const __m128 lo = velocityScale.minSegments.Evaluate4(t);
        // With hi = 3, lo = 1 and r = 0.25 the multiplier is 1.5.
        m = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), r), lo);
      }
    }
    // In current mode one velocity serves all lanes, so a change of the emitter's motion reaches
    // living particles at once; otherwise each particle reads its own.
    const __m128 vx = current ? cx : _mm_load_ps(buffer.zeroVectorX.data + i);
    const __m128 vy = current ? cy : _mm_load_ps(buffer.zeroVectorY.data + i);
    const __m128 vz = current ? cz : _mm_load_ps(buffer.zeroVectorZ.data + i);
    float* mx = buffer.moduleVelocityX.data + i;
    float* my = buffer.moduleVelocityY.data + i;
    float* mz = buffer.moduleVelocityZ.data + i;
    // Adds to the stored value, keeping what is already accumulated there.
    _mm_store_ps(mx, _mm_add_ps(_mm_load_ps(mx), _mm_mul_ps(vx, m)));
    _mm_store_ps(my, _mm_add_ps(_mm_load_ps(my), _mm_mul_ps(vy, m)));
    _mm_store_ps(mz, _mm_add_ps(_mm_load_ps(mz), _mm_mul_ps(vz, m)));
  }
}

void EmitterVelocityModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  list.PushBack(ParticleAnimatedProperty{owner, 0, kAnimatedPropertyFloat, "velocityScale"});
}

namespace {
EmitterVelocityModule* EmitterVelocityOf(ParticleEffectComponent& component) {
  // The cast is unchecked and relies on this slot holding the type whose constructor passes the
  // same slot number.
  return static_cast<EmitterVelocityModule*>(component.ModuleAt(kParticleSlotEmitterVelocity));
}
}  // namespace

float EmitterVelocityModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  EmitterVelocityModule* module = EmitterVelocityOf(component);
  return index == 0 && module != nullptr ? module->velocityScale.scalar : 0.0f;
}

void EmitterVelocityModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  EmitterVelocityModule* module = EmitterVelocityOf(component);
  if (index != 0 || module == nullptr) return;
  // Waits before the write because UpdateStep reads velocityScale; a call that changes nothing has
  // already returned without waiting.
  WaitForParticleUpdate(true);
  module->velocityScale.SetScalar(value);
}
