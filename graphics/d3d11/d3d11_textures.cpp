/*
 * Creates, fills, updates, binds and deletes the Direct3D 11 textures behind texture ids. An
 * upload checks the shape of its data, plans the format, and then either hands the data to the
 * texture's creation or sends each mip through a staging texture that converts it; volumes use
 * UpdateSubresource instead. An id leads through TextureHandleMap to a pooled record that owns the
 * COM references and the sampling key. D3D11ResourceTable caches samplers and remembers what is
 * bound per stage, and that memory has to agree with the context. Uploaded bytes are counted to
 * flush the context from time to time.
 */
#include "graphics/d3d11/d3d11_textures.h"

#include <cfloat>
#include <cstring>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_surfaces.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/pixel_decoding.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// Buffers under this tag are freed by the function that allocates them.
constexpr MemoryTag kMemoryTagTemporary = kMemoryTagThreadTemp;
// Bytes since the last flush or reset. It is a plain counter without a lock, so uploads must come
// from one thread at a time.
uint64_t g_uploadedBytes = 0;

// The factor of the alpha scaling that colour data of upload mode 2 passes.
constexpr int32_t kAlphaScaleFactor = 5;

// Bytes per 4x4 block: 8 for formats 10, 26 and 28, else 16. The result means something only for
// block formats, so callers test IsD3D11BlockFormat first.
uint32_t BlockBytes(int32_t format) { return format == 10 || format == 26 || format == 28 ? 8u : 16u; }

// Stops at 1: a size of 5 gives 5, 2, 1, 1.
int32_t MipSize(int32_t size, int32_t mip) { return size >> mip > 0 ? size >> mip : 1; }

// Formats whose data goes into the texture as it is stored.
bool IsDirectUpload(int32_t format, DXGI_FORMAT dxgi, bool decompress) {
  // Data that is decoded first does not have the texture's layout, so it has to take the staging
  // path.
  if (decompress) return false;
  if (IsD3D11BlockFormat(format)) return true;
  const auto engine = static_cast<TextureFormat>(format);
  if (IsHalfFloatFormat(engine) || IsFloatFormat(engine)) return true;
  // The texture's format counts as well as the data's: RGBA32 data for an sRGB texture does not
  // match and goes through staging.
  return (format == kPixelFormatAlpha8 && dxgi == DXGI_FORMAT_A8_UNORM) ||
         (format == kPixelFormatRGBA32 && dxgi == DXGI_FORMAT_R8G8B8A8_UNORM);
}

// What the creation of every upload shares.
struct UploadPlan {
  int32_t format;  // the format the texture is created in
  // The blocks are decoded on the CPU into format before they are written.
  bool decompress;
  // Either 2, when the pixels must be decoded here, or 0.
  int32_t uploadMode;
  DXGI_FORMAT dxgi;    // the texture's format
  DXGI_FORMAT linear;  // the linear column (staging textures)
  // Stays false until a format has been found; callers upload nothing otherwise.
  bool valid;
};

// Chooses the format the texture gets and the work its pixels need. Without decide, as for
// volumes, the given format is kept and neither block decoding nor mode 2 is considered.
UploadPlan PlanUpload(TextureId texture, int32_t format, int32_t uploadMode, int32_t colorSpace, bool decide) {
  UploadPlan plan{format, false, 0, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, false};
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  if (decide) {
    // Mode 2 survives only where the capabilities do not cover it, since only then must the CPU
    // change the pixels.
    plan.uploadMode = uploadMode == 2 && !SupportsUploadMode2(caps) ? 2 : 0;
    const bool compressed = IsCompressedTextureFormat(static_cast<TextureFormat>(format));
    const bool unsupported = format >= 0 && format < kTextureFormatCount && caps.textureFormatSupported[format] == 0;
    // Blocks are decoded when the device cannot sample them, or when mode 2 has to alter single
    // pixels, which is not possible inside a block.
    plan.decompress = compressed && (unsupported || plan.uploadMode == 2);
    if (plan.decompress) {
      if (!IsSoftwareDecodableFormat(static_cast<TextureFormat>(format))) {
        ENGINE_ERROR("Texture %d: format %d cannot be decoded for Direct3D 11", texture, format);
        return plan;
      }
      // BC6H holds values above 1, which half floats keep; without support for those it drops to 8
      // bits per channel.
      plan.format = format == kPixelFormatBC6H && caps.textureFormatSupported[kPixelFormatRGBAHalf] != 0
                        ? kPixelFormatRGBAHalf
                        : kPixelFormatRGBA32;
    }
  }
  const D3D11TextureFormatRow row = GetTextureFormatRow(plan.format);
  plan.dxgi = colorSpace == 1 ? row.srgb : row.linear;
  // The staging texture uses the linear format even for an sRGB texture. Both belong to one format
  // family, so the copy moves the bits unchanged.
  plan.linear = row.linear;
  if (plan.dxgi == DXGI_FORMAT_UNKNOWN) {
    ENGINE_ERROR("Texture %d: format %d has no Direct3D 11 format", texture, plan.format);
    return plan;
  }
  plan.valid = true;
  return plan;
}

// Refuses a format outside the table, a bad size or chain, and data shorter than the chain needs.
bool CheckUploadShape(TextureId texture, int32_t format, int32_t width, int32_t height, int32_t mipCount,
                      int64_t slices, int64_t sliceBytes, int64_t dataSize, const void* pixels, uint64_t* chainBytes) {
  // Checked first because the format is used below to work out sizes.
  if (format < 0 || format >= kTextureFormatCount) {
    ENGINE_ERROR("Texture %d: format %d is outside 0 to 61 (%lld bytes given)", texture, format,
                 static_cast<long long>(dataSize));
    return false;
  }
  // 16384 is the Direct3D 11 limit for a 2D side, and a chain longer than the full one for this
  // size is refused.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || mipCount < 1 ||
      mipCount > CalculateMipCount(width, height, 1) || slices <= 0) {
    ENGINE_ERROR("Texture %d: size %dx%d with %d mips and %lld slices cannot be uploaded", texture, width, height,
                 mipCount, static_cast<long long>(slices));
    return false;
  }
  // Bytes of one slice with its mips: 8x8 in RGBA32 with 4 mips takes 256 + 64 + 16 + 4 = 340.
  uint64_t chain = 0;
  for (int32_t mip = 0; mip < mipCount; ++mip)
    chain += GetD3D11MipBytes(format, MipSize(width, mip), MipSize(height, mip));
  *chainBytes = chain;
  // A stride of 0 means the slices are packed without gaps.
  const uint64_t perSlice = sliceBytes > 0 ? static_cast<uint64_t>(sliceBytes) : chain;
  // The last slice needs only its chain, not the padding after it: 6 faces of 340 bytes at a
  // stride of 400 need 5 * 400 + 340 = 2340.
  const uint64_t needed = perSlice * static_cast<uint64_t>(slices - 1) + chain;
  // A stride shorter than the chain would make slices overlap. The sign of dataSize is tested
  // before the cast, which would turn a negative value into a huge one.
  if (chain == 0 || pixels == nullptr || dataSize < 0 || perSlice < chain || static_cast<uint64_t>(dataSize) < needed) {
    ENGINE_ERROR("Texture %d: %lld bytes of data for format %d, %dx%d, %d mips, where %llu are needed", texture,
                 static_cast<long long>(dataSize), format, width, height, mipCount,
                 static_cast<unsigned long long>(needed));
    return false;
  }
  return true;
}

// Writes one mip's pixels into a staging texture and copies it into the destination subresource.
void UploadMipThroughStaging(const uint8_t* pixels, int32_t format, int32_t width, int32_t height, bool decompress,
                             ID3D11Resource* destination, DXGI_FORMAT linear, DXGI_FORMAT dxgi, int32_t uploadMode,
                             uint32_t subresource, int32_t decodedFormat) {
  // Failures on this path are at most logged, and the function returns nothing, so the caller goes
  // on with the next mip.
  ID3D11Device* device = GetD3D11Device();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (device == nullptr || context == nullptr) return;
  // Decoded blocks are written as plain pixels, so the block rules no longer apply to them.
  const bool block = IsD3D11BlockFormat(format) && !decompress;
  int32_t stagingWidth = width;
  int32_t stagingHeight = height;
  uint32_t stagingMips = 1;
  // The top level of a block-compressed texture must be made of whole blocks, so a small mip is
  // written as the last mip of a larger texture. For 2x1 the size grows to 4x2 and then 8x4,
  // giving 3 mips, and mip 2 is 2x1 again.
  if (block) {
    while (stagingWidth < 4 || stagingHeight < 4) {
      stagingWidth *= 2;
      stagingHeight *= 2;
      ++stagingMips;
    }
  } else if (decompress) {
    // Decoded mips are enlarged to at least 4x4 without extra mips; the box at the copy cuts the
    // real size out.
    stagingWidth = stagingWidth < 4 ? 4 : stagingWidth;
    stagingHeight = stagingHeight < 4 ? 4 : stagingHeight;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<uint32_t>(stagingWidth);
  desc.Height = static_cast<uint32_t>(stagingHeight);
  desc.MipLevels = stagingMips;
  desc.ArraySize = 1;
  desc.Format = linear;
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ID3D11Texture2D* staging = nullptr;
  HRESULT result = device->CreateTexture2D(&desc, nullptr, &staging);
  if (!Succeeded(result) || staging == nullptr) {
    LogFormatted("Creating a %dx%d staging texture failed (0x%08x)\n", stagingWidth, stagingHeight,
                 static_cast<uint32_t>(result));
    return;
  }
  // With a single array slice the mip number is also the subresource index.
  const uint32_t last = stagingMips - 1;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  result = context->Map(staging, last, D3D11_MAP_WRITE, 0, &mapped);
  if (!Succeeded(result) || mapped.pData == nullptr) {
    LogFormatted("Mapping a staging texture failed (0x%08x)\n", static_cast<uint32_t>(result));
    staging->Release();
    return;
  }
  auto* target = static_cast<uint8_t*>(mapped.pData);
  const auto engine = static_cast<TextureFormat>(format);
  if (decompress) {
    // Decoded into an image of whole blocks, then its first rows copied.
    const int32_t decodedWidth = (width + 3) & ~3;
    // The decoder writes whole blocks, so a 5x3 mip needs room for 8x4 pixels.
    const int32_t decodedHeight = (height + 3) & ~3;
    const int32_t pixelBytes = decodedFormat == kPixelFormatRGBAHalf ? 8 : 4;
    const size_t bytes = static_cast<size_t>(decodedWidth) * decodedHeight * pixelBytes;
    auto* decoded = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagTemporary));
    if (decoded != nullptr) {
      if (DecompressBlockImage(engine, static_cast<TextureFormat>(decodedFormat), width, height, pixels, decodedWidth,
                               decoded)) {
        // The decoding works on 8-bit RGBA, so half-float output is left as it is.
        if (uploadMode == 2 && pixelBytes == 4) {
          DecodeRGBMPixels(width, height, decoded, decodedWidth * 4, kPixelFormatRGBA32, kAlphaScaleFactor);
        }
        const uint32_t rowBytes = static_cast<uint32_t>(width * pixelBytes);
        // Copied row by row because the two row lengths differ: the decoded image is padded to
        // whole blocks and the mapped one to the driver's pitch. Only width pixels of each row are
        // taken.
        for (int32_t y = 0; y < height; ++y) {
          memcpy(target + static_cast<size_t>(y) * mapped.RowPitch,
                 decoded + static_cast<size_t>(y) * decodedWidth * pixelBytes, rowBytes);
        }
      }
      ENGINE_FREE(decoded, kMemoryTagTemporary);
    }
  } else if (format == kPixelFormatR16 && linear == DXGI_FORMAT_R8G8B8A8_UNORM) {
    // Where the table gives R16 an RGBA8 texture, each 2-byte pixel is widened to 4 bytes.
    ConvertPixelsToRGBA8(pixels, target, width, height, static_cast<int32_t>(mapped.RowPitch),
                         static_cast<TextureFormat>(format));
  } else if (block || IsHalfFloatFormat(engine) || IsFloatFormat(engine) || format == kPixelFormatR16 ||
             format == kPixelFormatPackedGRGB) {
    // The source rows are packed tightly in the data's own format.
    const uint32_t rowBytes = GetD3D11RowPitch(format, width);
    // For blocks a row covers four pixel rows: a height of 10 gives 3.
    const int32_t rows = block ? (height + 3) / 4 : height;
    // A single copy works only when the driver's pitch equals the packed row; otherwise the
    // padding would shift each following row.
    if (rowBytes == mapped.RowPitch) {
      memcpy(target, pixels, static_cast<size_t>(rowBytes) * rows);
    } else {
      for (int32_t row = 0; row < rows; ++row) {
        memcpy(target + static_cast<size_t>(row) * mapped.RowPitch, pixels + static_cast<size_t>(row) * rowBytes,
               rowBytes);
      }
    }
  } else if (format == kPixelFormatARGB32 && linear == DXGI_FORMAT_R8G8B8A8_UNORM && uploadMode != 2) {
    // The common 32-bit order change, a rotation of each pixel word.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
      uint8_t* out = target + static_cast<size_t>(y) * mapped.RowPitch;
      for (int32_t x = 0; x < width; ++x) {
        uint32_t word;
        // Goes through memcpy because the source bytes need not be aligned for a 32-bit read.
        memcpy(&word, in + x * 4, 4);
        // On a little-endian machine the bytes A R G B = 11 22 33 44 read as 0x44332211; the
        // rotation gives 0x11443322, stored as 22 33 44 11, which is R G B A.
        word = (word >> 8) | (word << 24);
        memcpy(out + x * 4, &word, 4);
      }
    }
  } else {
    // The blit converts to the staging texture's channel order. For other linear formats source
    // and destination formats are the same, so the blit only has to move rows.
    const TextureFormat destinationFormat = linear == DXGI_FORMAT_R8G8B8A8_UNORM   ? kPixelFormatRGBA32
                                            : linear == DXGI_FORMAT_B8G8R8A8_UNORM ? kPixelFormatBGRA32
                                                                                   : engine;
    ImageView source;
    // The cast only satisfies the view's type; the source image is read, not written.
    source.Init(width, height, GetRowBytes(width, engine), engine, const_cast<uint8_t*>(pixels));
    ImageView destination;
    destination.Init(width, height, static_cast<int32_t>(mapped.RowPitch), destinationFormat, target);
    if (uploadMode != 2) {
      destination.BlitFrom(source, 0);
    } else if (destinationFormat == kPixelFormatRGBA32) {
      // Converted first, then decoded in place, because the decoding expects RGBA32.
      destination.BlitFrom(source, 0);
      DecodeRGBMPixels(width, height, target, static_cast<int32_t>(mapped.RowPitch), kPixelFormatRGBA32,
                       kAlphaScaleFactor);
    } else {
      // A destination in another order goes through a temporary RGBA32 image: convert, decode,
      // convert again.
      ImageView rgba;
      if (rgba.Allocate(width, height, kPixelFormatRGBA32)) {
        rgba.BlitFrom(source, 0);
        DecodeRGBMPixels(width, height, rgba.pixels, rgba.rowBytes, kPixelFormatRGBA32, kAlphaScaleFactor);
        destination.BlitFrom(rgba, 0);
        rgba.Free();
      }
    }
  }
  // A mapped resource cannot be the source of a copy, so the unmap has to come first.
  context->Unmap(staging, last);
  const D3D11_BOX box{0, 0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  // Only decoded mips need the box, for example 2x2 out of a 4x4 staging texture. In the other
  // cases the chosen staging mip has exactly the size of the destination, and a null box copies it
  // whole.
  context->CopySubresourceRegion(destination, subresource, 0, 0, 0, staging, last, decompress ? &box : nullptr);
  (void)dxgi;
  // Counted by the size of the data given, not by the size after decoding.
  TrackUploadBytes(GetD3D11MipBytes(format, width, height));
  // The runtime keeps the texture alive until the queued copy has run, so the reference can go
  // now.
  staging->Release();
}

// The texture kinds the slice uploads create.
enum class UploadKind { Texture2D, Cube, Array, CubeArray };

// Creates (or reuses) the texture of an upload and fills it: sliceCount slices (faces, elements),
// each sliceBytes apart in pixels, each with mipCount mips from firstMip of the data's chain.
void UploadSlices(UploadKind kind, TextureId texture, const uint8_t* pixels, uint64_t sliceBytes, int32_t sliceCount,
                  int32_t width, int32_t height, int32_t format, int32_t mipCount, int32_t firstMip,
                  const UploadPlan& plan) {
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return;
  // Mips are counted from firstMip: the texture's mip 0 is the data's mip firstMip.
  const int32_t mips = mipCount - firstMip;
  // Bytes of the dropped top mips, added at the start of each slice. For 8x8 RGBA32 with firstMip
  // 1 it is 256, and the texture starts at 4x4.
  uint64_t skipped = 0;
  for (int32_t mip = 0; mip < firstMip; ++mip)
    skipped += GetD3D11MipBytes(format, MipSize(width, mip), MipSize(height, mip));
  const int32_t topWidth = MipSize(width, firstMip);
  const int32_t topHeight = MipSize(height, firstMip);
  // A texture that already exists is refilled and not created again. Its size, mips and format are
  // not compared with the upload, so they have to fit.
  D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  const bool direct = IsDirectUpload(format, plan.dxgi, plan.decompress);
  bool uploaded = false;
  if (record == nullptr || record->texture == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<uint32_t>(topWidth);
    desc.Height = static_cast<uint32_t>(topHeight);
    // The chain length is given explicitly; 0 would make Direct3D allocate a full chain.
    desc.MipLevels = static_cast<uint32_t>(mips);
    desc.ArraySize = static_cast<uint32_t>(sliceCount);
    desc.Format = plan.dxgi;
    desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (kind == UploadKind::Cube || kind == UploadKind::CubeArray) desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    const size_t entries = static_cast<size_t>(sliceCount) * static_cast<size_t>(mips);
    D3D11_SUBRESOURCE_DATA* initial = nullptr;
    if (direct) {
      // One entry per subresource. Direct3D reads the array by position, so slices form the outer
      // order and mips the inner one.
      initial = static_cast<D3D11_SUBRESOURCE_DATA*>(
          ENGINE_ALLOCATE(entries * sizeof(D3D11_SUBRESOURCE_DATA), kMemoryTagTemporary));
      if (initial == nullptr) return;
      for (int32_t slice = 0; slice < sliceCount; ++slice) {
        const uint8_t* cursor = pixels + sliceBytes * static_cast<uint64_t>(slice) + skipped;
        for (int32_t mip = firstMip; mip < mipCount; ++mip) {
          D3D11_SUBRESOURCE_DATA& entry = initial[static_cast<size_t>(slice) * mips + (mip - firstMip)];
          // The entry points into the caller's pixels without a copy, which is enough because
          // CreateTexture2D reads them before it returns. The last value, the depth pitch, has no
          // meaning for 2D textures.
          entry = D3D11_SUBRESOURCE_DATA{cursor, GetD3D11RowPitch(format, MipSize(width, mip)), 0};
          cursor += GetD3D11MipBytes(format, MipSize(width, mip), MipSize(height, mip));
        }
      }
    }
    ID3D11Texture2D* created = nullptr;
    // Without initial data the texture starts with undefined contents and is filled by the loop at
    // the end.
    HRESULT result = device->CreateTexture2D(&desc, initial, &created);
    // Freed before the result is examined, so the failure path needs no release of its own.
    if (initial != nullptr) ENGINE_FREE(initial, kMemoryTagTemporary);
    if (!Succeeded(result) || created == nullptr) {
      ENGINE_ERROR("Texture %d: creating %dx%d format %d failed (0x%08x)", texture, topWidth, topHeight, format,
                   static_cast<uint32_t>(result));
      return;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = plan.dxgi;
    view.ViewDimension = kind == UploadKind::Texture2D ? D3D11_SRV_DIMENSION_TEXTURE2D
                         : kind == UploadKind::Cube    ? D3D11_SRV_DIMENSION_TEXTURECUBE
                         : kind == UploadKind::Array   ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY
                                                       : D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
    view.Range = D3D11_VIEW_RANGE{0, static_cast<uint32_t>(mips), 0, static_cast<uint32_t>(sliceCount)};
    ID3D11ShaderResourceView* shaderView = nullptr;
    result = device->CreateShaderResourceView(created, &view, &shaderView);
    if (!Succeeded(result) || shaderView == nullptr) {
      ENGINE_ERROR("Texture %d: creating the view of %dx%d format %d failed (0x%08x)", texture, topWidth, topHeight,
                   format, static_cast<uint32_t>(result));
      // No record exists yet, so the new texture has to be released here.
      created->Release();
      return;
    }
    SetDebugObjectName(created, FormatString("Texture %d", texture).CStr());
    SetDebugObjectName(shaderView, FormatString("Texture %d view", texture).CStr());
    // From here the record owns both references. Without a record they are still held here, and
    // both are released.
    record = RegisterDeviceTexture(texture, created, shaderView, nullptr, plan.dxgi, false);
    if (record == nullptr) {
      shaderView->Release();
      created->Release();
      return;
    }
    // Only data passed at creation counts as uploaded; a new texture that needs conversion still
    // goes through the loop below.
    uploaded = direct;
    if (direct) TrackUploadBytes(sliceBytes * static_cast<uint64_t>(sliceCount));
  }
  if (uploaded) return;
  for (int32_t slice = 0; slice < sliceCount; ++slice) {
    const uint8_t* cursor = pixels + sliceBytes * static_cast<uint64_t>(slice) + skipped;
    for (int32_t mip = firstMip; mip < mipCount; ++mip) {
      // Direct3D numbers the mips of slice 0 first, then those of slice 1: with 3 mips, mip 1 of
      // slice 2 is 2 * 3 + 1 = 7.
      const uint32_t subresource = static_cast<uint32_t>(slice * mips + (mip - firstMip));
      UploadMipThroughStaging(cursor, format, MipSize(width, mip), MipSize(height, mip), plan.decompress,
                              record->texture, plan.linear, plan.dxgi, plan.uploadMode, subresource, plan.format);
      // Advances by the size in the source format, whatever format the mip was decoded into.
      cursor += GetD3D11MipBytes(format, MipSize(width, mip), MipSize(height, mip));
    }
  }
}

}  // namespace

// Stores the entry as it is and takes no references of its own; an entry already under this id is
// overwritten.
void D3D11ResourceTable::AddComputeBuffer(int32_t id, const D3D11ComputeBufferEntry& entry) {
  computeBuffers[id] = entry;
}
// Null for an unknown id. The pointer leads into the table and is valid only until the entry is
// removed.
const D3D11ComputeBufferEntry* D3D11ResourceTable::FindComputeBuffer(int32_t id) const {
  const auto found = computeBuffers.find(id);
  return found != computeBuffers.end() ? &found->second : nullptr;
}
// Only forgets the entry. Its buffer and views are not released here, so the caller has to take
// care of them.
void D3D11ResourceTable::RemoveComputeBuffer(int32_t id) { computeBuffers.erase(id); }

// Drops what the table owns: the cached samplers and the compute buffers with their views.
// Textures are not among them; they live in the texture records and go through D3D11DeleteTexture.
void D3D11ResourceTable::ReleaseAll() {
  for (auto& entry : samplers) entry.second->Release();
  samplers.clear();
  // These pointers only repeat ones from the cache. Left in place they would dangle, and a new
  // sampler at the same address would be taken for one already bound.
  for (auto& stage : remembered) {
    for (ID3D11SamplerState*& sampler : stage) sampler = nullptr;
  }
  for (auto& entry : computeBuffers) {
    ReleaseAndClear(entry.second.accessView);
    ReleaseAndClear(entry.second.shaderView);
    ReleaseAndClear(entry.second.buffer);
  }
  computeBuffers.clear();
}

// Formats 10 to 12 and 24 to 29 are stored in 4x4 blocks.
bool IsD3D11BlockFormat(int32_t format) { return (format >= 10 && format <= 12) || (format >= 24 && format <= 29); }

// Bytes of one packed mip, 0 for an empty size. A partial block counts as a whole one: 5x5 in
// format 10 takes 2 * 2 blocks of 8 bytes, 32 in all. The product is formed in 64 bits so that
// large sizes do not overflow.
uint64_t GetD3D11MipBytes(int32_t format, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  if (IsD3D11BlockFormat(format)) {
    return static_cast<uint64_t>((width + 3) / 4) * static_cast<uint64_t>((height + 3) / 4) * BlockBytes(format);
  }
  return static_cast<uint64_t>(GetBytesPerPixel(static_cast<TextureFormat>(format))) * static_cast<uint64_t>(width) *
         static_cast<uint64_t>(height);
}

// Distance between packed rows of the source data. For block formats it is a row of blocks: a
// width of 10 at 16 bytes per block gives 3 * 16 = 48.
uint32_t GetD3D11RowPitch(int32_t format, int32_t width) {
  if (IsD3D11BlockFormat(format)) return static_cast<uint32_t>((width + 3) / 4) * BlockBytes(format);
  return static_cast<uint32_t>(GetBytesPerPixel(static_cast<TextureFormat>(format)) * width);
}

// Callers take null to mean that the id has no Direct3D 11 texture yet.
D3D11TextureRecord* FindD3D11TextureRecord(TextureId texture) {
  return static_cast<D3D11TextureRecord*>(TextureHandleMap::Find(texture));
}

// Takes over the given references without adding to them. When it returns null nothing has been
// taken, and the caller must release them.
D3D11TextureRecord* RegisterDeviceTexture(TextureId texture, ID3D11Resource* resource,
                                          ID3D11ShaderResourceView* shaderView, ID3D11UnorderedAccessView* accessView,
                                          DXGI_FORMAT format, bool shadow) {
  D3D11TextureRecord* record = GetD3D11TextureRecordPool().Allocate();
  if (record == nullptr) return nullptr;
  record->texture = resource;
  record->shaderView = shaderView;
  record->accessView = accessView;
  record->format = format;
  // The sampling until D3D11SetTextureSampling sets another: no mip bias, bilinear, repeat,
  // anisotropy 1, and comparison only for shadow textures.
  record->sampling = D3D11SamplingKey{0.0f, 1, 0, 1, static_cast<uint8_t>(shadow ? kSamplingComparison : 0)};
  if (!TextureHandleMap::Set(texture, record)) {
    // Without an entry in the map nothing could find the record again, so it goes back to the
    // pool.
    GetD3D11TextureRecordPool().Release(record);
    return nullptr;
  }
  return record;
}

// Puts a texture created elsewhere under an id. The record gets references of its own, so the
// caller keeps the one it came with.
bool RegisterNativeTexture(TextureId texture, ID3D11ShaderResourceView* view) {
  if (view == nullptr) return false;
  ID3D11Resource* resource = nullptr;
  // GetResource adds a reference, which becomes the record's; each failure below has to release
  // it.
  view->GetResource(&resource);
  if (resource == nullptr) return false;
  void* queried = nullptr;
  // The query proves that the resource is a 2D texture and gives access to its format. It adds a
  // second reference, dropped once the description is read.
  if (!Succeeded(resource->QueryInterface(IID_ID3D11Texture2D, &queried))) {
    resource->Release();
    ENGINE_ERROR("Texture %d: the native view is not of a 2D texture", texture);
    return false;
  }
  auto* texture2D = static_cast<ID3D11Texture2D*>(queried);
  D3D11_TEXTURE2D_DESC desc{};
  texture2D->GetDesc(&desc);
  texture2D->Release();
  // Taken before the old view is released: if the same view is registered again, its count could
  // otherwise reach zero in between.
  view->AddRef();
  // An id that already has a record keeps it, with its sampling key; only the texture and the view
  // are exchanged.
  if (D3D11TextureRecord* record = FindD3D11TextureRecord(texture)) {
    ReleaseAndClear(record->shaderView);
    ReleaseAndClear(record->texture);
    record->texture = resource;
    record->shaderView = view;
    return true;
  }
  // Undoes both references when no record could be made.
  if (RegisterDeviceTexture(texture, resource, view, nullptr, desc.Format, false) == nullptr) {
    view->Release();
    resource->Release();
    return false;
  }
  return true;
}

void D3D11UploadTexture2D(TextureId texture, const void* pixels, int64_t dataSize, int32_t width, int32_t height,
                          int32_t format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace) {
  uint64_t chain = 0;
  // The stride of 0 makes the check work out the chain, which then serves as the size of the
  // single slice.
  if (!CheckUploadShape(texture, format, width, height, mipCount, 1, 0, dataSize, pixels, &chain)) return;
  const UploadPlan plan = PlanUpload(texture, format, uploadMode, colorSpace, true);
  if (!plan.valid) return;
  UploadSlices(UploadKind::Texture2D, texture, static_cast<const uint8_t*>(pixels), chain, 1, width, height, format,
               mipCount, 0, plan);
}

// The six faces follow each other faceDataSize bytes apart, each with its own mip chain.
void D3D11UploadTextureCube(TextureId texture, const void* pixels, int64_t faceDataSize, int64_t dataSize, int32_t size,
                            int32_t format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace) {
  uint64_t chain = 0;
  if (!CheckUploadShape(texture, format, size, size, mipCount, 6, faceDataSize, dataSize, pixels, &chain)) return;
  const UploadPlan plan = PlanUpload(texture, format, uploadMode, colorSpace, true);
  if (!plan.valid) return;
  const int32_t limit = GetGraphicsCapabilities()->maxCubeMapSize;
  // Top mips larger than the device's cube limit are left out: a 2048 cube under a limit of 512
  // skips 2048 and 1024 and starts at mip 2.
  int32_t firstMip = 0;
  while (firstMip < mipCount && MipSize(size, firstMip) > limit) ++firstMip;
  // Even the smallest mip given is too large, so there is nothing to create.
  if (firstMip == mipCount) {
    ENGINE_ERROR("Texture %d: every mip of the %d cube exceeds the largest cube size %d", texture, size, limit);
    return;
  }
  UploadSlices(UploadKind::Cube, texture, static_cast<const uint8_t*>(pixels), static_cast<uint64_t>(faceDataSize), 6,
               size, size, format, mipCount, firstMip, plan);
}

void D3D11UploadTexture2DArray(TextureId texture, const void* pixels, int64_t sliceDataSize, int32_t width,
                               int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount, int32_t uploadMode,
                               int32_t colorSpace) {
  uint64_t chain = 0;
  // No total is passed in, so it is worked out from the stride. A slice count of zero or less
  // gives 0 and is refused by the check.
  const int64_t total = sliceDataSize * (sliceCount > 0 ? sliceCount : 0);
  if (!CheckUploadShape(texture, format, width, height, mipCount, sliceCount, sliceDataSize, total, pixels, &chain)) {
    return;
  }
  const UploadPlan plan = PlanUpload(texture, format, uploadMode, colorSpace, true);
  if (!plan.valid) return;
  UploadSlices(UploadKind::Array, texture, static_cast<const uint8_t*>(pixels), static_cast<uint64_t>(sliceDataSize),
               sliceCount, width, height, format, mipCount, 0, plan);
}

void D3D11UploadTextureCubeArray(TextureId texture, const void* pixels, int64_t faceDataSize, int32_t size,
                                 int32_t cubeCount, int32_t format, int32_t mipCount, int32_t uploadMode,
                                 int32_t colorSpace) {
  uint64_t chain = 0;
  // Each cube takes six slices, so 2 cubes make 12; the product is formed in 64 bits before the
  // check. Unlike a single cube, the chain is used from its first mip.
  const int64_t faces = static_cast<int64_t>(cubeCount) * 6;
  if (!CheckUploadShape(texture, format, size, size, mipCount, faces, faceDataSize, faceDataSize * faces, pixels,
                        &chain)) {
    return;
  }
  const UploadPlan plan = PlanUpload(texture, format, uploadMode, colorSpace, true);
  if (!plan.valid) return;
  UploadSlices(UploadKind::CubeArray, texture, static_cast<const uint8_t*>(pixels), static_cast<uint64_t>(faceDataSize),
               static_cast<int32_t>(faces), size, size, format, mipCount, 0, plan);
}

// Volumes are written with UpdateSubresource and not through staging textures, and block formats
// are refused.
void D3D11UploadTexture3D(TextureId texture, const void* pixels, int64_t dataSize, int32_t width, int32_t height,
                          int32_t depth, int32_t format, int32_t mipCount) {
  ID3D11Device* device = GetD3D11Device();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (device == nullptr || context == nullptr) return;
  // At feature levels that fail this test a volume gets only its top mip.
  if (!IsD3D11Level10(GetD3D11FeatureLevelIndex())) mipCount = mipCount > 1 ? 1 : mipCount;
  uint64_t chain = 0;
  // The shared check knows nothing of depth, so it is given the largest possible data size and
  // tests only format, size, mips and pointer; the real size is tested below. 2048 is the Direct3D
  // 11 limit for a volume's depth.
  if (depth <= 0 || depth > 2048 || IsD3D11BlockFormat(format) ||
      !CheckUploadShape(texture, format, width, height, mipCount, 1, 0, INT64_MAX, pixels, &chain)) {
    // The shared check reports its own failures, so only the conditions tested here need a
    // message.
    if (depth <= 0 || depth > 2048 || IsD3D11BlockFormat(format)) {
      ENGINE_ERROR("Texture %d: a volume of depth %d in format %d cannot be uploaded", texture, depth, format);
    }
    return;
  }
  // The depth halves along with the other sides: 4x4x4 in RGBA32 with 3 mips takes 256 + 32 + 4 =
  // 292 bytes.
  uint64_t volume = 0;
  for (int32_t mip = 0; mip < mipCount; ++mip) {
    volume += GetD3D11MipBytes(format, MipSize(width, mip), MipSize(height, mip)) *
              static_cast<uint64_t>(MipSize(depth, mip));
  }
  if (dataSize < 0 || static_cast<uint64_t>(dataSize) < volume) {
    ENGINE_ERROR("Texture %d: %lld bytes of data for a %dx%dx%d volume of format %d, where %llu are needed", texture,
                 static_cast<long long>(dataSize), width, height, depth, format,
                 static_cast<unsigned long long>(volume));
    return;
  }
  // Planned with colour space 0 and no decision, so a volume is linear and keeps its format.
  const UploadPlan plan = PlanUpload(texture, format, 0, 0, false);
  if (!plan.valid) return;
  D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  if (record == nullptr || record->texture == nullptr) {
    D3D11_TEXTURE3D_DESC desc{static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height),
                              static_cast<uint32_t>(depth),
                              static_cast<uint32_t>(mipCount),
                              plan.dxgi,
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              0};
    ID3D11Texture3D* created = nullptr;
    HRESULT result = device->CreateTexture3D(&desc, nullptr, &created);
    if (!Succeeded(result) || created == nullptr) {
      LogFormatted("Texture %d: creating a %dx%dx%d volume of format %d failed (0x%08x)\n", texture, width, height,
                   depth, format, static_cast<uint32_t>(result));
      return;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{plan.dxgi, D3D11_SRV_DIMENSION_TEXTURE3D,
                                         D3D11_VIEW_RANGE{0, static_cast<uint32_t>(mipCount), 0, 1}, 0};
    ID3D11ShaderResourceView* shaderView = nullptr;
    result = device->CreateShaderResourceView(created, &view, &shaderView);
    if (!Succeeded(result) || shaderView == nullptr) {
      LogFormatted("Texture %d: creating the volume view failed (0x%08x)\n", texture, static_cast<uint32_t>(result));
      created->Release();
      return;
    }
    SetDebugObjectName(created, FormatString("Volume %d", texture).CStr());
    SetDebugObjectName(shaderView, FormatString("Volume %d view", texture).CStr());
    record = RegisterDeviceTexture(texture, created, shaderView, nullptr, plan.dxgi, false);
    if (record == nullptr) {
      shaderView->Release();
      created->Release();
      return;
    }
  }
  const auto* cursor = static_cast<const uint8_t*>(pixels);
  // The texture is RGBA8 but the data is not, so each pixel has to be converted to 4 bytes.
  const bool convert = plan.dxgi == DXGI_FORMAT_R8G8B8A8_UNORM && format != kPixelFormatRGBA32;
  for (int32_t mip = 0; mip < mipCount; ++mip) {
    const int32_t w = MipSize(width, mip);
    const int32_t h = MipSize(height, mip);
    const int32_t d = MipSize(depth, mip);
    const uint64_t sliceBytes = GetD3D11MipBytes(format, w, h);
    if (convert) {
      // Room for all depth slices of this mip; UpdateSubresource takes them in one call, one after
      // another.
      const size_t bytes = static_cast<size_t>(w) * h * d * 4;
      auto* rgba = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagTemporary));
      if (rgba == nullptr) return;
      for (int32_t z = 0; z < d; ++z) {
        ConvertPixelsToRGBA8(cursor + sliceBytes * z, rgba + static_cast<size_t>(z) * w * h * 4, w, h, w * 4,
                             static_cast<TextureFormat>(format));
      }
      // The data is copied before the call returns, so the buffer can be freed right after it. The
      // null box covers the whole mip.
      context->UpdateSubresource(record->texture, static_cast<uint32_t>(mip), nullptr, rgba,
                                 static_cast<uint32_t>(w * 4), static_cast<uint32_t>(w * h * 4));
      ENGINE_FREE(rgba, kMemoryTagTemporary);
    } else {
      context->UpdateSubresource(record->texture, static_cast<uint32_t>(mip), nullptr, cursor,
                                 GetD3D11RowPitch(format, w), static_cast<uint32_t>(sliceBytes));
    }
    TrackUploadBytes(sliceBytes * static_cast<uint64_t>(d));
    // Moves by the source size of the whole mip, also when the pixels were converted.
    cursor += sliceBytes * static_cast<uint64_t>(d);
  }
}

// Overwrites a rectangle of one mip in place. An id without a texture is ignored without a
// message; bad arguments or too little data are reported.
void D3D11UpdateTextureRegion(TextureId texture, int32_t mip, const void* pixels, int64_t dataSize, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t format) {
  D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (record == nullptr || record->texture == nullptr || context == nullptr) return;
  if (format < 0 || format >= kTextureFormatCount || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
      x < 0 || y < 0 || mip < 0 || mip > 15) {
    ENGINE_ERROR("Texture %d: a region of %dx%d at (%d, %d) of mip %d in format %d cannot be updated (%lld bytes)",
                 texture, width, height, x, y, mip, format, static_cast<long long>(dataSize));
    return;
  }
  const uint64_t needed = GetD3D11MipBytes(format, width, height);
  if (pixels == nullptr || needed == 0 || dataSize < 0 || static_cast<uint64_t>(dataSize) < needed) {
    ENGINE_ERROR("Texture %d: %lld bytes of data for a %dx%d region of format %d, where %llu are needed", texture,
                 static_cast<long long>(dataSize), width, height, format, static_cast<unsigned long long>(needed));
    return;
  }
  // Right and bottom are exclusive: x 8 with width 4 covers columns 8 to 11. Front 0 and back 1
  // select the only layer of a 2D texture.
  const D3D11_BOX box{static_cast<uint32_t>(x),         static_cast<uint32_t>(y),          0,
                      static_cast<uint32_t>(x + width), static_cast<uint32_t>(y + height), 1};
  // Decided by the texture's real format in the record, since the data may come in another one.
  const bool convert = record->format == DXGI_FORMAT_R8G8B8A8_UNORM && format != kPixelFormatRGBA32 &&
                       IsPixelFormat(static_cast<TextureFormat>(format));
  if (convert) {
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    auto* rgba = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagTemporary));
    if (rgba == nullptr) return;
    ConvertPixelsToRGBA8(static_cast<const uint8_t*>(pixels), rgba, width, height, width * 4,
                         static_cast<TextureFormat>(format));
    context->UpdateSubresource(record->texture, static_cast<uint32_t>(mip), &box, rgba,
                               static_cast<uint32_t>(width * 4), 0);
    ENGINE_FREE(rgba, kMemoryTagTemporary);
  } else {
    context->UpdateSubresource(record->texture, static_cast<uint32_t>(mip), &box, pixels,
                               GetD3D11RowPitch(format, width), 0);
  }
}

// Releases the references, then gives the record back and removes the id. The bindings remembered
// in the table are not touched; UnbindTextureFromStages clears those.
void D3D11DeleteTexture(D3D11ResourceTable&, TextureId texture) {
  D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  if (record == nullptr) return;
  ReleaseAndClear(record->accessView);
  ReleaseAndClear(record->shaderView);
  ReleaseAndClear(record->texture);
  GetD3D11TextureRecordPool().Release(record);
  TextureHandleMap::Remove(texture);
}

// Returns one shared sampler per distinct key. The table owns the reference, so callers must not
// release it. Null means no device or a failed creation; a failure is not cached, so the next call
// tries again.
ID3D11SamplerState* GetSamplerState(D3D11ResourceTable& table, const D3D11SamplingKey& key) {
  uint64_t packed = 0;
  // The key's eight bytes become the map key as they are, for which the size assertion in the
  // header is needed. Keys that differ in a single bit get separate samplers.
  memcpy(&packed, &key, sizeof(key));
  const auto found = table.samplers.find(packed);
  if (found != table.samplers.end()) return found->second;
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return nullptr;
  static constexpr D3D11_FILTER kFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                                               D3D11_FILTER_MIN_MAG_MIP_LINEAR};
  static constexpr D3D11_FILTER kComparisonFilters[3] = {D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
                                                         D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
                                                         D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR};
  static constexpr D3D11_TEXTURE_ADDRESS_MODE kAddress[2] = {D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_CLAMP};
  // A filter outside the tables falls back to point.
  const int32_t filter = key.filter < 3 ? key.filter : 0;
  const int32_t level = GetD3D11FeatureLevelIndex();
  D3D11_SAMPLER_DESC desc{};
  // Comparison comes before anisotropy, and the disabling flag cancels it: flags 0x2 and 0x4
  // together with filter 1 and anisotropy 1 give the plain bilinear filter.
  if ((key.flags & kSamplingComparison) != 0 && (key.flags & kSamplingComparisonDisabled) == 0) {
    desc.Filter = kComparisonFilters[filter];
  } else if (key.anisotropy > 1 && level >= 2) {
    desc.Filter = D3D11_FILTER_ANISOTROPIC;
  } else {
    desc.Filter = kFilters[filter];
  }
  // The key holds a single wrap mode, so all three axes share it; an unknown one means repeat.
  desc.AddressU = desc.AddressV = desc.AddressW = kAddress[key.wrap < 2 ? key.wrap : 0];
  desc.MipLODBias = key.mipBias;
  // 16 is the largest anisotropy Direct3D accepts.
  desc.MaxAnisotropy = key.anisotropy > 16 ? 16 : key.anisotropy;
  // Only the comparison filters use this function.
  desc.ComparisonFunc = IsD3D11Level10(level) ? D3D11_COMPARISON_GREATER : D3D11_COMPARISON_LESS_EQUAL;
  // The range is left open, so the view's mips are the only limit.
  desc.MinLOD = -FLT_MAX;
  desc.MaxLOD = FLT_MAX;
  ID3D11SamplerState* sampler = nullptr;
  if (!Succeeded(device->CreateSamplerState(&desc, &sampler)) || sampler == nullptr) return nullptr;
  SetDebugObjectName(sampler, FormatString("Sampler filter %d wrap %d", key.filter, key.wrap).CStr());
  table.samplers[packed] = sampler;
  return sampler;
}

ID3D11SamplerState* GetBlitSampler(D3D11ResourceTable& table, int32_t mode) {
  // Pairs of filter and wrap: mode 0 is point with clamp, 1 bilinear with clamp, 2 point with
  // repeat, 3 bilinear with repeat. Other modes count as 0.
  static constexpr uint8_t kModes[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  const int32_t index = mode >= 0 && mode < 4 ? mode : 0;
  return GetSamplerState(table, D3D11SamplingKey{0.0f, kModes[index][0], kModes[index][1], 0, 0});
}

// Stages 1 to 5 are vertex, pixel, geometry, hull and domain. Only the context is changed; a
// caller that tracks the slot has to clear its boundTextures entry itself.
void UnbindShaderResource(ID3D11DeviceContext* context, int32_t slot, int32_t stage) {
  // Direct3D 11 has 128 resource slots per stage.
  if (context == nullptr || slot < 0 || slot >= 128) return;
  ID3D11ShaderResourceView* none = nullptr;
  const uint32_t index = static_cast<uint32_t>(slot);
  switch (stage) {
    case 1:
      context->VSSetShaderResources(index, 1, &none);
      break;
    case 2:
      context->PSSetShaderResources(index, 1, &none);
      break;
    case 3:
      context->GSSetShaderResources(index, 1, &none);
      break;
    case 4:
      context->HSSetShaderResources(index, 1, &none);
      break;
    case 5:
      context->DSSetShaderResources(index, 1, &none);
      break;
    default:
      break;
  }
}

// Binds the texture's view and, with a samplerSlot of 0 or more, its sampler. A negative
// samplerSlot leaves the samplers alone. Returns false when nothing usable could be bound.
bool BindTextureToStage(D3D11ResourceTable& table, int32_t stage, int32_t slot, int32_t samplerSlot,
                        TextureId texture) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || stage < 1 || stage >= kD3D11StageCount || slot < 0 || slot >= 128 ||
      samplerSlot >= kD3D11SamplerSlots) {
    // A missing context is passed over silently; only numbers outside the tables are reported.
    if (stage < 1 || stage >= kD3D11StageCount || slot < 0 || slot >= 128 || samplerSlot >= kD3D11SamplerSlots) {
      ENGINE_ERROR("Texture %d: stage %d, slot %d and sampler slot %d are outside the binding tables", texture, stage,
                   slot, samplerSlot);
    }
    return false;
  }
  D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  // A texture cannot be read while it is the colour target, so one bound as target 0 is refused
  // unless it has an access view.
  const bool usable = record != nullptr && record->shaderView != nullptr &&
                      (record->accessView != nullptr || record->texture != GetBoundColorTarget0Texture());
  if (!usable) {
    // The slot is emptied, so the shader does not go on reading the texture bound there before,
    // and the table is brought in line.
    UnbindShaderResource(context, slot, stage);
    table.boundTextures[stage][slot] = 0;
    return false;
  }
  table.boundTextures[stage][slot] = texture;
  const uint32_t index = static_cast<uint32_t>(slot);
  switch (stage) {
    case 1:
      context->VSSetShaderResources(index, 1, &record->shaderView);
      break;
    case 2:
      context->PSSetShaderResources(index, 1, &record->shaderView);
      break;
    case 3:
      context->GSSetShaderResources(index, 1, &record->shaderView);
      break;
    case 4:
      context->HSSetShaderResources(index, 1, &record->shaderView);
      break;
    // The range check above leaves only stage 5 for this branch.
    default:
      context->DSSetShaderResources(index, 1, &record->shaderView);
      break;
  }
  if (samplerSlot >= 0) {
    // Looked up from the record at each binding, so changed sampling takes effect the next time
    // the texture is bound.
    ID3D11SamplerState* sampler = GetSamplerState(table, record->sampling);
    ID3D11SamplerState*& remembered = table.remembered[stage][samplerSlot];
    // The call is skipped when the slot already holds this sampler. That holds only while the
    // memory matches the context, so code that sets samplers by other means must call
    // ClearRememberedSamplers.
    if (sampler != remembered) {
      const uint32_t samplerIndex = static_cast<uint32_t>(samplerSlot);
      switch (stage) {
        case 1:
          context->VSSetSamplers(samplerIndex, 1, &sampler);
          break;
        case 2:
          context->PSSetSamplers(samplerIndex, 1, &sampler);
          break;
        case 3:
          context->GSSetSamplers(samplerIndex, 1, &sampler);
          break;
        case 4:
          context->HSSetSamplers(samplerIndex, 1, &sampler);
          break;
        default:
          context->DSSetSamplers(samplerIndex, 1, &sampler);
          break;
      }
      remembered = sampler;
    }
  }
  return true;
}

// Forgets the samplers without unbinding them, so the next binding of each slot sets its sampler
// again.
void ClearRememberedSamplers(D3D11ResourceTable& table) {
  for (auto& stage : table.remembered) {
    for (ID3D11SamplerState*& sampler : stage) sampler = nullptr;
  }
}

void UnbindTextureFromStages(D3D11ResourceTable& table, TextureId texture) {
  // 0 marks an empty slot in the table, so a search for it would match the empty ones.
  if (texture == 0) return;
  for (int32_t stage = 1; stage < kD3D11StageCount; ++stage) {
    for (int32_t slot = 0; slot < kD3D11ResourceSlots; ++slot) {
      // The search relies on the table alone, so a texture bound past BindTextureToStage is not
      // found.
      if (table.boundTextures[stage][slot] != texture) continue;
      UnbindShaderResource(GetD3D11ImmediateContext(), slot, stage);
      table.boundTextures[stage][slot] = 0;
    }
  }
}

// Starts a new count without a flush.
void ResetTrackedUploadBytes() { g_uploadedBytes = 0; }

// Adds to the count and flushes once it reaches the limit, so that queued copies and their staging
// memory are handed to the GPU and do not pile up. The count starts again at 0 even when there is
// no context to flush.
void TrackUploadBytes(uint64_t bytes) {
  g_uploadedBytes += bytes;
  if (g_uploadedBytes >= kD3D11UploadFlushBytes) {
    if (ID3D11DeviceContext* context = GetD3D11ImmediateContext()) context->Flush();
    g_uploadedBytes = 0;
  }
}

// Changes only the key in the record. A texture that is already bound keeps its old sampler until
// it is bound again.
void D3D11SetTextureSampling(TextureId texture, float mipBias, int32_t filter, int32_t anisotropy, int32_t wrap,
                             bool comparison, bool disableComparison) {
  D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  if (record == nullptr) return;
  record->sampling.mipBias = mipBias;
  record->sampling.filter = static_cast<uint8_t>(filter >= 0 && filter < 3 ? filter : 0);
  record->sampling.wrap = static_cast<uint8_t>(wrap == 1 ? 1 : 0);
  // Limited before it is narrowed to a byte: 300 becomes 16, where a bare cast would give 44.
  record->sampling.anisotropy = static_cast<uint8_t>(anisotropy < 0 ? 0 : anisotropy > 16 ? 16 : anisotropy);
  // Both flags may be set together; GetSamplerState lets the disabling one win.
  record->sampling.flags = static_cast<uint8_t>((comparison ? kSamplingComparison : 0) |
                                                (disableComparison ? kSamplingComparisonDisabled : 0));
}
