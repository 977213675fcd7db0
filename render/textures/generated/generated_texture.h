// GeneratedTexture (class 186, under Texture): a 2D texture whose pixels the generation library
// makes for its owner GeneratedMaterial. Its device texture holds, in turn, a 1 x 1 blue placeholder,
// a stored image (kept with the object) or the last generated image. It carries the description of
// the output that feeds it.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/dynamic_array.h"
#include "platform/texture_generation/texture_generation.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture.h"

class GeneratedMaterial;

// What the device texture of a generated texture holds.
enum GeneratedTextureDataState : int32_t {
  kGenTextureNothing = 0,
  kGenTexturePlaceholder = 1,
  kGenTextureStored = 3,
  kGenTextureGenerated = 4,
};

// Output description flags.
constexpr uint32_t kOutputFlagHasDeviceTexture = 0x2;
constexpr uint32_t kOutputFlagRebind = 0x4;
constexpr uint32_t kOutputFlagFresh = 0x8;

// One output of a graph as the material and its texture see it.
// Generated images by the GlobalObjectId of the texture they are for.
using GeneratedImageMap = std::map<GlobalObjectId, GeneratorImageDesc>;

struct GeneratedOutputDesc {
  GlobalObjectId textureId = 0;
  uint32_t outputId = 0;
  uint32_t flags = 0;
  uint32_t alphaSourceId = 0;
  uint32_t selectUid = 0;
  TextureFormat textureFormat = 0;
  int32_t formatChoice = 0;
  uint8_t alphaFromRed = 1;
  uint8_t invertAlpha = 0;
  uint32_t libraryParam = 0;
  uint64_t uid = 0;       // low word: the current (linked) uid; high word: the stored uid
  uint64_t alphaUid = 0;  // the same for the alpha source
  int32_t textureDataState = kGenTextureNothing;
  uint8_t hasContent = 0;
  int32_t usage = 0;

  void Reset() { *this = GeneratedOutputDesc(); }
  void Assign(const GeneratedOutputDesc& other) { *this = other; }
  void SetCurrentId(uint32_t id) { uid = (uid & 0xFFFFFFFF00000000ull) | id; }
  uint32_t StoredUid() const { return static_cast<uint32_t>(uid >> 32); }
};

// Size, mip count and format of an image; format kTextureFormatLimit is none.
struct StoredImageRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipCount = 0;
  int32_t format = kTextureFormatLimit;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
  bool operator==(const StoredImageRecord& other) const {
    return width == other.width && height == other.height && mipCount == other.mipCount && format == other.format;
  }
};

// The TextureFormat of a generated image's format code; an unknown code is reported and gives RGBA32.
TextureFormat FormatCodeToTextureFormat(uint32_t code);
// The TextureFormat of a format choice: 0 DXT5, 1 RGBA32, 2 DXT1, others RGBA32.
TextureFormat GetGeneratedTextureFormat(int32_t choice);

class GeneratedTexture : public Texture {
 public:
  GeneratedTexture(MemoryTag memoryTag, int32_t creationMode);
  ~GeneratedTexture() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // A run-time copy of source for one material (null source: a fresh description), registered and
  // activated; null when it cannot be made.
  static GeneratedTexture* CreateForMaterial(GeneratedTexture* source, GeneratedMaterial* material);
  static void CopyOutputDescFrom(GeneratedOutputDesc& desc, const GeneratedTexture* texture);
  void SetOutputDesc(const GeneratedOutputDesc& desc);
  void SetOwnerMaterial(GeneratedMaterial* material);
  GeneratedMaterial* GetOwnerMaterial() const;
  void ClearGeneratedData() { uploadedImage = StoredImageRecord(); }
  // A generated image; its pixels stay the caller's.
  void ReceiveImage(const GeneratorImageDesc& desc);
  // The stored RGBA pixels into destination (width x height x 4 bytes of the stored image).
  bool CopyStoredPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination) const;
  void RefreshFormat();
  void UploadPlaceholder();
  void UploadStored();
  void RebindInMaterial();

  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;

  int32_t GetDeviceWidth() const override { return uploadedImage.width; }
  int32_t GetDeviceHeight() const override { return uploadedImage.height; }
  bool HasMipMap() const override { return uploadedImage.mipCount != 1; }
  int32_t GetMipCount() const override { return uploadedImage.mipCount; }
  bool CanUseNonPowerOfTwoSize() const override { return true; }
  bool HasReloadableData() const override { return storedImage.width != 0; }
  int32_t GetDataWidth() const override { return uploadedImage.width; }
  int32_t GetDataHeight() const override { return uploadedImage.height; }
  int32_t GetDimension() const override { return kTextureDimension2D; }
  void UnloadFromDevice(bool force) override;
  void ReloadToDevice() override;
  void UploadToDevice() override;
  bool ExtractImage(ImageView& destination, int32_t blitMode, bool chooseLevel, int32_t image) const override;
  int32_t GetUploadedWidth() const { return uploadedImage.width; }

  GlobalObjectId ownerMaterial = 0;
  GeneratedMaterial* ownerPointer = nullptr;
  StoredImageRecord uploadedImage;
  DynamicArray<uint8_t> storedImageData;
  StoredImageRecord storedImage;
  TextureId replacedTextureId = 0;
  GeneratedOutputDesc outputDesc;

 private:
  void DeleteDeviceTexture();
  void FinishUpload(const StoredImageRecord& image, int32_t state);
};
