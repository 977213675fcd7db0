// Loading an object file of 100,000 small objects (about 50 MB) from a warm page cache: every object
// read through the file's block source, once with the plain binary reader (the stored layout is the
// running one) and once with the named-field reader (the stored layout has one more field), against
// cat of the same file, which is the read limit. MB/s of the file for all three, ratios printed.
// The registry's whole-file load (objects created, read, registered in the object table and finished
// in class order) is measured on the same two files against the plain read.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "files/objectfiles/object_file.h"
#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/file_block_source.h"

namespace {

constexpr int kObjectCount = 100000;
constexpr int kValueCount = 24;
const char* const kValueNames[kValueCount] = {"v0",  "v1",  "v2",  "v3",  "v4",  "v5",  "v6",  "v7",
                                              "v8",  "v9",  "v10", "v11", "v12", "v13", "v14", "v15",
                                              "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23"};

class Item : public Object {
 public:
  Item(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;
  static inline bool storesExtra = false;

  int32_t id = 0;
  float values[kValueCount] = {};
  uint8_t extra = 0;
  CoreString text;
  int64_t owner = 0;
};
TypeInfo Item::typeInfo;

template <class Archive>
void Item::Transfer(Archive& archive) {
  archive.Transfer(id, "id");
  for (int i = 0; i < kValueCount; ++i) archive.Transfer(values[i], kValueNames[i]);
  if (storesExtra) {
    archive.Transfer(extra, "extra");
    archive.Align();
  }
  archive.Transfer(text, "text");
  archive.Transfer(owner, "owner");
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(Item, "Item")

std::string gFolder;
std::string gBinaryPath;
std::string gNamedPath;

std::string WriteItems(const char* name, bool storesExtra) {
  Item::storesExtra = storesExtra;
  ObjectFileWriter writer;
  Item* item = static_cast<Item*>(CreateObjectInstance<Item>(kMemoryTagDefault, 0));
  std::string text(380, 'x');
  for (int i = 0; i < kObjectCount; ++i) {
    item->id = i;
    for (int v = 0; v < kValueCount; ++v) item->values[v] = static_cast<float>(i + v);
    text[static_cast<size_t>(i % 380)] = static_cast<char>('a' + i % 26);
    item->text = text.c_str();
    item->owner = i / 3;
    writer.AddObject(i + 1, *item);
  }
  item->~Item();
  FreeTagged(item, kMemoryTagDefault);
  Item::storesExtra = false;
  std::string path = gFolder + "/" + name;
  writer.WriteToPath(CoreString(path.c_str()), {});
  // Warm the page cache.
  std::string warm = "cat '" + path + "' > /dev/null";
  if (std::system(warm.c_str()) != 0) std::abort();
  return path;
}

void Load(benchmark::State& state, const std::string& path, bool named) {
  Item* item = static_cast<Item*>(CreateObjectInstance<Item>(kMemoryTagDefault, 0));
  uint64_t bytes = std::filesystem::file_size(path);
  for (auto _ : state) {
    ObjectFile* file = NewObjectFile();
    if (file->Open(CoreString(path.c_str()), nullptr, kObjectFileBlockSize, 0, 0, -1) != kObjectFileValid) {
      state.SkipWithError("the file did not open");
      file->Release();
      break;
    }
    for (const ObjectFileObjectEntry& entry : file->GetObjects()) {
      file->ReadObject(entry.localId, 1, true, nullptr, nullptr, *item);
    }
    benchmark::DoNotOptimize(item->owner);
    if ((file->GetReadCounts().named != 0) != named) state.SkipWithError("the other reader was chosen");
    file->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  item->~Item();
  FreeTagged(item, kMemoryTagDefault);
}

void BM_LoadObjectFileBinary(benchmark::State& state) { Load(state, gBinaryPath, false); }
void BM_LoadObjectFileNamed(benchmark::State& state) { Load(state, gNamedPath, true); }

void BM_CatObjectFile(benchmark::State& state) {
  std::string command = "cat '" + gBinaryPath + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(gBinaryPath) * state.iterations()));
}

// Every iteration loads the file afresh: its objects are destroyed and its ids and file dropped
// outside the timing.
void LoadAndIntegrate(benchmark::State& state, const std::string& path) {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  const CoreString name(path.c_str());
  uint64_t bytes = std::filesystem::file_size(path);
  DynamicArray<Object*> loaded;
  loaded.tag = kMemoryTagDefault;
  for (auto _ : state) {
    if (registry->LoadFileAndIntegrate(name) != 0) {
      state.SkipWithError("the file did not load");
      break;
    }
    state.PauseTiming();
    loaded.size = 0;
    CollectObjectsOfClass(&Item::typeInfo, loaded, 0);
    if (loaded.size != static_cast<size_t>(kObjectCount)) state.SkipWithError("objects are missing");
    for (Object* object : loaded) DestroyObjectNow(object);
    registry->ForgetFileIds(name);
    registry->CloseFile(name, true);
    state.ResumeTiming();
  }
  loaded.FreeStorage();
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_LoadAndIntegrateBinary(benchmark::State& state) { LoadAndIntegrate(state, gBinaryPath); }
void BM_LoadAndIntegrateNamed(benchmark::State& state) { LoadAndIntegrate(state, gNamedPath); }

BENCHMARK(BM_LoadObjectFileBinary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndIntegrateBinary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndIntegrateNamed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadObjectFileNamed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatObjectFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/object_file_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gFolder = pattern;
  StartObjectSystem([] {
    RegisterType(MakeTypeRegistration<Item>(340, "Item", Object::GetRootTypeInfo(), &Item::typeInfo));
  });
  CreateObjectFileRegistry();  // the file service and the field converters
  gBinaryPath = WriteItems("binary.objects", false);
  gNamedPath = WriteItems("named.objects", true);
  std::printf("%s: %ju bytes of %d objects\n", gBinaryPath.c_str(),
              static_cast<uintmax_t>(std::filesystem::file_size(gBinaryPath)), kObjectCount);
  int result = RunWithRatios(argc, argv,
                             {{"BM_LoadObjectFileBinary", "BM_CatObjectFile"},
                              {"BM_LoadObjectFileNamed", "BM_CatObjectFile"},
                              {"BM_LoadAndIntegrateBinary", "BM_LoadObjectFileBinary"},
                              {"BM_LoadAndIntegrateNamed", "BM_LoadObjectFileNamed"}});
  DestroyObjectFileRegistry();
  StopObjectSystem();
  std::filesystem::remove_all(gFolder);
  return result;
}
