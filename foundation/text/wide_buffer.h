// WideBuffer: a UTF-16 text handed to the managed runtime (and to the platform where it takes
// UTF-16): the code units without a terminator, owned or borrowed from a managed string. The
// managed side is reached through WideBufferManagedStrings, whose default answers "no runtime": a
// managed string reads as empty and none is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

struct ManagedObject;

struct WideBuffer {
  char16_t* units = nullptr;
  uint32_t length = 0;  // in code units
  bool owns = false;    // units was allocated by this buffer
  MemoryTag label = kMemoryTagDefault;

  // The UTF-16 form of the zero-terminated UTF-8 text (null or empty: no buffer). False, with a
  // report and no buffer, when the memory cannot be had.
  bool ConstructFromUtf8(const char* text, MemoryTag memoryLabel);
  void Destroy();
  // A copy of other's units under memoryLabel (Assign: under this buffer's label, after freeing its
  // own units). False, with a report, when the memory cannot be had; Assign then keeps its units.
  bool CopyConstruct(const WideBuffer& other, MemoryTag memoryLabel);
  bool Assign(const WideBuffer& other);
  // Points at a managed string's characters without owning them (null or empty: no buffer). The
  // caller keeps the string alive and in place while the buffer refers to it.
  void BorrowManagedString(ManagedObject* string);
  // A new managed string of the units; null when empty, without a runtime, or when memory fails.
  ManagedObject* ToManagedString() const;
};

// What WideBuffer needs of the managed runtime.
class WideBufferManagedStrings {
 public:
  virtual ~WideBufferManagedStrings() = default;
  // The string's UTF-16 characters and their count; false when there are none to read.
  virtual bool GetCharacters(ManagedObject* string, const char16_t** characters, uint32_t* length);
  // A managed string of the zero-terminated units (length of them before the terminator).
  virtual ManagedObject* CreateFromUtf16(const char16_t* units, uint32_t length);
};
// Null restores the default.
void SetWideBufferManagedStrings(WideBufferManagedStrings* strings);
WideBufferManagedStrings& GetWideBufferManagedStrings();
