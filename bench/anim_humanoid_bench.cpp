// One humanoid character's retargeting per frame: HumanPoseToSkeletonPose of a bent pose, the IK
// pass with four limb goals and the look-at, and the twist spreading, on the synthetic 24-bone
// humanoid built from its transform hierarchy; against the same retarget written with Eigen over the
// same skeleton (channels to local rotations, the hierarchy to world twice around the body frame and
// centre of mass, the look-at's aims, per limb a law-of-cosines two-bone solve, the hint's turn and
// the end bone's blend, the eight twist steps). Prints µs per character and the ratio.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/tests/rig/humanoid_test_rig.h"
#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"

namespace {

SkeletonAsset* gAsset = nullptr;
const HumanoidDescription* gHuman = nullptr;
RegionBlobAllocator* gAllocator = nullptr;
SkeletonPose* gPoses[3] = {};
HumanoidPose gPose;
HumanoidPose gOut;

bool SetUpCharacter() {
  if (!StartObjectSystem()) return false;
  Entity* bones[kBodyBoneCount];
  Entity* top = MakeHumanoidHierarchy(
      [](const char* name, Entity* parent) {
        Entity* entity = CreateEntityWithComponents(CoreString(name), "TransformComponent", nullptr);
        if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
        return entity;
      },
      bones);
  gAsset = new SkeletonAsset(kMemoryTagDefault, 0);
  RigBuildDescription description;
  MapEveryBodyBone(description);
  const CoreString error = BuildSkeletonAsset(*gAsset, top, description, kRigKindHumanoid, false);
  DestroyEntityHierarchy(top);
  if (!error.Empty()) {
    std::fprintf(stderr, "%s\n", error.CStr());
    return false;
  }
  gHuman = gAsset->GetRigDescription()->GetHuman();
  gAllocator = new RegionBlobAllocator(kMemoryTagDefault);
  for (SkeletonPose*& pose : gPoses) pose = BlobBuilder::NewPoseArray(gHuman->GetSkeleton(), *gAllocator);
  HumanoidPose::InitIdentity(&gPose);
  const int32_t channels[] = {0, 11, 18, 21, 26, 29, 36, 39, 45, 48};
  for (int32_t c : channels) gPose.bodyChannels[c] = 0.3f;
  gPose.root.position = Vector4f{0, 1, 0, 0};
  // Goals near where the limbs end, so that every limb bends.
  HumanPoseToSkeletonPose(gHuman, &gPose, nullptr, PoseTransform::Identity(), &gOut, gPoses[0], gPoses[1]);
  PoseLocalToGlobal(gHuman->GetSkeleton(), gPoses[0], gPoses[1]);
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    const Vector4f end = gPoses[1]->Transforms()[gHuman->boneNodes[GetLimbRow(g).end]].position;
    gPose.goals[g].transform.position = Vector4f{end.x + 0.05f, end.y + 0.05f, end.z + 0.05f, 0};
    gPose.goals[g].transform.rotation = Vector4f{0, 0, 0, 1};
    gPose.goals[g].positionWeight = 1;
    gPose.goals[g].rotationWeight = 0.5f;
    gPose.goals[g].hintWeight = 0.5f;
    gPose.goals[g].hintPosition = Vector4f{end.x, end.y + 0.2f, end.z + 0.5f, 0};
  }
  gPose.lookAtPosition = Vector4f{0.5f, 1.6f, 2.0f, 0};
  gPose.lookAtWeights = Vector4f{0.5f, 0.3f, 0.8f, 1.0f};
  return true;
}

void BM_HumanoidRetargetAndSolve(benchmark::State& state) {
  for (auto _ : state) {
    HumanPoseToSkeletonPose(gHuman, &gPose, nullptr, PoseTransform::Identity(), &gOut, gPoses[0], gPoses[1]);
    // The decoded pose's goals are in world space already: they are the solver's input as they are.
    for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
      gOut.goals[g] = gPose.goals[g];
    }
    gOut.lookAtPosition = gPose.lookAtPosition;
    gOut.lookAtWeights = gPose.lookAtWeights;
    gPoses[0]->Transforms()[0] = gOut.root;
    PoseLocalToGlobal(gHuman->GetSkeleton(), gPoses[0], gPoses[1]);
    ApplyHumanPoseIK(gHuman, &gOut, gPoses[0], gPoses[1], gPoses[2]);
    DistributeLimbTwists(gHuman, gPoses[0], gPoses[2]);
    benchmark::DoNotOptimize(gPoses[0]->Transforms()[1]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HumanoidRetargetAndSolve);

// The peer: the same retarget written with Eigen over the same 24-bone skeleton (its parents, rest
// offsets, joint frames and limits, bone weights and twist factors), step for step: each bone's three
// channels to a local rotation inside its limits and joint frame, the hierarchy to world, the body
// frame and centre of mass re-expressing the hips, the hierarchy again, the look-at (spine and chest
// aimed, the neck once and the head three times, each aim refreshing the chain below it), per limb
// the chain to world, a law-of-cosines two-bone solve with the upper joint aimed at the goal, the
// turn of the limb's plane towards its hint and the blend of the end bone to the goal rotation, and
// last the eight twist steps (a bone's twist about its child's direction scaled, the child's world
// rotation kept).
struct EigenRig {
  struct Bone {
    int32_t parent = -1;
    Eigen::Quaternionf pre = Eigen::Quaternionf::Identity(), post = Eigen::Quaternionf::Identity();
    Eigen::Vector3f minimum = Eigen::Vector3f::Constant(-1.0f), maximum = Eigen::Vector3f::Constant(1.0f);
  };
  std::vector<Bone> bones;
  std::vector<Eigen::Vector3f> offsets;  // rest position under the parent
  std::vector<Eigen::Quaternionf> local, global;
  std::vector<Eigen::Vector3f> position;
  int32_t nodes[kBodyBoneCount] = {};
  float weights[kBodyBoneCount] = {};
  float twist[4] = {};
  float channels[kHumanoidBodyChannelCount] = {};
  Eigen::Vector3f goals[4], hints[4], lookAt;
  Eigen::Quaternionf goalRotations[4];
  float lookWeights[3] = {};
};
EigenRig gRig;

Eigen::Vector3f V3(const Vector4f& p) { return Eigen::Vector3f(p.x, p.y, p.z); }
Eigen::Quaternionf Q(const Vector4f& r) { return Eigen::Quaternionf(r.w, r.x, r.y, r.z); }

void EigenDecode(EigenRig& rig);

void SetUpEigenRig() {
  const Skeleton* skeleton = gHuman->GetSkeleton();
  const PoseTransform* rest = gHuman->GetSkeletonPose()->Transforms();
  const size_t count = skeleton->nodeCount;
  gRig.bones.resize(count);
  gRig.offsets.resize(count);
  gRig.local.resize(count);
  gRig.global.resize(count);
  gRig.position.resize(count);
  for (size_t n = 0; n < count; ++n) {
    const SkeletonNode& node = skeleton->Nodes()[n];
    EigenRig::Bone& bone = gRig.bones[n];
    bone.parent = node.parent;
    if (node.axesIndex >= 0) {
      const JointAxes& axes = skeleton->Axes()[node.axesIndex];
      bone.pre = Q(axes.preRotation);
      bone.post = Q(axes.postRotation);
      bone.minimum = V3(axes.limitMinimum);
      bone.maximum = V3(axes.limitMaximum);
    }
    gRig.offsets[n] = V3(rest[n].position);
    gRig.local[n] = Q(rest[n].rotation);
  }
  for (int32_t b = 0; b < kBodyBoneCount; ++b) {
    gRig.nodes[b] = gHuman->boneNodes[b];
    gRig.weights[b] = gHuman->boneWeights[b];
  }
  for (int32_t i = 0; i < 4; ++i) gRig.twist[i] = gHuman->twistFactors[i];
  for (int32_t c = 0; c < kHumanoidBodyChannelCount; ++c) gRig.channels[c] = gPose.bodyChannels[c];
  gRig.lookAt = V3(gPose.lookAtPosition);
  gRig.lookWeights[0] = gPose.lookAtWeights.x;
  gRig.lookWeights[1] = gPose.lookAtWeights.y;
  gRig.lookWeights[2] = gPose.lookAtWeights.z;
  // Goals and hints near where the peer's decoded limbs end, as the engine's are set.
  EigenRig decoded = gRig;
  EigenDecode(decoded);
  for (int32_t g = 0; g < 4; ++g) {
    const Eigen::Vector3f end = decoded.position[gRig.nodes[GetLimbRow(g).end]];
    gRig.goals[g] = end + Eigen::Vector3f::Constant(0.05f);
    gRig.hints[g] = end + Eigen::Vector3f(0.0f, 0.2f, 0.5f);
    gRig.goalRotations[g] = Q(gPose.goals[g].transform.rotation);
  }
}

// World rotations and positions of node and everything after it down to last (nodes are stored
// parents first).
void EigenToWorld(EigenRig& rig, size_t first, size_t last) {
  for (size_t n = first; n <= last; ++n) {
    const int32_t parent = rig.bones[n].parent;
    if (parent < 0) {
      rig.global[n] = rig.local[n];
      rig.position[n] = rig.offsets[n];
    } else {
      rig.global[n] = rig.global[parent] * rig.local[n];
      rig.position[n] = rig.position[parent] + rig.global[parent] * rig.offsets[n];
    }
  }
}

void EigenSetWorldRotation(EigenRig& rig, int32_t node, const Eigen::Quaternionf& rotation) {
  const int32_t parent = rig.bones[node].parent;
  rig.global[node] = rotation.normalized();
  rig.local[node] = parent < 0 ? rig.global[node] : (rig.global[parent].conjugate() * rig.global[node]).normalized();
}

// Aims axis of the head's world rotation from the pivot at the target by turning node, weighted.
void EigenAim(EigenRig& rig, int32_t node, int32_t head, const Eigen::Vector3f& target, float weight) {
  const Eigen::Vector3f pivot = rig.position[head];
  const Eigen::Vector3f from = rig.global[head] * Eigen::Vector3f::UnitY();
  const Eigen::Quaternionf arc = Eigen::Quaternionf::FromTwoVectors(from, target - pivot);
  EigenSetWorldRotation(rig, node, Eigen::Quaternionf::Identity().slerp(weight, arc) * rig.global[node]);
  EigenToWorld(rig, static_cast<size_t>(node), static_cast<size_t>(head));
}

// Law of cosines at the middle joint, then the upper joint aimed at the goal.
void EigenTwoBone(EigenRig& rig, int32_t upper, int32_t middle, int32_t end, const Eigen::Vector3f& goal) {
  const Eigen::Vector3f u = rig.position[upper], m = rig.position[middle], e = rig.position[end];
  const float a = (m - u).norm(), b = (e - m).norm();
  const float c = (e - u).norm(), d = std::min((goal - u).norm(), a + b);
  auto interior = [&](float side) {
    return std::acos(std::clamp((a * a + b * b - side * side) / (2 * a * b), -1.0f, 1.0f));
  };
  Eigen::Vector3f axis = (m - u).cross(e - m);
  if (axis.squaredNorm() < 1e-12f) axis = (m - u).cross(goal - u);
  axis.normalize();
  EigenSetWorldRotation(rig, middle, Eigen::Quaternionf(Eigen::AngleAxisf(interior(c) - interior(d), axis)) * rig.global[middle]);
  EigenToWorld(rig, static_cast<size_t>(middle), static_cast<size_t>(end));
  EigenSetWorldRotation(rig, upper, Eigen::Quaternionf::FromTwoVectors(rig.position[end] - u, goal - u) * rig.global[upper]);
  EigenToWorld(rig, static_cast<size_t>(upper), static_cast<size_t>(end));
}

// Turns the limb about the line from its upper joint to its end so that the middle joint leans to
// the hint.
void EigenTurnToHint(EigenRig& rig, int32_t upper, int32_t middle, int32_t end, const Eigen::Vector3f& hint, float weight) {
  const Eigen::Vector3f u = rig.position[upper];
  const Eigen::Vector3f axis = (rig.position[end] - u).normalized();
  Eigen::Vector3f toMiddle = rig.position[middle] - u, toHint = hint - u;
  toMiddle -= axis * axis.dot(toMiddle);
  toHint -= axis * axis.dot(toHint);
  if (toMiddle.squaredNorm() < 1e-12f || toHint.squaredNorm() < 1e-12f) return;
  const float angle = std::atan2(axis.dot(toMiddle.cross(toHint)), toMiddle.dot(toHint));
  EigenSetWorldRotation(rig, upper, Eigen::Quaternionf(Eigen::AngleAxisf(weight * angle, axis)) * rig.global[upper]);
  EigenToWorld(rig, static_cast<size_t>(upper), static_cast<size_t>(end));
}

// Scales node's twist about the direction of child, keeping the child's world rotation.
void EigenScaleTwist(EigenRig& rig, int32_t node, int32_t child, float factor) {
  const Eigen::Quaternionf childWorld = rig.global[child];
  const Eigen::Vector3f axis = rig.offsets[child].normalized();
  const Eigen::Quaternionf q = rig.local[node];
  const Eigen::Vector3f along = axis * axis.dot(q.vec());
  Eigen::Quaternionf twist(q.w(), along.x(), along.y(), along.z());
  if (twist.squaredNorm() < 1e-12f) return;
  twist.normalize();
  const Eigen::Quaternionf swing = q * twist.conjugate();
  const float angle = 2.0f * std::atan2(along.norm(), twist.w());
  const Eigen::Quaternionf scaled(Eigen::AngleAxisf(factor * angle, axis));
  rig.local[node] = (swing * scaled).normalized();
  EigenToWorld(rig, static_cast<size_t>(node), static_cast<size_t>(node));
  rig.local[child] = (rig.global[node].conjugate() * childWorld).normalized();
  EigenToWorld(rig, static_cast<size_t>(child), static_cast<size_t>(child));
}

// The decode: channels to local rotations, the hierarchy to world around the body frame.
void EigenDecode(EigenRig& rig) {
  const size_t last = rig.bones.size() - 1;
  // Channels to local rotations: the three values across each joint's limits, in its frame.
  for (int32_t b = 1; b < kBodyBoneCount; ++b) {
    const int32_t node = rig.nodes[b];
    if (node < 0) continue;
    const EigenRig::Bone& bone = rig.bones[node];
    const int32_t c = std::min(3 * b, kHumanoidBodyChannelCount - 3);
    const Eigen::Vector3f values(rig.channels[c], rig.channels[c + 1], rig.channels[c + 2]);
    const Eigen::Vector3f angles =
        bone.minimum + (values + Eigen::Vector3f::Ones()).cwiseProduct(bone.maximum - bone.minimum) * 0.5f;
    const Eigen::Quaternionf q = Eigen::AngleAxisf(angles.z(), Eigen::Vector3f::UnitZ()) *
                                 Eigen::AngleAxisf(angles.y(), Eigen::Vector3f::UnitY()) *
                                 Eigen::AngleAxisf(angles.x(), Eigen::Vector3f::UnitX());
    rig.local[node] = (bone.pre * q * bone.post.conjugate()).normalized();
  }
  EigenToWorld(rig, 0, last);
  // The body frame (hips to the shoulders' middle, across the upper legs) and the centre of mass.
  const int32_t hips = rig.nodes[0];
  Eigen::Vector3f centre = Eigen::Vector3f::Zero();
  float mass = 0.0f;
  for (int32_t b = 0; b < kBodyBoneCount; ++b) {
    if (rig.nodes[b] < 0) continue;
    centre += rig.weights[b] * rig.position[rig.nodes[b]];
    mass += rig.weights[b];
  }
  if (mass > 0.0f) centre /= mass;
  const Eigen::Vector3f up = (0.5f * (rig.position[rig.nodes[11]] + rig.position[rig.nodes[12]]) - rig.position[hips]).normalized();
  const Eigen::Vector3f side = (rig.position[rig.nodes[2]] - rig.position[rig.nodes[1]]).normalized();
  const Eigen::Vector3f forward = side.cross(up).normalized();
  Eigen::Matrix3f frame;
  frame.col(0) = up.cross(forward);
  frame.col(1) = up;
  frame.col(2) = forward;
  const Eigen::Quaternionf body(frame);
  rig.offsets[hips] = body.conjugate() * (rig.position[hips] - centre);
  rig.local[hips] = (body.conjugate() * rig.global[hips]).normalized();
  EigenToWorld(rig, 0, last);
}

void EigenRetargetAndSolve(EigenRig& rig) {
  EigenDecode(rig);
  const int32_t hips = rig.nodes[0];
  // The look-at: spine and chest aimed, the neck once and the head three times.
  const int32_t head = rig.nodes[10], spine = rig.nodes[7], chest = rig.nodes[8], neck = rig.nodes[9];
  EigenAim(rig, spine, head, rig.lookAt, 0.5f * rig.lookWeights[1]);
  EigenAim(rig, chest, head, rig.lookAt, rig.lookWeights[1]);
  EigenAim(rig, neck, head, rig.lookAt, 0.5f * rig.lookWeights[2]);
  for (int i = 0; i < 3; ++i) EigenAim(rig, head, head, rig.lookAt, rig.lookWeights[2] * rig.lookWeights[2]);
  // The limbs: two-bone solve, the hint, the end bone's rotation.
  for (int32_t g = 0; g < 4; ++g) {
    const LimbRow& row = GetLimbRow(g);
    const int32_t upper = rig.nodes[row.upper], middle = rig.nodes[row.middle], end = rig.nodes[row.end];
    EigenToWorld(rig, static_cast<size_t>(hips), static_cast<size_t>(end));
    EigenTwoBone(rig, upper, middle, end, rig.goals[g]);
    EigenTurnToHint(rig, upper, middle, end, rig.hints[g], 0.5f);
    EigenSetWorldRotation(rig, end, rig.global[end].slerp(0.5f, rig.goalRotations[g]));
    EigenToWorld(rig, static_cast<size_t>(end), static_cast<size_t>(end));
  }
  // The twist steps, as the engine orders them.
  const struct {
    int32_t bone, child, factor;
  } steps[8] = {{15, 17, 1}, {13, 15, 0}, {16, 18, 1}, {14, 16, 0}, {3, 5, 3}, {1, 3, 2}, {4, 6, 3}, {2, 4, 2}};
  for (const auto& step : steps) EigenScaleTwist(rig, rig.nodes[step.bone], rig.nodes[step.child], rig.twist[step.factor]);
}

void BM_EigenRetargetAndSolve(benchmark::State& state) {
  EigenRig rig = gRig;
  for (auto _ : state) {
    rig.local = gRig.local;
    rig.offsets = gRig.offsets;
    EigenRetargetAndSolve(rig);
    benchmark::DoNotOptimize(rig.global[1]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EigenRetargetAndSolve);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!SetUpCharacter()) return 1;
  SetUpEigenRig();
  const int result = RunWithRatios(argc, argv, {{"BM_HumanoidRetargetAndSolve", "BM_EigenRetargetAndSolve"}});
  // How close the solved hands and feet came to their goals (the peer's are set the same way on its
  // own decoded pose).
  PoseLocalToGlobal(gHuman->GetSkeleton(), gPoses[0], gPoses[1]);
  EigenRig peer = gRig;
  EigenRetargetAndSolve(peer);
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    const Vector4f& p = gPoses[1]->Transforms()[gHuman->boneNodes[GetLimbRow(g).end]].position;
    const Vector4f& t = gPose.goals[g].transform.position;
    const Eigen::Vector3f e = peer.position[peer.nodes[GetLimbRow(g).end]];
    std::printf("goal %d: engine %.2g m, Eigen %.2g m from the goal\n", g,
                std::sqrt((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y) + (p.z - t.z) * (p.z - t.z)),
                (e - peer.goals[g]).norm());
  }
  return result;
}
