// Textures and render targets from scripts: checks, raw data, encoded images, pixel arrays, atlas
// packing and encoding. Nothing here raises: a failure becomes the pending exception, which the
// binding's outer frame raises once every native buffer of the call is freed.
#include "scripting/bindings/texture_bindings.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/fresh_pages.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "render/textures/atlas/texture_atlas.h"
#include "graphics/pixel_formats/texture_format.h"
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
// Handed to LoadImageIntoTextureIfValid when the texture already has a block format; for other
// formats Body_Texture2D_LoadRawBytes passes 0.
constexpr int32_t kCompressedLoadMode = 2;
// The depth-bit values the three depth modes read back as.
constexpr int32_t kDepthBitsOfMode[] = {0, 16, 24};

// An object without a name prints as an empty string, so that no null pointer reaches the %s of
// the messages below.
const char* NameOf(const Object& object) { return object.GetName() != nullptr ? object.GetName() : ""; }

// Whether a mip level exists; a missing one is reported with the texture's level count.
bool MipLevelExists(const Texture2D& texture, int32_t mip) {
  const int32_t count = texture.GetMipCount();
  // Levels count from 0: a texture with 4 levels accepts 0 to 3, while 4 and -1 are reported.
  if (mip >= 0 && mip < count) return true;
  ENGINE_TEXTURE_ERROR(&texture, "Mip level %d does not exist: texture '%s' has %d", mip, NameOf(texture), count);
  return false;
}

// This is a range test on the enumerator values, both ends included, so a format numbered between
// the two counts as a block format as well.
bool IsBlockFormat(int32_t format) { return format >= kPixelFormatDXT1 && format <= kPixelFormatDXT5; }

// Copies the bytes into a new managed array of one-byte elements. The native list stays with the
// caller, who still has to free it. An empty list gives an empty array; null means that the array
// could not be made.
ManagedObject* NewByteArrayOf(const DynamicArray<uint8_t>& bytes) {
  ManagedObject* array = NewManagedArray(FindManagedClass(kCoreLibraryName, "System", "Byte"), 1, bytes.size);
  if (array != nullptr && bytes.size != 0) std::memcpy(ManagedArrayElementAddress(array, 0, 1), bytes.data, bytes.size);
  return array;
}

// Encodes into a native list first and makes the managed array only from a successful result, so a
// failed encode gives null. The callers below pass kind 0 for PNG and 1 for JPEG.
ManagedObject* EncodeForScript(Texture2D& texture, int32_t kind, int32_t quality) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagEncodedBytes;
  ManagedObject* result = nullptr;
  if (texture.EncodeImage(bytes, kind, quality)) result = NewByteArrayOf(bytes);
  // Failed and successful encodes both reach this release; by now the managed array holds its own
  // copy of the bytes.
  bytes.FreeStorage();
  return result;
}

}  // namespace

namespace {

// The readability rule of every kind, with the flag of its class.
bool KeepsPixels(const Texture& texture, bool readable) {
  if (readable) return true;
  // This only records the exception and execution goes on, so the caller has to act on the false
  // result before it touches any pixels.
  SetPendingBindingException(kBindingRaiseEngine, "Texture '%s' is not readable: its pixels are not kept in memory",
                             NameOf(texture));
  return false;
}

}  // namespace

// KeepsPixels takes the base type, so the flag is read here from the concrete class and handed
// over beside the object.
bool TextureKeepsPixelsForScript(const Texture2D& texture) { return KeepsPixels(texture, texture.readable); }

void LoadRawTextureDataForScript(Texture2D& texture, const uint8_t* data, int64_t size) {
  // The array and the pointer binding both end here. An empty array arrives as null with size 0,
  // and a negative size from the pointer binding is caught by the same test.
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
  // Only the mip chain flag can be set from scripts; without mipmaps the texture is made with no
  // creation flags.
  const uint32_t flags = mipmaps ? kTextureCreateMipChain : 0;
  if (!native.InitTexture(width, height, format, flags, 1, -1, nativeTexture)) return false;
  // The flag is the inverse of the parameter: linear gives 0, otherwise 1. It is set only once
  // InitTexture has succeeded, so a failed creation leaves it alone.
  native.SetColorSpaceFlag(linear ? 0 : 1);
  return true;
}

void Body_Texture2D_LoadRawData(Texture2D& native, ManagedObject* data) {
  const uintptr_t length = GetManagedArrayLength(data);
  // An empty array has no element 0 to address, so null goes on and the shared loader makes the
  // report.
  const auto* bytes = length != 0 ? reinterpret_cast<const uint8_t*>(ManagedArrayElementAddress(data, 0, 1)) : nullptr;
  LoadRawTextureDataForScript(native, bytes, static_cast<int64_t>(length));
}

// The memory must hold size readable bytes for the whole call, since a bare pointer carries no
// length that could be compared with it.
void Body_Texture2D_LoadRawDataFromPointer(Texture2D& native, void* data, int32_t size) {
  LoadRawTextureDataForScript(native, static_cast<const uint8_t*>(data), size);
}

bool Body_Texture2D_LoadRawBytes(Texture2D& native, ManagedObject* data, bool markNonReadable) {
  const uintptr_t length = GetManagedArrayLength(data);
  const auto* bytes = length != 0 ? reinterpret_cast<const uint8_t*>(ManagedArrayElementAddress(data, 0, 1)) : nullptr;
  // The mode follows the format the texture has before the load: a DXT5 texture is loaded with
  // mode 2, an uncompressed one with mode 0.
  const int32_t mode = IsBlockFormat(native.GetFormat()) ? kCompressedLoadMode : 0;
  return LoadImageIntoTextureIfValid(bytes, native, length, mode, markNonReadable);
}

// Index i means the same texture in sources, in the native list and in the returned rectangles. A
// source that cannot be used therefore becomes a null slot instead of being removed, which would
// shift the rectangles after it. Null comes back when the list, the array or the packing fails.
ManagedObject* Body_Texture2D_PackIntoAtlas(Texture2D& native, ManagedObject* sources, int32_t padding,
                                            int32_t maximumSize, bool makeNoLongerReadable) {
  const uintptr_t count = GetManagedArrayLength(sources);
  // PackTextures takes a 32-bit count, so the bound has to hold before the cast further down.
  if (count > static_cast<uintptr_t>(INT32_MAX)) return nullptr;
  DynamicArray<Texture2D*> textures;
  textures.tag = kMemoryTagThreadTemp;
  if (!ResizeArrayElements(textures, count, kMemoryTagThreadTemp)) return nullptr;
  for (uintptr_t i = 0; i < count; ++i) {
    ManagedObject* element;
    // The elements are object references, so the size of one pointer serves both as the array's
    // stride and as the number of bytes copied out.
    std::memcpy(&element, ManagedArrayElementAddress(sources, i, sizeof element), sizeof element);
    Texture2D* texture = ReadBindingNative<Texture2D>(element);
    // A null entry passes through without a message; only a texture that exists but keeps no
    // pixels is reported.
    if (texture != nullptr && !texture->readable) {
      ENGINE_TEXTURE_ERROR(texture, "Texture '%s' is not readable and is left out of the atlas", NameOf(*texture));
      texture = nullptr;
    }
    textures.data[i] = texture;
  }
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The device can only lower the script's limit: a request for 8192 becomes 4096 where the device
  // allows 4096, and a request for 1024 stays as it is. Without capabilities the request is used
  // unchanged.
  if (caps != nullptr) maximumSize = std::min(maximumSize, caps->maxTextureSize);
  ManagedObject* rects = NewManagedArray(GetCommonManagedTypes().rectClass, sizeof(FloatRect), count);
  bool packed = false;
  if (rects != nullptr) {
    // The packer writes its rectangles straight into the managed array, which is why the array is
    // made before the packing and not after it.
    auto* out = count != 0 ? reinterpret_cast<FloatRect*>(ManagedArrayElementAddress(rects, 0, sizeof(FloatRect))) : nullptr;
    packed = PackTextures(native, textures.data, static_cast<int32_t>(count), padding, maximumSize, out, true,
                          makeNoLongerReadable);
  }
  // The list is released here whether the array was made or not, and whether the packing succeeded
  // or not; returning earlier from inside the block above would leak it.
  textures.FreeStorage();
  // After a failed packing the array is dropped, so a script gets null and not rectangles that
  // describe no atlas.
  return packed ? rects : nullptr;
}

ManagedObject* Body_Texture2D_EncodeToPng(Texture2D& native) { return EncodeForScript(native, 0, 0); }

ManagedObject* Body_Texture2D_EncodeToJpeg(Texture2D& native, int32_t quality) {
  // Values outside the range are pulled to its nearer end: 150 is encoded as 100 and -5 as 0.
  return EncodeForScript(native, 1, std::clamp(quality, 0, 100));
}

void Body_Texture2D_SetPixels32(Texture2D& native, ManagedObject* colors, int32_t mip) {
  if (!MipLevelExists(native, mip)) return;
  const uintptr_t count = GetManagedArrayLength(colors);
  // An empty array changes nothing and makes no report; it also has no first element whose address
  // could be taken below.
  if (count == 0) return;
  native.SetPixelsRGBA32(mip, reinterpret_cast<const ColorRGBA32*>(ManagedArrayElementAddress(colors, 0, 4)),
                         static_cast<int64_t>(count));
}

void Body_Texture2D_SetPixels(Texture2D& native, int32_t x, int32_t y, int32_t width, int32_t height,
                              ManagedObject* colors, int32_t mip) {
  if (!MipLevelExists(native, mip)) return;
  const int64_t count = static_cast<int64_t>(GetManagedArrayLength(colors));
  // The product is formed in 64 bits. A rectangle of 65536 x 65536 would wrap to 0 in 32 bits and
  // seem to need no colours; here it gives 4294967296 and is refused by the INT32_MAX bound.
  const int64_t wanted = static_cast<int64_t>(width) * height;
  // An array may be longer than the rectangle needs: for 4 x 4 pixels, 16 or 20 colours pass and
  // 15 are reported.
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
  // Besides reporting a missing level, this keeps a negative mip away from the shifts below, where
  // it would be undefined.
  if (!MipLevelExists(native, mip)) return nullptr;
  // A level is never sized below the format's granularity. With a granularity of 4, level 3 of a
  // 16 x 8 texture shifts down to 2 x 1 but is sized 4 x 4, so the array holds 16 colours.
  const int32_t granularity = GetTextureSizeGranularity(native.GetFormat());
  const int32_t width = std::max(native.width >> mip, granularity);
  const int32_t height = std::max(native.height >> mip, granularity);
  const auto count = static_cast<uintptr_t>(width) * static_cast<uintptr_t>(height);
  ManagedObject* array = NewManagedArray(GetCommonManagedTypes().color32Class, sizeof(ColorRGBA32), count);
  if (array == nullptr) return nullptr;
  auto* const elements = reinterpret_cast<ColorRGBA32*>(ManagedArrayElementAddress(array, 0, sizeof(ColorRGBA32)));
  // The range is given in bytes and covers the whole array. The call belongs between the
  // allocation and the first write to the elements.
  PrepareRangeForFullWrite(elements, count * sizeof(ColorRGBA32));
  native.GetImageRGBA32(mip, elements, static_cast<int64_t>(count));
  return array;
}

// Sets one flag and makes no surfaces; SurfaceRecordForScript calls Create for a target that is
// not created yet.
void Body_RenderTarget_Create(RenderTarget& native) { native.transientSurfaces = true; }

// Requests are rounded to one of three modes, so a value need not survive the way back through
// DepthBitsOfRenderTargetMode: 8 bits read back as 16, and 32 bits as 24.
int32_t RenderTargetDepthModeOfBits(int32_t bits) {
  if (bits < 1) return kDepthBufferNone;
  if (bits < 17) return kDepthBuffer16;
  return kDepthBufferWithStencil;
}

int32_t DepthBitsOfRenderTargetMode(int32_t mode) {
  // The mode is the index into the table, so the table's order must follow the numbers of the
  // modes. Anything outside 0 to 2 gives 0 bits.
  return mode >= 0 && mode < static_cast<int32_t>(std::size(kDepthBitsOfMode)) ? kDepthBitsOfMode[mode] : 0;
}

RenderTarget* AcquireTemporaryTargetForScript(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                              int32_t colorSpace, int32_t samples) {
  // The pool works with depth modes, so the script's bits are translated first. The target stays
  // the pool's and goes back through ReturnTemporaryTargetForScript.
  return GetRenderTargetPool().Acquire(width, height, RenderTargetDepthModeOfBits(depthBits), format, kPoolTransient,
                                       colorSpace, nullptr, samples);
}

void ReturnTemporaryTargetForScript(RenderTarget* target) {
  // Acquiring can give null, so handing that null back is accepted and does nothing.
  if (target != nullptr) GetRenderTargetPool().Release(target);
}

RenderTarget* ActiveTargetForScript() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? GetActiveRenderTarget(*device, 0) : nullptr;
}

namespace {

// The arrays of these kinds are sized for any level at or above 0 (a level past the chain is one
// pixel, which the engine leaves as it finds it); a negative level is reported, since no size
// follows from it.
bool LevelOfAnyTexture(const Texture& texture, int32_t mip) {
  if (mip >= 0) return true;
  ENGINE_TEXTURE_ERROR(&texture, "Mip level %d does not exist: texture '%s' has %d", mip, NameOf(texture),
                       texture.GetMipCount());
  return false;
}

// Shifting a 32-bit value by 32 or more is undefined, so levels from 31 up are answered directly;
// a positive size shifted by 31 would be 0 and raised to 1 anyway. A size of 100 gives 12 at level
// 3, and at level 7 it shifts to 0 and becomes 1.
int32_t LevelSize(int32_t size, int32_t mip) { return mip >= 31 ? 1 : std::max(size >> mip, 1); }

// Makes the array and hands out the address of its first element. That address is null for a
// failed array and for an empty one, so callers test it alone and return the array as it is when
// there is nothing to fill.
template <class Color>
ManagedObject* NewColorArray(uintptr_t count, Color** elements) {
  const CommonManagedTypes& types = GetCommonManagedTypes();
  // The managed class is chosen by element size alone, so this fits only ColorRGBA32 and
  // ColorRGBAf; another colour type needs its own case here.
  ManagedClass* klass = sizeof(Color) == sizeof(ColorRGBA32) ? types.color32Class : types.colorClass;
  ManagedObject* array = NewManagedArray(klass, sizeof(Color), count);
  *elements = array != nullptr && count != 0 ? reinterpret_cast<Color*>(ManagedArrayElementAddress(array, 0, sizeof(Color)))
                                             : nullptr;
  return array;
}

// The three sides shrink separately and each stops at 1: level 2 of a 16 x 8 x 2 volume is 4 x 2 x
// 1, which makes 8 colours.
template <class Color>
ManagedObject* VolumePixels(const Texture3D& texture, int32_t mip) {
  if (!LevelOfAnyTexture(texture, mip)) return nullptr;
  // Each side is widened before the multiplication, so the product is not formed in 32 bits.
  const uintptr_t count = static_cast<uintptr_t>(LevelSize(texture.GetDataWidth(), mip)) *
                          static_cast<uintptr_t>(LevelSize(texture.GetDataHeight(), mip)) *
                          static_cast<uintptr_t>(LevelSize(texture.GetDataDepth(), mip));
  Color* elements = nullptr;
  ManagedObject* array = NewColorArray<Color>(count, &elements);
  if (elements == nullptr) return array;
  // The branch is settled at compile time. With a plain if both calls would be compiled for each
  // colour type, and one of them would get a pointer of the wrong type.
  if constexpr (sizeof(Color) == sizeof(ColorRGBA32)) {
    texture.GetPixelsRGBA32(elements, mip);
  } else {
    texture.GetPixels(elements, mip);
  }
  return array;
}

// Works as VolumePixels does, but for one slice, so the depth stays out of the count: level 1 of a
// 64 x 32 array gives 32 x 16, or 512 colours.
template <class Color>
ManagedObject* SlicePixels(const Texture2DArray& texture, int32_t slice, int32_t mip) {
  if (!LevelOfAnyTexture(texture, mip)) return nullptr;
  const uintptr_t count = static_cast<uintptr_t>(LevelSize(texture.GetDataWidth(), mip)) *
                          static_cast<uintptr_t>(LevelSize(texture.GetDataHeight(), mip));
  Color* elements = nullptr;
  ManagedObject* array = NewColorArray<Color>(count, &elements);
  if (elements == nullptr) return array;
  if constexpr (sizeof(Color) == sizeof(ColorRGBA32)) {
    texture.GetPixelsRGBA32(static_cast<int64_t>(count), elements, slice, mip);
  } else {
    texture.GetPixels(static_cast<int64_t>(count), elements, slice, mip);
  }
  return array;
}

// Reads one face of one cube. Faces are square, so the width alone gives both sides: level 2 of a
// side of 8 is 2 x 2, or 4 colours.
template <class Color>
ManagedObject* CubeArrayPixels(const CubeArrayTexture& texture, int32_t face, int32_t cube, int32_t mip) {
  if (!LevelOfAnyTexture(texture, mip)) return nullptr;
  const int32_t side = LevelSize(texture.GetDataWidth(), mip);
  const uintptr_t count = static_cast<uintptr_t>(side) * static_cast<uintptr_t>(side);
  Color* elements = nullptr;
  ManagedObject* array = NewColorArray<Color>(count, &elements);
  if (elements == nullptr) return array;
  if constexpr (sizeof(Color) == sizeof(ColorRGBA32)) {
    // The pointer comes before the count here, the reverse of the slice getters.
    texture.GetPixelsRGBA32(elements, static_cast<int64_t>(count), face, cube, mip);
  } else {
    texture.GetPixels(elements, static_cast<int64_t>(count), face, cube, mip);
  }
  return array;
}

}  // namespace

bool BlockTextureKeepsPixelsForScript(const PixelBlockTexture& texture) {
  return KeepsPixels(texture, texture.readable);
}

bool Body_CubeTexture_Create(CubeTexture& native, int32_t size, int32_t format, bool mipmaps) {
  // One size serves for both sides because faces are square, and 6 is the number of faces, where a
  // plain 2D texture passes 1.
  return native.Init(size, size, format, mipmaps ? kTextureCreateMipChain : 0, 6, -1, nullptr);
}

ManagedObject* Body_CubeTexture_GetPixels(CubeTexture& native, int32_t face, int32_t mip) {
  if (!LevelOfAnyTexture(native, mip)) return nullptr;
  const int32_t side = LevelSize(native.width, mip);
  const uintptr_t count = static_cast<uintptr_t>(side) * static_cast<uintptr_t>(side);
  ColorRGBAf* elements = nullptr;
  ManagedObject* array = NewColorArray<ColorRGBAf>(count, &elements);
  // The rectangle starts at the corner and spans the whole level, so it writes exactly the side x
  // side colours the array was made for.
  if (elements != nullptr) native.GetPixels(0, 0, side, side, mip, elements, face);
  return array;
}

void Body_CubeTexture_SetPixels(CubeTexture& native, ManagedObject* colors, int32_t face, int32_t mip) {
  if (!LevelOfAnyTexture(native, mip)) return;
  // The script gives no rectangle, so a write is aimed at the whole face at this level.
  const int32_t side = LevelSize(native.width, mip);
  const uintptr_t count = GetManagedArrayLength(colors);
  if (count == 0) return;
  native.SetPixels(0, 0, side, side, static_cast<int64_t>(count),
                   reinterpret_cast<const ColorRGBAf*>(ManagedArrayElementAddress(colors, 0, sizeof(ColorRGBAf))), mip,
                   face);
}

bool Body_Texture3D_Create(Texture3D& native, int32_t width, int32_t height, int32_t depth, int32_t format,
                           bool mipmaps) {
  return native.Init(width, height, depth, format, mipmaps);
}

// The two volume getters differ only in the colour type, which settles the managed class, the
// element size and the engine call together.
ManagedObject* Body_Texture3D_GetPixels(Texture3D& native, int32_t mip) { return VolumePixels<ColorRGBAf>(native, mip); }
ManagedObject* Body_Texture3D_GetPixels32(Texture3D& native, int32_t mip) {
  return VolumePixels<ColorRGBA32>(native, mip);
}

bool Body_Texture2DArray_Create(Texture2DArray& native, int32_t width, int32_t height, int32_t slices, int32_t format,
                                bool mipmaps, bool linear) {
  if (!native.Init(width, height, slices, format, mipmaps)) return false;
  // The same inversion as for 2D textures, and again only after Init has succeeded.
  native.SetColorSpaceFlag(linear ? 0 : 1);
  return true;
}

ManagedObject* Body_Texture2DArray_GetPixels(Texture2DArray& native, int32_t slice, int32_t mip) {
  return SlicePixels<ColorRGBAf>(native, slice, mip);
}
ManagedObject* Body_Texture2DArray_GetPixels32(Texture2DArray& native, int32_t slice, int32_t mip) {
  return SlicePixels<ColorRGBA32>(native, slice, mip);
}

bool Body_CubeArrayTexture_Create(CubeArrayTexture& native, int32_t size, int32_t cubes, int32_t format, bool mipmaps,
                                  bool linear) {
  if (!native.Init(size, size, cubes, format, mipmaps)) return false;
  native.SetColorSpaceFlag(linear ? 0 : 1);
  return true;
}

// The face and the cube stay separate indices all the way down; they are not folded into one slice
// number.
ManagedObject* Body_CubeArrayTexture_GetPixels(CubeArrayTexture& native, int32_t face, int32_t cube, int32_t mip) {
  return CubeArrayPixels<ColorRGBAf>(native, face, cube, mip);
}
ManagedObject* Body_CubeArrayTexture_GetPixels32(CubeArrayTexture& native, int32_t face, int32_t cube, int32_t mip) {
  return CubeArrayPixels<ColorRGBA32>(native, face, cube, mip);
}

bool Body_TiledTexture_Create(SparseTexture& native, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                              bool linear) {
  return native.Create(width, height, format, mipCount, linear);
}

void Body_TiledTexture_UpdateTile(SparseTexture& native, int32_t tileX, int32_t tileY, int32_t mip,
                                  ManagedObject* colors) {
  const uintptr_t count = GetManagedArrayLength(colors);
  // Null and empty arrays mean different things: null unloads the tile, while an empty array still
  // goes on as an update with no elements and a count of 0.
  if (colors == nullptr) {
    native.UnloadTile(tileX, tileY, mip);
    return;
  }
  const auto* elements =
      count != 0 ? reinterpret_cast<const ColorRGBA32*>(ManagedArrayElementAddress(colors, 0, sizeof(ColorRGBA32))) : nullptr;
  native.UpdateTile32(tileX, tileY, mip, elements, static_cast<int64_t>(count));
}

void Body_TiledTexture_UpdateTileRaw(SparseTexture& native, int32_t tileX, int32_t tileY, int32_t mip,
                                     ManagedObject* data) {
  const uintptr_t count = GetManagedArrayLength(data);
  // UpdateTileRaw takes a 32-bit size, so a longer array is dropped without a report before the
  // cast could change its length.
  if (count > static_cast<uintptr_t>(INT32_MAX)) return;
  const auto* bytes = count != 0 ? reinterpret_cast<const uint8_t*>(ManagedArrayElementAddress(data, 0, 1)) : nullptr;
  native.UpdateTileRaw(tileX, tileY, mip, bytes, static_cast<int32_t>(count));
}

ScriptSurfaceRecord SurfaceRecordForScript(RenderTarget* target, bool depth) {
  if (target == nullptr) return ScriptSurfaceRecord{0, 0, nullptr};
  // This has to run before the record is filled, because the record takes the surface pointer the
  // target has at that moment.
  if (!target->IsCreated()) target->Create();
  return ScriptSurfaceRecord{target->GetObjectId(), 0, depth ? target->depthSurface : target->colorSurface};
}

void ForwardTargetSurfacesToDevice(const RenderTarget& target) {
  // Only the current device counts here; there is no fall-back to the main device as in
  // ActiveTargetForScript.
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  device->TouchRenderSurface(target.colorSurface);
  device->TouchRenderSurface(target.depthSurface);
  device->TouchRenderSurface(target.resolveSurface);
}

bool IsMultisampledForScript(const RenderTarget* target) {
  // One sample means no multisampling, so only values from 2 up give true. Without a target the
  // question is about the back buffer, and a missing device or colour surface answers false.
  if (target != nullptr) return target->antiAliasing > 1;
  const RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr && device->backBufferColor != nullptr && device->backBufferColor->samples > 1;
}
