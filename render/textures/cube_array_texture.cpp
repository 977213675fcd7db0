/*
 * Keeps the faces of an array of cube maps in one CPU pixel block and sends that block to the
 * graphics device in a single call. Init sizes and allocates the block, the pixel setters and
 * getters reach one level of one face through ValidatePixelAccess, and Apply uploads, rebuilding
 * the smaller levels first when asked. Setters change the CPU block alone, so an edit reaches the
 * device at the next upload. The size fields, mipCount and faceBytes describe the layout of the
 * block and must change together with it.
 */
#include "render/textures/cube_array_texture.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo CubeArrayTexture::typeInfo;

namespace {
constexpr int32_t kFacesPerCube = 6;
}  // namespace

CubeArrayTexture::CubeArrayTexture(MemoryTag memoryTag, int32_t creationMode)
    : PixelBlockTexture(memoryTag, creationMode),
      width(0),
      cubeCount(0),
      format(kPixelFormatARGB32),
      faceBytes(0) {}

// An object that already has pixels, such as one read from a file, is uploaded here; one without
// them waits for Init and Apply.
void CubeArrayTexture::CompleteSetup(int32_t mode) {
  Texture::CompleteSetup(mode);
  if (pixelData.data != nullptr) UploadToDevice();
}

bool CubeArrayTexture::Init(int32_t w, int32_t h, int32_t cubes, int32_t textureFormat, bool mipMaps) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps->supportsCubeMapArrays == 0) {
    ENGINE_TEXTURE_ERROR(this, "The graphics device has no cube array textures");
    return false;
  }
  if (!CheckLayerSize("Cube array", w, h, textureFormat, caps->maxTextureSize)) return false;
  // The device limit counts faces, not cubes: with 2048 slices, 341 cubes need 2046 and pass,
  // while 342 need 2052 and are refused. The product is taken in 64 bits so that a huge count
  // cannot wrap past the check.
  if (cubes < 1 || static_cast<int64_t>(cubes) * kFacesPerCube > caps->maxTextureArraySlices) {
    ENGINE_TEXTURE_ERROR(this, "Cube count %d is outside 1 to %d", cubes, caps->maxTextureArraySlices / kFacesPerCube);
    return false;
  }
  const int32_t levels = mipMaps ? CalculateMipCount(w, w, 1) : 1;
  const uint32_t bytesOfFace = CalculateMipChainSize(w, w, textureFormat, levels);
  const uint64_t total = static_cast<uint64_t>(cubes) * kFacesPerCube * bytesOfFace;
  if (total > static_cast<uint64_t>(kMaxTexturePixelBlockBytes)) {
    ENGINE_TEXTURE_ERROR(this, "A cube array texture of %d cubes of %d x %d needs %llu bytes, more than a texture can hold",
                         cubes, w, w, static_cast<unsigned long long>(total));
    return false;
  }
  uint8_t* block = TexturePixelBlock::Allocate(total, 0, 0xFF);
  if (block == nullptr) return false;
  // Nothing of the old texture is touched until the checks and the allocation have succeeded, so a
  // failed Init leaves the previous pixels and sizes in use.
  pixelData.Free();
  DeleteDeviceTexture();
  width = w;
  cubeCount = cubes;
  format = textureFormat;
  mipCount = levels;
  faceBytes = bytesOfFace;
  pixelData.Adopt(block, static_cast<uint32_t>(total));
  texelSizeX = texelSizeY = static_cast<float>(kTexelSizeNumerator / w);
  return true;
}

bool CubeArrayTexture::ValidatePixelAccess(const void* buffer, int32_t face, int32_t element, int32_t mip,
                                           TextureLevel* out) const {
  if (buffer == nullptr || pixelData.data == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The cube array texture '%s' has no pixels or no buffer was given", GetName());
    return false;
  }
  // A negative face would address memory before the block.
  if (face < 0 || face >= kFacesPerCube) {
    ENGINE_TEXTURE_ERROR(this, "Cube face %d is not one of 0 to 5", face);
    return false;
  }
  if (element < 0 || element >= cubeCount) {
    ENGINE_TEXTURE_ERROR(this, "Cube %d is outside the %d cubes of the array", element, cubeCount);
    return false;
  }
  if (mip < 0 || mip >= mipCount) {
    ENGINE_TEXTURE_ERROR(this, "Mip level %d is outside the %d levels of the cube array texture", mip, mipCount);
    return false;
  }
  // Faces run on cube after cube: face 2 of cube 3 is image 2 + 3 * 6 = 20. The size of a chain of
  // `mip` levels is the byte offset of level `mip`, so in an 8 x 8 face of 4-byte texels level 2
  // starts after 256 + 64 = 320 bytes and is 8 >> 2 = 2 texels wide.
  const int64_t faceIndex = face + static_cast<int64_t>(element) * kFacesPerCube;
  out->pixels = pixelData.data + faceIndex * faceBytes + CalculateMipChainSize(width, width, format, mip);
  out->width = out->height = std::max(1, width >> mip);
  out->format = format;
  return true;
}

bool CubeArrayTexture::SetPixels(const ColorRGBAf* colors, int64_t count, int32_t face, int32_t element, int32_t mip) {
  TextureLevel level;
  return ValidatePixelAccess(colors, face, element, mip, &level) && SetLevelPixels(level, count, colors);
}

bool CubeArrayTexture::SetPixelsRGBA32(const ColorRGBA32* colors, int64_t count, int32_t face, int32_t element,
                                       int32_t mip) {
  TextureLevel level;
  if (!ValidatePixelAccess(colors, face, element, mip, &level)) return false;
  // The count is checked here because SetLevelPixelsRGBA32 receives no length and could not notice
  // a short buffer.
  if (!CountFitsLevel(*this, level, count, true, "a face")) return false;
  SetLevelPixelsRGBA32(level, colors);
  return true;
}

bool CubeArrayTexture::GetPixels(ColorRGBAf* buffer, int64_t capacity, int32_t face, int32_t element,
                                 int32_t mip) const {
  TextureLevel level;
  if (!ValidatePixelAccess(buffer, face, element, mip, &level)) return false;
  return CountFitsLevel(*this, level, capacity, false, "a face") && GetLevelPixels(level, buffer);
}

bool CubeArrayTexture::GetPixelsRGBA32(ColorRGBA32* buffer, int64_t capacity, int32_t face, int32_t element,
                                       int32_t mip) const {
  TextureLevel level;
  if (!ValidatePixelAccess(buffer, face, element, mip, &level)) return false;
  return CountFitsLevel(*this, level, capacity, false, "a face") && GetLevelPixelsRGBA32(level, buffer);
}

void CubeArrayTexture::Apply(bool updateMips) {
  if (updateMips) ApplyMips();
  UploadToDevice();
}

void CubeArrayTexture::ApplyMips() {
  RebuildLayerMips(static_cast<int64_t>(cubeCount) * kFacesPerCube, faceBytes, width, width, 1, format,
                   "cube array texture");
}

bool CubeArrayTexture::ExtractImage(ImageView& destination, int32_t blitMode, bool, int32_t) const {
  return ExtractFirstImage(destination, blitMode, width, width, format);
}

void CubeArrayTexture::UploadToDevice() {
  if (GetGraphicsCapabilities()->supportsCubeMapArrays == 0 || pixelData.data == nullptr || faceBytes == 0) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  device->UploadTextureCubeArray(textureId, pixelData.data, static_cast<int32_t>(faceBytes), width, cubeCount, format,
                                 mipCount, 0, GetUploadColorSpace());
  FinishUpload(*device);
}

int64_t CubeArrayTexture::StoredPixelBytes() const {
  return LayeredPixelBytes(width, width, static_cast<int64_t>(cubeCount) * kFacesPerCube, format, mipCount);
}

template <class Archive>
void CubeArrayTexture::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  // The fields below hold no object references, so a pass that remaps references is done after the
  // base class.
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;
  } else {
    constexpr bool kReading = IsReadingArchiveKind(kKind);
    archive.Transfer(width, "width", kTextureFieldNotEditable);
    archive.Transfer(cubeCount, "cubeCount", kTextureFieldNotEditable);
    archive.Transfer(format, "format");
    archive.Transfer(mipCount, "mipCount", kTextureFieldNotEditable);
    // StoredPixelBytes works from width, cubeCount, format and mipCount, so on reading those four
    // have to be in place before this call.
    TransferLayeredPixels(archive, "dataSize", StoredPixelBytes(), "cube array texture", width, width);
    if constexpr (kReading) {
      // faceBytes is not stored but worked out from the block: 196608 bytes for 2 cubes give
      // 196608 / 12 = 16384 per face. A negative cubeCount is raised to 0 first, since converting
      // it to unsigned would give an enormous face count; with 0 faces faceBytes becomes 0 and
      // UploadToDevice does nothing.
      const uint64_t faces = static_cast<uint64_t>(std::max(cubeCount, 0)) * kFacesPerCube;
      faceBytes = pixelData.size != 0 && faces != 0 ? static_cast<uint32_t>(pixelData.size / faces) : 0;
    }
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(CubeArrayTexture)
ENGINE_INSTANTIATE_TRANSFERS(CubeArrayTexture);
