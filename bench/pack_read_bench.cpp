// Reading every member of a pack archive through the mount-free reader (PackEntryReader and the
// block cache) against the command-line decoders of the same data: a 256 MiB archive of LZ4 blocks
// of 128 KiB against `lz4 -d` of a frame of the same data, and one streamed LZMA block against
// `xz --format=lzma -d` of the same stream. Both sides write nothing: the tool's output goes to
// /dev/null, the reader's into one reused buffer. Beside them, LZ4_decompress_safe over the same
// stored blocks in memory, the decode rate the reader is bounded by (printed in GB/s). Engine and
// peers run in turn in every iteration. Also random 4 KiB reads with several threads, with the
// cache's hit rate.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "files/archives/pack_archive.h"
#include "files/archives/pack_entry_reader.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/compression/mixed_data.h"

namespace {

constexpr size_t kLz4DataSize = 256u << 20;
constexpr size_t kLzmaDataSize = 64u << 20;
constexpr uint32_t kLz4BlockSize = 128u << 10;
constexpr size_t kMemberSize = 1u << 20;
constexpr MemoryTag kTag = 9;

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& out, uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text) + 1);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Block {
  uint32_t uncompressed;
  uint32_t compressed;
  uint16_t flags;
};

// A main-form archive: stored info block at the start, members of kMemberSize back to back.
Bytes BuildArchive(const std::vector<Block>& blocks, const Bytes& data, size_t total) {
  Bytes info(16, 0);
  PutU32(info, static_cast<uint32_t>(blocks.size()));
  for (const Block& block : blocks) {
    PutU32(info, block.uncompressed);
    PutU32(info, block.compressed);
    PutU16(info, block.flags);
  }
  size_t members = total / kMemberSize;
  PutU32(info, static_cast<uint32_t>(members));
  for (size_t i = 0; i < members; ++i) {
    PutU64(info, i * kMemberSize);
    PutU64(info, kMemberSize);
    PutU32(info, 0);
    std::string path = "data/member" + std::to_string(i);
    PutText(info, path.c_str());
  }
  Bytes out;
  PutText(out, kPackSignature);
  PutU32(out, kPackCurrentVersion);
  PutText(out, kPackDefaultReaderText);
  PutText(out, kEngineVersionText);
  PutU64(out, out.size() + 20 + info.size() + data.size());
  PutU32(out, static_cast<uint32_t>(info.size()));
  PutU32(out, static_cast<uint32_t>(info.size()));
  PutU32(out, kPackHasDirectory);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

struct Fixture {
  std::string folder;
  std::string lz4Archive, lz4Frame, lzmaArchive, lzmaStream;
  PackArchive* lz4 = nullptr;
  PackArchive* lzma = nullptr;
  // The LZ4 archive's blocks as stored, for the library's own in-memory decode rate.
  std::vector<Block> lz4Blocks;
  Bytes lz4Data;
};

PackArchive* OpenArchive(const std::string& path) {
  auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  if (archive->Open(path.c_str(), 0) != 0) std::abort();
  archive->ReleaseFile();
  return archive;
}

Fixture& TheFixture() {
  static Fixture fixture = [] {
    Fixture f;
    CreateFileSystem();
    char pattern[] = "/tmp/pack_bench_XXXXXX";
    f.folder = mkdtemp(pattern);
    // LZ4: the engine's compressor per 128 KiB block; the tool's frame from the same bytes.
    Bytes plain = MixedData(kLz4DataSize, 5);
    std::string raw = f.folder + "/plain.bin";
    WriteFile(raw, plain);
    Compressor* codec = CreateCompressor(kCompressionLz4, kTag);
    std::vector<Block> blocks;
    Bytes data;
    Bytes packed(codec->GetCompressBound(kLz4BlockSize));
    for (size_t at = 0; at < plain.size(); at += kLz4BlockSize) {
      size_t size = packed.size();
      codec->Compress(plain.data() + at, kLz4BlockSize, packed.data(), &size, nullptr);
      blocks.push_back({kLz4BlockSize, static_cast<uint32_t>(size), kCompressionLz4});
      data.insert(data.end(), packed.begin(), packed.begin() + size);
    }
    codec->Destroy(kTag);
    f.lz4Blocks = blocks;
    f.lz4Data = data;
    f.lz4Archive = f.folder + "/lz4.pack";
    WriteFile(f.lz4Archive, BuildArchive(blocks, data, plain.size()));
    f.lz4Frame = f.folder + "/plain.lz4";
    if (std::system(("lz4 -q -1 -f " + raw + " " + f.lz4Frame).c_str()) != 0) std::abort();
    // LZMA: one stream made by the tool; the archive stores it as one streamed block (its 5
    // property bytes and the raw stream, without the tool's 8-byte length field).
    plain.resize(kLzmaDataSize);
    WriteFile(raw, plain);
    f.lzmaStream = f.folder + "/plain.lzma";
    if (std::system(("xz --format=lzma -1 -k -c " + raw + " > " + f.lzmaStream).c_str()) != 0) std::abort();
    Bytes stream = ReadFile(f.lzmaStream);
    Bytes stored(stream.begin(), stream.begin() + 5);
    stored.insert(stored.end(), stream.begin() + 13, stream.end());
    f.lzmaArchive = f.folder + "/lzma.pack";
    WriteFile(f.lzmaArchive,
              BuildArchive({{static_cast<uint32_t>(plain.size()), static_cast<uint32_t>(stored.size()),
                             static_cast<uint16_t>(kCompressionLzma | kPackBlockStreamed)}},
                           stored, plain.size()));
    std::remove(raw.c_str());
    f.lz4 = OpenArchive(f.lz4Archive);
    f.lzma = OpenArchive(f.lzmaArchive);
    return f;
  }();
  return fixture;
}

// One pass over every member of the archive into one reused buffer; the bytes read.
uint64_t ReadEveryMember(PackArchive* archive, Bytes& buffer) {
  uint64_t total = 0;
  const DynamicArray<PackEntry>* directory = archive->GetDirectory();
  for (const PackEntry& entry : *directory) {
    PackEntryReader reader(archive, &entry);
    uint64_t count = 0;
    reader.Read(entry.size, buffer.data(), &count);
    total += count;
  }
  benchmark::DoNotOptimize(buffer.data());
  return total;
}

bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

// The decode bound: LZ4_decompress_safe over the same stored blocks, already in memory.
bool DecodeLz4InMemory(const Fixture& f, Bytes& buffer) {
  size_t at = 0;
  bool decoded = true;
  for (const Block& block : f.lz4Blocks) {
    const int size = LZ4_decompress_safe(reinterpret_cast<const char*>(f.lz4Data.data() + at),
                                         reinterpret_cast<char*>(buffer.data()), static_cast<int>(block.compressed),
                                         static_cast<int>(buffer.size()));
    decoded = decoded && size == static_cast<int>(block.uncompressed);
    at += block.compressed;
  }
  benchmark::DoNotOptimize(buffer.data());
  return decoded;
}

// The reader's pass, the tool's and the in-memory decode in turn in every iteration. Both ratios
// are of the reader's time in the same iterations; the decode rates are printed beside them
// (GB/s of decoded bytes).
void BM_PackReadLz4(benchmark::State& state) {
  const Fixture& f = TheFixture();
  // A loader that reads a whole archive holds its file for the pass, as the mount holds it while
  // members are open; otherwise every member's close would free the decoded windows.
  f.lz4->AcquireFile();
  Bytes buffer(kMemberSize);
  Bytes blockBuffer(kLz4BlockSize);
  const std::string tool = "lz4 -q -d -c " + f.lz4Frame + " > /dev/null";
  PairedTimes toolTimes;
  PairedTimes decodeTimes;
  uint64_t total = 0;
  bool failed = false;
  for (auto _ : state) {
    const double engine = TimeNanoseconds([&] { total += ReadEveryMember(f.lz4, buffer); });
    toolTimes.engine += engine;
    decodeTimes.engine += engine;
    toolTimes.peer += TimeNanoseconds([&] { failed = failed || !RunTool(tool); });
    decodeTimes.peer += TimeNanoseconds([&] { failed = failed || !DecodeLz4InMemory(f, blockBuffer); });
  }
  f.lz4->ReleaseFile();
  if (failed) state.SkipWithError("the tool failed or a block did not decode");
  const double bytes = static_cast<double>(kLz4DataSize) * static_cast<double>(state.iterations());
  toolTimes.Report(state, "lz4_tool", kLz4DataSize >> 20);
  decodeTimes.Report(state, "lz4_decompress_safe", kLz4DataSize >> 20);
  state.counters["reader_GBps"] = toolTimes.engine > 0 ? bytes / toolTimes.engine : 0;
  state.counters["lz4_decompress_safe_GBps"] = decodeTimes.peer > 0 ? bytes / decodeTimes.peer : 0;
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_PackReadLzma(benchmark::State& state) {
  const Fixture& f = TheFixture();
  f.lzma->AcquireFile();
  Bytes buffer(kMemberSize);
  const std::string tool = "xz --format=lzma -d -c " + f.lzmaStream + " > /dev/null";
  uint64_t total = 0;
  bool failed = false;
  RunPaired(
      state, "xz_tool", kLzmaDataSize >> 20, [&] { total += ReadEveryMember(f.lzma, buffer); },
      [&] { failed = failed || !RunTool(tool); });
  f.lzma->ReleaseFile();
  if (failed) state.SkipWithError("the tool failed");
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

// Random 4 KiB member reads from several threads at once; the cache serves repeated blocks.
void BM_PackRandomReadsLz4(benchmark::State& state) {
  PackArchive* archive = TheFixture().lz4;
  const DynamicArray<PackEntry>* directory = archive->GetDirectory();
  int threads = static_cast<int>(state.range(0));
  constexpr int kReadsPerThread = 4000;
  archive->AcquireFile();
  uint64_t hits = archive->GetCacheHits();
  uint64_t misses = archive->GetCacheMisses();
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::mt19937 random(static_cast<uint32_t>(t) + 1);
        Bytes buffer(4096);
        // Each thread stays within 16 members (16 MiB), as a level's reads do.
        size_t first = (static_cast<size_t>(t) * 16) % directory->size;
        for (int i = 0; i < kReadsPerThread; ++i) {
          const PackEntry& entry = directory->data[(first + random() % 16) % directory->size];
          PackEntryReader reader(archive, &entry);
          uint64_t count = 0;
          reader.ReadAt((random() % (entry.size / 4096)) * 4096, 4096, buffer.data(), &count);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  archive->ReleaseFile();
  uint64_t found = archive->GetCacheHits() - hits;
  uint64_t decoded = archive->GetCacheMisses() - misses;
  state.counters["hit_rate"] = found + decoded > 0 ? static_cast<double>(found) / static_cast<double>(found + decoded) : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * threads * kReadsPerThread * 4096);
}

BENCHMARK(BM_PackReadLz4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackReadLzma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackRandomReadsLz4)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (RunWithRatios(argc, argv) != 0) {
    return 1;
  }
  Fixture& f = TheFixture();
  f.lz4->ReleaseOwn();
  f.lzma->ReleaseOwn();
  std::system(("rm -rf " + f.folder).c_str());
  return 0;
}
