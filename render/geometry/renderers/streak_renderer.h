// StreakRenderer (class 96, renderer kind 5): a camera-facing ribbon left behind a moving entity.
// While the entity moves its scene update records world positions with their time in a ring, drops
// each point after its lifetime, and the recorded points plus the current position are drawn as a
// line strip shaped by the renderer's LineParameters. For each camera the visible streaks' strips
// are built on geometry jobs into one chunk of the device's dynamic vertex buffer (each streak at its
// own offset) and reused while the camera's matrices and the chunk stay the same. Optionally the
// entity is destroyed once its streak has faded. Main thread only, but for the build jobs.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/min_max_box.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "render/geometry/renderers/line_parameters.h"
#include "render/geometry/renderers/shared_point_block.h"
#include "render/geometry/renderers/strip_camera_builds.h"
#include "render/pipeline/nodes/renderer.h"

constexpr ClassId kClassIdStreakRenderer = 96;
constexpr uint32_t kStreakRendererKind = 5;
constexpr float kDefaultStreakLifetime = 5.0f;
constexpr float kDefaultStreakMinVertexDistance = 0.1f;
// Seconds between a faded streak and its entity's destruction.
constexpr double kStreakDestroyDelay = 0.0;
// Version-1 data: the spacing of the five old colour keys.
constexpr float kStreakOldColorKeySpacing = 0.25f;
constexpr int32_t kStreakVertexStride = 24;
// The batching word of streak nodes.
constexpr uint32_t kStreakNodeBatching = 0x50001;

// The recorded points: {x, y, z, time} in world space, a ring whose capacity is the array's size.
// Counted and copied before a change while a build job holds it.
using StreakPoints = SharedPointBlock<Float4>;

// What a build job reads for one streak; the counts it holds are dropped when the job is done.
struct StreakBuildRecord {
  LineParameters* parameters;
  Matrix44 view;     // points into the space the strip faces in
  Matrix44 inverse;  // the strip's vertices back out to world space
  int32_t stripPointCount;  // recorded points + 1
  int32_t tail;
  int32_t pointCount;
  StreakPoints* points;
  Float3 current;
};

class StreakRenderer : public Renderer {
 public:
  StreakRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~StreakRenderer() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();
  static void CleanupClass();

  // The scene update (the renderer stays in the update list): expiry, a new point when the entity
  // moved far enough, the fade-out destruction.
  void ApplyEnabledState() override;
  void Clear();
  void ResetToDefaults() override;
  void CheckConsistency() override;
  void OnTransformChanged();

  void UpdateLocalBounds() override;
  void UpdateTransformAndBounds() override;
  // The node of a streak with points: the chunk-node draws of its cached geometry; -1 otherwise.
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  // The camera's will-render callback of kind 5: builds the visible streaks' strips whose geometry
  // is missing or stale, all in one chunk.
  static void PrepareStreaksForCamera(Renderable** renderables, int32_t count, Object* camera, const Matrix44* view);
  // The build job of one streak (a GeometryPart whose userData is its StreakBuildRecord).
  static void BuildStreakGeometry(void* part);

  int32_t GetPointCount() const { return count_; }
  const Float4& GetPoint(int32_t index) const { return points_->points[static_cast<size_t>(index)]; }
  int32_t GetHead() const { return head_; }
  int32_t GetTail() const { return tail_; }
  LineParameters& GetLineParameters() { return *lineParameters_; }
  // The parameters the caller may change (copied first while a job holds them).
  LineParameters& GetWritableLineParameters();
  const StripGeometryCache& GetGeometryCache() const { return cache_; }

  float lifetime;
  float minVertexDistance;
  uint8_t autoDestruct;
  static TypeInfo typeInfo;

 private:
  bool UnsharePoints();
  void AddPoint(const Float3& position, float now);

  uint8_t moved_;
  uint8_t hasDrawn_;
  StreakPoints* points_;
  int32_t head_;
  int32_t tail_;
  int32_t count_;
  MinMaxBox bounds_;
  LineParameters* lineParameters_;
  StripGeometryCache cache_;
};

// The strip's points: the current position first, then the recorded points from the newest to the
// oldest. out holds count + 1 positions.
void FillStreakStripPositions(const Float4* ring, int32_t capacity, int32_t tail, int32_t count, const Float3& current,
                              Float3* out);

bool DefineStreakRendererClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineStreakRendererClass();
