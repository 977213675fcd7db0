// The only source of raw memory for the engine's heaps: aligned allocation from the C library,
// with a hook that tests use to make it fail (Linux overcommits, so real exhaustion is untestable).
#pragma once

#include <cstddef>

// Blocks are 16-byte aligned. Null on failure.
void* SystemAlignedAllocate(size_t size);
// Moves a block to newSize bytes, keeping min(oldSize, newSize) bytes; null (old block kept) on failure.
void* SystemAlignedReallocate(void* pointer, size_t newSize, size_t oldSize);
// Null does nothing. size is the size that was obtained.
void SystemAlignedFree(void* pointer, size_t size);

// Test hook: when set, every allocation first asks it; a true answer makes the allocation fail.
// Pass null to remove it. The hook must not allocate.
using SystemAllocationFailureHook = bool (*)(size_t size, void* userData);
void SetSystemAllocationFailureHook(SystemAllocationFailureHook hook, void* userData);
// Whether the hook refuses a block of this size: asked by allocators that take their memory from the
// C library by another call (the test build's exact-size blocks), so that the hook holds for them too.
bool SystemAllocationRefused(size_t size);
