// FindManagedMethodCached over 500 (class, method name) pairs of the core library, a million look-ups
// in a shuffled order, against std::unordered_map keyed by the (class, name) pair and filled with
// the same answers (looked up without building a key string). Every pair is cached before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "scripting/classes/managed_method_cache.h"
#include "scripting/game_script_runtime.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

constexpr size_t kPairCount = 500;
constexpr size_t kLookupCount = 1000000;

struct Pair {
  ManagedClass* klass;
  std::string name;
};
std::vector<Pair> gPairs;
std::vector<uint32_t> gOrder;

using PeerKey = std::pair<ManagedClass*, std::string>;
using PeerView = std::pair<ManagedClass*, std::string_view>;
struct PeerHash {
  using is_transparent = void;
  size_t operator()(const PeerView& key) const {
    return std::hash<std::string_view>()(key.second) ^ (std::hash<const void*>()(key.first) * 31);
  }
  size_t operator()(const PeerKey& key) const { return (*this)(PeerView(key.first, key.second)); }
};
struct PeerEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a.first == b.first && std::string_view(a.second) == std::string_view(b.second);
  }
};
std::unordered_map<PeerKey, ManagedMethodRef, PeerHash, PeerEqual> gPeer;

// Classes of the core library with many methods each; their first 20 method names make the pairs.
void CollectPairs() {
  const char* classes[] = {"String", "Array", "Math", "Convert", "Type", "Object", "Int32", "Double", "Char",
                           "DateTime", "TimeSpan", "Guid", "Decimal", "Environment", "BitConverter", "Buffer",
                           "Exception", "Enum", "GC", "Single", "Int64", "UInt32", "Byte", "Boolean", "Delegate",
                           "Version", "Random", "Activator"};
  ManagedImage* core = gScriptRuntimeApi.RuntimeGetCoreImage();
  for (const char* name : classes) {
    ManagedClass* klass = gScriptRuntimeApi.RuntimeClassFromName(core, "System", name);
    if (klass == nullptr) continue;
    std::vector<std::string> names;
    void* iterator = nullptr;
    while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(klass, &iterator)) {
      std::string methodName = gScriptRuntimeApi.RuntimeMethodGetName(method);
      bool seen = false;
      for (const std::string& other : names) seen = seen || other == methodName;
      if (!seen) names.push_back(methodName);
      if (names.size() == 20) break;
    }
    for (std::string& methodName : names) {
      if (gPairs.size() < kPairCount) gPairs.push_back({klass, methodName});
    }
  }
  for (const Pair& pair : gPairs) gPeer.emplace(PeerKey(pair.klass, pair.name), FindManagedMethodCached(pair.klass, pair.name.c_str()));
  std::mt19937 random(3);
  std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(gPairs.size() - 1));
  gOrder.resize(kLookupCount);
  for (uint32_t& index : gOrder) index = pick(random);
}

uintptr_t LookUpCached() {
  uintptr_t sum = 0;
  for (uint32_t index : gOrder) {
    const Pair& pair = gPairs[index];
    sum += reinterpret_cast<uintptr_t>(FindManagedMethodCached(pair.klass, pair.name.c_str()).method);
  }
  return sum;
}

uintptr_t LookUpPeer() {
  uintptr_t sum = 0;
  for (uint32_t index : gOrder) {
    const Pair& pair = gPairs[index];
    auto found = gPeer.find(PeerView(pair.klass, std::string_view(pair.name.c_str())));
    sum += reinterpret_cast<uintptr_t>(found->second.method);
  }
  return sum;
}

// Both in turn in every iteration, so that a change of the machine's load meets both alike.
void BM_MethodCacheAgainstMapPaired(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([] { benchmark::DoNotOptimize(LookUpCached()); });
    times.peer += TimeNanoseconds([] { benchmark::DoNotOptimize(LookUpPeer()); });
  }
  times.Report(state, "map", static_cast<double>(kLookupCount));
}
BENCHMARK(BM_MethodCacheAgainstMapPaired)->Unit(benchmark::kMillisecond);

// The pairs to look up, and their count beside the cache's.
bool CollectAndCount() {
  CollectPairs();
  std::printf("%zu (class, name) pairs, %u cached\n", gPairs.size(), GetManagedMethodCacheSize());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksOnScriptRuntime(argc, argv, {ENGINE_MANAGED_FOLDER}, CollectAndCount);
}
