// Streamed 2D uploads: the request a texture hands the texture upload queue for pixels that lie in
// a side file, and the derivation of its scaled and padded copies on the queue's job, with the same
// copies a direct upload makes.
#include <algorithm>

#include "files/textures/texture_upload_queue.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "graphics/device/texture_size_rules.h"
#include "render/textures/texture_upload_services.h"

namespace {

// Only describes the image: pixels is not set here. imageSize covers one image, either its full
// mip chain or just level 0, so a buffer for the whole set needs imageSize times imageCount bytes,
// which is how DeriveImages measures it.
void DescribeImage(UploadImage& image, int32_t format, int32_t width, int32_t height, bool mips, uint32_t count) {
  image.format = format;
  image.width = width;
  image.height = height;
  image.imageSize = mips ? CalculateFullMipChainSize(width, height, format) : CalculateMipLevelSize(width, height, format, 0);
  image.imageCount = count;
}

}  // namespace

// Edits request.flags in place, so the caller must have set the other bit fields first. Besides
// the record it updates the texture's own texel size, device size and hasUnscaledCopy, as a direct
// upload would.
void Texture2D::FillUploadRequest(UploadRecord& request) {
  // With no image data the record keeps what the caller put in it, including the level count from
  // GetMipCount().
  if (imageData == nullptr) return;
  request.bytesPerImage = static_cast<uint32_t>(imageData->imageBytes);
  request.imageCount = static_cast<uint32_t>(imageData->imageCount);
  request.width = request.dataWidth = imageData->width;
  request.height = request.dataHeight = imageData->height;
  // The two wrap bits are cleared before the new value goes in, because OR alone would mix it with
  // whatever was there.
  request.flags = (request.flags & ~(3u << 25)) | (static_cast<uint32_t>(settings.wrapMode & 3) << 25);
  const bool mips = HasMipMap();
  if (!CanUploadDataSize()) {
    // A compressed source gets its scaled copy in RGBA32, while the padded copy below keeps the
    // source format. The padded size depends on the format, so the two copies are measured
    // separately.
    const int32_t scaledFormat = IsCompressedTextureFormat(imageData->format) ? kPixelFormatRGBA32 : imageData->format;
    const int32_t sw = GetPaddedTextureSize(width, mips, scaledFormat);
    const int32_t sh = GetPaddedTextureSize(height, mips, scaledFormat);
    request.flags |= kUploadFlagDeriveImages;
    // A padded-only texture uploads the padded copy alone.
    if (usageMode != kTextureUsagePadded) DescribeImage(request.derivedImageB, scaledFormat, sw, sh, mips, request.imageCount);
    DescribeImage(request.derivedImageA, imageData->format, GetPaddedTextureSize(width, mips, imageData->format),
                  GetPaddedTextureSize(height, mips, imageData->format), mips, request.imageCount);
    // The padded copy is the device texture in this mode, so its size must be taken over before
    // the level count is worked out from deviceWidth and deviceHeight below.
    if (usageMode == kTextureUsagePadded) {
      deviceWidth = request.derivedImageA.width;
      deviceHeight = request.derivedImageA.height;
    }
  } else {
    texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(width, 1));
    texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(height, 1));
  }
  // The count follows the device size, not the data size, and replaces the low eight bits that the
  // caller filled from GetMipCount().
  const int32_t levels = mips ? CalculateMipCount(deviceWidth, deviceHeight, 1) : 1;
  request.flags = (request.flags & ~0xFFu) | static_cast<uint32_t>(levels & 0xFF);
  // Where data and device size differ, the unscaled image goes to a second texture id. A
  // padded-only texture is left out because it has one device image.
  if ((width != deviceWidth || height != deviceHeight) && usageMode != kTextureUsagePadded) {
    hasUnscaledCopy = true;
    request.flags |= kUploadFlagSecondTexture;
    request.secondTextureId = GetUnscaledTextureId();
  }
  if (usageMode == kTextureUsagePadded) {
    texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(deviceWidth, 1));
    texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(deviceHeight, 1));
  }
}

// Entry point for callers outside the engine: nothing in game calls it.
bool Texture2D::RequestStreamedUpload() {
  if (streamedData.path.Empty()) return false;
  TextureUploadQueue* queue = GetTextureUploadQueue();
  if (queue == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "No texture upload queue for the streamed texture '%s'", GetName());
    return false;
  }
  UploadRecord* record = queue->AcquireRecord();
  if (record == nullptr) return false;  // reported by the queue
  // FillUploadRequest describes a derived image only where one is needed, so both start blank.
  // DeriveImages takes null pixels or a zero image count to mean that there is no image.
  record->derivedImageA = UploadImage{};
  record->derivedImageB = UploadImage{};
  record->format = GetFormat();
  record->path = ResolveFilePath(streamedData.path);
  record->name = GetName() != nullptr ? GetName() : "";
  record->fileOffset = streamedData.offset;
  record->texture = this;
  // This assignment resets the whole word. Levels take bits 0 to 7, anisotropy 8 to 13, the upload
  // kind starts at 14, usage mode takes 18 to 21, filter 22 to 24, wrap 25 to 26 and colour space
  // 27 to 28.
  record->flags = (kUploadKindTwoDimensional << 14) | (static_cast<uint32_t>(usageMode & 0xF) << 18) |
                  (static_cast<uint32_t>(GetUploadColorSpace() & 3) << 27) |
                  static_cast<uint32_t>(GetMipCount() & 0xFF);
  FillUploadRequest(*record);
  // Clamping keeps each value inside its bit field without wrapping: an anisotropy of 70 becomes
  // 63, where a mask would have turned it into 6.
  record->flags |= (static_cast<uint32_t>(std::clamp(settings.filterMode, 0, 7)) << 22) |
                   (static_cast<uint32_t>(std::clamp(settings.anisoLevel, 0, 63)) << 8);
  record->textureId = textureId;
  uploaded = true;
  const uint32_t completion = queue->Enqueue(record);
  // The queue answers ~0u when it refuses the record. The uploaded mark is then taken back and
  // uploadHandle is left as it was.
  if (completion == ~0u) {
    uploaded = false;
    return false;
  }
  // CompleteSetup tests the first element against zero to tell whether a streamed texture has a
  // queued upload, so it is filled only after the queue has accepted the record.
  uploadHandle[0] = reinterpret_cast<uintptr_t>(record);
  uploadHandle[1] = completion;
  return true;
}

// ---- The queue's services ----------------------------------------------------------------------

uint32_t TextureUploadServices::GetTailPadding(int32_t format) {
  return static_cast<uint32_t>(GetImagePaddingBytes(format));
}

bool TextureUploadServices::IsCompressedFormat(int32_t format) { return IsCompressedTextureFormat(format); }

bool TextureUploadServices::SupportsRgbaHalf() {
  return GetGraphicsCapabilities()->textureFormatSupported[kPixelFormatRGBAHalf] != 0;
}

// Wraps the record's buffers in image data objects and lets FillScaledAndPaddedImages write into
// the derived ones. Returns false, with nothing written, when the source or a required target
// cannot be wrapped.
bool TextureUploadServices::DeriveImages(UploadRecord& record) {
  const int32_t levels = std::max<int32_t>(static_cast<int32_t>(UploadMipCount(record.flags)), 1);
  const bool onlyPadded = UploadDerivedImageMode(record.flags) == kDerivedImageModeOnlyA;
  // Widened before multiplying, so a large image count does not overflow 32 bits.
  const size_t sourceBytes = static_cast<size_t>(record.bytesPerImage) * record.imageCount;
  // The record's level count comes from the device size, which can be larger than the data. A
  // 100x100 source has 7 levels where its 128x128 copy has 8, so each chain is capped by its own
  // size.
  const int32_t sourceLevels = std::min(levels, CalculateMipCount(record.dataWidth, record.dataHeight, 1));
  TextureImageData* source = TextureImageData::CreateOver(
      record.decodedData != nullptr ? record.decodedData : record.data, sourceBytes, record.dataWidth,
      record.dataHeight, record.format, static_cast<int32_t>(record.bytesPerImage),
      static_cast<int32_t>(record.imageCount), sourceLevels);
  auto over = [&](UploadImage& image) -> TextureImageData* {
    if (image.pixels == nullptr || image.imageCount == 0) return nullptr;
    const int32_t imageLevels = std::min(levels, CalculateMipCount(image.width, image.height, 1));
    return TextureImageData::CreateOver(image.pixels, static_cast<size_t>(image.imageSize) * image.imageCount,
                                        image.width, image.height, image.format, static_cast<int32_t>(image.imageSize),
                                        static_cast<int32_t>(image.imageCount), imageLevels);
  };
  TextureImageData* scaled = onlyPadded ? nullptr : over(record.derivedImageB);
  TextureImageData* padded = over(record.derivedImageA);
  // The scaled copy is required unless the record asks for the padded one alone.
  const bool ok = source != nullptr && padded != nullptr && (onlyPadded || scaled != nullptr);
  if (ok) FillScaledAndPaddedImages(*source, scaled, padded, levels);
  // Runs on failure too, since some of the three wrappers may exist when another could not be
  // made.
  for (TextureImageData* data : {source, scaled, padded}) {
    if (data != nullptr) data->ReleaseReference();
  }
  return ok;
}
