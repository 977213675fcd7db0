// Load ordering: SortObjectIdsForLoading of 200,000 ids spread over 50 files, expanded through 5
// dependency packages (every id its own entry), beside a bare std::sort of the same records, timed
// in turn in every iteration with the ratio printed. The
// gap is the expansion: the object table's lock and look-up per id, up to five package look-ups per
// id and the visited set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"
#include "serialization/content/object_load_ordering.h"

namespace {

constexpr int kIds = 200000;
constexpr int kFiles = 50;
constexpr int kPackages = 5;

// Locations by arithmetic: no stored type, file id % kFiles, local id the id itself.
class ArithmeticFileServices : public ContentPackageFileServices {
 public:
  bool GetObjectLocation(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) override {
    *fileIndex = id % kFiles;
    *localId = id;
    return true;
  }
};

struct Packages {
  ArithmeticFileServices files;
  std::vector<ContentPackage*> packages;
  DynamicArray<SharedString> names;
  std::vector<GlobalObjectId> ids;

  Packages() {
    DefineContentPackageClass();
    StartObjectSystem();
    CreateContentPackageRegistry();
    SetContentPackageFileServices(&files);
    names.tag = kMemoryTagDefault;
    for (int p = 0; p < kPackages; ++p) {
      auto* package = static_cast<ContentPackage*>(
          CreateObjectOfType(&ContentPackage::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      const std::string name = "dependency" + std::to_string(p);
      package->packageName.AssignText(name.c_str(), kMemoryTagDefault);
      for (int i = p; i < kIds; i += kPackages) {
        const GlobalObjectId id = i + 1;
        const std::string path = "assets/" + std::to_string(id);
        package->entries.Insert(path.c_str(), ContentEntry{static_cast<int32_t>(package->references.size), 1, id});
        package->references.PushBack(id);
      }
      package->RebuildIndices();
      GetContentPackageRegistry()->RegisterPackage(package);
      packages.push_back(package);
      SharedString text;
      text.AssignText(name.c_str(), kMemoryTagDefault);
      names.PushBack(text);
    }
    for (int i = 0; i < kIds; ++i) ids.push_back(i + 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  }
};

Packages& GetPackages() {
  static Packages packages;
  return packages;
}

// Each iteration orders the ids with the engine and then sorts the same records with std::sort, each
// timed from the same shuffled copy; the ratio is of those pairs.
void BM_SortObjectIdsForLoading(benchmark::State& state) {
  Packages& setup = GetPackages();
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagDefault;
  std::vector<ObjectLoadRecord> records;
  PairedTimes times;
  for (auto _ : state) {
    ids.Clear();
    for (GlobalObjectId id : setup.ids) ids.PushBack(id);
    const double engine = TimeNanoseconds(
        [&] { SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, setup.names, false, ids); });
    benchmark::DoNotOptimize(ids.data);
    records.clear();
    for (GlobalObjectId id : setup.ids) records.push_back({id, id % kFiles, id, 0});
    times.engine += engine;
    times.peer += TimeNanoseconds([&] { std::sort(records.begin(), records.end(), ObjectLoadRecordLess); });
    benchmark::DoNotOptimize(records.data());
    state.SetIterationTime(engine * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * kIds);
  times.Report(state, "std_sort", kIds);
  ids.FreeStorage();
}
BENCHMARK(BM_SortObjectIdsForLoading)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
