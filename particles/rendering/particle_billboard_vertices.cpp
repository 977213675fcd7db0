/*
 * Turns particles into quads, four particles a step and four vertices a particle. The entry point
 * picks a kernel from the settings; the step loop then gathers four particles into lanes, clamps
 * their sizes, calls the kernel for the corners, bends the normals and emits the vertices through
 * one moving cursor. One step object serves the whole call, so what is set before the loop lasts
 * until a lane overwrites it. The particle count is rounded up to whole steps, and the vertex
 * buffer needs room for that.
 */
#include "particles/rendering/particle_billboard_vertices.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_module_slots.h"
#include "particles/particle_constants.h"
#include "particles/rendering/billboard_kernels.h"
#include "particles/rendering/particle_vertex_layout.h"
#include "particles/rendering/particle_vertex_writers.h"
#include "particles/values/simd_random.h"
#include "particles/modules/sprite_sheet_module.h"

namespace {

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Corner selectors per flip combination (flipU + 2 flipV): the entries corners 0 to 3 take.
constexpr int32_t kFlipSelectors[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}};

// Four-lane working values of one step: row r, lane j at [r][j].
struct BillboardStep {
  // Rows 0 to 2 repeat the lanes' centre for the centre channel; row 3 stays 0 from the
  // initialization.
  float center[4][4];
  BillboardKernelLanes lanes;
  BillboardKernelCorners geometry;
  float normals[4][3][4];
  // Twice the clamped half extents in rows 0 and 1; row 2 stays 0.
  float size[3][4];
  float velocity[3][4];
  float random[4][4];
  // Entry, then u and v, then lane: the first texture-coordinate set.
  float table1[4][2][4];
  // As table1, with two more rows per entry: the blend fraction and the frame position.
  float table2[4][4][4];
  // At [4 * corner + lane], the table entry that corner takes, which is how flips work without
  // touching the tables.
  int32_t selectors[16];
  int32_t particle[4];
};

// Entries run left top, right top, right bottom, left bottom. With a stride of 4 entry 3 lands in
// rows 12 and 13, and the blend rows 14 and 15 are left alone.
void SetRectangle(float (*entries)[4], int32_t rowStride, int32_t lane, float left, float right, float bottom,
                  float top) {
  // Entry e's u is row 0, v row 1; entries are rowStride rows apart.
  const float u[4] = {left, right, right, left};
  const float v[4] = {top, top, bottom, bottom};
  for (int32_t e = 0; e < 4; ++e) {
    entries[e * rowStride][lane] = u[e];
    entries[e * rowStride + 1][lane] = v[e];
  }
}

// Frames count along the rows from the top left, while v grows upwards. On a sheet of 4 by 2 tiles
// frame 5 is row 1, column 1: left 0.25, right 0.5, top 0.5, bottom 0. Frames past the last are
// not wrapped here.
void FrameRectangle(const ParticleRenderState& state, int32_t frame, float& left, float& right, float& bottom,
                    float& top) {
  // A tile count of 0 reads as 1, since the integer division below would fault.
  const int32_t tilesX = std::max<int32_t>(1, static_cast<int32_t>(state.renderFlags & kRenderFlagTilesXMask));
  const int32_t row = frame / tilesX;
  const int32_t col = frame - row * tilesX;
  left = static_cast<float>(col) * state.inverseTilesX;
  right = left + state.inverseTilesX;
  top = 1.0f - static_cast<float>(row) * state.inverseTilesY;
  bottom = top - state.inverseTilesY;
}

// The normalization of the kernels: a zero vector stays zero.
void Normalize(float& x, float& y, float& z) {
  const float lengthSquared = x * x + y * y + z * z;
  // Written as a negated test so that a NaN length also ends in the zero vector.
  if (!(lengthSquared > 0.0f)) {
    x = y = z = 0.0f;
    return;
  }
  const float inverse = 1.0f / std::sqrt(lengthSquared);
  x *= inverse;
  y *= inverse;
  z *= inverse;
}

// The size clamp of four lanes: the larger size limited to [lo, hi] at the lane's depth (a negative
// lower limit draws nothing, a negative upper limit leaves only the lower one), shared out between
// X and Y by their ratio; zero extents from kAliveAgeLimit on.
[[gnu::always_inline]] inline void ClampSizes4(const ParticleRenderState& state, __m128 sizeX, __m128 sizeY,
                                                __m128 depth, __m128 age, __m128& halfX, __m128& halfY) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 m = _mm_max_ps(sizeX, sizeY);
  // Both limits are linear in depth: depth times scale plus offset.
  const __m128 lo = _mm_add_ps(_mm_mul_ps(depth, _mm_set1_ps(state.minSizeScale)), _mm_set1_ps(state.minSizeOffset));
  const __m128 hi = _mm_add_ps(_mm_mul_ps(depth, _mm_set1_ps(state.maxSizeScale)), _mm_set1_ps(state.maxSizeOffset));
  // Sizes 2 and 1 with lo 0 and hi 1: m is 2, a is 1, b is 0.5 and the ratio 0.25, so the half
  // extents are 0.5 and 0.25. The larger full size is then hi, and the 2 to 1 shape is kept.
  const __m128 a = _mm_and_ps(_mm_cmpge_ps(lo, zero), _mm_mul_ps(half, _mm_max_ps(m, lo)));
  const __m128 hiOn = _mm_cmpge_ps(hi, zero);
  // The upper limit comes last, so it wins where the two cross: lo 3 and hi 1 give b = 0.5 for a
  // size of 2.
  const __m128 b = _mm_or_ps(_mm_and_ps(hiOn, _mm_min_ps(a, _mm_mul_ps(half, hi))), _mm_andnot_ps(hiOn, a));
  // Both sizes 0 would divide 0 by 0: such a particle is drawn with zero extents.
  const __m128 positive = _mm_cmpgt_ps(m, zero);
  // Lanes without a positive size divide by 1 and are then masked to 0, so the lower limit does
  // not enlarge a particle of size 0.
  const __m128 ratio = _mm_and_ps(positive, _mm_div_ps(b, _mm_or_ps(_mm_and_ps(positive, m), _mm_andnot_ps(positive, _mm_set1_ps(1.0f)))));
  // A NaN age compares false and also gives zero extents.
  const __m128 alive = _mm_cmplt_ps(age, _mm_set1_ps(kAliveAgeLimit));
  halfX = _mm_and_ps(alive, _mm_mul_ps(sizeX, ratio));
  halfY = _mm_and_ps(alive, _mm_mul_ps(sizeY, ratio));
}

// Writes one corner's channels in vertex order, each write moving the cursor on. The order of the
// tests is the layout of the vertex, so moving one shifts the words of those behind it.
void EmitBillboardVertex(uint32_t*& cursor, uint32_t mask, const BillboardStep& s, int32_t lane, int32_t corner,
                const ParticleBuffer& buffer, const ParticleRenderScratch& scratch,
                bool rotation3D) {
  const int32_t i = s.particle[lane];
  WriteLane(cursor, 3, lane, &s.geometry.corners[corner][0][0]);
  // The shortcut for the default mask must write the same words in the same order as the tests
  // below would.
  if (mask == kDefaultVertexChannels) {
    WriteLane(cursor, 3, lane, &s.normals[corner][0][0]);
    WriteWords(cursor, 1, scratch.colors + i);
    WriteTexCoordEntry(cursor, 2, corner, lane, &s.table1[0][0][0], s.selectors);
    return;
  }
  if (mask & kParticleChannelNormal) WriteLane(cursor, 3, lane, &s.normals[corner][0][0]);
  if (mask & kParticleChannelColor) WriteWords(cursor, 1, scratch.colors + i);
  if (mask & kParticleChannelTexCoord0) WriteTexCoordEntry(cursor, 2, corner, lane, &s.table1[0][0][0], s.selectors);
  // Fraction and frame position are equal in all four entries of a lane, so a flip changes u and v
  // alone.
  if (mask & kParticleChannelTexCoord1Blend) {
    WriteTexCoordBlendEntry(cursor, 4, corner, lane, &s.table2[0][0][0], s.selectors);
  }
  if (mask & kParticleChannelCenter) {
    // The corner number travels as a float in the fourth word: corner 2 is sent as the bits of
    // 2.0.
    WriteLaneThenWord(cursor, 4, lane, &s.center[0][0], FloatBits(static_cast<float>(corner)));
  }
  if (mask & kParticleChannelSize) WriteLane(cursor, 3, lane, &s.size[0][0]);
  if (mask & kParticleChannelRotation) {
    if (rotation3D) {
      const float* streams[3] = {buffer.rotationX.data, buffer.rotationY.data, buffer.rotationZ.data};
      const Float3 angles = GatherRotationAngles(streams, i);
      const float words[3] = {angles.x, angles.y, angles.z};
      WriteFloats(cursor, 3, words);
    } else {
      const float z = buffer.rotationZ[i];
      // Without 3D rotation the one angle fills all three words, which keeps the channel's width.
      const float words[3] = {z, z, z};
      WriteFloats(cursor, 3, words);
    }
  }
  if (mask & kParticleChannelVelocity) WriteLane(cursor, 3, lane, &s.velocity[0][0]);
  if (mask & kParticleChannelAge) {
    const float words[2] = {static_cast<float>(static_cast<double>(buffer.normalizedAge[i]) * kAgeReadFactor),
                            buffer.inverseLifetime[i]};
    WriteFloats(cursor, 2, words);
  }
  for (int32_t k = 0; k < 2; ++k) {
    if ((mask & (kParticleChannelScriptVector0 << k)) == 0) continue;
    static constexpr float kZeros[4] = {};
    const auto& vectors = buffer.scriptVectors[k];
    // An enabled channel without data still writes four zeros, or the following words would slide
    // forward.
    WriteFloats(cursor, 4, vectors.Capacity() != 0 ? vectors[i].v : kZeros);
  }
  if (mask & kParticleChannelRandom) WriteLane(cursor, 4, lane, &s.random[0][0]);
  if (mask & kParticleChannelTangent) {
    float t[3];
    // The tangent follows the edge from corner 0 to corner 1. With zero extents the corners
    // coincide, and Normalize leaves the zero vector instead of dividing by 0.
    for (int32_t r = 0; r < 3; ++r) t[r] = s.geometry.corners[1][r][lane] - s.geometry.corners[0][r][lane];
    Normalize(t[0], t[1], t[2]);
    WriteFloats(cursor, 3, t);
    *cursor++ = FloatBits(kTangentW);
  }
}

// The step skeleton every kernel shares: the lanes gathered, the kernel's corners, the channels.
void WriteBillboardSteps(void* vertices, const ParticleRenderState& state, ParticleModule* const modules[9],
                         const ParticleRenderSettings& settings, const ParticleBuffer& buffer,
                         const ParticleRenderScratch& scratch, ParticleBillboardKernel kernel, bool rotation3D) {
  const int32_t n = buffer.Count();
  if (n == 0) return;
  BillboardKernelSetup setup;
  // The setup is filled once and shared by all steps; without a kernel function nothing is
  // written.
  const BillboardKernelFunction placeCorners = PrepareBillboardKernel(kernel, state, settings, buffer, setup);
  if (placeCorners == nullptr) return;
  const uint32_t mask = settings.layoutChannels;
  auto* cursor = static_cast<uint32_t*>(vertices);
  // Zeroed because some rows are read without being filled, such as the blend rows when no sheet
  // animates.
  BillboardStep s{};
  for (int32_t e = 0; e < 4; ++e) {
    // Corner e takes entry e, which holds for the whole call unless random flips are on.
    for (int32_t j = 0; j < 4; ++j) s.selectors[4 * e + j] = e;
  }
  for (int32_t j = 0; j < 4; ++j) {
    // Both sets start as the full texture, and a set the sheet does not map keeps that rectangle.
    SetRectangle(&s.table1[0][0], 2, j, 0.0f, 1.0f, 0.0f, 1.0f);
    SetRectangle(&s.table2[0][0], 4, j, 0.0f, 1.0f, 0.0f, 1.0f);
  }
  const bool textured = (mask & (kParticleChannelTexCoord0 | kParticleChannelTexCoord1Blend)) != 0;
  const bool sheet = (state.renderFlags & kRenderFlagSheetFrames) != 0 && scratch.sheetFrames != nullptr;
  const bool flips = (state.renderFlags & kRenderFlagRandomFlips) != 0;
  // The stretched quads and the velocity channel read the velocities.
  const bool velocities = settings.renderMode == kParticleStretchedQuad || (mask & kParticleChannelVelocity) != 0;
  const auto* sprites = static_cast<const SpriteSheetModule*>(modules[kRenderModuleSpriteSheet]);
  const Matrix44& l2w = state.localToWorld;
  // Read in the assert alone, so a build without asserts would otherwise warn.
  [[maybe_unused]] uint32_t* const start = cursor;
  alignas(16) float depths[4];
  alignas(16) float ages[4];
  for (int32_t base = 0; base < n; base += 4) {
    for (int32_t j = 0; j < 4; ++j) {
      // A last step that is not full is padded. Unsorted, 5 particles give a second step of 4, 4,
      // 4, 4. Sorted, the pairs are read up to the count rounded up to four, so they need valid
      // entries there.
      const int32_t i = scratch.sortPairs != nullptr ? static_cast<int32_t>(scratch.sortPairs[base + j].index)
                                                     : std::min(base + j, n - 1);
      s.particle[j] = i;
      const Float3 p{buffer.positionX[i], buffer.positionY[i], buffer.positionZ[i]};
      const Float3 c = l2w.MultiplyPoint3(p);
      const float cw[3] = {c.x, c.y, c.z};
      for (int32_t r = 0; r < 3; ++r) s.center[r][j] = cw[r];
      // The depth plane takes the position before localToWorld, not the world centre.
      depths[j] = state.depthPlane.x * p.x + state.depthPlane.y * p.y + state.depthPlane.z * p.z + state.depthPlane.w;
      ages[j] = buffer.normalizedAge[i];
      BillboardKernelLanes& lanes = s.lanes;
      for (int32_t r = 0; r < 3; ++r) lanes.center[r][j] = cw[r];
      lanes.sizeX[j] = scratch.sizesX[i];
      lanes.sizeY[j] = scratch.sizesY[i];
      lanes.angles[0][j] = rotation3D ? buffer.rotationX[i] : 0.0f;
      lanes.angles[1][j] = rotation3D ? buffer.rotationY[i] : 0.0f;
      lanes.angles[2][j] = buffer.rotationZ[i];
      const uint32_t seed = buffer.randomSeed[i];
      if (textured && flips && sprites != nullptr) {
        // The choice depends on the seed and the chance, with separate offsets so that U and V are
        // drawn apart. A U flip alone gives corner 0 entry 1, the right top.
        const bool flipU = RandomFractionFromSeed(seed + kFlipUSeedOffset) < sprites->flipUChance;
        const bool flipV = RandomFractionFromSeed(seed + kFlipVSeedOffset) < sprites->flipVChance;
        for (int32_t k = 0; k < 4; ++k) s.selectors[4 * k + j] = kFlipSelectors[(flipU ? 1 : 0) + (flipV ? 2 : 0)][k];
      }
      if (textured && sheet) {
        // A sheet value of 0.3 with 16 frames gives f of about 4.8: set 0 shows frame 4, set 1
        // frame 5, with blend 0.8 and position 4.8.
        const float f = scratch.sheetFrames[i] * state.sheetFrameCount;
        const int32_t frame = static_cast<int32_t>(std::floor(f));
        float left, right, bottom, top;
        if (state.renderFlags & (1u << kRenderFlagSheetChannelShift)) {
          FrameRectangle(state, frame, left, right, bottom, top);
          SetRectangle(&s.table1[0][0], 2, j, left, right, bottom, top);
        }
        if (state.renderFlags & (2u << kRenderFlagSheetChannelShift)) {
          FrameRectangle(state, frame + 1, left, right, bottom, top);
          SetRectangle(&s.table2[0][0], 4, j, left, right, bottom, top);
          for (int32_t e = 0; e < 4; ++e) {
            s.table2[e][2][j] = f - static_cast<float>(frame);
            s.table2[e][3][j] = f;
          }
        }
      }
      if (velocities) {
        const Float3 v{buffer.velocityX[i] + buffer.moduleVelocityX[i], buffer.velocityY[i] + buffer.moduleVelocityY[i],
                       buffer.velocityZ[i] + buffer.moduleVelocityZ[i]};
        lanes.velocity[0][j] = v.x;
        lanes.velocity[1][j] = v.y;
        lanes.velocity[2][j] = v.z;
      }
      if (mask & kParticleChannelVelocity) {
        // The channel gets the velocity turned by localToWorld, while the lanes keep the
        // simulation-space one for the kernel.
        const Float3 w = l2w.MultiplyVector3(Float3{lanes.velocity[0][j], lanes.velocity[1][j], lanes.velocity[2][j]});
        s.velocity[0][j] = w.x;
        s.velocity[1][j] = w.y;
        s.velocity[2][j] = w.z;
      }
      if (mask & kParticleChannelRandom) {
        s.random[0][j] = RandomFractionFromSeed(seed + kRandomSeedOffset0);
        s.random[1][j] = RandomFractionFromSeed(seed + kRandomSeedOffset1);
        s.random[2][j] = RandomFractionFromSeed(seed + kRandomSeedOffset2);
        // The fourth number changes as age passes whole steps; in step 0 it equals the first. The
        // cast goes through a signed integer because a negative float has no defined unsigned
        // conversion.
        const auto step = static_cast<uint32_t>(static_cast<int32_t>(buffer.normalizedAge[i] * kRandomStepRate));
        s.random[3][j] = RandomFractionFromSeed(seed + kRandomSeedOffset0 + step);
      }
    }
    __m128 hX, hY;
    // Must run before the kernel, which reads the half extents. The aligned loads rely on the
    // alignment of the lanes and of the two local arrays.
    ClampSizes4(state, _mm_load_ps(s.lanes.sizeX), _mm_load_ps(s.lanes.sizeY), _mm_load_ps(depths), _mm_load_ps(ages),
                hX, hY);
    _mm_store_ps(s.lanes.halfX, hX);
    _mm_store_ps(s.lanes.halfY, hY);
    _mm_storeu_ps(s.size[0], _mm_add_ps(hX, hX));
    _mm_storeu_ps(s.size[1], _mm_add_ps(hY, hY));
    placeCorners(setup, s.lanes, s.geometry);
    const float bn[3] = {state.baseNormal.x, state.baseNormal.y, state.baseNormal.z};
    for (int32_t k = 0; k < 4; ++k) {
      for (int32_t r = 0; r < 3; ++r) {
        // The sum is not normalized here. Base normal (0, 0, 1), bend 0.5 and direction (1, 0, 0)
        // give (0.5, 0, 1); a bend of 0 leaves the base normal at every corner.
        for (int32_t j = 0; j < 4; ++j) s.normals[k][r][j] = bn[r] + state.normalBend * s.geometry.directions[k][r][j];
      }
    }
    // Lanes outside, corners inside: a particle's four vertices lie together in the buffer.
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t k = 0; k < 4; ++k) EmitBillboardVertex(cursor, mask, s, j, k, buffer, scratch, rotation3D);
    }
  }
  // The stride is in bytes and padding lanes count: 5 particles at 36 bytes a vertex fill 2 steps
  // of 16 vertices, 1152 bytes.
  assert(static_cast<size_t>(cursor - start) * 4 ==
         static_cast<size_t>(settings.vertexStride) * 4 * 4 * ((static_cast<size_t>(n) + 3) / 4));
}

}  // namespace

// Runs one particle through the four-lane code with equal lanes, so its result matches that of the
// vertex writer.
void ClampParticleSize(const ParticleRenderState& state, float sizeX, float sizeY, float depth, float normalizedAge,
                       float& halfX, float& halfY) {
  __m128 x, y;
  ClampSizes4(state, _mm_set1_ps(sizeX), _mm_set1_ps(sizeY), _mm_set1_ps(depth), _mm_set1_ps(normalizedAge), x, y);
  halfX = _mm_cvtss_f32(x);
  halfY = _mm_cvtss_f32(y);
}

ParticleBillboardKernel ChooseBillboardKernel(const ParticleRenderSettings& settings, const ParticleRenderState& state,
                                              const ParticleBuffer& buffer) {
  const Float3& p = settings.pivot;
  const auto lengthSquared = static_cast<float>(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                                                static_cast<double>(p.z) * p.z);
  // Three-axis size selects the pivoted kernels even when the pivot is zero.
  const bool pivoted = static_cast<double>(lengthSquared) > kPivotEpsilon || buffer.has3DSize;
  switch (settings.renderMode) {
    case kParticleFacingQuad: {
      const bool rotation3D = buffer.has3DRotation;
      // Decided before pivot and uniform rotation, which therefore have no say in the choice for
      // this alignment.
      if (settings.alignment == 3) return rotation3D ? kFacingKernelTowardCamera3D : kFacingKernelTowardCamera;
      const bool uniform = (state.renderFlags & kRenderFlagUniformRotation) != 0;
      if (pivoted) {
        if (rotation3D) return uniform ? kFacingKernelFull3DUniform : kFacingKernelFull3D;
        return uniform ? kFacingKernelFullUniform : kFacingKernelFull;
      }
      if (rotation3D) return uniform ? kFacingKernel3DUniform : kFacingKernel3D;
      return uniform ? kFacingKernelUniform : kFacingKernel;
    }
    case kParticleStretchedQuad: return pivoted ? kStretchedQuadKernelPivoted : kStretchedQuadKernel;
    // Without a pivot, horizontal and vertical quads share one kernel value, so what tells them
    // apart is settings.renderMode.
    case kParticleHorizontalQuad: return pivoted ? kHorizontalQuadKernelPivoted : kAxisQuadKernel;
    case kParticleVerticalQuad: return pivoted ? kVerticalQuadKernelPivoted : kAxisQuadKernel;
    default: return kBillboardKernelNone;
  }
}

void WriteBillboardVertices(void* vertices, const ParticleRenderState& state, ParticleModule* const modules[9],
                            const ParticleRenderSettings& settings, const ParticleBuffer& buffer,
                            const ParticleRenderScratch& scratch) {
  const ParticleBillboardKernel kernel = ChooseBillboardKernel(settings, state, buffer);
  if (kernel == kBillboardKernelNone) return;
  // Other kernels get X and Y angles of 0 even if the buffer has 3D rotation, and the rotation
  // channel then repeats Z.
  const bool facing3D = kernel == kFacingKernel3D || kernel == kFacingKernel3DUniform || kernel == kFacingKernelFull3D ||
                        kernel == kFacingKernelFull3DUniform || kernel == kFacingKernelTowardCamera3D;
  WriteBillboardSteps(vertices, state, modules, settings, buffer, scratch, kernel, facing3D);
}
