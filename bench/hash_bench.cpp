// Hash throughput against the peers: CRC-32 against zlib's crc32, MurmurHash3 and MurmurHash64A
// against the read bandwidth of the same buffer (a word sum) and against xxHash, MD5 against
// OpenSSL's MD5, each pair in turn in every iteration. Buffers of 64 KiB (cache) and 16 MiB (memory).
#include <openssl/evp.h>
#include <xxhash.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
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

void Crc32Engine(const uint8_t* data, size_t size) { benchmark::DoNotOptimize(Crc32(data, size)); }
void Crc32Zlib(const uint8_t* data, size_t size) { benchmark::DoNotOptimize(crc32(0L, data, static_cast<uInt>(size))); }
void Murmur3(const uint8_t* data, size_t size) {
  uint32_t h;
  MurmurHash3_32(data, static_cast<int32_t>(size), 1, &h);
  benchmark::DoNotOptimize(h);
}
void Murmur64A(const uint8_t* data, size_t size) {
  benchmark::DoNotOptimize(MurmurHash64A(data, static_cast<int32_t>(size), 1));
}
void Xxh3(const uint8_t* data, size_t size) { benchmark::DoNotOptimize(XXH3_64bits(data, size)); }
// The read bandwidth: every word of the buffer loaded once and summed.
void ReadBandwidth(const uint8_t* data, size_t size) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    sum += word;
  }
  benchmark::DoNotOptimize(sum);
}
void Md5Engine(const uint8_t* data, size_t size) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, static_cast<ptrdiff_t>(size));
  uint8_t digest[16];
  Md5Final(&context, digest);
  benchmark::DoNotOptimize(digest);
}
void Md5OpenSsl(const uint8_t* data, size_t size) {
  uint8_t digest[16];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
  benchmark::DoNotOptimize(digest);
}

using HashBody = void (*)(const uint8_t*, size_t);

// The engine's hash and its peer over the same buffer in turn in every iteration.
void HashAgainstPeer(benchmark::State& state, HashBody engine, HashBody peer, const char* peerName) {
  const size_t size = static_cast<size_t>(state.range(0));
  const uint8_t* data = Buffer(size).data();
  RunPaired(state, peerName, static_cast<double>(size), [&] { engine(data, size); }, [&] { peer(data, size); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

constexpr int64_t kCache = 64 << 10;
constexpr int64_t kMemory = 16 << 20;
BENCHMARK_CAPTURE(HashAgainstPeer, Crc32, Crc32Engine, Crc32Zlib, "zlib")->Arg(kCache)->Arg(kMemory);
BENCHMARK_CAPTURE(HashAgainstPeer, Crc32, Crc32Engine, ReadBandwidth, "read")->Arg(kCache)->Arg(kMemory);
BENCHMARK_CAPTURE(HashAgainstPeer, MurmurHash3, Murmur3, ReadBandwidth, "read")->Arg(kCache)->Arg(kMemory);
BENCHMARK_CAPTURE(HashAgainstPeer, MurmurHash3, Murmur3, Xxh3, "xxh3")->Arg(kCache)->Arg(kMemory);
BENCHMARK_CAPTURE(HashAgainstPeer, MurmurHash64A, Murmur64A, ReadBandwidth, "read")->Arg(kCache)->Arg(kMemory);
BENCHMARK_CAPTURE(HashAgainstPeer, Md5, Md5Engine, Md5OpenSsl, "openssl")->Arg(kCache);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Buffer(0);  // filled once, outside every timed loop
  return RunWithRatios(argc, argv);
}
