/*
 * Threads an intrusive doubly linked list through nodes that the targets carry, so linking and
 * unlinking take constant time and allocate nothing.
 */
#include "graphics/device/render_target_registry.h"

namespace {
struct RegistryHead {
  RenderTargetRegistryNode* first = nullptr;
  RenderTargetRegistryNode* last = nullptr;
  int count = 0;
};
RegistryHead gHead;
}  // namespace

// The front node has a null previous as well, so it is recognised by comparing it with the head.
bool RenderTargetRegistryNode::IsLinked() const { return previous != nullptr || gHead.first == this; }

namespace RenderTargetRegistry {
void LinkFront(RenderTargetRegistryNode& node) {
  if (node.IsLinked()) Unlink(node);
  node.previous = nullptr;
  node.next = gHead.first;
  if (gHead.first != nullptr) gHead.first->previous = &node;
  gHead.first = &node;
  // Only an empty list lacks a last node; its first arrival becomes both ends.
  if (gHead.last == nullptr) gHead.last = &node;
  ++gHead.count;
}

void Unlink(RenderTargetRegistryNode& node) {
  if (!node.IsLinked()) return;
  if (node.previous != nullptr) node.previous->next = node.next;
  else gHead.first = node.next;
  if (node.next != nullptr) node.next->previous = node.previous;
  else gHead.last = node.previous;
  node.next = nullptr;
  node.previous = nullptr;
  --gHead.count;
}

RenderTargetRegistryNode* GetEarliest() { return gHead.last; }
RenderTargetRegistryNode* GetLatest() { return gHead.first; }
int GetCount() { return gHead.count; }
}  // namespace RenderTargetRegistry
