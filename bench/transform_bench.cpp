// Transforms: GetWorldPosition at depth 1, 8 and 32 (against a naive recursion over a plain struct
// hierarchy with parent pointers),
// SetLocalPosition on a root with a 1,000-node subtree (marking alone, and marking plus the message
// list with every Entity listening), and SetParent moving a leaf or a 100-node subtree back and
// forth between two trees of 10,000 nodes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "bench/entity_hierarchy.h"
#include "foundation/math/quaternion.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"

namespace {

constexpr MemoryTag kBenchTag = 40;

class Listener : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  int64_t received = 0;
  static TypeInfo typeInfo;
};
TypeInfo Listener::typeInfo;

void Receive(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<Listener*>(receiver)->received += payload.value;
}

// The object system with the core classes and a listener of TransformChangedMessage, for the whole
// program; objects made by a benchmark are destroyed by it.
struct ObjectSystem {
  ObjectSystem() {
    InitializeObjectSystem();
    RegisterCoreClasses();
    RegisterType(MakeTypeRegistration<Listener>(360, "Listener", &Component::typeInfo, &Listener::typeInfo));
    GetTypeRegistry()->Finalize();
    GetMessageRegistry().Initialize(&GetRuntimeTypeTable(), Object::GetRootTypeInfo());
    GetTypeRegistry()->CallInitializeClassCallbacks();
    GetMessageRegistry().RegisterHandler(&Listener::typeInfo, TransformChangedMessage, &Receive, nullptr);
    GetMessageRegistry().BuildHandledMatrix();
  }
};

ObjectSystem& System() {
  static ObjectSystem system;
  return system;
}

Entity* NewNode(TransformComponent* parent, bool listening) {
  TransformComponent* transform = NewNodeWithTransform(kBenchTag);
  Entity* entity = transform->GetOwner();
  if (listening) {
    entity->AddComponentInternal(
        static_cast<Component*>(CreateObjectOfType(&Listener::typeInfo, 0, kBenchTag, kCreateRegisterLocked)));
  }
  transform->SetLocalPose({0.5f, 0.25f, -0.5f}, QuaternionNormalize({0.1f, 0.2f, 0.3f, 0.9f}), {1.01f, 1.01f, 1.01f});
  if (parent != nullptr) transform->SetParent(parent, 0);
  return entity;
}

// A tree of count nodes where node i hangs below node (i - 1) / fanOut, each with a listener where
// listening.
std::vector<TransformComponent*> BuildTree(int count, int fanOut, bool listening) {
  return BuildEntityTree(count, fanOut, [listening](TransformComponent* parent) { return NewNode(parent, listening); });
}

// The naive peer: a plain struct hierarchy with parent pointers and the same maths per level.
struct NaiveNode {
  const NaiveNode* parent;
  Float3 position;
  Quat rotation;
  Float3 scale;
};
Float3 NaivePointToWorld(const NaiveNode* node, const Float3& p) {
  const Float3 s = node->scale;
  const Float3 placed = QuaternionRotateVector(node->rotation, Float3{p.x * s.x, p.y * s.y, p.z * s.z}) + node->position;
  return node->parent != nullptr ? NaivePointToWorld(node->parent, placed) : placed;
}
Float3 NaiveWorldPosition(const NaiveNode* node) {
  return node->parent != nullptr ? NaivePointToWorld(node->parent, node->position) : node->position;
}

// The engine's GetWorldPosition and the naive struct chain of the same poses, timed in turn.
void BM_GetWorldPosition(benchmark::State& state) {
  System();
  const int depth = static_cast<int>(state.range(0));
  // A chain: the last node has `depth` ancestors.
  std::vector<TransformComponent*> chain = BuildTree(depth + 1, 1, false);
  std::vector<NaiveNode> naive(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    naive[i] = NaiveNode{i == 0 ? nullptr : &naive[i - 1], chain[i]->GetLocalPosition(), chain[i]->GetLocalRotation(),
                         chain[i]->GetLocalScale()};
  }
  const TransformComponent* leaf = chain.back();
  const NaiveNode* naiveLeaf = &naive.back();
  constexpr int kCalls = 256;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(leaf->GetWorldPosition());
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kCalls; ++i) {
        benchmark::DoNotOptimize(naiveLeaf);
        benchmark::DoNotOptimize(NaiveWorldPosition(naiveLeaf));
      }
    });
  }
  times.Report(state, "naive", kCalls);
  state.SetItemsProcessed(state.iterations() * kCalls);
  DestroyPostOrder(chain.front());
}
BENCHMARK(BM_GetWorldPosition)->Arg(1)->Arg(8)->Arg(32);

void BM_SetLocalPositionOnSubtreeRoot(benchmark::State& state) {
  System();
  const bool listening = state.range(0) != 0;
  std::vector<TransformComponent*> tree = BuildTree(1000, 4, listening);
  TransformComponent* root = tree.front();
  float x = 0;
  for (auto _ : state) {
    x += 1.0f;
    root->SetLocalPosition({x, 0, 0});
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(listening ? "every Entity listens" : "no listener");
  DestroyPostOrder(root);
}
BENCHMARK(BM_SetLocalPositionOnSubtreeRoot)->Arg(0)->Arg(1);

void BM_SetParentBetweenLargeTrees(benchmark::State& state) {
  System();
  const int subtree = static_cast<int>(state.range(0));
  std::vector<TransformComponent*> first = BuildTree(10000, 8, false);
  std::vector<TransformComponent*> second = BuildTree(10000, 8, false);
  // The moved subtree hangs below a node of the first tree.
  std::vector<TransformComponent*> moved = BuildTree(subtree, 4, false);
  moved.front()->SetParent(first[5000], 0);
  TransformComponent* targets[2] = {second[7000], first[5000]};
  int turn = 0;
  for (auto _ : state) {
    moved.front()->SetParent(targets[turn], kSetParentKeepWorldPose);
    turn ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  moved.front()->SetParent(nullptr, 0);
  DestroyPostOrder(moved.front());
  DestroyPostOrder(first.front());
  DestroyPostOrder(second.front());
}
BENCHMARK(BM_SetParentBetweenLargeTrees)->Arg(1)->Arg(100);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
