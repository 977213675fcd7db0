#include "serialization/shader/shader_stored_image.h"

#include <vector>

#include "foundation/compression/compression_codec.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"

bool ShaderStoredImage::AddBlock(uint32_t platform, const std::string& programs, int64_t storedSize) {
  Compressor* compressor = CreateCompressor(kCompressionLz4, kMemoryTagDefault);
  if (compressor == nullptr) return false;
  std::vector<uint8_t> packed(compressor->GetCompressBound(programs.size()));
  size_t packedSize = packed.size();
  bool compressed = compressor->Compress(programs.data(), programs.size(), packed.data(), &packedSize, nullptr);
  compressor->Destroy(kMemoryTagDefault);
  if (!compressed || !blob.ReserveElements(blob.size + packedSize)) {
    ENGINE_REPORT(kReportError, "Could not compress the %zu program bytes of a shader", programs.size());
    return false;
  }
  platforms.PushBack(platform);
  offsets.PushBack(static_cast<uint32_t>(blob.size));
  compressedSizes.PushBack(static_cast<uint32_t>(packedSize));
  decompressedSizes.PushBack(static_cast<uint32_t>(storedSize < 0 ? static_cast<int64_t>(programs.size()) : storedSize));
  for (size_t i = 0; i < packedSize; ++i) blob.PushBack(packed[i]);
  return true;
}
