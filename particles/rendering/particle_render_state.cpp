/*
 * Fills the ParticleRenderState from which a system's geometry is written, and sorts its
 * particles. BuildRenderStateFromRenderer comes first and takes matrices, size limits and tile
 * counts from the renderer, component and camera. FinishRenderState then works on that state, the
 * modules and the buffer without touching those objects: it sorts into the scratch pairs and
 * derives the axes, normals and flags. It rotates the camera velocity in place, so it must run
 * once per built state. ReleaseRenderHold gives back the buffer and modules once they are no
 * longer needed.
 */
#include "particles/rendering/particle_render_state.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/vector_math.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/start_values_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/modules/sprite_sheet_module.h"
#include "render/lighting/cameras/camera.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// An exponent field of all ones means infinity or NaN, so one mask test rejects both.
bool IsFinite(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7F800000u) != 0x7F800000u;
}

// For non-negative floats the bit patterns order like the numbers. A set sign bit puts negative
// keys above all positive ones, and the more negative the key, the larger its pattern.
uint32_t KeyBits(float key) {
  uint32_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  return bits;
}

// The rotation part of column-major m times v.
Float3 RotateBy(const Matrix44& m, const Float3& v) {
  return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
          m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}


// Whether every value of the stream up to count equals the first group's, whose four lanes agree.
bool StreamIsUniform(const float* values, int32_t count) {
  // Reads whole groups of four from 16-byte aligned data, so 5 particles touch 8 values. The spare
  // lanes are compared too: a differing one gives false although the particles agree. NaN never
  // compares equal, so it also gives false.
  if (count <= 0) return true;
  const __m128 first = _mm_load_ps(values);
  const __m128 lane0 = _mm_shuffle_ps(first, first, 0);
  if (_mm_movemask_ps(_mm_cmpeq_ps(first, lane0)) != 0xF) return false;
  for (int32_t i = 4; i < count; i += 4) {
    if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(values + i), first)) != 0xF) return false;
  }
  return true;
}

// The module checks come before the streams because they are cheap: a rotation curve that isn't
// constant or an enabled spin module settles the answer without a scan. X and Y start rotations
// matter only when set per axis. With no particles the streams count as uniform.
bool HasUniformRotation(ParticleModule* const modules[9], const ParticleBuffer& buffer) {
  const auto* start = static_cast<const StartValuesModule*>(modules[kRenderModuleStartValues]);
  if (start != nullptr && start->enabled) {
    if (start->rotationAtSpawnZ.mode != kRangeCurveConstant) return false;
    if (start->rotationPerAxis && (start->rotationAtSpawnX.mode != kRangeCurveConstant ||
                                   start->rotationAtSpawnY.mode != kRangeCurveConstant)) {
      return false;
    }
  }
  for (int32_t index : {kRenderModuleAgeSpin, kRenderModuleSpeedSpin}) {
    if (modules[index] != nullptr && modules[index]->enabled) return false;
  }
  const int32_t count = buffer.Count();
  if (!StreamIsUniform(buffer.rotationZ.data, count)) return false;
  if (buffer.has3DRotation &&
      (!StreamIsUniform(buffer.rotationX.data, count) || !StreamIsUniform(buffer.rotationY.data, count))) {
    return false;
  }
  return true;
}

}  // namespace

// The aspect never drops below 1: a tall or zero-height rectangle uses 1. At 1920 by 1080, a 60
// degree field of view and a far clip of 1000 give 2 * 0.5774 * 1.7778 * 1000, about 2053; an
// orthographic size of 5 gives 17.78.
float ComputeParticleScreenFactor(Camera& camera) {
  const FloatRect rect = camera.ComputePixelRect();
  const float aspect = rect.height > 0.0f && rect.width > rect.height ? rect.width / rect.height : 1.0f;
  if (camera.IsOrthographic()) return 2.0f * camera.GetOrthographicSize() * aspect;
  const double halfAngle = static_cast<double>(camera.GetFieldOfView()) * kDegreesToRadians * 0.5;
  return static_cast<float>(2.0 * std::tan(halfAngle) * aspect * camera.GetFarClip());
}

// Only one pair is set per projection and the other stays 0. The perspective scales divide the far
// clip out again: a maxScreenSize of 0.5 with a factor of 2053 and a far clip of 1000 gives
// -1.0265. A far clip of 0 makes the quotient infinite or NaN, which falls back to 0 for the
// minimum and kAuxUnit for the maximum.
void ComputeParticleSizeLimits(const ParticleRenderSettings& settings, bool orthographic, float farClip,
                               float screenFactor, ParticleRenderState& state) {
  state.minSizeScale = state.maxSizeScale = state.minSizeOffset = state.maxSizeOffset = 0.0f;
  const double f = screenFactor;
  if (!orthographic) {
    state.minSizeScale = static_cast<float>(settings.minScreenSize * -f / farClip);
    state.maxSizeScale = static_cast<float>(settings.maxScreenSize * -f / farClip);
    if (!IsFinite(state.minSizeScale)) state.minSizeScale = 0.0f;
    if (!IsFinite(state.maxSizeScale)) state.maxSizeScale = kAuxUnit;
  } else {
    state.minSizeOffset = static_cast<float>(settings.minScreenSize * f);
    state.maxSizeOffset = static_cast<float>(settings.maxScreenSize * f);
    if (!IsFinite(state.minSizeOffset)) state.minSizeOffset = 0.0f;
    if (!IsFinite(state.maxSizeOffset)) state.maxSizeOffset = kAuxUnit;
  }
}

void BuildRenderStateFromRenderer(const ParticleEffectRenderer& renderer, ParticleEffectComponent& component,
                                  Camera& camera, const Matrix44& cameraMatrix, float screenFactor,
                                  ParticleBuffer& buffer, ParticleRenderState& state) {
  const ParticleRenderSettings& settings = renderer.settings;
  // The one place where building the state changes the particle buffer itself; other render modes
  // leave it as it is.
  if (settings.renderMode == kParticleMeshParticles && !buffer.hasDefaultVectorGroup) buffer.EnableDefaultVectorGroup();
  ParticleEffectState& system = *component.GetState();
  TransformComponent* transform = GetTransformOfEntity(component.GetOwner());
  // Without a transform the system's stored matrix and an identity rotation serve instead. Of the
  // emitter matrices computed below only this one is used further.
  Matrix44 simulationToWorld = system.localToWorld;
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  if (transform != nullptr) {
    Matrix33 emitterRotation;
    Float3 shapeScale, scale;
    component.ComputeEmitterMatrices(transform, simulationToWorld, emitterRotation, shapeScale, scale);
    rotation = transform->GetWorldRotation();
  }
  // World-space particles already hold world positions, so their matrix is the identity and
  // localToView ends up equal to worldToView.
  if (component.GetCoreSettings()->particleSpace == kWorldSpace) {
    state.localToWorld.SetIdentity();
  } else {
    state.localToWorld = simulationToWorld;
  }
  state.systemRotation.SetTR(Float3{0.0f, 0.0f, 0.0f}, rotation);
  Matrix44 depth;
  MultiplyMatrices44(camera.GetWorldToCameraMatrix(), state.localToWorld, depth);
  // The third row of the local-to-camera matrix: its dot product with (x, y, z, 1) gives a
  // particle's view depth without a full transform. It comes from the camera's own matrix, whereas
  // worldToView below is the matrix the caller passed.
  state.depthPlane = Float4{depth.m[2], depth.m[6], depth.m[10], depth.m[14]};
  ComputeParticleSizeLimits(settings, camera.IsOrthographic(), camera.GetFarClip(), screenFactor, state);
  state.worldToView = cameraMatrix;
  // A matrix that can't be inverted leaves the identity here, so later steps still read defined
  // values.
  if (!InvertAffineMatrix(state.worldToView, state.viewToWorld)) state.viewToWorld.SetIdentity();
  MultiplyAffineMatrices(state.worldToView, state.localToWorld, state.localToView);
  state.cameraVelocity = camera.GetVelocity();
  state.systemScale = system.emitterScale;
  int32_t tilesX = 1, tilesY = 1;
  component.GetSheetTiles(tilesX, tilesY);
  // Keeps bits 24 to 30 of the earlier flags and rebuilds the rest. The masks stop a large tile
  // count from spilling into the neighbouring field.
  state.renderFlags = (state.renderFlags & 0x7F000000u) | (static_cast<uint32_t>(tilesX) & kRenderFlagTilesXMask) |
                      ((static_cast<uint32_t>(tilesY) & kRenderFlagTilesXMask) << kRenderFlagTilesYShift);
  // Mesh particles of a system simulated in its own space take the system scale from the draw's
  // matrix, not from their own.
  if (component.GetCoreSettings()->particleSpace != kWorldSpace) state.renderFlags |= kRenderFlagMeshLocalSpace;
}

// Needs worldToView, viewToWorld, localToView, cameraVelocity and the tile fields already set.
// Entries of modules may be null. The sort result goes to scratch, everything else into state.
void FinishRenderState(ParticleModule* const modules[9], ParticleRenderScratch& scratch, const ParticleBuffer& buffer,
                       ParticleRenderState& state, const ParticleRenderSettings& settings) {
  const Matrix44& worldToView = state.worldToView;
  state.cameraVelocity = RotateBy(worldToView, state.cameraVelocity);
  if (settings.sortMode != kParticleSortNone) {
    Matrix44 viewToLocal;
    if (!InvertAffineMatrix(state.localToView, viewToLocal)) viewToLocal.SetIdentity();
    SortParticles(state.localToView, viewToLocal, buffer, settings.sortMode, scratch);
  }
  // The render-time colours, sizes and sheet frames come from the component's value pass, which the
  // geometry job runs beside this.
  // Tile counts of 0 (a 12-bit field holding 4096) count as 1: no division by zero downstream.
  uint32_t tilesX = state.renderFlags & kRenderFlagTilesXMask;
  uint32_t tilesY = (state.renderFlags >> kRenderFlagTilesYShift) & kRenderFlagTilesXMask;
  if (tilesX == 0) tilesX = 1;
  if (tilesY == 0) tilesY = 1;
  // A sheet of 4 by 2 tiles gives 8 frames and inverses of 0.25 and 0.5.
  state.sheetFrameCount = static_cast<float>(tilesX * tilesY);
  state.inverseTilesX = 1.0f / static_cast<float>(tilesX);
  state.inverseTilesY = 1.0f / static_cast<float>(tilesY);
  const Float3 defaultAxis{kDefaultAxis[0], kDefaultAxis[1], kDefaultAxis[2]};
  const Float3 zero{kZeroVector[0], kZeroVector[1], kZeroVector[2]};
  state.axisRight = Float3{kAuxUnit, 0.0f, 0.0f};
  state.axisUp = Float3{0.0f, 0.0f, kUnitFloat};
  if (settings.renderMode == kParticleVerticalQuad) {
    state.axisUp = Float3{0.0f, kUnitFloat, 0.0f};
    const Float3 c = Cross(state.axisUp, RotateBy(worldToView, defaultAxis));
    const float length = c.Magnitude();
    // If the two crossed vectors are nearly parallel the product has almost no length; the zero
    // vector then avoids a division that would blow up.
    state.axisRight = length > kAxisEpsilon ? c * (1.0f / length) : zero;
  }
  state.axisRight = RotateBy(worldToView, state.axisRight);
  state.axisUp = RotateBy(worldToView, state.axisUp);

  const auto* sheet = static_cast<const SpriteSheetModule*>(modules[kRenderModuleSpriteSheet]);
  // The mask is read whether or not the module is enabled; only the random flips below ask for
  // that.
  const uint32_t channels = sheet != nullptr ? (sheet->uvChannelMask & 0xFu) : 0u;
  // Clears the bits decided here before setting them again, so none survives from an earlier use;
  // the tile fields stay.
  uint32_t flags = (state.renderFlags & ~(kRenderFlagSheetChannels | kRenderFlagSheetFrames | kRenderFlagRandomFlips |
                                          kRenderFlagUniformRotation)) |
                   (channels << kRenderFlagSheetChannelShift);
  if (channels != 0) {
    if (scratch.sheetFrames != nullptr) flags |= kRenderFlagSheetFrames;
    if (sheet->enabled && (sheet->flipUChance > 0.0f || sheet->flipVChance > 0.0f)) flags |= kRenderFlagRandomFlips;
  }

  // The angle splits the normal between a fixed part, scaled by its sine, and a bend, scaled by
  // its cosine. At angle 0 baseNormal is zero and the bend is full; at a right angle the bend
  // vanishes.
  const float angle = static_cast<float>(settings.normalCurvature * kNormalAngleScaleA * kNormalAngleScaleB);
  Float3 base = defaultAxis;
  // Quads with a fixed plane take their base from the cross product of their axes instead of the
  // default axis. If an axis collapsed to zero above, the base is zero too.
  if (settings.renderMode == kParticleHorizontalQuad || settings.renderMode == kParticleVerticalQuad) {
    const Float3 n = Cross(state.axisRight, state.axisUp);
    const float length = n.Magnitude();
    base = RotateBy(worldToView, length > kAxisEpsilon ? n * (1.0f / length) : zero);
  }
  state.baseNormal = RotateBy(state.viewToWorld, base * std::sin(angle));
  state.normalBend =
      std::cos(angle) * (settings.renderMode == kParticleFacingQuad ? kBillboardNormalSign : kUnitFloat);
  if (HasUniformRotation(modules, buffer)) flags |= kRenderFlagUniformRotation;
  state.renderFlags = flags;
}

// Writes one pair per particle in buffer order, with keys made for a descending sort of their bit
// patterns. Only the depth mode reads axis and offset; a mode not handled here writes nothing.
void BuildSortKeys(ParticleSortPair* pairs, const Float3& axis, float offset, const ParticleBuffer& buffer,
                   int32_t sortMode) {
  const int32_t count = buffer.Count();
  if (sortMode == kParticleSortByDepth) {
    const float* px = buffer.positionX.data;
    const float* py = buffer.positionY.data;
    const float* pz = buffer.positionZ.data;
    const __m128d ax = _mm_set1_pd(axis.x), ay = _mm_set1_pd(axis.y), az = _mm_set1_pd(axis.z);
    const __m128 limit = _mm_set1_ps(kMaxSortKey);
    const __m128 o = _mm_set1_ps(offset);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128 x = _mm_loadu_ps(px + i), y = _mm_loadu_ps(py + i), z = _mm_loadu_ps(pz + i);
      // Sums in double and narrows before the offset is added, in the same order as the scalar
      // loop, so that a particle's key doesn't depend on which loop handles it.
      auto dot2 = [&](__m128 xs, __m128 ys, __m128 zs) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, _mm_cvtps_pd(xs)), _mm_mul_pd(ay, _mm_cvtps_pd(ys))),
                          _mm_mul_pd(az, _mm_cvtps_pd(zs)));
      };
      const __m128 lo = _mm_cvtpd_ps(dot2(x, y, z));
      // The conversion to double reads only the two low lanes, so the upper two are moved down
      // first.
      const __m128 hi = _mm_cvtpd_ps(dot2(_mm_movehl_ps(x, x), _mm_movehl_ps(y, y), _mm_movehl_ps(z, z)));
      __m128 key = _mm_add_ps(_mm_movelh_ps(lo, hi), o);
      // limit > key keeps the key; anything else (NaN too) becomes the limit.
      const __m128 keep = _mm_cmpgt_ps(limit, key);
      key = _mm_or_ps(_mm_and_ps(keep, key), _mm_andnot_ps(keep, limit));
      alignas(16) float keys[4];
      _mm_store_ps(keys, key);
      for (int lane = 0; lane < 4; ++lane) {
        pairs[i + lane] = ParticleSortPair{static_cast<uint32_t>(i + lane), keys[lane]};
      }
    }
    for (; i < count; ++i) {
      const double dot = static_cast<double>(axis.x) * px[i] + static_cast<double>(axis.y) * py[i] +
                         static_cast<double>(axis.z) * pz[i];
      const float key = static_cast<float>(dot) + offset;
      // The order of the comparison matters: a NaN key fails it and becomes the limit, as in the
      // loop above.
      pairs[i] = ParticleSortPair{static_cast<uint32_t>(i), kMaxSortKey > key ? key : kMaxSortKey};
    }
  } else if (sortMode == kParticleSortYoungestFirst) {
    for (int32_t i = 0; i < count; ++i) {
      // Younger particles get larger keys. An age past kAgeEnd would make the key negative, and
      // its sign bit would sort it ahead of the youngest, hence the clamp to 0.
      const float key = kAgeEnd - buffer.normalizedAge.data[i];
      pairs[i] = ParticleSortPair{static_cast<uint32_t>(i), key < 0.0f ? 0.0f : key};
    }
  } else if (sortMode == kParticleSortOldestFirst) {
    for (int32_t i = 0; i < count; ++i) pairs[i] = ParticleSortPair{static_cast<uint32_t>(i), buffer.normalizedAge.data[i]};
  }
}

// Leaves the pairs untouched for a mode out of range, a missing pair array or an empty buffer. The
// array needs room for the count rounded up to a multiple of four.
void SortParticles(const Matrix44& localToView, const Matrix44& viewToLocal, const ParticleBuffer& buffer,
                   int32_t sortMode, ParticleRenderScratch& scratch) {
  if (sortMode < kParticleSortByDepth || sortMode > kParticleSortOldestFirst || scratch.sortPairs == nullptr) return;
  const int32_t count = buffer.Count();
  if (count <= 0) return;
  const Float3 row{localToView.m[2], localToView.m[6], localToView.m[10]};
  const double length = std::sqrt(static_cast<double>(row.x) * row.x + static_cast<double>(row.y) * row.y +
                                  static_cast<double>(row.z) * row.z);
  // Normalizing the row makes the keys distances in local units whatever the view scale. With a
  // row of (0, 0, 2) and the camera at local z = 3, the axis is (0, 0, 1), the offset -3, and a
  // particle at z = -2 gets the key -5. A zero row gives a zero axis instead of a division by
  // zero.
  const float inverse = length > 0.0 ? static_cast<float>(1.0 / length) : 0.0f;
  const Float3 axis = row * inverse;
  const Float3 camera{viewToLocal.m[12], viewToLocal.m[13], viewToLocal.m[14]};
  const float offset = -(axis.x * camera.x + axis.y * camera.y + axis.z * camera.z);
  ParticleSortPair* pairs = scratch.sortPairs;
  BuildSortKeys(pairs, axis, offset, buffer, sortMode);
  // Descending by bits, keys of -5, -2, 3 and 7 come out as -5, -2, 7, 3. Comparing integers keeps
  // the order consistent even for a NaN key, which float comparison would not. Equal keys may land
  // in any order.
  std::sort(pairs, pairs + count,
            [](const ParticleSortPair& a, const ParticleSortPair& b) { return KeyBits(a.key) > KeyBits(b.key); });
  // Repeats the last pair up to a multiple of four, so that a group-wise read finds valid indices:
  // 5 particles fill slots 5, 6 and 7 with copies of slot 4.
  for (int32_t i = count; (i & 3) != 0; ++i) pairs[i] = pairs[count - 1];
}

// A null buffer means nothing is held. Clearing the caller's pointers after the release makes a
// second call do nothing instead of dropping the same references twice.
void ReleaseRenderHold(ParticleBuffer*& buffer, ParticleModule* (&modules)[9]) {
  if (buffer == nullptr) return;
  ParticleRenderSnapshot snapshot{};
  snapshot.buffer = buffer;
  std::memcpy(snapshot.modules, modules, sizeof snapshot.modules);
  ReleaseParticleSnapshot(snapshot);
  buffer = nullptr;
  for (ParticleModule*& module : modules) module = nullptr;
}
