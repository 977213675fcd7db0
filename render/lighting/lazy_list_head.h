// The head of an intrusive circular list that is made on first use: the head node (next, previous)
// comes from the memory manager with the record's tag and alignment and links to itself while the
// list is empty. Destroying the head unlinks the nodes still in the list (they are not freed).
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

// The links every node of such a list starts with.
struct LazyListNode {
  LazyListNode* next;
  LazyListNode* previous;
};

struct LazyListHead {
  LazyListNode* head;
  MemoryTag memoryTag;
  int32_t alignment;
  uint8_t flag;

  // Makes the head node; a failed allocation leaves the head null.
  static void Create(LazyListHead& list);
  static void EnsureCreated(LazyListHead& list);
  // Unlinks every node (clearing its links and first word), frees the head and nulls it.
  static void Destroy(LazyListHead& list);
  // Links node right after the head (unlinking it first when linked); false without a head.
  static bool InsertFront(LazyListHead& list, LazyListNode& node);
  static void Unlink(LazyListNode& node);
};
