// Loading an object file of 100,000 small objects (about 50 MB) from a warm page cache: every object
// read through the file's block source, once with the plain binary reader (the stored layout is the
// running one) and once with the named-field reader (the stored layout has one more field); and the
// registry's whole-file load (objects created, read, registered in the object table and finished in
// class order) of the same two files. Each is timed in turn with the peer in the same iteration: the
// same file read into memory in-process by a read() loop, which is the read limit. The ratios printed
// are of those pairs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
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

// The peer: the whole file into memory through read() calls of 1 MiB.
void ReadInProcess(const std::string& path, std::vector<char>& buffer) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) std::abort();
  size_t at = 0;
  for (;;) {
    if (buffer.size() < at + (1u << 20)) buffer.resize(at + (1u << 20));
    const ssize_t count = read(descriptor, buffer.data() + at, 1u << 20);
    if (count <= 0) break;
    at += static_cast<size_t>(count);
  }
  close(descriptor);
  benchmark::DoNotOptimize(buffer.data());
}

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
  std::vector<char> warm;
  ReadInProcess(path, warm);
  return path;
}

// Every object read into one instance through the file's reader, without creating objects.
bool ReadEveryObject(const std::string& path, bool named, Item& item) {
  ObjectFile* file = NewObjectFile();
  if (file->Open(CoreString(path.c_str()), nullptr, kObjectFileBlockSize, 0, 0, -1) != kObjectFileValid) {
    file->Release();
    return false;
  }
  for (const ObjectFileObjectEntry& entry : file->GetObjects()) {
    file->ReadObject(entry.localId, 1, true, nullptr, nullptr, item);
  }
  benchmark::DoNotOptimize(item.owner);
  const bool readerAsExpected = (file->GetReadCounts().named != 0) == named;
  file->Release();
  return readerAsExpected;
}

void Load(benchmark::State& state, const std::string& path, bool named) {
  Item* item = static_cast<Item*>(CreateObjectInstance<Item>(kMemoryTagDefault, 0));
  const uint64_t bytes = std::filesystem::file_size(path);
  std::vector<char> buffer;
  PairedTimes times;
  for (auto _ : state) {
    bool ok = true;
    const double engine = TimeNanoseconds([&] { ok = ReadEveryObject(path, named, *item); });
    if (!ok) {
      state.SkipWithError("the file did not open or the other reader was chosen");
      break;
    }
    times.engine += engine;
    times.peer += TimeNanoseconds([&] { ReadInProcess(path, buffer); });
    state.SetIterationTime(engine * 1e-9);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  times.Report(state, "read", static_cast<double>(kObjectCount));
  item->~Item();
  FreeTagged(item, kMemoryTagDefault);
}

void BM_LoadObjectFileBinary(benchmark::State& state) { Load(state, gBinaryPath, false); }
void BM_LoadObjectFileNamed(benchmark::State& state) { Load(state, gNamedPath, true); }

// Every iteration loads the file afresh: its objects are destroyed and its ids and file dropped
// outside the timing.
void LoadAndIntegrate(benchmark::State& state, const std::string& path) {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  const CoreString name(path.c_str());
  const uint64_t bytes = std::filesystem::file_size(path);
  DynamicArray<Object*> loaded;
  loaded.tag = kMemoryTagDefault;
  std::vector<char> buffer;
  PairedTimes times;
  for (auto _ : state) {
    int result = 0;
    const double engine = TimeNanoseconds([&] { result = registry->LoadFileAndIntegrate(name); });
    if (result != 0) {
      state.SkipWithError("the file did not load");
      break;
    }
    times.engine += engine;
    loaded.size = 0;
    CollectObjectsOfClass(&Item::typeInfo, loaded, 0);
    if (loaded.size != static_cast<size_t>(kObjectCount)) state.SkipWithError("objects are missing");
    for (Object* object : loaded) DestroyObjectNow(object);
    registry->ForgetFileIds(name);
    registry->CloseFile(name, true);
    times.peer += TimeNanoseconds([&] { ReadInProcess(path, buffer); });
    state.SetIterationTime(engine * 1e-9);
  }
  loaded.FreeStorage();
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  times.Report(state, "read", static_cast<double>(kObjectCount));
}

void BM_LoadAndIntegrateBinary(benchmark::State& state) { LoadAndIntegrate(state, gBinaryPath); }
void BM_LoadAndIntegrateNamed(benchmark::State& state) { LoadAndIntegrate(state, gNamedPath); }

BENCHMARK(BM_LoadObjectFileBinary)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadAndIntegrateBinary)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadAndIntegrateNamed)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadObjectFileNamed)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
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
                             {{"BM_LoadAndIntegrateBinary", "BM_LoadObjectFileBinary"},
                              {"BM_LoadAndIntegrateNamed", "BM_LoadObjectFileNamed"}});
  DestroyObjectFileRegistry();
  StopObjectSystem();
  std::filesystem::remove_all(gFolder);
  return result;
}
