/*
 * Turns sizes and a centre kept in an object's space into physics boxes, spheres and capsules, and
 * keeps a live shape in step with them. The setters store the plain field first and then refresh
 * the shape if there is one; with none, the value waits for CreateShape. The Transfer code here
 * changes fields only, so CompleteSetup is what brings an existing shape up to date after a read.
 * Each collider computes its scaled size in one place from the current world scale, with a minimum
 * that stops it collapsing to zero, and the sphere and capsule bounds use the same results.
 */
#include "physics/colliders/primitive_colliders.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/math/small_value_types.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_math.h"
#include "physics/system/stored_form_checks.h"
#include "platform/physics_sdk/px_actor.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo BoxCollision::typeInfo;
TypeInfo SphereCollision::typeInfo;
TypeInfo CapsuleCollision::typeInfo;

namespace {

// These names are part of the stored form: a named-field archive finds the values by them, so
// renaming one cuts off data already saved. The error reports use them too.
constexpr char kSizeField[] = "size";
// Read only from boxes stored under another version than the current one; BoxCollision::Transfer
// turns the value into a full size.
constexpr char kFormerHalfExtentsField[] = "halfExtents";
constexpr char kCenterField[] = "center";
constexpr char kRadiusField[] = "radius";
constexpr char kHeightField[] = "height";
constexpr char kDirectionField[] = "direction";
constexpr char kNegativeScaleText[] =
    "A box collider with a negative scale or size takes its absolute value; give it a positive one";
constexpr char kFlatRendererText[] =
    "The renderer the box collider was fitted to is flat along an axis: the box is as thin as the minimum";

// An axis other than 0 or 1 reads z, so callers bring the index into 0..2 first.
float Axis(const Float3& v, int32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

bool IsFinite3(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A collider without a transform gets its local centre back unchanged, as if it stood at the
// origin.
Float3 WorldPointOf(const CollisionComponent& collider, const Float3& centre) {
  const TransformComponent* transform = collider.GetTransform();
  return transform != nullptr ? transform->TransformPointToWorld(centre) : centre;
}

// The offset is mapped as a point by the transform, while the orientation takes the world rotation
// alone. The optional turn multiplies on the right, so it acts in the shape's own space before the
// object's rotation; on the left it would turn the shape about the world axes.
PxTransform PoseWithOffset(const TransformComponent& transform, const Float3& offset, const Quat* turn) {
  const Quat rotation = transform.GetWorldRotation();
  return ToPxTransform(transform.TransformPointToWorld(offset), turn != nullptr ? rotation * *turn : rotation);
}

// Stored floats that are not finite are refused for the field (the field keeps its value).
void KeepFiniteOr(float& value, float previous, const CollisionComponent& collider, const char* field) {
  // Catches NaN as well as both infinities. The previous value is the one held before the read, so
  // a bad field costs only itself.
  if (std::isfinite(value)) return;
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(collider.GetObjectId()),
                  "The stored %s of the %s of '%s' is not a finite number; it stays %g", field,
                  collider.GetTypeInfo()->className, collider.GetName(), static_cast<double>(previous));
  value = previous;
}

// One bad component puts back all three, so old and new components are not mixed in one vector.
void KeepFiniteOr(Float3& value, const Float3& previous, const CollisionComponent& collider, const char* field) {
  if (IsFinite3(value)) return;
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(collider.GetObjectId()),
                  "The stored %s of the %s of '%s' is not finite; it keeps its value", field,
                  collider.GetTypeInfo()->className, collider.GetName());
  value = previous;
}

// Hands over the address of x with a count of three, which relies on x, y and z lying next to each
// other in Float3.
template <class Archive>
void TransferFloat3(Float3& value, const char* name, Archive& archive) {
  TransferFloatWords(&value.x, 3, name, kTypeNameFloat3, archive);
}

void ReportCutShort(const CollisionComponent& collider) {
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(collider.GetObjectId()),
                  "The stored %s of '%s' is cut short or damaged; its sizes stay as they were",
                  collider.GetTypeInfo()->className, collider.GetName());
}

template <class T>
void RegisterPrimitive(ClassId classId, const char* name, TypeInfo* storage) {
  TypeRegistry* registry = GetTypeRegistry();
  // Repeated calls do nothing once the class id is known, and neither does a call with no registry
  // or a finalized one.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(classId) != nullptr) return;
  // The base goes first because the registration below names its type info as the parent.
  CollisionComponent::RegisterClass();
  RegisterType(MakeTypeRegistration<T>(classId, name, &CollisionComponent::typeInfo, storage));
}

}  // namespace

// Box.

// ---- CentredCollision ----

void CentredCollision::CompleteSetup(int32_t mode) {
  if (shape_ != nullptr) {
    UpdateScaledGeometry();
    OnTransformChanged(kColliderMovedFlags);
  }
  CollisionComponent::CompleteSetup(mode);
}

PxTransform CentredCollision::GetWorldPoseMatrix(const TransformComponent& transform) const {
  return PoseWithOffset(transform, centre_, nullptr);
}

void CentredCollision::OnTransformChanged(uint32_t flags) { FollowTransformChange(flags); }

Float3 CentredCollision::GetWorldCenter() const { return WorldPointOf(*this, centre_); }

void CentredCollision::SetCenter(const Float3& centre) {
  centre_ = centre;
  // The centre does not enter the geometry, only the pose, so no resize is needed here.
  if (shape_ != nullptr) OnTransformChanged(kColliderMovedFlags);
}

BoxCollision::BoxCollision(MemoryTag memoryTag, int32_t creationMode)
    : CentredCollision(memoryTag, creationMode), negativeScaleWarning_(this), rendererWarning_(this) {
  negativeScaleWarning_.text = kNegativeScaleText;
  rendererWarning_.text = kFlatRendererText;
  SetDefaults();
}

BoxCollision::~BoxCollision() {
  // The warning nodes are members of this object: a queue still linked to one after destruction
  // would point into freed memory.
  negativeScaleWarning_.node.Unlink();
  rendererWarning_.node.Unlink();
}

// Writes the fields only and leaves any live shape as it is.
void BoxCollision::SetDefaults() {
  centre_ = Float3{0.0f, 0.0f, 0.0f};
  size_ = Float3{1.0f, 1.0f, 1.0f};
}

void BoxCollision::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  SetDefaults();
}

void BoxCollision::CleanupBeforeDestroy() {
  negativeScaleWarning_.node.Unlink();
  rendererWarning_.node.Unlink();
  CollisionComponent::CleanupBeforeDestroy();
}

void BoxCollision::DestroyShape() {
  // Both warnings speak of the shape, so they leave the queue with it.
  negativeScaleWarning_.node.Unlink();
  rendererWarning_.node.Unlink();
  CollisionComponent::DestroyShape();
}

// Works on each axis separately and drops the sign: scale 2 with size -3 gives -6, halved to -3,
// so the half extent is 3.
PxVec3 BoxCollision::ComputeHalfExtents(const Float3& scale) const {
  float h[3] = {scale.x * size_.x, scale.y * size_.y, scale.z * size_.z};
  for (float& value : h) {
    value = std::fabs(value * 0.5f);
    // The negated test also sends NaN to the minimum, since a comparison with NaN is false;
    // written as value <= threshold it would let NaN through to the kit.
    if (!(value > kBoxHalfExtentThreshold)) value = kBoxHalfExtentMinimum;
  }
  return PxVec3(h[0], h[1], h[2]);
}

// Repeats the products with their signs kept, because the const overload it returns has already
// lost them and could not tell a negative box from a positive one.
PxVec3 BoxCollision::ComputeHalfExtents() {
  const Float3 scale = GetColliderWorldScale(*this);
  float h[3] = {scale.x * size_.x, scale.y * size_.y, scale.z * size_.z};
  for (float& value : h) value = value * 0.5f;
  // The old warning comes off first, so a box that has turned positive since the last call no
  // longer has one waiting.
  negativeScaleWarning_.node.Unlink();
  // The test is on the product of scale and size, so two negatives cancel: scale -1 with size -1
  // gives a half extent of 0.5 and no warning.
  if (shape_ != nullptr && (h[0] < 0.0f || h[1] < 0.0f || h[2] < 0.0f)) {
    if (Physics3DSystem* system = GetPhysics3DSystem()) system->QueuePendingWarning(negativeScaleWarning_);
  }
  return ComputeHalfExtents(scale);
}

void BoxCollision::CreateShape(RigidBodyComponent* excludedBody) {
  // The base version is called by name to pass over BoxCollision::DestroyShape, which would also
  // drop a queued flat-renderer warning; a rebuild thus keeps it.
  CollisionComponent::DestroyShape();
  CreateShapeFromGeometry(PxBoxGeometry(ComputeHalfExtents()), excludedBody);
  // The warning is queued only while a shape exists: ask again now that it does.
  if (shape_ != nullptr) ComputeHalfExtents();
}

void BoxCollision::UpdateScaledGeometry() {
  // A placeholder that getBoxGeometry fills in; the call returns false when the shape is not a
  // box, and the geometry is then left alone.
  PxBoxGeometry box(PxVec3(0, 0, 0));
  if (shape_ == nullptr || !shape_->getBoxGeometry(box)) return;
  box.halfExtents = ComputeHalfExtents();
  shape_->setGeometry(box);
}

void BoxCollision::SetSize(const Float3& size) {
  // Compares exactly, so setting the same size again costs neither a geometry update nor a mass
  // update.
  if (size.x == size_.x && size.y == size_.y && size.z == size_.z) return;
  size_ = size;
  if (shape_ == nullptr) return;
  UpdateScaledGeometry();
  // A new size changes the volume, so the attached body's mass has to be worked out again after
  // the geometry is set.
  UpdateAttachedBodyMass();
}

void BoxCollision::FitToRenderer() {
  AABB bounds{};
  Entity* owner = GetOwner();
  if (owner == nullptr || !GetRendererLocalBounds(owner, &bounds)) {
    SetDefaults();
    if (shape_ != nullptr) OnTransformChanged(kColliderMovedFlags);
    return;
  }
  // Bounds hold half sizes: an extent of 0.5 becomes a size of 1.
  size_ = bounds.extent * 2.0f;
  centre_ = bounds.center;
  if (shape_ != nullptr) {
    UpdateScaledGeometry();
    OnTransformChanged(kColliderMovedFlags);
  }
  // A warning left from an earlier fit is removed before the new bounds are judged, so it cannot
  // outlast a renderer that is no longer flat.
  rendererWarning_.node.Unlink();
  const bool flat = bounds.extent.x <= 0.0f || bounds.extent.y <= 0.0f || bounds.extent.z <= 0.0f;
  if (shape_ != nullptr && flat) {
    if (Physics3DSystem* system = GetPhysics3DSystem()) system->QueuePendingWarning(rendererWarning_);
  }
}

template <class Archive>
void BoxCollision::Transfer(Archive& archive) {
  CollisionComponent::Transfer(archive);
  // Copies from before the read, to go back to if the data proves damaged.
  const Float3 size = size_;
  const Float3 centre = centre_;
  bool readSize = true;
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (!archive.IsStoredVersion(kTransferVersion)) {
      // Older boxes stored half extents.
      readSize = false;
      // Starts from half the current size, so if the archive leaves the value untouched, doubling
      // it gives the same size back. A stored half extent of 0.5 becomes a size of 1.
      Float3 half = size_ * 0.5f;
      TransferFloat3(half, kFormerHalfExtentsField, archive);
      size_ = half * 2.0f;
    }
  }
  if (readSize) TransferFloat3(size_, kSizeField, archive);
  TransferFloat3(centre_, kCenterField, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Data that is cut short undoes every field at once, even those that read well, and skips the
    // finite checks. Complete data is judged field by field below.
    if (StoreCutShort(archive)) {
      size_ = size;
      centre_ = centre;
      ReportCutShort(*this);
      return;
    }
    KeepFiniteOr(size_, size, *this, kSizeField);
    KeepFiniteOr(centre_, centre, *this, kCenterField);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(BoxCollision, "BoxCollision")
ENGINE_INSTANTIATE_TRANSFERS(BoxCollision);

void BoxCollision::RegisterClass() { RegisterPrimitive<BoxCollision>(kClassIdBoxCollision, "BoxCollision", &typeInfo); }

// Sphere.

SphereCollision::SphereCollision(MemoryTag memoryTag, int32_t creationMode) : CentredCollision(memoryTag, creationMode) {
  SetDefaults();
}

void SphereCollision::SetDefaults() {
  radius_ = kDefaultColliderRadius;
  centre_ = Float3{0.0f, 0.0f, 0.0f};
}

void SphereCollision::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  SetDefaults();
}

float SphereCollision::ComputeScaledRadius() const { return ComputeScaledRadius(GetColliderWorldScale(*this)); }

// A sphere cannot stretch, so the axis with the largest absolute scale sets the whole radius:
// radius 0.5 under scale (1, -3, 2) gives 1.5.
float SphereCollision::ComputeScaledRadius(const Float3& scale) const {
  const float largest = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  return RaiseToMinimumExtent(std::fabs(radius_ * largest));
}

void SphereCollision::CreateShape(RigidBodyComponent* excludedBody) {
  CollisionComponent::DestroyShape();
  CreateShapeFromGeometry(PxSphereGeometry(ComputeScaledRadius()), excludedBody);
}

void SphereCollision::UpdateScaledGeometry() {
  PxSphereGeometry sphere(0.0f);
  // False from getSphereGeometry means the shape is of another kind, and it is left as it is.
  if (shape_ == nullptr || !shape_->getSphereGeometry(sphere)) return;
  sphere.radius = ComputeScaledRadius();
  shape_->setGeometry(sphere);
}

void SphereCollision::GetWorldBounds(Float3& centre, Float3& extents) const {
  if (shape_ == nullptr) {
    CollisionComponent::GetWorldBounds(centre, extents);
    return;
  }
  // Rotation does not change a sphere's bounds, so the scaled radius serves as the half size on
  // all three axes.
  const float r = ComputeScaledRadius();
  centre = WorldPointOf(*this, centre_);
  extents = Float3{r, r, r};
}

void SphereCollision::SetRadius(float radius) {
  if (radius == radius_) return;
  radius_ = radius;
  if (shape_ == nullptr) return;
  UpdateScaledGeometry();
  UpdateAttachedBodyMass();
}

void SphereCollision::FitToRenderer() {
  AABB bounds{};
  Entity* owner = GetOwner();
  if (owner == nullptr || !GetRendererLocalBounds(owner, &bounds)) {
    SetDefaults();
  } else {
    // Takes the longest half size, so the sphere reaches the farthest faces of the bounds but not
    // their corners: extents (1, 2, 0.5) give radius 2.
    radius_ = std::max({bounds.extent.x, bounds.extent.y, bounds.extent.z});
    centre_ = bounds.center;
  }
  // Runs for the defaults as well as for fitted values, since both change the radius and the
  // centre.
  if (shape_ != nullptr) {
    UpdateScaledGeometry();
    OnTransformChanged(kColliderMovedFlags);
  }
}

template <class Archive>
void SphereCollision::Transfer(Archive& archive) {
  CollisionComponent::Transfer(archive);
  const float radius = radius_;
  const Float3 centre = centre_;
  archive.Transfer(radius_, kRadiusField);
  TransferFloat3(centre_, kCenterField, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      radius_ = radius;
      centre_ = centre;
      ReportCutShort(*this);
      return;
    }
    KeepFiniteOr(radius_, radius, *this, kRadiusField);
    KeepFiniteOr(centre_, centre, *this, kCenterField);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SphereCollision, "SphereCollision")
ENGINE_INSTANTIATE_TRANSFERS(SphereCollision);

void SphereCollision::RegisterClass() {
  RegisterPrimitive<SphereCollision>(kClassIdSphereCollision, "SphereCollision", &typeInfo);
}

// Capsule.

CapsuleCollision::CapsuleCollision(MemoryTag memoryTag, int32_t creationMode)
    : CentredCollision(memoryTag, creationMode) {
  SetDefaults();
}

void CapsuleCollision::SetDefaults() {
  radius_ = kDefaultColliderRadius;
  height_ = 1.0f;
  direction_ = kCapsuleDirectionY;
  centre_ = Float3{0.0f, 0.0f, 0.0f};
}

void CapsuleCollision::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  SetDefaults();
}

void CapsuleCollision::ComputeScaledSize(float& radius, float& halfHeight) const {
  ComputeScaledSize(GetColliderWorldScale(*this), radius, halfHeight);
}

// The height counts the round ends, while the kit wants half of the straight part only. Along y,
// with height 2, radius 0.5 and scale (1, 3, 2), the full length is 6, the radius 0.5 * 2 = 1, the
// straight part 6 - 2 = 4 and the half height 2.
void CapsuleCollision::ComputeScaledSize(const Float3& scale, float& radius, float& halfHeight) const {
  const int32_t d = direction_ >= 0 && direction_ <= 2 ? direction_ : kCapsuleDirectionY;
  const float along = RaiseToMinimumExtent(std::fabs(height_ * Axis(scale, d)));
  // The two axes across the capsule follow by wrapping round: for d = 1 they are 2 and 0. The
  // larger scale wins, because the cross-section must stay a circle.
  const float r = radius_ * std::max(std::fabs(Axis(scale, (d + 1) % 3)), std::fabs(Axis(scale, (d + 2) % 3)));
  const float cylinder = along - 2.0f * r;
  radius = RaiseToMinimumExtent(r);
  // A capsule wider than it is long has a negative straight part: length 1 with radius 1 gives -1.
  // It is raised to the minimum, which leaves nearly a sphere whose true length exceeds the height
  // asked for.
  halfHeight = RaiseToMinimumExtent(cylinder) * 0.5f;
}

// Quarter turns from the kit's x axis, with w last: s is both the sine and the cosine of 45
// degrees. The turn about z takes x to y; the one about y takes x to minus z, which serves as well
// because a capsule is the same from both ends.
Quat CapsuleCollision::DirectionRotation(int32_t direction) {
  const float s = std::sqrt(0.5f);
  if (direction == kCapsuleDirectionY) return Quat{0.0f, 0.0f, s, s};
  if (direction == kCapsuleDirectionZ) return Quat{0.0f, s, 0.0f, s};
  return Quat{0.0f, 0.0f, 0.0f, 1.0f};
}

void CapsuleCollision::CreateShape(RigidBodyComponent* excludedBody) {
  CollisionComponent::DestroyShape();
  float radius = 0.0f;
  float halfHeight = 0.0f;
  ComputeScaledSize(radius, halfHeight);
  CreateShapeFromGeometry(PxCapsuleGeometry(radius, halfHeight), excludedBody);
}

void CapsuleCollision::UpdateScaledGeometry() {
  PxCapsuleGeometry capsule(0.0f, 0.0f);
  if (shape_ == nullptr || !shape_->getCapsuleGeometry(capsule)) return;
  ComputeScaledSize(capsule.radius, capsule.halfHeight);
  shape_->setGeometry(capsule);
}

PxTransform CapsuleCollision::GetWorldPoseMatrix(const TransformComponent& transform) const {
  // The turn belongs to the pose and not to the geometry, so a change of direction needs the pose
  // refreshed too.
  const Quat turn = DirectionRotation(direction_);
  return PoseWithOffset(transform, centre_, &turn);
}

void CapsuleCollision::GetWorldBounds(Float3& centre, Float3& extents) const {
  const TransformComponent* transform = GetTransform();
  // The base answers when there is no shape, and also when there is no transform to supply a
  // rotation.
  if (shape_ == nullptr || transform == nullptr) {
    CollisionComponent::GetWorldBounds(centre, extents);
    return;
  }
  float radius = 0.0f;
  float halfHeight = 0.0f;
  ComputeScaledSize(radius, halfHeight);
  // Half of the straight part as a vector along the capsule's direction; its rotated components
  // show how far the end centres reach on each world axis.
  Float3 axis{0.0f, 0.0f, 0.0f};
  const int32_t d = direction_ >= 0 && direction_ <= 2 ? direction_ : kCapsuleDirectionY;
  (d == 0 ? axis.x : (d == 1 ? axis.y : axis.z)) = halfHeight;
  const Float3 scale = GetColliderWorldScale(*this);
  // The transform's sign flips turn the half axis as they turn the object.
  axis = Float3{scale.x < 0 ? -axis.x : axis.x, scale.y < 0 ? -axis.y : axis.y, scale.z < 0 ? -axis.z : axis.z};
  const Float3 world = QuaternionRotateVector(transform->GetWorldRotation(), axis);
  centre = WorldPointOf(*this, centre_);
  // The round ends add the radius on every axis. With half height 2 and radius 1, a y capsule
  // turned a quarter about z has half sizes (3, 1, 1).
  extents = Float3{std::fabs(world.x) + radius, std::fabs(world.y) + radius, std::fabs(world.z) + radius};
}

void CapsuleCollision::SetRadius(float radius) {
  if (radius == radius_) return;
  radius_ = radius;
  if (shape_ == nullptr) return;
  UpdateScaledGeometry();
  UpdateAttachedBodyMass();
}

void CapsuleCollision::SetHeight(float height) {
  if (height == height_) return;
  height_ = height;
  if (shape_ == nullptr) return;
  UpdateScaledGeometry();
  UpdateAttachedBodyMass();
}

void CapsuleCollision::SetDirection(int32_t direction) {
  // Refused before anything is stored, so direction_ stays within 0..2 for the size and pose code.
  if (direction < kCapsuleDirectionX || direction > kCapsuleDirectionZ) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A capsule's direction is 0 (x), 1 (y) or 2 (z), not %d; it stays %d", static_cast<int>(direction),
                    static_cast<int>(direction_));
    return;
  }
  direction_ = direction;
  if (shape_ != nullptr) {
    // The direction also picks which scale axes feed the height and the radius, so under uneven
    // scale the geometry changes along with the pose.
    UpdateScaledGeometry();
    OnTransformChanged(kColliderChangedFlag);
  }
}

void CapsuleCollision::FitToRenderer() {
  AABB bounds{};
  Entity* owner = GetOwner();
  if (owner == nullptr || !GetRendererLocalBounds(owner, &bounds)) {
    SetDefaults();
  } else {
    // The capsule is stood along y whichever side is longest. Extents (0.5, 1, 0.25) give radius
    // 0.5 and height 2, the height being a full length and the radius a half width.
    radius_ = std::max(bounds.extent.x, bounds.extent.z);
    height_ = 2.0f * bounds.extent.y;
    centre_ = bounds.center;
    direction_ = kCapsuleDirectionY;
  }
  if (shape_ != nullptr) {
    UpdateScaledGeometry();
    OnTransformChanged(kColliderMovedFlags);
  }
}

void CapsuleCollision::CompleteSetup(int32_t mode) {
  if (shape_ != nullptr) {
    UpdateScaledGeometry();
    OnTransformChanged(kColliderMovedFlags);
    OnTransformChanged(kColliderChangedFlag);
  }
  // Goes straight to CollisionComponent: the steps of CentredCollision::CompleteSetup are already
  // done above, and calling it would repeat them.
  CollisionComponent::CompleteSetup(mode);
}

template <class Archive>
void CapsuleCollision::Transfer(Archive& archive) {
  CollisionComponent::Transfer(archive);
  const float radius = radius_;
  const float height = height_;
  const int32_t direction = direction_;
  const Float3 centre = centre_;
  archive.Transfer(radius_, kRadiusField);
  archive.Transfer(height_, kHeightField);
  archive.Transfer(direction_, kDirectionField);
  TransferFloat3(centre_, kCenterField, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      radius_ = radius;
      height_ = height;
      direction_ = direction;
      centre_ = centre;
      ReportCutShort(*this);
      return;
    }
    KeepFiniteOr(radius_, radius, *this, kRadiusField);
    KeepFiniteOr(height_, height, *this, kHeightField);
    KeepFiniteOr(centre_, centre, *this, kCenterField);
    // An integer has no finite check, so the range is tested here instead; the direction goes back
    // to its earlier value while the other fields just read are kept.
    if (direction_ < kCapsuleDirectionX || direction_ > kCapsuleDirectionZ) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The stored direction %d of the capsule of '%s' is not 0, 1 or 2; it stays %d",
                      static_cast<int>(direction_), GetName(), static_cast<int>(direction));
      direction_ = direction;
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(CapsuleCollision, "CapsuleCollision")
ENGINE_INSTANTIATE_TRANSFERS(CapsuleCollision);

void CapsuleCollision::RegisterClass() {
  RegisterPrimitive<CapsuleCollision>(kClassIdCapsuleCollision, "CapsuleCollision", &typeInfo);
}
