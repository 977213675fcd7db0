// ListNode: a graph node scripts create that passes its inputs' evaluation on unchanged and keeps a
// list of 32-bit entries for the script that owns it, with a switch (on when made). The node itself
// gives the entries no meaning.
#pragma once

#include <cstdint>

#include "curves/keyframe_curve.h"  // kMemoryTagAnimationContainers
#include "animation/nodes/animation_node.h"
#include "foundation/containers/dynamic_array.h"

class ListNode : public AnimationNode {
 public:
  ListNode() { entries.tag = kMemoryTagAnimationContainers; }
  ~ListNode() override { entries.FreeStorage(); }

  // A new node under the graph nodes' memory label; an empty handle when memory runs out.
  static GraphNodeHandle Create();

  // False (nothing added) when the list cannot grow.
  bool AddEntry(int32_t entry) { return entries.PushBack(entry) != nullptr; }
  const DynamicArray<int32_t>& GetEntries() const { return entries; }
  void ClearEntries() { entries.Clear(); }
  bool IsSwitchedOn() const { return switchedOn != 0; }
  void SetSwitch(bool on) { switchedOn = on ? 1 : 0; }

 private:
  DynamicArray<int32_t> entries;
  uint8_t switchedOn = 1;
};
