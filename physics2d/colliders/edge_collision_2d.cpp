/*
 * Keeps a list of points and turns it into a single open chain on a physics body. Points arrive
 * from defaults, callers, renderer outlines or bounds, and stored records. SetPoints and
 * RestoreDefaults end in RebuildShapes, while Reset and Transfer change only the stored settings.
 * When shapes are built, CreateShapes asks the base for the body and matrix, has TransformPoints
 * map and thin the points, and hands the chain back to the base to attach.
 */
#include "physics2d/colliders/edge_collision_2d.h"

#include <cmath>

#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "physics/system/stored_form_checks.h"
#include "physics2d/colliders/scratch_points_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/physics2d_constants.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/vector2_transfers.h"

TypeInfo EdgeCollision2D::typeInfo;

namespace {

constexpr char kTypeName[] = "EdgeCollision2D";
// Named records find the points by this string, so changing it would leave the points of existing
// records unread.
constexpr char kPointsField[] = "points";

// One bad coordinate discards the whole point: (NaN, 5) becomes (0, 0), not (0, 5).
Float2 FinitePoint(const Float2& point) {
  return std::isfinite(point.x) && std::isfinite(point.y) ? point : Float2{0.0f, 0.0f};
}

}  // namespace

EdgeCollision2D::EdgeCollision2D(MemoryTag memoryTag, int32_t creationMode)
    : CollisionComponent2D(memoryTag, creationMode) {
  points.tag = kMemoryTagBodyShapeList2D;
}

EdgeCollision2D::~EdgeCollision2D() { points.FreeStorage(); }

void EdgeCollision2D::Reset() {
  CollisionComponent2D::Reset();
  const Float2 defaults[2] = {{DefaultEdgeStartX, 0.0f}, {DefaultRadius, 0.0f}};
  // The defaults are written only if the resize succeeded, since otherwise there may be no room
  // for two elements.
  if (ResizeArrayElements(points, 2, kMemoryTagBodyShapeList2D)) {
    points.data[0] = defaults[0];
    points.data[1] = defaults[1];
  }
}

void EdgeCollision2D::RestoreDefaults() {
  Reset();
  RebuildShapes(true, nullptr);
}

void EdgeCollision2D::ValidateSettings() {
  CollisionComponent2D::ValidateSettings();
  for (Float2& point : points) point = FinitePoint(point);
}

bool EdgeCollision2D::SetPoints(const Float2* values, int32_t count) {
  if (values == nullptr || count < 2) return false;
  if (!ResizeArrayElements(points, static_cast<size_t>(count), kMemoryTagBodyShapeList2D)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory for the %d edge points of '%s'", count, GetName());
    return false;
  }
  for (int32_t i = 0; i < count; ++i) points.data[i] = FinitePoint(values[i]);
  RebuildShapes(true, nullptr);
  return true;
}

void EdgeCollision2D::ApplyOutlinePaths(const OutlinePaths2D& list) {
  if (list.count <= 0 || list.paths == nullptr) return;
  // Paths after the first are ignored. A first path with fewer than two points is refused by
  // SetPoints, so the current points stay.
  SetPoints(list.paths[0].data, static_cast<int32_t>(list.paths[0].size));
}

void EdgeCollision2D::FitToRenderer() {
  AABB bounds;
  if (!GetRendererLocalBounds(GetOwner(), &bounds)) return;
  // The segment spans twice the half-width; ends that close would weld into one point and build nothing.
  const float span = 2.0f * bounds.extent.x;
  if (span * span <= EdgeWeldDistanceSquared) {
    if (ResizeArrayElements(points, 2, kMemoryTagBodyShapeList2D)) {
      points.data[0] = Float2{DefaultEdgeStartX, 0.0f};
      points.data[1] = Float2{DefaultRadius, 0.0f};
    }
    return;
  }
  // With centre (1, 2) and a half-width of 3 the ends are (-2, 2) and (4, 2).
  const Float2 ends[2] = {{bounds.center.x - bounds.extent.x, bounds.center.y},
                          {bounds.center.x + bounds.extent.x, bounds.center.y}};
  SetPoints(ends, 2);
}

int32_t EdgeCollision2D::TransformPoints(const Matrix44& matrix, Float2* out) const {
  int32_t count = 0;
  for (const Float2& point : points) {
    const Float2 q = MapToBody2D(matrix, point.x + offset.x, point.y + offset.y);
    // The distance is measured in body space, after scaling, and from the last kept point rather
    // than the last input point. With weld distance d, points at 0, 0.6d and 1.2d along a line
    // keep the first and third, so a run of tiny steps still advances.
    if (count > 0 && LengthSquared2D(q - out[count - 1]) <= EdgeWeldDistanceSquared) continue;
    out[count++] = q;
  }
  return count;
}

void EdgeCollision2D::CreateShapes(RigidBodyComponent2D* excludedRigidBody) {
  if (!IsOwnerActive2D(*this)) return;
  if (points.size < 2) {
    shapeBuildState = kShapeBuildNothing2D;
    return;
  }
  Matrix44 matrix;
  Body2DCore* body = FindBodyAndShapeMatrix(excludedRigidBody, matrix);
  ScratchPoints2D scratch(points.size + 1);
  if (scratch.data() == nullptr) {
    shapeBuildState = kShapeBuildNothing2D;
    return;
  }
  const int32_t n = TransformPoints(matrix, scratch.data());
  // Enough stored points can still collapse here: a matrix that scales x to zero maps a horizontal
  // line onto one spot, leaving n at 1.
  if (n < 2) {
    shapeBuildState = kShapeBuildNothing2D;
    return;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (LengthSquared2D(scratch.data()[i + 1] - scratch.data()[i]) < EdgeWeldDistanceSquared) {
      shapeBuildState = kShapeBuildNothing2D;
      return;
    }
  }
  ChainShape2D chain;
  chain.radius = ShapeSkinRadius;
  // These vertices already include the offset and the matrix.
  chain.SetVertices(scratch.data(), n);
  const Shape2D* list[1] = {&chain};
  CreateBodyShapes(matrix, KindShapeDescription2D(chain), body, list, 1);
}

template <class Archive>
void EdgeCollision2D::Transfer(Archive& archive) {
  // Taken before the base reads, because that read overwrites the base fields and a cut-short
  // record must put them back.
  const StoredFields before = SaveStoredFields();
  CollisionComponent2D::Transfer(archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Read aside, so that a record cut short leaves the points as they were.
    DynamicArray<Float2> read;
    read.tag = kMemoryTagBodyShapeList2D;
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      // Starting from the current points lets a named record without this field keep them.
      if (!ResizeArrayElements(read, points.size, kMemoryTagBodyShapeList2D)) return;
      for (size_t i = 0; i < points.size; ++i) read.data[i] = points.data[i];
    }
    TransferArrayField<Float2, Float2Element>(read, kPointsField, archive);
    if (StoreCutShort(archive)) {
      read.FreeStorage();
      RestoreStoredFields(before);
      ReportStoredCutShort();
      return;
    }
    // The old buffer is released before the assignment replaces it; from then on the destructor's
    // FreeStorage covers the points that were read.
    points.FreeStorage();
    points = read;
  } else {
    TransferArrayField<Float2, Float2Element>(points, kPointsField, archive);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(EdgeCollision2D, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(EdgeCollision2D);

void EdgeCollision2D::RegisterClass() {
  if (!ShouldRegisterColliderKind(kClassIdEdgeCollision2D)) return;
  RegisterType(MakeTypeRegistration<EdgeCollision2D>(kClassIdEdgeCollision2D, kTypeName,
                                                     &CollisionComponent2D::typeInfo, &typeInfo));
}
