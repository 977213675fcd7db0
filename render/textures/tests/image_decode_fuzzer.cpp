// Arbitrary bytes loaded into a texture as PNG (png_decode_fuzzer) or JPEG (jpeg_decode_fuzzer),
// decoded straight into the texture and through DXT5: every load succeeds (the error picture at
// worst), the texture's store matches its size, and nothing leaks. texture_bytes_fuzzer loads them
// the way scripts load image bytes (as they are, and with the first byte of each codec so both
// decoders are reached): a refused load leaves the texture's size, format and pixels exactly as
// they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/image_codecs.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_loading.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

// The first byte that picks this fuzzer's codec (the script-bytes form tries both in turn instead).
#if defined(IMAGE_FUZZ_SCRIPT_BYTES)
#elif defined(IMAGE_FUZZ_JPEG)
constexpr uint8_t kFirstByte = 0xFF;
#else
constexpr uint8_t kFirstByte = 0x89;
#endif

// The budget of a machine with little memory for textures: bytes whose header asks for more pixels
// than this, within the engine's own limits, are not loaded. A header of a hundred bytes may ask
// for millions of pixels, which a JPEG cut short then decodes to the end (grey past the data); the
// decoding, compression and mip chain of such an image cost thousands of times a small one's, and
// their paths are the same past the first rows of blocks. Headers the engine refuses still run.
constexpr int64_t kPixelBudget = int64_t{1} << 14;

bool AsksBeyondBudget(const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || (bytes[0] != 0xFF && bytes[0] != 0x89)) return false;
  JpegReader jpeg;
  PngReader png;
  ImageReader& reader = bytes[0] == 0xFF ? static_cast<ImageReader&>(jpeg) : png;
  reader.SetMemorySource(bytes.data(), bytes.size());
  if (reader.failed || reader.width > kMaxTextureDimension || reader.height > kMaxTextureDimension) return false;
  return static_cast<int64_t>(reader.width) * reader.height > kPixelBudget;
}

void CheckStore(const Texture2D& texture) {
  const TextureImageData* image = texture.imageData;
  if (image == nullptr || !image->HasPixels()) std::abort();
  if (image->GetPixelByteCount() < CalculateMipChainSize(image->width, image->height, image->format, image->mipCount))
    std::abort();
}

#ifdef IMAGE_FUZZ_SCRIPT_BYTES
constexpr int32_t kSide = 4;

void LoadOnce(const std::vector<uint8_t>& bytes, int32_t compressMode) {
  Texture2D texture(kMemoryTagDefault, 0);
  if (!texture.InitTexture(kSide, kSide, kPixelFormatRGBA32, 0, 1, -1, nullptr)) std::abort();
  uint8_t* pixels = texture.imageData->GetImagePixels(0);
  for (int32_t i = 0; i < kSide * kSide * 4; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::vector<uint8_t> before(pixels, pixels + kSide * kSide * 4);
  if (LoadImageIntoTextureIfValid(bytes.data(), texture, bytes.size(), compressMode, false)) {
    CheckStore(texture);
    return;
  }
  const TextureImageData* image = texture.imageData;
  if (image == nullptr || texture.width != kSide || texture.height != kSide || image->format != kPixelFormatRGBA32 ||
      std::memcmp(image->GetImagePixels(0), before.data(), before.size()) != 0)
    std::abort();
}
#else
void LoadOnce(const std::vector<uint8_t>& bytes, int32_t compressMode) {
  Texture2D texture(kMemoryTagDefault, 0);
  if (LoadImageIntoTexture(bytes.data(), texture, bytes.size(), compressMode, false)) CheckStore(texture);
}
#endif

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
#ifdef IMAGE_FUZZ_SCRIPT_BYTES
  if (!AsksBeyondBudget(bytes)) LoadOnce(bytes, 0);
  for (uint8_t first : {uint8_t{0x89}, uint8_t{0xFF}}) {
    if (bytes.empty()) break;
    bytes[0] = first;
    if (AsksBeyondBudget(bytes)) continue;
    LoadOnce(bytes, 0);
    LoadOnce(bytes, 2);
  }
#else
  // The loader picks the decoder by the first byte: keep it on this fuzzer's codec.
  if (!bytes.empty()) bytes[0] = kFirstByte;
  if (AsksBeyondBudget(bytes)) return 0;
  LoadOnce(bytes, 0);
  LoadOnce(bytes, 2);
#endif
  return 0;
}
