// The standard heap set of the running engine and the tag table that routes to it.
#include "foundation/memory_manager_internal.h"
#include "foundation/platform_services.h"
#include "foundation/region_heap.h"

namespace {

// Sizes in bytes and names for one composite heap: an unlocked region heap for the main thread,
// paired with a locked shared one.
struct HeapGroup {
  size_t mainThreadRegionSize;
  size_t sharedRegionSize;
  size_t smallThreshold;  // both region heaps; 0: none
  const char* mainThreadName;
  const char* sharedName;
  const char* groupName;
};

// The names count from 1 and the index from 0: groups[1] is "Composite heap #2".
constexpr HeapGroup kHeapGroups[] = {
    {0x400000, 0x100000, 1024, "Main-thread region #1", "Shared region #1", "Composite heap #1"},
    {0x400000, 0x100000, 0, "Main-thread region #2", "Shared region #2", "Composite heap #2"},
    {0x800000, 0x200000, 0, "Main-thread region #3", "Shared region #3", "Composite heap #3"},
    {0x400000, 0x100000, 0, "Main-thread region #4", "Shared region #4", "Composite heap #4"},
    {0x400000, 0x400000, 0, "Main-thread region #5", "Shared region #5", "Composite heap #5"},
};
constexpr int kGroupCount = sizeof kHeapGroups / sizeof kHeapGroups[0];

constexpr size_t kFrameRegionSize = 0x100000;

}  // namespace

// Builds the heaps and fills the tag table. Group 0 first becomes the default for all tags; the
// single entries must be written after that, or PointAllTagsAt would overwrite them.
void MemoryManager::CreateStandardHeaps() {
  // The shared small-block heap joins here once it exists; until then the groups serve small blocks.
  MemoryHeap* groups[kGroupCount];
  // Kept beside the composites because tags 10 and 24 are routed straight to a shared region.
  RegionHeap* sharedRegions[kGroupCount];
  for (int g = 0; g < kGroupCount; ++g) {
    const HeapGroup& group = kHeapGroups[g];
    RegionHeap* mainThreadRegion = ConstructInArena<RegionHeap>(group.mainThreadRegionSize, group.smallThreshold,
                                                                false, group.mainThreadName);
    RegionHeap* sharedRegion =
        ConstructInArena<RegionHeap>(group.sharedRegionSize, group.smallThreshold, true, group.sharedName);
    groups[g] = ConstructInArena<GroupHeapStandIn>(mainThreadRegion, sharedRegion, group.groupName);
    sharedRegions[g] = sharedRegion;
    RegisterHeap(groups[g], mainThreadRegion, sharedRegion);
    if (g == 0) {
      PointAllTagsAt(groups[0]);
      // Frame-lifetime blocks: a locked region heap with 1 MiB regions stands in for the frame heap.
      RegionHeap* frameHeap = ConstructInArena<RegionHeap>(kFrameRegionSize, 0, true, "Frame heap");
      RegisterHeap(frameHeap, nullptr, nullptr);
      tagTable_[kMemoryTagFrame] = frameHeap;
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

// ---- GroupHeapStandIn --------------------------------------------------------------------------

GroupHeapStandIn::GroupHeapStandIn(RegionHeap* mainThreadRegion, RegionHeap* sharedRegion, const char* name)
    : MemoryHeap(name), mainThreadRegion_(mainThreadRegion), sharedRegion_(sharedRegion) {}

// Serves every request from the shared region, on the main thread too.
void* GroupHeapStandIn::Allocate(size_t size, size_t alignment) { return sharedRegion_->Allocate(size, alignment); }

// Resizes a block within the region that holds it, so it never moves between the two. The result
// is null when neither region holds the block, or when a block of the main-thread region is passed
// in on another thread.
void* GroupHeapStandIn::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr || sharedRegion_->Contains(pointer)) return sharedRegion_->Reallocate(pointer, size, alignment);
  // Only the main thread may touch the main-thread region.
  if (IsMainThread() && mainThreadRegion_->Contains(pointer)) {
    return mainThreadRegion_->Reallocate(pointer, size, alignment);
  }
  return nullptr;
}

void GroupHeapStandIn::Deallocate(void* pointer) { TryDeallocate(pointer); }

// IsMainThread is tested first so that other threads never reach the main-thread region here; for
// one of its blocks they get false and it stays allocated.
bool GroupHeapStandIn::TryDeallocate(void* pointer) {
  if (sharedRegion_->TryDeallocate(pointer)) return true;
  return IsMainThread() && mainThreadRegion_->TryDeallocate(pointer);
}

bool GroupHeapStandIn::Contains(const void* pointer) {
  return sharedRegion_->Contains(pointer) || mainThreadRegion_->Contains(pointer);
}

// A pointer held by neither region gives 0.
size_t GroupHeapStandIn::GetBlockSize(const void* pointer) {
  if (sharedRegion_->Contains(pointer)) return sharedRegion_->GetBlockSize(pointer);
  return mainThreadRegion_->Contains(pointer) ? mainThreadRegion_->GetBlockSize(pointer) : 0;
}

bool GroupHeapStandIn::CheckIntegrity() {
  bool consistent = sharedRegion_->CheckIntegrity();
  // The call stands left of && so that this region is checked even after the shared one has
  // failed. On other threads the result covers the shared region alone.
  if (IsMainThread()) consistent = mainThreadRegion_->CheckIntegrity() && consistent;
  return consistent;
}

size_t GroupHeapStandIn::GetUsedBytes() { return sharedRegion_->GetUsedBytes() + mainThreadRegion_->GetUsedBytes(); }
size_t GroupHeapStandIn::GetReservedBytes() {
  return sharedRegion_->GetReservedBytes() + mainThreadRegion_->GetReservedBytes();
}
// The two peaks may fall at different times, so the sum is an upper bound: 3 MiB early in one
// region and 2 MiB later in the other give 5 MiB.
size_t GroupHeapStandIn::GetPeakUsedBytes() {
  return sharedRegion_->GetPeakUsedBytes() + mainThreadRegion_->GetPeakUsedBytes();
}
size_t GroupHeapStandIn::GetOverheadBytes() {
  return sharedRegion_->GetOverheadBytes() + mainThreadRegion_->GetOverheadBytes();
}
