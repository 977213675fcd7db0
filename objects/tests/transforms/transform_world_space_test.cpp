// World-space queries and setters: composition, mirroring, inverse mappings and the setters'
// conversions into the parent's space.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/math/quaternion.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Sine and cosine of 45 degrees. A unit quaternion stores the sine and cosine of half its angle,
// so a quarter turn has this value both in the axis component and in w.
constexpr float kHalfSqrt2 = 0.70710678f;
// 90 degrees about z.
constexpr Quat kQuarterTurnZ = {0, 0, kHalfSqrt2, kHalfSqrt2};

// Adds one shared chain of three levels. The pointers stay null until BuildChain runs; tests that
// need another shape create their own nodes and leave them unused.
class TransformWorldSpaceTest : public TransformTest {
 protected:
  // root (translated, rotated, scaled), child, grandchild with varied poses.
  void BuildChain() {
    root = NewNode("root");
    child = NewNode("child", root);
    grandchild = NewNode("grandchild", child);
    T(root)->SetLocalPose({1, 2, 3}, kQuarterTurnZ, {2, 2, 2});
    // The uneven scale sits above a rotated grandchild, so the grandchild's world matrix contains
    // shear, which no single position, rotation and scale can express. That is why the queries are
    // compared with a full matrix. All scales are positive, so mirroring plays no part in this
    // chain.
    T(child)->SetLocalPose({0, 1, 0}, QuaternionNormalize({0.3f, 0.1f, -0.2f, 0.9f}), {1, 3, 0.5f});
    T(grandchild)->SetLocalPose({-1, 0.5f, 2}, QuaternionNormalize({-0.4f, 0.6f, 0.1f, 0.5f}), {0.5f, 0.5f, 0.5f});
  }
  Entity* root = nullptr;
  Entity* child = nullptr;
  Entity* grandchild = nullptr;
};

TEST_F(TransformWorldSpaceTest, QueriesComposeTheChain) {
  BuildChain();
  const TransformComponent* t = T(grandchild);
  // The reference recurses over parent pointers in double precision, so it does not share the
  // rounding of the queries under test.
  const ReferenceMatrix reference = ReferenceLocalToWorld(t);
  const Matrix44 matrix = t->GetLocalToWorldMatrix();
  const Matrix44 second = t->GetLocalToWorldMatrixB();
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(matrix.m[i], reference.m[i], 1e-5) << i;
    // Compared exactly, without a tolerance: both queries must yield equal floats.
    EXPECT_EQ(second.m[i], matrix.m[i]) << i;
  }
  // Matrices are stored by column, so elements 12 to 14 are the translation.
  EXPECT_TRUE(Near(t->GetWorldPosition(), {matrix.m[12], matrix.m[13], matrix.m[14]}));
  Float3 position;
  Quat rotation;
  t->GetWorldPositionAndRotation(&position, &rotation);
  EXPECT_TRUE(Near(position, t->GetWorldPosition()));
  EXPECT_TRUE(Near(rotation, t->GetWorldRotation()));
  const Float3 v{0.3f, -2, 1.5f};
  // A point takes rotation, scale and translation; the vector on the next line takes the same
  // matrix without its translation.
  EXPECT_TRUE(Near(t->TransformPointToWorld(v), matrix.MultiplyPoint3(v)));
  EXPECT_TRUE(Near(t->TransformVectorToWorld(v), matrix.MultiplyVector3(v)));

  // The inverse mappings undo the forward ones; the world-to-local matrix inverts the local-to-world one.
  EXPECT_TRUE(Near(t->TransformPointToLocal(t->TransformPointToWorld(v)), v, 1e-4f));
  EXPECT_TRUE(Near(t->TransformVectorToLocal(t->TransformVectorToWorld(v)), v, 1e-4f));
  // This pair leaves lengths alone, so no scale has to be divided out again and the tolerance can
  // be tighter than for points and vectors.
  EXPECT_TRUE(Near(t->RotateDirectionToLocal(t->RotateDirectionToWorld(v)), v, 1e-5f));
  Matrix44 product;
  MultiplyMatrices44(t->GetWorldToLocalMatrix(), matrix, product);
  EXPECT_TRUE(product.IsIdentity(1e-4f));
  MultiplyMatrices44(t->GetWorldToLocalMatrixNoScale(), t->GetLocalToWorldMatrixNoScale(), product);
  EXPECT_TRUE(product.IsIdentity(1e-5f));
  // Without scale means only that the axes are unscaled. The translation still includes the effect
  // of the ancestors' scales, otherwise it would not match the world position.
  EXPECT_TRUE(Near(t->GetLocalToWorldMatrixNoScale().GetTranslation(), t->GetWorldPosition()));
  // Directions keep their length.
  EXPECT_NEAR(t->RotateDirectionToWorld(v).Magnitude(), v.Magnitude(), 1e-5f);
  // The local point lands on the target.
  const Float3 target{5, 6, 7};
  // Only a position is computed, for the rotation and scale the transform has now: placed must
  // equal target minus the world vector of v. Moving the node there changes neither rotation nor
  // scale, so v then maps onto target.
  Float3 placed = t->ComputeWorldPositionPlacingLocalPoint(target, v);
  T(grandchild)->SetWorldPosition(placed);
  EXPECT_TRUE(Near(t->TransformPointToWorld(v), target, 1e-4f));
}

TEST_F(TransformWorldSpaceTest, NegativeScalesMirrorChildRotationsAndDirections) {
  Entity* parent = NewNode("parent");
  Entity* node = NewNode("node", parent);
  const Quat local = QuaternionNormalize({0.2f, 0.4f, 0.6f, 0.5f});
  T(node)->SetLocalRotation(local);
  // Taken while the parent is still unmirrored, as the base for the comparison below.
  const Quat plain = T(node)->GetWorldRotation();
  T(parent)->SetLocalScale({-1, 1, 1});
  const Quat mirrored = T(node)->GetWorldRotation();
  // Mirroring x keeps the x part of a rotation axis and negates y and z. The input has length 0.9,
  // so plain is about (0.222, 0.444, 0.667, 0.556) and mirrored about (0.222, -0.444, -0.667,
  // 0.556).
  EXPECT_TRUE(Near(mirrored, {plain.x, -plain.y, -plain.z, plain.w}));
  T(node)->SetLocalRotation({0, 0, 0, 1});
  // The local rotation is now identity, so the flip can come only from the sign of the parent's
  // scale.
  EXPECT_TRUE(Near(T(node)->RotateDirectionToWorld({1, 0, 0}), {-1, 0, 0}));
  // The node's own negative scale never flips its directions.
  T(parent)->SetLocalScale({1, 1, 1});
  T(node)->SetLocalScale({-1, 1, 1});
  EXPECT_TRUE(Near(T(node)->RotateDirectionToWorld({1, 0, 0}), {1, 0, 0}));
  // Vectors, unlike directions, do take the node's own scale, so the same input flips here.
  EXPECT_TRUE(Near(T(node)->TransformVectorToWorld({1, 0, 0}), {-1, 0, 0}));
  // A mirrored world rotation set and read back.
  T(parent)->SetLocalPose({0, 0, 0}, kQuarterTurnZ, {1, -1, 1});
  // The parent is both turned and mirrored in y. The setter has to undo both when it converts to a
  // local rotation, or the getter, which applies them again, would return something else.
  T(node)->SetWorldRotation(local);
  EXPECT_TRUE(Near(T(node)->GetWorldRotation(), local));
  EXPECT_TRUE(Near(T(node)->RotateDirectionToLocal(T(node)->RotateDirectionToWorld({0, 1, 0})), {0, 1, 0}));
}

TEST_F(TransformWorldSpaceTest, ZeroScalesStayFiniteInTheInverseMappings) {
  Entity* parent = NewNode("parent");
  Entity* node = NewNode("node", parent);
  T(parent)->SetLocalScale({0, 1, 1});
  T(node)->SetLocalPosition({3, 1, 0});
  // The parent flattens x to zero, so no true inverse exists. The test therefore asks only for
  // finite results and expects no particular value.
  const Float3 local = T(node)->TransformPointToLocal({4, 5, 6});
  EXPECT_TRUE(std::isfinite(local.x) && std::isfinite(local.y) && std::isfinite(local.z));
  const Matrix44 inverse = T(node)->GetWorldToLocalMatrix();
  for (float element : inverse.m) EXPECT_TRUE(std::isfinite(element));
  T(node)->SetWorldPosition({1, 1, 1});
  // The setter also maps through the parent's inverse; x is the axis where that would divide by
  // zero.
  EXPECT_TRUE(std::isfinite(T(node)->GetLocalPosition().x));
}

TEST_F(TransformWorldSpaceTest, WorldScaleDiagonalRemovesAncestorRotations) {
  Entity* parent = NewNode("parent");
  Entity* node = NewNode("node", parent);
  T(parent)->SetLocalRotation(kQuarterTurnZ);
  T(node)->SetLocalScale({2, 3, 4});
  // With the parent's quarter turn left in, the matrix columns would be (0, 2, 0), (-3, 0, 0) and
  // (0, 0, 4), whose diagonal is 0, 0, 4. Taking the rotation out brings back 2, 3, 4.
  EXPECT_TRUE(Near(T(node)->GetWorldScaleDiagonal(), {2, 3, 4}));
  T(parent)->SetLocalScale({-1, 1, 1});
  // The node has no local rotation, so its x axis lines up with the parent's and the factors
  // multiply: -1 * 2 = -2. The sign is kept in the diagonal.
  EXPECT_TRUE(Near(T(node)->GetWorldScaleDiagonal(), {-2, 3, 4}));
}

TEST_F(TransformWorldSpaceTest, SettersConvertIntoTheParentsSpaceAndReportChanges) {
  Entity* r = NewNode("root", nullptr, true);
  T(r)->SetWorldPosition({1, 2, 3});
  EXPECT_TRUE(Near(T(r)->GetLocalPosition(), {1, 2, 3}));  // a root's world values are local ones
  ClearLog();
  // Setting the value already held must send no message.
  T(r)->SetWorldPosition({1, 2, 3});
  EXPECT_TRUE(MessageLog().empty());

  // This makes a second, separate tree whose top is also named "root" but has no listener, so its
  // messages cannot be confused with those of r.
  BuildChain();
  AddListener(grandchild);
  ClearLog();
  const Float3 wanted{-3, 4, 0.5f};
  const Quat turn = QuaternionNormalize({0.1f, -0.7f, 0.2f, 0.6f});
  T(grandchild)->SetWorldPositionAndRotation(wanted, turn);
  EXPECT_TRUE(Near(T(grandchild)->GetWorldPosition(), wanted, 1e-4f));
  EXPECT_TRUE(Near(T(grandchild)->GetWorldRotation(), turn));
  // Position alone reports 0x1 and rotation alone 0x2, as later checks show. A combined set sends
  // one message with both bits, not two messages.
  EXPECT_EQ(MessageLog(), Log{"grandchild TransformChanged 0x3"});

  ClearLog();
  EXPECT_TRUE(T(grandchild)->SetWorldPositionAndRotationWithoutNotify({1, 1, 1}, turn));
  // The result tells whether anything changed: the same pose a second time answers false.
  EXPECT_FALSE(T(grandchild)->SetWorldPositionAndRotationWithoutNotify({1, 1, 1}, turn));
  T(grandchild)->SetWorldPositionWithoutNotify({0, 0, 9});
  T(grandchild)->SetWorldRotationWithoutNotify({0, 0, 0, 1});
  EXPECT_TRUE(MessageLog().empty());
  EXPECT_TRUE(Near(T(grandchild)->GetWorldPosition(), {0, 0, 9}, 1e-4f));
  EXPECT_TRUE(Near(T(grandchild)->GetWorldRotation(), {0, 0, 0, 1}));
  // The empty log would not reveal a change flag still pending on the node, so the flags are
  // checked directly.
  EXPECT_EQ(T(grandchild)->GetHierarchy()->changeFlags[T(grandchild)->GetNodeIndex()], 0u);

  // An offset of the local origin is a plain world position.
  ClearLog();
  T(grandchild)->SetWorldPositionFromOffset({7, 7, 7}, {0, 0, 0});
  EXPECT_TRUE(Near(T(grandchild)->GetWorldPosition(), {7, 7, 7}, 1e-4f));
  EXPECT_EQ(MessageLog(), Log{"grandchild TransformChanged 0x1"});
}

TEST_F(TransformWorldSpaceTest, RotationsAboutAnAxis) {
  Entity* parent = NewNode("parent");
  Entity* node = NewNode("node", parent, true);
  T(parent)->SetLocalRotation(kQuarterTurnZ);
  ClearLog();
  // In the parent's space: the new rotation follows the old one.
  T(node)->RotateInParentSpace({0, 0, 2}, 3.14159265f / 2);
  EXPECT_TRUE(Near(T(node)->GetLocalRotation(), kQuarterTurnZ));
  EXPECT_EQ(MessageLog(), Log{"node TransformChanged 0x2"});
  ClearLog();
  T(node)->RotateInParentSpace({0, 0, 0}, 1.0f);  // a degenerate axis changes nothing
  EXPECT_TRUE(MessageLog().empty());
  // In world space: a quarter turn about x after the half turn about z.
  T(node)->RotateInWorldSpace({1, 0, 0}, 3.14159265f / 2);
  // The right factor applies first. The parent's and the node's quarter turns add up to the half
  // turn (0, 0, 1, 0), and the world turn about x multiplies from the left, giving about (0,
  // -0.707, 0.707, 0).
  const Quat expected = Quat{kHalfSqrt2, 0, 0, kHalfSqrt2} * Quat{0, 0, 1, 0};
  EXPECT_TRUE(Near(T(node)->GetWorldRotation(), expected));
  const Quat before = T(node)->GetWorldRotation();
  T(node)->RotateInWorldSpace({0, 0, 0}, 2.0f);
  EXPECT_TRUE(Near(T(node)->GetWorldRotation(), before));
}

}  // namespace
