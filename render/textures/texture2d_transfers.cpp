// The stored form of Texture2D, one field list for every archive kind, and the rebuilding of the
// texture from what a reader read. Stored sizes are checked against each other before any pixel is
// read: a damaged pixel block is refused with the object left without pixels.
#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
// The size fields are shown, not edited.
constexpr FieldMetaFlags kFieldMetaNotEditable = 0x10;
}  // namespace

// Reverses the bytes of each element in place, so 11 22 33 44 becomes 44 33 22 11 for size 4. The
// count is in elements, not bytes, and element sizes other than 2 and 4 leave the data untouched.
void SwapElementBytes(void* data, int32_t elementSize, size_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  if (elementSize == 2) {
    for (size_t i = 0; i < count; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
  } else if (elementSize == 4) {
    for (size_t i = 0; i < count; ++i) {
      std::swap(bytes[4 * i], bytes[4 * i + 3]);
      std::swap(bytes[4 * i + 1], bytes[4 * i + 2]);
    }
  }
}

// Swaps by the unit a format is stored in: 16-bit texels as one unit, float texels as separate
// 4-byte channels. Other formats pass through unchanged.
void SwapTexelBytes(int32_t format, uint8_t* pixels, size_t byteCount) {
  if (format == kPixelFormatARGB4444 || format == kPixelFormatRGB565 || format == kPixelFormatRGBA4444) {
    SwapElementBytes(pixels, 2, byteCount / 2);
  } else if (format == kPixelFormatARGBFloat) {
    SwapElementBytes(pixels, 4, byteCount / 4);
  }
}

// Replaces the object's contents with what the stored fields describe. True means imageData
// exists, though it may be without pixels; Transfer relies on that before it looks at imageData.
bool Texture2D::RebuildFromStoredFields(int32_t storedWidth, int32_t storedHeight, int32_t storedFormat,
                                        int32_t completeImageBytes, int32_t imageCount, int32_t storedMipCount,
                                        uint32_t storedByteCount, bool allocateAlways, bool streamDamaged) {
  // The old pixels and device textures go before anything is checked, so a refused read does not
  // leave the previous image behind the new fields.
  DropImageData();
  DestroyDeviceTextures();
  // The order of the checks matters: sizes and format are proved to be in range before they go
  // into the level and chain size calculations further down.
  const char* problem = nullptr;
  if (streamDamaged) {
    problem = "its fields run past the stored data";
  } else if (storedWidth < 0 || storedHeight < 0 || storedWidth > kMaxTextureDimension ||
      storedHeight > kMaxTextureDimension) {
    problem = "its size is out of range";
  } else if (!IsValidTextureFormat(storedFormat)) {
    problem = "its format is not valid";
  } else if (imageCount < 0 || completeImageBytes < 0 || storedMipCount < 1 ||
             // A chain may run down from the size padded to powers of two.
             storedMipCount > CalculateMipCount(NextPowerOfTwo(storedWidth), NextPowerOfTwo(storedHeight), 1)) {
    // The limit is taken from the padded size: 100x60 is measured as 128x64, so up to 8 levels
    // pass.
    problem = "its image count, image size or level count is out of range";
  } else if (!IsCrunchedFormat(storedFormat) &&
             static_cast<uint32_t>(completeImageBytes) !=
                 CalculateMipChainSize(storedWidth, storedHeight, storedFormat, storedMipCount)) {
    // Crunched data is exempt because its size depends on how well the pixels compressed and
    // cannot be computed from the dimensions.
    problem = "its image size does not match its size, format and levels";
  } else if (storedByteCount != 0 &&
             static_cast<uint64_t>(storedByteCount) !=
                 static_cast<uint64_t>(imageCount) * static_cast<uint64_t>(completeImageBytes)) {
    // A byte count of zero passes, as for a texture whose pixels lie in a side file. The product
    // is taken in 64 bits because 65536 images of 65536 bytes would wrap to 0 in 32 bits and miss
    // the mismatch.
    problem = "its pixel block does not match its image count and image size";
  }
  width = storedWidth;
  height = storedHeight;
  format = storedFormat;
  mipCount = storedMipCount;
  if (problem != nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The stored texture '%s' is damaged: %s", GetName(), problem);
    // With zero sizes and no image data, Transfer picks no destination for the pixel block and
    // CompleteSetup has nothing to upload.
    width = height = 0;
    mipCount = 1;
    deviceWidth = deviceHeight = 0;
    return false;
  }
  deviceWidth = GetPaddedTextureSize(width, mipCount > 1, format);
  deviceHeight = GetPaddedTextureSize(height, mipCount > 1, format);
  // Without allocation the image data still records size, format and levels. FillUploadRequest
  // needs that description for a streamed texture, whose stored pixel block can be empty.
  const bool allocate = storedByteCount != 0 || readable || allocateAlways;
  imageData = TextureImageData::Create(GetPixelMemoryTag(), width, height, format, completeImageBytes, imageCount,
                                       mipCount, true, allocate);
  // Based on the padded device size for now. The upload paths set it again from the data size when
  // the device can take the data as it is.
  texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(deviceWidth, 1));
  texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(deviceHeight, 1));
  isPowerOfTwo = IsPowerOfTwo(width) && IsPowerOfTwo(height);
  return imageData != nullptr;
}

// The order of the calls is the stored layout for binary archives, so moving, adding or removing
// one changes what existing data means. Reading goes through local variables for the fields that
// need checking, and RebuildFromStoredFields alone puts those into the object.
template <class Archive>
void Texture2D::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;
  } else {
    constexpr bool kReading = IsReadingArchiveKind(kKind);
    if constexpr (!kReading) UnshareImageData();
    // These defaults are also what gets written for a texture without image data: an empty image
    // with one level.
    int32_t storedWidth = 0, storedHeight = 0, completeImageBytes = 0, storedFormat = 0, storedMips = 1;
    int32_t imageCount = 0;
    if (!kReading && imageData != nullptr) {
      storedWidth = imageData->width;
      storedHeight = imageData->height;
      completeImageBytes = imageData->imageBytes;
      storedFormat = imageData->format;
      storedMips = imageData->mipCount;
      imageCount = imageData->imageCount;
    }
    archive.Transfer(storedWidth, "width", kFieldMetaNotEditable);
    archive.Transfer(storedHeight, "height", kFieldMetaNotEditable);
    archive.Transfer(completeImageBytes, "completeImageBytes", kFieldMetaNotEditable);
    archive.Transfer(storedFormat, "format", kFieldCarried);
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      // Version 1 kept a yes or no under this name. The level count is then derived from the
      // padded size, which is why width, height and format have to be read earlier.
      if (archive.IsStoredVersionAtMost(1)) {
        bool hasMipMap = false;
        archive.Transfer(hasMipMap, "mipCount");
        storedMips = hasMipMap ? CalculateMipCount(GetPaddedTextureSize(storedWidth, true, storedFormat),
                                                   GetPaddedTextureSize(storedHeight, true, storedFormat), 1)
                               : 1;
      } else {
        archive.Transfer(storedMips, "mipCount", kFieldMetaNotEditable);
      }
    } else {
      archive.Transfer(storedMips, "mipCount", kFieldMetaNotEditable);
    }
    // Goes straight into the member and must come before the rebuild, which allocates pixel memory
    // for a readable texture even when no bytes are stored.
    archive.Transfer(readable, "readable", kFieldBool);
    archive.Align();
    archive.Transfer(imageCount, "imageCount", kFieldMetaNotEditable);
    archive.Transfer(storedDimension, "dimension", kFieldCarried);
    archive.Transfer(settings, "settings");
    archive.Transfer(usageMode, "usageMode");
    archive.Transfer(colorSpace, "colorSpace");
    if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
      DescribeByteBlock("pixels", 0, archive);
      streamedData.Describe("streamData", archive);
    } else if constexpr (kKind == ArchiveKind::kBinaryWriter) {
      // Image data without pixels is written as an empty block, which the reader accepts without
      // comparing it to the image size.
      const uint32_t count = imageData != nullptr && imageData->HasPixels()
                                 ? static_cast<uint32_t>(imageData->imageCount) * imageData->imageBytes
                                 : 0;
      WriteByteBlock(count, count != 0 ? imageData->pixels.data : nullptr, archive);
      streamedData.Write(archive);
    } else {
      uint32_t count = 0;
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
        BeginByteBlock(&count, "pixels", archive);
      } else {
        count = ReadByteBlockCount(archive);
      }
      // Asked only after the last field and the block count have been read, so that a failure in
      // any of them stops the rebuild. The named-field reader has no such test here and passes
      // false.
      bool streamDamaged = false;
      if constexpr (kKind != ArchiveKind::kNamedFieldReader) streamDamaged = archive.reader.HasFailed();
      const bool valid = RebuildFromStoredFields(storedWidth, storedHeight, storedFormat, completeImageBytes,
                                                 imageCount, storedMips, count,
                                                 (archive.flags & kArchiveMarkLoadedObjects) != 0, streamDamaged);
      // valid is tested first because imageData may be null without it. The block read below is
      // called even with no destination, so the streamed data after it is still transferred for a
      // refused texture.
      uint8_t* destination = valid && imageData->HasPixels() && count != 0 ? imageData->pixels.data : nullptr;
      ReadByteBlockBytes(count, destination, archive);
      // Swapping uses the format member, which the rebuild has just set from the stored value, so
      // it cannot move ahead of that call.
      if (destination != nullptr &&
          (kKind == ArchiveKind::kSwappedBinaryReader || (archive.flags & kArchiveSwapBytes) != 0)) {
        SwapTexelBytes(format, destination, count);
      }
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
        streamedData.ReadNamed("streamData", archive);
      } else if constexpr (kKind == ArchiveKind::kSwappedBinaryReader) {
        streamedData.ReadSwapped(archive);
      } else {
        streamedData.Read(archive);
      }
    }
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Texture2D)
ENGINE_INSTANTIATE_TRANSFERS(Texture2D);

// A streamed texture must have had RequestStreamedUpload called before this, because the image
// data that fills the request is dropped here. Other textures upload directly from their image
// data.
void Texture2D::CompleteSetup(int32_t mode) {
  Texture::CompleteSetup(mode);
  if ((mode & kAfterLoadNoUpload) != 0) return;
  if (!streamedData.path.Empty()) {
    // Worked out before DropImageData, since it compares the sizes held in imageData. It is the
    // same condition under which the request asks for a second texture.
    const bool unscaledCopy = imageData != nullptr &&
                              (imageData->width != deviceWidth || imageData->height != deviceHeight) &&
                              usageMode != kTextureUsagePadded;
    // A direct upload registers its ids in UploadToDevice, which this path does not reach.
    RegisterTextureId(static_cast<uint32_t>(textureId), this);
    if (unscaledCopy) RegisterTextureId(static_cast<uint32_t>(GetUnscaledTextureId()), this);
    // The streamed pixels reach the device through the upload queue alone, at its frame step.
    if (uploadHandle[0] == 0) ENGINE_TEXTURE_ERROR(this, "The streamed texture '%s' has no queued upload", GetName());
    DropImageData();
    return;
  }
  if (imageData != nullptr) UploadToDevice();
}
