// Loading PNG and JPEG bytes into 2D textures, and the textures' own encode and compress requests.
#include "render/textures/texture_image_loading.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/dxt_compression.h"
#include "graphics/pixel_formats/image_codecs.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "objects/core/object_table.h"
#include "render/textures/texture2d.h"

namespace {

// The decode buffer is freed under the tag it was allocated with, so Compress names this tag for
// both its allocation and its release.
constexpr MemoryTag kMemoryTagDecodeBuffer = kMemoryTagThreadTemp;
constexpr MemoryTag kMemoryTagTextureObject = 50;

// Built at compile time as 8 rows of 8 pixels with 3 bytes each, 192 bytes in all and no padding
// between rows. LoadImageIntoTexture relies on that packing when it copies 24 bytes a row.
constexpr std::array<uint8_t, 192> MakeErrorPicture() {
  // Magenta and black 2x2 checks: plainly not content.
  std::array<uint8_t, 192> bytes{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Halving the coordinates makes each check two pixels wide: (0,0) sums to 0 and is magenta,
      // (2,0) sums to 1 and is black, (2,2) sums to 2 and is magenta again.
      const bool magenta = ((x / 2) + (y / 2)) % 2 == 0;
      bytes[(y * 8 + x) * 3 + 0] = magenta ? 255 : 0;
      bytes[(y * 8 + x) * 3 + 1] = 0;
      bytes[(y * 8 + x) * 3 + 2] = magenta ? 255 : 0;
    }
  return bytes;
}
constexpr std::array<uint8_t, 192> kErrorPicture = MakeErrorPicture();

// A range test, so it relies on the DXT formats having neighbouring values with DXT1 lowest and
// DXT5 highest.
bool IsDXTFormat(int32_t format) { return format >= kPixelFormatDXT1 && format <= kPixelFormatDXT5; }

// Without device capabilities the answer is no, which makes loads keep uncompressed pixels and
// Compress leave the texture alone.
bool DeviceSamplesDXT5() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr && caps->textureFormatSupported[kPixelFormatDXT5] != 0;
}

// The decode target: level 0 of the texture, or an RGBA32 buffer (with room for the mip chain) when
// the pixels are compressed afterwards.
bool PrepareImageDecodeTarget(Texture2D& texture, int32_t format, int32_t width, int32_t height, bool decodeToBuffer,
                              ImageView& view, DynamicArray<uint8_t>& buffer) {
  const bool wantsMips = texture.WantsMipChain();
  const uint32_t flags = kTextureCreateUncleared | (wantsMips ? kTextureCreateMipChain : 0);
  // A texture that already has pixels of this size and format is decoded into as it stands;
  // anything else is initialised again. With decodeToBuffer the format passed in is DXT5, so the
  // texture gets its final compressed store here while the decoder writes to the buffer.
  const bool sameSize = texture.imageData != nullptr && texture.imageData->HasPixels() &&
                        texture.imageData->width == width && texture.imageData->height == height;
  if (!sameSize || texture.imageData->format != format) {
    if (!texture.InitTexture(width, height, format, flags, 1, -1, nullptr)) return false;
  }
  if (decodeToBuffer) {
    if (!IsPixelCountAllocatable(width, height)) return false;
    uint64_t bytes = 0;
    if (wantsMips) {
      const int32_t levels = CalculateMipCount(width, height, 1);
      // Sums the levels at 4 bytes a pixel, each side halving but never below 1. An 8 x 4 image
      // has levels of 32, 8, 2 and 1 pixels, so 43 pixels and 172 bytes. The sum is 64-bit so that
      // the limit below sees the true size, not a wrapped one.
      for (int32_t i = 0; i < levels; ++i)
        bytes += static_cast<uint64_t>(std::max(width >> i, 1)) * std::max(height >> i, 1) * 4;
    } else {
      bytes = static_cast<uint64_t>(width) * height * 4;
    }
    // The decoder writes every pixel of level 0 and the mip chain every byte of the levels below:
    // zeroing them first would cost as much as the decode.
    if (bytes > UINT32_MAX || !ResizeArrayForOverwrite(buffer, static_cast<size_t>(bytes), kMemoryTagDecodeBuffer))
      return false;
    // The view covers level 0 only, with tightly packed rows; the room behind it is filled later
    // by GenerateMipChain in LoadImageIntoTexture.
    view.Init(width, height, width * 4, kPixelFormatRGBA32, buffer.data);
    return view.HasPixels();
  }
  return texture.GetWritableImage(view, 0, 0);
}

enum class DecodeResult { kDecoded, kUndecodable, kNoTarget };

// Opens the bytes first, because the reader's width and height size the target, then decodes into
// it. A failure while opening leaves the texture untouched; a failure in Decode comes after the
// texture may have been initialised again, so its old pixels can be gone by then.
DecodeResult DecodeIntoTexture(ImageReader& reader, Texture2D& texture, const uint8_t* bytes, size_t size,
                               bool decodeToBuffer, int32_t format, DynamicArray<uint8_t>& buffer, char* message) {
  reader.SetMemorySource(bytes, size);
  if (reader.failed) {
    // The reader's whole message array is copied, so the caller's buffer must be at least that
    // large.
    std::memcpy(message, reader.GetMessage(), sizeof reader.message);
    return DecodeResult::kUndecodable;
  }
  ImageView view;
  if (!PrepareImageDecodeTarget(texture, decodeToBuffer ? kPixelFormatDXT5 : format, reader.width, reader.height,
                                decodeToBuffer, view, buffer))
    return DecodeResult::kNoTarget;
  // The view decides the output format: RGBA32 for the buffer, the texture's own format when
  // decoding straight into level 0.
  reader.Decode(view.pixels, view.rowBytes, true, view.format);
  if (reader.failed) {
    std::memcpy(message, reader.GetMessage(), sizeof reader.message);
    // A partly decoded image is given up here, so that only complete pixels are left for the
    // compression step.
    buffer.FreeStorage();
    buffer.size = 0;
    return DecodeResult::kUndecodable;
  }
  return DecodeResult::kDecoded;
}

}  // namespace

const uint8_t* ErrorPictureRGB24() { return kErrorPicture.data(); }

// Picks a reader by the first byte, decodes into the texture or the buffer, puts the error picture
// in place of undecodable bytes, and compresses last. Nothing is uploaded here: callers follow
// with one of the Apply methods, as Texture2D::LoadImage and CompleteTextureFromImageBytes do.
bool LoadImageIntoTexture(const uint8_t* bytes, Texture2D& texture, size_t size, int32_t compressMode,
                          bool markNonReadable) {
  DynamicArray<uint8_t> buffer;
  buffer.tag = kMemoryTagDecodeBuffer;
  // Must come before decodeToBuffer is worked out: without DXT5 support the image is decoded
  // straight into an RGB24 or ARGB32 texture.
  if (!DeviceSamplesDXT5()) compressMode = 0;
  const bool decodeToBuffer = compressMode != 0;
  // This text stays when no reader runs, that is for null or empty bytes or an unknown first byte;
  // a reader that fails replaces it with its own.
  char message[200] = "the bytes are neither PNG nor JPEG";
  DecodeResult result = DecodeResult::kUndecodable;
  if (bytes != nullptr && size != 0) {
    // JPEG data begins with 0xFF and PNG data with 0x89, so at most one of the two readers runs.
    if (bytes[0] == 0xFF) {
      JpegReader reader;
      result = DecodeIntoTexture(reader, texture, bytes, size, decodeToBuffer, kPixelFormatRGB24, buffer, message);
    }
    if (result == DecodeResult::kUndecodable && bytes[0] == 0x89) {
      PngReader reader;
      result = DecodeIntoTexture(reader, texture, bytes, size, decodeToBuffer, kPixelFormatARGB32, buffer, message);
    }
  }
  // A missing target is a lack of memory or a refused size, not bad image data, so no error
  // picture is attempted.
  if (result == DecodeResult::kNoTarget) {
    buffer.FreeStorage();
    return false;
  }
  if (result == DecodeResult::kUndecodable) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, texture.GetObjectId(),
                    "The image bytes could not be decoded (%s); the texture shows the error picture", message);
    ImageView level;
    // The picture is always 8 x 8 RGB24 with one level, whatever size, format or mip chain the
    // texture had before.
    if (!texture.InitTexture(8, 8, kPixelFormatRGB24, 0, 1, -1, nullptr) || !texture.GetWritableImage(level, 0, 0)) {
      buffer.FreeStorage();
      return false;
    }
    // Each row is 8 pixels of 3 bytes, 24 bytes. Copying by row lets the view place its rows as it
    // needs.
    for (int32_t y = 0; y < 8; ++y) std::memcpy(level.Row(y), kErrorPicture.data() + y * 24, 24);
  }
  // Reached with compressed data to write only after a decode into the buffer; the RGB24 error
  // picture fails the format test. The store must be unshared before GetImagePixels, since a
  // queued upload may still hold the old one.
  if (IsDXTFormat(texture.format) && buffer.data != nullptr && texture.UnshareImageData()) {
    const int32_t width = texture.width;
    const int32_t height = texture.height;
    const int32_t format = texture.format;
    uint8_t* image = texture.imageData->GetImagePixels(0);
    const bool withAlpha = format == kPixelFormatDXT5;
    CompressImageToDXT(width, height, reinterpret_cast<const ColorRGBA32*>(buffer.data), image, withAlpha,
                       compressMode == 2);
    if (texture.HasMipMap()) {
      // The smaller levels are built from the uncompressed pixels and then compressed one by one,
      // so no level inherits the compression loss of the one above. CalculateMipChainSize over i
      // levels is the offset of level i: for 16 x 16, level 1 starts at byte 1024 in the RGBA32
      // buffer and at byte 256 in the DXT5 image.
      GenerateMipChain(buffer.data, width, height, 1, kPixelFormatRGBA32);
      for (int32_t i = 1; i < texture.GetMipCount(); ++i)
        CompressImageToDXT(std::max(width >> i, 1), std::max(height >> i, 1),
                           reinterpret_cast<const ColorRGBA32*>(buffer.data +
                                                                CalculateMipChainSize(width, height, kPixelFormatRGBA32, i)),
                           image + CalculateMipChainSize(width, height, format, i), withAlpha, compressMode == 2);
    }
  }
  buffer.FreeStorage();
  // Only the flags change; the CPU pixels are still there for the upload that follows.
  if (markNonReadable) {
    texture.readable = false;
    texture.noLongerReadable = true;
  }
  return true;
}

// The defaults must be set before the load, because the format they give decides whether the image
// is compressed, and the load reads the texture's mip setting.
Texture2D* CreateTextureFromImageBytes(const uint8_t* bytes, size_t size, bool markNonReadable) {
  Texture2D* texture = static_cast<Texture2D*>(Texture2D::Create(kMemoryTagTextureObject, 1));
  if (texture == nullptr) return nullptr;
  SetObjectTypeIndex(texture);
  texture->ResetToDefaults();
  const int32_t compressMode = IsDXTFormat(texture->format) ? 2 : 0;
  if (!LoadImageIntoTexture(bytes, *texture, size, compressMode, markNonReadable)) {
    // No one else has seen the object yet, so it can be destroyed at once.
    DestroyObjectNow(texture);
    return nullptr;
  }
  return texture;
}

// A compressed texture had all its levels written by the load and is applied as it is. An
// uncompressed one had only level 0 decoded, into a store that was not cleared, so its other
// levels have to be built before they are used.
void CompleteTextureFromImageBytes(Texture2D& texture) {
  RegisterNewObject(&texture);
  if (IsDXTFormat(texture.format))
    texture.ApplyWithoutMipMaps();
  else
    texture.ApplyWithMipMaps();
  texture.CompleteSetup(2);
}

namespace {
void RunTextureCompletion(void* texture) { CompleteTextureFromImageBytes(*static_cast<Texture2D*>(texture)); }
}  // namespace

bool QueueTextureFromImageBytes(JobHandle* outJob, const uint8_t* bytes, size_t size, bool markNonReadable,
                                Texture2D** outTexture) {
  *outTexture = CreateTextureFromImageBytes(bytes, size, markNonReadable);
  if (*outTexture == nullptr) return false;
  // The job gets a bare pointer, so the texture has to stay alive until the job has run. The empty
  // handle means it waits for no other job.
  ScheduleJob(outJob, &RunTextureCompletion, *outTexture, JobHandle{}, static_cast<uint32_t>(kJobModeImmediate));
  return true;
}

namespace {

// Whether the reader's bytes decode in full as an image the texture could take; the message says
// why not.
bool DecodesInFull(ImageReader& reader, const uint8_t* bytes, size_t size, char* message, size_t messageSize) {
  reader.SetMemorySource(bytes, size);
  if (reader.failed) {
    std::snprintf(message, messageSize, "%s", reader.GetMessage());
    return false;
  }
  // Checked before the scratch buffer is allocated, so a header that claims a huge size costs no
  // memory.
  if (reader.width <= 0 || reader.height <= 0 || reader.width > kMaxTextureDimension ||
      reader.height > kMaxTextureDimension || !IsPixelCountAllocatable(reader.width, reader.height)) {
    std::snprintf(message, messageSize, "an image of %d x %d pixels is outside the texture limit of %d", reader.width,
                  reader.height, kMaxTextureDimension);
    return false;
  }
  DynamicArray<uint8_t> scratch;
  scratch.tag = kMemoryTagDecodeBuffer;
  // Widened before multiplying, so that the row and buffer sizes are not computed in 32 bits. Four
  // bytes a pixel are used whatever the image holds: 1000 pixels make a row of 4000 bytes.
  const size_t rowBytes = static_cast<size_t>(reader.width) * 4;
  // Only the decoder's verdict is kept: the pixels it writes are never read.
  if (!ResizeArrayForOverwrite(scratch, rowBytes * static_cast<size_t>(reader.height), kMemoryTagDecodeBuffer)) {
    std::snprintf(message, messageSize, "no memory for an image of %d x %d pixels", reader.width, reader.height);
    return false;
  }
  reader.Decode(scratch.data, static_cast<int32_t>(rowBytes), true, kPixelFormatRGBA32);
  scratch.FreeStorage();
  // Damage behind an intact header shows only now, after the pixels have been decoded.
  if (reader.failed) {
    std::snprintf(message, messageSize, "%s", reader.GetMessage());
    return false;
  }
  return true;
}

}  // namespace

// The image is decoded twice on success, because LoadImageIntoTexture may replace the texture's
// store before it knows whether the pixels decode. The trial pass uses the texture only as context
// for the report.
bool LoadImageIntoTextureIfValid(const uint8_t* bytes, Texture2D& texture, size_t size, int32_t compressMode,
                                 bool markNonReadable) {
  char message[240] = "the bytes are neither PNG nor JPEG";
  bool decodes = false;
  if (bytes != nullptr && size != 0) {
    // The same first-byte choice as in LoadImageIntoTexture. The two must agree, or bytes accepted
    // here could still end as the error picture.
    if (bytes[0] == 0xFF) {
      JpegReader reader;
      decodes = DecodesInFull(reader, bytes, size, message, sizeof message);
    } else if (bytes[0] == 0x89) {
      PngReader reader;
      decodes = DecodesInFull(reader, bytes, size, message, sizeof message);
    }
  }
  if (!decodes) {
    ReportFormatted(kReportError, __FILE__, __LINE__, texture.GetObjectId(),
                    "The image bytes were not loaded (%s); the texture is unchanged", message);
    return false;
  }
  return texture.LoadImage(bytes, size, compressMode, markNonReadable);
}

// Loads and then uploads. The format is read after the load, not guessed from compressMode, since
// a device without DXT5 or undecodable bytes leave the texture uncompressed. The error picture is
// uploaded too and gives true.
bool Texture2D::LoadImage(const uint8_t* bytes, size_t size, int32_t compressMode, bool markNonReadable) {
  if (!LoadImageIntoTexture(bytes, *this, size, compressMode, markNonReadable)) return false;
  if (IsDXTFormat(format))
    ApplyWithoutMipMaps();
  else
    ApplyWithMipMaps();
  return true;
}

// Encodes level 0 only. Kind 0 is PNG and every other value is JPEG; quality matters to JPEG
// alone.
bool Texture2D::EncodeImage(DynamicArray<uint8_t>& output, int32_t kind, int32_t quality) {
  if (IsCompressedTextureFormat(format)) {
    ENGINE_TEXTURE_ERROR(this, "Texture format %d is compressed: its pixels cannot be encoded", format);
    return false;
  }
  ImageView level;
  if (!GetWritableImage(level, 0, 0)) {
    ENGINE_TEXTURE_ERROR(this, "The texture has no pixels to encode");
    return false;
  }
  const bool encoded = kind == 0 ? EncodeImageToPNG(level, output) : EncodeImageToJPEG(level, output, quality);
  if (!encoded) ENGINE_TEXTURE_ERROR(this, "The texture could not be encoded as %s", kind == 0 ? "PNG" : "JPEG");
  return encoded;
}

// Decodes every level into a temporary RGBA32 chain, initialises the texture again in a DXT
// format, and compresses the chain into the new store. The existing levels are kept as they are,
// not rebuilt from level 0.
void Texture2D::Compress(bool highQuality) {
  (void)highQuality;  // the encoder's quality setting is fixed
  if (!readable) {
    ENGINE_TEXTURE_ERROR(this, "Texture '%s' is not readable and cannot be compressed", GetName() != nullptr ? GetName() : "");
    return;
  }
  // An unsupported device, an already compressed texture and one without pixels are left unchanged
  // without a report.
  if (!DeviceSamplesDXT5() || IsCompressedTextureFormat(format) || imageData == nullptr) return;
  const bool mips = HasMipMap();
  // Size, level count and mip state are taken now, because InitTexture below sets the texture up
  // afresh.
  const int32_t w = width, h = height;
  const int32_t levels = mips ? CalculateMipCount(w, h, 1) : 1;
  const uint64_t bytes = mips ? CalculateFullMipChainSize(w, h, kPixelFormatRGBA32) : CalculateImageSize(w, h, kPixelFormatRGBA32);
  uint8_t* chain = bytes != 0 ? static_cast<uint8_t*>(ENGINE_ALLOCATE(static_cast<size_t>(bytes), kMemoryTagDecodeBuffer)) : nullptr;
  if (chain == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The texture's pixels cannot be decoded for compression");
    return;
  }
  // All levels have to be read out before InitTexture, which replaces the pixels they come from.
  for (int32_t i = 0; i < levels; ++i) {
    ImageView level;
    level.Init(std::max(w >> i, 1), std::max(h >> i, 1), std::max(w >> i, 1) * 4, kPixelFormatRGBA32,
               chain + CalculateMipChainSize(w, h, kPixelFormatRGBA32, i));
    if (!ExtractTextureImage(*imageData, level, 0, true, 0))
      ENGINE_TEXTURE_ERROR(this, "Level %d of the texture cannot be read for compression", i);
  }
  // Read from the old format while it is still set: DXT5 keeps alpha, and DXT1 takes half the
  // space when there is none.
  const int32_t target = TextureFormatHasAlpha(format) ? kPixelFormatDXT5 : kPixelFormatDXT1;
  if (!InitTexture(w, h, target, mips ? kTextureCreateMipChain : 0, 1, -1, nullptr) || !UnshareImageData()) {
    ENGINE_TEXTURE_ERROR(this, "The texture cannot be re-initialised as compressed");
    FreeTagged(chain, kMemoryTagDecodeBuffer);
    return;
  }
  uint8_t* image = imageData->GetImagePixels(0);
  // The same level lies at different offsets in the two chains: for 8 x 8 to DXT1, level 1 is at
  // byte 256 of the RGBA32 chain and at byte 32 of the image.
  for (int32_t i = 0; i < levels; ++i)
    CompressImageToDXT(std::max(w >> i, 1), std::max(h >> i, 1),
                       reinterpret_cast<const ColorRGBA32*>(chain + CalculateMipChainSize(w, h, kPixelFormatRGBA32, i)),
                       image + CalculateMipChainSize(w, h, target, i), target == kPixelFormatDXT5, false);
  FreeTagged(chain, kMemoryTagDecodeBuffer);
  // The levels were all compressed above, so the upload must not rebuild them.
  ApplyWithoutMipMaps();
}
