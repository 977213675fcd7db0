/*
 * Turns the particles' history rings into camera-facing trails laid one after another in a single
 * vertex range. CountTrailVertices sizes that range and FillTrailRenderState captures the
 * matrices, switches and modules; the job entry later runs the writer and then drops its hold on
 * the system. One work block and one polyline array serve all trails of a system, while a shared
 * cursor moves through the output as points are emitted. The count and the writer must agree on
 * the vertices per trail.
 */
#include "particles/rendering/particle_trail_geometry.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/block_layout.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/speed_tint_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_render_state.h"
#include "particles/rendering/particle_render_types.h"
#include "particles/values/simd_random.h"
#include "render/geometry/renderers/stack_or_heap_array.h"

namespace {

// Null stands for both a missing and a disabled module, so callers test one pointer. The cast is
// unchecked: the slot index passed in must be the one that holds this module type.
template <class Module>
const Module* EnabledModule(ParticleModule* module) {
  return module != nullptr && module->enabled ? static_cast<const Module*>(module) : nullptr;
}

// The reciprocal of a trail's length: the estimate refined twice, or the bare estimate when the
// refinement is not a number (a zero length).
float TrailLengthReciprocal(float length) {
  const float x0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
  const float x1 = x0 * (kRecipRefineA - x0 * length);
  const float x2 = x1 * (kRecipRefineB - x1 * length);
  // For length 0 the estimate is infinity, and infinity times 0 makes both refinements NaN, so
  // infinity is returned. The strip writer then multiplies a distance of 0 by it and turns that
  // NaN into fraction 0.
  return std::isnan(x2) ? x0 : x2;
}

// The trail width factor of one particle: 1, or its size (scaled by the size modules) as a length.
float ParticleTrailWidth(const ParticleTrailRenderState& state, const ParticleBuffer& buffer,
                         const ScriptParticle& particle) {
  if (state.widthFromSize == 0) return kUnitFloat;
  return ParticleSizeAsLength(EnabledModule<SizeByAgeModule>(state.modules[kRenderModuleSizeByAge]),
                              EnabledModule<SpeedSizeModule>(state.modules[kRenderModuleSpeedSize]), particle,
                              buffer.has3DSize, state.meshMode != 0);
}

}  // namespace

TrailRenderSettings ReadTrailRenderSettings(const TrailHistoryModule& module) {
  // The module keeps the renderer's two switches in its first two renderer flags, in this order.
  return TrailRenderSettings{module.pointsInWorldSpace, module.rendererFlagA,     module.rendererFlagB,
                             module.uvMode,             &module.trailAgeColour,   &module.widthAlongTrail,
                             &module.colourAlongTrail};
}

void FillTrailRenderState(ParticleTrailRenderState& state, const ParticleRenderState& renderState,
                          const TrailHistoryModule& module, bool simulatesInWorld, bool meshMode) {
  const TrailRenderSettings settings = ReadTrailRenderSettings(module);
  state.buffer = renderState.buffer;
  // The module pointers are copied as plain bytes with no reference taken here. The job releases
  // its hold through these copies.
  std::memcpy(state.modules, renderState.modules, sizeof state.modules);
  // Set only when the ring points and the particle positions are in different spaces. The points
  // then go through worldToView, and the writer must bring the live position to world space before
  // joining it to them. Otherwise both pass through localToView unchanged.
  state.worldSpacePoints = settings.worldSpacePoints && !simulatesInWorld ? 1 : 0;
  state.pointsToView = state.worldSpacePoints != 0 ? renderState.worldToView : renderState.localToView;
  state.viewToWorld = renderState.viewToWorld;
  state.localToWorld = renderState.localToWorld;
  state.systemScale = renderState.systemScale;
  state.widthFromSize = settings.widthFromSize ? 1 : 0;
  state.colorFromParticle = settings.colorFromParticle ? 1 : 0;
  state.meshMode = meshMode ? 1 : 0;
}

uint32_t CountTrailVertices(const ParticleBuffer& buffer) {
  const ParticleHistoryRing& rings = buffer.historyRings;
  if (rings.ringLength == 0) return 0;
  // The ring arrays can be shorter than the particle count, so the smaller of the two bounds the
  // loop.
  const size_t count = std::min(static_cast<size_t>(buffer.Count()), rings.count.size);
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t points = std::min(rings.count.data[i], rings.ringLength);
    // The stored points plus the live position make points + 1 strip points, with two vertices
    // each and one repeat at either end: 3 stored points need 2 x 5 = 10 vertices. A particle
    // without history adds none.
    if (points > 0) total += 2 * (static_cast<uint64_t>(points) + 2);
  }
  // The sum is kept in 64 bits and capped so that it still fits a signed 32-bit vertex count.
  return static_cast<uint32_t>(std::min<uint64_t>(total, INT32_MAX));
}

void EmitTrailPoint(const LineStripWork& work, int32_t j, StripVertex*& cursor, const Matrix44& viewToWorld,
                    float width, float u, uint32_t color) {
  const int32_t n = work.pointCount;
  const float* p = work.points[j];
  const float h = width * kHalfWidthFactor;
  if (j == 0 || j == n - 1) {
    // The first point takes side 1 and the last takes side n - 1, so side 0 is not read here. With
    // n = 2 both ends share side 1.
    const float* side = work.sides[std::min(j + 1, n - 1)];
    const float ox = side[0] * h, oy = side[1] * h;
    EmitLineStripVertex(cursor, viewToWorld, p[0] + ox, p[1] + oy, p[2], color, u, kUnitFloat);
    // The doubled first vertex and the doubled last vertex of the trail before it make the
    // triangles between two trails degenerate, so nothing is drawn across the gap. Each trail also
    // has an even vertex count, which keeps the winding the same for the next one.
    if (j == 0) EmitLineStripVertex(cursor, viewToWorld, p[0] + ox, p[1] + oy, p[2], color, u, kUnitFloat);
    EmitLineStripVertex(cursor, viewToWorld, p[0] - ox, p[1] - oy, p[2], color, u, 0.0f);
    if (j == n - 1) EmitLineStripVertex(cursor, viewToWorld, p[0] - ox, p[1] - oy, p[2], color, u, 0.0f);
    return;
  }
  // The joints are built from the negated sides, so A lands on the same side as at the ends.
  const float* joint = work.joints[j - 1];
  const float ox = joint[0] * h, oy = joint[1] * h;
  EmitLineStripVertex(cursor, viewToWorld, p[0] - ox, p[1] - oy, p[2], color, u, kUnitFloat);
  EmitLineStripVertex(cursor, viewToWorld, p[0] + ox, p[1] + oy, p[2], color, u, 0.0f);
}

void WriteTrailStrip(StripVertex*& cursor, LineStripWork& work, const Matrix44& pointsToView,
                     const Matrix44& viewToWorld, const Float3* points, int32_t n, const TrailStripContext& context) {
  // This has to come first: the lengths, sides, joints and total length read below are its results
  // for these n points.
  PrepareLineStrip(work, pointsToView, points, n);
  const float invD = TrailLengthReciprocal(work.totalLength);
  // In tile mode the fraction times the total length gives back the distance, so halfway along a
  // trail of length 6 u is 3. In other modes u is the fraction scaled by a constant, whatever the
  // length.
  const float textureScale = context.trailTexturing == kTrailTileMode ? work.totalLength : kUnitClamp;
  const __m128 widthRandom = _mm_set1_ps(context.widthRandom);
  float travelled = 0.0f;
  for (int32_t j = 0; j < n; ++j) {
    // Distance is measured from point 0, the particle's end of the trail, so the width and colour
    // curves start at the particle and end at its oldest point.
    travelled += work.lengths[j];
    float f = travelled * invD;
    // Written so that a NaN (a zero-length trail) becomes 0.
    f = f > 0.0f ? (f < kUnitClamp ? f : kUnitClamp) : 0.0f;
    uint32_t sample = 0;
    context.trailColor->SampleOne(sample, f, context.colorRandom);
    const uint32_t color = StripVertexColor(MultiplyTintOne(sample, context.tint), context.swapsColorBytes);
    const float width = _mm_cvtss_f32(context.trailWidth->Sample4(_mm_set1_ps(f), widthRandom)) * context.widthFactor;
    EmitTrailPoint(work, j, cursor, viewToWorld, width, f * textureScale, color);
  }
}

uint32_t WriteParticleTrails(const ParticleTrailRenderState& state, StripVertex* out, uint32_t vertexCount) {
  const auto* module = static_cast<const TrailHistoryModule*>(state.modules[kRenderModuleTrail]);
  if (out == nullptr || state.buffer == nullptr || module == nullptr) return 0;
  const ParticleBuffer& buffer = *state.buffer;
  const ParticleHistoryRing& rings = buffer.historyRings;
  const uint32_t L = rings.ringLength;
  const int32_t count = std::min(buffer.Count(), static_cast<int32_t>(rings.count.size));
  if (L == 0 || count <= 0) return 0;
  const TrailRenderSettings settings = ReadTrailRenderSettings(*module);
  // One work block for the longest trail, reused for every particle.
  StackOrHeapArray<Float3> points(static_cast<size_t>(L) + 1);
  LineStripWork work{};
  BlockLayoutStorage<kLineStripWorkArrays> layout;
  // Room for the ring's full length plus the live position, the most points one trail can have.
  PlanLineStripWork(layout, work, static_cast<int32_t>(L) + 1);
  void* block = layout.Allocate(kMemoryTagThreadTemp);
  if (block == nullptr || points.Get() == nullptr) {
    // Either allocation may have failed alone, so the block is given back here before the early
    // return.
    if (block != nullptr) FreeTagged(block, kMemoryTagThreadTemp);
    ENGINE_REPORT(kReportMemoryError, "particles: no room to lay out a system's trails");
    return 0;
  }
  // One width multiplier for the whole system, taken from the volume of its scale. The absolute
  // value matters for mirrored systems: a negative base with a fractional exponent would make
  // every width NaN.
  const float g = static_cast<float>(
      std::pow(static_cast<double>(std::fabs(state.systemScale.x * state.systemScale.y * state.systemScale.z)),
               static_cast<double>(kTrailVolumeExponent)));
  const auto* ageTint = EnabledModule<AgeTintModule>(state.modules[kRenderModuleAgeTint]);
  const auto* speedTint = EnabledModule<SpeedTintModule>(state.modules[kRenderModuleSpeedTint]);
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const bool swaps = capabilities != nullptr && capabilities->swapsColorBytes != 0;
  StripVertex* cursor = out;
  uint32_t written = 0;
  Float3* polyline = points.Get();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t stored = std::min(rings.count.data[i], L);
    if (stored == 0) continue;
    const int32_t n = static_cast<int32_t>(stored) + 1;
    // Equals the per-particle figure of CountTrailVertices: 3 stored points give n = 4 and 10
    // vertices. Since written never exceeds vertexCount, the subtraction below cannot wrap. The
    // first trail that does not fit ends the loop, so a trail is never cut in the middle.
    const uint32_t needed = 2 * static_cast<uint32_t>(n) + 2;
    // The job's room was counted from the rings before the update could change them; never beyond it.
    if (needed > vertexCount - written) break;
    const ParticleScriptVector* ring = rings.points.data + static_cast<size_t>(i) * L;
    const uint32_t start = rings.start.data[i] % L;
    // The ring is read from its start and stored backwards. With L = 4, start = 2 and 3 stored
    // points, slots 2, 3 and 0 go to polyline entries 3, 2 and 1, which leaves entry 0 for the
    // live position.
    for (uint32_t k = 0; k < stored; ++k) {
      const float* v = ring[(start + k) % L].v;
      polyline[n - 1 - static_cast<int32_t>(k)] = Float3{v[0], v[1], v[2]};
    }
    const Float3 position{buffer.positionX.data[i], buffer.positionY.data[i], buffer.positionZ.data[i]};
    if (state.worldSpacePoints != 0 && static_cast<double>(buffer.normalizedAge.data[i]) > kAgeEnd) {
      // Past the end of its life the particle no longer leads the trail: the head collapses onto
      // the newest stored point. That point exists because empty rings were skipped above.
      polyline[0] = polyline[1];
    } else {
      polyline[0] = state.worldSpacePoints != 0 ? state.localToWorld.MultiplyPoint3(position) : position;
    }
    ScriptParticle particle;
    buffer.GetParticle(i, particle);
    const uint32_t seed = particle.randomSeed;
    // The random picks depend only on the particle's seed, each with its own offset. The two zeros
    // are placeholders for colorRandom and tint, which are set below before the strip is written.
    TrailStripContext context{settings.trailWidth, settings.trailColor, RandomFractionFromSeed(seed + kTrailWidthSeedOffset),
                              0.0f, ParticleTrailWidth(state, buffer, particle) * g, 0, settings.trailTexturing, swaps};
    uint32_t color = 0xFFFFFFFFu;
    if (state.colorFromParticle != 0) {
      color = particle.color;
      if (ageTint != nullptr) ageTint->ApplyOne(particle, color);
      if (speedTint != nullptr) speedTint->ApplyOne(particle, color);
    }
    // Age is the elapsed share of the lifetime: start 4 with 1 remaining gives 0.75. The baseline
    // start lifetime is given age 0 without dividing.
    const double age = particle.startLifetime == kBaselineFloat
                           ? 0.0
                           : (static_cast<double>(particle.startLifetime) - particle.remainingLifetime) /
                                 particle.startLifetime;
    uint32_t lifetimeSample = 0;
    settings.trailLifetimeColor->SampleOne(lifetimeSample, static_cast<float>(age),
                                           RandomFractionFromSeed(seed + kAgeTintSeedOffset));
    context.tint = MultiplyTintOne(color, lifetimeSample);
    context.colorRandom = RandomFractionFromSeed(seed + kTrailThirdSeedOffset);
    WriteTrailStrip(cursor, work, state.pointsToView, state.viewToWorld, polyline, n, context);
    // Must match what the strip emitted: three vertices at each end and two at each of the n - 2
    // inner points, 2n + 2 in all.
    written += needed;
  }
  FreeTagged(block, kMemoryTagThreadTemp);
  return written;
}

void BuildParticleTrailGeometry(void* jobData) {
  auto& job = *static_cast<GeometryPart*>(jobData);
  auto& state = *static_cast<ParticleTrailRenderState*>(job.userData);
  if (job.vertexPointer != nullptr && job.vertexCount > 0) {
    WriteParticleTrails(state, static_cast<StripVertex*>(job.vertexPointer), static_cast<uint32_t>(job.vertexCount));
  }
  // Runs even when there was no vertex memory to write to; skipping it would leave the buffer
  // reference held.
  ReleaseRenderHold(state.buffer, state.modules);
}
