// The standard heap set of the running engine and the tag table that routes to it.
#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/composite_heap.h"
#include "foundation/memory/frame_heap.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/memory/region_heap.h"

namespace {

struct HeapGroup {
  size_t mainThreadRegionSize;
  size_t sharedRegionSize;
  size_t smallThreshold;  // both region heaps; 0: none
  const char* mainThreadName;
  const char* sharedName;
  const char* groupName;
};

constexpr HeapGroup kHeapGroups[] = {
    {0x400000, 0x100000, 1024, "Main-thread region #1", "Shared region #1", "Composite heap #1"},
    {0x400000, 0x100000, 0, "Main-thread region #2", "Shared region #2", "Composite heap #2"},
    {0x800000, 0x200000, 0, "Main-thread region #3", "Shared region #3", "Composite heap #3"},
    {0x400000, 0x100000, 0, "Main-thread region #4", "Shared region #4", "Composite heap #4"},
    {0x400000, 0x400000, 0, "Main-thread region #5", "Shared region #5", "Composite heap #5"},
};
constexpr int kGroupCount = sizeof kHeapGroups / sizeof kHeapGroups[0];

}  // namespace

void MemoryManager::CreateStandardHeaps() {
  // The small blocks of every group come from one shared heap.
  BucketHeap* bucketHeap =
      ConstructInArena<BucketHeap>("Small blocks", BucketHeap::kStandardGranule, BucketHeap::kStandardClassCount,
                                   BucketHeap::kStandardChunkSize, BucketHeap::kStandardMaxChunks);
  // Every thread takes and returns its small blocks through a cache of its own.
  bucketHeap->EnableThreadCache();
  bucketHeap_ = bucketHeap;
  smallBlocks_ = bucketHeap;
  MemoryHeap* groups[kGroupCount];
  RegionHeap* sharedRegions[kGroupCount];
  for (int g = 0; g < kGroupCount; ++g) {
    const HeapGroup& group = kHeapGroups[g];
    RegionHeap* mainThreadRegion = ConstructInArena<RegionHeap>(group.mainThreadRegionSize, group.smallThreshold,
                                                                false, group.mainThreadName);
    RegionHeap* sharedRegion =
        ConstructInArena<RegionHeap>(group.sharedRegionSize, group.smallThreshold, true, group.sharedName);
    mainThreadRegion->KeepSpareRegion(true);
    sharedRegion->KeepSpareRegion(true);
    // Medium blocks freed and asked for again at one size skip the pools' split and merge.
    mainThreadRegion->KeepExactSizeLists();
    sharedRegion->KeepExactSizeLists();
    // Other threads free and take back their medium blocks without the shared region's lock.
    sharedRegion->EnableThreadCache();
    groups[g] = ConstructInArena<CompositeHeap>(group.groupName, bucketHeap, mainThreadRegion, sharedRegion);
    sharedRegions[g] = sharedRegion;
    RegisterHeap(groups[g], mainThreadRegion, sharedRegion);
    if (g == 0) {
      PointAllTagsAt(groups[0]);
      FrameHeap* frameHeap =
          ConstructInArena<FrameHeap>(FrameHeap::kStandardBlockSize, FrameHeap::kStandardMaxBlocks, "Frame heap");
      RegisterHeap(frameHeap, nullptr, nullptr);
      tagTable_[kMemoryTagFrame] = frameHeap;
      frameHeap_ = frameHeap;
    }
  }
  // Tag 10 bypasses the small blocks and the main-thread region of group #1.
  tagTable_[10] = sharedRegions[0];
  for (MemoryTag tag : {13, 14, 15, 16, 17, 19}) tagTable_[tag] = groups[1];
  for (MemoryTag tag : {22, 37, 54}) tagTable_[tag] = groups[2];
  tagTable_[24] = sharedRegions[1];
  for (MemoryTag tag : {57, 58, 59}) tagTable_[tag] = groups[4];
  tagTable_[75] = groups[3];
}
