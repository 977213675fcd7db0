// The complete contents of one file in memory (the side files of an object file), 16-byte aligned
// under label 51.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

constexpr MemoryTag kMemoryTagWholeFile = 51;

struct WholeFileBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;

  // Reads the file at path. A file that cannot be read is reported and leaves a buffer whose
  // contents must not be trusted: the owner decides from its own checks whether to use it. Returns
  // whether the read succeeded.
  bool Construct(const CoreString& path);
  void Destroy();
};
