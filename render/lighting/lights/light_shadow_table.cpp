/*
 * Keeps the shadow entries in one sorted array, so a lookup is a binary search and an insertion
 * shifts the later nodes. Find and Insert share LowerBound, which depends on that order.
 * ReleaseAll gives the entries' pool references back; Destroy frees memory only, so ReleaseAll has
 * to run before it.
 */
#include "render/lighting/lights/light_shadow_table.h"

#include <algorithm>
#include <new>

#include "foundation/reporting/report.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

LightShadowTable::Node* LowerBound(LightShadowTable& table, int32_t lightId) {
  return std::lower_bound(table.nodes.begin(), table.nodes.end(), lightId,
                          [](const LightShadowTable::Node& node, int32_t id) { return node.lightId < id; });
}

}  // namespace

LightShadowTable* LightShadowTable::Create() {
  void* memory = AllocateAligned(sizeof(LightShadowTable), kMemoryTagLightShadowTable, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a camera's table of light shadows");
    return nullptr;
  }
  auto* table = new (memory) LightShadowTable{};
  table->nodes.tag = kMemoryTagLightShadowTable;
  return table;
}

void LightShadowTable::Destroy(LightShadowTable* table) {
  if (table == nullptr) return;
  table->nodes.FreeStorage();
  table->~LightShadowTable();
  FreeTagged(table, kMemoryTagLightShadowTable);
}

// The pointer leads into the array: a later Insert may move the entry, and ReleaseAll drops it.
LightShadowEntry* LightShadowTable::Find(LightShadowTable* table, int32_t lightId) {
  if (table == nullptr) return nullptr;
  Node* node = LowerBound(*table, lightId);
  return node != table->nodes.end() && node->lightId == lightId ? &node->entry : nullptr;
}

bool LightShadowTable::Insert(LightShadowTable* table, const LightShadowEntry& entry, int32_t lightId) {
  if (table == nullptr) return false;
  Node* node = LowerBound(*table, lightId);
  // True here means that an entry exists, not that this one was stored; its shadowMap reference
  // stays with the caller.
  if (node != table->nodes.end() && node->lightId == lightId) return true;
  // With ids 3 and 9 stored, id 5 lands on the node of 9, so position 1 gives 3, 5, 9.
  const size_t position = static_cast<size_t>(node - table->nodes.begin());
  if (table->nodes.Insert(position, Node{lightId, entry}) == nullptr) {
    ENGINE_ERROR("No memory for the shadow of light %d", lightId);
    return false;
  }
  return true;
}

void LightShadowTable::ReleaseAll(LightShadowTable* table) {
  if (table == nullptr) return;
  for (Node& node : table->nodes) {
    if (node.entry.shadowMap != nullptr) GetRenderTargetPool().Release(node.entry.shadowMap);
  }
  table->nodes.Clear();
}
