/*
 * Builds the circle, box and capsule colliders and holds the convexity check that the box shares
 * with the polygon collider. Sizes are kept in object space, and CreateShapes maps them through
 * the body and matrix found by the base into one engine shape, which goes to CreateBodyShapes. The
 * box and capsule give up on a degenerate shape and record that in shapeBuildState, while the
 * circle raises its radius instead. Reading from an archive saves the old fields first and puts
 * them back when the store was cut short.
 */
#include "physics2d/colliders/primitive_colliders_2d.h"

#include <cmath>
#include <limits>

#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/system/stored_form_checks.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/physics2d_constants.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo CircleCollision2D::typeInfo;
TypeInfo BoxCollision2D::typeInfo;
TypeInfo CapsuleCollision2D::typeInfo;

namespace {

constexpr char kRadiusField[] = "radius";
constexpr char kSizeField[] = "size";
constexpr char kDirectionField[] = "direction";
// Version 1 of the circle and the box kept the offset under this name.
constexpr char kFormerCentreField[] = "centre";

// A side that is not above the minimum becomes its replacement.
float RaiseSide(float side) {
  // NaN fails the comparison too and becomes the replacement.
  return static_cast<double>(side) > MinimumShapeSize.bound ? side : MinimumShapeSize.replacement;
}

float LimitRadius(float value) {
  // Tested first, because NaN would slip through both comparisons below. A negative radius such as
  // -3 counts as too small and becomes the minimum replacement, not 3.
  if (!std::isfinite(value)) return DefaultRadius;
  if (static_cast<double>(value) < MinimumShapeSize.bound) return MinimumShapeSize.replacement;
  return static_cast<double>(value) > MaximumPhysicsValue.bound ? MaximumPhysicsValue.replacement : value;
}

Float2 RepairedSize(const Float2& size) {
  // One non-finite side resets both: NaN by 3 becomes UnitLimit by UnitLimit, whereas for -2 by 3
  // each side is judged alone.
  if (!std::isfinite(size.x) || !std::isfinite(size.y)) return Float2{UnitLimit, UnitLimit};
  return Float2{RaiseSide(size.x), RaiseSide(size.y)};
}

bool SizeChanged(const Float2& a, const Float2& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  // Negated so that a NaN side counts as a change and goes on to RaiseSide.
  return !(dx * dx + dy * dy <= ShapeChangeTolerance * ShapeChangeTolerance);
}

template <class T>
void RegisterKind(ClassId classId, const char* name, TypeInfo* storage) {
  if (!ShouldRegisterColliderKind(classId)) return;
  RegisterType(MakeTypeRegistration<T>(classId, name, &CollisionComponent2D::typeInfo, storage));
}

// The stored offset of a version 1 circle or box.
template <class Archive>
void ReadFormerCentre(Archive& archive, Float2& offset) {
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) {
      TransferValueField(offset, kFormerCentreField, archive);
      if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) offset = Float2{0.0f, 0.0f};
    }
  }
}

}  // namespace

// Gift wrapping: from an extreme point, each step picks the next hull corner until the walk
// returns to the start. Points inside the hull are dropped, not rejected, so true means that a
// usable hull exists, not that the input was convex or in order. The unit square wraps as (1, 0),
// (1, 1), (0, 1), (0, 0) with area 1.
bool ValidateConvexPoints(const Float2* points, int32_t count) {
  // The upper limit also protects the fixed arrays below.
  if (points == nullptr || count < 3 || count > kPolygonMaxVertices2D) return false;
  Float2 kept[kPolygonMaxVertices2D];
  int32_t keptCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    bool apart = true;
    // Each point is compared with all kept ones, so duplicates are found even when they are not
    // neighbours.
    for (int32_t j = 0; j < keptCount && apart; ++j) apart = LengthSquared2D(points[i] - kept[j]) > WeldDistanceSquared;
    if (apart) kept[keptCount++] = points[i];
  }
  if (keptCount < 3) return false;
  int32_t start = 0;
  for (int32_t i = 1; i < keptCount; ++i) {
    // The rightmost point, the lowest on a tie, is certain to be a hull corner.
    if (kept[i].x > kept[start].x || (kept[i].x == kept[start].x && kept[i].y < kept[start].y)) start = i;
  }
  Float2 hull[kPolygonMaxVertices2D];
  int32_t hullCount = 0;
  int32_t current = start;
  bool closed = false;
  while (hullCount < kPolygonMaxVertices2D) {
    hull[hullCount++] = kept[current];
    int32_t next = current == 0 ? 1 : 0;
    for (int32_t j = 0; j < keptCount; ++j) {
      if (j == current || j == next) continue;
      const Float2 toNext = kept[next] - kept[current];
      const Float2 toCandidate = kept[j] - kept[current];
      const float turn = Cross2D(toNext, toCandidate);
      // A negative turn puts the candidate clockwise of the present choice, so taking it makes the
      // wrap run counterclockwise. On a straight line the farther point wins, which drops points
      // in the middle of an edge.
      if (turn < 0.0f || (turn == 0.0f && LengthSquared2D(toCandidate) > LengthSquared2D(toNext))) next = j;
    }
    current = next;
    if (current == start) {
      closed = true;
      break;
    }
  }
  // An unclosed wrap is refused, since rounding can keep the walk from meeting start again within
  // the loop's limit.
  if (!closed || hullCount < 3) return false;
  Float2 mean{0.0f, 0.0f};
  for (int32_t i = 0; i < hullCount; ++i) mean += hull[i];
  mean = (1.0f / static_cast<float>(hullCount)) * mean;
  float area = 0.0f;
  for (int32_t i = 0; i < hullCount; ++i) {
    const Float2& a = hull[i];
    const Float2& b = hull[i + 1 < hullCount ? i + 1 : 0];
    if (!(LengthSquared2D(b - a) > EdgeLengthSquaredEpsilon)) return false;
    // Triangles are measured from the mean, so a small shape far from the origin loses less of its
    // area to rounding.
    area += 0.5f * Cross2D(a - mean, b - mean);
  }
  return std::isfinite(area) && area > GeometryEpsilon;
}

// Circle.

void CircleCollision2D::Reset() {
  CollisionComponent2D::Reset();
  radius = DefaultRadius;
}

void CircleCollision2D::ValidateSettings() {
  CollisionComponent2D::ValidateSettings();
  radius = LimitRadius(radius);
}

void CircleCollision2D::SetRadius(float value) {
  // Done before the comparison, so a non-finite value on a circle already at DefaultRadius causes
  // no rebuild.
  if (!std::isfinite(value)) value = DefaultRadius;
  if (std::fabs(radius - value) <= RadiusChangeEpsilon) return;
  radius = LimitRadius(value);
  if (bodyShapes.size > 0) RebuildShapes(true, nullptr);
}

void CircleCollision2D::FitToRenderer() {
  AABB bounds;
  if (!GetRendererLocalBounds(GetOwner(), &bounds)) return;
  radius = LimitRadius(bounds.extent.x > bounds.extent.y ? bounds.extent.x : bounds.extent.y);
  // Written directly, so radius and offset share the one rebuild below.
  offset = Float2{bounds.center.x, bounds.center.y};
  if (bodyShapes.size > 0) RebuildShapes(true, nullptr);
}

void CircleCollision2D::CreateShapes(RigidBodyComponent2D* excludedRigidBody) {
  if (!IsOwnerActive2D(*this)) return;
  Matrix44 matrix;
  Body2DCore* body = FindBodyAndShapeMatrix(excludedRigidBody, matrix);
  CircleShape2D circle;
  circle.centre = MapToBody2D(matrix, offset.x, offset.y);
  float scale = 1.0f;
  if (const TransformComponent* transform = GetTransform()) {
    const Float3 world = transform->GetApproximateWorldScale();
    // A circle cannot follow uneven scale, so the larger axis wins and mirroring is ignored:
    // radius 0.5 under scale (-2, 1) gives r = 1.
    scale = std::fabs(world.y) > std::fabs(world.x) ? std::fabs(world.y) : std::fabs(world.x);
  }
  float r = radius * scale;
  // The limits are applied again because scaling can push a valid radius out of range. The negated
  // form also replaces NaN.
  if (!(static_cast<double>(r) > MinimumShapeSize.bound)) r = MinimumShapeSize.replacement;
  if (static_cast<double>(r) > MaximumPhysicsValue.bound) r = MaximumPhysicsValue.replacement;
  circle.radius = r;
  CreateBodyShapes(matrix, KindShapeDescription2D(circle), body, nullptr, 0);
}

template <class Archive>
void CircleCollision2D::Transfer(Archive& archive) {
  const StoredFields before = SaveStoredFields();
  const float oldRadius = radius;
  CollisionComponent2D::Transfer(archive);
  archive.Transfer(radius, kRadiusField);
  // Runs after the base transfer, so that a version 1 centre is the value left in offset.
  ReadFormerCentre(archive, offset);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      RestoreStoredFields(before);
      radius = oldRadius;
      ReportStoredCutShort();
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(CircleCollision2D, "CircleCollision2D")
ENGINE_INSTANTIATE_TRANSFERS(CircleCollision2D);

void CircleCollision2D::RegisterClass() {
  RegisterKind<CircleCollision2D>(kClassIdCircleCollision2D, "CircleCollision2D", &typeInfo);
}

// Box.

void BoxCollision2D::Reset() {
  CollisionComponent2D::Reset();
  size = Float2{UnitLimit, UnitLimit};
}

void BoxCollision2D::ValidateSettings() {
  CollisionComponent2D::ValidateSettings();
  size = RepairedSize(size);
}

void BoxCollision2D::CreateShapes(RigidBodyComponent2D* excludedRigidBody) {
  if (!IsOwnerActive2D(*this)) return;
  Matrix44 matrix;
  Body2DCore* body = FindBodyAndShapeMatrix(excludedRigidBody, matrix);
  const float hx = 0.5f * size.x, hy = 0.5f * size.y;
  // Corners are mapped one by one, so rotation, mirroring and skew all carry over. Size 2 by 1 at
  // offset (3, 0) spans x 2 to 4 and y -0.5 to 0.5 before mapping.
  const Float2 corners[4] = {MapToBody2D(matrix, offset.x - hx, offset.y - hy),
                             MapToBody2D(matrix, offset.x + hx, offset.y - hy),
                             MapToBody2D(matrix, offset.x + hx, offset.y + hy),
                             MapToBody2D(matrix, offset.x - hx, offset.y + hy)};
  if (!ValidateConvexPoints(corners, 4)) {
    shapeBuildState = kShapeBuildNothing2D;
    return;
  }
  PolygonShape2D polygon;
  polygon.SetFromPoints(corners, 4);
  polygon.radius = ShapeSkinRadius;
  CreateBodyShapes(matrix, KindShapeDescription2D(polygon), body, nullptr, 0);
}

void BoxCollision2D::ApplyOutlinePaths(const OutlinePaths2D& paths) {
  constexpr float kHuge = std::numeric_limits<float>::infinity();
  // Starting inverted lets the first point set both bounds. Points (0, 0), (4, 0), (4, 2) give
  // offset (2, 1) and size (4, 2).
  Float2 lower{kHuge, kHuge}, upper{-kHuge, -kHuge};
  bool any = false;
  for (int32_t p = 0; p < paths.count; ++p) {
    for (const Float2& point : paths.paths[p]) {
      lower = Min2D(lower, point);
      upper = Max2D(upper, point);
      any = true;
    }
  }
  // A list without points leaves the box as it is.
  if (!any) return;
  SetOffset(0.5f * (lower + upper));
  SetSize(upper - lower);
}

void BoxCollision2D::SetSize(const Float2& value) {
  if (!SizeChanged(value, size)) return;
  size = Float2{RaiseSide(value.x), RaiseSide(value.y)};
  RebuildShapes(true, nullptr);
}

template <class Archive>
void BoxCollision2D::Transfer(Archive& archive) {
  const StoredFields before = SaveStoredFields();
  const Float2 oldSize = size;
  CollisionComponent2D::Transfer(archive);
  TransferValueField(size, kSizeField, archive);
  ReadFormerCentre(archive, offset);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      RestoreStoredFields(before);
      size = oldSize;
      ReportStoredCutShort();
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(BoxCollision2D, "BoxCollision2D")
ENGINE_INSTANTIATE_TRANSFERS(BoxCollision2D);

void BoxCollision2D::RegisterClass() { RegisterKind<BoxCollision2D>(kClassIdBoxCollision2D, "BoxCollision2D", &typeInfo); }

// Capsule.

void CapsuleCollision2D::Reset() {
  CollisionComponent2D::Reset();
  size = Float2{DefaultRadius, UnitLimit};
  direction = kCapsuleVertical2D;
}

void CapsuleCollision2D::ValidateSettings() {
  CollisionComponent2D::ValidateSettings();
  size = RepairedSize(size);
  if (direction != kCapsuleVertical2D && direction != kCapsuleHorizontal2D) direction = kCapsuleVertical2D;
}

void CapsuleCollision2D::SetSize(const Float2& value) {
  if (!SizeChanged(value, size)) return;
  size = Float2{RaiseSide(value.x), RaiseSide(value.y)};
  RebuildShapes(true, nullptr);
}

void CapsuleCollision2D::SetDirection(int32_t value) {
  if (value == direction) return;
  direction = value;
  RebuildShapes(true, nullptr);
}

void CapsuleCollision2D::FitToRenderer() {
  AABB bounds;
  if (!GetRendererLocalBounds(GetOwner(), &bounds)) return;
  // Extents are half sizes, so 0.5 by 1 becomes size 1 by 2.
  size = Float2{2.0f * bounds.extent.x, 2.0f * bounds.extent.y};
  offset = Float2{bounds.center.x, bounds.center.y};
  if (bodyShapes.size > 0) RebuildShapes(true, nullptr);
}

void CapsuleCollision2D::CreateShapes(RigidBodyComponent2D* excludedRigidBody) {
  if (!IsOwnerActive2D(*this)) return;
  Matrix44 matrix;
  Body2DCore* body = FindBodyAndShapeMatrix(excludedRigidBody, matrix);
  const float hx = 0.5f * size.x, hy = 0.5f * size.y;
  // The ends of both axes are mapped first and measured afterwards, so w and v already include the
  // matrix's scale and the unit axes its rotation.
  const Float2 left = MapToBody2D(matrix, offset.x - hx, offset.y);
  const Float2 right = MapToBody2D(matrix, offset.x + hx, offset.y);
  const Float2 bottom = MapToBody2D(matrix, offset.x, offset.y - hy);
  const Float2 top = MapToBody2D(matrix, offset.x, offset.y + hy);
  Float2 widthAxis = right - left;
  Float2 heightAxis = top - bottom;
  float w = Length2D(widthAxis);
  float v = Length2D(heightAxis);
  // A vanishing axis is left undivided, which avoids dividing by zero.
  if (w < GeometryEpsilon) {
    w = 0.0f;
  } else {
    widthAxis = (1.0f / w) * widthAxis;
  }
  if (v < GeometryEpsilon) {
    v = 0.0f;
  } else {
    heightAxis = (1.0f / v) * heightAxis;
  }
  const float minimum = static_cast<float>(MinimumShapeSize.bound);
  float r, d;
  Float2 p1, p2, side;
  if (direction != kCapsuleVertical2D) {
    r = 0.5f * v;
    d = v < w ? v : w - minimum;
    p1 = left + (0.5f * d) * widthAxis;
    p2 = right - (0.5f * d) * widthAxis;
    side = r * heightAxis;
  } else {
    // The segment ends sit half of d inside the shape: width 1 and height 3 give r = 0.5, d = 1,
    // endpoints 2 apart and a total height of 3.
    r = 0.5f * w;
    // When the height does not exceed the width, d stops just short of the height, so the
    // endpoints stay minimum apart instead of meeting. Width 2 and height 1 give r = 1 and nearly
    // a circle.
    d = w < v ? w : v - minimum;
    p1 = bottom + (0.5f * d) * heightAxis;
    p2 = top - (0.5f * d) * heightAxis;
    side = r * widthAxis;
  }
  if (r * r < WeldDistanceSquared) {
    shapeBuildState = kShapeBuildNothing2D;
    return;
  }
  CapsuleShape2D capsule;
  capsule.innerPolygon.radius = ShapeSkinRadius;
  capsule.SetEndpoints(r, p1, p2, side);
  CreateBodyShapes(matrix, KindShapeDescription2D(capsule), body, nullptr, 0);
}

template <class Archive>
void CapsuleCollision2D::Transfer(Archive& archive) {
  const StoredFields before = SaveStoredFields();
  const Float2 oldSize = size;
  const int32_t oldDirection = direction;
  CollisionComponent2D::Transfer(archive);
  TransferValueField(size, kSizeField, archive);
  archive.Transfer(direction, kDirectionField);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Size and direction belong to this class, so they are put back separately from the fields the
    // base restores.
    if (StoreCutShort(archive)) {
      RestoreStoredFields(before);
      size = oldSize;
      direction = oldDirection;
      ReportStoredCutShort();
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(CapsuleCollision2D, "CapsuleCollision2D")
ENGINE_INSTANTIATE_TRANSFERS(CapsuleCollision2D);

void CapsuleCollision2D::RegisterClass() {
  RegisterKind<CapsuleCollision2D>(kClassIdCapsuleCollision2D, "CapsuleCollision2D", &typeInfo);
}
