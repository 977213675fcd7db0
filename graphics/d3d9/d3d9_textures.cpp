// Textures and samplers of the Direct3D 9 device: the records and their pool, uploads of 2D, cube
// and volume textures into managed textures with the format conversion each table row asks for,
// region updates, deletion, sampler parameters, binding with a per-sampler cache, and copies.
#include "graphics/d3d9/d3d9_textures.h"

#include <cstring>
#include <set>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_capabilities.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// Indexed by the wrap value given to SetTextureParameters, which turns values outside 0 to 3 into
// 0 before the lookup, so 0 must stay a mode that the device accepts.
constexpr D3DTEXTUREADDRESS kWrapModes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR,
                                             D3DTADDRESS_MIRRORONCE};
// Indexed by the filter value 0 to 2 and used for both minification and magnification. Values 1
// and 2 sample alike within a level; they differ in kMipFilters.
constexpr D3DTEXTUREFILTERTYPE kFilters[3] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
// Filter 1 takes the nearest level and filter 2 blends two neighbouring levels. Both tables share
// one index, so their entries must stay aligned.
constexpr D3DTEXTUREFILTERTYPE kMipFilters[3] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR};
// The engine's face order (+x, -x, +y, -y, +z, -z) is Direct3D's.
constexpr D3DCUBEMAP_FACES kCubeFaces[6] = {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X,
                                            D3DCUBEMAP_FACE_POSITIVE_Y, D3DCUBEMAP_FACE_NEGATIVE_Y,
                                            D3DCUBEMAP_FACE_POSITIVE_Z, D3DCUBEMAP_FACE_NEGATIVE_Z};
// Bounds each side in CheckUploadData. With it, the largest decoded image is 16384 * 16384 * 4 =
// 2^30 bytes, which fits even a 32-bit size_t.
constexpr int32_t kMaxTextureSide = 16384;

// Formats measured and copied as 4x4 blocks. PlanUpload, WriteImage and GetD3D9UploadLevelBytes
// must agree on this set: a format missing here is treated as rows of pixels in all three.
bool IsBlockFormat(int32_t format) { return (format >= 10 && format <= 12) || (format >= 24 && format <= 27); }
// Meaningful only for formats that IsBlockFormat accepts; any other value also gets 16.
uint32_t BlockBytes(int32_t format) { return format == 10 || format == 26 ? 8u : 16u; }
// The next smaller mip side: 5 gives 2, 2 gives 1, and 1 stays 1, so a 16x1 image keeps a height
// of 1 down its chain.
int32_t Half(int32_t size) { return size > 1 ? size / 2 : 1; }

const GraphicsCapabilities& Caps() { return *GetGraphicsCapabilities(); }
const D3DCAPS9& DeviceCaps() { return Caps().backend.direct3D9.caps; }

// How one texture's data goes into its levels.
struct UploadPlan {
  // Level sizes in the source are computed from this format, never from the one the device stores.
  int32_t sourceFormat;  // the format of the given data
  bool decompress;       // decoded on the CPU into RGBA32 first
  // WriteImage reads two things from it: format, the Direct3D format of the texture, and
  // uploadFormat, the engine format to convert rows into, where 0 means that the data is copied as
  // it is.
  D3D9TextureFormatEntry entry;
  // Stays false on both error returns of PlanUpload; an upload must stop then, before it touches
  // the texture record.
  bool valid;
};

// Decides how the data reaches the device: decoded on the CPU, converted row by row or copied. The
// format is used as an array index here, so CheckUploadData must have accepted it first.
UploadPlan PlanUpload(TextureId texture, int32_t format, int32_t usageMode) {
  UploadPlan plan{format, false, {}, false};
  const GraphicsCapabilities& caps = Caps();
  // Usage mode 2 on a device without support for it switches to the fallback row of the format
  // table, and also forces decoding of formats that the device could have sampled directly.
  const bool forceFallback = usageMode == 2 && !SupportsUploadMode2(caps);
  const auto engine = static_cast<TextureFormat>(format);
  if (IsSoftwareDecodableFormat(engine) && (caps.textureFormatSupported[format] == 0 || forceFallback)) {
    // Static, so the message appears once per format for the life of the process and not once per
    // texture.
    static bool noted[kTextureFormatCount] = {};
    if (!noted[format]) {
      LogFormatted("Direct3D 9: format %d textures are decoded on the CPU\n", format);
      noted[format] = true;
    }
    plan.decompress = true;
  }
  // A decoded image is RGBA32 by the time it is written, so the table row must be the one for
  // RGBA32 and not the one for the compressed format.
  const int32_t uploadSource = plan.decompress ? kPixelFormatRGBA32 : format;
  plan.entry = GetD3D9TextureFormatEntry(uploadSource, forceFallback);
  // Without 16-bit luminance the choice falls to L8 and then to A8R8G8B8. WriteImage picks its R16
  // loop by entry.format, so a further substitute here needs a matching loop there.
  if (format == kPixelFormatR16 && !forceFallback && caps.backend.direct3D9.hasL16Texture == 0) {
    plan.entry = caps.backend.direct3D9.hasL8Texture != 0 ? D3D9TextureFormatEntry{9, D3DFMT_L8, 0}
                                                           : D3D9TextureFormatEntry{9, D3DFMT_A8R8G8B8, 14};
  }
  // Formats that IsPixelFormat need not accept but that WriteImage can still handle. Decoded
  // uploads skip this test, because their data has become plain RGBA32.
  const bool copied = IsBlockFormat(format) || format == kPixelFormatR16 || format == kPixelFormatPackedGRGB ||
                      IsHalfFloatFormat(engine) || IsFloatFormat(engine);
  if (!plan.decompress && !IsPixelFormat(engine) && !copied) {
    ENGINE_ERROR("Texture %d: format %d cannot be uploaded to Direct3D 9", texture, format);
    return plan;
  }
  // A nonzero uploadFormat asks for a conversion pixel by pixel, which cannot be applied to
  // compressed blocks. Such data must be either copied unchanged or decoded first.
  if (!plan.decompress && IsBlockFormat(format) && plan.entry.uploadFormat != 0) {
    ENGINE_ERROR("Texture %d: format %d has no Direct3D 9 block format", texture, format);
    return plan;
  }
  plan.valid = true;
  return plan;
}

// Refuses a format outside 0 to 61, a bad size or chain, and data shorter than the chain needs.
bool CheckUploadData(TextureId texture, int32_t format, int32_t width, int32_t height, int32_t depth, int32_t mipCount,
                     int64_t dataSize, const void* data, uint64_t* chainBytes) {
  // This comes before anything else because the format later indexes the capability table and the
  // array of noted formats in PlanUpload.
  if (format < 0 || format >= kTextureFormatCount) {
    ENGINE_ERROR("Texture %d: format %d is outside 0 to 61 (%lld bytes given)", texture, format,
                 static_cast<long long>(dataSize));
    return false;
  }
  // The mip count may not exceed the full chain of the largest shape given, so the halving loop
  // below never counts 1x1x1 levels beyond the end of the chain.
  if (width <= 0 || height <= 0 || depth <= 0 || width > kMaxTextureSide || height > kMaxTextureSide ||
      depth > kMaxTextureSide || mipCount < 1 || mipCount > CalculateMipCount(width, height, depth)) {
    ENGINE_ERROR("Texture %d: size %dx%dx%d with %d mips cannot be uploaded (%lld bytes given)", texture, width, height,
                 depth, mipCount, static_cast<long long>(dataSize));
    return false;
  }
  // Summed in 64 bits, since large volumes exceed 32 bits. For format 10 at 8x8 with 4 mips the
  // levels take 32, 8, 8 and 8 bytes, so 56 are needed: sides below 4 still occupy a whole block.
  uint64_t chain = 0;
  int32_t w = width, h = height, d = depth;
  for (int32_t mip = 0; mip < mipCount; ++mip) {
    // Uses the same size function as the upload loops use to advance their source pointer. The two
    // must stay in step, or a chain accepted here could be read past its end.
    chain += GetD3D9UploadLevelBytes(format, w, h) * static_cast<uint64_t>(d);
    w = Half(w);
    h = Half(h);
    d = Half(d);
  }
  *chainBytes = chain;
  // A chain of 0 means that no size is known for the format. The negative test must precede the
  // cast, which would turn a negative size into a huge one. Data longer than the chain is
  // accepted.
  if (chain == 0 || data == nullptr || dataSize < 0 || static_cast<uint64_t>(dataSize) < chain) {
    ENGINE_ERROR("Texture %d: %lld bytes of data for format %d, %dx%dx%d, %d mips, where %llu are needed", texture,
                 static_cast<long long>(dataSize), format, width, height, depth, mipCount,
                 static_cast<unsigned long long>(chain));
    return false;
  }
  return true;
}

// The common byte orders into B, G, R, A, as plain loops (the general conversion serves the rest).
using SwizzleRow = void (*)(const uint8_t* in, uint8_t* out, int32_t count);

// Source bytes 10, 20, 30, 40 become 30, 20, 10, 40. The target order is that of D3DFMT_A8R8G8B8
// in little-endian memory.
void SwizzleRgbaToBgra(const uint8_t* in, uint8_t* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
  }
}

// Reverses the four bytes: 40, 10, 20, 30 becomes 30, 20, 10, 40.
void SwizzleArgbToBgra(const uint8_t* in, uint8_t* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i, in += 4, out += 4) {
    out[0] = in[3];
    out[1] = in[2];
    out[2] = in[1];
    out[3] = in[0];
  }
}

// The source has no alpha, so the pixel becomes opaque. The input advances by 3 bytes and the
// output by 4, so the two must not be the same buffer.
void SwizzleRgbToBgra(const uint8_t* in, uint8_t* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
}

// The colour order already matches; the loop only widens each pixel from 3 to 4 bytes and makes it
// opaque.
void SwizzleBgrToBgra(const uint8_t* in, uint8_t* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 255;
  }
}

// Null means that there is no dedicated loop, and WriteImage falls back to ConvertPixelRow. It is
// consulted only when the target is BGRA32.
SwizzleRow FindSwizzleToBGRA(int32_t format) {
  switch (format) {
    case kPixelFormatRGBA32: return SwizzleRgbaToBgra;
    case kPixelFormatARGB32: return SwizzleArgbToBgra;
    case kPixelFormatRGB24: return SwizzleRgbToBgra;
    case kPixelFormatBGR24: return SwizzleBgrToBgra;
    default: return nullptr;
  }
}

// The decoded pixels of the largest image of a CPU-decoded upload, taken before anything is created
// so that a refused allocation changes nothing; freed with the upload.
class DecodeScratch {
 public:
  // Without decompression nothing is allocated and Failed() stays false, so callers can test it in
  // every case.
  DecodeScratch(const UploadPlan& plan, int32_t width, int32_t height) {
    if (!plan.decompress) return;
    // Sides are rounded up to whole 4x4 blocks because the decoder writes whole blocks: 5x3 takes
    // 8 * 4 * 4 = 128 bytes. Smaller levels and volume slices reuse the same buffer, since no side
    // grows down the chain.
    const size_t bytes = static_cast<size_t>((width + 3) & ~3) * static_cast<size_t>((height + 3) & ~3) * 4;
    pixels_ = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagThreadTemp));
    failed_ = pixels_ == nullptr;
  }
  ~DecodeScratch() {
    if (pixels_ != nullptr) ENGINE_FREE(pixels_, kMemoryTagThreadTemp);
  }
  // Not copyable, because two owners would free the same buffer.
  DecodeScratch(const DecodeScratch&) = delete;
  DecodeScratch& operator=(const DecodeScratch&) = delete;
  // Tells a refused allocation from a plan that needs no buffer; Pixels() is null in both cases.
  bool Failed() const { return failed_; }
  uint8_t* Pixels() const { return pixels_; }

 private:
  uint8_t* pixels_ = nullptr;
  bool failed_ = false;
};

// Writes one 2D image (a level or a volume slice) of the source into locked memory.
void WriteImage(const UploadPlan& plan, const uint8_t* source, int32_t width, int32_t height, uint8_t* target,
                int32_t pitch, const DecodeScratch& scratch) {
  const int32_t format = plan.sourceFormat;
  const int32_t upload = plan.entry.uploadFormat;
  if (plan.decompress) {
    // The row stride of the decoded image, in pixels. It must round as DecodeScratch does: a level
    // 5 pixels wide is decoded in rows of 8, and only the first 5 are written out.
    const int32_t decodedWidth = (width + 3) & ~3;
    uint8_t* decoded = scratch.Pixels();
    if (decoded == nullptr) return;
    if (DecompressBlockImage(format, kPixelFormatRGBA32, width, height, source, decodedWidth, decoded)) {
      // An uploadFormat of 0 names no conversion target, so the blue-first 32-bit layout is used.
      const int32_t output = upload != 0 ? upload : kPixelFormatBGRA32;
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = decoded + static_cast<size_t>(y) * decodedWidth * 4;
        uint8_t* out = target + static_cast<int64_t>(y) * pitch;
        if (output == kPixelFormatBGRA32) {
          SwizzleRgbaToBgra(in, out, width);
        } else {
          ConvertPixelRow(in, kPixelFormatRGBA32, out, output, width);
        }
      }
    }
    return;
  }
  // R16 is handled before uploadFormat is looked at, because PlanUpload may have substituted a
  // format that the pixel conversion is not asked to produce.
  if (format == kPixelFormatR16) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = source + static_cast<int64_t>(y) * width * 2;
      uint8_t* out = target + static_cast<int64_t>(y) * pitch;
      if (plan.entry.format == D3DFMT_L16) {
        memcpy(out, in, static_cast<size_t>(width) * 2);
      } else if (plan.entry.format == D3DFMT_L8) {
        // The significant byte of each little-endian value.
        for (int32_t x = 0; x < width; ++x) out[x] = in[x * 2 + 1];
      } else {
        for (int32_t x = 0; x < width; ++x) {
          // Grey is spread over blue, green and red. A source value of 0x1234 is stored as 34 12,
          // so all three receive 0x12, and alpha is opaque.
          out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = in[x * 2 + 1];
          out[x * 4 + 3] = 255;
        }
      }
    }
    return;
  }
  // Where alpha is stored in a two-channel texture, the low byte is luminance and the high byte
  // alpha. Luminance is filled with 255, so an alpha of 0x40 is written as FF 40.
  if (format == kPixelFormatAlpha8 && plan.entry.format == D3DFMT_A8L8) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = source + static_cast<int64_t>(y) * width;
      uint8_t* out = target + static_cast<int64_t>(y) * pitch;
      for (int32_t x = 0; x < width; ++x) {
        out[x * 2] = 255;
        out[x * 2 + 1] = in[x];
      }
    }
    return;
  }
  // The source bytes already have the layout of the texture. Block formats are copied by rows of
  // blocks: at 6x6, format 10 has (6 + 3) / 4 = 2 blocks of 8 bytes per row, and 2 such rows.
  if (upload == 0 || upload == format) {
    const bool block = IsBlockFormat(format);
    // The bytes of source data per row, not the pitch: the locked rows may be wider, and copying
    // pitch bytes would read into the next source row.
    const uint64_t rowBytes = block ? static_cast<uint64_t>((width + 3) / 4) * BlockBytes(format)
                                    : GetD3D9UploadLevelBytes(format, width, 1);
    const int32_t rows = block ? (height + 3) / 4 : height;
    for (int32_t row = 0; row < rows; ++row) {
      uint8_t* out = target + static_cast<int64_t>(row) * pitch;
      const uint8_t* in = source + static_cast<uint64_t>(row) * rowBytes;
      if (plan.entry.format == D3DFMT_ATI2) {
        // The two channel halves of each block are stored the other way round.
        for (uint64_t offset = 0; offset + 16 <= rowBytes; offset += 16) {
          memcpy(out + offset, in + offset + 8, 8);
          memcpy(out + offset + 8, in + offset, 8);
        }
      } else {
        memcpy(out, in, rowBytes);
      }
    }
    return;
  }
  const int32_t sourcePitch = GetRowBytes(width, format);
  // The dedicated loops write only BGRA32; any other target goes through ConvertPixelRow.
  const SwizzleRow swizzle = upload == kPixelFormatBGRA32 ? FindSwizzleToBGRA(format) : nullptr;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = source + static_cast<int64_t>(y) * sourcePitch;
    uint8_t* out = target + static_cast<int64_t>(y) * pitch;
    if (swizzle != nullptr) {
      swizzle(in, out, width);
    } else {
      ConvertPixelRow(in, format, out, upload, width);
    }
  }
}

// Levels the device makes of a request.
uint32_t DeviceLevels(const UploadPlan& plan, int32_t requested, uint32_t mipCap, int32_t width, int32_t height) {
  uint32_t levels = (DeviceCaps().TextureCaps & mipCap) != 0 ? static_cast<uint32_t>(requested) : 1;
  if (plan.entry.format == D3DFMT_ATI1 || plan.entry.format == D3DFMT_ATI2) {
    uint32_t limited = 1;
    int32_t w = width, h = height;
    // For these two formats the chain ends before a side falls below one 4x4 block. At 64x16 with
    // 7 requested, 32x8 and 16x4 are kept and 8x2 is not, which gives 3 levels.
    while (limited < levels && w / 2 >= 4 && h / 2 >= 4) {
      w /= 2;
      h /= 2;
      ++limited;
    }
    levels = limited;
  }
  return levels;
}

// The record of a texture whose native texture has the given shape; a texture of another shape is
// replaced (its bytes could not take the upload).
bool MatchesShape(IDirect3DBaseTexture9* native, D3DRESOURCETYPE type, uint32_t width, uint32_t height,
                  uint32_t depth, D3DFORMAT format, uint32_t levels) {
  // The type is tested first because the casts below depend on it. More levels than requested are
  // accepted; fewer would make the upload lock a level that does not exist.
  if (native == nullptr || native->GetType() != type || native->GetLevelCount() < levels) return false;
  if (type == D3DRTYPE_VOLUMETEXTURE) {
    D3DVOLUME_DESC desc{};
    static_cast<IDirect3DVolumeTexture9*>(native)->GetLevelDesc(0, &desc);
    return desc.Width == width && desc.Height == height && desc.Depth == depth && desc.Format == format &&
           desc.Pool == D3DPOOL_MANAGED;
  }
  D3DSURFACE_DESC desc{};
  if (type == D3DRTYPE_TEXTURE) {
    static_cast<IDirect3DTexture9*>(native)->GetLevelDesc(0, &desc);
  } else {
    static_cast<IDirect3DCubeTexture9*>(native)->GetLevelDesc(0, &desc);
  }
  // The pool must be managed because the uploads lock the levels directly. A default-pool render
  // target of equal size and format is therefore replaced and not written into.
  return desc.Width == width && desc.Height == height && desc.Format == format && desc.Pool == D3DPOOL_MANAGED;
}

// The record of the id holding a native texture of the shape: the one it has, or one made by create
// when it has none or one of another shape (whose bytes could not take the upload). The record is
// taken first, so a refused record leaves no texture behind; null then.
template <typename Create>
D3D9TextureRecord* PrepareTextureRecord(D3D9RenderDevice& device, TextureId texture, D3DRESOURCETYPE type,
                                        uint32_t width, uint32_t height, uint32_t depth, D3DFORMAT format,
                                        uint32_t levels, Create&& create) {
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  // Reusing the native texture keeps it bound where it is, and keeps the sampler parameters in its
  // record.
  if (record != nullptr && MatchesShape(record->native, type, width, height, depth, format, levels)) return record;
  if (record == nullptr) record = RegisterTextureRecord(texture, nullptr);
  if (record == nullptr) return nullptr;
  // The old texture must leave the samplers before its release: the device holds a reference to
  // whatever is bound, and the binding cache would still report this id as set up.
  device.UnbindTextureEverywhere(texture);
  ReleaseD3D9Object(record->native);
  IDirect3DBaseTexture9* created = nullptr;
  const HRESULT result = create(&created);
  if (!Succeeded(result)) {
    LogFormatted("Texture %d: creating %ux%ux%u with %u levels in format 0x%08X failed: %s\n", texture, width, height,
                 depth, levels, static_cast<uint32_t>(format), D3D9ResultText(result));
  }
  // After a failed creation this is null, and the record is still returned. Callers therefore test
  // the record and then its native texture, and a later upload tries the creation again through
  // MatchesShape.
  record->native = created;
  return record;
}

// Brings the three resource types to one description so that they can be compared. A surface
// description has no depth, so CopyManagedLevel asks the volume itself for its slice count.
bool DescribeTexture(IDirect3DBaseTexture9* native, uint32_t level, D3DSURFACE_DESC* desc) {
  switch (native->GetType()) {
    case D3DRTYPE_TEXTURE:
      return Succeeded(static_cast<IDirect3DTexture9*>(native)->GetLevelDesc(level, desc));
    case D3DRTYPE_CUBETEXTURE:
      return Succeeded(static_cast<IDirect3DCubeTexture9*>(native)->GetLevelDesc(level, desc));
    case D3DRTYPE_VOLUMETEXTURE: {
      D3DVOLUME_DESC volume{};
      if (!Succeeded(static_cast<IDirect3DVolumeTexture9*>(native)->GetLevelDesc(level, &volume))) return false;
      *desc = D3DSURFACE_DESC{volume.Format, volume.Type, volume.Usage, volume.Pool, D3DMULTISAMPLE_NONE, 0,
                              volume.Width,  volume.Height};
      return true;
    }
    default:
      ENGINE_ERROR("A Direct3D 9 texture of resource type %u cannot be copied", native->GetType());
      return false;
  }
}

// Both textures exist and agree in size, format, pool and usage; each mismatch is reported.
bool CompatibleTextures(TextureId source, TextureId destination, D3D9TextureRecord** from, D3D9TextureRecord** to,
                        D3DSURFACE_DESC* fromDesc, D3DSURFACE_DESC* toDesc) {
  *from = FindD3D9TextureRecord(source);
  *to = FindD3D9TextureRecord(destination);
  // A record can exist without a native texture after a failed creation, so both pointers are
  // tested.
  if (*from == nullptr || *to == nullptr || (*from)->native == nullptr || (*to)->native == nullptr) {
    ENGINE_ERROR("Copying texture %d to texture %d: both textures must exist", source, destination);
    return false;
  }
  if (!DescribeTexture((*from)->native, 0, fromDesc) || !DescribeTexture((*to)->native, 0, toDesc)) return false;
  bool compatible = true;
  // Clears the flag but does not return, so one call reports every property that differs and not
  // just the first.
  const auto check = [&](const char* what, uint32_t a, uint32_t b) {
    if (a == b) return;
    ENGINE_ERROR("Copying texture %d to texture %d: %s %u and %u differ", source, destination, what, a, b);
    compatible = false;
  };
  check("width", fromDesc->Width, toDesc->Width);
  check("height", fromDesc->Height, toDesc->Height);
  check("format", fromDesc->Format, toDesc->Format);
  check("pool", fromDesc->Pool, toDesc->Pool);
  check("usage", fromDesc->Usage, toDesc->Usage);
  return compatible;
}

// Gives 2D, cube and volume levels one form of result. 2D and cube levels report a slice pitch of
// 0, which suits them because they are copied as a single slice. The face matters only for cube
// textures.
bool LockForCopy(IDirect3DBaseTexture9* native, uint32_t face, uint32_t level, bool readOnly, D3DLOCKED_BOX* locked) {
  const uint32_t flags = readOnly ? D3DLOCK_READONLY : 0;
  D3DLOCKED_RECT rect{};
  // Stays in place for resource types that have no case below, so the function then returns false
  // with a null pBits.
  HRESULT result = D3DERR_INVALIDCALL;
  switch (native->GetType()) {
    case D3DRTYPE_TEXTURE:
      result = static_cast<IDirect3DTexture9*>(native)->LockRect(level, &rect, nullptr, flags);
      break;
    case D3DRTYPE_CUBETEXTURE:
      result = static_cast<IDirect3DCubeTexture9*>(native)->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &rect,
                                                                      nullptr, flags);
      break;
    case D3DRTYPE_VOLUMETEXTURE:
      return Succeeded(static_cast<IDirect3DVolumeTexture9*>(native)->LockBox(level, locked, nullptr, flags));
    default:
      break;
  }
  locked->RowPitch = rect.Pitch;
  locked->SlicePitch = 0;
  locked->pBits = rect.pBits;
  return Succeeded(result);
}

// Must name the same face and level as the LockForCopy call that succeeded.
void UnlockForCopy(IDirect3DBaseTexture9* native, uint32_t face, uint32_t level) {
  switch (native->GetType()) {
    case D3DRTYPE_TEXTURE: static_cast<IDirect3DTexture9*>(native)->UnlockRect(level); break;
    case D3DRTYPE_CUBETEXTURE:
      static_cast<IDirect3DCubeTexture9*>(native)->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
      break;
    case D3DRTYPE_VOLUMETEXTURE: static_cast<IDirect3DVolumeTexture9*>(native)->UnlockBox(level); break;
    default: break;
  }
}

// Copies one level (of one face) between two managed textures, row by row.
void CopyManagedLevel(IDirect3DBaseTexture9* from, IDirect3DBaseTexture9* to, uint32_t face, uint32_t level,
                      D3DFORMAT format, uint32_t height) {
  D3DLOCKED_BOX source{}, destination{};
  const bool sourceLocked = LockForCopy(from, face, level, true, &source);
  const bool destinationLocked = LockForCopy(to, face, level, false, &destination);
  if (!sourceLocked || !destinationLocked || source.pBits == nullptr || destination.pBits == nullptr) {
    ENGINE_ERROR("Copying texture level %u: a level could not be locked", level);
  } else {
    const bool block = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
    // A height of 20 at level 2 gives 5 rows, or (5 + 3) / 4 = 2 rows of blocks for a DXT format.
    // The shift reaches 0 for small images, hence the minimum of 1.
    uint32_t rows = height >> level > 0 ? height >> level : 1;
    if (block) rows = (rows + 3) / 4;
    D3DSURFACE_DESC desc{};
    DescribeTexture(to, level, &desc);
    uint32_t slices = 1;
    if (to->GetType() == D3DRTYPE_VOLUMETEXTURE) {
      D3DVOLUME_DESC volume{};
      static_cast<IDirect3DVolumeTexture9*>(to)->GetLevelDesc(level, &volume);
      slices = volume.Depth;
    }
    // The two pitches may differ, and the smaller one keeps the copy within a row of either level.
    const int32_t rowBytes = source.RowPitch < destination.RowPitch ? source.RowPitch : destination.RowPitch;
    for (uint32_t slice = 0; slice < slices; ++slice) {
      for (uint32_t row = 0; row < rows; ++row) {
        memcpy(static_cast<uint8_t*>(destination.pBits) + static_cast<int64_t>(slice) * destination.SlicePitch +
                   static_cast<int64_t>(row) * destination.RowPitch,
               static_cast<const uint8_t*>(source.pBits) + static_cast<int64_t>(slice) * source.SlicePitch +
                   static_cast<int64_t>(row) * source.RowPitch,
               static_cast<size_t>(rowBytes));
      }
    }
  }
  // Each lock is undone by its own flag, so when just one of the two succeeded that level does not
  // stay locked.
  if (sourceLocked) UnlockForCopy(from, face, level);
  if (destinationLocked) UnlockForCopy(to, face, level);
}

// StretchRect between textures is used only for 2D colour targets, so depth-stencil surfaces,
// cubes and volumes are refused here.
bool IsRenderTargetTexture(const D3DSURFACE_DESC& desc, IDirect3DBaseTexture9* native) {
  return (desc.Usage & D3DUSAGE_RENDERTARGET) != 0 && (desc.Usage & D3DUSAGE_DEPTHSTENCIL) == 0 &&
         native->GetType() == D3DRTYPE_TEXTURE;
}

}  // namespace

// One pool for the whole process, built on first use. Records taken from it must be returned to
// it, which UnregisterTextureRecord does.
D3D9TextureRecordPool& GetD3D9TextureRecordPool() {
  static D3D9TextureRecordPool pool;
  return pool;
}

namespace {
// The ids that have a record, so that shutdown can release what the engine did not delete.
std::set<TextureId>& RegisteredTextures() {
  // Kept beside the handle map and changed together with it in RegisterTextureRecord and
  // UnregisterTextureRecord, so the two must not drift apart.
  static std::set<TextureId> textures;
  return textures;
}
}  // namespace

D3D9TextureRecord* FindD3D9TextureRecord(TextureId texture) {
  // The cast relies on D3D9 records being what the map holds while this device is in use. Null
  // means that the id has no record.
  return static_cast<D3D9TextureRecord*>(TextureHandleMap::Find(texture));
}

// Always takes a fresh record, so callers first check that the id has none; otherwise the earlier
// record would be lost to the map without returning to the pool.
D3D9TextureRecord* RegisterTextureRecord(TextureId texture, IDirect3DBaseTexture9* native) {
  D3D9TextureRecord* record = GetD3D9TextureRecordPool().Allocate();
  if (record == nullptr) return nullptr;
  *record = D3D9TextureRecord{native, D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 1, 0.0f, 0};
  // When the map refuses the id, the record goes back to the pool and the id is not listed, so a
  // failure leaves no trace. The native texture stays with the caller.
  if (!TextureHandleMap::Set(texture, record)) {
    GetD3D9TextureRecordPool().Release(record);
    return nullptr;
  }
  RegisteredTextures().insert(texture);
  return record;
}

// Stores the pointer without releasing the one it replaces; the caller must have dealt with the
// old texture. The sampler parameters of an existing record are kept.
D3D9TextureRecord* SetNativeTexture(TextureId texture, IDirect3DBaseTexture9* native) {
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  if (record == nullptr) return RegisterTextureRecord(texture, native);
  record->native = native;
  return record;
}

// Drops the record but not the native texture, which has to be released first: afterwards the
// pointer to it is gone. An id without a record is ignored.
void UnregisterTextureRecord(TextureId texture) {
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  if (record == nullptr) return;
  TextureHandleMap::Remove(texture);
  GetD3D9TextureRecordPool().Release(record);
  RegisteredTextures().erase(texture);
}

void ReleaseAllD3D9Textures() {
  // A copy, because UnregisterTextureRecord erases from the original set and would invalidate the
  // iteration.
  const std::set<TextureId> textures = RegisteredTextures();
  for (TextureId texture : textures) {
    if (D3D9TextureRecord* record = FindD3D9TextureRecord(texture)) ReleaseD3D9Object(record->native);
    UnregisterTextureRecord(texture);
  }
  RegisteredTextures().clear();
}

// The bytes one level or one volume slice takes in the source data. For format 10 at 5x3 this is 2
// blocks by 1 block of 8 bytes, 16 in all. Computed in 64 bits; an empty size gives 0.
uint64_t GetD3D9UploadLevelBytes(int32_t format, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  if (IsBlockFormat(format)) {
    return static_cast<uint64_t>((width + 3) / 4) * static_cast<uint64_t>((height + 3) / 4) * BlockBytes(format);
  }
  const int32_t pixel = GetBytesPerPixel(format);
  // Formats without a whole number of bytes per pixel go on to the general size calculation.
  if (pixel > 0) return static_cast<uint64_t>(pixel) * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return CalculateImageSize(width, height, format);
}

// Clears only the cache and leaves the device alone. The next SetTextures with this id then no
// longer matches its cached entry and binds again, which sends the current sampler parameters.
void D3D9RenderDevice::ForgetTexture(TextureId texture) {
  for (TextureId& bound : states.pixelTextures) bound = bound == texture ? -1 : bound;
  for (TextureId& bound : states.vertexTextures) bound = bound == texture ? -1 : bound;
}

// Unlike ForgetTexture, this also clears the sampler on the device, so that no device reference to
// the texture remains. The cache entries are reset even when there is no device.
void D3D9RenderDevice::UnbindTextureEverywhere(TextureId texture) {
  IDirect3DDevice9* device = GetD3D9Device();
  for (int32_t i = 0; i < 32; ++i) {
    if (states.pixelTextures[i] != texture) continue;
    if (device != nullptr) device->SetTexture(static_cast<uint32_t>(i), nullptr);
    states.pixelTextures[i] = -1;
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (states.vertexTextures[i] != texture) continue;
    // Vertex samplers are numbered apart from pixel samplers, starting at
    // D3DVERTEXTEXTURESAMPLER0, which is 257: vertex unit 2 is sampler 259.
    if (device != nullptr) device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<uint32_t>(i), nullptr);
    states.vertexTextures[i] = -1;
  }
}

// Returns whether a record was found; SetTextures enters the id in its cache only then. Without a
// record the sampler is cleared.
bool D3D9RenderDevice::BindTexture(int32_t stage, int32_t unit, TextureId texture) {
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr) return false;
  const uint32_t sampler = stage == 1 ? D3DVERTEXTEXTURESAMPLER0 + static_cast<uint32_t>(unit) : static_cast<uint32_t>(unit);
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  if (record == nullptr) {
    device->SetTexture(sampler, nullptr);
    return false;
  }
  device->SetTexture(sampler, record->native);
  // In Direct3D 9 these states belong to the sampler and not to the texture. They are sent with
  // every binding, or the texture would be sampled with the parameters of the one before it.
  device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, record->address);
  device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, record->address);
  device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, record->address);
  device->SetSamplerState(sampler, D3DSAMP_MINFILTER, record->minFilter);
  device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, record->magFilter);
  device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, record->mipFilter);
  device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, record->maxAnisotropy);
  device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, record->srgb);
  if (stage == 2 && Caps().featureFlags[kFeatureMipLodBias] != 0) {
    uint32_t bits;
    // SetSamplerState takes a 32-bit integer, and the bias must arrive as the bit pattern of the
    // float: 1.0 is sent as 0x3F800000. A numeric cast would send 1.
    memcpy(&bits, &record->mipLodBias, sizeof(bits));
    device->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bits);
  }
  return true;
}

void D3D9RenderDevice::SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) {
  if (entries == nullptr || (stage != 1 && stage != 2)) return;
  TextureId* cache = stage == 1 ? states.vertexTextures : states.pixelTextures;
  // The unit counts match the loops in UnbindTextureEverywhere, and the test below keeps the index
  // inside the cache.
  const int32_t units = stage == 1 ? 4 : 32;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t unit = entries[i].textureSlot;
    if (unit < 0 || unit >= units) {
      ENGINE_ERROR("Direct3D 9: texture unit %d of stage %d does not exist", unit, stage);
      // An unknown unit is reported and skipped; the remaining entries are still bound.
      continue;
    }
    // Compares ids only. Whatever changes a record's parameters or native texture must therefore
    // reset the cache entry, as ForgetTexture and UnbindTextureEverywhere do.
    if (cache[unit] == entries[i].texture) continue;
    if (BindTexture(stage, unit, entries[i].texture)) cache[unit] = entries[i].texture;
  }
}

void D3D9RenderDevice::SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU,
                                            int32_t, int32_t, int32_t anisotropy, float mipBias, int32_t) {
  // The new values reach the device with the next binding, and without this a texture that is
  // already bound would be skipped by the cache.
  ForgetTexture(texture);
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  if (record == nullptr) return;
  const GraphicsCapabilities& caps = Caps();
  uint32_t maxAnisotropy = 1;
  if (caps.featureFlags[kFeatureAnisotropicFiltering] != 0 && dimension != 3 && anisotropy > 1) {
    // Limited to what the device offers: 16 requested with a maximum of 8 gives 8. Dimension 3 and
    // requests of 1 or less keep 1, which leaves anisotropic filtering off below.
    maxAnisotropy = static_cast<uint32_t>(anisotropy < caps.maxAnisotropy ? anisotropy : caps.maxAnisotropy);
  }
  record->maxAnisotropy = maxAnisotropy;
  // One mode serves all three axes, because BindTexture sends this value for U, V and W.
  record->address = kWrapModes[wrapU >= 0 && wrapU < 4 ? wrapU : 0];
  const bool hasMips = record->native != nullptr && record->native->GetLevelCount() > 1;
  // Blending between levels needs more than one level, so 2 becomes 1 here. The level count comes
  // from the native texture, so this should be called after the upload: before it, a request for 2
  // is stored as 1.
  if (filter == 2 && !hasMips) filter = 1;
  filter = filter >= 0 && filter <= 2 ? filter : 0;
  record->minFilter = record->magFilter = kFilters[filter];
  record->mipFilter = kMipFilters[filter];
  // Replaces the filters chosen above, whatever the filter value was. Magnification changes only
  // where the device reports support for it, and the mip filter keeps its value from the table.
  if (maxAnisotropy > 1) {
    record->minFilter = D3DTEXF_ANISOTROPIC;
    if ((DeviceCaps().TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) != 0) record->magFilter = D3DTEXF_ANISOTROPIC;
  }
  record->mipLodBias = mipBias;
}

// Checks, planning and the decode buffer come before the record is touched, so bad input or a
// refused allocation leaves an existing texture as it was.
void D3D9RenderDevice::UploadTexture2D(TextureId texture, int32_t dimension, const void* data, int32_t dataSize,
                                       int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                       int32_t usageMode, int32_t colorSpace) {
  if (dimension != 2) {
    ENGINE_ERROR("Texture %d: a 2D upload of dimension %d", texture, dimension);
    return;
  }
  if (data == nullptr || width == 0) return;
  IDirect3DDevice9* device = GetD3D9Device();
  uint64_t chain = 0;
  if (device == nullptr || !CheckUploadData(texture, format, width, height, 1, mipCount, dataSize, data, &chain)) return;
  const UploadPlan plan = PlanUpload(texture, format, usageMode);
  if (!plan.valid) return;
  const DecodeScratch scratch(plan, width, height);
  if (scratch.Failed()) return;
  // May be lower than mipCount. The data check above still covers all requested levels, so short
  // data is refused even if the device would use only the first.
  const uint32_t levels = DeviceLevels(plan, mipCount, D3DPTEXTURECAPS_MIPMAP, width, height);
  D3D9TextureRecord* record = PrepareTextureRecord(
      *this, texture, D3DRTYPE_TEXTURE, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
      plan.entry.format, levels, [&](IDirect3DBaseTexture9** created) {
        IDirect3DTexture9* native = nullptr;
        const HRESULT result = device->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), levels,
                                                     0, plan.entry.format, D3DPOOL_MANAGED, &native, nullptr);
        *created = native;
        return result;
      });
  if (record == nullptr) return;
  // Takes effect when BindTexture next sends the sampler states of this record.
  record->srgb = colorSpace == 1 ? 1 : 0;
  auto* native = static_cast<IDirect3DTexture9*>(record->native);
  if (native == nullptr) return;
  const auto* source = static_cast<const uint8_t*>(data);
  int32_t w = width, h = height;
  for (uint32_t level = 0; level < levels; ++level) {
    D3DLOCKED_RECT locked{};
    const HRESULT result = native->LockRect(level, &locked, nullptr, 0);
    if (!Succeeded(result)) {
      LogFormatted("Texture %d: locking level %u failed: %s\n", texture, level, D3D9ResultText(result));
      // Levels already written keep their new content; the rest are left as they were.
      return;
    }
    WriteImage(plan, source, w, h, static_cast<uint8_t*>(locked.pBits), locked.Pitch, scratch);
    native->UnlockRect(level);
    // The step is measured in the given format even when the level was decoded or converted,
    // because the source keeps its own layout.
    source += GetD3D9UploadLevelBytes(format, w, h);
    w = Half(w);
    h = Half(h);
  }
}

void D3D9RenderDevice::UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width,
                                           int32_t height, int32_t format, const void* data, int32_t dataSize,
                                           int32_t) {
  IDirect3DDevice9* device = GetD3D9Device();
  // On a device without mipmaps DeviceLevels made only level 0, so an update of a smaller level
  // has no target and is dropped without a message.
  if (device == nullptr || (mip > 0 && (DeviceCaps().TextureCaps & D3DPTEXTURECAPS_MIPMAP) == 0)) return;
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  if (record == nullptr || record->native == nullptr || record->native->GetType() != D3DRTYPE_TEXTURE) return;
  uint64_t bytes = 0;
  // The region is checked as if it were a whole image with one level, so the data must hold width
  // by height tightly packed pixels or blocks.
  if (mip < 0 || x < 0 || y < 0 || !CheckUploadData(texture, format, width, height, 1, 1, dataSize, data, &bytes)) return;
  const UploadPlan plan = PlanUpload(texture, format, 0);
  if (!plan.valid) return;
  const DecodeScratch scratch(plan, width, height);
  if (scratch.Failed()) return;
  auto* native = static_cast<IDirect3DTexture9*>(record->native);
  D3DSURFACE_DESC desc{};
  if (!Succeeded(native->GetLevelDesc(static_cast<uint32_t>(mip), &desc))) {
    ENGINE_ERROR("Texture %d has no level %d to update", texture, mip);
    return;
  }
  // The region is written with the plan made here, so the level must store the format which that
  // plan produces. The sums are taken in 64 bits so that a large offset cannot overflow and pass
  // the test.
  if (desc.Format != plan.entry.format || static_cast<int64_t>(x) + width > desc.Width ||
      static_cast<int64_t>(y) + height > desc.Height) {
    ENGINE_ERROR("Texture %d: a %dx%d region of format %d at %d, %d does not fit level %d (%ux%u, format 0x%08X)",
                 texture, width, height, format, x, y, mip, desc.Width, desc.Height, desc.Format);
    return;
  }
  // Right and bottom are exclusive: a 4x4 region at 8, 8 ends at 12, 12.
  const RECT rect{x, y, x + width, y + height};
  D3DLOCKED_RECT locked{};
  const HRESULT result = native->LockRect(static_cast<uint32_t>(mip), &locked, &rect, 0);
  if (!Succeeded(result)) {
    LogFormatted("Texture %d: locking a region of level %d failed: %s\n", texture, mip, D3D9ResultText(result));
    return;
  }
  // After a lock with a rectangle, pBits already points at the region's first pixel while the
  // pitch is still that of the whole level, so the region is written like an image of its own.
  WriteImage(plan, static_cast<const uint8_t*>(data), width, height, static_cast<uint8_t*>(locked.pBits), locked.Pitch, scratch);
  native->UnlockRect(static_cast<uint32_t>(mip));
}

void D3D9RenderDevice::UploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize,
                                         int32_t size, int32_t format, int32_t mipCount, uint32_t, int32_t colorSpace) {
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr || data == nullptr || size == 0) return;
  uint64_t chain = 0;
  // Validated for one face, whose data holds a complete mip chain. The six chains follow one
  // another, so the total is tested separately below.
  if (!CheckUploadData(texture, format, size, size, 1, mipCount, faceDataSize, data, &chain)) return;
  // Multiplied in 64 bits: six faces of 400,000,000 bytes make 2,400,000,000, which does not fit
  // in an int32_t.
  if (static_cast<int64_t>(faceDataSize) * 6 > dataSize) {
    ENGINE_ERROR("Texture %d: %d bytes of data for six faces of %d bytes", texture, dataSize, faceDataSize);
    return;
  }
  const UploadPlan plan = PlanUpload(texture, format, 0);
  if (!plan.valid) return;
  const DecodeScratch scratch(plan, size, size);
  if (scratch.Failed()) return;
  const uint32_t levels = DeviceLevels(plan, mipCount, D3DPTEXTURECAPS_MIPCUBEMAP, size, size);
  D3D9TextureRecord* record = PrepareTextureRecord(
      *this, texture, D3DRTYPE_CUBETEXTURE, static_cast<uint32_t>(size), static_cast<uint32_t>(size), 1,
      plan.entry.format, levels, [&](IDirect3DBaseTexture9** created) {
        IDirect3DCubeTexture9* native = nullptr;
        const HRESULT result = device->CreateCubeTexture(static_cast<uint32_t>(size), levels, 0, plan.entry.format,
                                                         D3DPOOL_MANAGED, &native, nullptr);
        *created = native;
        return result;
      });
  if (record == nullptr) return;
  record->srgb = colorSpace == 1 ? 1 : 0;
  auto* native = static_cast<IDirect3DCubeTexture9*>(record->native);
  if (native == nullptr) return;
  for (int32_t face = 0; face < 6; ++face) {
    // Each face starts at a multiple of faceDataSize and not where the previous chain ended, so
    // unused bytes at the end of a face are skipped.
    const uint8_t* source = static_cast<const uint8_t*>(data) + static_cast<int64_t>(face) * faceDataSize;
    int32_t edge = size;
    for (uint32_t level = 0; level < levels; ++level) {
      D3DLOCKED_RECT locked{};
      const HRESULT result = native->LockRect(kCubeFaces[face], level, &locked, nullptr, 0);
      if (!Succeeded(result)) {
        LogFormatted("Texture %d: locking face %d level %u failed: %s\n", texture, face, level, D3D9ResultText(result));
        return;
      }
      WriteImage(plan, source, edge, edge, static_cast<uint8_t*>(locked.pBits), locked.Pitch, scratch);
      native->UnlockRect(kCubeFaces[face], level);
      source += GetD3D9UploadLevelBytes(format, edge, edge);
      edge = Half(edge);
    }
  }
}

void D3D9RenderDevice::UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                       int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t) {
  IDirect3DDevice9* device = GetD3D9Device();
  // Unlike 2D and cube uploads, volumes depend on a capability of the device; without it the call
  // does nothing.
  if (device == nullptr || data == nullptr || width == 0 || Caps().supports3DTextures == 0) return;
  uint64_t chain = 0;
  if (!CheckUploadData(texture, format, width, height, depth, mipCount, dataSize, data, &chain)) return;
  const UploadPlan plan = PlanUpload(texture, format, 0);
  if (!plan.valid) return;
  // Sized for a single slice, since slices are decoded and written one after another.
  const DecodeScratch scratch(plan, width, height);
  if (scratch.Failed()) return;
  const uint32_t levels = (DeviceCaps().TextureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP) != 0 ? static_cast<uint32_t>(mipCount) : 1;
  D3D9TextureRecord* record = PrepareTextureRecord(
      *this, texture, D3DRTYPE_VOLUMETEXTURE, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      static_cast<uint32_t>(depth), plan.entry.format, levels, [&](IDirect3DBaseTexture9** created) {
        IDirect3DVolumeTexture9* native = nullptr;
        const HRESULT result =
            device->CreateVolumeTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                        static_cast<uint32_t>(depth), levels, 0, plan.entry.format, D3DPOOL_MANAGED,
                                        &native, nullptr);
        *created = native;
        return result;
      });
  if (record == nullptr) return;
  auto* native = static_cast<IDirect3DVolumeTexture9*>(record->native);
  if (native == nullptr) return;
  const auto* source = static_cast<const uint8_t*>(data);
  int32_t w = width, h = height, d = depth;
  for (uint32_t level = 0; level < levels; ++level) {
    D3DLOCKED_BOX locked{};
    const HRESULT result = native->LockBox(level, &locked, nullptr, 0);
    if (!Succeeded(result)) {
      LogFormatted("Texture %d: locking level %u failed: %s\n", texture, level, D3D9ResultText(result));
      return;
    }
    // The data holds all slices of a level before the next level begins. For format 10 at 8x8x4 a
    // slice is 32 bytes and the level 128; the next level, 4x4x2, takes 16.
    const uint64_t sliceBytes = GetD3D9UploadLevelBytes(format, w, h);
    for (int32_t slice = 0; slice < d; ++slice) {
      WriteImage(plan, source + sliceBytes * static_cast<uint64_t>(slice), w, h,
                 static_cast<uint8_t*>(locked.pBits) + static_cast<int64_t>(slice) * locked.SlicePitch,
                 locked.RowPitch, scratch);
    }
    native->UnlockBox(level);
    // Must use the depth of the level just written, so it comes before d is halved.
    source += sliceBytes * static_cast<uint64_t>(d);
    w = Half(w);
    h = Half(h);
    d = Half(d);
  }
}

void D3D9RenderDevice::DeleteTexture(TextureId texture) {
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  if (record == nullptr) return;
  // The order matters: unbinding lets go of the device's references, the release needs the record
  // to reach the native texture, and unregistering returns the record to the pool, after which the
  // pointer must not be used.
  UnbindTextureEverywhere(texture);
  ReleaseD3D9Object(record->native);
  UnregisterTextureRecord(texture);
  ForgetTexture(texture);
}

void D3D9RenderDevice::CopyTexture(TextureId source, TextureId destination) {
  D3D9TextureRecord *from = nullptr, *to = nullptr;
  D3DSURFACE_DESC fromDesc{}, toDesc{};
  if (!CompatibleTextures(source, destination, &from, &to, &fromDesc, &toDesc)) return;
  // Equal descriptions do not imply equal types: a cube of size 64 and a 64x64 2D texture can
  // agree in everything that CompatibleTextures compares. The managed copy locks both with the
  // same face, so the types must match.
  if (from->native->GetType() != to->native->GetType()) {
    ENGINE_ERROR("Copying texture %d to texture %d: resource types %u and %u differ", source, destination,
                 from->native->GetType(), to->native->GetType());
    return;
  }
  // Managed textures can be locked, so they are copied on the CPU, level by level and face by
  // face.
  if (fromDesc.Pool == D3DPOOL_MANAGED && toDesc.Pool == D3DPOOL_MANAGED) {
    const uint32_t levels = from->native->GetLevelCount();
    if (levels != to->native->GetLevelCount()) {
      ENGINE_ERROR("Copying texture %d to texture %d: level counts %u and %u differ", source, destination, levels,
                   to->native->GetLevelCount());
      return;
    }
    const uint32_t faces = from->native->GetType() == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    for (uint32_t level = 0; level < levels; ++level) {
      for (uint32_t face = 0; face < faces; ++face) {
        CopyManagedLevel(from->native, to->native, face, level, fromDesc.Format, fromDesc.Height);
      }
    }
    return;
  }
  if (fromDesc.Pool == D3DPOOL_DEFAULT && toDesc.Pool == D3DPOOL_DEFAULT) {
    if (!IsRenderTargetTexture(fromDesc, from->native) || !IsRenderTargetTexture(toDesc, to->native)) {
      ENGINE_ERROR("Copying texture %d to texture %d: default-pool copies need two render-target textures", source,
                   destination);
      return;
    }
    // Default-pool render targets cannot be locked like managed textures, so the device copies
    // them. Only level 0 is copied, without filtering, because the sizes are known to be equal.
    IDirect3DSurface9* fromSurface = nullptr;
    IDirect3DSurface9* toSurface = nullptr;
    static_cast<IDirect3DTexture9*>(from->native)->GetSurfaceLevel(0, &fromSurface);
    static_cast<IDirect3DTexture9*>(to->native)->GetSurfaceLevel(0, &toSurface);
    const HRESULT result = GetD3D9Device() != nullptr
                               ? GetD3D9Device()->StretchRect(fromSurface, nullptr, toSurface, nullptr, D3DTEXF_NONE)
                               : D3DERR_INVALIDCALL;
    if (!Succeeded(result)) {
      ENGINE_ERROR("Copying texture %d to texture %d failed: %s", source, destination, D3D9ResultText(result));
    }
    // GetSurfaceLevel adds a reference to each surface. Both must be dropped whether or not the
    // copy succeeded, or the textures would outlive their deletion.
    ReleaseD3D9Object(fromSurface);
    ReleaseD3D9Object(toSurface);
    return;
  }
  ENGINE_ERROR("Copying texture %d to texture %d: pools %u and %u cannot be copied between", source, destination,
               fromDesc.Pool, toDesc.Pool);
}

void D3D9RenderDevice::CopyTextureRegion(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t,
                                         TextureId destination, int32_t destinationElement, int32_t destinationMip,
                                         uint32_t) {
  D3D9TextureRecord *from = nullptr, *to = nullptr;
  D3DSURFACE_DESC fromDesc{}, toDesc{};
  if (!CompatibleTextures(source, destination, &from, &to, &fromDesc, &toDesc)) return;
  if (fromDesc.Pool == D3DPOOL_MANAGED && toDesc.Pool == D3DPOOL_MANAGED) {
    // CopyManagedLevel takes one level and one face for both textures, so a copy between different
    // levels or elements cannot be expressed and is refused. The sign test on the level must
    // precede its cast to unsigned.
    if (sourceMip != destinationMip || sourceElement != destinationElement || sourceMip < 0 ||
        static_cast<uint32_t>(sourceMip) >= from->native->GetLevelCount() ||
        static_cast<uint32_t>(sourceMip) >= to->native->GetLevelCount() || sourceElement < 0 || sourceElement > 5) {
      ENGINE_ERROR("Copying level %d face %d of texture %d to level %d face %d of texture %d is not possible",
                   sourceMip, sourceElement, source, destinationMip, destinationElement, destination);
      return;
    }
    // The element selects a face only on cube textures. For the other types it is replaced by 0.
    const uint32_t face = from->native->GetType() == D3DRTYPE_CUBETEXTURE ? static_cast<uint32_t>(sourceElement) : 0;
    CopyManagedLevel(from->native, to->native, face, static_cast<uint32_t>(sourceMip), fromDesc.Format,
                     fromDesc.Height);
    return;
  }
  if (fromDesc.Pool == D3DPOOL_DEFAULT && toDesc.Pool == D3DPOOL_DEFAULT) return;
  ENGINE_ERROR("Copying texture %d to texture %d: pools %u and %u cannot be copied between", source, destination,
               fromDesc.Pool, toDesc.Pool);
}

void D3D9RenderDevice::CopyTextureRect(TextureId source, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       TextureId destination, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) {
  D3D9TextureRecord *from = nullptr, *to = nullptr;
  D3DSURFACE_DESC fromDesc{}, toDesc{};
  lastCopyCompatible = CompatibleTextures(source, destination, &from, &to, &fromDesc, &toDesc);
}
