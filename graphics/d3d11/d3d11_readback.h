// Moving pixels between Direct3D 11 resources and back to the CPU: the cache of eight
// single-sample textures that multisampled targets are resolved into before they are read, the
// copy check by format family, and the conversion of read rows into engine images (bottom row
// first).
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_api.h"
#include "graphics/device/dxgi_readback.h"

struct ResolveTextureEntry {
  int32_t width;  // 0: free
  int32_t height;
  int32_t format;  // render-texture format index
  bool srgb;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  uint32_t lastUse;
};

class D3D11ResolveCache {
 public:
  static constexpr int32_t kEntries = 8;
  // The entry of that size, format and colour space, made (replacing the least recently used one
  // when all are taken) when there is none; null when the texture or view cannot be made.
  ResolveTextureEntry* Acquire(int32_t width, int32_t height, int32_t format, bool srgb);
  void ReleaseAll();
  const ResolveTextureEntry& Entry(int32_t index) const { return entries_[index]; }

 private:
  ResolveTextureEntry entries_[kEntries] = {};
  uint32_t useCounter_ = 0;
};

// Both resources exist and their formats share a family; otherwise an error and false.
bool CheckCopyable(ID3D11Resource* source, DXGI_FORMAT sourceFormat, ID3D11Resource* destination,
                   DXGI_FORMAT destinationFormat);
