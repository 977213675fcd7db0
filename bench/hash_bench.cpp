// Hash throughput against the peers: CRC-32 against zlib's crc32, MurmurHash3 and MurmurHash64A
// against the read bandwidth of the same buffer (a word sum) and against xxHash, MD5 against
// OpenSSL's MD5. Buffers of 64 KiB (cache) and 16 MiB (memory).
#include <openssl/evp.h>
#include <xxhash.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "foundation/hashes/crc32.h"
#include "foundation/hashes/md5.h"
#include "foundation/hashes/murmur_hash.h"

namespace {

const std::vector<uint8_t>& Buffer(size_t size) {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t{16} << 20);
    std::mt19937_64 random(1);
    for (size_t i = 0; i < b.size(); i += 8) {
      uint64_t word = random();
      std::memcpy(b.data() + i, &word, 8);
    }
    return b;
  }();
  (void)size;
  return bytes;
}

template <typename Body>
void RunOverBuffer(benchmark::State& state, Body body) {
  size_t size = static_cast<size_t>(state.range(0));
  const uint8_t* data = Buffer(size).data();
  for (auto _ : state) body(data, size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_Crc32Engine(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) { benchmark::DoNotOptimize(Crc32(data, size)); });
}
void BM_Crc32Zlib(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) {
    benchmark::DoNotOptimize(crc32(0L, data, static_cast<uInt>(size)));
  });
}
void BM_MurmurHash3(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) {
    uint32_t h;
    MurmurHash3_32(data, static_cast<int32_t>(size), 1, &h);
    benchmark::DoNotOptimize(h);
  });
}
void BM_MurmurHash64A(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) {
    benchmark::DoNotOptimize(MurmurHash64A(data, static_cast<int32_t>(size), 1));
  });
}
void BM_Xxh3(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) { benchmark::DoNotOptimize(XXH3_64bits(data, size)); });
}
// The read bandwidth: every word of the buffer loaded once and summed.
void BM_ReadBandwidth(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) {
    uint64_t sum = 0;
    for (size_t i = 0; i < size; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  });
}
void BM_Md5Engine(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, data, static_cast<ptrdiff_t>(size));
    uint8_t digest[16];
    Md5Final(&context, digest);
    benchmark::DoNotOptimize(digest);
  });
}
void BM_Md5OpenSsl(benchmark::State& state) {
  RunOverBuffer(state, [](const uint8_t* data, size_t size) {
    uint8_t digest[16];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  });
}

constexpr int64_t kCache = 64 << 10;
constexpr int64_t kMemory = 16 << 20;
BENCHMARK(BM_Crc32Engine)->Arg(kCache)->Arg(kMemory);
BENCHMARK(BM_Crc32Zlib)->Arg(kCache)->Arg(kMemory);
BENCHMARK(BM_MurmurHash3)->Arg(kCache)->Arg(kMemory);
BENCHMARK(BM_MurmurHash64A)->Arg(kCache)->Arg(kMemory);
BENCHMARK(BM_Xxh3)->Arg(kCache)->Arg(kMemory);
BENCHMARK(BM_ReadBandwidth)->Arg(kCache)->Arg(kMemory);
BENCHMARK(BM_Md5Engine)->Arg(kCache);
BENCHMARK(BM_Md5OpenSsl)->Arg(kCache);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Buffer(0);  // filled once, outside every timed loop
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* size : {"65536", "16777216"}) {
    auto name = [&](const char* benchmark) { return std::string(benchmark) + "/" + size; };
    pairs.emplace_back(name("BM_Crc32Engine"), name("BM_Crc32Zlib"));
    pairs.emplace_back(name("BM_Crc32Engine"), name("BM_ReadBandwidth"));
    pairs.emplace_back(name("BM_MurmurHash3"), name("BM_ReadBandwidth"));
    pairs.emplace_back(name("BM_MurmurHash3"), name("BM_Xxh3"));
    pairs.emplace_back(name("BM_MurmurHash64A"), name("BM_ReadBandwidth"));
  }
  pairs.emplace_back("BM_Md5Engine/65536", "BM_Md5OpenSsl/65536");
  return RunWithRatios(argc, argv, pairs);
}
