/*
 * Checks, mip-maps, smooths and uploads the six face images that Texture2D stores for a cube map.
 * Init accepts the size and leaves the storage to the 2D class; ApplyMips and SmoothEdges then
 * edit the CPU pixels, and UploadToDevice sends them. Both edits call UnshareImageData before
 * writing, and neither uploads, so the caller does that afterwards. UploadToDevice drops the image
 * data of a texture that is not readable, so edits to such a texture have to come before it.
 */
#include "render/textures/cube_texture.h"

#include <algorithm>
#include <new>

#include "files/textures/crunch/crunch_decoder.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/textures/cube_edge_fixup.h"
#include "render/textures/cube_faces.h"
#include "graphics/pixel_formats/color_conversion.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo CubeTexture::typeInfo;

namespace {
constexpr MemoryTag kMemoryTagDecodedCube = 1;
// Turns the linear values back to gamma when SmoothEdges writes its result; alpha is not gamma
// encoded and passes unchanged.
ColorRGBAf LinearToGammaColor(const ColorRGBAf& color) {
  return {LinearToSrgb(color.r), LinearToSrgb(color.g), LinearToSrgb(color.b), color.a};
}
}  // namespace

CubeTexture::CubeTexture(MemoryTag memoryTag, int32_t creationMode) : Texture2D(memoryTag, creationMode) {
  sourceTextures.tag = memoryTag;
  // Six zero ids give each face an entry from the start. When the reservation fails the list stays
  // empty, so check its size before indexing.
  if (sourceTextures.ReserveElements(kCubeFaceCount)) {
    for (int32_t i = 0; i < kCubeFaceCount; ++i) sourceTextures.PushBack(0);
  }
}

CubeTexture::~CubeTexture() { sourceTextures.FreeStorage(); }

Object* CubeTexture::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(CubeTexture), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) CubeTexture(memoryTag, creationMode) : nullptr;
}

template <class Archive>
void CubeTexture::Transfer(Archive& archive) {
  Texture2D::Transfer(archive);
  TransferReferenceArrayField(sourceTextures, "sourceTextures", archive);
  archive.Align();
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(CubeTexture)
ENGINE_INSTANTIATE_TRANSFERS(CubeTexture);

bool CubeTexture::Init(int32_t w, int32_t h, int32_t textureFormat, uint32_t flags, int32_t, int32_t requestedMips,
                       void* nativeTexture) {
  // 100 x 100 is refused here and 64 x 32 by the next check, so past both of them w alone
  // describes a face.
  if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) {
    ENGINE_TEXTURE_ERROR(this, "Cube texture sizes must be powers of two (%dx%d)", w, h);
    return false;
  }
  if (w != h) {
    ENGINE_TEXTURE_ERROR(this, "Cube texture faces must be square (%dx%d)", w, h);
    return false;
  }
  return InitTexture(w, w, textureFormat, flags, kCubeFaceCount, requestedMips, nativeTexture);
}

void CubeTexture::ApplyMips() {
  if (!HasMipMap() || imageData == nullptr) return;
  if (IsCompressedTextureFormat(imageData->format)) {
    ENGINE_TEXTURE_ERROR(this, "Mip maps of the compressed cube texture '%s' cannot be built", GetName());
    return;
  }
  if (imageData->imageCount != kCubeFaceCount) {
    ENGINE_TEXTURE_ERROR(this, "The cube texture '%s' holds %d images instead of 6", GetName(), imageData->imageCount);
    return;
  }
  if (!UnshareImageData() || !imageData->HasPixels()) return;
  // Each face is filtered from its own level 0 without looking at its neighbours, so the smaller
  // levels can show seams until SmoothEdges blends them.
  for (int32_t face = 0; face < kCubeFaceCount; ++face) {
    GenerateMipChain(imageData->GetImagePixels(face), imageData->width, imageData->width, 1, imageData->format);
  }
}

void CubeTexture::UploadToDevice() {
  if (GetDeviceHeight() != GetDeviceWidth() || imageData == nullptr || imageData->imageCount != kCubeFaceCount) {
    ENGINE_ERROR("A cube texture needs six square faces to be uploaded");
    return;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr || !UnshareImageData()) return;
  const uint8_t* data = imageData->pixels.data;
  uint32_t faceBytes = static_cast<uint32_t>(imageData->imageBytes);
  int32_t uploadFormat = imageData->format;
  // A crunched stream holds all six faces, so its length is already the total; plain faces of
  // 16384 bytes make 6 * 16384 = 98304. DecodeCrunchedTexture replaces total and uploadFormat by
  // those of the decoded data, and the face size is then divided out of the new total.
  uint32_t total = IsCrunchedFormat(uploadFormat) ? faceBytes : faceBytes * kCubeFaceCount;
  uint32_t flags = kUploadFlagDataStaysValid;
  uint8_t* decoded = nullptr;
  if (IsCrunchedFormat(uploadFormat)) {
    decoded = DecodeCrunchedTexture(data, &total, &uploadFormat, mipCount, GetDeviceWidth(), GetDeviceWidth(),
                                    kCubeFaceCount, kMemoryTagDecodedCube);
    if (decoded == nullptr) {
      ENGINE_TEXTURE_ERROR(this, "Failed to decode the crunched cube texture '%s'", GetName());
      return;
    }
    data = decoded;
    faceBytes = total / kCubeFaceCount;
    // The decoded buffer is freed right after the upload call, so the device must not be told that
    // the data stays valid.
    flags &= ~kUploadFlagDataStaysValid;
  }
  imageData->AddReference();
  device->UploadTextureCube(textureId, data, static_cast<int32_t>(faceBytes), static_cast<int32_t>(total),
                            GetDeviceWidth(), uploadFormat, mipCount, flags, GetUploadColorSpace());
  if (decoded != nullptr) FreeTagged(decoded, kMemoryTagDecodedCube);
  device->ReleaseSharedTextureData(imageData);
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  // Each upload sets clamping, replacing a wrap mode chosen before, and this has to precede
  // ApplySettings for the device to receive it.
  settings.wrapMode = kWrapClamp;
  ApplySettings();
  uploaded = true;
  device->SetTextureName(textureId, GetName());
  if (!readable) DropImageData();
}

void CubeTexture::SmoothEdges(int32_t bandWidth) {
  if (!HasMipMap() || bandWidth == 0 || imageData == nullptr) return;
  if (!UnshareImageData()) return;
  const int32_t size = GetDataWidth();
  // Four floats per texel of level 0, so a 256 x 256 face takes 262144 floats, or 1 MiB. Smaller
  // levels reuse the front of the same buffers, packed at their own width s.
  const size_t floats = static_cast<size_t>(size) * size * 4;
  float* buffers[kCubeFaceCount] = {};
  for (float*& buffer : buffers) {
    buffer = static_cast<float*>(AllocateTagged(floats * sizeof(float), 16, kMemoryTagCubeSmoothing, 0, __FILE__,
                                                __LINE__));
    if (buffer == nullptr) {
      ENGINE_TEXTURE_ERROR(this, "Out of memory smoothing the edges of the cube texture '%s'", GetName());
      for (float* allocated : buffers) {
        if (allocated != nullptr) FreeTagged(allocated, kMemoryTagCubeSmoothing);
      }
      return;
    }
  }
  const bool gamma = colorSpace == 1;
  int32_t s = size;
  for (int32_t level = 0; level < mipCount; ++level, s = std::max(1, s / 2)) {
    ImageView views[kCubeFaceCount];
    bool ok = true;
    // All six faces are read before one is written, because each edge needs texels of two faces
    // and each corner of three. A face that cannot be read ends the work with this level
    // untouched, while the larger levels already smoothed stay smoothed.
    for (int32_t face = 0; face < kCubeFaceCount && ok; ++face) {
      if (!GetWritableImage(views[face], face, level) || !CanUnpackPixelFormat(views[face].format) ||
          !CanPackPixelFormat(views[face].format)) {
        ENGINE_TEXTURE_ERROR(this, "Face %d, level %d of the cube texture '%s' cannot be read", face, level,
                             GetName());
        ok = false;
        break;
      }
      const int32_t bpp = GetBytesPerPixel(views[face].format);
      for (int32_t y = 0; y < s; ++y) {
        for (int32_t x = 0; x < s; ++x) {
          ColorRGBAf color;
          UnpackPixelToColor(views[face].Row(y) + static_cast<int64_t>(x) * bpp, views[face].format, color);
          if (gamma) color = GammaToLinearColor(color);
          float* out = buffers[face] + (static_cast<size_t>(y) * s + x) * 4;
          out[0] = color.r;
          out[1] = color.g;
          out[2] = color.b;
          out[3] = color.a;
        }
      }
    }
    if (!ok) break;
    // Mode 2 fades each edge's difference with the cubic curve. The band is not halved per level
    // here: FixCubeEdges limits it to s / 2, so a width of 8 acts as 4 on an 8 x 8 level, and a 1
    // x 1 level becomes the mean of the six faces.
    FixCubeEdges(buffers, s, 4, 2, bandWidth);
    for (int32_t face = 0; face < kCubeFaceCount; ++face) {
      const int32_t bpp = GetBytesPerPixel(views[face].format);
      for (int32_t y = 0; y < s; ++y) {
        for (int32_t x = 0; x < s; ++x) {
          const float* in = buffers[face] + (static_cast<size_t>(y) * s + x) * 4;
          ColorRGBAf color{in[0], in[1], in[2], in[3]};
          if (gamma) color = LinearToGammaColor(color);
          PackPixelFromColor(views[face].Row(y) + static_cast<int64_t>(x) * bpp, color, views[face].format);
        }
      }
    }
  }
  for (float* buffer : buffers) FreeTagged(buffer, kMemoryTagCubeSmoothing);
}
