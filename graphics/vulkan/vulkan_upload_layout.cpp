/*
 * Checks a texture's shape, measures its data and staging bytes, lists the buffer-to-image regions
 * and fills the staging memory. Sizes are computed per mip and slice, in the requested format for
 * the source and in the storage format for the staging side. BuildUploadRegions and
 * FillUploadStaging walk layers, then mips, in the same order and with the same staging sizes, so
 * each region's offset points at the bytes written for it. A change to one walk has to be made in
 * the other and in ComputeUploadSize.
 */
#include "graphics/vulkan/vulkan_upload_layout.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {
// Keeps every 32-bit size rule of the image code exact: a mip of the largest allowed extent holds
// fewer than 2^32 bytes in any format (16 bytes a pixel at most).
constexpr uint64_t kMaxPixelsPerSlice = (uint64_t{1} << 28) - 1;
constexpr int32_t kMaxLayers = 2048;
constexpr uint32_t kMaxDimension = 16384;

VkExtent3D MipExtent(const VkExtent3D& extent, int32_t storage, int32_t mip) {
  return GetMipExtent(extent, GetVulkanFormat(storage, false), mip);
}

// Block decoding writes whole 4 x 4 blocks: mips narrower or shorter than a block are decoded aside.
bool DecodeSlice(int32_t requested, int32_t storage, int32_t width, int32_t height, const uint8_t* blocks,
                 uint8_t* destination) {
  const size_t pixelBytes = static_cast<size_t>(GetBytesPerPixel(storage));
  // Whole blocks can be decoded straight into the destination, with the width itself as the row
  // pitch.
  if (width % 4 == 0 && height % 4 == 0) {
    return DecompressBlockImage(requested, storage, width, height, blocks, width, destination);
  }
  // Both sides round up to a multiple of 4: a 6 x 5 mip is decoded into 8 x 8 pixels, which is 256
  // bytes at 4 bytes a pixel.
  const int32_t paddedWidth = (width + 3) / 4 * 4;
  const int32_t paddedHeight = (height + 3) / 4 * 4;
  const size_t paddedBytes = static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight) * pixelBytes;
  uint8_t* padded = static_cast<uint8_t*>(AllocateTagged(paddedBytes, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  if (padded == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory decoding a texture");
    return false;
  }
  // The decoder gets the true size but the padded pitch. The loop then keeps the first width
  // pixels of each row, for 6 x 5 at 4 bytes a pixel 24 of every 32 bytes, and drops the padding.
  const bool decoded = DecompressBlockImage(requested, storage, width, height, blocks, paddedWidth, padded);
  if (decoded) {
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(destination + static_cast<size_t>(y) * rowBytes,
                  padded + static_cast<size_t>(y) * static_cast<size_t>(paddedWidth) * pixelBytes, rowBytes);
    }
  }
  FreeTagged(padded, kMemoryTagThreadTemp);
  return decoded;
}

// BC6H may be decoded into three RGBA formats, two of them floating point; other decodable formats
// go only into RGBA32.
bool CanDecodeInto(int32_t requested, int32_t storage) {
  if (!IsSoftwareDecodableFormat(requested)) return false;
  if (requested == kPixelFormatBC6H) {
    return storage == kPixelFormatRGBA32 || storage == kPixelFormatRGBAHalf || storage == kPixelFormatRGBAFloat;
  }
  return storage == kPixelFormatRGBA32;
}
}  // namespace

// Equality is tested first, so compressed data that the device stores as it is gets copied, not
// decoded.
int32_t GetUploadMode(int32_t requested, int32_t storage) {
  if (storage == requested) return kVulkanUploadCopy;
  return IsCompressedTextureFormat(requested) ? kVulkanUploadDecompress : kVulkanUploadConvert;
}

bool IsValidUploadShape(int32_t layers, const VkExtent3D& extent, int32_t mips) {
  // The pixel limit is tighter than the two side limits together: 16384 x 16384 is exactly 2^28
  // pixels, one more than allowed, while 16384 x 8192 passes. The side limits also keep the casts
  // to int32_t below in range.
  if (layers < 1 || layers > kMaxLayers || extent.width == 0 || extent.height == 0 || extent.depth == 0 ||
      extent.width > kMaxDimension || extent.height > kMaxDimension || extent.depth > kMaxDimension ||
      static_cast<uint64_t>(extent.width) * extent.height > kMaxPixelsPerSlice) {
    ENGINE_ERROR("Vulkan: a texture of %u x %u x %u with %d layers cannot be made", extent.width, extent.height,
                 extent.depth, layers);
    return false;
  }
  // The longest possible chain depends on the extent, so a mip count beyond it is refused before
  // any loop shifts the size by it.
  const int32_t most = CalculateMipCount(static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height),
                                         static_cast<int32_t>(extent.depth));
  if (mips < 1 || mips > most) {
    ENGINE_ERROR("Vulkan: a texture of %u x %u x %u cannot have %d mips", extent.width, extent.height, extent.depth, mips);
    return false;
  }
  return true;
}

// Each mip counts once per depth slice, and the sum is multiplied by the layers.
// CalculateMipLevelSize takes the base size and the mip index, whereas ComputeUploadSize works
// from the mip's own extent.
uint64_t ComputeSourceSize(int32_t layers, const VkExtent3D& extent, int32_t mips, int32_t format) {
  uint64_t total = 0;
  for (int32_t m = 0; m < mips; ++m) {
    const uint64_t depth = MipExtent(extent, format, m).depth;
    total += depth * CalculateMipLevelSize(static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height),
                                           format, m);
  }
  return total * static_cast<uint64_t>(layers);
}

uint64_t ComputeUploadSize(int32_t layers, const VkExtent3D& extent, int32_t mips, int32_t storage) {
  uint64_t total = 0;
  for (int32_t m = 0; m < mips; ++m) {
    const VkExtent3D mip = MipExtent(extent, storage, m);
    total += static_cast<uint64_t>(mip.depth) *
             CalculateImageSize(static_cast<int32_t>(mip.width), static_cast<int32_t>(mip.height), storage);
  }
  return total * static_cast<uint64_t>(layers);
}

bool BuildUploadRegions(int32_t layers, const VkExtent3D& extent, int32_t mips, int32_t storage, VkFormat vkFormat,
                        DynamicArray<VkBufferImageCopy>& regions) {
  regions.Clear();
  // Space for all regions is reserved up front, so memory failure is handled once here and not in
  // the loop.
  if (!regions.ReserveElements(static_cast<size_t>(layers) * static_cast<size_t>(mips))) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for %d upload regions", layers * mips);
    return false;
  }
  // The offset runs on across layers: for 8 x 8 pixels of 4 bytes with two mips, layer 0 has
  // regions at 0 and 256, and layer 1 starts at 320.
  uint64_t offset = 0;
  for (int32_t layer = 0; layer < layers; ++layer) {
    for (int32_t m = 0; m < mips; ++m) {
      VkBufferImageCopy region = {};
      region.bufferOffset = offset;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, static_cast<uint32_t>(m), static_cast<uint32_t>(layer), 1};
      region.imageExtent = GetMipExtent(extent, vkFormat, m);
      regions.PushBack(region);
      const VkExtent3D mip = MipExtent(extent, storage, m);
      offset += static_cast<uint64_t>(mip.depth) *
                CalculateImageSize(static_cast<int32_t>(mip.width), static_cast<int32_t>(mip.height), storage);
    }
  }
  return true;
}

// Picks one mode for the whole texture, checks formats and sizes, then handles one depth slice at
// a time. The source and staging offsets advance separately, since a slice can differ in size
// between the two formats.
bool FillUploadStaging(const VulkanTextureSource& source, const VkExtent3D& extent, int32_t mips, int32_t requested,
                       int32_t storage, uint8_t* staging, uint64_t stagingSize) {
  if (source.pixels == nullptr || staging == nullptr) return false;
  const int32_t mode = GetUploadMode(requested, storage);
  // The format pair is checked before any byte is written, so an unsupported pair leaves staging
  // untouched.
  if (mode == kVulkanUploadDecompress && !CanDecodeInto(requested, storage)) {
    ENGINE_ERROR("Vulkan: texture format %d cannot be decoded into format %d", requested, storage);
    return false;
  }
  if (mode == kVulkanUploadConvert && (!IsPixelFormat(requested) || !IsPixelFormat(storage))) {
    ENGINE_ERROR("Vulkan: texture format %d cannot be converted into format %d", requested, storage);
    return false;
  }
  // Both totals are measured again here, so the loop's bounds do not depend on the caller having
  // done so.
  const uint64_t needed = ComputeSourceSize(source.layers, extent, mips, requested);
  if (needed > source.byteCount) {
    ENGINE_ERROR("Vulkan: a texture's data holds %zu bytes where %llu are needed", source.byteCount,
                 static_cast<unsigned long long>(needed));
    return false;
  }
  if (ComputeUploadSize(source.layers, extent, mips, storage) > stagingSize) {
    ENGINE_ERROR("Vulkan: a texture's staging buffer is too small");
    return false;
  }
  const int32_t width = static_cast<int32_t>(extent.width);
  const int32_t height = static_cast<int32_t>(extent.height);
  uint64_t sourceOffset = 0;
  uint64_t stagingOffset = 0;
  for (int32_t layer = 0; layer < source.layers; ++layer) {
    for (int32_t m = 0; m < mips; ++m) {
      const VkExtent3D mip = MipExtent(extent, storage, m);
      const uint64_t sourceBytes = CalculateMipLevelSize(width, height, requested, m);
      const uint64_t stagingBytes =
          CalculateImageSize(static_cast<int32_t>(mip.width), static_cast<int32_t>(mip.height), storage);
      // These are the mip's sizes in pixels, never below 1: a 5 x 3 texture at mip 2 gives 1 x 1,
      // since 3 >> 2 is 0.
      const int32_t mipWidth = width >> m > 0 ? width >> m : 1;
      const int32_t mipHeight = height >> m > 0 ? height >> m : 1;
      for (uint32_t slice = 0; slice < mip.depth; ++slice) {
        const uint8_t* from = source.pixels + sourceOffset;
        uint8_t* to = staging + stagingOffset;
        bool done = true;
        if (mode == kVulkanUploadCopy) {
          // The smaller of the two slice sizes limits the copy, so it stays inside both slices.
          std::memcpy(to, from, sourceBytes < stagingBytes ? sourceBytes : stagingBytes);
        } else if (mode == kVulkanUploadDecompress) {
          done = DecodeSlice(requested, storage, mipWidth, mipHeight, from, to);
        } else {
          ImageView in;
          ImageView out;
          // BlitFrom converts between two views of equal size, so only the pixel format and row
          // bytes differ. The const_cast is there because Init takes a mutable pointer; this view
          // serves only as the blit's source.
          in.Init(mipWidth, mipHeight, GetRowBytes(mipWidth, requested), requested, const_cast<uint8_t*>(from));
          out.Init(mipWidth, mipHeight, GetRowBytes(mipWidth, storage), storage, to);
          out.BlitFrom(in, 0);
        }
        if (!done) {
          ENGINE_ERROR("Vulkan: a texture's blocks of format %d cannot be decoded", requested);
          return false;
        }
        // Each offset moves by its own format's slice size, even when the copy above moved fewer
        // bytes.
        sourceOffset += sourceBytes;
        stagingOffset += stagingBytes;
      }
    }
  }
  return true;
}
