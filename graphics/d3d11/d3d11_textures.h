// Direct3D 11 textures and samplers: creation and upload of 2D, cube, 3D, 2D-array and cube-array
// textures (directly as initial data where no conversion is needed, else mip by mip through a
// staging texture), partial updates, deletion, registration of textures made elsewhere, the sampler
// cache keyed by the sampling settings, and binding a texture and its sampler to a shader stage.
#pragma once

#include <cstdint>
#include <map>

#include "graphics/d3d11/d3d11_texture_records.h"
#include "graphics/device/device_types.h"
#include "platform/d3d11/d3d11_api.h"

constexpr int32_t kD3D11StageCount = 6;  // 1 vertex, 2 pixel, 3 geometry, 4 hull, 5 domain
constexpr int32_t kD3D11SamplerSlots = 32;
constexpr int32_t kD3D11ResourceSlots = 128;
// Uploaded bytes after which the immediate context is flushed.
constexpr uint64_t kD3D11UploadFlushBytes = 0x4000000;

struct D3D11ComputeBufferEntry {
  ID3D11Buffer* buffer;
  ID3D11ShaderResourceView* shaderView;
  ID3D11UnorderedAccessView* accessView;
  int32_t word;
};

struct D3D11ResourceTable {
  std::map<uint64_t, ID3D11SamplerState*> samplers;
  ID3D11SamplerState* remembered[kD3D11StageCount][kD3D11SamplerSlots] = {};
  // The texture bound in each shader-resource slot of each stage (0: none).
  TextureId boundTextures[kD3D11StageCount][kD3D11ResourceSlots] = {};
  std::map<int32_t, D3D11ComputeBufferEntry> computeBuffers;

  void AddComputeBuffer(int32_t id, const D3D11ComputeBufferEntry& entry);
  const D3D11ComputeBufferEntry* FindComputeBuffer(int32_t id) const;
  void RemoveComputeBuffer(int32_t id);
  // Releases every sampler state and compute-buffer object.
  void ReleaseAll();
};

// Whether engine format is stored in 4x4 blocks on Direct3D 11 (10 to 12, 24 to 29).
bool IsD3D11BlockFormat(int32_t format);
// Bytes of one mip of width x height in an engine format (64-bit; 0 for an unknown format).
uint64_t GetD3D11MipBytes(int32_t format, int32_t width, int32_t height);
uint32_t GetD3D11RowPitch(int32_t format, int32_t width);

D3D11TextureRecord* FindD3D11TextureRecord(TextureId texture);
D3D11TextureRecord* RegisterDeviceTexture(TextureId texture, ID3D11Resource* resource,
                                          ID3D11ShaderResourceView* shaderView, ID3D11UnorderedAccessView* accessView,
                                          DXGI_FORMAT format, bool shadow);
// Entry point for native plug-ins: registers an outside view under a texture id; nothing in game calls it.
bool RegisterNativeTexture(TextureId texture, ID3D11ShaderResourceView* view);

// The uploads. dataSize is what the caller holds at pixels; shorter data is refused with an error
// before anything is read. uploadMode 2: colour data scaled by alpha; colorSpace 1: sRGB.
void D3D11UploadTexture2D(TextureId texture, const void* pixels, int64_t dataSize, int32_t width, int32_t height,
                          int32_t format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace);
void D3D11UploadTextureCube(TextureId texture, const void* pixels, int64_t faceDataSize, int64_t dataSize, int32_t size,
                            int32_t format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace);
void D3D11UploadTexture3D(TextureId texture, const void* pixels, int64_t dataSize, int32_t width, int32_t height,
                          int32_t depth, int32_t format, int32_t mipCount);
void D3D11UploadTexture2DArray(TextureId texture, const void* pixels, int64_t sliceDataSize, int32_t width,
                               int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount, int32_t uploadMode,
                               int32_t colorSpace);
void D3D11UploadTextureCubeArray(TextureId texture, const void* pixels, int64_t faceDataSize, int32_t size,
                                 int32_t cubeCount, int32_t format, int32_t mipCount, int32_t uploadMode,
                                 int32_t colorSpace);
void D3D11UpdateTextureRegion(TextureId texture, int32_t mip, const void* pixels, int64_t dataSize, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t format);
void D3D11DeleteTexture(D3D11ResourceTable& table, TextureId texture);

ID3D11SamplerState* GetSamplerState(D3D11ResourceTable& table, const D3D11SamplingKey& key);
ID3D11SamplerState* GetBlitSampler(D3D11ResourceTable& table, int32_t mode);
bool BindTextureToStage(D3D11ResourceTable& table, int32_t stage, int32_t slot, int32_t samplerSlot, TextureId texture);
void ClearRememberedSamplers(D3D11ResourceTable& table);
// Puts a null view into every stage slot the texture is bound in (a target cannot be read at once).
void UnbindTextureFromStages(D3D11ResourceTable& table, TextureId texture);
void UnbindShaderResource(ID3D11DeviceContext* context, int32_t slot, int32_t stage);
void TrackUploadBytes(uint64_t bytes);
// Starts the count again (a new device).
void ResetTrackedUploadBytes();
void D3D11SetTextureSampling(TextureId texture, float mipBias, int32_t filter, int32_t anisotropy, int32_t wrap,
                             bool comparison, bool disableComparison);
