// 1,000 poses of a 60-node skeleton through PoseLocalToGlobal and PoseToMatrices, against the same
// compositions with Eigen::Affine3f (translation, rotation, scale per node, parent times child) in
// the same program; the flattening of a 200-node humanoid description with sharing on; and the
// largest error of DecomposeRotation's polynomial arctangents against std::atan2 and std::asin over
// a dense grid of angles (printed after the run).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "animation/rig/rig_description_flattening.h"
#include "animation/rig/rotation_decomposition.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "bench/bench_support.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/archives/relocatable_blob_writer.h"

namespace {

constexpr uint32_t kNodes = 60;
constexpr uint32_t kPoses = 1000;

struct PoseSet {
  RegionBlobAllocator allocator{25};
  Skeleton* skeleton = nullptr;
  std::vector<SkeletonPose*> locals;
  SkeletonPose* global = nullptr;
  PoseMatrixArray* matrices = nullptr;
  // The same poses for the peer.
  std::vector<std::vector<Eigen::Affine3f, Eigen::aligned_allocator<Eigen::Affine3f>>> eigenLocals;
  std::vector<Eigen::Affine3f, Eigen::aligned_allocator<Eigen::Affine3f>> eigenGlobals;
  std::vector<Eigen::Matrix4f, Eigen::aligned_allocator<Eigen::Matrix4f>> eigenMatrices;
  std::vector<int32_t> parents;

  PoseSet() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> scale(0.8f, 1.2f);
    skeleton = NewSkeleton(kNodes, 0, allocator);
    parents.resize(kNodes);
    for (uint32_t i = 0; i < kNodes; ++i) {
      parents[i] = i == 0 ? -1 : static_cast<int32_t>(random() % i);
      skeleton->Nodes()[i].parent = parents[i];
    }
    global = BlobBuilder::NewPoseArray(skeleton, allocator);
    matrices = NewPoseMatrixArray(skeleton, allocator);
    eigenGlobals.resize(kNodes);
    eigenMatrices.resize(kNodes);
    for (uint32_t p = 0; p < kPoses; ++p) {
      SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, allocator);
      eigenLocals.emplace_back(kNodes);
      for (uint32_t i = 0; i < kNodes; ++i) {
        PoseTransform& t = pose->Transforms()[i];
        t.position = Vector4f{unit(random), unit(random), unit(random), 0};
        t.rotation = ToVector(NormalizeQuaternion(MakeFloat4(unit(random), unit(random), unit(random), unit(random))));
        const float s = scale(random);
        t.scale = Vector4f{s, s, s, 1};
        eigenLocals.back()[i] = Eigen::Translation3f(t.position.x, t.position.y, t.position.z) *
                                Eigen::Quaternionf(t.rotation.w, t.rotation.x, t.rotation.y, t.rotation.z) *
                                Eigen::Scaling(t.scale.x, t.scale.y, t.scale.z);
      }
      locals.push_back(pose);
    }
  }
};

PoseSet& Poses() {
  static PoseSet* poses = new PoseSet;
  return *poses;
}

void BM_PoseLocalToGlobalAndMatrices(benchmark::State& state) {
  PoseSet& set = Poses();
  for (auto _ : state) {
    for (SkeletonPose* local : set.locals) {
      PoseLocalToGlobal(set.skeleton, local, set.global);
      PoseToMatrices(set.global, set.matrices);
      benchmark::DoNotOptimize(set.matrices->Matrices());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoses * kNodes);
}
BENCHMARK(BM_PoseLocalToGlobalAndMatrices)->Unit(benchmark::kMicrosecond);

void BM_EigenAffineLocalToGlobalAndMatrices(benchmark::State& state) {
  PoseSet& set = Poses();
  for (auto _ : state) {
    for (const auto& local : set.eigenLocals) {
      set.eigenGlobals[0] = local[0];
      for (uint32_t i = 1; i < kNodes; ++i) set.eigenGlobals[i] = set.eigenGlobals[set.parents[i]] * local[i];
      for (uint32_t i = 0; i < kNodes; ++i) set.eigenMatrices[i] = set.eigenGlobals[i].matrix();
      benchmark::DoNotOptimize(set.eigenMatrices.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoses * kNodes);
}
BENCHMARK(BM_EigenAffineLocalToGlobalAndMatrices)->Unit(benchmark::kMicrosecond);

// A 200-node description with a human description over the same skeleton, its two poses equal.
struct Humanoid {
  RegionBlobAllocator allocator{25};
  RigDescription* rig = nullptr;
  Humanoid() {
    constexpr uint32_t kCount = 200;
    Skeleton* skeleton = NewSkeleton(kCount, kCount, allocator);
    Skeleton* humanSkeleton = NewSkeleton(kCount, kCount, allocator);
    for (uint32_t i = 0; i < kCount; ++i) {
      const SkeletonNode node{static_cast<int32_t>(i) - 1, static_cast<int32_t>(i)};
      skeleton->Nodes()[i] = node;
      humanSkeleton->Nodes()[i] = node;
      skeleton->Identifiers()[i] = 7 * i + 1;
      humanSkeleton->Identifiers()[i] = 7 * i + 1;
    }
    SkeletonPose* reference = BlobBuilder::NewPoseArray(skeleton, allocator);
    SkeletonPose* scene = BlobBuilder::NewPoseArray(skeleton, allocator);
    SkeletonPose* humanPose = BlobBuilder::NewPoseArray(skeleton, allocator);
    HumanoidDescription* human = NewHumanoidDescription(allocator);
    human->skeleton.Set(humanSkeleton);
    human->skeletonPose.Set(humanPose);
    rig = RigDescription::Build(skeleton, reference, scene, human, nullptr, -1, nullptr, allocator);
  }
};

// state.range(0): sharing on (1) or off (0).
void BM_FlattenHumanoid(benchmark::State& state) {
  static Humanoid* humanoid = new Humanoid;
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  for (auto _ : state) {
    bytes.size = 0;
    RelocatableBlobWriter writer;
    writer.Init(&bytes, 0, kRunningPlatform);
    writer.deduplicate = static_cast<uint8_t>(state.range(0));
    benchmark::DoNotOptimize(WriteFlattenedRigDescription(writer, *humanoid->rig));
  }
  state.counters["blob_bytes"] = static_cast<double>(bytes.size);
  bytes.FreeStorage();
}
BENCHMARK(BM_FlattenHumanoid)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The reference angles of each order in double precision: the same matrix terms through std::asin
// and std::atan2, swizzled into x, y, z lanes like the engine's.
double WorstDecompositionError() {
  constexpr int kSequence[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  constexpr int kSteps = 48;
  double worst = 0;
  for (int order = 0; order < 6; ++order) {
    for (int a = 0; a < kSteps; ++a) {
      for (int b = 1; b < kSteps; ++b) {
        for (int c = 0; c < kSteps; ++c) {
          double angles[3];
          angles[kSequence[order][0]] = -3.1 + 6.2 * a / (kSteps - 1);
          angles[kSequence[order][1]] = -1.5 + 3.0 * b / kSteps;  // inside the quarter turn
          angles[kSequence[order][2]] = -3.1 + 6.2 * c / (kSteps - 1);
          Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
          for (int step = 0; step < 3; ++step) {
            const int axis = kSequence[order][step];
            q = Eigen::Quaterniond(Eigen::AngleAxisd(angles[axis], Eigen::Vector3d::Unit(axis))) * q;
          }
          const Vector4f found = ToVector(DecomposeRotation(
              MakeFloat4(float(q.x()), float(q.y()), float(q.z()), float(q.w())), order));
          const double result[3] = {found.x, found.y, found.z};
          for (int axis = 0; axis < 3; ++axis) {
            double difference = std::fabs(result[axis] - angles[axis]);
            difference = std::min(difference, std::fabs(difference - 2 * M_PI));
            worst = std::max(worst, difference);
          }
        }
      }
    }
  }
  return worst;
}

// The polynomial arctangent alone against std::atan2 over a dense grid of numerators and
// denominators: what the decomposition adds to the rounding of its inputs.
double WorstArctangentError() {
  double worst = 0;
  for (int i = -400; i <= 400; ++i) {
    for (int j = -400; j <= 400; ++j) {
      const float n = static_cast<float>(i) / 37.0f;
      const float d = static_cast<float>(j) / 41.0f;
      if (n == 0 && d == 0) continue;
      // Through the decomposition: a rotation about x of angle atan2(n, d) * 2 has first angle
      // atan2(n, d) * 2 for order 0; the arctangent is checked on the quaternion's own terms.
      const double half = std::atan2(static_cast<double>(n), static_cast<double>(d));
      const Vector4f found = ToVector(DecomposeRotation(
          MakeFloat4(static_cast<float>(std::sin(half)), 0, 0, static_cast<float>(std::cos(half))), 0));
      double difference = std::fabs(found.x - 2 * half);
      difference = std::min(difference, std::fabs(difference - 2 * M_PI));
      worst = std::max(worst, difference);
    }
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  const int result =
      RunWithRatios(argc, argv, {{"BM_PoseLocalToGlobalAndMatrices", "BM_EigenAffineLocalToGlobalAndMatrices"}});
  std::printf("DecomposeRotation largest error over the angle grid: %.3g rad\n", WorstDecompositionError());
  std::printf("DecomposeRotation largest error against std::atan2 on single rotations: %.3g rad\n",
              WorstArctangentError());
  return result;
}
