// Object-model lifecycle work: cloning a 1,000-node hierarchy (each node an Entity with its transform
// and one component) and the unreferenced-object sweep finding and destroying 10^5 registered objects
// that nothing references, against destroying them one by one.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "bench/entity_hierarchy.h"
#include "objects/cloning/object_cloning.h"
#include "objects/core/asset_object.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "objects/transforms/transform.h"

namespace {

constexpr MemoryTag kBenchTag = 40;

class BenchAsset : public AssetObject {
 public:
  using AssetObject::AssetObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo BenchAsset::typeInfo;

// The order matters: BenchAsset names AssetObject's type info as its base, so it is registered
// after the core classes, and the registry is finalized only once every type is in it. The class
// callbacks run last, on the finished registry.
struct ObjectSystem {
  ObjectSystem() {
    InitializeObjectSystem();
    RegisterCoreClasses();
    RegisterType(MakeTypeRegistration<BenchAsset>(359, "BenchAsset", &AssetObject::typeInfo, &BenchAsset::typeInfo));
    GetTypeRegistry()->Finalize();
    GetTypeRegistry()->CallInitializeClassCallbacks();
  }
};

// The static is built on the first call and kept for later ones, so each benchmark calls this
// before it creates objects, and a filtered run of just one of them still gets a working object
// system.
ObjectSystem& System() {
  static ObjectSystem system;
  return system;
}

// BuildEntityTree calls this for its nodes. A null parent leaves the new node as a root.
Entity* NewNode(TransformComponent* parent) {
  TransformComponent* transform = NewNodeWithTransform(kBenchTag);
  Entity* entity = transform->GetOwner();
  entity->AddComponentInternal(
      static_cast<Component*>(CreateObjectOfType(&Component::typeInfo, 0, kBenchTag, kCreateRegisterLocked)));
  transform->SetLocalPose({0.5f, 0.25f, -0.5f}, {0, 0, 0, 1}, {1, 1, 1});
  if (parent != nullptr) transform->SetParent(parent, 0);
  return entity;
}

void BM_CloneHierarchy(benchmark::State& state) {
  System();
  TransformComponent* root = BuildEntityTree(static_cast<int>(state.range(0)), 4, NewNode).front();
  for (auto _ : state) {
    Object* clone = InstantiateObject(root->GetOwner());
    // Destroying the clone is untimed, and it keeps clones from piling up in memory from one
    // iteration to the next.
    state.PauseTiming();
    DestroyPostOrder(GetTransformOfEntity(static_cast<Entity*>(clone)));
    state.ResumeTiming();
  }
  // Counts nodes, not clones: 50 iterations at 1,000 nodes report 50,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  DestroyPostOrder(root);
}
BENCHMARK(BM_CloneHierarchy)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The sweep finding and destroying 10^5 unreferenced objects, against destroying the same number
// directly; both sets are made outside the timing in every iteration, the two timed in turn.
void BM_SweepUnreferencedObjects(benchmark::State& state) {
  System();
  const int64_t count = state.range(0);
  std::vector<Object*> objects;
  DynamicArray<Object*> survivors;
  survivors.tag = kBenchTag;
  PairedTimes times;
  for (auto _ : state) {
    // The returned pointers are dropped on purpose, so that this function holds nothing that could
    // refer to the objects.
    for (int64_t i = 0; i < count; ++i) {
      CreateObjectOfType(&BenchAsset::typeInfo, 0, kBenchTag, kCreateRegisterLocked);
    }
    const double engine = TimeNanoseconds([] { SweepUnreferencedObjects(false); });
    survivors.size = 0;
    CollectObjectsOfClass(&BenchAsset::typeInfo, survivors, 0);
    // A sweep that left objects behind did less work than the peer, so the run ends before its
    // time is added to the totals.
    if (survivors.size != 0) {
      state.SkipWithError("the sweep kept unreferenced objects");
      break;
    }
    // The pointers from the previous iteration are to destroyed objects by now.
    objects.clear();
    for (int64_t i = 0; i < count; ++i) {
      objects.push_back(CreateObjectOfType(&BenchAsset::typeInfo, 0, kBenchTag, kCreateRegisterLocked));
    }
    times.engine += engine;
    times.peer += TimeNanoseconds([&] {
      for (Object* object : objects) DestroyObjectNow(object);
    });
    // Manual time is given in seconds: a sweep of 5,000,000 ns is recorded as 0.005 s. The peer's
    // time goes only into the ratio.
    state.SetIterationTime(engine * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * count);
  survivors.FreeStorage();
  times.Report(state, "destroy_each", static_cast<double>(count));
}
BENCHMARK(BM_SweepUnreferencedObjects)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
