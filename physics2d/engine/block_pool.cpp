/*
 * Small requests are rounded up to a size class and served from that class's free list, which a
 * new chunk refills when it runs dry. Larger requests go straight to the engine allocator and are
 * not tracked, so their owner must free them before the pool dies. Free finds the class from the
 * size it is given, so callers must pass a size of the same class as at allocation. Chunks are
 * released only by the destructor.
 */
#include "physics2d/engine/block_pool.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "physics2d/engine/engine_memory.h"

namespace {

// Request size (1..640) to size class, built once per process.
uint8_t gSizeClassTable[kBlockPoolLargestSize + 1];
std::once_flag gSizeClassTableBuilt;

void BuildSizeClassTable() {
  int32_t sizeClass = 0;
  for (int32_t size = 1; size <= kBlockPoolLargestSize; ++size) {
    // Sizes rise by one, so a single step to the next class is enough as long as the class sizes
    // ascend.
    if (size > kBlockPoolClassSizes[sizeClass]) ++sizeClass;
    gSizeClassTable[size] = static_cast<uint8_t>(sizeClass);
  }
}

// Blocks served singly carry a header in front: the links of the pool's list of live blocks (the
// pool releases what is still in use when it dies, as it would with its chunks) and the size class,
// so that Free can check the size.
struct SingleBlockHeader {
  SingleBlockHeader* previous;
  SingleBlockHeader* next;
  int32_t sizeClass;
};
// A multiple of 16, so the block behind the header keeps the allocation's alignment up to 16
// bytes.
constexpr size_t kSingleBlockHeader = 32;
static_assert(sizeof(SingleBlockHeader) <= kSingleBlockHeader && kSingleBlockHeader % 16 == 0);

#ifndef NDEBUG
void ReportWrongFreeSize(int32_t size) {
  char text[128];
  std::snprintf(text, sizeof text, "BlockPool2D::Free: a block freed with size %d belongs to another size class",
                static_cast<int>(size));
  ReportMessage(text, 0, __FILE__, __LINE__, kReportAssert, 0, 0, 0);
}
#endif

}  // namespace

// Builds the table on demand, so it works before any pool exists. The size is not checked and must
// lie within the table.
int32_t BlockPool2D::SizeClassOf(int32_t size) {
  std::call_once(gSizeClassTableBuilt, BuildSizeClassTable);
  return gSizeClassTable[size];
}

BlockPool2D::BlockPool2D()
    : chunks_(nullptr),
      chunkCount_(0),
      chunkCapacity_(kBlockPoolChunkGrowth),
      freeLists_{},
      singleBlocks_(false),
      liveSingleBlocks_(nullptr) {
  std::call_once(gSizeClassTableBuilt, BuildSizeClassTable);
  // Chosen once for the pool's life: only single blocks carry a header, so Free must follow the
  // same mode as Allocate.
  singleBlocks_ = !MemoryManagerUsesRealHeaps();
  chunks_ = static_cast<BlockPoolChunk2D*>(EngineAllocate(sizeof(BlockPoolChunk2D) * chunkCapacity_));
  std::memset(chunks_, 0, sizeof(BlockPoolChunk2D) * chunkCapacity_);
}

BlockPool2D::~BlockPool2D() {
  for (SingleBlockHeader* block = static_cast<SingleBlockHeader*>(liveSingleBlocks_); block != nullptr;) {
    // Read before the block is freed, since the link lives inside it.
    SingleBlockHeader* next = block->next;
    EngineFree(block);
    block = next;
  }
  for (int32_t i = 0; i < chunkCount_; ++i) EngineFree(chunks_[i].blocks);
  EngineFree(chunks_);
}

void* BlockPool2D::Allocate(int32_t size) {
  if (size <= 0) return nullptr;
  if (size > kBlockPoolLargestSize) return EngineAllocate(static_cast<size_t>(size));
  const int32_t sizeClass = gSizeClassTable[size];
  if (singleBlocks_) {
    uint8_t* memory = static_cast<uint8_t*>(EngineAllocate(kSingleBlockHeader + static_cast<size_t>(size)));
    SingleBlockHeader* header = reinterpret_cast<SingleBlockHeader*>(memory);
    // A null previous marks the head of the list; Free relies on it when unlinking.
    header->previous = nullptr;
    header->next = static_cast<SingleBlockHeader*>(liveSingleBlocks_);
    header->sizeClass = sizeClass;
    if (header->next != nullptr) header->next->previous = header;
    liveSingleBlocks_ = header;
    return memory + kSingleBlockHeader;
  }
  if (FreeBlock* block = freeLists_[sizeClass]) {
    freeLists_[sizeClass] = block->next;
    return block;
  }
  // Only the chunk records move when the table grows. The blocks stay where they are, so pointers
  // already handed out remain valid.
  if (chunkCount_ == chunkCapacity_) {
    BlockPoolChunk2D* old = chunks_;
    chunkCapacity_ += kBlockPoolChunkGrowth;
    chunks_ = static_cast<BlockPoolChunk2D*>(EngineAllocate(sizeof(BlockPoolChunk2D) * chunkCapacity_));
    std::memcpy(chunks_, old, sizeof(BlockPoolChunk2D) * chunkCount_);
    std::memset(chunks_ + chunkCount_, 0, sizeof(BlockPoolChunk2D) * kBlockPoolChunkGrowth);
    EngineFree(old);
  }
  BlockPoolChunk2D& chunk = chunks_[chunkCount_];
  const int32_t blockSize = kBlockPoolClassSizes[sizeClass];
  chunk.blockSize = blockSize;
  chunk.blocks = EngineAllocate(kBlockPoolChunkSize);
  uint8_t* first = static_cast<uint8_t*>(chunk.blocks);
  // Bytes left over at the end stay unused: 1000 bytes in blocks of 96 would give 10 blocks and
  // leave 40.
  const int32_t blockCount = kBlockPoolChunkSize / blockSize;
  for (int32_t i = 0; i < blockCount - 1; ++i) {
    reinterpret_cast<FreeBlock*>(first + i * blockSize)->next = reinterpret_cast<FreeBlock*>(first + (i + 1) * blockSize);
  }
  reinterpret_cast<FreeBlock*>(first + (blockCount - 1) * blockSize)->next = nullptr;
  // The first block goes to the caller and the list starts at the second, so a chunk must hold at
  // least two blocks.
  freeLists_[sizeClass] = reinterpret_cast<FreeBlock*>(first + blockSize);
  ++chunkCount_;
  return first;
}

void BlockPool2D::Free(void* pointer, int32_t size) {
  if (size <= 0) return;
  if (size > kBlockPoolLargestSize) {
    EngineFree(pointer);
    return;
  }
  const int32_t sizeClass = gSizeClassTable[size];
  if (singleBlocks_) {
    SingleBlockHeader* header = reinterpret_cast<SingleBlockHeader*>(static_cast<uint8_t*>(pointer) - kSingleBlockHeader);
#ifndef NDEBUG
    // On a mismatch the block stays allocated and linked, and the destructor releases it later.
    if (header->sizeClass != sizeClass) {
      ReportWrongFreeSize(size);
      return;
    }
#endif
    if (header->previous != nullptr) {
      header->previous->next = header->next;
    } else {
      liveSingleBlocks_ = header->next;
    }
    if (header->next != nullptr) header->next->previous = header->previous;
    EngineFree(header);
    return;
  }
#ifndef NDEBUG
  // A block pushed on the wrong class's list would later be handed out larger than it is.
  const uint8_t* address = static_cast<const uint8_t*>(pointer);
  bool found = false;
  for (int32_t i = 0; i < chunkCount_ && !found; ++i) {
    const uint8_t* blocks = static_cast<const uint8_t*>(chunks_[i].blocks);
    if (address >= blocks && address < blocks + kBlockPoolChunkSize) {
      found = chunks_[i].blockSize == kBlockPoolClassSizes[sizeClass];
      // The address lies in this chunk alone, so a wrong class here settles the search.
      if (!found) break;
    }
  }
  // Also reached by a pointer from none of the chunks; it is reported and kept off the free list.
  if (!found) {
    ReportWrongFreeSize(size);
    return;
  }
#endif
  FreeBlock* block = static_cast<FreeBlock*>(pointer);
  // The link overwrites the start of the freed block, so its contents are gone at once. The next
  // request of this class gets this block first.
  block->next = freeLists_[sizeClass];
  freeLists_[sizeClass] = block;
}
