// The descriptor of one system output that the runtime writes texels through (kind, row bytes,
// size, the address of the system's first texel in the output texture, colour space, texel format,
// output index), and the small holder object the runtime takes it in. Both live in the runtime's
// allocator; releasing the holder releases its descriptor.
#pragma once

#include <cstdint>

#include "gi/runtime/manager/gi_runtime_objects.h"

class GiOutputDescriptor final : public GiRuntimeObject {
 public:
  void Release() override;

  int32_t kind = 0;
  int32_t rowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  void* firstTexel = nullptr;
  int32_t colourSpace = 0;
  int32_t texelFormat = 0;
  int32_t outputIndex = 0;
};

class GiOutputDescriptorHolder final : public GiRuntimeObject {
 public:
  void Release() override;

  GiOutputDescriptor* descriptor = nullptr;
};

// Null when the allocation fails.
GiOutputDescriptor* CreateGiOutputDescriptor(int32_t kind, int32_t rowBytes, void* firstTexel, int32_t width,
                                             int32_t height, int32_t colourSpace, int32_t texelFormat,
                                             int32_t outputIndex);
// Null for a null descriptor or a failed allocation (the descriptor stays the caller's then).
GiOutputDescriptorHolder* WrapGiOutputDescriptor(GiOutputDescriptor* descriptor);
