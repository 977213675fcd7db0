// Particle trails: one camera-facing triangle strip per system through every particle's current
// position and the points its history ring holds (newest first), consecutive trails joined by
// repeated end vertices. The scheduler gives each system whose trail module is on a trail state and
// a job of the trail batch; the job writes the strip into the dynamic geometry chunk and then drops
// the reference it held on the buffer.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "render/geometry/renderers/line_strip_geometry.h"

class ParticleBuffer;
class ParticleModule;
class TrailHistoryModule;
struct ColorRange;
struct RangeCurve;
struct ParticleRenderState;

constexpr int32_t kTrailVertexStride = 24;
static_assert(sizeof(StripVertex) == kTrailVertexStride, "a trail vertex is a strip vertex");
// Position, colour and the first texture coordinates: the one layout every trail draw uses.
constexpr uint32_t kTrailVertexChannels = kLineStripChannels;
constexpr int32_t kTrailTileMode = 1;
// Index of the trail module among the nine modules a render job holds.
constexpr int32_t kRenderModuleTrail = 8;

// What the strip writer reads of the trail module, under the names it draws with.
struct TrailRenderSettings {
  bool worldSpacePoints;   // the module stores world-space points
  bool widthFromSize;      // width follows the particle size
  bool colorFromParticle;  // colour follows the particle colour
  int32_t trailTexturing;  // kTrailTileMode: u runs with the distance; else stretched once
  const ColorRange* trailLifetimeColor;  // over the particle's age
  const RangeCurve* trailWidth;          // along the trail
  const ColorRange* trailColor;          // along the trail
};
TrailRenderSettings ReadTrailRenderSettings(const TrailHistoryModule& module);

// One trail job's state; filled by the scheduler, which takes the buffer reference it holds.
struct ParticleTrailRenderState {
  ParticleBuffer* buffer;
  ParticleModule* modules[9];  // as in ParticleRenderState
  Matrix44 pointsToView;  // worldToView with worldSpacePoints, else localToView
  Matrix44 viewToWorld;
  Matrix44 localToWorld;
  Float3 systemScale;
  uint8_t widthFromSize;
  uint8_t colorFromParticle;
  uint8_t meshMode;
  uint8_t worldSpacePoints;  // the module stores world points and the system does not simulate in world space
};

// The per-trail values handed to the strip writer.
struct TrailStripContext {
  const RangeCurve* trailWidth;
  const ColorRange* trailColor;
  float widthRandom;  // r1
  float colorRandom;  // r3
  float widthFactor;
  uint32_t tint;  // RGBA8
  int32_t trailTexturing;
  bool swapsColorBytes;
};

// Fills state from a system's render state (matrices, scale, the nine modules and the buffer, whose
// reference the caller has taken) and its trail module.
void FillTrailRenderState(ParticleTrailRenderState& state, const ParticleRenderState& renderState,
                          const TrailHistoryModule& module, bool simulatesInWorld, bool meshMode);

// The vertices the buffer's rings need: 2 x (points + 2) for each particle with stored points. The
// scheduler sizes the trail job from this, not from the module's own count.
uint32_t CountTrailVertices(const ParticleBuffer& buffer);

// The job entry of the trail batch (a GeometryPart whose userData is its ParticleTrailRenderState):
// writes the system's trails, never more than the job's vertexCount, then drops the reference.
void BuildParticleTrailGeometry(void* job);
// The writer alone (the job's first step); returns the vertices written (at most vertexCount).
uint32_t WriteParticleTrails(const ParticleTrailRenderState& state, StripVertex* out, uint32_t vertexCount);

// The 2n + 2 vertices of one trail of n >= 2 points through the prepared work.
void WriteTrailStrip(StripVertex*& cursor, LineStripWork& work, const Matrix44& pointsToView,
                     const Matrix44& viewToWorld, const Float3* points, int32_t pointCount,
                     const TrailStripContext& context);
// The two vertices of point j (three at the first and at the last point).
void EmitTrailPoint(const LineStripWork& work, int32_t point, StripVertex*& cursor, const Matrix44& viewToWorld,
                    float width, float u, uint32_t color);
