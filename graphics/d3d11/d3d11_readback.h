// Moving pixels between Direct3D 11 resources and back to the CPU: the cache of eight
// single-sample textures that multisampled targets are resolved into before they are read, the
// copy check by format family, and the conversion of read rows into engine images (bottom row
// first).
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_api.h"
#include "render/textures/image/image_view.h"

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

// Source row i (top-down) goes to image row dy + h - 1 - i from column dx. bgra: 8-bit data in
// B, G, R, A order; half: 4 x 16-bit floats (else 4 x 32-bit floats when not 8-bit).
void ConvertReadbackRows(ImageView& image, int32_t width, int32_t height, int32_t dx, int32_t dy, const uint8_t* data,
                         uint32_t rowPitch, bool eightBit, bool bgra, bool half);

// Whether x, y, width, height lies inside a target of targetWidth x targetHeight (64-bit sums);
// reports the requested and the available rectangle when not.
bool CheckReadRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetWidth,
                        int32_t targetHeight);
