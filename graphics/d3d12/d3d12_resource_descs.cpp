/*
 * Each function clears the whole structure before setting fields, so whatever it does not name is
 * zero. Nothing here calls the device or takes a reference on a resource, so the caller keeps the
 * resource alive while a copy location is in use.
 */
#include "graphics/d3d12/d3d12_resource_descs.h"

void Texture2DResourceDesc(D3D12_RESOURCE_DESC* out, DXGI_FORMAT format, uint64_t width, uint32_t height,
                           uint16_t arraySize, uint16_t mips, uint32_t sampleCount, uint32_t sampleQuality,
                           D3D12_TEXTURE_LAYOUT layout, D3D12_RESOURCE_FLAGS flags, uint64_t alignment) {
  *out = D3D12_RESOURCE_DESC{};
  out->Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  out->Alignment = alignment;
  out->Width = width;
  out->Height = height;
  out->DepthOrArraySize = arraySize;
  out->MipLevels = mips;
  out->Format = format;
  out->SampleDesc.Count = sampleCount;
  out->SampleDesc.Quality = sampleQuality;
  out->Layout = layout;
  out->Flags = flags;
}

void BufferResourceDesc(D3D12_RESOURCE_DESC* out, uint64_t width, D3D12_RESOURCE_FLAGS flags, uint64_t alignment) {
  *out = D3D12_RESOURCE_DESC{};
  out->Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  out->Alignment = alignment;
  out->Width = width;
  out->Height = 1;
  out->DepthOrArraySize = 1;
  out->MipLevels = 1;
  out->Format = DXGI_FORMAT_UNKNOWN;
  // Direct3D 12 accepts a buffer only with these fixed values, which is why they are not
  // parameters; the sample quality stays 0 from the clear.
  out->SampleDesc.Count = 1;
  out->Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  out->Flags = flags;
}

// The index counts mips first, then array slices: in a texture of 4 mips, mip 1 of slice 2 is 1 +
// 2 x 4 = 9.
D3D12_TEXTURE_COPY_LOCATION SubresourceLocation(ID3D12Resource* resource, uint32_t subresource) {
  D3D12_TEXTURE_COPY_LOCATION location{};
  location.pResource = resource;
  location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  location.SubresourceIndex = subresource;
  return location;
}

D3D12_TEXTURE_COPY_LOCATION FootprintLocation(ID3D12Resource* buffer, uint64_t offset,
                                              const D3D12_SUBRESOURCE_FOOTPRINT& footprint) {
  D3D12_TEXTURE_COPY_LOCATION location{};
  location.pResource = buffer;
  location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // Direct3D 12 wants this offset on a multiple of 512 bytes and the footprint's row pitch on a
  // multiple of 256; the caller brings both aligned.
  location.PlacedFootprint.Offset = offset;
  location.PlacedFootprint.Footprint = footprint;
  return location;
}
