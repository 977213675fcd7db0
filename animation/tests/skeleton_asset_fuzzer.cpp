// Reads a skeleton asset from arbitrary bytes through both binary readers and the named reader (in
// both byte orders) over the layout the asset describes. Damaged input must end in an asset without
// description or with one the validator accepts, never a crash, a leak or a read outside the data;
// an accepted description is walked through every index it holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "animation/rig/skeleton_asset.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/relocatable_region.h"
#include "serialization/streams/memory_block_source.h"
#include "animation/tests/region_records_fuzzing.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Walk(const SkeletonAsset& asset) {
  const RigDescription* rig = asset.GetRigDescription();
  if (rig == nullptr) return;
  if (!ValidateRigDescription(rig)) std::abort();
  volatile float sink = 0;
  const Skeleton* main = rig->GetSkeleton();
  for (uint32_t i = 0; main != nullptr && i < main->nodeCount; ++i) {
    const SkeletonNode node = main->Nodes()[i];
    if (node.parent >= static_cast<int32_t>(i)) std::abort();
    if (node.axesIndex >= 0) sink = sink + main->Axes()[node.axesIndex].length;
    sink = sink + static_cast<float>(main->Identifiers()[i]);
  }
  const SkeletonPose* pose = rig->GetReferencePose();
  for (uint32_t i = 0; pose != nullptr && i < pose->count; ++i) sink = sink + pose->Transforms()[i].position.x;
  (void)sink;
}

constexpr char kClassName[] = "SkeletonAsset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAssetReads<SkeletonAsset, kClassName, &Walk>(data, size);
}
