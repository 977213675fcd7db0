/*
 * Records where a moving entity has been and draws that trail as a strip. A transform message only
 * sets a flag; the next ApplyEnabledState drops expired points, records a new one if the entity
 * moved far enough and widens the world bounds. PrepareStreaksForCamera then snapshots each stale
 * streak into a build record, BuildStreakGeometry turns the record into vertices on a job, and
 * FillRenderNode draws the cached result. Points and line parameters are reference counted and
 * shared with those jobs, so code here must unshare them before changing them.
 */
#include "render/geometry/renderers/streak_renderer.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "objects/updates/timed_call_scheduler.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/renderers/line_parameters_animation_binding.h"
#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "render/geometry/renderers/strip_camera_builds.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo StreakRenderer::typeInfo;

namespace {

constexpr uint32_t kStreakClearedFlagBits = 0xFu << 14;
// Registration and cleanup must use this same list index, or the callback would outlive the class.
constexpr uint32_t kStreakWillRenderList = kFirstKindCallbackList + kStreakRendererKind;
PredefinedVertexLayout gStreakLayout(kLineStripChannels);

// The cast is unchecked; it holds because the handler is registered for this class's own typeInfo.
StreakRenderer* AsStreak(Object* receiver) { return static_cast<StreakRenderer*>(static_cast<Component*>(receiver)); }
void HandleStreakTransformChanged(Object* receiver, int32_t, const MessagePayload&) {
  AsStreak(receiver)->OnTransformChanged();
}

// Version-1 data: a start and an end width and five packed colours.
template <class Archive>
void ReadOldStreakFields(LineParameters& parameters, Archive& archive) {
  // The larger width becomes the multiplier and the curve keeps the ratios: widths 4 and 2 give
  // multiplier 4 with keys 1 and 0.5. The multiplier never goes below 1, so the divisions cannot
  // hit zero, and the negated test also turns a NaN multiplier into 1.
  float startWidth = 1.0f, endWidth = 1.0f;
  archive.Transfer(startWidth, "startWidth");
  archive.Transfer(endWidth, "endWidth");
  float multiplier = startWidth > endWidth ? startWidth : endWidth;
  if (!(multiplier >= 1.0f)) multiplier = 1.0f;
  parameters.widthMultiplier = multiplier;
  parameters.widthCurve.keys.Clear();
  parameters.widthCurve.InvalidateCache();
  parameters.widthCurve.AddKey(CurveKey{0.0f, startWidth / multiplier, 0.0f, 0.0f});
  parameters.widthCurve.AddKey(CurveKey{1.0f, endWidth / multiplier, 0.0f, 0.0f});
  constexpr const char* kNames[5] = {"color0", "color1", "color2", "color3", "color4"};
  ColorKeyRecord colors[5];
  AlphaKeyRecord alphas[5];
  for (int32_t i = 0; i < 5; ++i) {
    uint32_t packed = 0xFFFFFFFFu;
    archive.Transfer(packed, kNames[i]);
    // Red is the lowest byte and alpha the highest. With a spacing of 0.25 the five keys fall at
    // 0, 0.25, 0.5, 0.75 and 1. Alpha goes into its own key list, so the colour key's fourth value
    // is simply 1.
    const float time = static_cast<float>(i) * kStreakOldColorKeySpacing;
    colors[i] = {static_cast<float>(packed & 0xFF) / 255.0f, static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((packed >> 16) & 0xFF) / 255.0f, 1.0f, time};
    alphas[i] = {static_cast<float>((packed >> 24) & 0xFF) / 255.0f, time};
  }
  parameters.colorGradient.SetColorKeys(colors, 5);
  parameters.colorGradient.SetAlphaKeys(alphas, 5);
}

}  // namespace

// Walks the ring from oldest to newest while filling out from its end backwards. With capacity 4,
// tail 3 and count 3, slots 3, 0 and 1 land in out[3], out[2] and out[1], behind the current
// position in out[0]. With count 0 the modulo never runs, so an empty ring is fine.
void FillStreakStripPositions(const Float4* ring, int32_t capacity, int32_t tail, int32_t count, const Float3& current,
                              Float3* out) {
  out[0] = current;
  for (int32_t k = 0; k < count; ++k) {
    const Float4& point = ring[(tail + k) % capacity];
    out[count - k] = {point.x, point.y, point.z};
  }
}

// ---- StreakRenderer -----------------------------------------------------------------------------

StreakRenderer::StreakRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kStreakRendererKind, memoryTag, creationMode),
      lifetime(0),
      minVertexDistance(0),
      autoDestruct(0),
      moved_(0),
      hasDrawn_(0),
      points_(nullptr),
      head_(0),
      tail_(0),
      count_(0),
      bounds_(EmptyMinMaxBox()),
      lineParameters_(LineParameters::Create(memoryTag)) {
  block.flags &= ~kStreakClearedFlagBits;
}

// Gives back only this renderer's own counts; a build job still running holds its own.
StreakRenderer::~StreakRenderer() {
  if (lineParameters_ != nullptr) lineParameters_->Release();
  if (points_ != nullptr) points_->Release();
}

Object* StreakRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<StreakRenderer>(memoryTag, creationMode);
}

void StreakRenderer::RegisterClassCallbacks() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleStreakTransformChanged, nullptr);
  AddCallbackOnce(GetEngineEventList(kStreakWillRenderList), &PrepareStreaksForCamera);
  CreateLineParametersAnimationBinding();
}

void StreakRenderer::CleanupClass() {
  GetEngineEventList(kStreakWillRenderList).Remove(&PrepareStreaksForCamera);
  DestroyLineParametersAnimationBinding();
}

// Unsharing may replace the object, so a reference obtained earlier can point at the old
// parameters. Fetch it again after this call.
LineParameters& StreakRenderer::GetWritableLineParameters() {
  lineParameters_ = LineParameters::Unshare(lineParameters_);
  return *lineParameters_;
}

// After true, points_ can be dereferenced and written; after false the caller must leave the ring
// alone.
bool StreakRenderer::UnsharePoints() {
  return StreakPoints::Unshare(&points_, GetMemoryTag(), "a streak's points");
}

// Drops the whole block instead of emptying it, since a job may still be reading it. The next
// AddPoint starts from a new one.
void StreakRenderer::Clear() {
  if (points_ != nullptr) {
    points_->Release();
    points_ = nullptr;
  }
  head_ = tail_ = count_ = 0;
  bounds_ = EmptyMinMaxBox();
}

void StreakRenderer::ResetToDefaults() {
  Renderer::ResetToDefaults();
  lifetime = kDefaultStreakLifetime;
  minVertexDistance = kDefaultStreakMinVertexDistance;
  // Counts as a move, so the next update records a point at the present position without waiting
  // for a transform message.
  moved_ = 1;
  if (lineParameters_ != nullptr) GetWritableLineParameters().Reset();
  Clear();
}

void StreakRenderer::CheckConsistency() {
  Renderer::CheckConsistency();
  if (lineParameters_ != nullptr) GetWritableLineParameters().Validate();
}

void StreakRenderer::OnTransformChanged() {
  MarkTransformDirty();
  moved_ = 1;
}

// Appends after the head, growing the ring only when each slot is taken. The ring indices wrap at
// the array's size, not its reserved capacity, so reserving ahead adds no slots. A failed
// allocation drops the new point and leaves the recorded ones as they were.
void StreakRenderer::AddPoint(const Float3& position, float now) {
  if (!UnsharePoints()) return;
  DynamicArray<Float4>& ring = points_->points;
  const auto capacity = static_cast<int32_t>(ring.size);
  // Also true for a new, empty array (0 == 0), which then grows to one slot. For a full ring of 3
  // with tail 1, slots 1, 2, 0 are copied to 0, 1, 2, the size becomes 4, and the new point goes
  // to slot 3.
  if (capacity == count_) {
    // Full: unroll the ring in order from its tail, then grow it by one at the end.
    StackOrHeapArray<Float4> ordered(static_cast<size_t>(count_));
    if (count_ > 0 && ordered.Get() == nullptr) return;
    for (int32_t k = 0; k < count_; ++k) ordered.Get()[k] = ring[static_cast<size_t>((tail_ + k) % capacity)];
    if (ring.Capacity() < ring.size + 1) {
      const size_t doubled = ring.Capacity() * 2;
      if (!ring.ReserveElements(doubled > 0 ? doubled : 1)) {
        ENGINE_REPORT(kReportMemoryError, "Out of memory for %d streak points", count_ + 1);
        return;
      }
    }
    ring.PushBack(Float4{});
    for (int32_t k = 0; k < count_; ++k) ring[static_cast<size_t>(k)] = ordered.Get()[k];
    tail_ = 0;
    head_ = count_;
  } else {
    // After the last point expired, tail_ has moved past the old head, so the first new point has
    // to start at tail_ for both to agree again.
    head_ = count_ == 0 ? tail_ : (head_ + 1) % capacity;
  }
  ++count_;
  ring[static_cast<size_t>(head_)] = {position.x, position.y, position.z, now};
}

void StreakRenderer::ApplyEnabledState() {
  Renderer::ApplyEnabledState();
  const auto now = static_cast<float>(GetTimedCallClock().GetCurrentTime());
  // Points are stored in time order, so checking from the tail and stopping at the first live one
  // is enough. A point whose age equals the lifetime stays.
  while (count_ > 0 && now > GetPoint(tail_).w + lifetime) {
    --count_;
    tail_ = (tail_ + 1) % static_cast<int32_t>(points_->points.size);
  }
  if (moved_ != 0) {
    // The position is read from the block's world matrix, which is out of date after a move until
    // this refresh.
    RefreshRenderableIfDirty(*this);
    const Float3 position{block.worldMatrix.m[12], block.worldMatrix.m[13], block.worldMatrix.m[14]};
    bool add = true;
    if (count_ > 0) {
      const Float4& newest = GetPoint(head_);
      const float dx = newest.x - position.x, dy = newest.y - position.y, dz = newest.z - position.z;
      // Squared lengths avoid a square root: a step of (0.3, 0.4, 0) gives 0.25, which passes a
      // minimum distance of 0.4 (0.16). An empty ring skips the test and takes the point.
      add = dx * dx + dy * dy + dz * dz > minVertexDistance * minVertexDistance;
    }
    if (add) AddPoint(position, now);
    if (count_ > 0) {
      const Float4& head = GetPoint(head_);
      bounds_.Encapsulate({head.x, head.y, head.z});
      MarkBoundsDirty();
    }
  }
  // The fade-out destruction needs a streak that once had two points and has since fallen below
  // that, so an entity that never moved is not destroyed.
  if (count_ >= 2) {
    hasDrawn_ = 1;
  } else if (autoDestruct != 0 && hasDrawn_ != 0 && GetOwner() != nullptr && GetTimedCallScheduler() != nullptr) {
    // A player is always playing: the build's mode flag stands for the editor, which has no say here.
    // Scheduled once; the streak starts over if the entity outlives the delay.
    ScheduleDestroyObject(GetOwner(), static_cast<float>(kStreakDestroyDelay));
    hasDrawn_ = 0;
  }
  // Requested on each update, even without movement, because points expire through time alone.
  SetInSceneList(true);
  moved_ = 0;
}

// Derives the local box from worldBounds, which must be set first. A matrix without an inverse
// leaves the box in world coordinates.
void StreakRenderer::UpdateLocalBounds() {
  Matrix44 inverse;
  if (!InvertAffineMatrix(block.worldMatrix, inverse)) inverse.SetIdentity();
  block.localBounds = TransformAABBByCorners(block.worldBounds, inverse);
}

void StreakRenderer::UpdateTransformAndBounds() {
  TransformComponent* transform = GetTransform();
  if (transform != nullptr) {
    block.worldMatrix = transform->GetLocalToWorldMatrix();
    block.transformType = transform->GetWorldTransformType();
  }
  // The recorded points are already in world space, so the transform does not touch their box. A
  // box still at its empty start values becomes a zero AABB, so those values never reach the
  // conversion.
  const MinMaxBox empty = EmptyMinMaxBox();
  const bool none = (bounds_.minimum.x == empty.minimum.x && bounds_.minimum.y == empty.minimum.y &&
                     bounds_.minimum.z == empty.minimum.z) ||
                    (bounds_.maximum.x == empty.maximum.x && bounds_.maximum.y == empty.maximum.y &&
                     bounds_.maximum.z == empty.maximum.z);
  block.worldBounds = none ? AABB{} : ToAABB(bounds_);
  UpdateLocalBounds();
}

int32_t StreakRenderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  // The strip has count_ + 1 points; 2147483646 is the largest count for which that sum still fits
  // in int32_t.
  if (count_ < 1 || count_ > 2147483646) return -1;
  return FillStripChunkNode(*this, nodes, arguments, cache_, gStreakLayout.entry, cache_.vertexCount,
                            kStreakNodeBatching);
}

void StreakRenderer::PrepareStreaksForCamera(Renderable** renderables, int32_t count, Object* cameraObject,
                                             const Matrix44* view) {
  BuildStaleStripsForCamera<StreakRenderer, StreakBuildRecord>(
      renderables, count, cameraObject, view, kStreakRendererKind, &StreakRenderer::cache_, false,
      kStreakVertexStride, &BuildStreakGeometry,
      [](StreakRenderer& streak, StreakBuildRecord& record, const Matrix44& cameraView,
         const StripCameraMatrices& camera) {
        // Must come before the references are taken: a strip left out with -1 gets no record, so
        // nothing would release them.
        if (streak.count_ < 1 || streak.lineParameters_ == nullptr) return -1;
        const LineParameters& parameters = *streak.lineParameters_;
        record.parameters = streak.lineParameters_;
        // These two counts are returned by BuildStreakGeometry, or by ReleaseUnbuiltStrips when
        // the build does not run.
        record.parameters->AddReference();
        record.points = streak.points_;
        record.points->AddReference();
        const int32_t stripPoints = streak.count_ + 1;
        if (parameters.alignment == kLineAlignView) {
          record.view = cameraView;
          record.inverse = camera.inverseView;
        } else {
          ComputeTransformFacingMatrices(streak.block.worldMatrix, record.view, record.inverse);
        }
        record.stripPointCount = stripPoints;
        // Tail and count are copied because the renderer's own may change while the job runs; they
        // match the ring held by the record.
        record.tail = streak.tail_;
        record.pointCount = streak.count_;
        record.current = {streak.block.worldMatrix.m[12], streak.block.worldMatrix.m[13],
                          streak.block.worldMatrix.m[14]};
        return LineStripVertexCount(parameters, stripPoints);
      });
}

void StreakRenderer::BuildStreakGeometry(void* data) {
  auto* part = static_cast<GeometryPart*>(data);
  auto* record = static_cast<StreakBuildRecord*>(part->userData);
  if (part->vertexPointer != nullptr) {
    StackOrHeapArray<Float3> positions(static_cast<size_t>(record->stripPointCount));
    if (positions.Get() != nullptr) {
      const DynamicArray<Float4>& ring = record->points->points;
      FillStreakStripPositions(ring.data, static_cast<int32_t>(ring.size), record->tail, record->pointCount,
                               record->current, positions.Get());
      BuildStripGeometry(static_cast<StripVertex*>(part->vertexPointer), *record->parameters, record->view,
                         record->inverse, positions.Get(), record->stripPointCount);
    }
  }
  // Reached on each path, including when there is no vertex memory, so the counts taken for the
  // record are returned exactly once.
  record->points->Release();
  record->parameters->Release();
}

template <class Archive>
void StreakRenderer::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  Renderer::Transfer(archive);
  archive.Transfer(lifetime, "lifetime");
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (lineParameters_ == nullptr) return;
    // Called for its side effect: lineParameters_ is unshared before the read below writes into
    // it.
    GetWritableLineParameters();
  } else if (lineParameters_ == nullptr) {
    return;
  }
  archive.Transfer(*lineParameters_, "lineParameters");
  archive.Transfer(minVertexDistance, "minVertexDistance");
  archive.Transfer(autoDestruct, "autoDestruct", kFieldBool);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Runs after the normal transfer so that widths and colours from old data replace what it left
    // in the parameters.
    if (archive.IsStoredVersionAtMost(1)) ReadOldStreakFields(*lineParameters_, archive);
  }
  if constexpr (IsReadingArchiveKind(kKind)) {
    // With destruction off, earlier drawing is forgotten; if it is turned on later, the streak
    // must reach two points again first.
    if (autoDestruct == 0) hasDrawn_ = 0;
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(StreakRenderer)
ENGINE_INSTANTIATE_TRANSFERS(StreakRenderer);

bool DefineStreakRendererClass() {
  return DefineCoreClass(kClassIdStreakRenderer, {&StreakRenderer::typeInfo, &StreakRenderer::Create,
                                                  static_cast<int32_t>(sizeof(StreakRenderer)),
                                                  &StreakRenderer::RegisterClassCallbacks, nullptr,
                                                  &StreakRenderer::CleanupClass});
}
void UndefineStreakRendererClass() { UndefineCoreClass(kClassIdStreakRenderer); }
