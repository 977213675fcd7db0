// Textures and render targets from scripts: checks, raw data, encoded images, pixel arrays, atlas
// packing and encoding. Nothing here raises: a failure becomes the pending exception, which the
// binding's outer frame raises once every native buffer of the call is freed.
#include "scripting/bindings/texture_bindings.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "render/textures/atlas/texture_atlas.h"
#include "render/textures/image/texture_format.h"
#include "render/textures/texture_image_loading.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// The encoders' temporary byte list.
constexpr MemoryTag kMemoryTagEncodedBytes = 68;
constexpr int32_t kCompressedLoadMode = 2;
// The depth-bit values the three depth modes read back as.
constexpr int32_t kDepthBitsOfMode[] = {0, 16, 24};

const char* NameOf(const Object& object) { return object.GetName() != nullptr ? object.GetName() : ""; }

// Whether a mip level exists; a missing one is reported with the texture's level count.
bool MipLevelExists(const Texture2D& texture, int32_t mip) {
  const int32_t count = texture.GetMipCount();
  if (mip >= 0 && mip < count) return true;
  ENGINE_TEXTURE_ERROR(&texture, "Mip level %d does not exist: texture '%s' has %d", mip, NameOf(texture), count);
  return false;
}

bool IsBlockFormat(int32_t format) { return format >= kPixelFormatDXT1 && format <= kPixelFormatDXT5; }

ManagedObject* NewByteArrayOf(const DynamicArray<uint8_t>& bytes) {
  ManagedObject* array = NewManagedArray(FindManagedClass(kCoreLibraryName, "System", "Byte"), 1, bytes.size);
  if (array != nullptr && bytes.size != 0) std::memcpy(ManagedArrayElementAddress(array, 0, 1), bytes.data, bytes.size);
  return array;
}

ManagedObject* EncodeForScript(Texture2D& texture, int32_t kind, int32_t quality) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagEncodedBytes;
  ManagedObject* result = nullptr;
  if (texture.EncodeImage(bytes, kind, quality)) result = NewByteArrayOf(bytes);
  bytes.FreeStorage();
  return result;
}

}  // namespace

bool TextureKeepsPixelsForScript(const Texture2D& texture) {
  if (texture.readable) return true;
  SetPendingBindingException(kBindingRaiseEngine, "Texture '%s' is not readable: its pixels are not kept in memory",
                             NameOf(texture));
  return false;
}

void LoadRawTextureDataForScript(Texture2D& texture, const uint8_t* data, int64_t size) {
  if (data == nullptr || size <= 0) {
    ENGINE_TEXTURE_ERROR(&texture, "No raw data was given for texture '%s'", NameOf(texture));
    return;
  }
  // Crunched data is unpacked to the texture's size by the load itself; other data must cover the
  // whole image.
  if (texture.imageData != nullptr && !IsCrunchedFormat(texture.format) && size < texture.imageData->imageBytes) {
    SetPendingBindingException(kBindingRaiseEngine,
                               "Not enough data for texture '%s': %lld bytes given, its image holds %lld",
                               NameOf(texture), static_cast<long long>(size),
                               static_cast<long long>(texture.imageData->imageBytes));
    return;
  }
  if (!texture.LoadRawData(data, size)) {
    SetPendingBindingException(kBindingRaiseEngine, "The raw data of texture '%s' could not be loaded", NameOf(texture));
  }
}

bool Body_Texture2D_Create(Texture2D& native, int32_t width, int32_t height, int32_t format, bool mipmaps, bool linear,
                           void* nativeTexture) {
  const uint32_t flags = mipmaps ? kTextureCreateMipChain : 0;
  if (!native.InitTexture(width, height, format, flags, 1, -1, nativeTexture)) return false;
  native.SetColorSpaceFlag(linear ? 0 : 1);
  return true;
}

void Body_Texture2D_LoadRawData(Texture2D& native, ManagedObject* data) {
  const uintptr_t length = GetManagedArrayLength(data);
  const auto* bytes = length != 0 ? reinterpret_cast<const uint8_t*>(ManagedArrayElementAddress(data, 0, 1)) : nullptr;
  LoadRawTextureDataForScript(native, bytes, static_cast<int64_t>(length));
}

void Body_Texture2D_LoadRawDataFromPointer(Texture2D& native, void* data, int32_t size) {
  LoadRawTextureDataForScript(native, static_cast<const uint8_t*>(data), size);
}

bool Body_Texture2D_LoadRawBytes(Texture2D& native, ManagedObject* data, bool markNonReadable) {
  const uintptr_t length = GetManagedArrayLength(data);
  const auto* bytes = length != 0 ? reinterpret_cast<const uint8_t*>(ManagedArrayElementAddress(data, 0, 1)) : nullptr;
  const int32_t mode = IsBlockFormat(native.GetFormat()) ? kCompressedLoadMode : 0;
  return LoadImageIntoTextureIfValid(bytes, native, length, mode, markNonReadable);
}

ManagedObject* Body_Texture2D_PackIntoAtlas(Texture2D& native, ManagedObject* sources, int32_t padding,
                                            int32_t maximumSize, bool makeNoLongerReadable) {
  const uintptr_t count = GetManagedArrayLength(sources);
  if (count > static_cast<uintptr_t>(INT32_MAX)) return nullptr;
  DynamicArray<Texture2D*> textures;
  textures.tag = kMemoryTagThreadTemp;
  if (!ResizeArrayElements(textures, count, kMemoryTagThreadTemp)) return nullptr;
  for (uintptr_t i = 0; i < count; ++i) {
    ManagedObject* element;
    std::memcpy(&element, ManagedArrayElementAddress(sources, i, sizeof element), sizeof element);
    Texture2D* texture = ReadBindingNative<Texture2D>(element);
    if (texture != nullptr && !texture->readable) {
      ENGINE_TEXTURE_ERROR(texture, "Texture '%s' is not readable and is left out of the atlas", NameOf(*texture));
      texture = nullptr;
    }
    textures.data[i] = texture;
  }
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps != nullptr) maximumSize = std::min(maximumSize, caps->maxTextureSize);
  ManagedObject* rects = NewManagedArray(GetCommonManagedTypes().rectClass, sizeof(FloatRect), count);
  bool packed = false;
  if (rects != nullptr) {
    auto* out = count != 0 ? reinterpret_cast<FloatRect*>(ManagedArrayElementAddress(rects, 0, sizeof(FloatRect))) : nullptr;
    packed = PackTextures(native, textures.data, static_cast<int32_t>(count), padding, maximumSize, out, true,
                          makeNoLongerReadable);
  }
  textures.FreeStorage();
  return packed ? rects : nullptr;
}

ManagedObject* Body_Texture2D_EncodeToPng(Texture2D& native) { return EncodeForScript(native, 0, 0); }

ManagedObject* Body_Texture2D_EncodeToJpeg(Texture2D& native, int32_t quality) {
  return EncodeForScript(native, 1, std::clamp(quality, 0, 100));
}

void Body_Texture2D_SetPixels32(Texture2D& native, ManagedObject* colors, int32_t mip) {
  if (!MipLevelExists(native, mip)) return;
  const uintptr_t count = GetManagedArrayLength(colors);
  if (count == 0) return;
  native.SetPixelsRGBA32(mip, reinterpret_cast<const ColorRGBA32*>(ManagedArrayElementAddress(colors, 0, 4)),
                         static_cast<int64_t>(count));
}

void Body_Texture2D_SetPixels(Texture2D& native, int32_t x, int32_t y, int32_t width, int32_t height,
                              ManagedObject* colors, int32_t mip) {
  if (!MipLevelExists(native, mip)) return;
  const int64_t count = static_cast<int64_t>(GetManagedArrayLength(colors));
  const int64_t wanted = static_cast<int64_t>(width) * height;
  if (wanted < 0 || wanted > INT32_MAX || wanted > count) {
    ENGINE_TEXTURE_ERROR(&native, "%lld colours are too few for a rectangle of %d x %d", static_cast<long long>(count),
                         width, height);
    return;
  }
  if (count == 0) return;
  native.SetPixels(x, y, width, height, count,
                   reinterpret_cast<const ColorRGBAf*>(ManagedArrayElementAddress(colors, 0, sizeof(ColorRGBAf))), mip, 0);
}

ManagedObject* Body_Texture2D_GetPixels32(Texture2D& native, int32_t mip) {
  if (!MipLevelExists(native, mip)) return nullptr;
  const int32_t granularity = GetTextureSizeGranularity(native.GetFormat());
  const int32_t width = std::max(native.width >> mip, granularity);
  const int32_t height = std::max(native.height >> mip, granularity);
  const auto count = static_cast<uintptr_t>(width) * static_cast<uintptr_t>(height);
  ManagedObject* array = NewManagedArray(GetCommonManagedTypes().color32Class, sizeof(ColorRGBA32), count);
  if (array == nullptr) return nullptr;
  native.GetImageRGBA32(mip, reinterpret_cast<ColorRGBA32*>(ManagedArrayElementAddress(array, 0, sizeof(ColorRGBA32))),
                        static_cast<int64_t>(count));
  return array;
}

void Body_RenderTarget_Create(RenderTarget& native) { native.transientSurfaces = true; }

int32_t RenderTargetDepthModeOfBits(int32_t bits) {
  if (bits < 1) return kDepthBufferNone;
  if (bits < 17) return kDepthBuffer16;
  return kDepthBufferWithStencil;
}

int32_t DepthBitsOfRenderTargetMode(int32_t mode) {
  return mode >= 0 && mode < static_cast<int32_t>(std::size(kDepthBitsOfMode)) ? kDepthBitsOfMode[mode] : 0;
}

RenderTarget* AcquireTemporaryTargetForScript(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                              int32_t colorSpace, int32_t samples) {
  return GetRenderTargetPool().Acquire(width, height, RenderTargetDepthModeOfBits(depthBits), format, kPoolTransient,
                                       colorSpace, nullptr, samples);
}

void ReturnTemporaryTargetForScript(RenderTarget* target) {
  if (target != nullptr) GetRenderTargetPool().Release(target);
}

RenderTarget* ActiveTargetForScript() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? GetActiveRenderTarget(*device, 0) : nullptr;
}
