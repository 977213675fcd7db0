// Feeds arbitrary bytes to every decoder: LZ4 blocks (kinds 2 and 3), one-shot LZMA and streaming
// LZMA in pieces. The first byte chooses the destination capacity and the piece sizes. Damaged
// input must end in a false result, never a read or write outside the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/compression/compression_codec.h"

namespace {
constexpr MemoryTag kTag = 9;

void DecodeWhole(uint32_t kind, const uint8_t* data, size_t size, size_t capacity) {
  Decompressor* codec = CreateDecompressor(kind, kTag);
  if (codec == nullptr) return;
  // Exactly the capacity, so that the sanitizer sees any write past it.
  std::vector<uint8_t> out(capacity);
  size_t sourceSize = size;
  size_t destinationSize = capacity;
  if (codec->Decompress(data, &sourceSize, out.data(), &destinationSize)) {
    if (sourceSize > size || destinationSize > capacity) __builtin_trap();
  }
  codec->Destroy(kTag);
}

void DecodeStream(const uint8_t* data, size_t size, size_t piece) {
  Decompressor* codec = CreateDecompressor(kCompressionLzma, kTag);
  void* state = nullptr;
  if (codec->CreateStreamState(&state)) {
    size_t at = 0;
    for (int rounds = 0; rounds < 256 && at <= size; ++rounds) {
      size_t take = size - at < piece ? size - at : piece;
      std::vector<uint8_t> in(data + at, data + at + take);  // exact copies: overreads are seen
      std::vector<uint8_t> out(piece * 3);
      size_t consumed = take;
      size_t produced = out.size();
      if (!codec->DecompressStream(state, in.data(), &consumed, out.data(), &produced, at + take == size)) break;
      if (consumed > take || produced > out.size()) __builtin_trap();
      if (consumed == 0 && produced == 0) break;
      at += consumed;
    }
    codec->DestroyStreamState(state);
  }
  codec->Destroy(kTag);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t capacity = static_cast<size_t>(data[0]) * 64;
  size_t piece = 1 + data[0] % 61;
  const uint8_t* body = data + 1;
  size_t bodySize = size - 1;
  std::vector<uint8_t> source(body, body + bodySize);
  DecodeWhole(kCompressionLz4, source.data(), bodySize, capacity);
  DecodeWhole(kCompressionLzma, source.data(), bodySize, capacity);
  DecodeStream(source.data(), bodySize, piece);
  return 0;
}
