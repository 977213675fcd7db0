/*
 * Holds the starting values of new particles, loads and clamps them, and applies world gravity to
 * living ones. Reset gives the defaults, Transfer overwrites them from an archive and
 * ValidateAfterLoad then forces loaded scalars into range. In simulation, UpdateStep takes gravity
 * from QueryGravity, scales it by the curve at the system's normalised time, adds it to the
 * velocity streams and clears the module velocities, so it has to run before the modules that fill
 * those. The property functions reach the same fields through a fixed index, which the name table
 * and the two lookup helpers must agree on.
 */
#include "particles/modules/start_values_module.h"

#include <atomic>
#include <cmath>

#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "physics/system/physics_module_interface.h"
#include "serialization/archives/archives.h"

const char* const StartValuesModule::kTransferTypeName = "StartValuesModule";

namespace {

// Process-wide; two jobs meeting it at once may both warn.
// Update jobs ask for gravity on worker threads: the one warning is claimed atomically.
std::atomic<bool> gFallbackGravityWarned{false};

// The scalar is written directly instead of through SetScalar, so RefreshSegments has to follow.
// With lo 0, a loaded scalar of -2 becomes 0.
void ClampScalar(RangeCurve& curve, float lo, float hi) {
  if (curve.scalar < lo) curve.scalar = lo;
  if (curve.scalar > hi) curve.scalar = hi;
  curve.RefreshSegments();
}

// All four lanes hold the same time, as every particle of the system shares it. The division is
// done in double and narrowed once at the end: a system time of 2.5 with a duration of 5 gives
// 0.5.
__m128 NormalisedSystemTime(const CoreSettingsModule& main, const ParticleEffectState& state) {
  return _mm_set1_ps(static_cast<float>(static_cast<double>(state.systemTime) / static_cast<double>(main.duration)));
}

// v turned by the 3x3 rotation part of the column-major m.
void Rotate3(const Matrix44& m, float v[3]) {
  // The inputs are copied first because v is also the output; writing v[0] early would spoil the
  // other two sums. The translation elements of m are not read, so a direction such as gravity is
  // turned but not moved.
  const float x = v[0], y = v[1], z = v[2];
  v[0] = m.m[0] * x + m.m[4] * y + m.m[8] * z;
  v[1] = m.m[1] * x + m.m[5] * y + m.m[9] * z;
  v[2] = m.m[2] * x + m.m[6] * y + m.m[10] * z;
}

// Writes whole groups of four with aligned stores, so stream.data + first must be 16-byte aligned
// and the storage must reach the end rounded up: first 4 and end 10 clear elements 4 to 11.
void ClearStream(ParticleStream& stream, int32_t first, int32_t end) {
  const __m128 zero = _mm_setzero_ps();
  for (int32_t i = first; i < end; i += 4) _mm_store_ps(stream.data + i, zero);
}

// Null means that the index is not a plain curve of this module; callers then try ColorByte and
// handle the flip chance (18) themselves. Indices 0 and 1 live in the core settings and are dealt
// with before this is called.
RangeCurve* ScalarTarget(StartValuesModule& module, int32_t index) {
  switch (index) {
    case 2: return &module.lifetimeAtSpawn;
    case 3: return &module.speedAtSpawn;
    case 4: return &module.sizeAtSpawnX;
    case 5: return &module.sizeAtSpawnY;
    case 6: return &module.sizeAtSpawnZ;
    case 7: return &module.rotationAtSpawnX;
    case 8: return &module.rotationAtSpawnY;
    case 9: return &module.rotationAtSpawnZ;
    case 19: return &module.gravityScale;
    default: return nullptr;
  }
}

// Indices 10 to 13 are the minimum colour and 14 to 17 the maximum, each in the order r, g, b, a.
// Index 15 picks maxColor and channel (15 - 10) % 4 = 1, its green byte.
uint8_t* ColorByte(StartValuesModule& module, int32_t index) {
  if (index < 10 || index > 17) return nullptr;
  Rgba8Color& color = index < 14 ? module.colorAtSpawn.minColor : module.colorAtSpawn.maxColor;
  uint8_t* channels[4] = {&color.r, &color.g, &color.b, &color.a};
  return channels[(index - 10) % 4];
}

// The position of a name is its property index, so the order must match the cases in ScalarTarget,
// ColorByte, GetProperty and SetProperty. Moving a name would bind it to another field.
constexpr const char* kPropertyNames[kStartValuesPropertyCount] = {
    "looping",         "initialDelay",    "lifetimeAtSpawn", "speedAtSpawn",    "sizeAtSpawnX",
    "sizeAtSpawnY",    "sizeAtSpawnZ",    "rotationAtSpawnX", "rotationAtSpawnY", "rotationAtSpawnZ",
    "minColorR",       "minColorG",       "minColorB",       "minColorA",       "maxColorR",
    "maxColorG",       "maxColorB",       "maxColorA",       "flipRotationChance", "gravityScale"};

}  // namespace

// Tests replace the warning's state here; `game` warns once per run.
void ResetFallbackGravityWarning() { gFallbackGravityWarned = false; }

StartValuesModule::StartValuesModule() : PendingParticleModule(kParticleSlotStartValues) {
  // Seeded here because Reset does not touch the generator; a later Reset therefore does not
  // restart the random sequence.
  spawnRandom.Seed(0u, 0u, 0u, 0u);
  Reset();
}

void StartValuesModule::Reset() {
  enabled = true;  // always in effect
  flipRotationChance = 0.0f;
  legacyEmitterVelocityScale = 0.0f;
  particleLimit = kDefaultParticleLimit;
  sizePerAxis = false;
  rotationPerAxis = false;
  gravityScale.Construct();
  gravityScale.SetScalar(0.0f);
  lifetimeAtSpawn.Construct();
  lifetimeAtSpawn.SetScalar(kStartScalarDefault);
  speedAtSpawn.Construct();
  speedAtSpawn.SetScalar(kStartScalarDefault);
  colorAtSpawn.Construct();
  // The sizes keep the values Construct gives them, while the rotations are set to 0 just below.
  for (RangeCurve* curve : {&sizeAtSpawnX, &sizeAtSpawnY, &sizeAtSpawnZ, &rotationAtSpawnX, &rotationAtSpawnY,
                            &rotationAtSpawnZ}) {
    curve->Construct();
  }
  rotationAtSpawnX.SetScalar(0.0f);
  rotationAtSpawnY.SetScalar(0.0f);
  rotationAtSpawnZ.SetScalar(0.0f);
  ClearSpawnOverrides();
}

void StartValuesModule::SeedRandom(uint32_t seed) {
  spawnRandom.SeedFromSystemSeed(seed);
}

// The overrides stay in force for later spawns until they are set again, or ClearSpawnOverrides or
// Reset brings back the neutral ones.
void StartValuesModule::SetSpawnOverrides(uint32_t tint, const Float3& sizeScale, const Float3& rotationOffset,
                                          const Float3& axis) {
  spawnOverrides.tint = tint;
  spawnOverrides.sizeScale = sizeScale;
  spawnOverrides.rotationOffset = rotationOffset;
  spawnOverrides.axis = axis;
}

template <class Archive>
void StartValuesModule::Transfer(Archive& archive) {
  enabled = true;
  TransferHeader(archive);
  archive.Transfer(lifetimeAtSpawn, "lifetimeAtSpawn");
  archive.Transfer(speedAtSpawn, "speedAtSpawn");
  archive.Transfer(colorAtSpawn, "colorAtSpawn");
  archive.Transfer(sizeAtSpawnX, "sizeAtSpawnX");
  archive.Transfer(sizeAtSpawnY, "sizeAtSpawnY");
  archive.Transfer(sizeAtSpawnZ, "sizeAtSpawnZ");
  archive.Transfer(rotationAtSpawnX, "rotationAtSpawnX");
  archive.Transfer(rotationAtSpawnY, "rotationAtSpawnY");
  archive.Transfer(rotationAtSpawnZ, "rotationAtSpawnZ");
  archive.Transfer(flipRotationChance, "flipRotationChance");
  archive.Transfer(particleLimit, "particleLimit");
  archive.Transfer(sizePerAxis, "sizePerAxis");
  archive.Transfer(rotationPerAxis, "rotationPerAxis");
  // The two bools before this leave the position unaligned in a binary layout, so padding comes
  // before the gravity curve. Readers and writers share this call and so agree on the layout.
  archive.Align();
  bool gravityDone = false;
  // Only the named-field reader handles older layouts. Data of version 1 passes through both
  // blocks below, data of version 2 through the second alone.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Version 1 kept the emitter-velocity factor here.
    if (archive.IsStoredVersionAtMost(1)) {
      // Read into a local so that a missing field leaves legacyEmitterVelocityScale as it was.
      float factor = 0.0f;
      archive.Transfer(factor, "emitterVelocityFactor");
      if (archive.WasLastFieldFound()) legacyEmitterVelocityScale = factor;
    }
    // Up to version 2 the gravity scale was a plain float under the curve's name.
    if (archive.IsStoredVersionAtMost(2)) {
      float scale = 0.0f;
      archive.Transfer(scale, "gravityScale");
      if (archive.WasLastFieldFound()) {
        // An old scale was one number, so the mode is forced to constant; whatever mode the curve
        // held before must not reinterpret it.
        gravityScale.mode = kRangeCurveConstant;
        gravityScale.SetScalar(scale);
      }
      // Set even when the field was not found: old data holds no curve under this name, so the
      // curve read below must be skipped either way.
      gravityDone = true;
    }
  }
  if (!gravityDone) archive.Transfer(gravityScale, "gravityScale");
}
// The template body is visible in this source file alone, so its archive instantiations have to be
// made here.
ENGINE_INSTANTIATE_TRANSFERS(StartValuesModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(StartValuesModule)
void StartValuesModule::RemapReferences(ReferenceRemapper&) { enabled = true; }

void StartValuesModule::ValidateAfterLoad() {
  // A lifetime that is too short is replaced by kMinLifetimeReplacement, which is a separate
  // constant from the threshold kMinLifetime. The comparison is made in double so that the
  // threshold is not rounded to float first.
  if (static_cast<double>(lifetimeAtSpawn.scalar) < kMinLifetime) {
    lifetimeAtSpawn.scalar = kMinLifetimeReplacement;
  } else if (lifetimeAtSpawn.scalar > kMaxScalar) {
    lifetimeAtSpawn.scalar = kMaxScalar;
  }
  lifetimeAtSpawn.RefreshSegments();
  ClampScalar(speedAtSpawn, kMinSignedScalar, kMaxScalar);
  ClampScalar(sizeAtSpawnX, 0.0f, kMaxScalar);
  ClampScalar(sizeAtSpawnY, 0.0f, kMaxScalar);
  ClampScalar(sizeAtSpawnZ, 0.0f, kMaxScalar);
  ClampScalar(gravityScale, kMinSignedScalar, kMaxScalar);
  // A negative limit becomes 0; there is no upper bound here.
  if (!(particleLimit > 0)) particleLimit = 0;
  // Written so that a NaN chance becomes 0 too.
  if (!(flipRotationChance >= 0.0f)) {
    flipRotationChance = 0.0f;
  } else if (flipRotationChance > kUnitFloat) {
    flipRotationChance = kUnitFloat;
  }
}

Float3 StartValuesModule::QueryGravity() const {
  // This exit comes first, so a system with no gravity scale neither calls the physics module nor
  // raises the warning about its absence.
  if (gravityScale.scalar == kBaselineFloat) return Float3{0.0f, 0.0f, 0.0f};
  if (Physics3DModuleInterface* physics = GetPhysics3DModuleInterface()) {
    Float3 gravity{};
    physics->GetGravity(gravity);
    return gravity;
  }
  // exchange returns the previous value, so a single caller sees false and reports, even when
  // several jobs arrive together. ResetFallbackGravityWarning arms it again.
  if (!gFallbackGravityWarned.exchange(true)) {
    ReportMessage(kNoPhysicsGravityText, 0, __FILE__, __LINE__, kNoPhysicsGravityFlags, 0, 0, 0);
  }
  return Float3{kFallbackGravity[0], kFallbackGravity[1], kFallbackGravity[2]};
}

bool StartValuesModule::ConstantGravityStep(const CoreSettingsModule& main, const ParticleEffectState& state,
                                            __m128 dt4, float step[3]) const {
  const Float3 g = QueryGravity();
  const float squared = g.x * g.x + g.y * g.y + g.z * g.z + kBaselineFloat;
  // On false, step has not been written, so callers must test the result before using it.
  if (!(squared > kGravityEpsilon)) return false;
  // Time step times gravity scale. The fixed fraction stands where a random number would go, since
  // this path serves scales that do not vary by particle.
  const __m128 h = _mm_mul_ps(dt4, gravityScale.Sample4(NormalisedSystemTime(main, state), _mm_set1_ps(kFixedFraction)));
  alignas(16) float hl[4];
  _mm_store_ps(hl, h);
  // The lanes share one system time and fraction, so lane 0 is enough. With gravity y of -9.81, a
  // step of 0.02 and a scale of 0.5, the factor is 0.01 and step[1] becomes -0.0981.
  step[0] = g.x * hl[0];
  step[1] = g.y * hl[0];
  step[2] = g.z * hl[0];
  // Gravity is given in world space, but velocities outside world-space simulation are held in
  // local space, so the step is turned to match.
  if (main.particleSpace != kWorldSpace) Rotate3(state.worldToLocal, step);
  return true;
}

void StartValuesModule::UpdateStep(const CoreSettingsModule& main, const ParticleEffectState& state,
                                   ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4,
                                   bool rotationModuleActive) const {
  const __m128 t = NormalisedSystemTime(main, state);
  const bool local = main.particleSpace != kWorldSpace;
  // With a minimum curve in use the scale differs between particles, so it is sampled inside the
  // loop; otherwise one step is worked out once and added to all.
  if (gravityScale.UsesMinCurve()) {
    const Float3 g = QueryGravity();
    float step[3] = {g.x, g.y, g.z};
    if (local) Rotate3(state.worldToLocal, step);
    const __m128 gx = _mm_mul_ps(_mm_set1_ps(step[0]), dt4);
    const __m128 gy = _mm_mul_ps(_mm_set1_ps(step[1]), dt4);
    const __m128 gz = _mm_mul_ps(_mm_set1_ps(step[2]), dt4);
    // The fraction is drawn afresh from the particle's stored seed each step, so a particle keeps
    // the same place between the curves for life. The offset separates this draw from others made
    // with the same seed.
    const __m128i offset = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGravitySeedOffset));
    for (int32_t i = first; i < end; i += 4) {
      SimdRandom random;
      random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i)), offset));
      const __m128 m = gravityScale.Sample4(t, random.NextFloats());
      _mm_store_ps(buffer.velocityX.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityX.data + i), _mm_mul_ps(gx, m)));
      _mm_store_ps(buffer.velocityY.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityY.data + i), _mm_mul_ps(gy, m)));
      _mm_store_ps(buffer.velocityZ.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityZ.data + i), _mm_mul_ps(gz, m)));
    }
  } else {
    float step[3];
    if (ConstantGravityStep(main, state, dt4, step)) {
      const __m128 gx = _mm_set1_ps(step[0]);
      const __m128 gy = _mm_set1_ps(step[1]);
      const __m128 gz = _mm_set1_ps(step[2]);
      for (int32_t i = first; i < end; i += 4) {
        _mm_store_ps(buffer.velocityX.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityX.data + i), gx));
        _mm_store_ps(buffer.velocityY.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityY.data + i), gy));
        _mm_store_ps(buffer.velocityZ.data + i, _mm_add_ps(_mm_load_ps(buffer.velocityZ.data + i), gz));
      }
    }
  }
  // Module velocities are rebuilt each step. They are cleared even when gravity added nothing, or
  // the last step's contributions would pile up.
  ClearStream(buffer.moduleVelocityX, first, end);
  ClearStream(buffer.moduleVelocityY, first, end);
  ClearStream(buffer.moduleVelocityZ, first, end);
  // Without an active rotation module the angular velocities are left as they are. The X and Y
  // streams are touched only when the buffer has 3D rotation.
  if (buffer.hasAngularVelocity && rotationModuleActive) {
    if (buffer.has3DRotation) {
      ClearStream(buffer.angularVelocityX, first, end);
      ClearStream(buffer.angularVelocityY, first, end);
    }
    ClearStream(buffer.angularVelocityZ, first, end);
  }
}

void StartValuesModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kStartValuesPropertyCount; ++i) {
    // The stored index is the one GetProperty and SetProperty expect back. Looping alone is
    // registered as a bool.
    list.PushBack(ParticleAnimatedProperty{owner, i, i == 0 ? kAnimatedPropertyBool : kAnimatedPropertyFloat,
                                           kPropertyNames[i]});
  }
}

// An index outside the table falls through every lookup and reads as 0. Colour channels come back
// as 0 to 255, not as fractions.
float StartValuesModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  StartValuesModule& module = *component.startValues;
  if (index == 0) return component.coreSettings->looping ? 1.0f : 0.0f;
  if (index == 1) return component.coreSettings->initialDelay.scalar;
  if (RangeCurve* curve = ScalarTarget(module, index)) return curve->scalar;
  if (uint8_t* channel = ColorByte(module, index)) return static_cast<float>(*channel);
  if (index == 18) return module.flipRotationChance;
  return 0.0f;
}

void StartValuesModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  if (index < 0 || index >= kStartValuesPropertyCount) return;
  if (index == 0) {
    // Any value other than kBaselineFloat turns looping on, so an animated 0.5 counts as true.
    component.coreSettings->looping = value != kBaselineFloat;
    return;
  }
  if (index == 1) {
    component.coreSettings->initialDelay.SetScalar(value);
    return;
  }
  // Update jobs may be reading this module, so they must finish before its fields are changed.
  WaitForParticleUpdate(true);
  StartValuesModule& module = *component.startValues;
  if (RangeCurve* curve = ScalarTarget(module, index)) {
    curve->SetScalar(value);
  } else if (uint8_t* channel = ColorByte(module, index)) {
    // Truncated to an integer, its low byte kept (a value outside the int range keeps 0).
    const double truncated = std::trunc(static_cast<double>(value));
    // The bounds keep the cast to int64_t defined, and NaN fails both tests and gives 0. Values
    // wrap instead of saturating: 300.7 becomes 300 and then 44, and -1 becomes 255.
    const int64_t whole = truncated > -9.2e18 && truncated < 9.2e18 ? static_cast<int64_t>(truncated) : 0;
    *channel = static_cast<uint8_t>(static_cast<uint64_t>(whole) & 0xFFu);
  } else if (index == 18) {
    module.flipRotationChance = value;
  }
}
