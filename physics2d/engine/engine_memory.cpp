/*
 * Forwards the engine's heap requests to the tagged memory manager, with the same tag for
 * allocation and release, and prints formatted log text to standard output.
 */
#include "physics2d/engine/engine_memory.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/memory/memory_manager.h"
#include "physics2d/engine/engine_constants.h"

void* EngineAllocate(size_t size) { return AllocateTagged(size, 16, kPhysics2DMemoryTag, 0, __FILE__, __LINE__); }

void EngineFree(void* pointer) { FreeTagged(pointer, kPhysics2DMemoryTag); }

void EngineLog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
}
