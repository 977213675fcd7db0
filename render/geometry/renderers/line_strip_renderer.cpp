/*
 * Keeps a strip's points and settings in two counted blocks, derives its bounds and active state
 * from the points, and lets geometry jobs turn both blocks into vertices. A change to a block goes
 * through an unshare step first, so a job that still holds a count keeps reading the values it was
 * given. PrepareVisible, called from the will-render event, picks the matrices and takes the
 * counts for a strip; RunGeometryJob writes the vertices and drops those counts. FillRenderNode
 * then describes the cached vertices as a render node. Below two points a strip is inactive and
 * gets neither geometry nor node.
 */
#include "render/geometry/renderers/line_strip_renderer.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/renderers/line_parameters_animation_binding.h"
#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/geometry/renderers/strip_camera_builds.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"

TypeInfo LineStripRenderer::typeInfo;

namespace {

// Together 0x3CC00. The constructor takes these bits out of block.flags once the base constructor
// has run and leaves the other bits as they are.
constexpr uint32_t kLineStripClearedFlagBits = 0x400u | 0x800u | 0x4000u | 0x8000u | 0x10000u | 0x20000u;
// For kind 6 this is kFirstKindCallbackList + 6. Registration and cleanup have to use the same
// index, or the callback stays behind in its list.
constexpr uint32_t kLineStripWillRenderList = kFirstKindCallbackList + kLineStripRendererKind;
constexpr Float3 kDefaultFirstPoint = {0.0f, 0.0f, 0.0f};
constexpr Float3 kDefaultSecondPoint = {0.0f, 0.0f, 1.0f};
constexpr const char* kWorldSpaceFieldName = "useWorldSpace";
constexpr const char* kFormerWorldSpaceFieldName = "worldSpace";
// FillRenderNode passes this entry on with the node, so its channels have to describe StripVertex,
// the layout the build job writes.
PredefinedVertexLayout gLineStripLayout(kLineStripChannels);

}  // namespace

// ---- LineStripRenderer --------------------------------------------------------------------------

LineStripRenderer::LineStripRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kLineStripRendererKind, memoryTag, creationMode),
      worldSpace_(0),
      lineParameters_(LineParameters::Create(memoryTag)),
      points_(LinePointBlock::Create(memoryTag, "a line strip's points")) {
  // Inactive until there are two points; ResetToDefaults, CompleteSetup and SetPointCount set the
  // state again from the count.
  SetActiveState(false);
  block.flags &= ~kLineStripClearedFlagBits;
}

// Drops the strip's own counts. A build job that is still running holds its own, so the blocks
// live on until RunGeometryJob releases them.
LineStripRenderer::~LineStripRenderer() {
  if (lineParameters_ != nullptr) lineParameters_->Release();
  if (points_ != nullptr) points_->Release();
}

Object* LineStripRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<LineStripRenderer>(memoryTag, creationMode);
}

void LineStripRenderer::RegisterClassCallbacks() {
  RegisterFieldRename("LineStripRenderer", kFormerWorldSpaceFieldName, kWorldSpaceFieldName);
  AddCallbackOnce(GetEngineEventList(kLineStripWillRenderList), &PrepareVisible);
  CreateLineParametersAnimationBinding(kClassIdLineStripRenderer);
}

void LineStripRenderer::CleanupClass() {
  GetEngineEventList(kLineStripWillRenderList).Remove(&PrepareVisible);
  DestroyLineParametersAnimationBinding(kClassIdLineStripRenderer);
}

// Unshare may answer with another block, so the result is stored, and a reference obtained before
// the call may no longer be the strip's settings. The result is dereferenced at once: the callers
// here test lineParameters_ for null first.
LineParameters& LineStripRenderer::GetWritableLineParameters() {
  lineParameters_ = LineParameters::Unshare(lineParameters_);
  return *lineParameters_;
}

// Takes the address of points_ because the block may be swapped for a copy. On false the callers
// leave the points unwritten.
bool LineStripRenderer::UnsharePoints() {
  return LinePointBlock::Unshare(&points_, GetMemoryTag(), "a line strip's points");
}

// The bounds are computed from the points, so a change to them, or to the space they are read in,
// makes the bounds stale.
void LineStripRenderer::PointsChanged() {
  SetInSceneList(true);
  MarkBoundsDirty();
}

void LineStripRenderer::ResetToDefaults() {
  Renderer::ResetToDefaults();
  worldSpace_ = 1;
  if (UnsharePoints()) {
    points_->points.Clear();
    if (points_->points.ReserveElements(2)) {
      points_->points.PushBack(kDefaultFirstPoint);
      points_->points.PushBack(kDefaultSecondPoint);
    }
  }
  if (lineParameters_ != nullptr) GetWritableLineParameters().Reset();
  // The count is read back instead of assumed: if the reserve above failed, the list is empty and
  // the strip stays inactive.
  SetActiveState(GetPointCount() >= 2);
}

void LineStripRenderer::CheckConsistency() {
  Renderer::CheckConsistency();
  if (lineParameters_ != nullptr) GetWritableLineParameters().Validate();
}

void LineStripRenderer::CompleteSetup(int32_t mode) {
  Renderer::CompleteSetup(mode);
  SetActiveState(GetPointCount() >= 2);
  // With bit 0 of mode set the bounds are not marked here.
  if ((mode & 1) == 0) MarkBoundsDirty();
}

// The point values are not converted. The same numbers are read in the other space from now on, so
// the strip may jump.
void LineStripRenderer::SetWorldSpace(bool worldSpace) {
  worldSpace_ = worldSpace ? 1 : 0;
  PointsChanged();
}

void LineStripRenderer::SetPointCount(int32_t count) {
  if (count < 0) {
    ENGINE_REPORT(kReportError, "A line strip's point count cannot be negative (%d)", count);
    count = 0;
  }
  SetInSceneList(true);
  if (!UnsharePoints()) return;
  DynamicArray<Float3>& points = points_->points;
  const size_t old = points.size;
  // Reserving comes before the size changes, so a failure leaves the old count and points in
  // place.
  if (!points.ReserveElements(static_cast<size_t>(count))) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for %d line strip points", count);
    return;
  }
  points.size = static_cast<size_t>(count);
  // Setting size directly gives the new elements no value. Going from 3 to 5 points zeroes indices
  // 3 and 4; going from 5 to 3 skips the loop.
  for (size_t i = old; i < points.size; ++i) points[i] = Float3{0.0f, 0.0f, 0.0f};
  SetActiveState(count >= 2);
  MarkBoundsDirty();
}

void LineStripRenderer::SetPoint(int32_t index, const Float3& point) {
  // Tested before the unshare, so a bad index does not cost a copy of the block.
  if (index < 0 || index >= GetPointCount()) {
    ENGINE_REPORT(kReportError, "Line strip point %d is outside the %d points", index, GetPointCount());
    return;
  }
  if (!UnsharePoints()) return;
  points_->points[static_cast<size_t>(index)] = point;
  PointsChanged();
}

// Never grows the list: with 4 points and a length of 10, four are written and the rest is ignored
// without a report. Call SetPointCount first to make room.
void LineStripRenderer::SetPoints(const Float3* points, int32_t length) {
  if (points == nullptr || length <= 0 || !UnsharePoints()) return;
  const int32_t n = length < GetPointCount() ? length : GetPointCount();
  for (int32_t i = 0; i < n; ++i) points_->points[static_cast<size_t>(i)] = points[i];
  PointsChanged();
}

Float3 LineStripRenderer::GetPoint(int32_t index) const {
  if (index < 0 || index >= GetPointCount()) {
    ENGINE_REPORT(kReportError, "Line strip point %d is outside the %d points", index, GetPointCount());
    return kLineStripMissingPoint;
  }
  return points_->points[static_cast<size_t>(index)];
}

int32_t LineStripRenderer::GetPoints(Float3* out, int32_t length) const {
  const int32_t count = GetPointCount();
  if (length < count) ENGINE_REPORT(kReportError, "Room for %d of a line strip's %d points", length, count);
  // A negative length becomes 0, so out is not touched. A length of 2 for 5 points copies two and
  // returns 2.
  const int32_t n = length < count ? (length > 0 ? length : 0) : count;
  for (int32_t i = 0; i < n; ++i) out[i] = points_->points[static_cast<size_t>(i)];
  return n;
}

// Takes the world box back through the inverse world matrix. A matrix that cannot be inverted,
// such as one with a zero scale, falls back to identity, and the local box then equals the world
// box.
void LineStripRenderer::UpdateLocalBounds() {
  Matrix44 inverse;
  if (!InvertAffineMatrix(block.worldMatrix, inverse)) inverse.SetIdentity();
  block.localBounds = TransformAABBByCorners(block.worldBounds, inverse);
}

void LineStripRenderer::UpdateTransformAndBounds() {
  TransformComponent* transform = GetTransform();
  if (transform != nullptr) {
    block.worldMatrix = transform->GetLocalToWorldMatrix();
    block.transformType = transform->GetWorldTransformType();
  }
  MinMaxBox box = EmptyMinMaxBox();
  const int32_t count = GetPointCount();
  for (int32_t i = 0; i < count; ++i) box.Encapsulate(points_->points[static_cast<size_t>(i)]);
  // Without points the box was never extended and holds no usable range, so a default AABB stands
  // in for it.
  const AABB points = count > 0 ? ToAABB(box) : AABB{};
  // World-space points give the world box directly and the local one is derived from it; local
  // points work the other way round. The world matrix must be refreshed before either step.
  if (worldSpace_ != 0) {
    block.worldBounds = points;
    UpdateLocalBounds();
  } else {
    block.localBounds = points;
    block.worldBounds = TransformAABBByCorners(points, block.worldMatrix);
  }
}

int32_t LineStripRenderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (GetPointCount() < 2 || lineParameters_ == nullptr) return -1;
  return FillStripChunkNode(*this, nodes, arguments, cache_, gLineStripLayout.entry,
                            LineStripVertexCount(*lineParameters_, GetPointCount()), kLineStripNodeBatching);
}

void LineStripRenderer::PrepareVisible(Renderable** renderables, int32_t count, Object* cameraObject,
                                       const Matrix44* view) {
  BuildStaleStripsForCamera<LineStripRenderer, LineStripBuildRecord>(
      renderables, count, cameraObject, view, kLineStripRendererKind, &LineStripRenderer::cache_, true,
      kImmediateChunkStride, &RunGeometryJob,
      [](LineStripRenderer& strip, LineStripBuildRecord& record, const Matrix44& cameraView,
         const StripCameraMatrices& camera) {
        const int32_t points = strip.GetPointCount();
        // Leaves before a count is taken, since no job would run to give it back.
        if (points < 2 || strip.lineParameters_ == nullptr) return -1;
        const LineParameters& parameters = *strip.lineParameters_;
        record.parameters = strip.lineParameters_;
        // Taken before the job runs and dropped in RunGeometryJob. While it is held, an edit of
        // the strip works on a copy of the block.
        record.parameters->AddReference();
        record.points = strip.points_;
        record.points->AddReference();
        record.pointCount = points;
        // A view-aligned strip is laid out in view space and goes back through the inverse view;
        // otherwise the strip's own transform sets the facing.
        if (parameters.alignment == kLineAlignView) {
          record.pointMatrix = cameraView;
          record.outputMatrix = camera.inverseView;
        } else {
          ComputeTransformFacingMatrices(strip.block.worldMatrix, record.pointMatrix, record.outputMatrix);
        }
        // Local points need the world matrix first. With a world translation of (5, 0, 0) and an
        // identity view, the point (1, 0, 0) arrives at (6, 0, 0). The copy is needed because the
        // product is written over pointMatrix.
        if (strip.worldSpace_ == 0) {
          const Matrix44 toView = record.pointMatrix;
          MultiplyMatrices44(toView, strip.block.worldMatrix, record.pointMatrix);
        }
        return LineStripVertexCount(parameters, points);
      });
}

void LineStripRenderer::RunGeometryJob(void* data) {
  auto* part = static_cast<GeometryPart*>(data);
  auto* record = static_cast<LineStripBuildRecord*>(part->userData);
  // Without a place to write, the build is skipped but the releases below still run; otherwise the
  // blocks would keep their counts for good.
  if (part->vertexPointer != nullptr) {
    BuildStripGeometry(static_cast<StripVertex*>(part->vertexPointer), *record->parameters, record->pointMatrix,
                       record->outputMatrix, record->points->points.data, record->pointCount);
  }
  record->points->Release();
  record->parameters->Release();
}

template <class Archive>
void LineStripRenderer::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  Renderer::Transfer(archive);
  if constexpr (IsReadingArchiveKind(kKind)) {
    // Reading writes into both blocks, so they are unshared first. On failure only the base
    // class's fields have been read.
    if (!UnsharePoints() || lineParameters_ == nullptr) return;
    lineParameters_ = LineParameters::Unshare(lineParameters_);
  }
  if (points_ == nullptr || lineParameters_ == nullptr) return;
  // Reading may change the number of points without touching the active state; CompleteSetup sets
  // that from the count.
  TransferArrayField<Float3, Float3ArrayElement>(points_->points, "positions", archive);
  archive.Transfer(*lineParameters_, "parameters");
  archive.Transfer(worldSpace_, kWorldSpaceFieldName, kFieldBool);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(LineStripRenderer)
ENGINE_INSTANTIATE_TRANSFERS(LineStripRenderer);

bool DefineLineStripRendererClass() {
  return DefineCoreClass(kClassIdLineStripRenderer, {&LineStripRenderer::typeInfo, &LineStripRenderer::Create,
                                                     static_cast<int32_t>(sizeof(LineStripRenderer)),
                                                     &LineStripRenderer::RegisterClassCallbacks, nullptr,
                                                     &LineStripRenderer::CleanupClass});
}
void UndefineLineStripRendererClass() { UndefineCoreClass(kClassIdLineStripRenderer); }
