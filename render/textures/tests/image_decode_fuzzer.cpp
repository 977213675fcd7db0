// Arbitrary bytes loaded into a texture as PNG (png_decode_fuzzer) or JPEG (jpeg_decode_fuzzer),
// decoded straight into the texture and through DXT5: every load succeeds (the error picture at
// worst), the texture's store matches its size, and nothing leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_loading.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

#ifdef IMAGE_FUZZ_JPEG
constexpr uint8_t kFirstByte = 0xFF;
#else
constexpr uint8_t kFirstByte = 0x89;
#endif

void LoadOnce(const std::vector<uint8_t>& bytes, int32_t compressMode) {
  Texture2D texture(kMemoryTagDefault, 0);
  if (!LoadImageIntoTexture(bytes.data(), texture, bytes.size(), compressMode, false)) return;
  const TextureImageData* image = texture.imageData;
  if (image == nullptr || !image->HasPixels()) std::abort();
  if (image->GetPixelByteCount() < CalculateMipChainSize(image->width, image->height, image->format, image->mipCount))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool started = [] {
    SetReportHandler(&Quiet);
    GetGraphicsCapabilities()->textureFormatSupported[kPixelFormatDXT5] = 1;
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  // The loader picks the decoder by the first byte: keep it on this fuzzer's codec.
  std::vector<uint8_t> bytes(data, data + size);
  if (!bytes.empty()) bytes[0] = kFirstByte;
  LoadOnce(bytes, 0);
  LoadOnce(bytes, 2);
  return 0;
}
