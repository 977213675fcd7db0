// Arbitrary bytes loaded into a texture the way scripts load image bytes (as they are, and with the
// first byte of each codec so both decoders are reached), straight and through DXT5: a load that is
// refused leaves the texture's size, format and pixels exactly as they were; an accepted one leaves
// a store that matches its size; nothing leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_loading.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

constexpr int32_t kSide = 4;

void LoadOnce(const std::vector<uint8_t>& bytes, int32_t compressMode) {
  Texture2D texture(kMemoryTagDefault, 0);
  if (!texture.InitTexture(kSide, kSide, kPixelFormatRGBA32, 0, 1, -1, nullptr)) std::abort();
  uint8_t* pixels = texture.imageData->GetImagePixels(0);
  for (int32_t i = 0; i < kSide * kSide * 4; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> before(pixels, pixels + kSide * kSide * 4);
  if (!LoadImageIntoTextureIfValid(bytes.data(), texture, bytes.size(), compressMode, false)) {
    const TextureImageData* image = texture.imageData;
    if (image == nullptr || texture.width != kSide || texture.height != kSide || image->format != kPixelFormatRGBA32 ||
        std::memcmp(image->GetImagePixels(0), before.data(), before.size()) != 0)
      std::abort();
    return;
  }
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
  std::vector<uint8_t> bytes(data, data + size);
  LoadOnce(bytes, 0);
  for (uint8_t first : {uint8_t{0x89}, uint8_t{0xFF}}) {
    if (bytes.empty()) break;
    bytes[0] = first;
    LoadOnce(bytes, 0);
    LoadOnce(bytes, 2);
  }
  return 0;
}
