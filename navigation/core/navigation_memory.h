// The five memory hooks of the navigation core. Everything the core allocates goes through them; the
// module above installs functions over the engine's heaps. Without hooks (or after they are cleared
// with nulls) every allocation fails, so the core's operations refuse with "out of memory".
#pragma once

#include <cstddef>

using NavigationAllocateFunction = void* (*)(size_t size);
using NavigationFreeFunction = void (*)(void* block);
using NavigationReallocateFunction = void* (*)(void* block, size_t size);

// Installs the process-wide hooks; any of them may be null.
void SetNavigationMemoryHooks(NavigationAllocateFunction allocate, NavigationFreeFunction free,
                              NavigationAllocateFunction allocateTemporary, NavigationFreeFunction freeTemporary,
                              NavigationReallocateFunction reallocate);

// Null when no hook is installed or the hook refuses. Size 0 asks for one byte, so that a null
// result always means failure.
void* NavigationAllocate(size_t size);
// Null block allocates; on failure the block is left as it was and null is returned.
void* NavigationReallocate(void* block, size_t size);
void NavigationFree(void* block);
// Short-lived blocks; freed on the thread that took them.
void* NavigationAllocateTemporary(size_t size);
void NavigationFreeTemporary(void* block);
