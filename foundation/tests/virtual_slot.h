// Test helper: the table slot of a virtual member function (the Itanium C++ ABI stores a pointer to
// a virtual member as one plus the slot's byte offset), so that tests can check an interface's
// fixed table order.
#pragma once

#include <cstdint>
#include <cstring>

template <typename Pointer>
long VirtualSlot(Pointer pointer) {
  static_assert(sizeof(Pointer) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  std::memcpy(words, &pointer, sizeof words);
  if ((words[0] & 1) == 0) return -1;  // not virtual
  return static_cast<long>((words[0] - 1) / sizeof(void*));
}
