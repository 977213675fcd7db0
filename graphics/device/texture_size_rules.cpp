/*
 * Works out device sizes and mip levels from the shared graphics capabilities. Padding rounds a
 * size to whole blocks first and to a power of two second, as far as the device's support level
 * demands. The upload helpers walk down the mip chain by halving, never below one texel, and move
 * the caller's pointer and size along with it. Nothing is kept between calls, so results change
 * only with the arguments and the capabilities.
 */
#include "graphics/device/texture_size_rules.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/texture_format.h"

bool IsPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

int32_t NextPowerOfTwo(int32_t value) {
  if (value <= 1) return 1;
  // Starting from value - 1 keeps exact powers: 8 gives 7 and comes back as 8. The shifts copy the
  // top bit into all lower ones, so 5 gives 4, then 7, then 8.
  uint32_t v = static_cast<uint32_t>(value - 1);
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return static_cast<int32_t>(v + 1);
}

bool IsNonPowerOfTwoSupported(bool hasMipMap) {
  const int32_t level = GetGraphicsCapabilities()->nonPowerOfTwoSupport;
  return hasMipMap ? level == 2 : level > 0;
}

int32_t GetPaddedTextureSize(int32_t size, bool hasMipMap, int32_t format) {
  const int32_t block = GetTextureFormatBlockSize(format);
  // With blocks of 4, a size of 10 becomes 12 here, and 16 if a power of two is needed too.
  if (block > 1) size = (size + block - 1) / block * block;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (IsCompressedTextureFormat(format) && caps->nonPowerOfTwoSupport <= 1 && caps->compressedNeedsPowerOfTwo) {
    size = NextPowerOfTwo(size);
  }
  if (!IsNonPowerOfTwoSupported(hasMipMap)) size = NextPowerOfTwo(size);
  return size;
}

int32_t GetImagePaddingBytes(int32_t format) {
  return IsCompressedTextureFormat(format) ? 0 : GetBytesPerPixel(format);
}

bool TextureNeedsDecompression(int32_t format) {
  if (!IsCompressedTextureFormat(format)) return false;
  // The range tests come first because format indexes the support table.
  return format < 0 || format >= kTextureFormatCount || GetGraphicsCapabilities()->textureFormatSupported[format] == 0;
}

void LogUnsupportedTextureFormat(int32_t format) {
  struct Family {
    int32_t first, last;
    const char* name;
  };
  static const Family kFamilies[] = {
      {10, 12, "DXT"},          {30, 33, "PVRTC"},   {34, 34, "ETC1"},        {35, 36, "ATC"},
      {41, 44, "EAC"},          {45, 47, "ETC2"},    {48, 59, "ASTC"},        {28, 29, "crunched DXT"},
      {26, 27, "BC4/BC5"},      {24, 25, "BC6H/BC7"},
  };
  for (const Family& family : kFamilies) {
    if (format >= family.first && format <= family.last) {
      LogFormatted("The graphics device does not support %s compressed textures (format %d)\n", family.name, format);
      return;
    }
  }
  LogFormatted("The graphics device does not support texture format %d\n", format);
}

int32_t MipLevelForSize(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight) {
  // Rounds up: 100 counts as 128 and gives 7.
  auto log2 = [](int32_t value) {
    int32_t n = 0;
    for (int32_t v = NextPowerOfTwo(value); v > 1; v >>= 1) ++n;
    return n;
  };
  // The axis that shrinks more decides: 1024 x 256 to 256 x 256 gives 2. A larger target gives 0.
  return std::max({0, log2(sourceWidth) - log2(targetWidth), log2(sourceHeight) - log2(targetHeight)});
}

bool SkipTopMipLevels(int32_t count, int32_t format, int32_t mipCount, const uint8_t** pixels, int32_t* width,
                      int32_t* height, int32_t* skipped) {
  // Lowered until both sides keep 8 pixels: 64 x 16 with a count of 3 ends at 1, since 16 >> 2 is
  // only 4.
  int32_t n = count;
  while (n > 0 && ((*width >> n) < 8 || (*height >> n) < 8)) --n;
  // Leaves at least the last level, and turns a negative count or an empty chain into 0.
  int32_t done = std::max(0, std::min(n, mipCount - 1));
  auto dropOne = [&] {
    *pixels += CalculateMipLevelSize(*width, *height, format, 0);
    *width = std::max(*width / 2, 1);
    *height = std::max(*height / 2, 1);
  };
  for (int32_t i = 0; i < done; ++i) dropOne();
  const int32_t maximum = GetGraphicsCapabilities()->maxTextureSize;
  while (done < mipCount - 1 && (*width > maximum || *height > maximum)) {
    dropOne();
    ++done;
  }
  *skipped = done;
  return *width <= maximum && *height <= maximum;
}

bool CheckCubeArrayFaceBytes(int32_t texture, int32_t faceDataSize, int32_t size, int32_t format, int32_t mipCount) {
  const int32_t levels = std::max(mipCount, 1);
  const auto textureFormat = static_cast<TextureFormat>(format);
  // Summed wide: a large face of a wide format passes 32 bits. From level 31 on every level is one
  // texel, so a count a caller made up costs no more than that.
  uint64_t chain = 0;
  if (size > 0) {
    for (int32_t level = 0; level < std::min(levels, 31); ++level) {
      chain += CalculateMipLevelSize(size, size, textureFormat, level);
    }
    if (levels > 31) chain += uint64_t{CalculateImageSize(1, 1, textureFormat)} * static_cast<uint64_t>(levels - 31);
  }
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (faceDataSize >= 0 && static_cast<uint64_t>(faceDataSize) == chain) return true;
  ENGINE_ERROR("Texture %d: a cube-array face of %d x %d texels, format %d and %d mip levels holds %llu bytes, not the "
               "%d given; nothing is uploaded",
               static_cast<int>(texture), size, size, format, levels, static_cast<unsigned long long>(chain),
               faceDataSize);
  return false;
}
