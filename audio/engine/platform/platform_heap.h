// The C library's heap as the audio engine's default memory callbacks. Blocks are 16-byte aligned
// (glibc on x86-64); the type flags are accepted and not used.
#pragma once

#include <cstdint>

void* PlatformHeapAllocate(uint32_t size, uint32_t typeFlags, uint32_t reserved);
void* PlatformHeapReallocate(void* block, uint32_t size, uint32_t typeFlags, uint32_t reserved);
void PlatformHeapFree(void* block, uint32_t typeFlags, uint32_t reserved);
