// The intrusive list of a script component's coroutines: the component holds the head, each record
// starts with its node. An empty head links to itself; an unlinked node has null links.
#pragma once

struct CoroutineListNode {
  CoroutineListNode* previous = nullptr;
  CoroutineListNode* next = nullptr;

  void MakeEmptyHead() { previous = next = this; }
  bool IsLinked() const { return previous != nullptr; }
  void Unlink() {
    if (previous == nullptr) return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
  }
};
