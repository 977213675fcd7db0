// CubeTexture (class id 89, under Texture2D): six square faces (+X, -X, +Y, -Y, +Z, -Z) as six
// images of the 2D image data, each with its own mip chain, uploaded as one cube; with mip
// generation per face, seam smoothing between faces and the six source textures it was built from.
#pragma once

#include "render/textures/texture2d.h"

constexpr MemoryTag kMemoryTagCubeSmoothing = 5;

class CubeTexture : public Texture2D {
 public:
  CubeTexture(MemoryTag memoryTag, int32_t creationMode);
  ~CubeTexture() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kTexture2DTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  int32_t GetDimension() const override { return kTextureDimensionCube; }
  void UploadToDevice() override;

  // Both sizes must be equal powers of two; the 2D store gets six width x width images.
  bool Init(int32_t width, int32_t height, int32_t format, uint32_t flags, int32_t ignored, int32_t mipCount,
            void* nativeTexture);
  void ApplyMips();
  void SmoothEdges(int32_t bandWidth);

  DynamicArray<GlobalObjectId> sourceTextures;
};
