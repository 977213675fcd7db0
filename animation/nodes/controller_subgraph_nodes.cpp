#include "animation/nodes/controller_subgraph_nodes.h"

#include <atomic>

namespace {
std::atomic<ControllerSubgraphNodes*> gSubgraphNodes{nullptr};
}  // namespace

ControllerSubgraphNodes* GetControllerSubgraphNodes() { return gSubgraphNodes.load(std::memory_order_acquire); }
void SetControllerSubgraphNodes(ControllerSubgraphNodes* nodes) { gSubgraphNodes.store(nodes, std::memory_order_release); }
