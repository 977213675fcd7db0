// The storage and document types both JSON archives use. A document's values, member arrays and
// strings come from its own arena (JsonArena) and go with it; the arena's blocks and the parse
// stacks live on the calling thread's temporary heap (MemoryTag 1), so a document is built, used and
// destroyed on one thread.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "foundation/memory/memory_manager.h"
#include "serialization/json/json_arena.h"

// Parse with an explicit stack instead of recursion, so deep input cannot overflow the call stack.
#ifndef RAPIDJSON_PARSE_DEFAULT_FLAGS
#define RAPIDJSON_PARSE_DEFAULT_FLAGS kParseIterativeFlag
#endif
#include <rapidjson/document.h>

// The heap storage of parse stacks. Stateless: every instance serves the same heap. The JSON library
// uses what its allocator returns without a check, so a failed request (reported by the memory
// manager) ends the program here, at a known place, rather than in a null dereference inside the
// library.
class JsonAllocator {
 public:
  static const bool kNeedFree = true;
  void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    return Checked(AllocateTagged(size, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  }
  void* Realloc(void* pointer, size_t oldSize, size_t newSize) {
    (void)oldSize;
    if (newSize == 0) {
      Free(pointer);
      return nullptr;
    }
    if (pointer == nullptr) return Malloc(newSize);
    return Checked(ReallocateTagged(pointer, newSize, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  }
  static void Free(void* pointer) {
    if (pointer != nullptr) FreeTagged(pointer, kMemoryTagThreadTemp);
  }

 private:
  static void* Checked(void* block) {
    if (block == nullptr) std::abort();
    return block;
  }
};

using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonArena>;
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonArena, JsonAllocator>;

// The member a transfer version is stored under, as decimal text.
extern const char* const kJsonVersionKey;
// Reported when members or elements are added to, or an array is read from, a value that cannot
// hold them.
extern const char* const kJsonContainerError;
