/*
 * Builds output descriptors and their holders in the runtime's allocator and gives them back to
 * it. A descriptor is created first and then wrapped, after which releasing the holder is enough.
 */
#include "gi/integration/gi_output_descriptor.h"

#include <new>

#include "gi/runtime/memory/gi_memory.h"

namespace {
template <typename T>
T* NewInRuntimeMemory(const char* typeName) {
  // Placement new runs only on a block that was obtained, so failure reaches the callers as null.
  void* block = GiAllocate(sizeof(T), alignof(T), __FILE__, __LINE__, typeName);
  return block != nullptr ? new (block) T() : nullptr;
}
}  // namespace

void GiOutputDescriptor::Release() { GiDestroyAndFree(this); }

// The descriptor goes first, because the holder's own memory is gone after the last call.
void GiOutputDescriptorHolder::Release() {
  if (descriptor != nullptr) descriptor->Release();
  descriptor = nullptr;
  GiDestroyAndFree(this);
}

GiOutputDescriptor* CreateGiOutputDescriptor(int32_t kind, int32_t rowBytes, void* firstTexel, int32_t width,
                                             int32_t height, int32_t colourSpace, int32_t texelFormat,
                                             int32_t outputIndex) {
  GiOutputDescriptor* descriptor = NewInRuntimeMemory<GiOutputDescriptor>("GiOutputDescriptor");
  if (descriptor == nullptr) return nullptr;
  descriptor->kind = kind;
  descriptor->rowBytes = rowBytes;
  descriptor->width = width;
  descriptor->height = height;
  descriptor->firstTexel = firstTexel;
  descriptor->colourSpace = colourSpace;
  descriptor->texelFormat = texelFormat;
  descriptor->outputIndex = outputIndex;
  return descriptor;
}

GiOutputDescriptorHolder* WrapGiOutputDescriptor(GiOutputDescriptor* descriptor) {
  if (descriptor == nullptr) return nullptr;
  GiOutputDescriptorHolder* holder = NewInRuntimeMemory<GiOutputDescriptorHolder>("GiOutputDescriptorHolder");
  // From here the holder owns the descriptor, and the caller must not release it separately.
  if (holder != nullptr) holder->descriptor = descriptor;
  return holder;
}

