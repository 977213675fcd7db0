// GPU skinning on Direct3D 12: the bone palette buffer (per bone the first three rows of the
// transposed matrix, 48 bytes, as a structured buffer the skinning programs read in t0), the choice
// of the skinning shader table's entry for a channel set and a bone count, and the bone-weight
// stream's stride. The skinning draw itself is D3D12ContextDevice::SkinOnGpu.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_descriptors.h"
#include "platform/d3d12/d3d12_api.h"

class D3D12CommandList;
struct Matrix44;

constexpr uint32_t kD3D12BonePaletteStride = 48;

class D3D12BonePaletteBuffer {
 public:
  D3D12BonePaletteBuffer() = default;
  // Frees the view and hands the resource to the deferred release.
  virtual ~D3D12BonePaletteBuffer();
  D3D12BonePaletteBuffer(const D3D12BonePaletteBuffer&) = delete;
  D3D12BonePaletteBuffer& operator=(const D3D12BonePaletteBuffer&) = delete;

  // The rows of count matrices copied in on the list: the buffer and its view are kept for the same
  // count, made anew for another. False when nothing was uploaded; a resource that cannot be made
  // is reported and leaves neither resource nor view, so that the skinning draw is skipped.
  bool Upload(D3D12CommandList* list, const Matrix44* matrices, int32_t count);

  ID3D12Resource* resource = nullptr;
  D3D12Descriptor view{};  // no record: none
  int32_t matrixCount = 0;

 private:
  void ReleaseResource();
};

// The 48 bytes of one bone: the first three rows of the matrix, which are the first twelve floats
// of its transpose.
void WriteD3D12BonePaletteRows(const Matrix44& matrix, float out[12]);

// The table entry 4 x group + combination of the channel set and bone count. The combination of a
// set other than 1, 3, 131 and 129 is reported and 0 (position only); -1 for a bone count other than
// 1, 2 or 4, which has no group.
int32_t SelectD3D12SkinningEntry(uint32_t channels, int32_t bones);
// The bone-weight stream's stride: 4 bytes for one bone, 16 for two, 32 for four, else 1.
uint32_t GetD3D12BoneWeightStride(int32_t bones);
