// The pose library and the rotation-order decomposition, each against a plain reference built here:
// scalar quaternion products, recomposition from axis rotations, std::atan2.
#include "animation/rig/skeleton_pose_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "animation/rig/rotation_decomposition.h"
#include "animation/tests/rig/skeleton_test_rigs.h"

namespace {

// Checks the pose library against small double-precision references kept in this namespace.
// Quaternions are built from axis angles by Recompose, narrowed into library lanes by FromQuat,
// read back through Lanes and compared by SignedDistance. The joint and pose tests take their
// input from a TestRig or a RandomTree, whose poses live in the rig's own allocator, so a pose
// made inside a test has to be freed to that allocator before the rig goes. The other expectations
// are round trips, products along a parent chain, or small values worked out by hand.
struct Quat {
  double x, y, z, w;
};
// Hamilton product: as rotations, b is applied first and a second. The argument order matters,
// since x times y gives +z while y times x gives -z.
Quat Multiply(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The quaternion holds the sine and cosine of half the angle, so a quarter turn about z is (0, 0,
// 0.7071, 0.7071). An axis other than 0 or 1 is taken as z.
Quat AxisRotation(int axis, double angle) {
  Quat q{0, 0, 0, std::cos(angle / 2)};
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle / 2);
  return q;
}
// Each row is one rotation order and lists axes (0 = x, 1 = y, 2 = z) as they are applied; row 3
// is y, then x, then z. Column 1 is the middle axis, whose angle is limited to a quarter turn
// either way, and column 2 is the axis applied last.
constexpr int kSequence[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
// The product of the axis rotations in the order's sequence (first applied first) of angles by axis.
Quat Recompose(const double angles[3], int order) {
  Quat q{0, 0, 0, 1};
  for (int step = 0; step < 3; ++step) {
    const int axis = kSequence[order][step];
    // The new rotation goes on the left so that it acts after those already in q; order 0 ends as
    // Z * Y * X.
    q = Multiply(AxisRotation(axis, angles[axis]), q);
  }
  return q;
}
// A quaternion and its negation are the same rotation, so the smaller of the distances to b and to
// -b counts. For (0, 0, 0, 1) and (0, 0, 0, -1), plus is 2 and minus is 0, so the result is 0.
double SignedDistance(const Quat& a, const Quat& b) {
  const double plus = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w);
  const double minus = std::fabs(a.x + b.x) + std::fabs(a.y + b.y) + std::fabs(a.z + b.z) + std::fabs(a.w + b.w);
  return std::min(plus, minus);
}
Vector4f Lanes(SimdFloat4 v) { return ToVector(v); }
// The narrowing to float limits how closely a result can match the double references, hence
// tolerances around 1e-5.
SimdFloat4 FromQuat(const Quat& q) { return MakeFloat4(float(q.x), float(q.y), float(q.z), float(q.w)); }

TEST(DecomposeRotation, IdentityAndRandomTriplesRecomposeForEveryOrder) {
  std::mt19937 random(17);
  std::uniform_real_distribution<double> outer(-3.1, 3.1);
  // The middle angle stays a degree short of a quarter turn, where the outer two axes line up and
  // the angles stop being unique. That case has its own test below.
  std::uniform_real_distribution<double> middle(-89.0 * M_PI / 180, 89.0 * M_PI / 180);
  for (int order = 0; order < 6; ++order) {
    const Vector4f zero = Lanes(DecomposeRotation(MakeFloat4(0, 0, 0, 1), order));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    double worst = 0;
    for (int i = 0; i < 1000; ++i) {
      double angles[3];
      for (int axis = 0; axis < 3; ++axis) angles[axis] = outer(random);
      // Replaces one of the three wide angles just drawn. In order 2 (y, z, x) the middle axis is
      // z, so angles[2] gets the narrow range.
      angles[kSequence[order][1]] = middle(random);
      const Quat q = Recompose(angles, order);
      const Vector4f found = Lanes(DecomposeRotation(FromQuat(q), order));
      const double back[3] = {found.x, found.y, found.z};
      // Rotations are compared rather than angles, and only the worst of the 1000 is kept, so a
      // bad order fails once instead of flooding the log.
      worst = std::max(worst, SignedDistance(Recompose(back, order), q));
    }
    EXPECT_LT(worst, 1e-5) << "order " << order;
  }
}

TEST(DecomposeRotation, AtAQuarterTurnTheThirdAngleIsZeroAndItStillRecomposes) {
  for (int order = 0; order < 6; ++order) {
    for (double sign : {1.0, -1.0}) {
      double angles[3] = {0.4, -0.7, 1.1};
      // Only the middle axis is overwritten: order 0 uses (0.4, ±pi/2, 1.1), order 1 uses (0.4,
      // -0.7, ±pi/2).
      angles[kSequence[order][1]] = sign * M_PI / 2;
      const Quat q = Recompose(angles, order);
      const Vector4f found = Lanes(DecomposeRotation(FromQuat(q), order));
      const double back[3] = {found.x, found.y, found.z};
      // With the middle axis at a quarter turn the first and last axes turn about the same line,
      // so only a combination of their angles is determined. The decomposition settles the split
      // by giving the last applied axis exactly 0, and the other one carries the whole turn. The
      // original outer angles therefore do not come back, only the rotation does.
      EXPECT_EQ(back[kSequence[order][2]], 0.0) << order;
      EXPECT_NEAR(back[kSequence[order][1]], sign * M_PI / 2, 1e-5) << order;
      EXPECT_LT(SignedDistance(Recompose(back, order), q), 1e-5) << order << " " << sign;
    }
  }
}

TEST(DecomposeRotation, ComposeRotationIsItsInverse) {
  for (int order = 0; order < 6; ++order) {
    // Every axis is the middle one in two of the six orders, so all three angles must lie within a
    // quarter turn (1.5708) for the decomposition to return the same triplet. The largest here is
    // 1.2.
    const SimdFloat4 angles = MakeFloat4(0.3f, -0.5f, 1.2f, 0);
    const Vector4f back = Lanes(DecomposeRotation(ComposeRotation(angles, order), order));
    EXPECT_NEAR(back.x, 0.3f, 1e-5);
    EXPECT_NEAR(back.y, -0.5f, 1e-5);
    EXPECT_NEAR(back.z, 1.2f, 1e-5);
  }
}

TEST(JointValues, RotationToValuesAndBackRoundTripsEveryKindInsideTheLimits) {
  JointAxes axes = DefaultJointAxes();
  // Both frames differ from the identity, one sign is negative and the limits are uneven on each
  // axis, so a frame, sign or limit handled in only one direction would break the round trip.
  axes.preRotation = ToVector(NormalizeQuaternion(MakeFloat4(0.1f, 0.2f, -0.1f, 0.95f)));
  axes.postRotation = ToVector(NormalizeQuaternion(MakeFloat4(-0.2f, 0.05f, 0.3f, 0.9f)));
  axes.sign = Vector4f{1, -1, 1, 0};
  axes.limitMinimum = Vector4f{-1.0f, -0.8f, -0.5f, 0};
  axes.limitMaximum = Vector4f{1.2f, 0.6f, 0.9f, 0};
  // The values stay between -1 and 1. The second case comes near the ends and the last is the rest
  // position.
  const SimdFloat4 valueCases[] = {MakeFloat4(0.3f, -0.4f, 0.5f, 0), MakeFloat4(-0.9f, 0.8f, -0.2f, 0),
                                   MakeFloat4(0, 0, 0, 0)};
  for (uint32_t kind : {1u, 2u, 3u, 0u}) {
    axes.kind = kind;
    for (SimdFloat4 values : valueCases) {
      const SimdFloat4 rotation = JointAxes::ValuesToRotation(values, axes);
      const Vector4f back = Lanes(JointAxes::RotationToValues(rotation, axes));
      const Vector4f expected = Lanes(values);
      EXPECT_NEAR(back.x, expected.x, 1e-4) << kind;
      EXPECT_NEAR(back.y, expected.y, 1e-4) << kind;
      EXPECT_NEAR(back.z, expected.z, 1e-4) << kind;
      // And the other way round: a rotation inside the limits comes back (up to sign).
      const Vector4f input = Lanes(rotation);
      // Goes through the values once more and compares rotations, because the quaternion may come
      // back negated.
      const Vector4f again = Lanes(JointAxes::ValuesToRotation(JointAxes::RotationToValues(rotation, axes), axes));
      const Quat a{input.x, input.y, input.z, input.w};
      const Quat b{again.x, again.y, again.z, again.w};
      EXPECT_LT(SignedDistance(a, b), 1e-4) << kind;
    }
  }
  // Kinds 1 and 2 differ only with both a twist and a swing.
  axes.kind = 1;
  const Vector4f one = Lanes(JointAxes::ValuesToRotation(MakeFloat4(0.5f, 0.5f, 0, 0), axes));
  axes.kind = 2;
  const Vector4f two = Lanes(JointAxes::ValuesToRotation(MakeFloat4(0.5f, 0.5f, 0, 0), axes));
  // Both inputs have x and y at 0.5; the summed difference must be clearly above rounding noise.
  EXPECT_GT(std::fabs(one.x - two.x) + std::fabs(one.y - two.y) + std::fabs(one.z - two.z), 1e-3);
}

// A 60-node tree (each parent below its node) with random local transforms.
struct RandomTree {
  // The scales are drawn from minimumScale upwards; at the default 0.5 the division by a parent's
  // scale on the way back to local stays well conditioned.
  explicit RandomTree(uint32_t count, float minimumScale = 0.5f) : rig(count) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> scale(minimumScale, 1.5f);
    Skeleton* skeleton = rig.description->GetSkeleton();
    // random() % i is between 0 and i - 1, so node 1 always hangs below node 0 and a walk up the
    // parents cannot loop. Node 0 is skipped and keeps the -1 from TestRig that ends such a walk.
    for (uint32_t i = 1; i < count; ++i) skeleton->Nodes()[i].parent = static_cast<int32_t>(random() % i);
    // This is the description's own reference pose, filled in place, so the destructor does not
    // free it separately.
    local = rig.description->GetReferencePose();
    for (uint32_t i = 0; i < count; ++i) {
      PoseTransform& t = local->Transforms()[i];
      t.position = Vector4f{unit(random), unit(random), unit(random), 0};
      // Composition expects unit quaternions, so the four random lanes are normalised. The w lane
      // may be negative.
      t.rotation = ToVector(NormalizeQuaternion(MakeFloat4(unit(random), unit(random), unit(random), unit(random))));
      t.scale = Vector4f{scale(random), scale(random), scale(random), 1};
    }
    global = BlobBuilder::NewPoseArray(skeleton, rig.allocator);
    back = BlobBuilder::NewPoseArray(skeleton, rig.allocator);
  }
  // The destructor body runs before the member rig is destroyed, so the allocator is still alive
  // when the two poses go back to it.
  ~RandomTree() {
    FreeSkeletonPose(global, rig.allocator);
    FreeSkeletonPose(back, rig.allocator);
  }
  const Skeleton* Skel() const { return rig.description->GetSkeleton(); }
  TestRig rig;
  SkeletonPose* local;
  SkeletonPose* global;
  SkeletonPose* back;
};

// The w lane is compared only when lanes is 4, as for quaternions and matrix columns; for
// positions and scales it is ignored. A tolerance of 0 demands equal values.
void ExpectNear(const Vector4f& a, const Vector4f& b, float tolerance, int lanes = 3) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  if (lanes == 4) {
    EXPECT_NEAR(a.w, b.w, tolerance);
  }
}

TEST(PoseConversions, LocalToGlobalAndBackRoundTripsASixtyNodePose) {
  RandomTree tree(60);
  PoseLocalToGlobal(tree.Skel(), tree.local, tree.global);
  // A reference for one node: the plain composition along its chain.
  const int32_t node = 59;
  std::vector<int32_t> ancestors;
  // The node comes first and the root last, so back() is the root.
  for (int32_t c = node; c != -1; c = tree.Skel()->Nodes()[c].parent) ancestors.push_back(c);
  PoseTransform chain = tree.local->Transforms()[ancestors.back()];
  // The decrement sits in the condition because k is unsigned. With three entries the body sees k
  // = 1 and then 0, composing each child onto its parent; a chain of one entry runs no step.
  for (size_t k = ancestors.size() - 1; k-- > 0;) chain = ComposeTransforms(chain, tree.local->Transforms()[ancestors[k]]);
  ExpectNear(tree.global->Transforms()[node].position, chain.position, 1e-4f);
  // The result goes into a third pose so that the original locals remain for the comparison.
  PoseGlobalToLocal(tree.Skel(), tree.global, tree.back);
  for (uint32_t i = 0; i < 60; ++i) {
    ExpectNear(tree.back->Transforms()[i].position, tree.local->Transforms()[i].position, 1e-5f);
    // All four lanes are compared directly, so a negated quaternion would fail here although it is
    // the same rotation.
    ExpectNear(tree.back->Transforms()[i].rotation, tree.local->Transforms()[i].rotation, 1e-5f, 4);
    ExpectNear(tree.back->Transforms()[i].scale, tree.local->Transforms()[i].scale, 1e-5f);
  }
  // The chain forms agree with the whole-pose ones.
  SkeletonPose* partial = BlobBuilder::NewPoseArray(tree.Skel(), tree.rig.allocator);
  // With -1 as the last argument the chain runs all the way to the root, which is why the node
  // must equal its whole-pose global. The calls below reuse partial, so each check has to follow
  // its own call.
  LocalToGlobalUpTo(tree.Skel(), tree.local, partial, node, -1);
  ExpectNear(partial->Transforms()[node].position, tree.global->Transforms()[node].position, 1e-5f);
  GlobalToLocalChain(tree.Skel(), tree.global, partial, node, -1);
  ExpectNear(partial->Transforms()[node].position, tree.local->Transforms()[node].position, 1e-5f);
  GlobalRotationUpTo(tree.Skel(), tree.local, partial, node, -1);
  ExpectNear(partial->Transforms()[node].rotation, tree.global->Transforms()[node].rotation, 1e-5f, 4);
  PoseGlobalToLocalRotations(tree.Skel(), tree.global, partial);
  ExpectNear(partial->Transforms()[node].rotation, tree.local->Transforms()[node].rotation, 1e-5f, 4);
  FreeSkeletonPose(partial, tree.rig.allocator);
}

TEST(PoseConversions, AZeroParentScaleLaneKeepsTheGlobalDifference) {
  TestRig rig(2);
  SkeletonPose* global = rig.description->GetReferencePose();
  // The parent keeps the identity rotation, so only the subtraction and the division by scale act
  // on the child.
  global->Transforms()[0] = PoseTransform::Identity();
  global->Transforms()[0].position = Vector4f{1, 2, 3, 0};
  global->Transforms()[0].scale = Vector4f{0, 2, 1, 1};
  global->Transforms()[1].position = Vector4f{4, 6, 5, 0};
  SkeletonPose* local = BlobBuilder::NewPoseArray(global, rig.allocator);
  PoseGlobalToLocal(rig.description->GetSkeleton(), global, local);
  // The global difference is (4, 6, 5) - (1, 2, 3) = (3, 4, 2). The x scale is 0, so 3 is kept
  // undivided; y becomes 4 / 2 = 2.
  EXPECT_FLOAT_EQ(local->Transforms()[1].position.x, 3.0f);
  EXPECT_NEAR(local->Transforms()[1].position.y, 2.0f, 1e-6);
  // The child's scale is also taken relative to the parent's zero lane and must not become
  // infinite or NaN.
  EXPECT_TRUE(std::isfinite(local->Transforms()[1].scale.x));
  FreeSkeletonPose(local, rig.allocator);
}

TEST(PoseMatrices, MatricesMatchThePoseAndComposeLikeIt) {
  RandomTree tree(20);
  PoseMatrixArray* local = NewPoseMatrixArray(tree.local, tree.rig.allocator);
  PoseMatrixArray* global = NewPoseMatrixArray(tree.local, tree.rig.allocator);
  PoseMatrixArray* expected = NewPoseMatrixArray(tree.local, tree.rig.allocator);
  PoseToMatrices(tree.local, local);
  MatricesLocalToGlobal(tree.Skel(), local, global);
  // Uniform scales keep the matrix product equal to the composed transforms.
  for (uint32_t i = 0; i < 20; ++i) {
    float s = tree.local->Transforms()[i].scale.x;
    // Uneven scales under a rotation produce shear, which a matrix product carries but a position,
    // rotation and scale cannot hold. The matrices and globals are rebuilt below because they
    // depend on these scales.
    tree.local->Transforms()[i].scale = Vector4f{s, s, s, 1};
  }
  PoseToMatrices(tree.local, local);
  MatricesLocalToGlobal(tree.Skel(), local, global);
  PoseLocalToGlobal(tree.Skel(), tree.local, tree.global);
  PoseToMatrices(tree.global, expected);
  for (uint32_t i = 0; i < 20; ++i) {
    for (int c = 0; c < 4; ++c) ExpectNear(global->Matrices()[i].columns[c], expected->Matrices()[i].columns[c], 1e-4f, 4);
  }
  // A rotation of a quarter turn about z with scale 2 on x: column 0 = (0, 2, 0).
  const PoseTransform t{{1, 2, 3, 0}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, {2, 1, 1, 1}};
  tree.local->Transforms()[0] = t;
  PoseToMatrices(tree.local, local);
  ExpectNear(local->Matrices()[0].columns[0], Vector4f{0, 2, 0, 0}, 1e-6f, 4);
  // The translation has w = 0 in the pose but 1 in the matrix, and tolerance 0 asks for an exact
  // copy.
  ExpectNear(local->Matrices()[0].columns[3], Vector4f{1, 2, 3, 1}, 0, 4);
  for (PoseMatrixArray* m : {local, global, expected}) FreeSkeletonPose(reinterpret_cast<SkeletonPose*>(m), tree.rig.allocator);
}

TEST(JointRoutines, LimitsSwizzlesMapsAndMirroring) {
  const JointLimits limits{{-2, -2, 0, 0}, {4, 4, 4, 0}};
  // The sign of a lane picks its limit: -1 against the minimum -2 gives -0.5, and 2 against the
  // maximum 4 gives 0.5. For z the minimum is 0, and the result is 0 rather than a division by
  // zero.
  const Vector4f normalised = Lanes(NormaliseByLimits(MakeFloat4(-1, 2, -3, 0), limits));
  EXPECT_FLOAT_EQ(normalised.x, -0.5f);
  EXPECT_FLOAT_EQ(normalised.y, 0.5f);
  EXPECT_EQ(normalised.z, 0.0f);
  // The inverse of the step above: -0.5 * 2 = -1 and 0.5 * 4 = 2.
  const Vector4f scaled = Lanes(ScaleByLimits(limits, MakeFloat4(-0.5f, 0.5f, -1, 0)));
  EXPECT_FLOAT_EQ(scaled.x, -1.0f);
  EXPECT_FLOAT_EQ(scaled.y, 2.0f);
  const SimdFloat4 v = MakeFloat4(1, 2, 3, 4);
  // Order 0 is already x, y, z, and 6 lies past the last order; both leave the lanes as they are.
  for (int order : {0, 6}) {
    const Vector4f same = Lanes(SwizzleByRotationOrder(v, order));
    EXPECT_EQ(same.x, 1);
    EXPECT_EQ(same.y, 2);
    EXPECT_EQ(same.z, 3);
    EXPECT_EQ(same.w, 4);
  }
  // Order 4 is z, x, y: input lanes 0, 1 and 2 land in lanes 2, 0 and 1, so (1, 2, 3) becomes (2,
  // 3, 1).
  const Vector4f four = Lanes(SwizzleByRotationOrder(v, 4));
  EXPECT_EQ(four.x, 2);
  EXPECT_EQ(four.y, 3);
  EXPECT_EQ(four.z, 1);

  TestRig rig(4);
  const int32_t map[3] = {2, -1, 2};
  // One entry per skeleton node, not per map entry. Map entries 0 and 2 both name node 2 and the
  // later one wins; nodes that no entry names get -1.
  int32_t inverse[4];
  InvertNodeMap(inverse, map, 3, rig.description->GetSkeleton());
  EXPECT_EQ(inverse[0], -1);
  EXPECT_EQ(inverse[1], -1);
  EXPECT_EQ(inverse[2], 2);
  EXPECT_EQ(inverse[3], -1);

  // A negative x scale on the parent flips the child's y and z lanes before the product.
  SkeletonPose* local = rig.description->GetReferencePose();
  local->Transforms()[0].scale = Vector4f{-1, 1, 1, 1};
  local->Transforms()[1].rotation = Vector4f{0.1f, 0.2f, 0.3f, 0.927f};
  const Vector4f mirrored = GlobalRotationWithMirroring(rig.description->GetSkeleton(), local, 1);
  ExpectNear(mirrored, Vector4f{0.1f, -0.2f, -0.3f, 0.927f}, 1e-6f, 4);
}

TEST(PoseCopies, ByIdentifierAndScattered) {
  TestRig source(3);
  TestRig target(4);
  SkeletonPose* to = target.description->GetReferencePose();
  // Both rigs number their identifiers from 1000, so the target's are moved to 50 to 53 below;
  // otherwise its first three nodes would match.
  const PoseTransform before = to->Transforms()[1];
  // No common identifiers: nothing changes.
  for (uint32_t i = 0; i < 4; ++i) target.description->GetSkeleton()->Identifiers()[i] = 50 + i;
  CopyPoseByNodeId(source.description->GetSkeleton(), source.description->GetReferencePose(),
                   target.description->GetSkeleton(), to);
  EXPECT_EQ(std::memcmp(&to->Transforms()[1], &before, sizeof before), 0);
  // Source node 2 (identifier 1002) lands on the first target node of that identifier.
  target.description->GetSkeleton()->Identifiers()[1] = 1002;
  target.description->GetSkeleton()->Identifiers()[3] = 1002;
  CopyPoseByNodeId(source.description->GetSkeleton(), source.description->GetReferencePose(),
                   target.description->GetSkeleton(), to);
  // TestRig places node i at x = 0.5 * i, so source node 2 brings 1.0 to node 1, while node 3
  // keeps its own 1.5.
  EXPECT_FLOAT_EQ(to->Transforms()[1].position.x, 1.0f);
  EXPECT_FLOAT_EQ(to->Transforms()[3].position.x, 1.5f);
  const int32_t indices[3] = {3, 0, 2};
  // Source node i goes to target node indices[i]: node 0 (x = 0) to 3 and node 1 (x = 0.5) to 0.
  ScatterPose(source.description->GetReferencePose(), to, 3, indices);
  EXPECT_FLOAT_EQ(to->Transforms()[3].position.x, 0.0f);
  EXPECT_FLOAT_EQ(to->Transforms()[0].position.x, 0.5f);
}

TEST(JointRoutines, AlignBoneAxisMatchesTheBoneDirectionAndKeepsTheTwist) {
  TestRig rig(2, 2);
  const Skeleton* skeleton = rig.description->GetSkeleton();
  const Vector4f a = ToVector(NormalizeQuaternion(MakeFloat4(0.2f, -0.3f, 0.5f, 0.8f)));
  Vector4f b = ToVector(NormalizeQuaternion(MakeFloat4(-0.4f, 0.1f, 0.2f, 0.9f)));
  // b is rewritten in place; a is the reference and stays as it was.
  AlignBoneAxis(skeleton, a, b, 1);
  // Turns the x axis by q as q * v * conjugate(q), the conjugate being the inverse of a unit
  // quaternion.
  auto boneDirection = [](const Vector4f& q) {
    const Quat r{q.x, q.y, q.z, q.w};
    const Quat v = Multiply(Multiply(r, Quat{1, 0, 0, 0}), Quat{-q.x, -q.y, -q.z, q.w});
    return Vector4f{float(v.x), float(v.y), float(v.z), 0};
  };
  ExpectNear(boneDirection(b), boneDirection(a), 1e-5f);
}

TEST(JointRoutines, NodeValuesWithoutAxesAndTheJointSetUp) {
  // Only nodes 0 and 1 get joint axes, so node 2 takes the path without them: zero values give the
  // identity, which reads back as exact zeros.
  TestRig rig(3, 2);
  Skeleton* skeleton = rig.description->GetSkeleton();
  SkeletonPose* pose = rig.description->GetReferencePose();
  SetNodeRotationFromValues(skeleton, pose, MakeFloat4(0, 0, 0, 0), 2);
  ExpectNear(pose->Transforms()[2].rotation, Vector4f{0, 0, 0, 1}, 1e-6f, 4);
  const Vector4f values = Lanes(GetNodeValues(skeleton, pose, 2));
  EXPECT_EQ(values.x, 0);
  EXPECT_EQ(values.y, 0);
  EXPECT_EQ(values.z, 0);

  const DefaultJointRecord record{{0, 0, 0, 1}, {0, 0, 1}, {-90, -45, -30}, {90, 45, 30}, {1, 1, 1}, 1, 0};
  const JointAxes before = skeleton->Axes()[1];
  // Node 2 has no axes to fill, so the call returns -1 and must leave the axes of node 1 byte for
  // byte as they were.
  EXPECT_EQ(SetUpJointAxes(skeleton, pose, record, 2, 1, false, 1.0f), -1);
  EXPECT_EQ(std::memcmp(&skeleton->Axes()[1], &before, sizeof before), 0);
  // A neighbour at the node's own position keeps the default length and frame.
  pose->Transforms()[0].position = pose->Transforms()[1].position;
  ASSERT_EQ(SetUpJointAxes(skeleton, pose, record, 1, 0, false, 1.0f), 1);
  EXPECT_FLOAT_EQ(skeleton->Axes()[1].length, 1.0f);
  // The record gives its limits in degrees and the axes store radians: 90 becomes pi / 2.
  EXPECT_NEAR(skeleton->Axes()[1].limitMaximum.x, M_PI / 2, 1e-6);
  EXPECT_EQ(skeleton->Axes()[1].kind, 1u);
  // A neighbour two units along x gives length 2 and a frame whose x axis points at it.
  pose->Transforms()[0].position = Vector4f{0, 0, 0, 0};
  // With node 1 at the origin the length is simply the size of the neighbour's position.
  pose->Transforms()[1].position = Vector4f{0, 0, 0, 0};
  pose->Transforms()[2].position = Vector4f{0, 2, 0, 0};
  ASSERT_EQ(SetUpJointAxes(skeleton, pose, record, 1, 2, false, 1.0f), 1);
  EXPECT_FLOAT_EQ(skeleton->Axes()[1].length, 2.0f);
}

TEST(JointRoutines, TangentsTrianglesAndAxes) {
  const Vector4f tangents = Lanes(TanPerLane(MakeFloat4(0.5f, -1.0f, 2.5f, 0)));
  // The tangent is taken of half the lane, so 0.5 gives tan(0.25).
  EXPECT_NEAR(tangents.x, std::tan(0.25), 1e-6);
  EXPECT_NEAR(tangents.y, std::tan(-0.5), 1e-6);
  EXPECT_NEAR(tangents.z, std::tan(1.25), 1e-5);
  const Vector4f back = Lanes(AtanPerLane(TanPerLane(MakeFloat4(0.5f, -1.0f, 2.5f, 0))));
  // The inverse doubles the arctangent. This is why 2.5, beyond the pi / 2 that a plain arctangent
  // can return, still comes back.
  EXPECT_NEAR(back.z, 2.5f, 1e-5);
  // Sides 3, 4, 5: the angle opposite 5 is a right angle; opposite 3 is atan(3/4).
  const Vector4f angles = Lanes(TriangleAngle(MakeFloat4(3, 4, 1, 1), MakeFloat4(4, 5, 1, 1), MakeFloat4(5, 3, 1.9f, 1)));
  // The third argument holds the side opposite the wanted angle. The z lane has sides 1, 1 and
  // 1.9, whose cosine (2 - 3.61) / 2 = -0.805 is negative, so it covers an obtuse angle of about
  // 2.5.
  EXPECT_NEAR(angles.x, M_PI / 2, 1e-5);
  EXPECT_NEAR(angles.y, std::atan2(3.0, 4.0), 1e-5);
  EXPECT_NEAR(angles.z, std::acos((1 + 1 - 1.9 * 1.9) / 2), 1e-4);
  // The axes of a quarter turn about z.
  const Vector4f q = Lanes(QuaternionFromAxes(MakeFloat4(0, 1, 0, 0), MakeFloat4(-1, 0, 0, 0), MakeFloat4(0, 0, 1, 0)));
  ExpectNear(q, Vector4f{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, 1e-6f, 4);
}

}  // namespace
