// The skinning hook on 1,000 requests of 60 bones with bind poses, against the same R x N x B
// products with Eigen::Affine3f in the same program; and SetFloat by id on 1,000 controller
// components (one controller node each) against stores into std::unordered_map<uint32_t, float>.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/rig/root_state_record.h"
#include "animation/rig/skinning_pose_hook.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/rig/skeleton_test_rigs.h"
#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/skeleton_binding.h"

namespace {

constexpr int kRequests = 1000;
constexpr uint32_t kBones = 60;
constexpr int kComponents = 1000;
// The id must be the same where the sketch declares its float parameter and where the timed loop
// calls SetFloat, since the write finds its parameter by this id.
constexpr uint32_t kParameter = 77;

// Handed to StartObjectSystem in main as a callback, so these classes are registered during
// start-up, before either scene creates a component.
void RegisterSkinningBenchClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerAnimationComponentClass();
}


ControllerAnimationComponent* NewComponent() {
  return static_cast<ControllerAnimationComponent*>(
      CreateObjectOfType(&ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
}

// One component posed over a 60-node skeleton, a mesh with 60 bind poses and 1,000 requests.
struct SkinningScene {
  // The body relies on members already built in declaration order: rig supplies the skeleton and
  // blobs the storage. The component and the requests keep raw pointers into this object and its
  // vectors, so the scene has to stay at one address.
  SkinningScene() {
    component = NewComponent();
    const Skeleton* skeleton = rig.description->GetSkeleton();
    workspace.pose = BlobBuilder::NewPoseArray(skeleton, blobs);
    workspace.matrices = NewPoseMatrixArray(skeleton, blobs);
    for (uint32_t i = 0; i < kBones; ++i) FillAffine(&workspace.matrices->Matrices()[i].columns[0].x, 0.05f * i);
    rootState = RootStateRecord::Create(blobs);
    rootState->secondFlag = 1;
    component->rig.description = rig.description;
    component->rig.workspace = &workspace;
    component->rig.rootState = rootState;
    mesh = MeshSharedData::New(kMemoryTagDefault);
    ResizeZeroed(mesh->bindPoses, kBones);
    for (uint32_t i = 0; i < kBones; ++i) FillAffine(mesh->bindPoses.data[i].m, -0.03f * i);
    // 7 and 60 share no factor, so the map is a permutation: every node is used once, but out of
    // order. Bone 9, for example, reads node 63 % 60 = 3.
    for (uint32_t i = 0; i < kBones; ++i) boneMap.push_back(static_cast<uint16_t>((i * 7) % kBones));
    // Sized before the requests are made, because each request stores a pointer into this buffer;
    // a later resize could leave them dangling.
    output.resize(static_cast<size_t>(kRequests) * kBones);
    eigenOutput.resize(output.size());
    for (int r = 0; r < kRequests; ++r) {
      // Requests share the component, bone map and mesh and differ only in their destination.
      // Request r owns the 60 matrices from r * 60, so request 2 writes elements 120 to 179.
      requests.push_back(SkeletonPoseRequest{component, boneMap.data(), 0, static_cast<int32_t>(kBones), mesh, 0,
                                             output.data() + static_cast<size_t>(r) * kBones});
    }
    for (uint32_t i = 0; i < kBones; ++i) {
      Eigen::Affine3f n, b;
      // Eigen's Matrix4f is column-major by default, so the 16 floats are taken in memory order,
      // with no transpose. Both sides thus start from the same numbers.
      n.matrix() = Eigen::Map<const Eigen::Matrix4f>(&workspace.matrices->Matrices()[i].columns[0].x);
      b.matrix() = Eigen::Map<const Eigen::Matrix4f>(mesh->bindPoses.data[i].m);
      eigenNodes.push_back(n);
      eigenBinds.push_back(b);
    }
    // The Isometry hint inverts the linear part by transposing it, which equals the true inverse
    // only for a rotation without scale.
    inverseRoot = eigenNodes[0].inverse(Eigen::Isometry);
  }

  TestRig rig{kBones};
  TestBlobAllocator blobs;
  SkeletonWorkspace workspace{};
  RootStateRecord* rootState = nullptr;
  MeshSharedData* mesh = nullptr;
  ControllerAnimationComponent* component = nullptr;
  std::vector<uint16_t> boneMap;
  std::vector<Matrix44> output;
  std::vector<SkeletonPoseRequest> requests;
  // Eigen::Affine3f holds a 16-byte-aligned 4x4 matrix, hence the aligned allocator in each of
  // these vectors.
  std::vector<Eigen::Affine3f, Eigen::aligned_allocator<Eigen::Affine3f>> eigenNodes, eigenBinds, eigenOutput;
  Eigen::Affine3f inverseRoot;
};

// Built on the first call rather than at static initialization, because the constructor creates
// objects and needs the object system that main starts. It is never deleted.
SkinningScene& Skinning() {
  static SkinningScene* scene = new SkinningScene();
  return *scene;
}

void BM_SkinningHook(benchmark::State& state) {
  SkinningScene& scene = Skinning();
  RunPaired(state, "eigen", kRequests * kBones,
            [&] {
              for (SkeletonPoseRequest& request : scene.requests) ComputeSkinningFromPose(&request);
              benchmark::DoNotOptimize(scene.output.data());
            },
            [&] {
              for (int r = 0; r < kRequests; ++r) {
                auto* out = scene.eigenOutput.data() + static_cast<size_t>(r) * kBones;
                for (uint32_t i = 0; i < kBones; ++i) {
                  // The node goes through the bone map but the bind pose is indexed by the bone
                  // itself: bone 9 multiplies node 3 by bind pose 9.
                  out[i] = scene.inverseRoot * scene.eigenNodes[scene.boneMap[i]] * scene.eigenBinds[i];
                }
              }
              benchmark::DoNotOptimize(scene.eigenOutput.data());
            });
}
BENCHMARK(BM_SkinningHook)->Unit(benchmark::kMillisecond);

// 1,000 components, each with one live controller node of one float parameter as its source.
struct ParameterScene {
  // The definition is complete before any node receives the controller, and all nodes share that
  // one controller. The sub-graph registration keeps the address of a member, so this scene must
  // outlive its nodes.
  ParameterScene() {
    SetControllerSubgraphNodes(&nodes);
    nodes.clipLengths = {1};
    sketch.Build(pages, {0}, {0}, 1, 1, 1);
    sketch.Parameters(pages, {{kParameter, kValueKindFloat, 0}}, 1, 0, 0);
    controller.definition = sketch.root;
    for (int i = 0; i < kComponents; ++i) {
      auto* node = AnimationNode::NewIn<ControllerNode>(blobs);
      node->SetController(&controller);
      ControllerAnimationComponent* component = NewComponent();
      component->source = node->GetHandle();
      components.push_back(component);
      // Multiplying by an odd constant modulo 2^32 never maps two indices to one key, so the map
      // holds 1,000 entries. Inserting them here means the timed loop only overwrites existing
      // ones.
      map.emplace(static_cast<uint32_t>(i) * 2654435761u, 0.0f);
    }
  }
  TestBlobAllocator blobs;
  PageAllocator pages;
  StandInSubgraphNodes nodes;
  SketchController controller;
  ControllerSketch sketch;
  std::vector<ControllerAnimationComponent*> components;
  std::unordered_map<uint32_t, float> map;
};

ParameterScene& Parameters() {
  static ParameterScene* scene = new ParameterScene();
  return *scene;
}

void BM_SetFloatById(benchmark::State& state) {
  ParameterScene& scene = Parameters();
  // Captured by reference in both lambdas and raised before each pass, so a pass does not simply
  // store the value of the one before.
  float value = 0.0f;
  RunPaired(state, "unordered_map", kComponents,
            [&] {
              value += 1.0f;
              for (ControllerAnimationComponent* component : scene.components) SetFloat(*component, kParameter, value);
            },
            [&] {
              value += 1.0f;
              for (int i = 0; i < kComponents; ++i) scene.map[static_cast<uint32_t>(i) * 2654435761u] = value;
              benchmark::DoNotOptimize(scene.map);
            });
}
BENCHMARK(BM_SetFloatById)->Unit(benchmark::kMicrosecond);

}  // namespace

// The order matters: heaps first, then the object system with its classes, then the scheduler, and
// only then the benchmarks, whose first calls build the scenes on top of all three.
int main(int argc, char** argv) {
  SetUpGameHeaps();
  DefineGraphDrivenComponentClass();
  StartObjectSystem(&RegisterSkinningBenchClasses);
  GraphStageScheduler::Get();
  return RunWithRatios(argc, argv);
}
