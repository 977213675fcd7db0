// World-space queries and setters of transforms. Nothing is cached: every query walks the node's
// parent chain in its hierarchy and composes the local poses. Negative scales mirror: an ancestor
// with an odd number of negative components reflects its child frame, so accumulated rotations are
// conjugated with mirror(S, q) before R(c) is applied, and directions take the ancestors' signs.
#include <cmath>

#include "foundation/math/quaternion.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_hierarchy.h"

namespace {

// Guarded reciprocal of a scale component.
constexpr float kReciprocalEpsilon = 1e-15f;
// A zero scale has no reciprocal, so it is treated as 1: converting into such a space leaves that
// axis undivided instead of making infinities. A component of 2 gives 0.5, one of 0 gives 1.
constexpr float kReciprocalSubstitute = 1.0f;
// Squared axis lengths at or below this rotate nothing.
constexpr float kAxisLengthThreshold = 1e-12f;
// Angles are radians; quaternions take the half angle.
constexpr float kHalfAngleFactor = 0.5f;

inline Float3 Xyz(const Float4& v) { return {v.x, v.y, v.z}; }
// Poses store positions and scales in four lanes; the conversions here write the unused fourth
// lane as 0.
inline Float4 WithZeroLane(const Float3& v) { return {v.x, v.y, v.z, 0.0f}; }
inline Float3 Multiply(const Float3& a, const Float4& s) { return {a.x * s.x, a.y * s.y, a.z * s.z}; }

inline float GuardedReciprocal(float s) {
  return 1.0f / (std::fabs(s) < kReciprocalEpsilon ? kReciprocalSubstitute : s);
}
inline Float3 ReciprocalScale(const Float4& s) {
  return {GuardedReciprocal(s.x), GuardedReciprocal(s.y), GuardedReciprocal(s.z)};
}

// Tests the sign bit, so -0.0 counts as negative and the result is never 0. A zero scale therefore
// cannot wipe out a direction or a rotation component.
inline float Sign(float value) { return std::signbit(value) ? -1.0f : 1.0f; }
inline Float3 SignOf(const Float4& s) { return {Sign(s.x), Sign(s.y), Sign(s.z)}; }
inline Float3 Multiply(const Float3& a, const Float3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// Each vector component takes the signs of the other two axes; mirroring twice restores q.
inline Quat Mirror(const Float4& s, const Quat& q) {
  // Only signs are used, so the quaternion keeps its length. With scale (-1, 1, 1), (x, y, z, w)
  // becomes (x, -y, -z, w): a turn about the mirrored axis stays, turns about the other two
  // reverse. With three negative components the signs cancel and q is unchanged.
  const float sx = Sign(s.x), sy = Sign(s.y), sz = Sign(s.z);
  return {q.x * sy * sz, q.y * sx * sz, q.z * sx * sy, q.w};
}

// R(pose)(S(pose) p) + T(pose) through the rotation-scale columns: the columns do not depend on p,
// so the walk's dependency chain per level is one multiply-add per column.
inline Float3 PlacePoint(const NodePose& pose, const Float3& p) {
  // Expects a unit quaternion; nothing is normalized here. Scale comes first, then rotation, then
  // translation: with scale (2, 1, 1), a quarter turn about z and position (5, 0, 0), the point
  // (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), then (5, 2, 0).
  const Quat& q = pose.rotation;
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  const float sx = pose.scale.x * p.x, sy = pose.scale.y * p.y, sz = pose.scale.z * p.z;
  return {(1.0f - (yy + zz)) * sx + (xy - wz) * sy + (xz + wy) * sz + pose.position.x,
          (xy + wz) * sx + (1.0f - (xx + zz)) * sy + (yz - wx) * sz + pose.position.y,
          (xz - wy) * sx + (yz + wx) * sy + (1.0f - (xx + yy)) * sz + pose.position.z};
}

// R(i)S(i): the rotation matrix with its columns multiplied by the scale.
Matrix33 RotationScaleMatrix(const NodePose& pose) {
  Matrix33 m;
  QuaternionToMatrix3x3(pose.rotation, m);
  m.ScaleColumns(Xyz(pose.scale));
  return m;
}

// S(i)^-1 R(i)^T: the transposed rotation with its rows divided by the scale.
Matrix33 InverseRotationScaleMatrix(const NodePose& pose) {
  Matrix33 m;
  QuaternionToMatrix3x3(QuaternionConjugate(pose.rotation), m);
  const Float3 r = ReciprocalScale(pose.scale);
  // The matrix is stored column by column, so row 0 is m[0], m[3] and m[6], and each pass scales
  // one entry of every row. Scaling the columns instead would give R^T S^-1, which is wrong for
  // uneven scales.
  for (int column = 0; column < 3; ++column) {
    m.m[column * 3 + 0] *= r.x;
    m.m[column * 3 + 1] *= r.y;
    m.m[column * 3 + 2] *= r.z;
  }
  return m;
}

// a x b as a new matrix.
Matrix33 Product(const Matrix33& a, const Matrix33& b) {
  // Works on a copy, so callers may assign the result to one of the operands, as in m = Product(x,
  // m).
  Matrix33 result = a;
  result.MultiplyAssign(b);
  return result;
}

// A node and its ancestors, node 0 last, for the walks that must start at the root. Deep paths take
// temporary memory; without it each entry is found by walking up from the start node again, which
// costs time but gives the same answers.
class AncestorPath {
 public:
  // Walks the chain twice: once to count, once to fill. Up to 64 nodes fit in the object itself; a
  // path of 65 or more asks for temporary memory.
  AncestorPath(const TransformHierarchy* h, int32_t index) : h_(h), start_(index), nodes_(inline_), count_(0) {
    for (int32_t c = index; c != -1; c = h->parentIndices[c]) ++count_;
    if (count_ > kInlineNodes) {
      nodes_ = static_cast<int32_t*>(AllocateTagged(count_ * sizeof(int32_t), 4, kMemoryTagThreadTemp,
                                                    kAllocateNoFailureReport, __FILE__, __LINE__));
      // count_ is already right at this point, so Size() holds even when the memory was refused,
      // and operator[] finds the entries by walking.
      if (nodes_ == nullptr) return;
    }
    size_t i = 0;
    for (int32_t c = index; c != -1; c = h->parentIndices[c]) nodes_[i++] = c;
  }
  ~AncestorPath() {
    if (nodes_ != inline_ && nodes_ != nullptr) FreeTagged(nodes_, kMemoryTagThreadTemp);
  }
  // nodes_ may point into this object's own array or own an allocation. A copy would point into
  // the other object or free the same memory twice.
  AncestorPath(const AncestorPath&) = delete;
  AncestorPath& operator=(const AncestorPath&) = delete;

  size_t Size() const { return count_; }
  // 0 is the start node; Size() - 1 is node 0.
  int32_t operator[](size_t i) const {
    if (nodes_ != nullptr) return nodes_[i];
    // Entry 3 is reached by three steps up from the start node. A full pass over 100 nodes then
    // costs 0 + 1 + ... + 99 = 4950 steps instead of 100 reads.
    int32_t c = start_;
    for (; i != 0; --i) c = h_->parentIndices[c];
    return c;
  }

 private:
  static constexpr size_t kInlineNodes = 64;
  // Borrowed, not owned. The parent links must stay as they are while the path is in use, since
  // the fallback reads them again.
  const TransformHierarchy* h_;
  int32_t start_;
  int32_t inline_[kInlineNodes];
  int32_t* nodes_;  // null when the temporary memory was refused
  size_t count_;
};

// The conversions into the space of index's parent, from the root down.
void ToParentSpace(const TransformHierarchy* h, int32_t index, Float3* position, Quat* rotation) {
  // Either pointer may be null, and that part is then skipped. The node's own pose is not
  // involved, only those of its ancestors, so the result can be stored as the node's local value.
  const int32_t parent = h->parentIndices[index];
  // For a root, parent space is world space, and the values stay as they came.
  if (parent == -1) return;
  const AncestorPath path(h, parent);
  // The outermost transform was applied last, so it must be undone first; the path holds the root
  // at its end. The test-then-decrement form visits 2, 1, 0 for three nodes and does not enter the
  // loop for zero.
  for (size_t i = path.Size(); i-- > 0;) {
    const NodePose& pose = h->poses[path[i]];
    // Undoes PlacePoint in reverse: subtract the position, turn back, divide by the scale. Under a
    // parent at (10, 0, 0) with scale 2, world (14, 0, 0) becomes (4, 0, 0) and then (2, 0, 0).
    if (position != nullptr) {
      const Float3 unrotated =
          QuaternionRotateVector(QuaternionConjugate(pose.rotation), *position - Xyz(pose.position));
      *position = Multiply(unrotated, ReciprocalScale(pose.scale));
    }
    // Inverts the step q = R * Mirror(S, q) of GetWorldRotation. The rotation is taken off first
    // and the mirror applied after, and since Mirror is its own inverse, the same function serves
    // both ways.
    if (rotation != nullptr) *rotation = Mirror(pose.scale, QuaternionConjugate(pose.rotation) * *rotation);
  }
}

}  // namespace

Float3 TransformHierarchy::GetWorldPosition(const TransformHierarchy* h, int32_t index) {
  const NodePose* poses = h->poses;
  const int32_t* parents = h->parentIndices;
  // Starts with the stored position, which is already in the parent's space. The node's own
  // rotation and scale do not affect where its origin lies.
  Float3 p = Xyz(poses[index].position);
  for (int32_t c = parents[index]; c != -1; c = parents[c]) p = PlacePoint(poses[c], p);
  return p;
}

Quat TransformHierarchy::GetWorldRotation(const TransformHierarchy* h, int32_t index) {
  Quat q = h->poses[index].rotation;
  for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
    const NodePose& pose = h->poses[c];
    // An ancestor's scale enters by its signs alone; how large it is does not matter for the
    // rotation.
    q = pose.rotation * Mirror(pose.scale, q);
  }
  return q;
}

void TransformHierarchy::GetWorldPositionAndRotation(const TransformHierarchy* h, int32_t index, Float3* position,
                                                     Quat* rotation) {
  // Gives the same values as the two separate queries while walking the parent chain once.
  Float3 p = Xyz(h->poses[index].position);
  Quat q = h->poses[index].rotation;
  for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
    const NodePose& pose = h->poses[c];
    p = PlacePoint(pose, p);
    q = pose.rotation * Mirror(pose.scale, q);
  }
  *position = p;
  *rotation = q;
}

Matrix33 TransformHierarchy::GetWorldScaleMatrix(const TransformHierarchy* h, int32_t index,
                                                 const Quat& worldRotation) {
  // Multiplies the rotation-scale matrices from the node up to the root, then takes the given
  // world rotation off on the left. What remains is the scale in the node's own axes.
  // worldRotation should be this node's own, as GetWorldRotation gives it, or rotation stays in
  // the result.
  Matrix33 m = RotationScaleMatrix(h->poses[index]);
  for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
    m = Product(RotationScaleMatrix(h->poses[c]), m);
  }
  Matrix33 inverseRotation;
  QuaternionToMatrix3x3(QuaternionConjugate(worldRotation), inverseRotation);
  return Product(inverseRotation, m);
}

Matrix33 TransformHierarchy::GetWorldRotationScaleMatrix(const TransformHierarchy* h, int32_t index) {
  return GetWorldScaleMatrix(h, index, GetWorldRotation(h, index));
}

Float3 TransformHierarchy::GetWorldScaleDiagonal(const TransformHierarchy* h, int32_t index) {
  // Keeps just the diagonal. Under a parent scaled (2, 1, 1), a child turned a quarter about z
  // gives (1, 2, 1). Turned by 45 degrees it gives (1.5, 1.5, 1), and the shear in the other
  // entries is dropped.
  const Matrix33 m = GetWorldRotationScaleMatrix(h, index);
  return {m.Get(0, 0), m.Get(1, 1), m.Get(2, 2)};
}

Matrix44 TransformHierarchy::GetLocalToWorldMatrix(const TransformHierarchy* h, int32_t index) {
  const NodePose& own = h->poses[index];
  Matrix44 m;
  m.SetTRS(Xyz(own.position), own.rotation, Xyz(own.scale));
  for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
    const NodePose& pose = h->poses[c];
    Matrix44 level;
    level.SetTRS(Xyz(pose.position), pose.rotation, Xyz(pose.scale));
    // Each ancestor is multiplied on the left, so a point passes through the node's own matrix
    // first. The result overwrites the operand m.
    MultiplyAffineMatrices(level, m, m);
  }
  return m;
}

Matrix44 TransformHierarchy::GetWorldToLocalMatrix(const TransformHierarchy* h, int32_t index) {
  Matrix44 m;
  m.SetIdentity();
  // The inverse of root * ... * own is own^-1 * ... * root^-1. Walking upwards and multiplying on
  // the right builds exactly that order, so no AncestorPath is needed here.
  for (int32_t c = index; c != -1; c = h->parentIndices[c]) {
    const NodePose& pose = h->poses[c];
    const Matrix33 inverse = InverseRotationScaleMatrix(pose);
    // The inverse of R S p + T is M p - M T with M = S^-1 R^T, hence the negated translation. With
    // position (4, 0, 0) and scale 2, t is 2 and x = 6 goes to 3 - 2 = 1.
    const Float3 t = inverse.MultiplyVector3(Xyz(pose.position));
    Matrix44 level;
    level.FromMatrix3x3(inverse);
    level.m[12] = -t.x;
    level.m[13] = -t.y;
    level.m[14] = -t.z;
    MultiplyAffineMatrices(m, level, m);
  }
  return m;
}

Matrix44 TransformHierarchy::GetLocalToWorldMatrixNoScale(const TransformHierarchy* h, int32_t index) {
  Float3 position;
  Quat rotation;
  // The ancestors' scales still act on the position; only the axes of the matrix stay unscaled. It
  // is therefore not the scaled matrix with its columns normalized where ancestors mirror or
  // shear.
  GetWorldPositionAndRotation(h, index, &position, &rotation);
  Matrix44 m;
  m.SetTR(position, rotation);
  return m;
}

Matrix44 TransformHierarchy::GetWorldToLocalMatrixNoScale(const TransformHierarchy* h, int32_t index) {
  Float3 position;
  Quat rotation;
  GetWorldPositionAndRotation(h, index, &position, &rotation);
  Matrix44 m;
  // Inverts the same position and rotation that GetLocalToWorldMatrixNoScale uses, so the two
  // matrices undo each other.
  m.SetInverseTR(position, rotation);
  return m;
}

Float3 TransformHierarchy::TransformPointToWorld(const TransformHierarchy* h, int32_t index, const Float3& point) {
  Float3 v = point;
  // Begins at the node itself, so its own scale and rotation count. For the point (0, 0, 0) this
  // equals GetWorldPosition.
  for (int32_t c = index; c != -1; c = h->parentIndices[c]) v = PlacePoint(h->poses[c], v);
  return v;
}

Float3 TransformHierarchy::TransformVectorToWorld(const TransformHierarchy* h, int32_t index, const Float3& vector) {
  Float3 v = vector;
  // Like a point but without the positions: moving the node or an ancestor does not change the
  // result, while scaling one does.
  for (int32_t c = index; c != -1; c = h->parentIndices[c]) {
    const NodePose& pose = h->poses[c];
    v = QuaternionRotateVector(pose.rotation, Multiply(v, pose.scale));
  }
  return v;
}

Float3 TransformHierarchy::TransformPointToLocal(const TransformHierarchy* h, int32_t index, const Float3& point) {
  // The path includes the node itself, unlike in ToParentSpace, because the result is wanted in
  // the node's own space rather than its parent's.
  const AncestorPath path(h, index);
  Float3 v = point;
  for (size_t i = path.Size(); i-- > 0;) {
    const NodePose& pose = h->poses[path[i]];
    // The order must mirror PlacePoint: position off, rotation back, then the scale. An axis with
    // zero scale has lost its coordinate, and the substitute 1 just keeps the result finite.
    v = Multiply(QuaternionRotateVector(QuaternionConjugate(pose.rotation), v - Xyz(pose.position)),
                 ReciprocalScale(pose.scale));
  }
  return v;
}

Float3 TransformHierarchy::TransformVectorToLocal(const TransformHierarchy* h, int32_t index, const Float3& vector) {
  const AncestorPath path(h, index);
  Float3 v = vector;
  for (size_t i = path.Size(); i-- > 0;) {
    const NodePose& pose = h->poses[path[i]];
    // No position is subtracted, since a vector is a difference of two points and the positions
    // cancel.
    v = Multiply(QuaternionRotateVector(QuaternionConjugate(pose.rotation), v), ReciprocalScale(pose.scale));
  }
  return v;
}

Float3 TransformHierarchy::RotateDirectionToWorld(const TransformHierarchy* h, int32_t index, const Float3& direction) {
  // The node's own scale never flips its directions.
  Float3 v = QuaternionRotateVector(h->poses[index].rotation, direction);
  // Each ancestor applies the signs of its scale before its rotation. Sign flips and unit
  // rotations keep the length, so a unit direction stays a unit direction however large the scales
  // are.
  for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
    const NodePose& pose = h->poses[c];
    v = QuaternionRotateVector(pose.rotation, Multiply(SignOf(pose.scale), v));
  }
  return v;
}

Float3 TransformHierarchy::RotateDirectionToLocal(const TransformHierarchy* h, int32_t index, const Float3& direction) {
  Float3 v = direction;
  const int32_t parent = h->parentIndices[index];
  // Undoes RotateDirectionToWorld from the root down to the parent. The signs come after the
  // inverse rotation here, and a sign is its own reciprocal, so no division is needed. A root
  // skips the loop and just takes off its own rotation.
  if (parent != -1) {
    const AncestorPath path(h, parent);
    for (size_t i = path.Size(); i-- > 0;) {
      const NodePose& pose = h->poses[path[i]];
      v = Multiply(SignOf(pose.scale), QuaternionRotateVector(QuaternionConjugate(pose.rotation), v));
    }
  }
  return QuaternionRotateVector(QuaternionConjugate(h->poses[index].rotation), v);
}

bool TransformHierarchy::SetWorldPosition(TransformHierarchy* h, int32_t index, const Float3& position) {
  Float3 local = position;
  ToParentSpace(h, index, &local, nullptr);
  Float4& stored = h->poses[index].position;
  // Compares exactly, so the smallest difference counts, while -0.0 equals 0.0. A NaN component
  // differs from everything, itself included, and reports a change each time.
  const bool changed = stored.x != local.x || stored.y != local.y || stored.z != local.z;
  stored = WithZeroLane(local);
  // Only the systems interested in positions are marked, and only on a change. Telling the Entity
  // is left to the caller, which gets the result for that purpose.
  if (changed) MarkSystemsChanged(h, index, h->positionSystems);
  return changed;
}

Quat TransformHierarchy::WorldRotationToParentSpace(const TransformHierarchy* h, int32_t index, const Quat& rotation) {
  Quat q = rotation;
  // Converts without writing; the setters pass the result to SetLocalRotation, which does the
  // storing and the change test.
  ToParentSpace(h, index, nullptr, &q);
  return q;
}

void TransformHierarchy::WorldPoseToParentSpace(const TransformHierarchy* h, int32_t index, Float3* position,
                                                Quat* rotation) {
  ToParentSpace(h, index, position, rotation);
}

bool TransformHierarchy::SetWorldPoseKeepingScale(TransformHierarchy* h, int32_t index, const Float3& worldPosition,
                                                  const Quat& worldRotation, const Matrix33& worldScaleMatrix) {
  Float3 position = worldPosition;
  Quat rotation = worldRotation;
  // Position and rotation are stored before the scale is worked out, because the scale below is
  // measured against the local rotation that has been stored.
  ToParentSpace(h, index, &position, &rotation);
  const bool poseChanged = SetLocalPositionAndRotation(h, index, WithZeroLane(position), rotation);

  Matrix33 m;
  // Rotation times scale matrix gives back the full world rotation-scale matrix from which
  // GetWorldScaleMatrix removed the rotation, shear included.
  QuaternionToMatrix3x3(worldRotation, m);
  m.MultiplyAssign(worldScaleMatrix);
  if (h->parentIndices[index] != -1) {
    // The parent's inverse world rotation-scale matrix, composed from the parent up to the root.
    Matrix33 inverse;
    inverse.SetIdentity();
    // Multiplying on the right while going up gives parent^-1 * ... * root^-1, the inverse of the
    // product that the world walk builds.
    for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
      inverse.MultiplyAssign(InverseRotationScaleMatrix(h->poses[c]));
    }
    m = Product(inverse, m);
  }
  Matrix33 localInverseRotation;
  QuaternionToMatrix3x3(QuaternionConjugate(h->poses[index].rotation), localInverseRotation);
  // With the local rotation taken off, the diagonal is the local scale: world scale 1 under a
  // parent of scale 2 gives 0.5. Shear that an uneven, rotated parent would need has no place in
  // three numbers, so the world scale is then kept only approximately.
  const Matrix33 scale = Product(localInverseRotation, m);
  const bool scaleChanged = SetLocalScale(h, index, {scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2), 0.0f});
  return poseChanged || scaleChanged;
}

// TransformComponent forwards. A transform without storage (no memory for it) answers as a root with
// its local pose, and says so.

namespace {

// A transform without storage as a one-node tree holding its local pose.
class LocalPoseTree {
 public:
  explicit LocalPoseTree(const TransformComponent& transform) {
    // The report is made each time such a tree is built, so every world query on a transform
    // without storage reports again.
    ReportTransformWithoutStorage(transform, "its world-space values are those of its local pose");
    pose_ = {WithZeroLane(transform.GetSerializedPosition()), transform.GetSerializedRotation(),
             WithZeroLane(transform.GetSerializedScale())};
    // Computed from the scale so that GetWorldTransformType finds a valid type for the node as
    // well.
    type_ = TransformHierarchy::ComputeTransformTypeOfScale(pose_.scale);
    tree_.capacity = 1;
    tree_.firstFree = -1;
    // The tree points at members of this object, so it holds only while the object lives in place;
    // a copy would still point at the original's members.
    tree_.poses = &pose_;
    tree_.parentIndices = &parent_;
    tree_.subtreeSizes = &size_;
    tree_.transformTypes = &type_;
  }
  const TransformHierarchy* Get() const { return &tree_; }

 private:
  NodePose pose_{};
  // With no parent, every walk ends at the node itself, which makes the local pose the world pose.
  int32_t parent_ = -1;
  uint32_t size_ = 1;
  uint32_t type_ = 0;
  TransformHierarchy tree_{};
};

// Runs query(hierarchy, node) on the transform's node, or on the one-node tree when it has no storage
// (which is built only then).
template <typename Query>
auto QueryWorld(const TransformComponent& transform, Query query) {
  // The query's result is returned by value. It must not be a pointer into the tree, because the
  // one-node tree is gone when this function returns. The return form also works for queries that
  // return nothing.
  if (transform.HasHierarchy()) return query(transform.GetHierarchy(), transform.GetNodeIndex());
  const LocalPoseTree local(transform);
  return query(local.Get(), 0);
}

}  // namespace

void TransformComponent::GetWorldPositionAndRotation(Float3* position, Quat* rotation) const {
  QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    TransformHierarchy::GetWorldPositionAndRotation(h, i, position, rotation);
  });
}

Float3 TransformComponent::GetWorldPosition() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldPosition(h, i);
  });
}

Quat TransformComponent::GetWorldRotation() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldRotation(h, i);
  });
}

Matrix33 TransformComponent::GetWorldRotationScaleMatrix() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldRotationScaleMatrix(h, i);
  });
}

Float3 TransformComponent::GetWorldScaleDiagonal() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldScaleDiagonal(h, i);
  });
}

Float3 TransformComponent::GetApproximateWorldScale() const {
  // Multiplies the local scales up the parent links and ignores rotations. For a child turned a
  // quarter about z under a parent scaled (2, 1, 1) it gives (2, 1, 1), where
  // GetWorldScaleDiagonal gives (1, 2, 1). It goes through components, not nodes, so no one-node
  // tree is built.
  Float3 scale{1.0f, 1.0f, 1.0f};
  for (const TransformComponent* t = this; t != nullptr; t = t->GetParent()) {
    const Float3 local = t->GetLocalScale();
    scale = Float3{scale.x * local.x, scale.y * local.y, scale.z * local.z};
  }
  return scale;
}

Matrix44 TransformComponent::GetLocalToWorldMatrix() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetLocalToWorldMatrix(h, i);
  });
}

// entry point for callers outside the engine that want the second matrix form: nothing in game calls it.
Matrix44 TransformComponent::GetLocalToWorldMatrixB() const {
  // Runs the same query as GetLocalToWorldMatrix and gives the same matrix.
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetLocalToWorldMatrix(h, i);
  });
}

Matrix44 TransformComponent::GetWorldToLocalMatrix() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldToLocalMatrix(h, i);
  });
}

Matrix44 TransformComponent::GetLocalToWorldMatrixNoScale() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetLocalToWorldMatrixNoScale(h, i);
  });
}

Matrix44 TransformComponent::GetWorldToLocalMatrixNoScale() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldToLocalMatrixNoScale(h, i);
  });
}

Float3 TransformComponent::TransformPointToWorld(const Float3& point) const {
  return QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::TransformPointToWorld(h, i, point);
  });
}

Float3 TransformComponent::TransformVectorToWorld(const Float3& vector) const {
  return QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::TransformVectorToWorld(h, i, vector);
  });
}

Float3 TransformComponent::TransformPointToLocal(const Float3& point) const {
  return QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::TransformPointToLocal(h, i, point);
  });
}

Float3 TransformComponent::TransformVectorToLocal(const Float3& vector) const {
  return QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::TransformVectorToLocal(h, i, vector);
  });
}

Float3 TransformComponent::RotateDirectionToWorld(const Float3& direction) const {
  return QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::RotateDirectionToWorld(h, i, direction);
  });
}

Float3 TransformComponent::RotateDirectionToLocal(const Float3& direction) const {
  return QueryWorld(*this, [&](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::RotateDirectionToLocal(h, i, direction);
  });
}

uint32_t TransformComponent::GetWorldTransformType() const {
  return QueryWorld(*this, [](const TransformHierarchy* h, int32_t i) {
    return TransformHierarchy::GetWorldTransformType(h, i);
  });
}

Float3 TransformComponent::ComputeWorldPositionPlacingLocalPoint(const Float3& target, const Float3& localPoint) const {
  // The difference in brackets is the world offset from the pivot to the point, which stays the
  // same when only the position changes. With the pivot at x = 1, the point at x = 3 and the
  // target at x = 10, the answer is 8, and the point then lies at 10.
  return target - (TransformPointToWorld(localPoint) - GetWorldPosition());
}

bool TransformComponent::HasStorageForWorldChange() {
  // Queries can fall back to the local pose, but a change needs a real node to be written to.
  // Every world setter below asks here first and leaves the transform as it is on failure.
  if (EnsureHierarchy()) return true;
  ReportTransformWithoutStorage(*this, "the world-space change is refused");
  return false;
}

void TransformComponent::SetWorldPosition(const Float3& position) {
  if (!HasStorageForWorldChange()) return;
  // An equal position sends no notification, so setting the same value again does not wake any
  // handlers.
  if (TransformHierarchy::SetWorldPosition(hierarchy_, nodeIndex_, position)) NotifyChanged(kTransformChangedPosition);
}

void TransformComponent::SetWorldPositionWithoutNotify(const Float3& position) {
  if (!HasStorageForWorldChange()) return;
  // Change systems are still marked inside SetWorldPosition; only the notification is left out.
  TransformHierarchy::SetWorldPosition(hierarchy_, nodeIndex_, position);
}

void TransformComponent::SetWorldRotation(const Quat& rotation) {
  if (!HasStorageForWorldChange()) return;
  // The node stores its rotation relative to its parent, so the world value is converted through
  // the ancestors, mirroring included, before it is compared and stored.
  const Quat local = TransformHierarchy::WorldRotationToParentSpace(hierarchy_, nodeIndex_, rotation);
  if (TransformHierarchy::SetLocalRotation(hierarchy_, nodeIndex_, local)) NotifyChanged(kTransformChangedRotation);
}

void TransformComponent::SetWorldRotationWithoutNotify(const Quat& rotation) {
  if (!HasStorageForWorldChange()) return;
  const Quat local = TransformHierarchy::WorldRotationToParentSpace(hierarchy_, nodeIndex_, rotation);
  TransformHierarchy::SetLocalRotation(hierarchy_, nodeIndex_, local);
}

void TransformComponent::SetWorldPositionAndRotation(const Float3& position, const Quat& rotation) {
  // False means either no change or no storage, and neither is notified. On a change both flags go
  // out together, even when just one of the two values differs.
  if (SetWorldPositionAndRotationWithoutNotify(position, rotation)) {
    NotifyChanged(kTransformChangedPosition | kTransformChangedRotation);
  }
}

bool TransformComponent::SetWorldPositionAndRotationWithoutNotify(const Float3& position, const Quat& rotation) {
  if (!HasStorageForWorldChange()) return false;
  Float3 p = position;
  Quat q = rotation;
  // Both values are converted in one walk from the root and stored in one call, so change systems
  // do not see a new position with an old rotation.
  TransformHierarchy::WorldPoseToParentSpace(hierarchy_, nodeIndex_, &p, &q);
  return TransformHierarchy::SetLocalPositionAndRotation(hierarchy_, nodeIndex_, WithZeroLane(p), q);
}

void TransformComponent::SetWorldPositionFromOffset(const Float3& target, const Float3& localPoint) {
  // The rotation and scale stay as they are; the pivot moves so that the local point lands on the
  // target.
  SetWorldPosition(ComputeWorldPositionPlacingLocalPoint(target, localPoint));
}

// entry point for scripts' rotation in parent space (no binding row in game's tables): nothing in game calls it.
void TransformComponent::RotateInParentSpace(const Float3& axis, float angle) {
  const float squared = axis.SqrMagnitude();
  // Written as a negated comparison so that a NaN length also returns here. An axis this short
  // gives no usable direction, and nothing is stored or notified.
  if (!(squared > kAxisLengthThreshold)) return;
  if (!HasStorageForWorldChange()) return;
  const float half = angle * kHalfAngleFactor;
  // Dividing by the length in the same step normalizes the axis. For axis (0, 0, 2) and angle pi,
  // the sine is 1 and the length 2, so the turn is (0, 0, 1) with w = 0, a half turn about z.
  const Float3 a = axis * (std::sin(half) / std::sqrt(squared));
  const Quat turn = {a.x, a.y, a.z, std::cos(half)};
  // The turn stands on the left, so it acts after the present local rotation and about the
  // parent's axes. On the right it would turn about the node's own axes.
  const Quat rotated = turn * hierarchy_->poses[nodeIndex_].rotation;
  if (TransformHierarchy::SetLocalRotation(hierarchy_, nodeIndex_, rotated)) NotifyChanged(kTransformChangedRotation);
}

// entry point for scripts' rotation in world space (no binding row in game's tables): nothing in game calls it.
void TransformComponent::RotateInWorldSpace(const Float3& axis, float angle) {
  if (!HasStorageForWorldChange()) return;
  // A short or NaN axis leaves the identity here instead of returning early, so the present
  // rotation still goes to world space and back. Rounding on that way can count as a change and
  // notify.
  Quat turn = {0.0f, 0.0f, 0.0f, 1.0f};
  const float squared = axis.SqrMagnitude();
  if (squared > kAxisLengthThreshold) {
    const float half = angle * kHalfAngleFactor;
    const Float3 a = axis * (std::sin(half) / std::sqrt(squared));
    turn = {a.x, a.y, a.z, std::cos(half)};
  }
  // The turn is applied to the world rotation, so its axis is a world axis whatever the ancestors'
  // rotations are. The result then takes the same way back to parent space as in SetWorldRotation.
  const Quat world = turn * GetWorldRotation();
  const Quat local = TransformHierarchy::WorldRotationToParentSpace(hierarchy_, nodeIndex_, world);
  if (TransformHierarchy::SetLocalRotation(hierarchy_, nodeIndex_, local)) NotifyChanged(kTransformChangedRotation);
}
