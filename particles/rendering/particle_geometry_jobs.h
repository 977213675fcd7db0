// The particle render-geometry jobs: once per camera pass the scheduler gives every visible
// billboard system one job that the render device runs while it fills its dynamic geometry chunk,
// plus one job that writes the quad index list those systems share; the renderer later draws each
// system from the chunk and byte offset the scheduler stored in its geometry cache.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "particles/rendering/particle_render_types.h"

class Object;
class Renderable;

// A job of a batch is the device's part record; its userData is the job's ParticleRenderState.
using ParticleGeometryJob = GeometryPart;

// The largest quad index list of a pass: every index of it fits in 16 bits.
constexpr uint32_t kQuadIndexJobLimit = 16384;

// The header of a batch's frame-heap block, then its jobs and render states.
struct ParticleGeometryBatch {
  GeometrySubmission submission;  // first: the finish entry frees the block through it
  ParticleGeometryJob* jobs;
  ParticleRenderState* states;
  int32_t jobCount;
};

// What the scheduler needs of the render device; the default forwards to the current device.
class ParticleGeometryDevice {
 public:
  virtual ~ParticleGeometryDevice() = default;
  virtual bool IsChunkValid(const ChunkHandle& chunk) = 0;
  virtual bool DrawsQuads() = 0;
  virtual uint32_t CreateBatchId() = 0;
  // Fills every job's pointers, runs job on each and finish once after them, and returns the chunk.
  virtual void ScheduleGeometryJobs(GeometryJobCallback job, GeometryJobCallback finish,
                                    GeometrySubmission* submission, int32_t count, int32_t topology,
                                    ChunkHandle* chunk) = 0;
  // Waits for the batch (helping) and finishes its chunk.
  virtual void SubmitGeometryJobs(uint32_t batchId) = 0;
  // A word that stands for every job scheduled so far; null when they have all run already. A
  // device that runs the jobs on another thread lets them read the live particle buffers until then.
  virtual void* TakeJobResource() = 0;
  // Returns once every job the resource stands for has run; the particle data may change after it.
  virtual void ReleaseJobResource(void* resource) = 0;
};
// Null restores the current-device form.
void SetParticleGeometryDevice(ParticleGeometryDevice* device);

// A third batch holds the trails (particle_trail_geometry.h).
// The job entry: the quad index list, or one system's vertices; then the references the scheduler
// took are dropped (the last one frees the buffer and its modules).
void BuildParticleGeometry(void* job);

// The renderer-preparation callback of the particle renderer kind (renderers, count, the pass's
// camera, the pass matrix).
void PrepareParticleRenderers(Renderable** renderers, int32_t count, Object* camera, const Matrix44* passMatrix);
// Adds it to the kind's list, and removes it.
void InstallParticleRendererPreparation();
void RemoveParticleRendererPreparation();
// Returns once the jobs the resource stands for (one the scheduler stored with the manager) have run.
void ReleaseParticleGeometryResource(void* resource);

// What the last pass with systems to build scheduled: billboard systems, their vertices and stride,
// quad indices, mesh systems with their vertices and indices, and trail vertices (a pass that only reuses earlier geometry leaves it).
struct ParticleGeometryPassSummary {
  int32_t billboardSystems;
  uint32_t vertices;
  uint32_t vertexStride;
  uint32_t quadIndices;
  int32_t meshSystems;
  uint32_t meshVertices;
  uint32_t meshIndices;
  int32_t skippedSystems;  // renderers that got no job although their system has particles
  uint32_t trailVertices;  // in the trail batch, one strip of 24-byte vertices per system
};
const ParticleGeometryPassSummary& GetLastParticleGeometryPass();
