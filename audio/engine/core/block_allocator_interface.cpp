/*
 * Keeps one process-wide pointer to the caller's table of operations, uncopied, so the table must
 * stay alive while it is installed.
 */
#include "audio/engine/core/block_allocator_interface.h"

#include <atomic>

namespace {

std::atomic<const BlockAllocatorInterface*> installedInterface{nullptr};

}  // namespace

const BlockAllocatorInterface* GetBlockAllocatorInterface() {
  return installedInterface.load(std::memory_order_acquire);
}

void SetBlockAllocatorInterface(const BlockAllocatorInterface* operations) {
  // Pairs with the acquire load, so a thread that sees the pointer also sees the table filled.
  installedInterface.store(operations, std::memory_order_release);
}
