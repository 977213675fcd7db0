// Binary write and read throughput of the archives: a million mixed scalar fields and 64 MiB of
// 32-bit word arrays, through the 256-byte memory streams and through FileBlockSource over a file in
// the page cache, against the measured read bandwidth over the same bytes (and pread of them for
// the file case).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "files/async_file_worker.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/file_block_source.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Eight fields of every width, aligned as the transfers align them.
struct MixedFields {
  static constexpr const char* kTransferTypeName = "MixedFields";
  bool enabled;
  uint8_t kind;
  int16_t level;
  uint32_t flags;
  int64_t stamp;
  float weight;
  double scale;
  int32_t index;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Transfer(kind, "kind");
    archive.Transfer(level, "level");
    archive.Align();
    archive.Transfer(flags, "flags");
    archive.Transfer(stamp, "stamp");
    archive.Transfer(weight, "weight");
    archive.Transfer(scale, "scale");
    archive.Transfer(index, "index");
  }
};
constexpr int kFieldsPerRecord = 8;
constexpr size_t kRecords = 1000000 / kFieldsPerRecord;

struct ScalarObject {
  std::vector<MixedFields> records;
  template <class A>
  void Transfer(A& archive) {
    for (MixedFields& record : records) record.Transfer(archive);
  }
};

constexpr size_t kArrayWords = 256 * 1024;  // 1 MiB per array
constexpr size_t kArrayCount = 64;          // 64 MiB in all

struct ArrayObject {
  std::vector<std::vector<uint32_t>> arrays;
  void Write(BinaryWriter& archive) {
    for (std::vector<uint32_t>& words : arrays) {
      uint32_t count = static_cast<uint32_t>(words.size());
      archive.WriteWord(&count);
      archive.WriteBlockAligned(count * 4, words.data());
    }
  }
  template <class Reader>
  void Read(Reader& archive) {
    for (std::vector<uint32_t>& words : arrays) {
      uint32_t count = archive.ReadCount(4);
      words.resize(count);
      archive.ReadBlockAligned(count * 4, words.data());
    }
  }
};

ScalarObject MakeScalarObject() {
  ScalarObject object;
  object.records.resize(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    object.records[i] = MixedFields{i % 2 == 0, uint8_t(i), int16_t(i), uint32_t(i * 3), int64_t(i) << 20,
                                    float(i) * 0.5f, double(i) * 0.25, int32_t(i)};
  }
  return object;
}

ArrayObject MakeArrayObject() {
  ArrayObject object;
  object.arrays.assign(kArrayCount, std::vector<uint32_t>(kArrayWords));
  uint32_t x = 1;
  for (std::vector<uint32_t>& words : object.arrays) {
    for (uint32_t& w : words) w = x = x * 1664525u + 1013904223u;
  }
  return object;
}

template <class Object>
void WriteToMemory(Object& object, DynamicArray<uint8_t>& bytes) {
  bytes.size = 0;
  MemoryBlockSink sink(bytes);
  BinaryWriter archive;
  archive.Init(kArchiveMemoryCopy, kRunningPlatform, 0).Attach(&sink);
  if constexpr (requires { object.Write(archive); }) {
    object.Write(archive);
  } else {
    object.Transfer(archive);
  }
  if (!archive.writer.Finish()) std::abort();
}

template <class Object>
void ReadFrom(Object& object, BlockSource& source) {
  BinaryReader archive;
  archive.Init(kArchiveMemoryCopy, kMemoryTagDefault).Attach(&source, 0, source.GetTotalSize());
  if constexpr (requires { object.Read(archive); }) {
    object.Read(archive);
  } else {
    object.Transfer(archive);
  }
  if (archive.reader.Detach() != source.GetTotalSize() || archive.reader.HasFailed()) std::abort();
}

// A file in the page cache holding what the writer produced, removed at exit.
class StoredFile {
 public:
  explicit StoredFile(const DynamicArray<uint8_t>& bytes) {
    char pattern[] = "/tmp/serialization_bench_XXXXXX";
    int file = mkstemp(pattern);
    path_ = pattern;
    if (file < 0 || write(file, bytes.data, bytes.size) != static_cast<ssize_t>(bytes.size)) std::abort();
    // Written back before the timing starts, so reads meet a settled page cache.
    fsync(file);
    close(file);
  }
  ~StoredFile() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

void BM_WriteMixedFields_Memory(benchmark::State& state) {
  ScalarObject object = MakeScalarObject();
  DynamicArray<uint8_t> bytes;
  for (auto _ : state) {
    WriteToMemory(object, bytes);
    benchmark::DoNotOptimize(bytes.data);
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kFieldsPerRecord);
  state.SetBytesProcessed(state.iterations() * bytes.size);
  bytes.FreeStorage();
}
BENCHMARK(BM_WriteMixedFields_Memory)->Unit(benchmark::kMillisecond);

// Reads what the writer made of the object back into it on every iteration, through a source over the
// bytes in memory or over the file they were stored in; fieldsPerRead is zero where only bytes count.
enum class StoredIn { kMemory, kFile };

template <StoredIn where, class Object>
void ReadBack(benchmark::State& state, Object object, size_t fieldsPerRead) {
  DynamicArray<uint8_t> bytes;
  WriteToMemory(object, bytes);
  std::optional<StoredFile> file;
  if constexpr (where == StoredIn::kFile) file.emplace(bytes);
  for (auto _ : state) {
    if constexpr (where == StoredIn::kFile) {
      FileBlockSource source(file->Path(), kObjectFileBlockSize);
      ReadFrom(object, source);
    } else {
      MemoryBlockSource source(bytes);
      ReadFrom(object, source);
    }
    benchmark::DoNotOptimize(&object);
  }
  if (fieldsPerRead != 0) state.SetItemsProcessed(state.iterations() * fieldsPerRead);
  state.SetBytesProcessed(state.iterations() * bytes.size);
  bytes.FreeStorage();
}

void BM_ReadMixedFields_Memory(benchmark::State& state) {
  ReadBack<StoredIn::kMemory>(state, MakeScalarObject(), kRecords * kFieldsPerRecord);
}
BENCHMARK(BM_ReadMixedFields_Memory)->Unit(benchmark::kMillisecond);

void BM_ReadMixedFields_File(benchmark::State& state) {
  ReadBack<StoredIn::kFile>(state, MakeScalarObject(), kRecords * kFieldsPerRecord);
}
BENCHMARK(BM_ReadMixedFields_File)->Unit(benchmark::kMillisecond)->UseRealTime();

// Into a new array each time, as a copy through memory does: the array grows as blocks are locked.
void BM_WriteWordArrays_Memory(benchmark::State& state) {
  ArrayObject object = MakeArrayObject();
  size_t written = 0;
  for (auto _ : state) {
    DynamicArray<uint8_t> bytes;
    WriteToMemory(object, bytes);
    benchmark::DoNotOptimize(bytes.data);
    written = bytes.size;
    bytes.FreeStorage();
  }
  state.SetBytesProcessed(state.iterations() * written);
}
BENCHMARK(BM_WriteWordArrays_Memory)->Unit(benchmark::kMillisecond);

// The same into memory reserved beforehand: the streaming alone, without the array's growth.
void BM_WriteWordArrays_Reserved(benchmark::State& state) {
  ArrayObject object = MakeArrayObject();
  std::vector<uint8_t> storage(kArrayCount * (kArrayWords * 4 + 4) + 2 * kMemoryBlockSize);
  DynamicArray<uint8_t> bytes;
  for (auto _ : state) {
    bytes.BorrowBuffer(storage.data(), 0);
    bytes.capacity = storage.size() | kDynamicArrayNotOwned;
    WriteToMemory(object, bytes);
    benchmark::DoNotOptimize(bytes.data);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size);
}
BENCHMARK(BM_WriteWordArrays_Reserved)->Unit(benchmark::kMillisecond);

void BM_ReadWordArrays_Memory(benchmark::State& state) { ReadBack<StoredIn::kMemory>(state, MakeArrayObject(), 0); }
BENCHMARK(BM_ReadWordArrays_Memory)->Unit(benchmark::kMillisecond);

void BM_ReadWordArrays_File(benchmark::State& state) { ReadBack<StoredIn::kFile>(state, MakeArrayObject(), 0); }
BENCHMARK(BM_ReadWordArrays_File)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bound for the file array case: the same bytes read with one pread per array.
void BM_Pread64MiB(benchmark::State& state) {
  ArrayObject object = MakeArrayObject();
  DynamicArray<uint8_t> bytes;
  WriteToMemory(object, bytes);
  StoredFile file(bytes);
  int descriptor = open(file.Path(), O_RDONLY | O_CLOEXEC);
  size_t arrayBytes = kArrayWords * 4;
  for (auto _ : state) {
    for (size_t i = 0; i < kArrayCount; ++i) {
      off_t offset = static_cast<off_t>(i * (arrayBytes + 4) + 4);
      if (pread(descriptor, object.arrays[i].data(), arrayBytes, offset) != static_cast<ssize_t>(arrayBytes)) std::abort();
    }
    benchmark::DoNotOptimize(object.arrays.data());
  }
  close(descriptor);
  state.SetBytesProcessed(state.iterations() * bytes.size);
  bytes.FreeStorage();
}
BENCHMARK(BM_Pread64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bound for the array cases: the machine's read bandwidth over the same 64 MiB, measured as one
// pass summing its 64-bit words, timed in turn with the archive's read of the stored arrays.
uint64_t SumWords(const uint8_t* bytes, size_t size) {
  uint64_t sum = 0;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    sum += word;
  }
  return sum;
}

void BM_ReadWordArraysAgainstReadBandwidth(benchmark::State& state) {
  ArrayObject object = MakeArrayObject();
  DynamicArray<uint8_t> bytes;
  WriteToMemory(object, bytes);
  PairedTimes times;
  uint64_t sum = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      MemoryBlockSource source(bytes);
      ReadFrom(object, source);
    });
    times.peer += TimeNanoseconds([&] { sum += SumWords(bytes.data, bytes.size); });
    benchmark::DoNotOptimize(object.arrays.data());
    benchmark::DoNotOptimize(sum);
  }
  // Per MiB: the engine's read against the bandwidth bound.
  times.Report(state, "read_bandwidth", static_cast<double>(bytes.size) / (1 << 20));
  state.SetBytesProcessed(state.iterations() * bytes.size);
  bytes.FreeStorage();
}
BENCHMARK(BM_ReadWordArraysAgainstReadBandwidth)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksOnGameHeaps(
      argc, argv, [] { CreateAsyncFileIO(); }, [] { DestroyAsyncFileIO(); });
}
