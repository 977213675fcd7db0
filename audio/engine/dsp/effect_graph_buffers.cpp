/*
 * Hands out aligned float blocks, all of one size of channels times frames, for an effect graph.
 * Init makes the mix block, the plug-in input and a list of spares; the block of a depth is made
 * on first request and kept until Release. TakeBuffer lends a spare, or a new allocation when none
 * is left, and ReturnBuffer tells the two apart by the origin it is given back.
 */
#include "audio/engine/dsp/effect_graph_buffers.h"

#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"

namespace {

bool MakeBlock(AlignedBlock* block, size_t floats, uint32_t typeFlags) {
  block->raw = GetAudioMemory().Allocate(floats * sizeof(float) + 16, __FILE__, __LINE__, typeFlags, true);
  if (block->raw == nullptr) return false;
  // Rounds up to a multiple of 16, for which the allocation has 16 bytes to spare: 0x1008 becomes
  // 0x1010. raw keeps the address the allocator gave, as that is the one to free.
  uintptr_t address = (reinterpret_cast<uintptr_t>(block->raw) + 15) & ~uintptr_t{15};
  block->data = reinterpret_cast<float*>(address);
  return true;
}

void FreeBlock(AlignedBlock* block) {
  GetAudioMemory().Free(block->raw, __FILE__, __LINE__);
  block->raw = nullptr;
  block->data = nullptr;
}

}  // namespace

int32_t EffectGraphBuffers::Init(int32_t channels, int32_t frames, int32_t spares_) {
  if (channels <= 0 || frames <= 0 || spares_ < 0) return kAudioInvalidArgument;
  Release();
  blockFloats = static_cast<size_t>(channels) * static_cast<size_t>(frames);
  if (!MakeBlock(&mixBlock, blockFloats, 0) || !MakeBlock(&pluginInput, blockFloats, 0)) {
    Release();
    return kAudioOutOfMemory;
  }
  if (spares_ > 0) {
    spares = static_cast<SpareBuffer*>(
        GetAudioMemory().Allocate(sizeof(SpareBuffer) * static_cast<size_t>(spares_), __FILE__, __LINE__, 0, true));
    if (spares == nullptr) {
      Release();
      return kAudioOutOfMemory;
    }
    for (int32_t i = 0; i < spares_; ++i) {
      SpareBuffer* spare = new (&spares[i]) SpareBuffer();
      AlignedBlock block;
      if (!MakeBlock(&block, blockFloats, 0)) {
        Release();
        return kAudioOutOfMemory;
      }
      spare->raw = block.raw;
      spare->data = block.data;
      spare->node.owner = spare;
      AudioList::InsertBefore(&spare->node, &spareList);
      // Raised only once the spare is complete and linked, so that Release after a failure at i =
      // 2 visits just spares 0 and 1 and then frees the array.
      spareCount = i + 1;
    }
  }
  return kAudioOk;
}

void EffectGraphBuffers::Release() {
  for (AlignedBlock& block : depths) FreeBlock(&block);
  FreeBlock(&mixBlock);
  FreeBlock(&pluginInput);
  // Goes by count, not by the list, so spares still lent out are freed too and pointers to them
  // end here.
  for (int32_t i = 0; i < spareCount; ++i) {
    AudioList::Unlink(&spares[i].node);
    GetAudioMemory().Free(spares[i].raw, __FILE__, __LINE__);
  }
  GetAudioMemory().Free(spares, __FILE__, __LINE__);
  spares = nullptr;
  spareCount = 0;
  spareList.next = spareList.prev = &spareList;
  blockFloats = 0;
}

float* EffectGraphBuffers::Depth(int32_t depth) {
  if (depth < 0) return mixBlock.data;
  if (depth >= kEffectGraphDepths || blockFloats == 0) return nullptr;
  AlignedBlock& block = depths[depth];
  // A null result means either a depth out of range, no Init, or a failed allocation; a failed
  // depth is tried again on the next call.
  if (block.data == nullptr && !MakeBlock(&block, blockFloats, kAudioMemoryHousekeeping)) return nullptr;
  return block.data;
}

float* EffectGraphBuffers::DepthIfMade(int32_t depth) const {
  if (depth < 0) return mixBlock.data;
  return depth < kEffectGraphDepths ? depths[depth].data : nullptr;
}

float* EffectGraphBuffers::TakeBuffer(SpareBuffer** origin, void** raw) {
  if (!AudioList::IsEmpty(&spareList)) {
    SpareBuffer* spare = static_cast<SpareBuffer*>(spareList.next->owner);
    AudioList::Unlink(&spare->node);
    // ReturnBuffer links the node again without setting its owner, and the next TakeBuffer finds
    // the spare through it.
    spare->node.owner = spare;
    // A returned spare still holds its last user's samples.
    std::memset(spare->data, 0, blockFloats * sizeof(float));
    *origin = spare;
    *raw = spare->raw;
    return spare->data;
  }
  AlignedBlock block;
  // On failure origin and raw are left unwritten, so the caller must test the returned pointer
  // first.
  if (blockFloats == 0 || !MakeBlock(&block, blockFloats, 0)) return nullptr;
  *origin = nullptr;
  *raw = block.raw;
  return block.data;
}

void EffectGraphBuffers::ReturnBuffer(SpareBuffer* origin, void* raw) {
  if (origin != nullptr) {
    AudioList::InsertBefore(&origin->node, &spareList);
    return;
  }
  GetAudioMemory().Free(raw, __FILE__, __LINE__);
}

void EffectGraphBuffers::ReportMemory(MemoryReport* report) const {
  const uint32_t bytes = static_cast<uint32_t>(blockFloats * sizeof(float) + 16);
  for (const AlignedBlock& block : depths)
    if (block.raw != nullptr) MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, bytes);
  MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, mixBlock.raw != nullptr ? bytes : 0);
  MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, pluginInput.raw != nullptr ? bytes : 0);
  for (int32_t i = 0; i < spareCount; ++i) MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, bytes);
}
