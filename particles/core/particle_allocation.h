// Every record and temporary array the particle code allocates itself goes through these two calls,
// which keep a live count per memory tag: the count shows what a frame, a destruction or a render
// holder left behind. Safe on any thread (the last holder of a buffer may free on a worker).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

void* AllocateParticleMemory(size_t size, MemoryTag tag, size_t alignment, const char* file, int line);
void FreeParticleMemory(void* pointer, MemoryTag tag);
// Blocks of tag the particle code holds now (0 for tags outside the fixed table).
// entry point for tests' checks: the blocks the particle code holds per memory tag; game has no reader.
int64_t ParticleLiveAllocations(MemoryTag tag);
