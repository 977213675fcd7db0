/*
 * Turns the gates listed by loaded scenes into a bit set that answers whether a portal is open.
 * Building runs in two passes: gate ids are first gathered into a scratch table indexed by portal
 * position across all scenes, then each portal looks up its gate there and clears its bit if the
 * gate is closed. Later changes go through the single-bit setter, which takes the same block and
 * the words built from it.
 */
#include "culling/module/portal_states.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/scenes/scene_registry.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/pipeline/culling/culling_module_interface.h"

namespace {

constexpr MemoryTag kMemoryTagPortalScratch = 1;

template <class Type>
Type* As(Object* object) {
  return object != nullptr && IsA(object, &Type::typeInfo) ? static_cast<Type*>(object) : nullptr;
}

// Copies the gates of every loaded scene into the table at its record's portal start; whether any
// reference was written.
bool CollectGateReferences(DynamicArray<GlobalObjectId>& table) {
  SceneRegistry* registry = GetSceneRegistry();
  if (registry == nullptr) return false;
  DynamicArray<SceneRecord*> scenes;
  scenes.tag = kMemoryTagPortalScratch;
  registry->CollectLoadedScenes(scenes);
  bool any = false;
  for (SceneRecord* scene : scenes) {
    const GlobalObjectId managerId = scene->GetPerSceneManagerId(kSlotSceneVisibilitySettings - kFirstPerSceneSlot);
    auto* settings = As<SceneVisibilitySettings>(managerId != 0 ? FindRegisteredObjectById(managerId) : nullptr);
    if (settings == nullptr || settings->asset == 0) continue;
    Object* assetObject = FindRegisteredObjectById(settings->asset);
    // An asset that is not yet registered is loaded here, so building the bits can cause a file
    // load.
    if (assetObject == nullptr) assetObject = LoadObjectFromFile(settings->asset);
    auto* asset = As<VisibilityDataAsset>(assetObject);
    if (asset == nullptr) continue;
    const VisibilitySceneRecord* record = asset->FindSceneRecord(settings->key);
    if (record == nullptr || record->gateStart < 0) continue;
    for (size_t k = 0; k < settings->gates.size; ++k) {
      // Added in 64 bits so that a large start plus k cannot wrap; with start 10, the scene's gate
      // 3 lands at position 13.
      const int64_t position = static_cast<int64_t>(record->gateStart) + static_cast<int64_t>(k);
      if (position >= static_cast<int64_t>(table.size)) break;
      table[static_cast<size_t>(position)] = settings->gates[k];
      // Zero entries are copied too but do not count, so a scene listing only empty gates still
      // reports that nothing was found.
      any = any || settings->gates[k] != 0;
    }
  }
  scenes.FreeStorage();
  return any;
}

}  // namespace

uint32_t* BuildPortalStateBits(const VisibilityDataBlock* block) {
  const int32_t portals = GetBlockPortalCount(block);
  if (portals <= 0) return nullptr;
  DynamicArray<GlobalObjectId> table;
  table.tag = kMemoryTagPortalScratch;
  const GlobalObjectId none = 0;
  if (!ResizeArrayElements(table, static_cast<size_t>(portals), kMemoryTagPortalScratch, &none)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to gather the gates of %d portals", portals);
    return nullptr;
  }
  // Null also comes back from both failed allocations, so a caller cannot tell them from a block
  // with no gates.
  if (!CollectGateReferences(table)) {
    table.FreeStorage();
    return nullptr;
  }
  const size_t words = (static_cast<size_t>(portals) + 31) / 32;
  auto* bits = static_cast<uint32_t*>(AllocateAligned(words * 4, kMemoryTagCullingData, 16, __FILE__, __LINE__));
  if (bits == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the open states of %d portals", portals);
    table.FreeStorage();
    return nullptr;
  }
  // Starting from all ones leaves open each portal whose gate is missing or unresolved; the loop
  // only ever clears bits.
  std::memset(bits, 0xFF, words * 4);
  for (int32_t i = 0; i < portals; ++i) {
    // Portals that share a user index share the first one's gate.
    const int32_t k = FindBlockPortal(block, GetBlockPortalUserIndex(block, i));
    if (k < 0 || static_cast<size_t>(k) >= table.size || table[static_cast<size_t>(k)] == 0) continue;
    auto* gate = As<VisibilityGate>(FindRegisteredObjectById(table[static_cast<size_t>(k)]));
    if (gate == nullptr) continue;
    // Stored before the state is checked, so open gates get their index as well.
    gate->gateHandle = i;
    // A gate whose entity is inactive, or that has none, is open whatever its own byte says.
    if (!gate->IsOpen()) bits[i / 32] &= ~(1u << (i % 32));
  }
  table.FreeStorage();
  return bits;
}

void SetPortalStateBit(const VisibilityDataBlock* block, uint32_t* bits, int32_t portal, bool open) {
  if (block == nullptr) return;
  if (portal < 0 || portal >= GetBlockPortalCount(block)) {
    ENGINE_REPORT(kReportError, "Portal index %d is out of range of the visibility data (%d portals)", portal,
                  GetBlockPortalCount(block));
    return;
  }
  // Checked after the range, so a bad index is reported even when there are no bits to change.
  if (bits == nullptr) return;
  // Portal 37 is bit 5 of word 1; the range check above keeps the shift from being negative.
  const uint32_t bit = 1u << (portal % 32);
  bits[portal / 32] = open ? bits[portal / 32] | bit : bits[portal / 32] & ~bit;
}
