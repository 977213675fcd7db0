// Builds clip binding sets from a clip read from arbitrary bytes: the clip alone, twice, and beside a
// null clip. Damaged binding lists, constant ranges and index tables must end in a set whose every
// block is released, never in a crash, a leak or a read outside the clip's data.
#include <cstdint>
#include <cstdlib>

#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/region_records_fuzzing.h"

namespace {

void CheckMaps(const ClipBindingSet* set) {
  const ClipBindingTable* core = set->core;
  for (uint32_t c = 0; c < core->bindingCount; ++c) {
    const ClipBinding& entry = core->bindings[c];
    if (entry.clip == nullptr) continue;
    for (uint32_t i = 0; i < set->floatBindingCount; ++i) {
      if (entry.map.floats[i] < -1) std::abort();
    }
  }
  if (set->defaultValueCount > 0 && set->defaultValues == nullptr) std::abort();
  if (set->varyingTransformCount > set->transformBindingCount) std::abort();
}

void Walk(ClipAsset& clip) {
  for (int round = 0; round < 3; ++round) {
    DynamicArray<ClipAsset*> clips;
    clips.ReserveElements(2);
    clips.PushBack(&clip);
    clips.PushBack(round == 0 ? nullptr : &clip);
    TestBlobAllocator allocator;
    ClipBindingSet* set = BuildClipBindingSetFromClips(clips, allocator);
    if (set != nullptr) {
      CheckMaps(set);
      ReleaseClipBindingSet(set, allocator);
    }
    if (allocator.live != 0) std::abort();
    clips.FreeStorage();
  }
}

constexpr char kClassName[] = "ClipAsset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAssetReads<ClipAsset, kClassName, &Walk>(data, size);
}
