// Circular doubly linked lists through intrusive nodes with previous and next links: an empty list's
// head links to itself. Any node type with `previous` and `next` members of its own pointer type works.
#pragma once

template <typename Node>
void AppendToCircularList(Node* head, Node* node) {
  node->previous = head->previous;
  node->next = head;
  head->previous->next = node;
  head->previous = node;
}

// Moves every node of source, in order, to the end of destination; source becomes empty.
template <typename Node>
void SpliceCircularListToEnd(Node* destination, Node* source) {
  if (source->next == source) return;
  Node* first = source->next;
  Node* last = source->previous;
  first->previous = destination->previous;
  destination->previous->next = first;
  last->next = destination;
  destination->previous = last;
  source->next = source;
  source->previous = source;
}
