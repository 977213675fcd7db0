/*
 * Keeps a CPU pixel buffer and a device texture of the same picture for textures whose pixels are
 * written at run time. AllocatePixels sets the size, fills the buffer with black and makes the
 * device texture; new pixels are then written through the pixels pointer and sent by UploadFrame.
 * The device texture can be dropped and rebuilt from the buffer, which stays in memory meanwhile.
 * The registry holds plain pointers, so CleanupBeforeDestroy must run before the object's memory
 * goes.
 */
#include "audio/video/video_texture_base.h"

#include <cstdint>

#include "audio/video/video_texture_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"

TypeInfo VideoTextureBase::typeInfo;

namespace {

constexpr int32_t kVideoFilterMode = 1;
constexpr int32_t kVideoWrapMode = 1;
constexpr int32_t kVideoAnisotropy = 1;
constexpr int32_t kVideoSamplingComparison = 2;

// A size of 0 gives 1.0 instead of a division by zero; a width of 640 gives 0.0015625.
float TexelOf(int32_t size) { return size == 0 ? 1.0f : 1.0f / static_cast<float>(size); }

}  // namespace

VideoTextureBase::VideoTextureBase(MemoryTag memoryTag, int32_t creationMode) : Texture(memoryTag, creationMode) {
  texelSizeX = kDefaultTexelComponent;
  texelSizeY = kDefaultTexelComponent;
}

// Frees the CPU buffer only. FreePixels is virtual, but during this destructor the call reaches
// this class's version, not a subclass's. The device texture and the registry entry are dealt with
// in CleanupBeforeDestroy.
VideoTextureBase::~VideoTextureBase() { ReleasePixels(); }

void VideoTextureBase::CompleteSetup(int32_t mode) { VideoTextureRegistry::Add(this, mode); }

// The device texture is deleted while textureId is still held; releasing the id first would leave
// nothing to delete it by.
void VideoTextureBase::CleanupBeforeDestroy() {
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteTexture(textureId);
  VideoTextureRegistry::Remove(this);
  ReleaseTextureId();
  Texture::CleanupBeforeDestroy();
}

void VideoTextureBase::ApplySampling() {
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
    device->SetTextureParameters(textureId, kTextureDimension2D, kVideoFilterMode, kVideoWrapMode, kVideoWrapMode,
                                 kVideoWrapMode, kVideoAnisotropy, 0.0f, kVideoSamplingComparison);
  }
}

void VideoTextureBase::AllocatePixels(int32_t w, int32_t h) {
  if (w < 0 || h < 0) {
    ENGINE_TEXTURE_ERROR(this, "A video texture cannot be %d x %d pixels", w, h);
    return;
  }
  // Only a warning: the texture is still made at the size asked for.
  if ((!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) && !IsNonPowerOfTwoSupported(false)) {
    ReportFormatted(kReportWarning | kReportNoStackTrace, __FILE__, __LINE__, GetObjectId(),
                    "The video texture %s is %d x %d, not a power of two, which this device may not draw", GetName(),
                    w, h);
  }
  width = w;
  height = h;
  texelSizeX = TexelOf(width);
  texelSizeY = TexelOf(height);
  // With createsDeviceTexture off, just the size, the texel sizes and the sampling change; no
  // buffer is made here.
  if (createsDeviceTexture) {
    // The buffer (with its spare row) and its byte size must both fit 32 bits.
    const uint64_t count = (static_cast<uint64_t>(height) + 1) * static_cast<uint64_t>(width);
    if (height == INT32_MAX || count > UINT32_MAX || count * 4 > UINT32_MAX) {
      ENGINE_TEXTURE_ERROR(this, "The video texture %s cannot hold %d x %d pixels", GetName(), w, h);
      return;
    }
    auto* memory = static_cast<uint32_t*>(AllocateTagged(static_cast<size_t>(count) * 4, 16, GetMemoryTag(), 0,
                                                         __FILE__, __LINE__));
    if (memory == nullptr) {
      ENGINE_TEXTURE_ERROR(this, "Out of memory for the %d x %d pixels of the video texture %s", w, h, GetName());
      return;
    }
    FreePixels();
    allocation_ = memory;
    // Row 0 starts one row into the block. For 16 x 16 pixels, count is 17 * 16 = 272, the block
    // is 1088 bytes, and pixels points 64 bytes past its start.
    pixels = memory + width;
    // The fill also sets the alpha byte, which ConvertYuvToRgb never writes, so decoded frames
    // stay opaque because of this loop.
    for (uint64_t i = 0; i < count; ++i) memory[i] = kVideoOpaqueBlack;
    CreateDeviceTexture(pixels);
    uploadedThisFrame = true;
  }
  ApplySampling();
}

// The block must be freed through allocation_, since pixels points inside it, and with the tag it
// was allocated under. Clearing both pointers makes a second call harmless, as when the destructor
// follows an earlier free.
void VideoTextureBase::FreePixels() {
  if (allocation_ != nullptr) FreeTagged(allocation_, GetMemoryTag());
  allocation_ = nullptr;
  pixels = nullptr;
}

bool VideoTextureBase::UploadFrame() {
  // Without a buffer, success depends on the kind of texture: one that makes no device texture
  // here counts as uploaded, one that should have a buffer returns false.
  if (pixels == nullptr) {
    uploadedThisFrame = !createsDeviceTexture;
    return uploadedThisFrame;
  }
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
    device->UpdateTextureRegion(textureId, 0, 0, 0, width, height, kVideoTextureFormat, pixels, GetDataSize(),
                                GetUploadColorSpace());
  }
  uploadedThisFrame = true;
  return true;
}

void VideoTextureBase::CreateDeviceTexture(const uint32_t* source) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  // The old texture is deleted and the new one uploaded under the same id, so a change of size
  // keeps textureId.
  device->DeleteTexture(textureId);
  device->UploadTexture2D(textureId, kTextureDimension2D, source, GetDataSize(), width, height, kVideoTextureFormat,
                          1, 0, 0, GetUploadColorSpace());
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  deviceTextureMade_ = true;
}

void VideoTextureBase::UnloadFromDevice(bool) {
  // The CPU buffer is kept, which lets UploadToDevice rebuild the texture with its last picture.
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteTexture(textureId);
}

void VideoTextureBase::UploadToDevice() {
  if (createsDeviceTexture) {
    CreateDeviceTexture(pixels);
    uploadedThisFrame = true;
  }
  ApplySampling();
}

bool VideoTextureBase::ReadPixels(ImageView& destination, int32_t mode) const {
  // Returns before destination is touched when there is no buffer.
  if (pixels == nullptr) return false;
  ImageView source;
  source.Init(width, height, GetRowBytes(), static_cast<TextureFormat>(kVideoTextureFormat),
              reinterpret_cast<uint8_t*>(pixels));
  destination.BlitFrom(source, mode);
  return true;
}

void RegisterVideoTextureBaseClass() {
  if (FindTypeById(kClassIdVideoTextureBase) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<VideoTextureBase>(
      kClassIdVideoTextureBase, "VideoTextureBase", &Texture::typeInfo, &VideoTextureBase::typeInfo);
  RegisterType(registration);
}
