// The 2D engine's heap entry points (every block under the engine's memory tag, aligned to 16) and
// its log line.
#pragma once

#include <cstddef>

// Never null: the memory manager reports a failure itself.
void* EngineAllocate(size_t size);
void EngineFree(void* pointer);
// printf-style to standard output.
void EngineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
