// RenderNodeQueue: the nodes of one view being rendered (a camera view, a shadow view, a command
// buffer's draws) with the scratch arena their material lists and custom records come from. The
// nodes hold references on their property sheets and material render data; Clear gives them back
// (after each node's cleanup callback) and Destroy frees the arena's blocks too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/block_layout.h"
#include "objects/rendering/renderable.h"

class RenderNodeQueue {
 public:
  // An empty queue whose node array and arena use the tag.
  void Construct(MemoryTag memoryTag);
  // Grows the capacity to at least count nodes (a borrowed buffer is copied into an owned one);
  // never shrinks. False (reported, nothing changed) when memory runs out.
  bool Reserve(size_t count);
  // Sets the node count, growing the capacity first. Every node below the count must be filled, or
  // abandoned (AbandonRenderNode) by the code that gives up on it, before the queue is cleared.
  bool Resize(size_t count);
  void Clear();
  void Destroy();

  size_t Count() const { return nodes.size; }
  RenderNode* Nodes() { return nodes.data; }
  RenderNode& operator[](size_t index) { return nodes.data[index]; }

  DynamicArray<RenderNode, 16> nodes;
  BlockArena arena;
  int32_t filledCount;
  int32_t extraCount;
};

// Marks a node whose fill was given up: Clear then skips it.
void AbandonRenderNode(RenderNode& node);
// Releases the render-data references of the first count entries.
void ReleaseMaterialEntries(RenderNodeMaterial* entries, int32_t count);
// Drops one reference of a node's property sheet; the last destroys it and frees it under tag 20.
void ReleasePropertySheetReference(ShaderValueSheet* sheet);
