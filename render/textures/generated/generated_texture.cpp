/*
 * Keeps one output image of a generated material on the render device, fed from bytes stored with
 * the object or from images handed to ReceiveImage. Setup uploads the stored image if there is one
 * and otherwise a one-texel placeholder, which a received image later replaces. The upload paths
 * share the device flag and data state in outputDesc, and DeleteDeviceTexture resets both.
 * storedImage gives the shape of the stored bytes, while uploadedImage holds the shape of the last
 * real image on the device. A texture made by CreateForMaterial also takes the place of the shared
 * one in its material when its first image arrives.
 */
#include "render/textures/generated/generated_texture.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "render/textures/generated/generated_material.h"
#include "graphics/pixel_formats/image_view.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo GeneratedTexture::typeInfo;
const char* const StoredImageRecord::kTransferTypeName = "GeneratedImageShape";

namespace {
constexpr MemoryTag kMemoryTagExtractTemp = 79;
constexpr uint8_t kPlaceholderTexel[4] = {0xFF, 0x00, 0x00, 0xFF};  // ARGB: opaque blue
constexpr int32_t kUploadKeepsPointer = 1;

// CopyStoredPixels relies on this test when it takes a row as width * 4 bytes.
bool IsFourByteColour(int32_t format) { return format == kPixelFormatRGBA32 || format == kPixelFormatARGB32; }

// Whether bytes match what the shape's whole chain takes.
bool ShapeMatchesBytes(const StoredImageRecord& image, size_t bytes) {
  // The ranges are checked before the size is calculated, so the calculation only sees sensible
  // shapes. At the limit, the first level of a four-byte image takes 16384 * 16384 * 4 =
  // 1073741824 bytes, which still fits the int32 size in the upload record.
  if (image.width <= 0 || image.height <= 0 || image.width > 16384 || image.height > 16384 ||
      image.format < 0 || image.format >= kTextureFormatLimit || image.mipCount < 1 ||
      image.mipCount > CalculateMipCount(image.width, image.height, 1)) {
    return false;
  }
  return CalculateMipChainSize(image.width, image.height, image.format, image.mipCount) == bytes;
}
}  // namespace

// Nothing is checked here; GeneratedTexture::Transfer compares the shape with the stored bytes
// once both have been read.
template <class Archive>
void StoredImageRecord::Transfer(Archive& archive) {
  archive.Transfer(width, "width");
  archive.Transfer(height, "height");
  archive.Transfer(mipCount, "mipCount");
  archive.Transfer(format, "format");
}

// Translates the format code of a received image. These codes are not the choices of
// GetGeneratedTextureFormat: code 1 is DXT1, while choice 1 is RGBA32.
TextureFormat FormatCodeToTextureFormat(uint32_t code) {
  switch (code) {
    case 0: return kPixelFormatRGBA32;
    case 1: return kPixelFormatDXT1;
    case 7: return kPixelFormatPVRTC4RGBA;
    case 11: return kPixelFormatETC1RGB;
    case 17: return kPixelFormatDXT5;
    default:
      ENGINE_REPORT(kReportError, "Generated image format code %u is unknown; RGBA32 is used", code);
      return kPixelFormatRGBA32;
  }
}

// Choices 1 and 3 both end in the default and give RGBA32, but CopyStoredPixels accepts only
// choice 1 for reading pixels back.
TextureFormat GetGeneratedTextureFormat(int32_t choice) {
  switch (choice) {
    case 0: return kPixelFormatDXT5;
    case 2: return kPixelFormatDXT1;
    default: return kPixelFormatRGBA32;
  }
}

GeneratedTexture::GeneratedTexture(MemoryTag memoryTag, int32_t creationMode) : Texture(memoryTag, creationMode) {
  storedImageData.tag = memoryTag;
}

// Frees only the stored bytes. The device texture and its id are given up in CleanupBeforeDestroy,
// which therefore has to run before this.
GeneratedTexture::~GeneratedTexture() { storedImageData.FreeStorage(); }

Object* GeneratedTexture::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(GeneratedTexture), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) GeneratedTexture(memoryTag, creationMode) : nullptr;
}

// Makes a texture of the material's own that starts with the settings of a shared source texture.
// CompleteSetup runs before the descriptor is copied, so the new texture already has something to
// show; source and material may both be null.
GeneratedTexture* GeneratedTexture::CreateForMaterial(GeneratedTexture* source, GeneratedMaterial* material) {
  Object* object = CreateObjectOfType(&typeInfo, 0, kMemoryTagMaterial, kCreateRegisterLocked);
  auto* texture = static_cast<GeneratedTexture*>(object);
  if (texture == nullptr) return nullptr;
  texture->ResetToDefaults();
  texture->CompleteSetup(kSetupCreatedAtRunTime);
  texture->ownerMaterial = material != nullptr ? material->GetObjectId() : 0;
  texture->ownerPointer = material;
  CopyOutputDescFrom(texture->outputDesc, source);
  // Has to follow the copy, so that the descriptor names this texture and not the source.
  texture->outputDesc.textureId = texture->GetObjectId();
  // The rebind flag stays set until the first image arrives; ReceiveImage then calls
  // RebindInMaterial, which finds the entries to replace by replacedTextureId.
  texture->outputDesc.flags = (texture->outputDesc.flags | kOutputFlagRebind) & ~kOutputFlagFresh;
  texture->replacedTextureId = source != nullptr ? source->textureId : 0;
  if (source != nullptr) {
    texture->SetName(source->GetName());
    texture->SetUsageMode(source->usageMode);
    texture->SetColorSpaceFlagNoApply(source->colorSpace);
  }
  return texture;
}

// Usage and content are taken from the live fields of the texture rather than from its descriptor.
// A texture that has only ever shown the placeholder has an uploadedImage width of 0 and so counts
// as having no content.
void GeneratedTexture::CopyOutputDescFrom(GeneratedOutputDesc& desc, const GeneratedTexture* texture) {
  if (texture == nullptr) {
    desc.Reset();
    return;
  }
  desc.Assign(texture->outputDesc);
  desc.usage = texture->usageMode;
  desc.hasContent = texture->uploadedImage.width != 0 ? 1 : 0;
}

// Flags and data state describe what this texture has on the device, so they survive the
// assignment. If the given flags replaced them, DeleteDeviceTexture could pass over a texture that
// still exists.
void GeneratedTexture::SetOutputDesc(const GeneratedOutputDesc& desc) {
  const uint32_t flags = outputDesc.flags;
  const int32_t state = outputDesc.textureDataState;
  outputDesc.Assign(desc);
  outputDesc.flags = flags;
  outputDesc.textureDataState = state;
  outputDesc.hasContent = uploadedImage.width != 0 ? 1 : 0;
}

// The first material set stays; later calls change nothing. Only the pointer is set, which
// RebindInMaterial prefers, while GetOwnerMaterial goes by the stored id alone.
void GeneratedTexture::SetOwnerMaterial(GeneratedMaterial* material) {
  if (ownerPointer == nullptr) ownerPointer = material;
}

GeneratedMaterial* GeneratedTexture::GetOwnerMaterial() const {
  Object* object = ResolveObjectReference(&ownerMaterial);
  return object != nullptr && IsA(object, &GeneratedMaterial::typeInfo) ? static_cast<GeneratedMaterial*>(object)
                                                                        : nullptr;
}

// Does nothing without the device flag, so repeated calls are harmless. Going back to the state of
// showing nothing is what lets CompleteSetup and UploadToDevice put up the placeholder again.
void GeneratedTexture::DeleteDeviceTexture() {
  if ((outputDesc.flags & kOutputFlagHasDeviceTexture) == 0) return;
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteTexture(textureId);
  outputDesc.flags &= ~kOutputFlagHasDeviceTexture;
  outputDesc.textureDataState = kGenTextureNothing;
}

void GeneratedTexture::UnloadFromDevice(bool) { DeleteDeviceTexture(); }

// The device texture is deleted by its id, so the id can be released only afterwards.
void GeneratedTexture::CleanupBeforeDestroy() {
  DeleteDeviceTexture();
  ReleaseTextureId();
  Texture::CleanupBeforeDestroy();
}

// Only records the format, without uploading or converting anything. Choice 2 gives DXT1, but DXT5
// when the descriptor's usage is 3 or 4.
void GeneratedTexture::RefreshFormat() {
  TextureFormat format = GetGeneratedTextureFormat(outputDesc.formatChoice);
  // Textures used as normal maps (usage 3 and 4) need the alpha block that DXT1 lacks.
  if ((outputDesc.usage == 3 || outputDesc.usage == 4) && format == kPixelFormatDXT1) format = kPixelFormatDXT5;
  outputDesc.textureFormat = format;
  outputDesc.usage = usageMode;
}

// Shows a single texel of four bytes until there is a real image. uploadedImage is left alone,
// because it describes real images only.
void GeneratedTexture::UploadPlaceholder() {
  DeleteDeviceTexture();
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
    device->UploadTexture2D(textureId, GetDimension(), kPlaceholderTexel, 4, 1, 1, kPixelFormatARGB32, 1,
                            kUploadKeepsPointer, usageMode, 0);
  }
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  outputDesc.flags |= kOutputFlagHasDeviceTexture;
  outputDesc.textureDataState = kGenTexturePlaceholder;
  settings.Apply(textureId, GetDimension(), false, 0, GetShadowSamplingMode(), false);
}

// The steps that follow the upload of a stored image. ReceiveImage does the same ones itself, with
// keeping the bytes and rebinding in between.
void GeneratedTexture::FinishUpload(const StoredImageRecord& image, int32_t state) {
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  outputDesc.flags |= kOutputFlagHasDeviceTexture;
  uploadedImage = image;
  // Both sides must be powers of two: 256 by 256 gives false here, 256 by 100 gives true.
  const bool npot = !(IsPowerOfTwo(image.width) && IsPowerOfTwo(image.height));
  settings.Apply(textureId, GetDimension(), image.mipCount != 1, GetUploadColorSpace(), GetShadowSamplingMode(), npot);
  outputDesc.textureDataState = state;
}

// Callers must make sure that there are bytes and that the width is not 0, as it is divided by
// below. The shape stays after the bytes are marked as used, and that is how ReloadToDevice knows
// to go to the file the next time.
void GeneratedTexture::UploadStored() {
  DeleteDeviceTexture();
  texelSizeX = static_cast<float>(kTexelSizeNumerator / storedImage.width);
  texelSizeY = static_cast<float>(kTexelSizeNumerator / storedImage.height);
  const TextureUploadRecord record = {textureId,
                                      storedImageData.data,
                                      static_cast<int32_t>(storedImageData.size),
                                      storedImage.width,
                                      storedImage.height,
                                      storedImage.mipCount,
                                      storedImage.format,
                                      0,
                                      usageMode,
                                      GetUploadColorSpace(),
                                      GetGlobalTextureSetting(),
                                      GetCurrentOrMainRenderDevice()};
  UploadTexture2DData(record);
  FinishUpload(storedImage, kGenTextureStored);
  // The device took its copy; the bytes are read again from the file when needed.
  storedImageData.size = 0;
}

// Takes one finished image: uploads it, keeps its bytes if the owner asks for that, and rebinds
// the material if that is still due. An empty image is reported and changes nothing.
void GeneratedTexture::ReceiveImage(const GeneratorImageDesc& desc) {
  if (desc.pixels == nullptr || desc.width == 0 || desc.height == 0) {
    ENGINE_TEXTURE_ERROR(this, "Generated texture '%s' was handed an empty image; it keeps what it shows", GetName());
    return;
  }
  StoredImageRecord image;
  image.width = desc.width;
  image.height = desc.height;
  image.mipCount = desc.mipCount != 0 ? desc.mipCount : CalculateMipCount(desc.width, desc.height, 1);
  image.format = FormatCodeToTextureFormat(desc.format);
  // With the same shape as before, the upload goes over the existing device texture; any other
  // shape needs the old one deleted first.
  if (!(image == uploadedImage)) DeleteDeviceTexture();
  // desc.pixels has to hold at least this many bytes, since the upload is given this size and the
  // copy below reads all of it.
  const uint32_t byteSize = CalculateMipChainSize(image.width, image.height, image.format, image.mipCount);
  texelSizeX = static_cast<float>(kTexelSizeNumerator / (image.width > 0 ? image.width : 1));
  texelSizeY = static_cast<float>(kTexelSizeNumerator / (image.height > 0 ? image.height : 1));
  const TextureUploadRecord record = {textureId,
                                      static_cast<const uint8_t*>(desc.pixels),
                                      static_cast<int32_t>(byteSize),
                                      image.width,
                                      image.height,
                                      image.mipCount,
                                      image.format,
                                      0,
                                      usageMode,
                                      GetUploadColorSpace(),
                                      GetGlobalTextureSetting(),
                                      GetCurrentOrMainRenderDevice()};
  UploadTexture2DData(record);
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  outputDesc.flags |= kOutputFlagHasDeviceTexture;
  uploadedImage = image;
  GeneratedMaterial* owner = GetOwnerMaterial();
  // Bytes are kept only for owners that generate all outputs and for four-byte formats, two of the
  // conditions CopyStoredPixels checks before it reads them back.
  if (owner != nullptr && (owner->state.flags & kGenFlagGenerateAllOutputs) != 0 && IsFourByteColour(image.format)) {
    // The whole chain is kept, so the stored mip count always describes the stored bytes.
    if (storedImageData.ReserveElements(byteSize)) {
      std::memcpy(storedImageData.data, desc.pixels, byteSize);
      storedImageData.size = byteSize;
      storedImage = image;
    } else {
      ENGINE_TEXTURE_ERROR(this, "No memory to keep the generated image of '%s'", GetName());
    }
  }
  // Comes after the upload, so the material changes over to a texture that already holds its
  // image.
  if ((outputDesc.flags & kOutputFlagRebind) != 0) RebindInMaterial();
  const bool npot = !(IsPowerOfTwo(image.width) && IsPowerOfTwo(image.height));
  settings.Apply(textureId, GetDimension(), image.mipCount != 1, GetUploadColorSpace(), GetShadowSamplingMode(), npot);
  outputDesc.textureDataState = kGenTextureGenerated;
}

void GeneratedTexture::RebindInMaterial() {
  GeneratedMaterial* owner = ownerPointer != nullptr ? ownerPointer : GetOwnerMaterial();
  if (owner != nullptr) {
    // The entries can be walked and set only once the material has a property block that is its
    // own.
    if (owner->GetBlock() == nullptr) owner->BuildProperties();
    owner->UnshareProperties();
    // Every saved texture entry that shows the shared texture now shows this one.
    std::vector<int32_t> names;
    for (const auto& entry : owner->savedProperties.textures) {
      const Object* bound = ResolveObjectReference(&entry.second.texture);
      // Entries are matched by device texture id, not by object, so any texture object showing the
      // shared id is replaced.
      if (bound != nullptr && IsA(bound, &Texture::typeInfo) &&
          static_cast<const Texture*>(bound)->textureId == replacedTextureId) {
        names.push_back(entry.first);
      }
    }
    // The names are collected first because SetTexture works on the same owner and could change
    // the entries while the loop above walks them.
    for (int32_t name : names) owner->SetTexture(name, this);
  }
  // Cleared even when no owner was found, so the rebinding is tried once and not again with each
  // image.
  outputDesc.flags &= ~kOutputFlagRebind;
}

// Writes the whole top level as RGBA32, whatever the four integers say; they are not used. The
// destination needs width * height * 4 bytes. A texture without an owner passes the second check.
bool GeneratedTexture::CopyStoredPixels(int32_t, int32_t, int32_t, int32_t, uint8_t* destination) const {
  const GeneratedMaterial* owner = GetOwnerMaterial();
  // Both are warnings: the caller gets its zeroed pixels and carries on.
  if (outputDesc.formatChoice != 1) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                    "The generated texture of material '%s' is not kept as RGBA32 and cannot be read",
                    owner != nullptr ? owner->GetName() : "");
    return false;
  }
  if (owner != nullptr && (owner->state.flags & kGenFlagGenerateAllOutputs) == 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                    "Material '%s' does not generate all its outputs; its textures cannot be read", owner->GetName());
    return false;
  }
  // This failure is silent here; ExtractImage reports it for its own callers.
  if (storedImageData.size == 0 || !IsFourByteColour(storedImage.format) || destination == nullptr) return false;
  ImageView source;
  // The view covers only width by height pixels from the start of the bytes, so the smaller levels
  // kept behind them are not read. The blit turns ARGB32 into RGBA32.
  source.Init(storedImage.width, storedImage.height, storedImage.width * 4, storedImage.format, storedImageData.data);
  ImageView target;
  target.Init(storedImage.width, storedImage.height, storedImage.width * 4, kPixelFormatRGBA32, destination);
  target.BlitFrom(source, 0);
  return true;
}

// Copies straight into the destination when its format, size and row length all match, for example
// 1024 bytes per row at a width of 256. Any other destination goes through a temporary RGBA32
// image, and only there does blitMode play a part.
bool GeneratedTexture::ExtractImage(ImageView& destination, int32_t blitMode, bool, int32_t) const {
  if (destination.format == kPixelFormatRGBA32 && destination.width == storedImage.width &&
      destination.height == storedImage.height && destination.rowBytes == storedImage.width * 4) {
    if (CopyStoredPixels(0, 0, 0, 0, destination.pixels)) return true;
    ENGINE_TEXTURE_ERROR(this, "The pixels of generated texture '%s' could not be read", GetName());
    return false;
  }
  // Calculated in 64 bits so that the product cannot overflow int32. With no stored image it is 0:
  // nothing is allocated, copied stays false and the error is reported.
  const int64_t bytes = static_cast<int64_t>(storedImage.width) * storedImage.height * 4;
  uint8_t* temporary = bytes > 0 ? static_cast<uint8_t*>(AllocateTagged(static_cast<size_t>(bytes), 16,
                                                                        kMemoryTagExtractTemp, 0, __FILE__, __LINE__))
                                 : nullptr;
  const bool copied = temporary != nullptr && CopyStoredPixels(0, 0, 0, 0, temporary);
  if (copied) {
    ImageView view;
    view.Init(storedImage.width, storedImage.height, storedImage.width * 4, kPixelFormatRGBA32, temporary);
    destination.BlitFrom(view, blitMode);
  }
  if (temporary != nullptr) FreeTagged(temporary, kMemoryTagExtractTemp);
  if (!copied) ENGINE_TEXTURE_ERROR(this, "The pixels of generated texture '%s' could not be read", GetName());
  return copied;
}

void GeneratedTexture::CompleteSetup(int32_t mode) {
  outputDesc.textureId = GetObjectId();
  if ((mode & 2) == 0) ResolveObjectReference(&ownerMaterial);
  if (storedImage.width != 0 && storedImageData.size != 0) {
    if (outputDesc.textureDataState < 2) UploadStored();
  } else if (outputDesc.textureDataState == kGenTextureNothing) {
    UploadPlaceholder();
  }
  RefreshFormat();
}

// A width of 0 means there never was a stored image, and nothing happens, not even a placeholder.
// Otherwise the bytes in memory are used if they are still there; after UploadStored has used them
// up, the image comes from the file.
void GeneratedTexture::ReloadToDevice() {
  if (storedImage.width == 0) return;
  if (storedImageData.size != 0) {
    UploadStored();
  } else if (IsReloadableFromFile()) {
    ReloadFromFile(false, false);
  }
}

// Unlike ReloadToDevice this never reads the file. A stored shape without bytes gets the
// placeholder, and only if nothing is shown yet.
void GeneratedTexture::UploadToDevice() {
  if (storedImage.width != 0 && storedImageData.size != 0) {
    UploadStored();
  } else if (outputDesc.textureDataState == kGenTextureNothing) {
    UploadPlaceholder();
  }
}

template <class Archive>
void GeneratedTexture::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  // A choice outside 0 to 3 becomes 0, so a stored 7 ends up as DXT5. The rule is applied for each
  // archive kind, writing included.
  constexpr auto applyChoiceRule = [](int32_t& choice) {
    if (choice < 0 || choice > 3) choice = 0;
  };
  archive.TransferReference(ownerMaterial, "ownerMaterial", 0, "Ref<GeneratedMaterial>");
  // The owner is the only reference this class adds, so remapping references can stop here.
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    applyChoiceRule(outputDesc.formatChoice);
    return;
  } else {
    constexpr bool kReading = IsReadingArchiveKind(kKind);
    archive.Transfer(outputDesc.uid, "uid");
    archive.Transfer(outputDesc.outputId, "outputId");
    archive.Transfer(outputDesc.alphaSourceId, "alphaSourceId");
    archive.Transfer(outputDesc.alphaUid, "alphaUid");
    archive.Transfer(outputDesc.alphaFromRed, "alphaFromRed");
    archive.Transfer(outputDesc.invertAlpha, "invertAlpha");
    archive.Align();
    archive.Transfer(outputDesc.libraryParam, "libraryParam");
    archive.Transfer(outputDesc.formatChoice, "formatChoice");
    applyChoiceRule(outputDesc.formatChoice);
    archive.Transfer(settings, "textureSettings");
    TransferArrayField(storedImageData, "storedImageData", archive);
    archive.Transfer(storedImage, "storedImage");
    archive.Transfer(usageMode, "usageMode");
    archive.Transfer(colorSpace, "colorSpace");
    if constexpr (kReading) {
      // A stored image that is not exactly its shape's chain would be uploaded past its end.
      if (storedImageData.size != 0 && !ShapeMatchesBytes(storedImage, storedImageData.size)) {
        ENGINE_TEXTURE_ERROR(this, "The stored image of generated texture '%s' does not match its size; it is dropped",
                             GetName());
        // Bytes and shape are cleared together: with a width of 0, CompleteSetup falls back to the
        // placeholder and ReloadToDevice does nothing. A shape that comes without any bytes is not
        // dropped, as its image can still be read from the file.
        storedImageData.size = 0;
        storedImage = StoredImageRecord();
      }
    }
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(GeneratedTexture)
ENGINE_INSTANTIATE_TRANSFERS(GeneratedTexture);
