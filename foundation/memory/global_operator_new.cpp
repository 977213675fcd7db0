// The global operator new and delete, every form, served by tag 8 with the requested alignment. The
// standard library, the test framework and everything else then allocate through the engine from
// the first static constructor on. With shared engine libraries this file is linked into each
// program instead, since the program comes first in the symbol lookup, before the sanitizer
// runtimes' own operators.
#include <new>

#include "foundation/memory/memory_manager_internal.h"

// Referred to by the memory manager so that this object file is always linked.
extern const int kGlobalOperatorNewLinked;
const int kGlobalOperatorNewLinked = 1;

namespace {

// The throwing forms never return null: they ask the new-handler to make room, as the language
// requires, and throw when there is none.
void* AllocateOrThrow(size_t size, size_t alignment) {
  for (;;) {
    if (void* block = AllocateForOperatorNew(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size, 16); }
void* operator new[](size_t size) { return AllocateOrThrow(size, 16); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateForOperatorNew(size, 16); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateForOperatorNew(size, 16); }
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateForOperatorNew(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateForOperatorNew(size, static_cast<size_t>(alignment));
}

void operator delete(void* pointer) noexcept { OperatorDelete(pointer); }
void operator delete[](void* pointer) noexcept { OperatorDelete(pointer); }
void operator delete(void* pointer, size_t) noexcept { OperatorDelete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { OperatorDelete(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { OperatorDelete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { OperatorDelete(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { OperatorDelete(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { OperatorDelete(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { OperatorDelete(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { OperatorDelete(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { OperatorDelete(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { OperatorDelete(pointer); }
