#include "foundation/memory/ref_counted.h"

RefCounted::~RefCounted() = default;

void RefCounted::Release(MemoryTag tag) { ReleaseReferences(tag, 1); }

void RefCounted::ReleaseReferences(MemoryTag tag, int32_t count) {
  if (count < 1) return;
  // Release so that this owner's writes reach whichever thread destroys the object; acquire so that
  // the last owner sees every other owner's writes before it destroys.
  if (referenceCount_.fetch_sub(count, std::memory_order_acq_rel) != count) return;
  // The storage starts at the most-derived object, which lies below this part when the class has
  // other bases before RefCounted; it must be found before the destructor runs.
  void* storage = dynamic_cast<void*>(this);
  this->~RefCounted();
  FreeTagged(storage, tag);
}
