/*
 * Copies texels between two textures twice over: in their CPU pixels, where both have them, and
 * then on the device by texture id. The three public copies follow one path: check the arguments,
 * find both CPU blocks through FindCpuPixels, compare or clip-check sizes, write the destination's
 * CPU bytes, then ask the device. A failed check returns before any byte is written, so the two
 * sides do not drift apart. Without a current or main device the CPU part still happens and the
 * result is still true.
 */
#include "render/textures/texture_copy.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"

namespace {

// A texture's CPU pixels as a copy sees them: element 0's start, the distance between elements, the
// format and the bytes of the whole texture. Null pixels: none.
struct CpuPixels {
  uint8_t* pixels = nullptr;
  int64_t elementBytes = 0;
  int32_t format = 0;
  int64_t totalBytes = 0;

  // The chain size of the first mip levels is the offset of level mip, so level 0 adds nothing.
  // For an 8 x 8 texture of 4 bytes per texel with a full chain, an element takes 256 + 64 + 16 +
  // 4 = 340 bytes, and level 2 of element 1 starts at 340 + 256 + 64 = 660. Nothing is checked
  // here: element and mip must have passed ValidateCopyArguments and pixels must not be null.
  uint8_t* Level(const Texture& texture, int32_t element, int32_t mip) const {
    return pixels + element * elementBytes +
           CalculateMipChainSize(texture.GetDataWidth(), texture.GetDataHeight(), format, mip);
  }
};

// Writers unshare the 2D image data first, so texture is not const.
CpuPixels FindCpuPixels(Texture& texture) {
  // Gives an empty result for a texture of another class or one whose pixels are not held, which
  // callers take as a copy for the device alone. The pointers are borrowed from the texture and
  // hold only until its pixel block is replaced or freed.
  CpuPixels cpu;
  if (IsA(&texture, &Texture2D::typeInfo)) {
    // Unsharing must come before imageData is read: the address taken below has to be that of the
    // block this texture owns afterwards, or a write would show up in other textures sharing the
    // old one.
    if (!texture.UnshareImageData() || texture.imageData == nullptr || !texture.imageData->HasPixels()) return cpu;
    const TextureImageData& data = *texture.imageData;
    cpu.pixels = data.pixels.data;
    cpu.elementBytes = data.imageBytes;
    cpu.format = data.format;
    // Every image: a cube's six faces, as the device copies them.
    cpu.totalBytes = static_cast<int64_t>(data.imageBytes) * data.imageCount;
  } else if (IsA(&texture, &Texture2DArray::typeInfo)) {
    const Texture2DArray& array = static_cast<const Texture2DArray&>(texture);
    if (array.pixelData.data == nullptr) return cpu;
    cpu.pixels = array.pixelData.data;
    cpu.elementBytes = array.bytesPerSlice;
    cpu.format = array.format;
    cpu.totalBytes = array.pixelData.size;
  } else if (IsA(&texture, &Texture3D::typeInfo)) {
    const Texture3D& volume = static_cast<const Texture3D&>(texture);
    if (volume.pixelData.data == nullptr) return cpu;
    cpu.pixels = volume.pixelData.data;
    cpu.elementBytes = 0;
    cpu.format = volume.format;
    cpu.totalBytes = volume.pixelData.size;
  }
  return cpu;
}

// Halves once per level and stops at 1: size 100 at mip 3 gives 12, size 8 at mip 5 gives 1 rather
// than 0. The clamp keeps the shift count within what a 32-bit value allows.
int32_t LevelSize(int32_t size, int32_t mip) { return std::max(1, size >> std::clamp(mip, 0, 30)); }

// Shared by the element and rectangle copies. The null checks must stay first because the later
// ones read both textures. It does not compare level sizes or formats, which is left to the
// callers.
bool ValidateCopyArguments(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                           int32_t destinationElement, int32_t destinationMip) {
  if (source == nullptr) {
    ENGINE_ERROR("There is no texture to copy from");
    return false;
  }
  if (destination == nullptr) {
    ENGINE_ERROR("There is no texture to copy into");
    return false;
  }
  if (sourceMip < 0 || sourceMip >= source->GetMipCount()) {
    ENGINE_TEXTURE_ERROR(source, "Source mip level %d is outside the %d levels", sourceMip, source->GetMipCount());
    return false;
  }
  if (destinationMip < 0 || destinationMip >= destination->GetMipCount()) {
    ENGINE_TEXTURE_ERROR(destination, "Destination mip level %d is outside the %d levels", destinationMip,
                         destination->GetMipCount());
    return false;
  }
  if (sourceElement < 0 || sourceElement >= GetTextureElementCount(*source)) {
    ENGINE_TEXTURE_ERROR(source, "Source element %d is outside the %d elements", sourceElement,
                         GetTextureElementCount(*source));
    return false;
  }
  if (destinationElement < 0 || destinationElement >= GetTextureElementCount(*destination)) {
    ENGINE_TEXTURE_ERROR(destination, "Destination element %d is outside the %d elements", destinationElement,
                         GetTextureElementCount(*destination));
    return false;
  }
  // Identity is judged by device id together with element and level, so a copy inside one texture
  // is allowed as long as the element or the level differs, such as level 0 of slice 1 into level
  // 0 of slice 2.
  if (source->textureId == destination->textureId && sourceElement == destinationElement &&
      sourceMip == destinationMip) {
    ENGINE_TEXTURE_ERROR(source, "A texture cannot be copied onto the same element and mip level of itself");
    return false;
  }
  return true;
}

RenderDevice* CopyDevice() { return GetCurrentOrMainRenderDevice(); }

}  // namespace

// Elements are counted at level 0. A cube is fixed at 6, while the layered kinds take the depth
// their class reports, so a new layered dimension needs a case here or it counts as a single
// element.
int32_t GetTextureElementCount(const Texture& texture) {
  switch (texture.GetDimension()) {
    case kTextureDimensionCube: return 6;
    case kTextureDimension3D:
    case kTextureDimension2DArray:
    case kTextureDimensionCubeArray: return texture.GetDataDepth();
    default: return 1;
  }
}

// The strictest of the copies: dimension, width, height, element count and level count must all
// agree, because the CPU side is moved as one block with no conversion or per-level work.
bool CopyTexture(Texture* source, Texture* destination) {
  if (source == nullptr || destination == nullptr) {
    ENGINE_ERROR("A texture copy needs a source and a destination");
    return false;
  }
  if (source->GetDimension() != destination->GetDimension()) {
    ENGINE_TEXTURE_ERROR(source, "Textures of dimensions %d and %d cannot be copied into each other",
                         source->GetDimension(), destination->GetDimension());
    return false;
  }
  const int32_t sourceElements = GetTextureElementCount(*source);
  const int32_t destinationElements = GetTextureElementCount(*destination);
  if (source->GetDataWidth() != destination->GetDataWidth() || source->GetDataHeight() != destination->GetDataHeight() ||
      sourceElements != destinationElements) {
    ENGINE_TEXTURE_ERROR(source, "A texture of %d x %d x %d cannot be copied into one of %d x %d x %d",
                         source->GetDataWidth(), source->GetDataHeight(), sourceElements, destination->GetDataWidth(),
                         destination->GetDataHeight(), destinationElements);
    return false;
  }
  if (source->GetMipCount() != destination->GetMipCount()) {
    ENGINE_TEXTURE_ERROR(source, "A texture of %d mip levels cannot be copied into one of %d", source->GetMipCount(),
                         destination->GetMipCount());
    return false;
  }
  // Besides being pointless, a copy onto itself would give memcpy overlapping ranges, which it
  // does not allow.
  if (source->textureId == destination->textureId) {
    ENGINE_TEXTURE_ERROR(source, "A texture cannot be copied onto itself");
    return false;
  }
  // The destination is looked up only when the source has pixels, which spares it an unsharing
  // that would serve nothing. If either side has none, the CPU copy is skipped and the device copy
  // still goes ahead.
  const CpuPixels from = FindCpuPixels(*source);
  const CpuPixels to = from.pixels != nullptr ? FindCpuPixels(*destination) : CpuPixels{};
  if (from.pixels != nullptr && to.pixels != nullptr) {
    // Equal totals are what keep the memcpy inside both blocks. The check stands before the device
    // call, so a mismatch leaves both sides of the destination unchanged.
    if (from.totalBytes != to.totalBytes) {
      ENGINE_TEXTURE_ERROR(source, "A texture of %lld bytes cannot be copied into one of %lld bytes",
                           static_cast<long long>(from.totalBytes), static_cast<long long>(to.totalBytes));
      return false;
    }
    std::memcpy(to.pixels, from.pixels, static_cast<size_t>(from.totalBytes));
  }
  if (RenderDevice* device = CopyDevice()) device->CopyTexture(source->textureId, destination->textureId);
  return true;
}

// The textures themselves may differ in size, dimension and level count, since only the chosen
// levels have to match: level 1 of a 256 x 256 texture fits level 0 of a 128 x 128 one.
bool CopyTextureElement(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                        int32_t destinationElement, int32_t destinationMip) {
  if (!ValidateCopyArguments(source, sourceElement, sourceMip, destination, destinationElement, destinationMip)) {
    return false;
  }
  const int32_t sw = LevelSize(source->GetDataWidth(), sourceMip), sh = LevelSize(source->GetDataHeight(), sourceMip);
  const int32_t dw = LevelSize(destination->GetDataWidth(), destinationMip);
  const int32_t dh = LevelSize(destination->GetDataHeight(), destinationMip);
  if (sw != dw || sh != dh) {
    ENGINE_TEXTURE_ERROR(source, "A level of %d x %d cannot be copied into one of %d x %d", sw, sh, dw, dh);
    return false;
  }
  const CpuPixels from = FindCpuPixels(*source);
  const CpuPixels to = from.pixels != nullptr ? FindCpuPixels(*destination) : CpuPixels{};
  if (from.pixels != nullptr && to.pixels != nullptr) {
    // Equal width and height do not mean equal bytes when the formats differ, so the byte counts
    // are compared too. A 64 x 64 level takes 16384 bytes at 4 bytes per texel but 4096 at 1.
    const uint32_t fromBytes =
        CalculateMipLevelSize(source->GetDataWidth(), source->GetDataHeight(), from.format, sourceMip);
    const uint32_t toBytes =
        CalculateMipLevelSize(destination->GetDataWidth(), destination->GetDataHeight(), to.format, destinationMip);
    if (fromBytes != toBytes) {
      ENGINE_TEXTURE_ERROR(source, "A level of %u bytes cannot be copied into one of %u bytes", fromBytes, toBytes);
      return false;
    }
    // Source and destination can be two places in one texture's block, so this is memmove, which
    // allows overlap, unlike the memcpy of CopyTexture.
    std::memmove(to.Level(*destination, destinationElement, destinationMip),
                 from.Level(*source, sourceElement, sourceMip), fromBytes);
  }
  if (RenderDevice* device = CopyDevice()) {
    device->CopyTextureRegion(source->textureId, sourceElement, sourceMip, source->GetMipCount(),
                              destination->textureId, destinationElement, destinationMip, 0);
  }
  return true;
}

// The rectangle has one size for both sides, so texels are never scaled. It must lie wholly within
// both levels: one that sticks out is refused, not clipped.
bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, Texture* destination, int32_t destinationElement,
                       int32_t destinationMip, int32_t destinationX, int32_t destinationY) {
  if (!ValidateCopyArguments(source, sourceElement, sourceMip, destination, destinationElement, destinationMip)) {
    return false;
  }
  // Negative values go first, because the range checks below only look at the far edges. A width
  // or height of 0 passes.
  if (sourceX < 0 || sourceY < 0 || width < 0 || height < 0 || destinationX < 0 || destinationY < 0) {
    ENGINE_TEXTURE_ERROR(source, "A copy of %d x %d from (%d, %d) to (%d, %d) has a negative value", width, height,
                         sourceX, sourceY, destinationX, destinationY);
    return false;
  }
  const int64_t sw = LevelSize(source->GetDataWidth(), sourceMip), sh = LevelSize(source->GetDataHeight(), sourceMip);
  // The sums are made in 64 bits: x = 2147483647 with width 1 gives 2147483648, which is refused,
  // where a 32-bit sum would overflow. A rectangle that ends exactly on the edge is accepted.
  if (sourceX + static_cast<int64_t>(width) > sw || sourceY + static_cast<int64_t>(height) > sh) {
    ENGINE_TEXTURE_ERROR(source, "The rectangle %d x %d at (%d, %d) is outside level %d of the source", width, height,
                         sourceX, sourceY, sourceMip);
    return false;
  }
  const int64_t dw = LevelSize(destination->GetDataWidth(), destinationMip);
  const int64_t dh = LevelSize(destination->GetDataHeight(), destinationMip);
  if (destinationX + static_cast<int64_t>(width) > dw || destinationY + static_cast<int64_t>(height) > dh) {
    ENGINE_TEXTURE_ERROR(destination, "The rectangle %d x %d at (%d, %d) is outside level %d of the destination", width,
                         height, destinationX, destinationY, destinationMip);
    return false;
  }
  const CpuPixels from = FindCpuPixels(*source);
  const CpuPixels to = from.pixels != nullptr ? FindCpuPixels(*destination) : CpuPixels{};
  if (from.pixels != nullptr && to.pixels != nullptr) {
    // Compressed formats store blocks of texels, so a rectangle has no rows of single texels to
    // copy. This is a warning and not a failure: the CPU pixels stay as they were and the device
    // is still asked.
    if (IsCompressedTextureFormat(from.format) || IsCompressedTextureFormat(to.format)) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, source->GetObjectId(),
                      "The CPU pixels of compressed textures are not copied by rectangles");
    } else {
      ImageView fromLevel;
      // Both views lie directly over the textures' own pixels, with no copy made. The row bytes
      // come from the level's own width, not that of level 0, because each level is packed on its
      // own.
      fromLevel.Init(static_cast<int32_t>(sw), static_cast<int32_t>(sh),
                     GetRowBytes(static_cast<int32_t>(sw), from.format), from.format,
                     from.Level(*source, sourceElement, sourceMip));
      ImageView toLevel;
      toLevel.Init(static_cast<int32_t>(dw), static_cast<int32_t>(dh), GetRowBytes(static_cast<int32_t>(dw), to.format),
                   to.format, to.Level(*destination, destinationElement, destinationMip));
      // Both sub-rectangles have the same width and height, and each view carries its own format,
      // so unlike the other two copies this one does not need equal byte counts.
      ImageView target = toLevel.GetSubRect(destinationX, destinationY, width, height);
      target.BlitFrom(fromLevel.GetSubRect(sourceX, sourceY, width, height), 0);
    }
  }
  if (RenderDevice* device = CopyDevice()) {
    // The device is given the source's CPU format, or -1 when FindCpuPixels found no source
    // pixels.
    device->CopyTextureRect(source->textureId, sourceElement, sourceMip, sourceX, sourceY, width, height,
                            destination->textureId, destinationElement, destinationMip, destinationX, destinationY,
                            from.pixels != nullptr ? from.format : -1, 0);
  }
  return true;
}
