/*
 * Keeps one view's render nodes and gives back what they hold when the queue is emptied. The node
 * array and the arena have separate lifetimes: Clear frees the array but leaves the arena's
 * blocks, and Destroy clears first because the nodes' material lists point into those blocks.
 */
#include "render/pipeline/nodes/render_node_queue.h"

#include <atomic>
#include <cstring>

#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material_value_block.h"

namespace {
constexpr char kArenaName[] = "RenderNodeQueue";
}  // namespace

void RenderNodeQueue::Construct(MemoryTag memoryTag) {
  nodes = {};
  nodes.tag = memoryTag;
  arena.Construct(kArenaName, memoryTag);
  filledCount = 0;
  extraCount = 0;
}

bool RenderNodeQueue::Reserve(size_t count) {
  if (count <= nodes.Capacity() && nodes.OwnsBuffer()) return true;
  // Matters when a borrowed buffer is replaced by a smaller request: with 10 nodes stored,
  // Reserve(4) must still make room for all 10.
  if (count < nodes.size) count = nodes.size;
  if (!nodes.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu render nodes", count);
    return false;
  }
  return true;
}

bool RenderNodeQueue::Resize(size_t count) {
  if (count > nodes.Capacity() && !Reserve(count)) return false;
  nodes.size = count;
  return true;
}

void RenderNodeQueue::Clear() {
  for (size_t i = 0; i < nodes.size; ++i) {
    RenderNode& node = nodes.data[i];
    // Runs while the sheet and the material entries are still held, so the callback may read them.
    if (node.cleanup != nullptr) node.cleanup(this, static_cast<int32_t>(i));
    ReleasePropertySheetReference(node.block.propertySheet);
    node.block.propertySheet = nullptr;
    ReleaseMaterialEntries(node.materials, node.materialCount);
    node.materialCount = 0;
  }
  nodes.FreeStorage();
  nodes.size = 0;
  nodes.capacity = 0;
  // The next extraction starts from an empty queue, not after nodes that are gone.
  filledCount = 0;
  extraCount = 0;
}

void RenderNodeQueue::Destroy() {
  Clear();
  arena.Destroy();
}

void AbandonRenderNode(RenderNode& node) {
  node.cleanup = nullptr;
  node.block.propertySheet = nullptr;
  node.materialCount = 0;
  node.materials = nullptr;
}

void ReleaseMaterialEntries(RenderNodeMaterial* entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].renderData != nullptr) entries[i].renderData->Release();
  }
}

void ReleasePropertySheetReference(ShaderValueSheet* sheet) {
  if (sheet == nullptr) return;
  // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
  // reference. The acquire-release order makes the other holders' earlier accesses finish before
  // the sheet is destroyed.
  if (std::atomic_ref<int32_t>(sheet->referenceCount).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    sheet->DestroyStorage();
    sheet->~ShaderValueSheet();
    FreeTagged(sheet, kMemoryTagCommandStreamPropertySheet);
  }
}
