// The Direct3D 9 texture record that TextureHandleMap holds per texture id (the native texture and
// its sampler settings), the pool the records come from, and the texture-table operations the
// render-surface code shares with the uploads.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/device/texture_record_pool.h"
#include "platform/d3d9/d3d9_api.h"

struct D3D9TextureRecord {
  IDirect3DBaseTexture9* native;
  D3DTEXTUREADDRESS address;  // U, V and W
  D3DTEXTUREFILTERTYPE minFilter;
  D3DTEXTUREFILTERTYPE magFilter;
  D3DTEXTUREFILTERTYPE mipFilter;
  uint32_t maxAnisotropy;
  float mipLodBias;
  uint8_t srgb;
};

using D3D9TextureRecordPool = TextureRecordPool<D3D9TextureRecord>;
D3D9TextureRecordPool& GetD3D9TextureRecordPool();

D3D9TextureRecord* FindD3D9TextureRecord(TextureId texture);
// A record with the initial sampler settings for the native texture (which may be null); null when
// the record or the map entry cannot be had (reported).
D3D9TextureRecord* RegisterTextureRecord(TextureId texture, IDirect3DBaseTexture9* native);
// Replaces the native texture of the id's record, or registers one.
D3D9TextureRecord* SetNativeTexture(TextureId texture, IDirect3DBaseTexture9* native);
void UnregisterTextureRecord(TextureId texture);
// Device shutdown: releases the native texture of every record still registered and unregisters it.
void ReleaseAllD3D9Textures();

// The bytes one level of an engine format takes (block formats in whole 4x4 blocks); 0 for an empty
// size or a format that has no fixed size.
uint64_t GetD3D9UploadLevelBytes(int32_t format, int32_t width, int32_t height);
