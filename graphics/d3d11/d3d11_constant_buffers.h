// Constant buffers: each has a CPU shadow, a dirty flag and its slot per shader stage, and is found
// by its name id and size. A buffer is uploaded (one discarding map) only when its shadow changed,
// at the next commit; redundant binds are skipped through a per-stage cache. A buffer may stand for
// two per-eye variants.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "platform/d3d11/d3d11_api.h"

constexpr int kD3D11ConstantBufferStages = 6;
constexpr int kD3D11ConstantBufferSlots = 16;

// The lookup key: (size << 16) | nameId, 64-bit so that a 65,536-byte buffer keeps its size.
constexpr uint64_t MakeConstantBufferKey(uint32_t nameId, uint32_t size) {
  return static_cast<uint64_t>(size) << 16 | (nameId & 0xFFFFu);
}

struct ConstantBufferRecord {
  int32_t stageSlot[kD3D11ConstantBufferStages];
  uint32_t stageMask;
  bool dirty;
  uint8_t* shadow;
  ID3D11Buffer* buffer;
  uint32_t size;
  ConstantBufferRecord* variant[2];

  // count float4 values at offset; unless forced, nothing when they are equal. False (reported,
  // nothing written) when they do not fit the buffer.
  // Entry point for callers outside the engine: nothing in game calls it.
  bool WriteVectors(uint32_t offset, const float* vectors, uint32_t count, bool force);
};

class ConstantBufferManager {
 public:
  ConstantBufferManager();
  virtual ~ConstantBufferManager();
  ConstantBufferManager(const ConstantBufferManager&) = delete;
  ConstantBufferManager& operator=(const ConstantBufferManager&) = delete;

  // Null when the record cannot be made (reported; a null record is kept under the key).
  ConstantBufferRecord* FindOrCreate(uint32_t nameId, uint32_t size, const void* data);
  ConstantBufferRecord* Find(uint64_t key) const;
  // False when the key is unknown or the range leaves the buffer (both reported, nothing written).
  bool UpdateRange(uint64_t key, uint32_t offset, const void* data, uint32_t length);
  void SetData(ConstantBufferRecord* record, const void* data);
  ConstantBufferRecord* SetStageSlot(uint32_t nameId, int32_t stage, int32_t slot, uint32_t size);
  // Entry point for callers outside the engine: nothing in game clears a stage's slots.
  void ClearStageSlots(int32_t stage);
  bool LinkVariants(uint32_t idEye0, uint32_t idEye1, uint32_t idTarget, uint32_t size);
  // Uploads the dirty buffers of the list and binds them at their slots (stages 1 to 5); variant 2
  // draws the buffers themselves, 0 or 1 their eye's variant.
  void Commit(const DynamicArray<ConstantBufferRecord*>& list, int32_t variant, bool skipShared);
  void ForgetBindings();
  void Reset();

  size_t Count() const { return records_.size; }

 private:
  DynamicArray<uint64_t> keys_;
  DynamicArray<ConstantBufferRecord*> records_;
  ID3D11Buffer* boundCache_[kD3D11ConstantBufferStages][kD3D11ConstantBufferSlots];
};
