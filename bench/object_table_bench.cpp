// Look-up of stored object references: ResolveObjectReference over 100,000 live objects, hit and
// miss, beside a bare probe of the object table without its lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"

namespace {

constexpr int kLiveObjects = 100000;
constexpr MemoryTag kBenchObjectTag = 40;

class BenchObject : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo BenchObject::typeInfo;

// The object system with kLiveObjects registered run-time objects, and their ids in random order.
struct LiveObjects {
  std::vector<Object*> objects;
  std::vector<GlobalObjectId> ids;

  LiveObjects() {
    InitializeObjectSystem();
    RegisterType(MakeTypeRegistration<BenchObject>(1, "BenchObject", Object::GetRootTypeInfo(), &BenchObject::typeInfo));
    GetTypeRegistry()->Finalize();
    for (int i = 0; i < kLiveObjects; ++i) {
      Object* object = CreateObjectOfType(&BenchObject::typeInfo, 0, kBenchObjectTag, kCreateRegisterLocked);
      objects.push_back(object);
      ids.push_back(object->GetObjectId());
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
  }
  ~LiveObjects() {
    for (Object* object : objects) DestroyObjectNow(object);
    ShutdownObjectSystem();
  }
};

LiveObjects& GetLiveObjects() {
  static LiveObjects live;
  return live;
}

void BM_ResolveObjectReference(benchmark::State& state) {
  const std::vector<GlobalObjectId>& ids = GetLiveObjects().ids;
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResolveObjectReference(&ids[next]));
    if (++next == ids.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveObjectReference);

void BM_ResolveObjectReferenceMiss(benchmark::State& state) {
  GetLiveObjects();
  // Negative ids that were never given: no file is asked.
  std::vector<GlobalObjectId> misses;
  for (int i = 0; i < 4096; ++i) misses.push_back(-1000000001 - 2 * i);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResolveObjectReference(&misses[next]));
    if (++next == misses.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveObjectReferenceMiss);

// The same probe without the table lock: what the lock costs when no other thread holds it.
void BM_ObjectTableFindWithoutLock(benchmark::State& state) {
  const std::vector<GlobalObjectId>& ids = GetLiveObjects().ids;
  const ObjectTable& table = *GetObjectTable();
  size_t next = 0;
  for (auto _ : state) {
    auto it = table.Find(ids[next]);
    benchmark::DoNotOptimize(it != table.end() ? it->value : nullptr);
    if (++next == ids.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectTableFindWithoutLock);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
