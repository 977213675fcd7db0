/*
 * Builds, fills and empties circular lists whose head node is allocated on the first insertion. A
 * null next marks a node as unlinked; a linked node has both links set, so linking and unlinking
 * need no end checks.
 */
#include "render/lighting/lazy_list_head.h"

#include "foundation/reporting/report.h"

void LazyListHead::Create(LazyListHead& list) {
  void* memory = AllocateAligned(sizeof(LazyListNode), list.memoryTag,
                                 list.alignment > 0 ? static_cast<size_t>(list.alignment) : alignof(LazyListNode),
                                 __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the head of a component list");
    list.head = nullptr;
    return;
  }
  auto* head = static_cast<LazyListNode*>(memory);
  head->next = head->previous = head;
  list.head = head;
}

void LazyListHead::EnsureCreated(LazyListHead& list) {
  if (list.head == nullptr) Create(list);
}

void LazyListHead::Destroy(LazyListHead& list) {
  LazyListNode* head = list.head;
  if (head == nullptr) return;
  for (LazyListNode* node = head->next; node != head;) {
    // next is read before the node's links are cleared, or the walk could not go on.
    LazyListNode* next = node->next;
    node->next = node->previous = nullptr;
    node = next;
  }
  FreeTagged(head, list.memoryTag);
  list.head = nullptr;
}

bool LazyListHead::InsertFront(LazyListHead& list, LazyListNode& node) {
  EnsureCreated(list);
  LazyListNode* head = list.head;
  if (head == nullptr || &node == head) return false;
  // Must come before head->next is read: if node is already first, head->next is node itself and
  // it would end up linked to itself.
  Unlink(node);
  node.next = head->next;
  node.previous = head;
  head->next->previous = &node;
  head->next = &node;
  return true;
}

void LazyListHead::Unlink(LazyListNode& node) {
  if (node.next == nullptr) return;
  node.next->previous = node.previous;
  node.previous->next = node.next;
  node.next = node.previous = nullptr;
}
