// The engine's own entry points behind the global operator new and delete (global_operator_new.cpp):
// tag 8 with the requested alignment.
#include "foundation/memory/memory_manager_internal.h"

namespace {
constexpr char kOperatorNewFile[] = "operator new";
}  // namespace

void* AllocateForOperatorNew(size_t size, size_t alignment) {
  if (size == 0) size = 4;
  return AllocateTagged(size, alignment, kMemoryTagOperatorNew, 0, kOperatorNewFile, 0);
}

void* OperatorNew(size_t size) { return AllocateForOperatorNew(size, 16); }
void* OperatorNewArray(size_t size) { return AllocateForOperatorNew(size, 16); }
void OperatorDelete(void* pointer) { FreeTagged(pointer, kMemoryTagOperatorNew); }
