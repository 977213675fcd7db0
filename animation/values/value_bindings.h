// Value bindings: which animated value lives where. A binding ties the hash of a value's name to a
// value kind and to a slot in that kind's array of an AnimatedValueArray. Binding sets are
// relocatable records (a count and a relative offset to the bindings).
#pragma once

#include <cstddef>
#include <cstdint>

#include "serialization/archives/blob_allocator.h"
#include "serialization/archives/relative_offset.h"

// Value kinds; any other kind (2, 5, ...) owns no storage.
constexpr uint32_t kValueKindFloat = 1;
constexpr uint32_t kValueKindInt = 3;
constexpr uint32_t kValueKindBool = 4;
constexpr uint32_t kValueKindPosition = 6;
constexpr uint32_t kValueKindRotation = 7;
constexpr uint32_t kValueKindScale = 8;
constexpr uint32_t kValueKindTrigger = 9;
// The kind of a binding made without values.
constexpr uint32_t kValueKindNone = 10;

struct ValueBinding {
  uint32_t id;  // hash of the value's name
  uint32_t kind;
  uint32_t index;  // slot in the array of its kind
};
static_assert(sizeof(ValueBinding) == 12);
static_assert(offsetof(ValueBinding, kind) == 4 && offsetof(ValueBinding, index) == 8);

struct ValueBindingSet {
  uint32_t count;
  RelativeOffset bindings;  // count consecutive records, 0 when count is 0

  ValueBinding* Bindings() const { return bindings.Get<ValueBinding>(); }
};
static_assert(sizeof(ValueBindingSet) == 8);
static_assert(offsetof(ValueBindingSet, bindings) == 4);

// A new set of count bindings {0, kind, i}; null (reported) when memory runs out.
ValueBindingSet* MakeValueBindingSet(uint32_t kind, uint32_t count, BlobAllocator& allocator);
// The same into an allocated 8-byte header; false (reported, header left empty) when memory runs out.
bool InitValueBindingSet(ValueBindingSet* set, uint32_t kind, uint32_t count, BlobAllocator& allocator);
// Releases a set from the functions here; null does nothing.
inline void FreeValueBindingSet(ValueBindingSet* set, BlobAllocator& allocator) {
  BlobAllocator::FreeWithChild(set, allocator);
}

namespace BlobRecordArray {
// The index of the first binding with id, in order; -1 when none or set is null. Inline: every
// parameter access of scripts starts here.
inline int32_t IndexOfId(const ValueBindingSet* set, uint32_t id) {
  if (set == nullptr) return -1;
  const ValueBinding* bindings = set->Bindings();
  for (uint32_t i = 0; i < set->count; ++i) {
    if (bindings[i].id == id) return static_cast<int32_t>(i);
  }
  return -1;
}
}  // namespace BlobRecordArray

namespace BlobBuilder {
// A copy of a binding set in new blob memory; null (reported) when memory runs out.
// entry point for tests' checks of a binding set's copy; game has no reader.
ValueBindingSet* CopyRecordArray12(const ValueBindingSet* bindings, BlobAllocator& allocator);
}  // namespace BlobBuilder
