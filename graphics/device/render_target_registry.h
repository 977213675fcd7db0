// RenderTargetRegistry: the list of every live render target, so that all of them can let their
// surfaces go at once (device reset, screen-mode change). Each target carries a node; linking puts a
// node at the front (taking it out first when it is linked already). Main thread only.
#pragma once

class RenderTarget;

struct RenderTargetRegistryNode {
  RenderTargetRegistryNode* next = nullptr;
  RenderTargetRegistryNode* previous = nullptr;
  RenderTarget* owner = nullptr;
  bool IsLinked() const;
};

namespace RenderTargetRegistry {
void LinkFront(RenderTargetRegistryNode& node);
void Unlink(RenderTargetRegistryNode& node);
// From the earliest linked node to the latest (the back of the list first).
RenderTargetRegistryNode* GetEarliest();
// Entry point for tests' checks: the latest linked node; game walks the list from the earliest.
RenderTargetRegistryNode* GetLatest();
int GetCount();
}  // namespace RenderTargetRegistry
