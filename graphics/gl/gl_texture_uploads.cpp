// Texture creation and upload operations of the OpenGL device.
#include "graphics/gl/gl_texture_uploads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/device/texture_size_rules.h"

namespace {

constexpr MemoryTag kMemoryTagTemporary = 1;
// How UploadTextureImages turns the caller's pixels into what it uploads: passed on as they are,
// block-decoded, or blitted into another format. The last two go through a temporary buffer.
constexpr int32_t kModeDirect = 0;
constexpr int32_t kModeDecompress = 1;
constexpr int32_t kModeConvert = 2;

// Built on first use, so it does not depend on the order in which static objects are initialised.
std::map<int32_t, GLSparseTexture>& SparseTextures() {
  static std::map<int32_t, GLSparseTexture> map;
  return map;
}

// The range test comes first because the format indexes the support table; format 0 counts as
// unsupported.
bool Supported(const GLApi& api, int32_t format) {
  return format > 0 && format < kTextureFormatCount && api.GetCapabilities().textureFormatSupported[format] != 0;
}

// Rounds up by integer division, for a non-negative value and a positive multiple: 10 to a
// multiple of 4 is 13 / 4 * 4 = 12, and 12 stays 12.
int32_t RoundUp(int32_t value, int32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The component swizzle of a format whose channels OpenGL holds elsewhere.
int32_t SwizzleMode(int32_t format) {
  switch (format) {
    case kPixelFormatAlpha8: return 1;
    case kPixelFormatBGR24: case kPixelFormatBGRA32: return 2;
    case kPixelFormatR16: return 3;
    // 0 stands for no swizzle; UploadTextureImages then makes no swizzle call.
    default: return 0;
  }
}

// The bytes of a full chain of levels of a face.
uint64_t ChainBytes(int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount) {
  // Summed in 64 bits so that large chains do not wrap. At 4 bytes a pixel, a 4 x 4 image of depth
  // 1 with 3 levels needs 64 + 16 + 4 = 84 bytes.
  uint64_t total = 0;
  for (int32_t level = 0; level < mipCount; ++level) {
    total += uint64_t{CalculateImageSize(std::max(width >> level, 1), std::max(height >> level, 1), format)} *
             static_cast<uint64_t>(std::max(depth >> level, 1));
  }
  return total;
}

}  // namespace

// Answers the format itself when no substitute is needed. The upload methods compare the answer
// with their input to decide whether pixels must be converted, so a substitute added here also
// needs a conversion path that can produce it.
int32_t SelectUploadTextureFormat(const GLApi& api, int32_t format) {
  if (TextureNeedsDecompression(format)) {
    // BC6H holds high-range values, so it is decoded to half floats where the context supports
    // them; 8-bit channels are the fallback and the choice for the other block formats.
    return format == kPixelFormatBC6H && Supported(api, kPixelFormatRGBAHalf) ? kPixelFormatRGBAHalf : kPixelFormatRGBA32;
  }
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  switch (format) {
    case kPixelFormatAlpha8:
      // On desktop levels alpha is widened to four channels, except when glBgraSupport is 2: the
      // format is then kept and UploadTextureImages sets a swizzle for it.
      return gl.glBgraSupport != 2 && IsDesktopGLLevel(gl.glLevel) ? kPixelFormatRGBA32 : kPixelFormatAlpha8;
    case kPixelFormatARGB4444: return kPixelFormatRGBA4444;
    case kPixelFormatARGB32: return kPixelFormatRGBA32;
    case kPixelFormatARGBFloat:
      // Tried in order of fidelity: the format itself, the same floats in another channel order,
      // then 8-bit channels.
      if (Supported(api, kPixelFormatARGBFloat)) return kPixelFormatARGBFloat;
      return Supported(api, kPixelFormatRGBAFloat) ? kPixelFormatRGBAFloat : kPixelFormatRGBA32;
    case kPixelFormatBGR24: return kPixelFormatRGB24;
    case kPixelFormatBGRA32: return Supported(api, kPixelFormatBGRA32) ? kPixelFormatBGRA32 : kPixelFormatRGBA32;
    default: return format;
  }
}

// The pointer leads into the map's node. Adding other textures does not move it, but
// ForgetSparseTexture for this id leaves it dangling.
const GLSparseTexture* FindGLSparseTexture(int32_t texture) {
  const auto found = SparseTextures().find(texture);
  return found != SparseTextures().end() ? &found->second : nullptr;
}

// An id without an entry is ignored, so this can be called for textures that were never sparse.
void ForgetSparseTexture(int32_t texture) { SparseTextures().erase(texture); }

// Answers the id's record with a usable OpenGL name, making whichever of the two is absent; null
// when the record could not be made.
GLTextureRecord* OpenGLRenderDevice::PrepareTextureUpload(TextureId texture, int32_t kind) {
  GLTextureRecord* record = CreateGLTextureRecord(texture);
  if (record == nullptr) return nullptr;
  // The kind is written only along with a new name. A texture that already has one keeps its kind
  // whatever the caller passes, which is why later steps read record->kind rather than their own
  // argument.
  if (record->name == 0 || record->name == kDeletedGLName) {
    record->name = api.GenTexture();
    record->kind = static_cast<uint32_t>(kind);
  }
  return record;
}

// The common first step of the upload methods: it prepares the record, then orders the upload
// after earlier GPU work. Callers check their data sizes before it, so a rejected upload creates
// neither a record nor a name.
GLTextureRecord* OpenGLRenderDevice::BeginTextureUpload(TextureId texture, int32_t kind) {
  GLTextureRecord* record = PrepareTextureUpload(texture, kind);
  if (record == nullptr) return nullptr;
  // Drivers that corrupt the first upload while earlier work is in flight get one full wait.
  static std::atomic<bool> finished{false};
  // The exchange is reached only when the capability is set, so a context without it does not use
  // up the single wait. The flag is shared by every device in the process, and the atomic exchange
  // lets one caller through.
  if (api.GetGLCapabilitiesRecord().glFinishBeforeFirstUpload && !finished.exchange(true) &&
      api.glFinish != nullptr) {
    api.glFinish();
  }
  // A texture that shaders wrote since the last texture-update barrier needs one before new pixels.
  stateCache.barriers.BarrierNow(api, record->writeStamp, kGLBarrierTextureUpdate);
  return record;
}

// Uploads every face and level from tightly packed data and fills in the record. Each face holds
// its levels from largest to smallest, in the caller's format. The answer is the number of bytes
// handed to OpenGL, counted in the upload format, or 0 when nothing could be uploaded.
int64_t OpenGLRenderDevice::UploadTextureImages(GLTextureRecord& record, int32_t format, const uint8_t* data,
                                                uint64_t bytesPerFace, int32_t width, int32_t height, int32_t depth,
                                                int32_t mipCount, int32_t colorSpace) {
  if (api.translation == nullptr || data == nullptr || width <= 0 || height <= 0 || depth <= 0) return 0;
  const int32_t kind = static_cast<int32_t>(record.kind);
  mipCount = std::max(mipCount, 1);
  // 1 to 3
  const int32_t mode = TextureNeedsDecompression(format) ? kModeDecompress
                       : SelectUploadTextureFormat(api, format) != format ? kModeConvert
                                                                          : kModeDirect;
  // From here two formats are in play: format describes the caller's bytes, uploadFormat what
  // OpenGL receives. Source offsets must use the first, and buffer and upload sizes the second.
  const int32_t uploadFormat = SelectUploadTextureFormat(api, format);
  const int32_t row = api.translation->GetRowForTextureFormat(uploadFormat, colorSpace != 0);
  const GLFormatRecord& glFormat = api.translation->GetFormatRecord(row);
  if (api.GetGLCapabilitiesRecord().glBgraSupport == 2 && SwizzleMode(format) != 0) {
    api.BindTexture(record.name, kind);
    api.SetTextureSwizzle(kind, SwizzleMode(format));
  }
  if (mode == kModeDecompress) LogUnsupportedTextureFormat(format);
  // 6: faces or layers, each bytesPerFace apart.
  const bool layered = kind == kGLTexture2DArray || kind == kGLTextureCubeArray;
  // A cube gives 6 faces of depth 1, an array of 10 layers gives 10 faces of depth 1, and a volume
  // 16 deep gives 1 face with 16 slices. Layers are faces because their number stays the same at
  // each level, while a volume's depth halves.
  const int32_t faces = kind == kGLTextureCube ? 6 : layered ? depth : 1;
  const int32_t sliceDepth = kind == kGLTexture3D ? depth : 1;
  record.width = static_cast<uint32_t>(width);
  record.height = static_cast<uint32_t>(height);
  record.depth = static_cast<uint32_t>(kind == kGLTextureCube ? 6 : layered ? depth : sliceDepth);
  record.formatIndex = static_cast<uint32_t>(row);
  record.internalFormat = glFormat.internalFormat;
  // 4
  int32_t levels = mipCount;
  // Immutable storage must exist before pixels are written into it, and layered kinds are
  // allocated whole because the loop below fills them one layer at a time.
  if ((glFormat.flags & kGLFormatImmutableStorage) != 0 || layered) {
    levels = api.AllocateTexture(record.name, kind, row, mipCount, width, height, static_cast<int32_t>(record.depth));
  }
  // The count AllocateTexture answers replaces the requested one, both here and in the loop.
  // Should it be lower, the remaining source levels are passed over; the next face is still found,
  // since faces are located by bytesPerFace.
  record.mipCount = static_cast<uint32_t>(levels);
  // 5: one buffer for every face and level. Block decoding writes whole blocks, so the buffer holds
  // the size rounded up to the source's granularity.
  uint8_t* buffer = nullptr;
  int32_t paddedWidth = width, paddedHeight = height;
  if (mode != kModeDirect) {
    const int32_t granularity = std::max(GetTextureSizeGranularity(format), GetTextureSizeGranularity(uploadFormat));
    // A 10 x 6 image in 4 x 4 blocks is padded to 12 x 8. The largest level sets the size, and the
    // smaller ones reuse the same memory.
    paddedWidth = RoundUp(std::max(width, granularity), granularity);
    paddedHeight = RoundUp(std::max(height, granularity), granularity);
    const uint64_t bytes = uint64_t{CalculateImageSize(paddedWidth, paddedHeight, uploadFormat)} *
                           static_cast<uint64_t>(sliceDepth);
    // A size beyond 32 bits is treated as a failed allocation, so the cast to size_t cannot cut it
    // short.
    buffer = bytes <= UINT32_MAX ? static_cast<uint8_t*>(ENGINE_ALLOCATE(static_cast<size_t>(bytes), kMemoryTagTemporary))
                                 : nullptr;
    if (buffer == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the conversion of a %d x %d texture", width, height);
      return 0;
    }
  }
  // 7
  int64_t total = 0;
  const int32_t uploadBytesPerPixel = std::max(GetBytesPerPixel(uploadFormat), 1);
  for (int32_t face = 0; face < faces; ++face) {
    // Starts from data again for each face, so padding between faces does no harm. Callers with a
    // single face pass 0 for bytesPerFace.
    const uint8_t* source = data + bytesPerFace * static_cast<uint64_t>(face);
    for (int32_t level = 0; level < levels; ++level) {
      // Each level halves and stops at 1: 10 x 6 is followed by 5 x 3, 2 x 1 and 1 x 1.
      const int32_t w = std::max(width >> level, 1);
      const int32_t h = std::max(height >> level, 1);
      const int32_t d = std::max(sliceDepth >> level, 1);
      const uint32_t sourceBytes = CalculateImageSize(w, h, format);
      const uint32_t uploadBytes = CalculateImageSize(w, h, uploadFormat);
      const uint8_t* pixels = source;
      if (mode == kModeDecompress) {
        // Decoding writes whole blocks, so its rows are longer than the level when the width is no
        // multiple of 4: a level 10 wide is decoded with rows of 12 pixels.
        const int32_t pitch = RoundUp(w, 4);
        for (int32_t z = 0; z < d; ++z) {
          // Slices start at their packed size, not the padded one. Decoding may therefore spill
          // past this slice's end, but the next slice is decoded afterwards and overwrites the
          // spill, and the padded buffer has room for that of the last one.
          uint8_t* slice = buffer + static_cast<size_t>(uploadBytes) * static_cast<size_t>(z);
          // Decoded at the block pitch, then packed to the level's width in place.
          if (!DecompressBlockImage(format, uploadFormat, w, h, source + static_cast<size_t>(sourceBytes) * static_cast<size_t>(z),
                                    pitch, slice)) {
            // The buffer still holds an earlier level or uninitialised memory, so a slice that
            // fails to decode is uploaded as zeros.
            std::memset(slice, 0, uploadBytes);
          } else if (pitch != w) {
            // Row 0 is already in place. Going upward is required: each row moves towards the
            // start, into space whose contents have already been moved.
            for (int32_t y = 1; y < h; ++y) {
              // Source and target can overlap, hence memmove: with width 10 and pitch 12, row 1
              // moves from pixels 12 to 21 to pixels 10 to 19.
              std::memmove(slice + static_cast<size_t>(y) * static_cast<size_t>(w) * uploadBytesPerPixel,
                           slice + static_cast<size_t>(y) * static_cast<size_t>(pitch) * uploadBytesPerPixel,
                           static_cast<size_t>(w) * uploadBytesPerPixel);
            }
          }
        }
        pixels = buffer;
      } else if (mode == kModeConvert) {
        for (int32_t z = 0; z < d; ++z) {
          ImageView from, to;
          // The view takes a writable pointer, so const is cast away, although this view serves
          // just as the source of the blit.
          from.Init(w, h, GetRowBytes(w, format), format,
                    const_cast<uint8_t*>(source + static_cast<size_t>(sourceBytes) * static_cast<size_t>(z)));
          to.Init(w, h, GetRowBytes(w, uploadFormat), uploadFormat,
                  buffer + static_cast<size_t>(uploadBytes) * static_cast<size_t>(z));
          to.BlitFrom(from, 0);
        }
        pixels = buffer;
      }
      const int64_t bytes = static_cast<int64_t>(uploadBytes) * d;
      api.UploadTextureLevel(record.name, kind, face, row, level, w, h, d, static_cast<int32_t>(bytes), pixels);
      total += bytes;
      // Advances by the caller's format, not the uploaded one: a 4 x 4 block of 8 bytes moves
      // source by 8, although 64 bytes were uploaded at 4 bytes a pixel.
      source += static_cast<size_t>(sourceBytes) * static_cast<size_t>(d);
    }
  }
  // 8
  if (buffer != nullptr) ENGINE_FREE(buffer, kMemoryTagTemporary);
  return total;
}

bool OpenGLRenderDevice::CheckUploadSize(int32_t dataSize, uint64_t needed, int32_t texture) {
  // The sign is tested before the cast, which would turn a negative size into a huge one that
  // passes.
  if (dataSize >= 0 && static_cast<uint64_t>(dataSize) >= needed) return true;
  ENGINE_ERROR("The upload of texture %d holds %d bytes, less than the %llu its size and levels need", texture,
               dataSize, static_cast<unsigned long long>(needed));
  return false;
}

void OpenGLRenderDevice::UploadTexture2D(TextureId texture, int32_t dimension, const void* data, int32_t dataSize,
                                         int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                         int32_t, int32_t colorSpace) {
  const int32_t mips = std::max(mipCount, 1);
  // A dimension outside the known kinds is handled as a plain 2D texture.
  const int32_t kind = dimension >= kGLTexture2D && dimension <= kGLTextureCubeArray ? dimension : kGLTexture2D;
  if (!CheckUploadSize(dataSize, ChainBytes(width, height, 1, format, mips), texture)) return;
  GLTextureRecord* record = BeginTextureUpload(texture, kind);
  if (record == nullptr) return;
  // With bytesPerFace 0 every face reads the same chain, so even a cube kind stays within the one
  // chain whose size was checked.
  UploadTextureImages(*record, format, static_cast<const uint8_t*>(data), 0, width, height, 1, mips, colorSpace);
}

void OpenGLRenderDevice::UploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize,
                                           int32_t size, int32_t format, int32_t mipCount, uint32_t, int32_t colorSpace) {
  const int32_t mips = std::max(mipCount, 1);
  const uint64_t chain = ChainBytes(size, size, 1, format, mips);
  // Faces may be padded, so the stride has to cover a chain, and the total has to cover six
  // strides rather than six chains. The product is taken in 64 bits so that it cannot overflow.
  // For size 4 at 4 bytes a pixel and one level, that is at least 64 a face and 384 in all.
  if (faceDataSize < 0 || static_cast<uint64_t>(faceDataSize) < chain ||
      !CheckUploadSize(dataSize, uint64_t{6} * static_cast<uint64_t>(faceDataSize), texture)) {
    ENGINE_ERROR("The cube upload of texture %d does not hold six faces of its size and levels", texture);
    return;
  }
  GLTextureRecord* record = BeginTextureUpload(texture, kGLTextureCube);
  if (record == nullptr) return;
  UploadTextureImages(*record, format, static_cast<const uint8_t*>(data), static_cast<uint64_t>(faceDataSize), size,
                      size, 1, mips, colorSpace);
}

void OpenGLRenderDevice::UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                         int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t) {
  const int32_t mips = std::max(mipCount, 1);
  // Depth takes part in the chain and halves too: 4 x 4 x 4 with 3 levels at 4 bytes a pixel needs
  // 4 * 64 + 2 * 16 + 4 = 292 bytes.
  if (!CheckUploadSize(dataSize, ChainBytes(width, height, depth, format, mips), texture)) return;
  GLTextureRecord* record = BeginTextureUpload(texture, kGLTexture3D);
  if (record == nullptr) return;
  UploadTextureImages(*record, format, static_cast<const uint8_t*>(data), 0, width, height, depth, mips, 0);
}

void OpenGLRenderDevice::UploadTexture2DArray(TextureId texture, const void* data, int32_t sliceDataSize, int32_t width,
                                              int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount,
                                              uint32_t, int32_t colorSpace) {
  const int32_t mips = std::max(mipCount, 1);
  // The check covers one slice. The caller must supply sliceCount slices, each sliceDataSize bytes
  // after the one before.
  if (!CheckUploadSize(sliceDataSize, ChainBytes(width, height, 1, format, mips), texture)) return;
  GLTextureRecord* record = BeginTextureUpload(texture, kGLTexture2DArray);
  if (record == nullptr) return;
  UploadTextureImages(*record, format, static_cast<const uint8_t*>(data), static_cast<uint64_t>(sliceDataSize), width,
                      height, sliceCount, mips, colorSpace);
}

void OpenGLRenderDevice::UploadTextureCubeArray(TextureId texture, const void* data, int32_t faceDataSize,
                                                int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount,
                                                uint32_t, int32_t colorSpace) {
  const int32_t mips = std::max(mipCount, 1);
  if (!CheckUploadSize(faceDataSize, ChainBytes(size, size, 1, format, mips), texture)) return;
  GLTextureRecord* record = BeginTextureUpload(texture, kGLTextureCubeArray);
  if (record == nullptr) return;
  // A cube array is uploaded as 6 layers per cube, so 2 cubes make 12 layers. Data holds the six
  // faces of the first cube, then those of the next, all faceDataSize apart.
  UploadTextureImages(*record, format, static_cast<const uint8_t*>(data), static_cast<uint64_t>(faceDataSize), size,
                      size, 6 * cubeCount, mips, colorSpace);
}

// Replaces a rectangle of one level of a texture that already has a name; unlike the full uploads
// it never creates one. The format is chosen as in UploadTextureImages, so the pixels match what
// the texture was stored as when the caller passes the same format and colour space.
void OpenGLRenderDevice::UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t format, const void* data, int32_t dataSize,
                                             int32_t colorSpace) {
  GLTextureRecord* record = FindGLTextureRecord(texture);
  if (record == nullptr || record->name == 0 || data == nullptr || width <= 0 || height <= 0 ||
      !CheckUploadSize(dataSize, CalculateImageSize(width, height, format), texture)) {
    return;
  }
  const int32_t uploadFormat = SelectUploadTextureFormat(api, format);
  const int32_t row = api.translation->GetRowForTextureFormat(uploadFormat, colorSpace != 0);
  // No substitute means that the caller's pixels can be passed on without a buffer.
  if (uploadFormat == format) {
    api.UpdateTextureRegion(record->name, kGLTexture2D, row, mip, x, y, 0, width, height, 1, dataSize, data);
    return;
  }
  const int32_t granularity = GetTextureSizeGranularity(format);
  const int32_t paddedWidth = RoundUp(std::max(width, granularity), granularity);
  const int32_t paddedHeight = RoundUp(std::max(height, granularity), granularity);
  const uint32_t bytes = CalculateImageSize(paddedWidth, paddedHeight, uploadFormat);
  auto* buffer = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagTemporary));
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the conversion of a %d x %d region", width, height);
    return;
  }
  // Being compressed is enough to choose decoding here: the direct case has returned, and
  // SelectUploadTextureFormat replaces a compressed format only when it needs decompression.
  if (IsCompressedTextureFormat(format)) {
    if (!DecompressBlockImage(format, uploadFormat, width, height, static_cast<const uint8_t*>(data), paddedWidth,
                              buffer)) {
      std::memset(buffer, 0, bytes);
    }
    const int32_t pixel = std::max(GetBytesPerPixel(uploadFormat), 1);
    // Packs the rows as UploadTextureImages does, and is skipped when decoding added no padding. A
    // region 6 wide is decoded 8 wide, so row 1 moves from pixel 8 to pixel 6.
    for (int32_t line = 1; line < height && paddedWidth != width; ++line) {
      std::memmove(buffer + static_cast<size_t>(line) * width * pixel,
                   buffer + static_cast<size_t>(line) * paddedWidth * pixel, static_cast<size_t>(width) * pixel);
    }
  } else {
    ImageView from, to;
    from.Init(width, height, GetRowBytes(width, format), format, static_cast<uint8_t*>(const_cast<void*>(data)));
    to.Init(width, height, GetRowBytes(width, uploadFormat), uploadFormat, buffer);
    to.BlitFrom(from, 0);
  }
  // The size passed is that of the packed region, not of the padded buffer: for 6 x 6 at 4 bytes a
  // pixel it is 144 of the 256 bytes.
  api.UpdateTextureRegion(record->name, kGLTexture2D, row, mip, x, y, 0, width, height, 1,
                          static_cast<int32_t>(CalculateImageSize(width, height, uploadFormat)), buffer);
  ENGINE_FREE(buffer, kMemoryTagTemporary);
}

void OpenGLRenderDevice::SetTextureSamplingState(TextureId texture, int32_t dimension, int32_t filter, int32_t wrap,
                                                 int32_t anisotropy, float mipBias, bool hasMips, int32_t comparison) {
  if (dimension < kGLTexture2D || dimension > kGLTextureCubeArray) return;
  // Creates the record and name if needed, so sampling can be set before any pixels are uploaded.
  // The kind stored in the record, not the dimension passed, selects the target below.
  GLTextureRecord* record = BeginTextureUpload(texture, dimension);
  if (record == nullptr) return;
  // Trilinear filtering needs levels to blend between.
  if (filter == 2 && !hasMips) filter = 1;
  api.SetTextureSamplerState(record->name, static_cast<int32_t>(record->kind), filter, wrap, anisotropy, mipBias,
                             hasMips, comparison, false);
}

// Takes the presence of mipmaps from the record, where a texture without a record counts as having
// none. Of the three wrap arguments, wrapU alone is used.
void OpenGLRenderDevice::SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU,
                                              int32_t, int32_t, int32_t anisotropy, float mipBias, int32_t comparison) {
  const GLTextureRecord* record = FindGLTextureRecord(texture);
  SetTextureSamplingState(texture, dimension, filter, wrapU, anisotropy, mipBias,
                          record != nullptr && record->mipCount > 1, comparison);
}

// Puts an existing OpenGL name under the id, so that later uploads go into it instead of a
// generated one. Size, format and level count keep their earlier or default values, so
// SetTextureParameters treats a newly recorded texture as having no mipmaps.
void OpenGLRenderDevice::AdoptTextureName(TextureId texture, GLuint name, int32_t dimension) {
  if (GLTextureRecord* record = CreateGLTextureRecord(texture)) {
    record->name = name;
    record->kind = static_cast<uint32_t>(dimension);
  }
}

// ---- Sparse textures ----------------------------------------------------------------------------

TileSize OpenGLRenderDevice::CreateSparseTexture(TextureId texture, int32_t width, int32_t height, int32_t format,
                                                 int32_t mipCount, int32_t colorSpace) {
  // The old entry goes first, so a creation that fails leaves no page size of the previous texture
  // behind. Each failure answers a page of 1 x 1.
  ForgetSparseTexture(texture);
  // Only drivers with sparse textures commit pages.
  if (api.translation == nullptr || api.glTexPageCommitment == nullptr) return {1, 1};
  const int32_t row = api.translation->GetRowForTextureFormat(format, colorSpace != 0);
  GLTextureRecord* record = BeginTextureUpload(texture, kGLTexture2D);
  if (record == nullptr) return {1, 1};
  record->formatIndex = static_cast<uint32_t>(row);
  record->width = static_cast<uint32_t>(width);
  record->height = static_cast<uint32_t>(height);
  record->depth = 1;
  record->mipCount = static_cast<uint32_t>(std::max(mipCount, 1));
  const TextureBinding binding = {0, -1, texture};
  SetTextures(2, 1, &binding);
  // The page size and sparse level count are placeholders that AllocateSparseTexture fills in. The
  // entry joins the map only after success, so UpdateSparseTextureTile ignores a texture whose
  // allocation failed.
  GLSparseTexture entry{width, height, 1, 1, 0, row};
  if (!api.AllocateSparseTexture(record->name, kGLTexture2D, row, std::max(mipCount, 1), width, height, &entry.pageWidth,
                                 &entry.pageHeight, &entry.sparseLevels)) {
    return {1, 1};
  }
  SparseTextures()[texture] = entry;
  return {entry.pageWidth, entry.pageHeight};
}

// Commits or releases one page and uploads its pixels. The x and y arguments count pages, not
// pixels, and null pixels release the page.
void OpenGLRenderDevice::UpdateSparseTextureTile(TextureId texture, int32_t x, int32_t y, int32_t mip,
                                                 const void* pixels, int32_t dataSize, int32_t) {
  const GLSparseTexture* entry = FindGLSparseTexture(texture);
  const GLTextureRecord* record = FindGLTextureRecord(texture);
  // The upper limit on mip keeps the shifts below within the width of a 32-bit integer.
  if (entry == nullptr || record == nullptr || mip < 0 || mip > 30) return;
  const int32_t px = x * entry->pageWidth;
  const int32_t py = y * entry->pageHeight;
  const int32_t levelWidth = std::max(entry->width >> mip, 1);
  const int32_t levelHeight = std::max(entry->height >> mip, 1);
  if (px < 0 || py < 0 || px >= levelWidth || py >= levelHeight) return;
  // Tiles at the right and bottom edges are clipped: with pages of 128 and a level 300 wide, tile
  // 2 starts at 256 and is 44 wide.
  const int32_t w = std::min(entry->pageWidth, levelWidth - px);
  const int32_t h = std::min(entry->pageHeight, levelHeight - py);
  // Committing comes before the upload because pixels written to an uncommitted page are lost. The
  // whole page is named even for a clipped tile, and levels from sparseLevels on skip this step.
  if (mip < entry->sparseLevels) {
    api.CommitTexturePages(record->name, kGLTexture2D, mip, px, py, 0, entry->pageWidth, entry->pageHeight, 1,
                           pixels != nullptr);
  }
  if (pixels == nullptr) return;
  const GLFormatRecord& format = api.translation->GetFormatRecord(entry->formatRow);
  // Counts bytes per pixel, so the test below leaves out compressed formats, whose size is not
  // given per pixel.
  const int64_t needed = static_cast<int64_t>(w) * h * std::max<uint32_t>(format.size, 1);
  if ((format.flags & kGLFormatCompressed) == 0 && dataSize < needed) {
    ENGINE_ERROR("A sparse tile of texture %d holds %d bytes, less than its %lld", texture, dataSize,
                 static_cast<long long>(needed));
    return;
  }
  api.UpdateTextureRegion(record->name, kGLTexture2D, entry->formatRow, mip, px, py, 0, w, h, 1, dataSize, pixels);
}
