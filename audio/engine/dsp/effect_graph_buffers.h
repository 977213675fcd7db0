// The blocks the effect graph mixes into: one scratch block per tree depth (a unit writes into the
// block of its depth, which its consumer reads before another unit of that depth runs), the engine
// mix block of units not yet under the output, the block a plug-in's input is copied into, and the
// spare buffers that units read by several consumers take before they allocate their own. Every
// block holds max(output channels, input channels) x mix block length floats, 16-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct MemoryReport;

constexpr int32_t kEffectGraphDepths = 128;

// A prepared buffer; a unit that takes one keeps the node as its own buffer's origin.
struct SpareBuffer {
  AudioListNode node;  // owner: the spare buffer
  void* raw = nullptr;
  float* data = nullptr;
};

struct AlignedBlock {
  void* raw = nullptr;
  float* data = nullptr;
};

struct EffectGraphBuffers {
  // Allocates the mix block, the plug-in input block and spareCount spare buffers. 43 on failure
  // (what was made is freed again).
  int32_t Init(int32_t channels, int32_t frames, int32_t spareCount);
  void Release();

  // The scratch block of a depth, made on first use (housekeeping type flag); null when it cannot be
  // made. Depth -1 is the engine mix block.
  float* Depth(int32_t depth);
  // The block of a depth without making it (null when absent).
  float* DepthIfMade(int32_t depth) const;

  // A zeroed buffer: a spare one (its node written to origin) or a new one (origin null). Null when
  // no spare is left and the allocation fails.
  float* TakeBuffer(SpareBuffer** origin, void** raw);
  // Back to the spare list, or freed when it was allocated.
  void ReturnBuffer(SpareBuffer* origin, void* raw);

  void ReportMemory(MemoryReport* report) const;

  size_t BlockFloats() const { return blockFloats; }

  size_t blockFloats = 0;
  AlignedBlock depths[kEffectGraphDepths];
  AlignedBlock mixBlock;
  AlignedBlock pluginInput;
  SpareBuffer* spares = nullptr;
  int32_t spareCount = 0;
  AudioListNode spareList;
};
