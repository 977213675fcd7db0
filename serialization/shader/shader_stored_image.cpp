/*
 * Compresses the programs of one platform and appends them to the shared blob, with one entry in
 * each of the four parallel arrays.
 */
#include "serialization/shader/shader_stored_image.h"

#include <vector>

#include "foundation/compression/compression_codec.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"

bool ShaderStoredImage::AddBlock(uint32_t platform, const std::string& programs, int64_t storedSize) {
  ShaderProgramBlocks& b = blocks;
  Compressor* compressor = CreateCompressor(kCompressionLz4, kMemoryTagDefault);
  if (compressor == nullptr) return false;
  std::vector<uint8_t> packed(compressor->GetCompressBound(programs.size()));
  // Goes in as the buffer's capacity and comes back as the number of bytes used.
  size_t packedSize = packed.size();
  bool compressed = compressor->Compress(programs.data(), programs.size(), packed.data(), &packedSize, nullptr);
  compressor->Destroy(kMemoryTagDefault);
  // Reserving before the first PushBack means a failure here adds no entry to the arrays.
  if (!compressed || !b.blob.ReserveElements(b.blob.size + packedSize)) {
    ENGINE_REPORT(kReportError, "Could not compress the %zu program bytes of a shader", programs.size());
    return false;
  }
  b.platforms.PushBack(platform);
  // Taken before the bytes are appended: with blocks of 100 and 40 bytes, the offsets are 0 and
  // 100.
  b.offsets.PushBack(static_cast<uint32_t>(b.blob.size));
  b.compressedSizes.PushBack(static_cast<uint32_t>(packedSize));
  b.decompressedSizes.PushBack(static_cast<uint32_t>(storedSize < 0 ? static_cast<int64_t>(programs.size()) : storedSize));
  for (size_t i = 0; i < packedSize; ++i) b.blob.PushBack(packed[i]);
  return true;
}
