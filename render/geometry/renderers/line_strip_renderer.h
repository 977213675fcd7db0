// LineStripRenderer (class 120, renderer kind 6): a list of points drawn as a camera-facing ribbon
// shaped by the renderer's LineParameters, the points in the entity's local space or in world space.
// For each camera the visible strips whose geometry is missing or stale are built on geometry jobs
// into one chunk of the device's dynamic vertex buffer (each strip at its own offset) and reused
// while the chunk is valid and the camera's matrices and culling mask stay the same. The points and
// the settings are counted blocks: writers copy a block a job still holds before they change it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "render/geometry/renderers/line_parameters.h"
#include "render/geometry/renderers/shared_point_block.h"
#include "render/geometry/renderers/strip_camera_builds.h"
#include "render/pipeline/nodes/renderer.h"

constexpr ClassId kClassIdLineStripRenderer = 120;
constexpr uint32_t kLineStripRendererKind = 6;
constexpr uint32_t kLineStripNodeBatching = 0x60001;
// What GetPoint answers for an index outside the points.
constexpr Float3 kLineStripMissingPoint = {0.0f, 0.0f, 0.0f};

// The points, counted; copied before a change while a build job holds them.
using LinePointBlock = SharedPointBlock<Float3>;


// What a build job reads for one strip; the counts it holds are dropped when the job is done.
struct LineStripBuildRecord {
  LineParameters* parameters;
  LinePointBlock* points;
  Matrix44 pointMatrix;
  Matrix44 outputMatrix;
  int32_t pointCount;
};

class LineStripRenderer : public Renderer {
 public:
  LineStripRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~LineStripRenderer() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();
  static void CleanupClass();

  void ResetToDefaults() override;
  void CheckConsistency() override;
  void CompleteSetup(int32_t mode) override;
  void UpdateLocalBounds() override;
  void UpdateTransformAndBounds() override;
  // The node of a strip of two points or more: the chunk-node draws of its cached geometry; -1
  // otherwise.
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  void SetWorldSpace(bool worldSpace);
  bool GetWorldSpace() const { return worldSpace_ != 0; }
  // A negative count is reported and taken as 0; new points are zero. Active from two points on.
  void SetPointCount(int32_t count);
  int32_t GetPointCount() const { return points_ != nullptr ? static_cast<int32_t>(points_->points.size) : 0; }
  // An index outside the points is reported and changes nothing.
  void SetPoint(int32_t index, const Float3& point);
  // The first min(length, count) points.
  void SetPoints(const Float3* points, int32_t length);
  // kLineStripMissingPoint (reported) for an index outside the points.
  Float3 GetPoint(int32_t index) const;
  // Copies min(length, count) points and returns that number; a length below the count is reported.
  int32_t GetPoints(Float3* out, int32_t length) const;
  const LinePointBlock* GetPointBlock() const { return points_; }
  const LineParameters& GetLineParameters() const { return *lineParameters_; }
  // The parameters the caller may change (copied first while a job holds them).
  LineParameters& GetWritableLineParameters();
  const StripGeometryCache& GetGeometryCache() const { return cache_; }

  // The camera's will-render callback of kind 6: builds the visible strips whose geometry is
  // missing or stale, all in one chunk.
  static void PrepareVisible(Renderable** renderables, int32_t count, Object* camera, const Matrix44* view);
  // The build job of one strip (a GeometryPart whose userData is its LineStripBuildRecord).
  static void RunGeometryJob(void* part);

  static TypeInfo typeInfo;

 private:
  bool UnsharePoints();
  void PointsChanged();

  uint8_t worldSpace_;
  LineParameters* lineParameters_;
  LinePointBlock* points_;
  StripGeometryCache cache_;
};

bool DefineLineStripRendererClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineLineStripRendererClass();
