// The system's heap as the audio engine's default memory callbacks, through the platform's system
// allocator (16-byte aligned blocks; its failure hook makes them fail in tests). The type flags are
// accepted and not used.
#pragma once

#include <cstdint>

void* PlatformHeapAllocate(uint32_t size, uint32_t typeFlags, uint32_t reserved);
void* PlatformHeapReallocate(void* block, uint32_t size, uint32_t typeFlags, uint32_t reserved);
void PlatformHeapFree(void* block, uint32_t typeFlags, uint32_t reserved);
