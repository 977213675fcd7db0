// Random bytes from the operating system's generator, for GUIDs and other unique names.
#pragma once

#include <cstddef>

// Fills size bytes; falls back to the library generator when the system one is unavailable.
void OsFillRandom(void* out, size_t size);
