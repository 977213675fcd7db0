// Builds clip binding sets from a clip read from arbitrary bytes (the clip beside a null clip, and
// twice) and binds each to a small transform hierarchy, trimmed and whole. Damaged binding lists,
// constant ranges and index tables must end in sets whose every block is released, never in a crash,
// a leak or a read outside the clip's data.
#include <cstdint>
#include <cstdlib>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/bound_value_set.h"
#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/region_records_fuzzing.h"
#include "animation/tests/bindings/runtime_hierarchy.h"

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

constexpr MemoryTag kFuzzTag = 40;

// The object system and a root with two levels below it, for the whole run.
TransformComponent* Hierarchy() {
  static TransformComponent* root = [] {
    StartCoreObjectSystemOnce();
    StartBindingResolution();
    TransformComponent* top = NewRuntimeNode("root", nullptr, kFuzzTag);
    NewRuntimeNode("g", NewRuntimeNode("c", top, kFuzzTag), kFuzzTag);
    return top;
  }();
  return root;
}

void Walk(ClipAsset& clip) {
  TransformComponent* root = Hierarchy();
  for (int round = 0; round < 3; ++round) {
    DynamicArray<ClipAsset*> clips;
    clips.ReserveElements(2);
    clips.PushBack(&clip);
    clips.PushBack(round == 0 ? nullptr : &clip);
    TestBlobAllocator allocator;
    ClipBindingSet* set = BuildClipBindingSetFromClips(clips, allocator);
    if (set != nullptr) {
      CheckMaps(set);
      for (bool trim : {true, false}) {
        BoundValueSet* bound = BindControllerValuesToTransforms(*set, *root, nullptr, trim, allocator);
        if (bound == nullptr) continue;
        if (bound->transformCount < set->varyingTransformCount) std::abort();
        AnimatedValueArray* values = bound->defaults->values;
        WriteTransformValues(*bound, *values, nullptr);
        WriteFloatValues(*bound, *values);
        ReleaseBoundValueSet(bound, allocator);
      }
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
