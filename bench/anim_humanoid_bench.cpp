// One humanoid character's retargeting per frame: HumanPoseToSkeletonPose of a bent pose, the IK
// pass with four limb goals and the look-at, and the twist spreading, on the synthetic 24-bone
// humanoid built from its transform hierarchy; against a two-bone law-of-cosines solver of the same
// four limbs written with Eigen (forward kinematics of the chain, the middle joint's bend from the
// triangle, the upper joint aimed at the goal). Prints µs per character and the ratio.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>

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

// The peer: each limb a chain of three joints with local rotations and offsets under a placed root.
struct EigenLimb {
  Eigen::Vector3f rootPosition;
  Eigen::Quaternionf rootRotation;
  Eigen::Quaternionf local[2];  // upper, middle
  Eigen::Vector3f offsets[2];   // middle below upper, end below middle
  Eigen::Vector3f goal;
};
EigenLimb gLimbs[4];

void SetUpEigenLimbs() {
  for (int32_t g = 0; g < 4; ++g) {
    const LimbRow& row = GetLimbRow(g);
    const PoseTransform* global = gPoses[1]->Transforms();
    const PoseTransform* local = gPoses[0]->Transforms();
    auto v = [](const Vector4f& p) { return Eigen::Vector3f(p.x, p.y, p.z); };
    auto q = [](const Vector4f& r) { return Eigen::Quaternionf(r.w, r.x, r.y, r.z); };
    const int32_t upper = gHuman->boneNodes[row.upper], middle = gHuman->boneNodes[row.middle],
                  end = gHuman->boneNodes[row.end];
    EigenLimb& limb = gLimbs[g];
    limb.rootPosition = v(global[upper].position);
    limb.rootRotation = q(global[gHuman->GetSkeleton()->Nodes()[upper].parent].rotation);
    limb.local[0] = q(local[upper].rotation);
    limb.local[1] = q(local[middle].rotation);
    limb.offsets[0] = v(local[middle].position);
    limb.offsets[1] = v(local[end].position);
    limb.goal = v(gPose.goals[g].transform.position);
  }
}

// Law of cosines at the middle joint, then the upper joint aimed at the goal.
Eigen::Vector3f SolveEigenLimb(EigenLimb limb) {
  Eigen::Quaternionf upperGlobal = limb.rootRotation * limb.local[0];
  Eigen::Quaternionf middleGlobal = upperGlobal * limb.local[1];
  const Eigen::Vector3f u = limb.rootPosition;
  Eigen::Vector3f m = u + upperGlobal * limb.offsets[0];
  Eigen::Vector3f e = m + middleGlobal * limb.offsets[1];
  const float a = (m - u).norm(), b = (e - m).norm();
  const float c = (e - u).norm(), d = std::min((limb.goal - u).norm(), a + b);
  auto interior = [&](float side) {
    return std::acos(std::clamp((a * a + b * b - side * side) / (2 * a * b), -1.0f, 1.0f));
  };
  Eigen::Vector3f axis = (m - u).cross(e - m);
  if (axis.squaredNorm() < 1e-12f) axis = (m - u).cross(limb.goal - u);
  axis.normalize();
  middleGlobal = Eigen::Quaternionf(Eigen::AngleAxisf(interior(c) - interior(d), axis)) * middleGlobal;
  limb.local[1] = (upperGlobal.conjugate() * middleGlobal).normalized();
  e = m + middleGlobal * limb.offsets[1];
  upperGlobal = Eigen::Quaternionf::FromTwoVectors(e - u, limb.goal - u) * upperGlobal;
  limb.local[0] = (limb.rootRotation.conjugate() * upperGlobal).normalized();
  upperGlobal = limb.rootRotation * limb.local[0];
  m = u + upperGlobal * limb.offsets[0];
  return m + (upperGlobal * limb.local[1]) * limb.offsets[1];
}

void BM_EigenTwoBoneLimbs(benchmark::State& state) {
  for (auto _ : state) {
    for (const EigenLimb& limb : gLimbs) benchmark::DoNotOptimize(SolveEigenLimb(limb));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EigenTwoBoneLimbs);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!SetUpCharacter()) return 1;
  SetUpEigenLimbs();
  const int result = RunWithRatios(argc, argv, {{"BM_HumanoidRetargetAndSolve", "BM_EigenTwoBoneLimbs"}});
  // How close the solved hands and feet came to their goals.
  PoseLocalToGlobal(gHuman->GetSkeleton(), gPoses[0], gPoses[1]);
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    const Vector4f& p = gPoses[1]->Transforms()[gHuman->boneNodes[GetLimbRow(g).end]].position;
    const Vector4f& t = gPose.goals[g].transform.position;
    const Eigen::Vector3f e = SolveEigenLimb(gLimbs[g]);
    std::printf("goal %d: engine %.2g m, Eigen %.2g m from the goal\n", g,
                std::sqrt((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y) + (p.z - t.z) * (p.z - t.z)),
                (e - Eigen::Vector3f(t.x, t.y, t.z)).norm());
  }
  return result;
}
