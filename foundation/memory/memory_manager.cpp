// The memory manager: one object in a static arena that maps tags to heaps and routes every tagged
// allocation, reallocation and free. It works from the first static constructor on (the bootstrap
// heap serves everything until set-up), and again after teardown.
#include "foundation/memory/memory_manager.h"

#include <malloc.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/composite_heap.h"
#include "foundation/memory/frame_heap.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/system/platform_services.h"
#include "foundation/memory/region_heap.h"
#include "foundation/reporting/report.h"
#include "foundation/memory/stack_heap.h"
#include "platform/os/system_allocator.h"
#include "foundation/memory/thread_heap_registry.h"

// Defined beside the global operator new replacement; referring to it keeps that object file in
// every link (the sanitizer runtimes would otherwise provide operator new first).
extern const int kGlobalOperatorNewLinked;

__attribute__((weak)) bool MemoryManagerUsesRealHeaps() {
#if defined(ENGINE_MEMORY_PASSTHROUGH) && ENGINE_MEMORY_PASSTHROUGH
  return false;
#else
  return true;
#endif
}

namespace {

// Every arena object starts on its own cache line.
constexpr size_t kArenaAlignment = 64;
constexpr size_t ArenaSlot(size_t size) { return (size + kArenaAlignment - 1) & ~(kArenaAlignment - 1); }

// The manager, the bootstrap heap and the standard heap set: five groups of a main-thread and a
// shared region heap with the composite heap in front, the shared small-block heap, the frame heap, and
// the thread-heap registry.
constexpr size_t kStandardGroupCount = 5;

constexpr size_t kOverflowMargin = 0x10000;

inline size_t RaiseAlignment(size_t alignment) { return alignment == 0 ? 16 : ((alignment - 1) | 15) + 1; }

inline uint32_t Saturate32(size_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

// Constant-initialised so that the first allocation, from any static constructor or thread, finds
// them ready.
constinit std::atomic<MemoryManager*> gManager{nullptr};
constinit std::atomic<int> gConstructState{0};  // 0 none, 1 under construction, 2 done
constinit size_t gArenaUsed = 0;
// An out-of-memory report in progress on this thread: a failure inside it is not reported again.
constinit thread_local bool tReportingOutOfMemory = false;

MemoryManager* ConstructManagerOnce() {
  int expected = 0;
  if (gConstructState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    MemoryManager* manager = MemoryManager::Construct();
    gManager.store(manager, std::memory_order_release);
    gConstructState.store(2, std::memory_order_release);
    return manager;
  }
  MemoryManager* manager;
  while ((manager = gManager.load(std::memory_order_acquire)) == nullptr) sched_yield();
  return manager;
}

inline MemoryManager* Manager() {
  MemoryManager* manager = gManager.load(std::memory_order_acquire);
  return __builtin_expect(manager != nullptr, 1) ? manager : ConstructManagerOnce();
}

// System allocations of the test build: exactly the requested size, so that the sanitizers see
// every byte past the end. posix_memalign takes any size and wants a power of two.
size_t PowerOfTwoAtLeast(size_t value) {
  size_t power = 16;
  while (power < value) power <<= 1;
  return power;
}

void* SystemAllocate(size_t size, size_t aligned) {
  if (SystemAllocationRefused(size)) return nullptr;
  void* block = nullptr;
  return posix_memalign(&block, PowerOfTwoAtLeast(aligned), size) == 0 ? block : nullptr;
}

const char* const kTagNames[kFixedMemoryTagCount] = {
    "Default",           "ThreadTemp",       "Frame",             "TempOverflow",      "Tag4",
    "BucketRecords",     "TypeTables",       "Logging",           "OperatorNew",       "Compression",
    "LockFreeNodes",     "Tag11",            "ThreadHeaps",       "Tag13",             "VertexData",
    "Tag15",             "MeshData",         "Tag17",             "Particles",         "ImageData",
    "ShaderNames",       "Materials",        "TextureUpload",     "UploadBuffers",     "BackgroundIO",
    "Animation",         "Audio",            "Streaming",         "Tag28",             "Tag29",
    "TextureStorage",    "TextureType4",     "TextureType8",      "TextureTypeOther",  "Physics",
    "Paths",             "Geometry",         "LoadQueues",        "Tag38",             "Tag39",
    "Tag40",             "Tag41",            "JobScheduler",      "Tag43",             "Tag44",
    "Tag45",             "Tag46",            "ScriptRuntime",     "Tag48",             "Tag49",
    "Objects",           "BuiltinAssets",    "RenderSurfaces",    "Tag53",             "Files",
    "Pools",             "CaptureDevices",   "Tag57",             "Diagnostics",       "Tag59",
    "Culling",           "Skinning",         "Tokens",            "ModuleInterfaces",  "Lighting",
    "HashTables",        "String",           "Tag67",             "TypeRegistry",      "Gui",
    "Scheduling",        "Tag71",            "PoolRegistry",      "Scenes",            "Tag74",
    "SerializedLayouts", "ManagedClasses",   "Screenshots",       "RenderData",        "GlobalIllumination",
    "Network",           "Tag81",            "Tag82",             "ScriptBindings",    "Tag84",
    "Tag85",             "ModuleJobs",       "VirtualReality",    "SceneRecords",      "IdMaps",
    "OwnedText",         "Tag91",            "Tag92",             "ImmediateGui",      "Tag94",
    "Tag95",             "Tag96",            "Tag97",             "Tag98",             "Tag99",
    "Tag100",            "Tag101",           "Tag102",            "Tag103",            "Tag104",
    "Tag105",            "Tag106",           "Tag107",            "Tag108",            "Tag109",
    "Tag110",            "Tag111",           "Tag112",            "Tag113",            "Tag114",
    "Tag115",            "Tag116",           "Tag117",            "Tag118",            "Tag119",
    "Tag120",            "Tag121",           "Tag122",            "Tag123",            "Tag124",
    "Tag125",            "Tag126",
};
constexpr const char* kDynamicTagName = "DynamicHeap";

constexpr char kUsageHeading[] = "Memory by heap:\n";
static_assert(sizeof kUsageHeading == 17, "the heading fills exactly 17 bytes with its terminator");

}  // namespace

// ---- Arena -------------------------------------------------------------------------------------

namespace {
constexpr size_t kArenaSize =
    ArenaSlot(sizeof(MemoryManager)) + ArenaSlot(sizeof(RegionHeap)) +                        // manager, bootstrap
    ArenaSlot(sizeof(BucketHeap)) +                                                            // small blocks
    kStandardGroupCount * (2 * ArenaSlot(sizeof(RegionHeap)) + ArenaSlot(sizeof(CompositeHeap))) +  // groups
    ArenaSlot(sizeof(FrameHeap)) + ArenaSlot(sizeof(ThreadHeapRegistry));
alignas(kArenaAlignment) unsigned char gArena[kArenaSize];
}  // namespace

void* MemoryManager::ArenaAllocate(size_t size, size_t alignment) {
  if (alignment > kArenaAlignment || ArenaSlot(size) > kArenaSize - gArenaUsed) {
    // The arena is sized for exactly the objects it holds: running out is a build fault.
    static const char kMessage[] = "memory manager: static arena exhausted\n";
    fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
    abort();
  }
  void* memory = gArena + gArenaUsed;
  gArenaUsed += ArenaSlot(size);
  return memory;
}

// ---- Construction ------------------------------------------------------------------------------

MemoryManager::MemoryManager()
    : heapCount_(0),
      setUpDone_(false),
      heapsReady_(false),
      threadHeapRegistry_(nullptr),
      bucketHeap_(nullptr),
      bootstrapHeap_(nullptr),
      registeredHeaps_{},
      mainThreadRegions_{},
      sharedRegions_{},
      dynamicFreeHead_(0),
      tagTable_{},
      usesRealHeaps_(MemoryManagerUsesRealHeaps()),
      frameHeap_(nullptr),
      smallBlocks_(nullptr),
      smallBlockLimit_(0),
      smallBlockTags_{},
      compositeOfTag_{} {
  for (int i = 0; i < kDynamicSlotCount; ++i) dynamicSlots_[i].store(static_cast<uintptr_t>(i + 1), std::memory_order_relaxed);
}

MemoryManager* MemoryManager::Construct() {
  (void)*static_cast<const volatile int*>(&kGlobalOperatorNewLinked);
  MemoryManager* manager = ConstructInArena<MemoryManager>();
  // Locked: the first static constructors of any thread allocate through it.
  manager->bootstrapHeap_ = ConstructInArena<RegionHeap>(kBootstrapRegionSize, 0, true, "Bootstrap heap");
  manager->PointAllTagsAt(manager->bootstrapHeap_);
  return manager;
}

void MemoryManager::PointAllTagsAt(MemoryHeap* heap) {
  for (MemoryHeap*& entry : tagTable_) entry = heap;
}

void MemoryManager::UpdateSmallBlockTags() {
  for (MemoryTag tag = 0; tag < kFixedMemoryTagCount; ++tag) {
    auto* composite = heapsReady_ ? dynamic_cast<CompositeHeap*>(tagTable_[tag]) : nullptr;
    smallBlockTags_[tag] = composite != nullptr && smallBlocks_ != nullptr && composite->GetBucketHeap() == smallBlocks_;
    compositeOfTag_[tag] = smallBlockTags_[tag] ? composite : nullptr;
  }
  smallBlockLimit_ = heapsReady_ && smallBlocks_ != nullptr ? smallBlocks_->GetMaxBlockSize() : 0;
}

void MemoryManager::RegisterHeap(MemoryHeap* heap, RegionHeap* mainThreadRegion, RegionHeap* sharedRegion) {
  if (heapCount_ >= kMaxRegisteredHeaps) {
    ENGINE_ERROR("memory manager: more than %d heaps registered; '%s' is left out", kMaxRegisteredHeaps,
                 heap->GetName());
    return;
  }
  registeredHeaps_[heapCount_] = heap;
  mainThreadRegions_[heapCount_] = mainThreadRegion;
  sharedRegions_[heapCount_] = sharedRegion;
  ++heapCount_;
}

// entry point for tests' checks: the heap at a registered index; game has no reader.
MemoryHeap* MemoryManager::GetRegisteredHeap(int index) const {
  return index >= 0 && index < heapCount_ ? registeredHeaps_[index] : nullptr;
}
// entry point for tests' checks: a group's main-thread region; game has no reader.
RegionHeap* MemoryManager::GetMainThreadRegion(int index) const {
  return index >= 0 && index < heapCount_ ? mainThreadRegions_[index] : nullptr;
}
RegionHeap* MemoryManager::GetSharedRegion(int index) const {
  return index >= 0 && index < heapCount_ ? sharedRegions_[index] : nullptr;
}

// ---- Lookups -----------------------------------------------------------------------------------

MemoryHeap* MemoryManager::GetHeapForLabel(MemoryTag tag) const {
  if (static_cast<uint32_t>(tag) < static_cast<uint32_t>(kFixedMemoryTagCount)) return tagTable_[tag];
  uint32_t slot = static_cast<uint32_t>(tag) - static_cast<uint32_t>(kFixedMemoryTagCount);
  if (slot < static_cast<uint32_t>(kDynamicSlotCount)) {
    uintptr_t value = dynamicSlots_[slot].load(std::memory_order_acquire);
    return value > kDynamicSlotLinkLimit ? reinterpret_cast<MemoryHeap*>(value) : nullptr;
  }
  return nullptr;
}

MemoryHeap* MemoryManager::FindOwningHeap(const void* pointer) {
  // The frame heap first: a block it had tag 3 serve lies inside a block of tag 3's heap, which
  // must not take it for one of its own.
  if (frameHeap_ != nullptr && frameHeap_->Contains(pointer)) return frameHeap_;
  for (int i = 0; i < heapCount_; ++i) {
    MemoryHeap* heap = registeredHeaps_[i];
    if (heap != nullptr && heap->IsActive() && heap->Contains(pointer)) return heap;
  }
  if (bootstrapHeap_->Contains(pointer)) return bootstrapHeap_;
  {
    MutexLock hold(lock_);
    for (std::atomic<uintptr_t>& slot : dynamicSlots_) {
      uintptr_t value = slot.load(std::memory_order_relaxed);
      if (value > kDynamicSlotLinkLimit && reinterpret_cast<MemoryHeap*>(value)->Contains(pointer)) {
        return reinterpret_cast<MemoryHeap*>(value);
      }
    }
  }
  if (threadHeapRegistry_ != nullptr && threadHeapRegistry_->Contains(pointer)) return threadHeapRegistry_;
  return nullptr;
}

// entry point for callers outside the engine that bring a heap of their own; game registers none.
MemoryTag MemoryManager::RegisterDynamicHeap(MemoryHeap* heap) {
  if (heap == nullptr) return -1;
  MutexLock hold(lock_);
  uint32_t slot = dynamicFreeHead_;
  if (slot >= static_cast<uint32_t>(kDynamicSlotCount)) return -1;
  dynamicFreeHead_ = static_cast<uint32_t>(dynamicSlots_[slot].load(std::memory_order_relaxed));
  dynamicSlots_[slot].store(reinterpret_cast<uintptr_t>(heap), std::memory_order_release);
  return kFixedMemoryTagCount + static_cast<MemoryTag>(slot);
}

// entry point for callers outside the engine that bring a heap of their own; game registers none.
void MemoryManager::UnregisterDynamicHeap(MemoryTag tag) {
  uint32_t slot = static_cast<uint32_t>(tag) - static_cast<uint32_t>(kFixedMemoryTagCount);
  if (tag < kFixedMemoryTagCount || slot >= static_cast<uint32_t>(kDynamicSlotCount)) return;
  MutexLock hold(lock_);
  if (dynamicSlots_[slot].load(std::memory_order_relaxed) <= kDynamicSlotLinkLimit) return;
  dynamicSlots_[slot].store(dynamicFreeHead_, std::memory_order_release);
  dynamicFreeHead_ = slot;
}

// ---- Allocation --------------------------------------------------------------------------------

void MemoryManager::ReportOverflow(size_t size, size_t aligned, MemoryTag tag, uint32_t flags, const char* file,
                                   int line) {
  char text[256];
  std::snprintf(text, sizeof text, "Memory request too large: %zu bytes with alignment %zu (tag %s)", size, aligned,
                GetTagName(tag));
  ReportMessage(text, 0, file, line, (flags & kAllocateNoFailureReport) != 0 ? kReportWarning : kReportDataError, 0,
                0, 0);
}

void* MemoryManager::AllocationFailed(size_t size, size_t aligned, MemoryTag tag, uint32_t flags, const char* file,
                                      int line, bool noHeap) {
  if ((flags & kAllocateNoFailureReport) != 0) return nullptr;
  if (noHeap) {
    ReportFormatted(kReportError, file, line, 0, "No heap serves memory tag %d", tag);
  } else {
    ReportOutOfMemory(size, aligned, tag, line, file);
  }
  return nullptr;
}

void* MemoryManager::AllocateOutsideRunningHeaps(size_t size, size_t aligned, MemoryTag tag, uint32_t flags,
                                                 const char* file, int line) {
  if (usesRealHeaps_) return bootstrapHeap_->Allocate(size, aligned);
  void* block = SystemAllocate(size, aligned);
  return block != nullptr ? block : AllocationFailed(size, aligned, tag, flags, file, line, false);
}

void* MemoryManager::ReallocateOutsideRunningHeaps(void* pointer, size_t size, size_t aligned, MemoryTag tag,
                                                   uint32_t flags, const char* file, int line) {
  if (usesRealHeaps_) return bootstrapHeap_->Reallocate(pointer, size, aligned);
  // Always a new block: realloc promises no more than 16-byte alignment, and a moved block lets the
  // sanitizers catch stale pointers to the old one.
  void* block = SystemAllocate(size, aligned);
  if (block == nullptr) return AllocationFailed(size, aligned, tag, flags, file, line, false);
  size_t old = malloc_usable_size(pointer);
  std::memcpy(block, pointer, old < size ? old : size);
  std::free(pointer);
  return block;
}

void* MemoryManager::Allocate(size_t size, size_t alignment, MemoryTag tag, uint32_t flags, const char* file,
                              int line) {
  if (size == 0) size = 1;
  size_t aligned = RaiseAlignment(alignment);
  if (__builtin_expect(SIZE_MAX - size < aligned + kOverflowMargin, 0)) {
    ReportOverflow(size, aligned, tag, flags, file, line);
    return nullptr;
  }
  // Before set-up, after teardown and in the system-allocator mode.
  if (__builtin_expect(!heapsReady_, 0)) return AllocateOutsideRunningHeaps(size, aligned, tag, flags, file, line);
  if (tag == kMemoryTagThreadTemp) {
    // The registry's thread allocation: the calling thread's stack heap, else tag 3.
    if (StackHeap* stackHeap = ThreadHeapRegistry::GetCurrentThreadStackHeap()) {
      if (void* block = stackHeap->Allocate(size, aligned)) return block;
    }
    tag = kMemoryTagFallback;
  }
  MemoryHeap* heap = GetHeapForLabel(tag);
  if (__builtin_expect(heap != nullptr, 1)) {
    if (void* block = heap->Allocate(size, aligned)) return block;
  }
  return AllocationFailed(size, aligned, tag, flags, file, line, heap == nullptr);
}

void* MemoryManager::Reallocate(void* pointer, size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                const char* file, int line) {
  if (pointer == nullptr) return Allocate(size, alignment, tag, flags, file, line);
  if (size == 0) {
    Free(pointer, tag);
    return nullptr;
  }
  size_t aligned = RaiseAlignment(alignment);
  if (__builtin_expect(SIZE_MAX - size < aligned + kOverflowMargin, 0)) {
    ReportOverflow(size, aligned, tag, flags, file, line);
    return nullptr;
  }
  if (__builtin_expect(!heapsReady_, 0)) {
    return ReallocateOutsideRunningHeaps(pointer, size, aligned, tag, flags, file, line);
  }
  if (static_cast<uint32_t>(tag) > static_cast<uint32_t>(kMemoryTagFallback)) {
    MemoryHeap* heap = GetHeapForLabel(tag);
    if (heap == nullptr || !heap->Contains(pointer)) {
      return ReallocateAcrossHeaps(pointer, size, alignment, tag, flags, file, line);
    }
    void* block = heap->Reallocate(pointer, size, aligned);
    return block != nullptr ? block : AllocationFailed(size, aligned, tag, flags, file, line, false);
  }
  // Tags 0 to 3 go straight to their heap. Tag 1 blocks of a thread without a stack heap came from
  // tag 3. A failure is final: retrying under tag 3 would hand it a block of another heap.
  void* block;
  StackHeap* stackHeap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  if (tag == kMemoryTagThreadTemp && (stackHeap == nullptr || !stackHeap->OwnsBufferBlock(pointer))) {
    // Another thread's block moves into a block of this thread; the old one goes back to its owner.
    if (size_t old = threadHeapRegistry_ != nullptr ? threadHeapRegistry_->GetOwnedBlockSize(pointer) : 0) {
      void* moved = Allocate(size, alignment, tag, flags, file, line);
      if (moved == nullptr) return nullptr;
      std::memcpy(moved, pointer, old < size ? old : size);
      threadHeapRegistry_->DeferFreeToOwner(pointer);
      return moved;
    }
  }
  if (tag == kMemoryTagThreadTemp && stackHeap != nullptr) {
    block = stackHeap->Reallocate(pointer, size, aligned);
  } else {
    if (tag == kMemoryTagThreadTemp) tag = kMemoryTagFallback;
    block = GetHeapForLabel(tag)->Reallocate(pointer, size, aligned);
  }
  return block != nullptr ? block : AllocationFailed(size, aligned, tag, flags, file, line, false);
}

void* MemoryManager::ReallocateAcrossHeaps(void* pointer, size_t size, size_t alignment, MemoryTag tag,
                                           uint32_t flags, const char* file, int line) {
  // The block moves to the tag's heap.
  MemoryHeap* owner = FindOwningHeap(pointer);
  if (owner == nullptr) {
    ENGINE_REPORT(kReportDataError, "Reallocation of %p (tag %s): no heap owns this block", pointer, GetTagName(tag));
    return nullptr;
  }
  void* moved = Allocate(size, alignment, tag, flags, file, line);
  if (moved == nullptr) return nullptr;
  size_t old = owner->GetBlockSize(pointer);
  std::memcpy(moved, pointer, old < size ? old : size);
  owner->Deallocate(pointer);
  return moved;
}

void MemoryManager::Free(void* pointer, MemoryTag tag) {
  if (pointer == nullptr) return;
  if (__builtin_expect(!heapsReady_, 0)) {
    FreeOutsideRunningHeaps(pointer);
    return;
  }
  if (tag == kMemoryTagThreadTemp) {
    // The calling thread's own block; else a block of another thread's stack heap, which goes back
    // to its owner; else a block its fallback heap served.
    StackHeap* stackHeap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
    if (stackHeap != nullptr && stackHeap->OwnsBufferBlock(pointer)) {
      stackHeap->Deallocate(pointer);
      return;
    }
    if (threadHeapRegistry_ != nullptr && threadHeapRegistry_->DeferFreeToOwner(pointer)) return;
    if (stackHeap != nullptr) {
      stackHeap->Deallocate(pointer);
      return;
    }
    // A thread without a stack heap takes its blocks from tag 3; another thread's block of a main
    // stack heap's fallback (the frame heap) is found by its owner.
    if (!tagTable_[kMemoryTagFallback]->TryDeallocate(pointer)) FreeAnywhere(pointer);
    return;
  }
  if (static_cast<uint32_t>(tag) <= static_cast<uint32_t>(kMemoryTagFallback)) {
    tagTable_[tag]->Deallocate(pointer);
    return;
  }
  MemoryHeap* heap = GetHeapForLabel(tag);
  if (heap != nullptr && heap->TryDeallocate(pointer)) return;
  FreeAnywhere(pointer);
}

void MemoryManager::FreeOutsideRunningHeaps(void* pointer) {
  if (!usesRealHeaps_) {
    std::free(pointer);
    return;
  }
  // Before set-up and after teardown: a block of a heap that no longer exists is left alone.
  if (MemoryHeap* owner = FindOwningHeap(pointer)) owner->Deallocate(pointer);
}

void MemoryManager::FreeAnywhere(void* pointer) {
  if (pointer == nullptr) return;
  if (MemoryHeap* owner = FindOwningHeap(pointer)) {
    owner->Deallocate(pointer);
    return;
  }
  // Every block of the running heaps has an owner, so this is a double free or a wild pointer:
  // handing it to the C library would corrupt its heap far from the cause. Report it and leak it.
  if (heapsReady_) ENGINE_REPORT(kReportDataError, "Free of %p: no heap owns this block; it is left alone", pointer);
}

// ---- Set-up, upkeep, teardown ------------------------------------------------------------------

void MemoryManager::CompleteSetUp() {
  if (setUpDone_) return;
  if (usesRealHeaps_) {
    CreateStandardHeaps();
    threadHeapRegistry_ = ConstructInArena<ThreadHeapRegistry>("Thread stack heaps");
    tagTable_[kMemoryTagThreadTemp] = threadHeapRegistry_;
    RegisterHeap(threadHeapRegistry_, nullptr, nullptr);
    heapsReady_ = true;
    UpdateSmallBlockTags();
  }
  setUpDone_ = true;
}

void MemoryManager::InitializeThreadHeap(size_t size) {
  if (!usesRealHeaps_) return;
  bool mainThread = IsMainThread();
  if (mainThread && !setUpDone_) CompleteSetUp();
  // No registry before set-up or after teardown: tag 1 then uses tag 3.
  if (threadHeapRegistry_ == nullptr || ThreadHeapRegistry::GetCurrentThreadStackHeap() != nullptr) return;
  StackHeap* heap = NewTagged<StackHeap>(kMemoryTagThreadHeap, size,
                                         mainThread ? kMemoryTagFrame : kMemoryTagFallback,
                                         mainThread ? "Main thread stack heap" : "Thread stack heap");
  threadHeapRegistry_->RegisterThreadHeap(heap);
}

void MemoryManager::ThreadCleanup() {
  for (int i = 0; i < heapCount_; ++i) {
    if (registeredHeaps_[i] != nullptr) registeredHeaps_[i]->ThreadCleanup();
  }
  if (!IsMainThread()) {
    if (bucketHeap_ != nullptr) bucketHeap_->ThreadCleanup();
    return;
  }
  // Teardown: the heap objects belong to the arena, so only their destructors run.
  threadHeapRegistry_ = nullptr;
  heapsReady_ = false;
  smallBlocks_ = nullptr;
  frameHeap_ = nullptr;
  UpdateSmallBlockTags();
  for (int i = heapCount_ - 1; i >= 0; --i) {
    MemoryHeap* heaps[3] = {registeredHeaps_[i], mainThreadRegions_[i], sharedRegions_[i]};
    for (MemoryHeap* heap : heaps) {
      if (heap != nullptr) heap->~MemoryHeap();
    }
    registeredHeaps_[i] = nullptr;
    mainThreadRegions_[i] = nullptr;
    sharedRegions_[i] = nullptr;
  }
  heapCount_ = 0;
  if (bucketHeap_ != nullptr) {
    bucketHeap_->~MemoryHeap();
    bucketHeap_ = nullptr;
  }
  PointAllTagsAt(bootstrapHeap_);
}

void MemoryManager::FrameMaintenance(bool final) {
  for (int i = 0; i < heapCount_; ++i) {
    if (registeredHeaps_[i] != nullptr) registeredHeaps_[i]->FrameMaintenance(final);
  }
}

void MemoryManager::ThreadHeapsFrameMaintenance() {
  if (threadHeapRegistry_ != nullptr) threadHeapRegistry_->FrameMaintenance(false);
}

// ---- Statistics and reports --------------------------------------------------------------------

size_t MemoryManager::GetUsedBytes() {
  size_t sum = bucketHeap_ != nullptr ? bucketHeap_->GetUsedBytes() : 0;
  for (int i = 0; i < heapCount_; ++i) {
    if (registeredHeaps_[i] != nullptr) sum += registeredHeaps_[i]->GetUsedBytes();
  }
  MutexLock hold(lock_);
  for (std::atomic<uintptr_t>& slot : dynamicSlots_) {
    uintptr_t value = slot.load(std::memory_order_relaxed);
    if (value > kDynamicSlotLinkLimit) sum += reinterpret_cast<MemoryHeap*>(value)->GetUsedBytes();
  }
  return sum;
}

size_t MemoryManager::GetReservedBytes() {
  size_t sum = bucketHeap_ != nullptr ? bucketHeap_->GetReservedBytes() : 0;
  for (int i = 0; i < heapCount_; ++i) {
    if (registeredHeaps_[i] != nullptr) sum += registeredHeaps_[i]->GetReservedBytes();
  }
  MutexLock hold(lock_);
  for (std::atomic<uintptr_t>& slot : dynamicSlots_) {
    uintptr_t value = slot.load(std::memory_order_relaxed);
    if (value > kDynamicSlotLinkLimit) sum += reinterpret_cast<MemoryHeap*>(value)->GetReservedBytes();
  }
  return sum;
}

const char* MemoryManager::GetTagName(MemoryTag tag) {
  if (static_cast<uint32_t>(tag) < static_cast<uint32_t>(kFixedMemoryTagCount)) return kTagNames[tag];
  return kDynamicTagName;
}

void MemoryManager::FormatUsageReport(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity < sizeof kUsageHeading) return;
  std::memcpy(buffer, kUsageHeading, sizeof kUsageHeading);
  char* cursor = buffer + (sizeof kUsageHeading - 1);
  size_t remaining = capacity - (sizeof kUsageHeading - 1);  // includes the terminator's byte
  for (int i = 0; i < heapCount_; ++i) {
    MemoryHeap* heap = registeredHeaps_[i];
    if (heap == nullptr) continue;
    char line[256];
    int length = std::snprintf(line, sizeof line, "  %-24s used %12zu  peak %12zu  reserved %12zu\n", heap->GetName(),
                               heap->GetUsedBytes(), heap->GetPeakUsedBytes(), heap->GetReservedBytes());
    if (length < 0 || static_cast<size_t>(length) >= sizeof line) continue;
    if (static_cast<size_t>(length) >= remaining) break;
    std::memcpy(cursor, line, static_cast<size_t>(length) + 1);
    cursor += length;
    remaining -= static_cast<size_t>(length);
  }
}

void MemoryManager::ReportOutOfMemory(size_t size, size_t alignment, MemoryTag tag, int line, const char* file) {
  if (tReportingOutOfMemory) return;
  tReportingOutOfMemory = true;
  char stackBuffer[512];
  // Flags bit 0: a failure here falls back to the stack buffer instead of reporting again.
  char* heapBuffer = static_cast<char*>(
      Allocate(kOutOfMemoryBufferSize, 16, kMemoryTagThreadTemp, kAllocateNoFailureReport, __FILE__, __LINE__));
  char* buffer = heapBuffer != nullptr ? heapBuffer : stackBuffer;
  size_t capacity = heapBuffer != nullptr ? kOutOfMemoryBufferSize : sizeof stackBuffer;
  int length = std::snprintf(buffer, capacity,
                             "Could not allocate memory: %zu bytes with alignment %zu (tag %s) at %s:%d\n", size,
                             alignment, GetTagName(tag), file != nullptr ? file : "(unknown)", line);
  if (length >= 0 && static_cast<size_t>(length) < capacity) {
    if (heapBuffer != nullptr) FormatUsageReport(buffer + length, capacity - static_cast<size_t>(length) - 1);
    LogFormatted("%s", buffer);
    ReportMessage(buffer, 0, file, line, kReportMemoryError, 0, 0, 0);
  } else {
    static const char kFixedText[] = "Could not allocate memory\n";
    LogFormatted("%s", kFixedText);
    ReportMessage(kFixedText, 0, file, line, kReportMemoryError, 0, 0, 0);
  }
  if (heapBuffer != nullptr) Free(heapBuffer, kMemoryTagThreadTemp);
  tReportingOutOfMemory = false;
}

// ---- The tagged interface ----------------------------------------------------------------------

MemoryManager* GetMemoryManager() { return Manager(); }

// The full routing, out of line with the public signature so that the fast paths end in a jump.
[[gnu::noinline]] void* AllocateRoutedSlowly(size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                             const char* file, int line) {
  return Manager()->Allocate(size, alignment, tag, flags, file, line);
}

void* AllocateTagged(size_t size, size_t alignment, MemoryTag tag, uint32_t flags, const char* file, int line) {
  MemoryManager* manager = gManager.load(std::memory_order_acquire);
  if (__builtin_expect(manager != nullptr, 1)) {
    bool medium = false;
    if (void* block = manager->TryAllocateFast(size, alignment, tag, &medium)) return block;
    if (medium) return MemoryManager::AllocateMediumOrFull(size, tag, flags, file, line);
  }
  return AllocateRoutedSlowly(size, alignment, tag, flags, file, line);
}

void* MemoryManager::AllocateMediumOrFull(size_t size, MemoryTag tag, uint32_t flags, const char* file, int line) {
  MemoryManager* manager = gManager.load(std::memory_order_relaxed);
  RegionHeap* region = manager->compositeOfTag_[tag]->FrontRegionOfCaller();
  void* block = region != nullptr ? region->AllocateFromFrontOrPools(size) : nullptr;
  return block != nullptr ? block : manager->Allocate(size, 16, tag, flags, file, line);
}

void* AllocateAligned(size_t size, MemoryTag tag, size_t alignment, const char* file, int line) {
  return AllocateTagged(size, alignment, tag, 0, file, line);
}

void* AllocateDefaultLabel(size_t size) { return AllocateTagged(size, 16, kMemoryTagOperatorNew, 0, __FILE__, __LINE__); }

void* ReallocateTagged(void* pointer, size_t size, size_t alignment, MemoryTag tag, uint32_t flags, const char* file,
                       int line) {
  return Manager()->Reallocate(pointer, size, alignment, tag, flags, file, line);
}

[[gnu::noinline]] void FreeRoutedSlowly(void* pointer, MemoryTag tag) { Manager()->Free(pointer, tag); }

void FreeTagged(void* pointer, MemoryTag tag) {
  if (pointer == nullptr) return;
  MemoryManager* manager = gManager.load(std::memory_order_acquire);
  if (__builtin_expect(manager != nullptr, 1) && manager->TryFreeFast(pointer, tag)) return;
  FreeRoutedSlowly(pointer, tag);
}

void InitializeThreadHeap(size_t size) { Manager()->InitializeThreadHeap(size); }
void ThreadHeapCleanup() { Manager()->ThreadCleanup(); }
void InitializeMainThreadHeap() { Manager()->InitializeThreadHeap(MemoryManager::kMainThreadStackHeapSize); }
void ShutdownMemoryManager() { Manager()->ThreadCleanup(); }
void MemoryFrameMaintenance(bool final) { Manager()->FrameMaintenance(final); }
void ThreadHeapsFrameMaintenance() { Manager()->ThreadHeapsFrameMaintenance(); }

uint32_t GetMemoryUsedBytes() { return Saturate32(Manager()->GetUsedBytes()); }
uint32_t GetMemoryReservedBytes() { return Saturate32(Manager()->GetReservedBytes()); }
uint32_t GetMemoryOverheadBytes() {
  MemoryManager* manager = Manager();
  size_t reserved = manager->GetReservedBytes();
  size_t used = manager->GetUsedBytes();
  return Saturate32(reserved > used ? reserved - used : 0);
}

uint32_t GetThreadTempHeapCapacity() {
  if (!Manager()->IsSetUpDone()) return 0;
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  return heap != nullptr ? Saturate32(heap->GetBufferSize()) : 0;
}

size_t GetThreadTempHeapUsedBytes() {
  if (!Manager()->IsSetUpDone()) return 0;
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  if (heap == nullptr) return 0;
  if (heap->HasDeferredFrees()) heap->TakeDeferredFrees();
  return heap->GetUsedBytes();
}

bool SetThreadTempHeapCapacity(uint32_t bytes) {
  if (!Manager()->IsSetUpDone()) return false;
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  if (heap == nullptr || bytes < MemoryManager::kMinThreadTempHeapCapacity) return false;
  heap->Resize(bytes);
  return true;
}

void FormatMemoryUsageReport(char* buffer, size_t capacity) { Manager()->FormatUsageReport(buffer, capacity); }
