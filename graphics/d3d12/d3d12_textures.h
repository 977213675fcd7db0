// Textures of the Direct3D 12 back-end: the registry that maps texture ids to records (pooled, found
// through TextureHandleMap), the creation of their resources and shader-resource views, and the
// copies of their pixels through upload memory. A large mipmapped 2D texture is kept resident by
// mip-0 heap where the adapter allows (kind 4), a larger one is placed in the large-texture heap
// while it has room (kind 1), one of 64 KiB or less in the small-texture heaps (kind 2), any other
// is a committed resource (kind 0). A texture uploaded again with another shape gets a new resource; the old one is retired with
// the frame. Pixel data shorter than its shape needs is refused before anything is read.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_texture_placement.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "graphics/device/device_types.h"
#include "graphics/device/texture_record_pool.h"
#include "platform/d3d12/d3d12_api.h"

class D3D12DescriptorAllocator;
class D3D12UploadRoute;

// Shader-resource view types.
constexpr int32_t kD3D12SrvTexture2D = 4;
constexpr int32_t kD3D12SrvTexture2DArray = 5;
constexpr int32_t kD3D12SrvTexture3D = 8;
constexpr int32_t kD3D12SrvTextureCube = 9;
constexpr int32_t kD3D12SrvTextureCubeArray = 10;
// Upload memory of a texture copy is aligned to this, its rows to the API's 256-byte pitch.
constexpr uint32_t kD3D12TextureUploadAlignment = 512;
constexpr uint32_t kD3D12TextureRowPitchAlignment = 256;

// The view of the resource's format by type (YUY2 is viewed as R8G8B8A8_UINT); false for a type
// that has no view.
bool FillD3D12TextureSrvDesc(const D3D12_RESOURCE_DESC& resource, int32_t type, D3D12_SHADER_RESOURCE_VIEW_DESC* desc);

class D3D12TextureRegistry : public D3D12TexturePlacement {
 public:
  void Construct(D3D12DescriptorAllocator* views);
  // Releases every record still registered (shutdown).
  void Destroy();
  // A texture in COPY_DEST (resident, placed or committed) with its view and a record registered for
  // the id (replacing none: the caller deleted any record the id had). The HRESULT of the creation.
  HRESULT CreateTextureResource(ID3D12Resource** out, TextureId id, const D3D12_RESOURCE_DESC& desc, int32_t srvType);
  // A sparse 2D texture with its view and record (kind 4); its tile size, {1, 1} (nothing
  // registered) without tiled resources or when it cannot be made.
  TileSize CreateSparseTextureResource(TextureId id, const D3D12_RESOURCE_DESC& desc, int32_t dataFormat);
  // The end of a frame: the resident textures follow the video-memory budget.
  void EndFrame() { UpdateTextureResidency(); }
  // The record of a render surface's texture: the surface's resource and views (owned by the
  // surface); the comparison bit in the sampler key for comparison depth surfaces.
  D3D12TextureRecord* RegisterSurface(TextureId id, ID3D12Resource* resource, D3D12Descriptor srv, D3D12Descriptor uav,
                                      bool comparison);
  // Retires the resource, frees the views and the sampler reference and forgets the id; nothing for
  // an unregistered id. ownsResource false: a surface's record, whose resource and views stay.
  void DeleteTexture(TextureId id);
  int32_t GetRecordCount() const { return recordCount_; }

 private:
  D3D12TextureRecord* NewRecord(TextureId id);
  // The record and view of a made resource; E_OUTOFMEMORY (the resource released) without a record.
  HRESULT Register(TextureId id, ID3D12Resource* resource, const D3D12_RESOURCE_DESC& desc, int32_t srvType,
                   int32_t kind);
  // What the kind's placement holds for the texture goes back to it.
  void ReturnPlacement(TextureId id, ID3D12Resource* resource, int32_t kind);
  void FreeRecord(TextureId id, D3D12TextureRecord* record);

  D3D12DescriptorAllocator* views_ = nullptr;
  TextureRecordPool<D3D12TextureRecord> pool_;
  int32_t recordCount_ = 0;
  bool smallPlacementLogged_ = false;
  bool largePlacementLogged_ = false;
};

// The rows of a texture format stored as R8G8B8A8_UNORM written as 32-bit RGBA into rows pitch
// bytes apart.
void ConvertToRGBA32(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows, uint32_t pitch,
                     int32_t textureFormat);
