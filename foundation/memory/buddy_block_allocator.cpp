/*
 * Splits and merges power-of-two blocks by flipping bits in one array of 64-bit words, which the
 * constructor divides into a bitmap per size class. Allocate picks the class and TakeBlock clears
 * a bit there, climbing to larger classes when it finds none and marking the unused halves free on
 * the way back. Free decodes and checks the code, then ReleaseBlock climbs the same way, merging.
 * A block changes hands through the atomic change of its bit; the freeBlocks counters follow
 * separately and may lag.
 */
#include "foundation/memory/buddy_block_allocator.h"

#include <new>

#include "foundation/reporting/report.h"

namespace {
uint32_t RoundUpToPowerOfTwo(uint32_t value) {
  if (value <= 1) return 1;
  // Above 2^31 the doubling below would wrap to 0 and never reach value.
  if (value > 0x80000000u) return 0x80000000u;
  uint32_t result = 1;
  while (result < value) result <<= 1;
  return result;
}

// The argument must not be 0, for which __builtin_clz is undefined. For 256 it counts 23 leading
// zeros, giving 8.
int32_t Log2(uint32_t powerOfTwo) { return 31 - __builtin_clz(powerOfTwo); }
}  // namespace

BuddyBlockAllocator::BuddyBlockAllocator(MemoryTag tag, uint32_t minimumBlock, uint32_t chunkSize, uint32_t chunkCount)
    : tag_(tag), classes_{} {
  minimumBlock_ = RoundUpToPowerOfTwo(minimumBlock);
  if (minimumBlock_ > kAddressSpace) minimumBlock_ = static_cast<uint32_t>(kAddressSpace);
  chunkSize_ = RoundUpToPowerOfTwo(chunkSize);
  if (chunkSize_ > kAddressSpace) chunkSize_ = static_cast<uint32_t>(kAddressSpace);
  if (chunkSize_ < minimumBlock_) chunkSize_ = minimumBlock_;
  chunkCount_ = chunkCount < 1 ? 1 : chunkCount;
  // At least 1, because chunkSize_ has been capped at the address space above; 16 MiB chunks give
  // 4.
  const uint64_t fitting = kAddressSpace / chunkSize_;
  if (chunkCount_ > fitting) {
    ENGINE_ERROR("Block allocator: %u chunks of %u bytes exceed the 64 MiB the block codes address; %u kept",
                 chunkCount_, chunkSize_, static_cast<uint32_t>(fitting));
    chunkCount_ = static_cast<uint32_t>(fitting);
  }
  minimumShift_ = Log2(minimumBlock_);
  // With 256-byte minimum blocks and 64 KiB chunks this is 16 - 8 = 8. The caps above keep it at
  // 26 or less, so kMaxClasses records suffice.
  topClass_ = Log2(chunkSize_) - minimumShift_;

  uint32_t words = 0;
  for (int32_t c = 0; c <= topClass_; ++c) {
    // Each class down doubles the count: with topClass_ 8 and 2 chunks, class 0 has 2 << 8 = 512
    // blocks in 8 words.
    const uint32_t blocks = chunkCount_ << (topClass_ - c);
    classes_[c].blockCount = blocks;
    classes_[c].wordCount = (blocks + 63) / 64;
    words += classes_[c].wordCount;
  }
  void* memory = AllocateTagged(sizeof(std::atomic<uint64_t>) * words, 64, tag_, kAllocateNoFailureReport, __FILE__,
                                __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Block allocator: out of memory for the free-block bitmaps (%u bytes)",
                  static_cast<uint32_t>(sizeof(uint64_t) * words));
    // bits_ stays null, which Allocate, Free and the destructor test before they touch any words.
    return;
  }
  bits_ = static_cast<std::atomic<uint64_t>*>(memory);
  totalWords_ = words;
  for (uint32_t i = 0; i < words; ++i) new (bits_ + i) std::atomic<uint64_t>(0);
  uint32_t next = 0;
  for (int32_t c = 0; c <= topClass_; ++c) {
    classes_[c].words = bits_ + next;
    next += classes_[c].wordCount;
  }
  // Every chunk starts as one free block of the top class.
  for (uint32_t i = 0; i < chunkCount_; ++i) MarkFree(topClass_, i);
}

BuddyBlockAllocator::~BuddyBlockAllocator() {
  if (bits_ == nullptr) return;
  for (uint32_t i = 0; i < totalWords_; ++i) bits_[i].~atomic();
  FreeTagged(bits_, tag_);
  bits_ = nullptr;
}

int32_t BuddyBlockAllocator::ClassOf(uint32_t code) const {
  if (code == kFailure) return -1;
  const int32_t sizeClass = static_cast<int32_t>(code >> kOffsetBits) - 1;
  return sizeClass >= 0 && sizeClass <= topClass_ ? sizeClass : -1;
}

uint32_t BuddyBlockAllocator::BlockSize(uint32_t code) const {
  const int32_t sizeClass = ClassOf(code);
  return sizeClass < 0 ? 0 : minimumBlock_ << sizeClass;
}

int32_t BuddyBlockAllocator::FreeBlockCount(int32_t sizeClass) const {
  if (sizeClass < 0 || sizeClass > topClass_) return 0;
  return classes_[sizeClass].freeBlocks.load(std::memory_order_relaxed);
}

// The bit must be clear beforehand, since the count rises regardless. Another thread may take the
// block between the two steps, so the count can briefly drop below zero; hence its signed type.
void BuddyBlockAllocator::MarkFree(int32_t sizeClass, uint32_t index) {
  SizeClass& level = classes_[sizeClass];
  level.words[index / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_release);
  level.freeBlocks.fetch_add(1, std::memory_order_relaxed);
}

uint32_t BuddyBlockAllocator::TakeBlock(int32_t sizeClass) {
  SizeClass& level = classes_[sizeClass];
  // The count only saves a scan of an empty class; the bitmap decides.
  if (level.freeBlocks.load(std::memory_order_relaxed) > 0) {
    // Lowest address first, so that the owner's storage (chunks) is used from the start.
    for (uint32_t w = 0; w < level.wordCount; ++w) {
      uint64_t value = level.words[w].load(std::memory_order_acquire);
      while (value != 0) {
        const int bit = __builtin_ctzll(value);
        // A failed exchange reloads value, so the loop picks again from the bits that are set now.
        if (level.words[w].compare_exchange_weak(value, value & ~(uint64_t{1} << bit), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
          level.freeBlocks.fetch_sub(1, std::memory_order_relaxed);
          return w * 64 + static_cast<uint32_t>(bit);
        }
      }
    }
  }
  if (sizeClass == topClass_) return kFailure;
  // Split a block of the next class: keep its first half, free its second.
  const uint32_t parent = TakeBlock(sizeClass + 1);
  if (parent == kFailure) return kFailure;
  // Parent 3 covers blocks 6 and 7 of this class: 7 is marked free and 6 goes to the caller.
  MarkFree(sizeClass, parent * 2 + 1);
  return parent * 2;
}

uint32_t BuddyBlockAllocator::Allocate(uint32_t size) {
  // The size limit also ends the loop below, at the top class at the latest. Size 0 gets a minimum
  // block.
  if (bits_ == nullptr || size > chunkSize_) return kFailure;
  int32_t sizeClass = 0;
  while ((minimumBlock_ << sizeClass) < size) ++sizeClass;
  const uint32_t index = TakeBlock(sizeClass);
  if (index == kFailure) return kFailure;
  // With 256-byte minimum blocks, 1000 bytes need class 2 (1024); index 3 then gives offset 3 <<
  // 10 = 3072 and code 0x0C000C00.
  const uint32_t offset = index << (minimumShift_ + sizeClass);
  return offset | (static_cast<uint32_t>(sizeClass + 1) << kOffsetBits);
}

void BuddyBlockAllocator::ReleaseBlock(int32_t sizeClass, uint32_t index) {
  for (;;) {
    SizeClass& level = classes_[sizeClass];
    std::atomic<uint64_t>& word = level.words[index / 64];
    const uint64_t own = uint64_t{1} << (index % 64);
    // Buddies differ in the lowest index bit alone, as 6 and 7 do, so both bits lie in one word
    // and a single exchange judges them together.
    const uint64_t buddy = uint64_t{1} << ((index ^ 1) % 64);
    uint64_t value = word.load(std::memory_order_acquire);
    bool merged = false;
    for (;;) {
      if ((value & own) != 0) {
        ENGINE_ERROR("Block allocator: block %u of %u bytes freed twice", index << (minimumShift_ + sizeClass),
                     minimumBlock_ << sizeClass);
        return;
      }
      // Top-class blocks never merge, since a block must not cross a chunk.
      if (sizeClass < topClass_ && (value & buddy) != 0) {
        // The buddy is free: take it back and free the pair as one block of the next class.
        if (word.compare_exchange_weak(value, value & ~buddy, std::memory_order_acq_rel, std::memory_order_acquire)) {
          level.freeBlocks.fetch_sub(1, std::memory_order_relaxed);
          merged = true;
          break;
        }
      } else if (word.compare_exchange_weak(value, value | own, std::memory_order_acq_rel, std::memory_order_acquire)) {
        level.freeBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
    if (!merged) return;
    index >>= 1;
    ++sizeClass;
  }
}

void BuddyBlockAllocator::Free(uint32_t code) {
  const int32_t sizeClass = ClassOf(code);
  if (sizeClass < 0 || bits_ == nullptr) return;
  const uint32_t offset = Offset(code);
  const uint32_t blockShift = static_cast<uint32_t>(minimumShift_ + sizeClass);
  const uint32_t index = offset >> blockShift;
  // An offset must be a multiple of its block size: 512 with a 1024-byte class names no block.
  if ((offset & ((1u << blockShift) - 1)) != 0 || index >= classes_[sizeClass].blockCount) {
    ENGINE_ERROR("Block allocator: code 0x%08X names no block", code);
    return;
  }
  ReleaseBlock(sizeClass, index);
}
