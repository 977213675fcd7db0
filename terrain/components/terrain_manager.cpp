/*
 * Keeps the active terrains in a circular list around a sentinel node and draws them for one
 * camera at a time. PrepareCamera works in separate passes over the visible terrains: choose patch
 * levels, link neighbours, restrict levels across those links, then draw patches, details and
 * trees. Tree culling shares member arrays between calls: CollectTreeEntries fills entries, bounds
 * and runs for a camera, and the culling event later reaches OnCull, which uses the runs to turn
 * visible indices back into trees of one pass. Those arrays describe the last collected camera, so
 * the cull of a camera must come before the next collection. Queries that take a plain Object
 * check its type first and answer null, false or a zero size when it does not fit.
 */
#include "terrain/components/terrain_manager.h"

#include <new>
#include <vector>

#include "foundation/containers/circular_list.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"
#include "physics/terrain/terrain_collision_module.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "terrain/components/terrain_component.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/terrain_material_set.h"
#include "render/textures/materials/material.h"
#include "terrain/rendering/terrain_patch_render_object.h"

namespace {

// A heightmap side of this world size holds no terrain.
constexpr float kEmptyTerrainSize = 0.0f;
// Distances at or below this draw nothing.
constexpr float kZeroDistance = 0.0f;

// The neighbour slots in the order they are resolved (x - 1, z + 1, x + 1, z - 1), as indices of
// the component's stored ids (x - 1, x + 1, z - 1, z + 1), with the warning of each side.
struct NeighbourSide {
  int32_t storedIndex;
  const char* mismatch;
};
// The row position is the side number used by ResolveNeighbours, so rows cannot be reordered on
// their own. Side 1, for example, is z + 1 and reads neighbourIds[3].
constexpr NeighbourSide kNeighbourSides[4] = {
    {0, "The terrain's neighbour at lower x has a different number of patch levels: the two are not linked"},
    {3, "The terrain's neighbour at higher z has a different number of patch levels: the two are not linked"},
    {1, "The terrain's neighbour at higher x has a different number of patch levels: the two are not linked"},
    {2, "The terrain's neighbour at lower z has a different number of patch levels: the two are not linked"},
};

// The part bit and the component's own switch must both be on. With drawParts at 6, trees and
// details can still draw while the patches are left out.
bool DrawsPatches(const TerrainComponent& terrain) {
  return (terrain.drawParts & kTerrainDrawPatches) != 0 && terrain.patchesEnabled != 0;
}

// A zero, negative or NaN cull distance fails the comparison, so it turns the trees off just as
// the switches do.
bool DrawsTrees(const TerrainComponent& terrain) {
  return (terrain.drawParts & kTerrainDrawTrees) != 0 && terrain.vegetationEnabled != 0 &&
         terrain.treeCullDistance > kZeroDistance;
}

// Shares vegetationEnabled with the trees, so that one switch stops both, while the part bit and
// the distance are separate.
bool DrawsDetails(const TerrainComponent& terrain) {
  return (terrain.drawParts & kTerrainDrawDetails) != 0 && terrain.vegetationEnabled != 0 &&
         terrain.detailCullDistance > kZeroDistance;
}

// A component without an owner counts as layer 0, so it passes for cameras whose mask has bit 0
// set.
int32_t LayerOf(const TerrainComponent& terrain) {
  const Entity* entity = terrain.GetOwner();
  return entity != nullptr ? entity->GetLayer() : 0;
}

// Id 0 means no object. A registered object is preferred, and the file is read only when there is
// none, so a call can cost a load.
Object* LookUpObject(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr ? object : LoadObjectFromFile(id);
}

TerrainComponent* AsTerrainComponent(Object* object) {
  return object != nullptr && IsA(object, &TerrainComponent::typeInfo) ? static_cast<TerrainComponent*>(object)
                                                                       : nullptr;
}

// Passes null for the first argument because OnCull ignores it. The address of this function is
// also the key by which the destructor removes the callback.
void OnCullThunk(void* manager, const VisibleIndexList* lists) {
  static_cast<TerrainManager*>(manager)->OnCull(nullptr, lists);
}

// f moves by delta when it is at least from and no marker.
uint16_t ShiftIndex(uint16_t index, int32_t from, int32_t delta) {
  // With from 3 and delta 2, index 5 becomes 7 and index 2 stays. The markers 0xFFFE and 0xFFFF
  // are kept whatever from is.
  if (index >= 0xFFFE || static_cast<int32_t>(index) < from) return index;
  // The sum is narrowed to 16 bits, so delta has to keep it between 0 and 0xFFFD. Index 1 with
  // delta -2 would come out as 0xFFFF and be read as a marker.
  return static_cast<uint16_t>(static_cast<int32_t>(index) + delta);
}

void ShiftComponentIndices(TerrainComponent& terrain, int32_t firstFrom, int32_t firstDelta, int32_t secondFrom,
                           int32_t secondDelta) {
  const uint16_t first = ShiftIndex(terrain.lightmapIndexPair[0], firstFrom, firstDelta);
  const uint16_t second = ShiftIndex(terrain.lightmapIndexPair[1], secondFrom, secondDelta);
  // The first index goes in the low half and the second in the high half, the layout
  // GetLightmapIndexes returns: 3 and 5 give 0x00050003.
  terrain.SetLightmapIndexes(first | (static_cast<uint32_t>(second) << 16));
}

}  // namespace

// Finds the probe range stored for this terrain's trees, looked up by the hash the scene data
// holds for the component's id. Each missing step, including a zero hash, gives first -1 and count
// 0.
ProbeRangeResult FindTreeLightingDataRange(const TerrainComponent& terrain) {
  constexpr ProbeRangeResult kNone{-1, 0};
  if (terrain.treesUseSceneLightingData == 0 || terrain.asset == 0 || terrain.ResolveAsset() == nullptr) return kNone;
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  const ProbeSetData* probes = holder != nullptr ? holder->GetProbeSetData() : nullptr;
  if (probes == nullptr) return kNone;
  const Hash128 key = holder->GetGiSceneData().GetObjectHash(terrain.GetObjectId());
  return key.IsZero() ? kNone : probes->FindRange(key);
}

TerrainAsset* AsTerrainAsset(Object* object) {
  return object != nullptr && IsA(object, &TerrainAsset::typeInfo) ? static_cast<TerrainAsset*>(object) : nullptr;
}

TerrainManager::TerrainManager() {
  cullFlagBytes_.tag = kMemoryTagTerrainRendering;
  treeEntries_.tag = kMemoryTagTerrainRendering;
  treeBounds_.tag = kMemoryTagTerrainRendering;
  treeDrawables_.tag = kMemoryTagTerrainRendering;
  treeRuns_.tag = kMemoryTagTerrainRendering;
  treeWindDone_.tag = kMemoryTagTerrainRendering;
  visibleScratch_.tag = kMemoryTagTerrainRendering;
  describedPrototypes_.tag = kMemoryTagTerrainRendering;
  describedTrees_.tag = kMemoryTagTerrainRendering;
  head_ = static_cast<TerrainListNode*>(
      AllocateTagged(sizeof(TerrainListNode), 16, kMemoryTagTerrainList, 0, __FILE__, __LINE__));
  // Without the sentinel head_ stays null, which the methods that walk the list take as no
  // terrains. The culling callback is not registered either, and the destructor uses the same test
  // to decide whether to remove it.
  if (head_ == nullptr) {
    ReportMessage("Could not make the terrain list", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return;
  }
  *head_ = TerrainListNode{head_, head_, nullptr};
  GetEngineEventList(kEventListCameraCulling).Add(nullptr, ToCallbackFunction(&OnCullThunk), this);
}

TerrainManager::~TerrainManager() {
  if (head_ != nullptr) {
    // The callback goes first, so that no cull can reach the manager while its nodes and arrays
    // are being freed.
    GetEngineEventList(kEventListCameraCulling).Remove(&OnCullThunk);
    TerrainListNode* node = head_->next;
    while (node != head_) {
      // The link is read before the node that holds it is freed. Only the nodes are freed here,
      // not the components they point to.
      TerrainListNode* next = node->next;
      FreeTagged(node, kMemoryTagTerrainList);
      node = next;
    }
    FreeTagged(head_, kMemoryTagTerrainList);
  }
  cullFlagBytes_.FreeStorage();
  treeEntries_.FreeStorage();
  treeBounds_.FreeStorage();
  treeDrawables_.FreeStorage();
  treeRuns_.FreeStorage();
  treeWindDone_.FreeStorage();
  visibleScratch_.FreeStorage();
  describedPrototypes_.FreeStorage();
  describedTrees_.FreeStorage();
}

// Compares addresses and does not read through the pointer. Null means the terrain is not listed.
TerrainListNode* TerrainManager::Find(const Component* terrain) const {
  if (head_ == nullptr) return nullptr;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    if (node->value == terrain) return node;
  }
  return nullptr;
}

void TerrainManager::AddTerrain(Component* terrain) {
  TerrainComponent* component = AsTerrainComponent(terrain);
  // A terrain already listed is left alone: a second node would draw it twice, and RemoveTerrain
  // takes out only one node per call.
  if (component == nullptr || head_ == nullptr || Find(terrain) != nullptr) return;
  auto* node = static_cast<TerrainListNode*>(
      AllocateTagged(sizeof(TerrainListNode), 16, kMemoryTagTerrainList, 0, __FILE__, __LINE__));
  if (node == nullptr) {
    ReportMessage("Could not list an active terrain", 0, __FILE__, __LINE__, kReportError,
                  static_cast<int32_t>(terrain->GetObjectId()), 0, 0);
    return;
  }
  node->value = component;
  AppendToCircularList(head_, node);
  // The count has to match the number of nodes, because PrepareCamera reserves its working array
  // from it and then appends without checking.
  ++count_;
}

void TerrainManager::RemoveTerrain(Component* terrain) {
  TerrainListNode* node = Find(terrain);
  if (node == nullptr) return;
  // The sentinel gives every node two real neighbours, so the first, last and sole node need no
  // special case.
  node->previous->next = node->next;
  node->next->previous = node->previous;
  FreeTagged(node, kMemoryTagTerrainList);
  --count_;
}

TerrainComponent* TerrainManager::GetFirstTerrain() const {
  // In an empty list the sentinel points to itself, and its null value must not be taken for a
  // terrain.
  return head_ != nullptr && head_->next != head_ ? head_->next->value : nullptr;
}

void* TerrainManager::GetHeightField(Object* terrainData) {
  TerrainAsset* asset = AsTerrainAsset(terrainData);
  return asset != nullptr ? asset->heightmap.GetHeightField() : nullptr;
}

Float3 TerrainManager::GetTerrainSize(Object* terrainData) {
  TerrainAsset* asset = AsTerrainAsset(terrainData);
  return asset != nullptr ? asset->heightmap.GetSize() : Float3{0.0f, 0.0f, 0.0f};
}

// Fills out with pointers into describedPrototypes_ and describedTrees_, so the tree part holds
// only until the next call or the manager's end. The caller has to copy what it keeps.
bool TerrainManager::DescribeTerrain(Object* terrainData, TerrainCollisionSource& out) {
  TerrainAsset* asset = AsTerrainAsset(terrainData);
  if (asset == nullptr) return false;
  const TreeDatabase& trees = asset->treeDatabase;
  describedPrototypes_.size = 0;
  describedTrees_.size = 0;
  // Room for both arrays is made before anything is copied, so the trees are described in full or
  // not at all.
  bool treesCopied = describedPrototypes_.ReserveElements(trees.prototypes.size) &&
                     describedTrees_.ReserveElements(trees.instances.size);
  if (treesCopied) {
    for (const TreeTemplate& prototype : trees.prototypes) describedPrototypes_.PushBack(prototype.prefab);
    for (const PlacedTree& tree : trees.instances) {
      describedTrees_.PushBack({tree.position, tree.horizontalScale, tree.verticalScale, tree.prototype});
    }
  } else {
    // Running out of memory costs only the trees: the scales and the collider list are still
    // described and the call returns true.
    ReportMessage("Out of memory describing a terrain's trees to its collider", 0, __FILE__, __LINE__, kReportError,
                  static_cast<int32_t>(asset->GetObjectId()), 0, 0);
    describedPrototypes_.size = 0;
    describedTrees_.size = 0;
  }
  const Float3& scale = asset->heightmap.GetScale();
  // The vertical scale comes first, followed by x and z. The initialiser is positional, so the
  // order has to follow the struct.
  out = TerrainCollisionSource{scale.y,
                               scale.x,
                               scale.z,
                               describedPrototypes_.data,
                               describedPrototypes_.size,
                               describedTrees_.data,
                               describedTrees_.size,
                               asset->heightmap.GetColliderList()};
  return true;
}

// Takes the point into the terrain's 0 to 1 range on x and z, then adds the origin's height to the
// sampled one. On false, out is left untouched.
bool TerrainManager::HeightAtPoint(Object* terrainData, const Float3& origin, const Float3& point, float* out) {
  TerrainAsset* asset = AsTerrainAsset(terrainData);
  if (asset == nullptr || out == nullptr) return false;
  const Float3 size = asset->heightmap.GetSize();
  // With origin.x 100, size.x 500 and point.x 350, u is 250 / 500 = 0.5.
  const float u = (point.x - origin.x) * (1.0f / size.x);
  // Both edges count as inside. The negated test also rejects NaN, which a terrain of zero size
  // gives at its own origin (0 times infinity).
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  const float v = (point.z - origin.z) * (1.0f / size.z);
  if (!(v >= 0.0f && v <= 1.0f)) return false;
  *out = asset->heightmap.HeightAt(u, v) + origin.y;
  return true;
}

// Despite its name, the first argument must be a TerrainAsset, since HeightAtPoint checks for that
// type: a TerrainComponent gives false. The id is ignored.
bool TerrainManager::SampleNavigationHeight(Object* terrain, const Float3& referencePosition, GlobalObjectId,
                                            const Float3& probe, float* height) {
  return HeightAtPoint(terrain, referencePosition, probe, height);
}

// Finds the patch renderers that the four neighbours have for the same camera and hands them to
// this terrain's renderer. A side stays null when its id is 0, or when the neighbour is not found,
// draws no patches, has no entry for the camera or differs in level count.
void TerrainManager::ResolveNeighbours(TerrainComponent& terrain, TerrainCameraEntry& entryOfCamera, Camera* camera,
                                       const DynamicArray<TerrainPassItem>& prepared) {
  PatchRenderer* found[4] = {};  // in resolve order: x - 1, z + 1, x + 1, z - 1
  PatchRenderer* own = entryOfCamera.patchRenderer;
  for (int32_t side = 0; side < 4; ++side) {
    const GlobalObjectId id = terrain.neighbourIds[kNeighbourSides[side].storedIndex];
    if (id == 0) continue;
    // Neighbours are nearly always among this camera's terrains: those need no look-up, and their
    // entry for the camera is at hand.
    TerrainComponent* neighbour = nullptr;
    TerrainCameraEntry* entry = nullptr;
    for (const TerrainPassItem& other : prepared) {
      if (other.id == id) {
        neighbour = other.terrain;
        entry = other.entry;
        break;
      }
    }
    if (neighbour == nullptr) {
      neighbour = AsTerrainComponent(LookUpObject(id));
      // The look-up does not create an entry: a neighbour this camera has not drawn stays unlinked
      // instead of getting a renderer of its own here.
      if (neighbour != nullptr && DrawsPatches(*neighbour)) entry = neighbour->GetCameraEntry(camera, false);
    }
    if (neighbour == nullptr || entry == nullptr || !DrawsPatches(*neighbour)) continue;
    // The two renderers can only be linked with equal level counts. A mismatch is reported once
    // and leaves this side open, while the other sides are still resolved.
    if (entry->patchRenderer->levels != own->levels) {
      ReportMessageOnce(kNeighbourSides[side].mismatch, kReportWarning, static_cast<int32_t>(terrain.GetObjectId()),
                        __FILE__, __LINE__);
      continue;
    }
    found[side] = entry->patchRenderer;
  }
  // SetNeighbours takes z + 1, x + 1, z - 1 and x - 1, so the array filled from x - 1 onwards is
  // passed rotated by one.
  own->SetNeighbours(found[1], found[2], found[3], found[0]);
}

void TerrainManager::PrepareCamera(Camera* camera, CullingOutput* cullResults) {
  if (camera == nullptr || head_ == nullptr) return;
  // When cull results are given, their mask wins over the camera's own.
  const uint32_t layerMask = cullResults != nullptr ? cullResults->parameters.cullingMask : camera->GetCullingMask();
  DynamicArray<TerrainPassItem> prepared;
  prepared.tag = kMemoryTagTerrainRendering;
  // Space for the whole list is reserved at once, so the appends in the loop below stay within
  // capacity.
  if (!prepared.ReserveElements(count_)) {
    ReportMessage("Out of memory preparing the terrains of a camera", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return;
  }
  // Selection of every terrain first: restriction reads the neighbours' selections.
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    TerrainComponent& terrain = *node->value;
    const int32_t layer = LayerOf(terrain);
    // The range test comes first because shifting by a negative count or by 32 and more is
    // undefined. Layer 8, for example, needs mask bit 0x100.
    if (layer < 0 || layer > 31 || (layerMask & (1u << layer)) == 0) continue;
    const Float3 position = GetComponentWorldPosition(terrain);
    if (position.x != terrain.cachedPosition.x || position.y != terrain.cachedPosition.y ||
        position.z != terrain.cachedPosition.z) {
      terrain.cachedPosition = position;
      // A patch renderer is built for a fixed origin, so any change of position, compared exactly,
      // drops the entries of all cameras. GetCameraEntry below then makes a new one for this
      // camera.
      terrain.DestroyCameraEntries();
    }
    // Expiry and pending changes come before the entry is fetched, since both may alter the
    // entries and the pointer taken here is used until the end of this method.
    terrain.ExpireCameraEntries();
    terrain.ApplyPendingChanges();
    TerrainCameraEntry* entry = terrain.GetCameraEntry(camera, true);
    if (entry == nullptr) continue;
    // The entry's renderer holds the asset the pending changes just resolved.
    TerrainAsset* asset = entry->patchRenderer->assetRef;
    if (asset == nullptr) continue;
    const Float3 size = asset->heightmap.GetSize();
    // A terrain without extent on x or z is left out of prepared, so none of the later passes sees
    // it.
    if (size.x == kEmptyTerrainSize || size.z == kEmptyTerrainSize) continue;
    // Entries are stored by value in the component, so nothing may add or destroy entries of this
    // terrain until the passes below are done with the pointer.
    prepared.PushBack({&terrain, entry, terrain.GetObjectId()});
    // The base map has to be current before the draws below use it. Terrains this camera skips are
    // not rebuilt here.
    asset->splatDatabase.RebuildBaseMapIfDirty();
    if (DrawsPatches(terrain)) {
      // When patches are the only part drawn (drawParts exactly 1), a fixed distance replaces the
      // component's setting. With trees or details added, the setting applies.
      const float fullMaterial =
          terrain.drawParts == kTerrainDrawPatches ? kPatchesOnlyFullMaterialDistance : terrain.fullMaterialDistance;
      entry->patchRenderer->SelectLevels(*camera, terrain.patchLevelLimit, terrain.patchErrorTolerance, fullMaterial);
    }
  }
  // Links are renewed for each camera, because a neighbour's renderer belongs to its entry for
  // that camera. They must all be in place before restriction follows them.
  for (const TerrainPassItem& item : prepared) {
    if (DrawsPatches(*item.terrain)) ResolveNeighbours(*item.terrain, *item.entry, camera, prepared);
  }
  // Restriction is finished for all the terrains before the first one is drawn, so no patch is
  // drawn with levels that have yet to be restricted.
  for (const TerrainPassItem& item : prepared) {
    if (DrawsPatches(*item.terrain)) item.entry->patchRenderer->RestrictAcrossNeighbours();
  }
  for (const TerrainPassItem& item : prepared) {
    TerrainComponent& terrain = *item.terrain;
    const int32_t layer = LayerOf(terrain);
    if (DrawsPatches(terrain)) {
      // The draw record points to this local array, so it has to stay alive until Draw returns.
      Material* passMaterials[kTerrainMaxPassMaterials] = {};
      int32_t passCount = 0;
      Material* baseMaterial = nullptr;
      if (terrain.materialSet != nullptr) {
        passCount = terrain.materialSet->GetPassMaterials(passMaterials, kTerrainMaxPassMaterials);
        // A count outside the array is taken as no pass materials, which keeps Draw from reading
        // past the end.
        if (passCount < 0 || passCount > kTerrainMaxPassMaterials) passCount = 0;
        baseMaterial = terrain.materialSet->GetBaseMapMaterial();
      }
      const Object* transform = nullptr;
      // Render mode 0 gets no transform, and neither does a component without an owner.
      if (terrain.patchRenderMode >= 1 && terrain.GetOwner() != nullptr) transform = GetTransformOfEntity(terrain.GetOwner());
      PatchDrawRecord record;
      record.camera = camera;
      record.layer = layer;
      record.shadowCasting = terrain.patchShadowCasting != 0;
      record.renderMode = terrain.patchRenderMode;
      record.transform = transform;
      record.passMaterials = passMaterials;
      record.passMaterialCount = passCount;
      record.baseMaterial = baseMaterial;
      record.submit = &SubmitTerrainPatchRenderObject;
      item.entry->patchRenderer->Draw(record);
    }
    if (DrawsDetails(terrain) && item.entry->detailRenderer != nullptr) {
      item.entry->detailRenderer->Draw(*camera, terrain.detailCullDistance, layer, terrain.detailDensityFraction,
                                       terrain.detailPassFlag != 0);
    }
    if (DrawsTrees(terrain) && item.entry->treeRenderer != nullptr) {
      // The range is set before each draw, also when there is none (-1 and 0), so a range from an
      // earlier draw does not linger.
      const ProbeRangeResult range = FindTreeLightingDataRange(terrain);
      item.entry->treeRenderer->SetLightmapPair(range.first, range.count);
      // The pass gets a raw pointer into this vector, which therefore has to outlive the Draw
      // call. Only directional lights of the terrain's layer are gathered.
      const std::vector<Light*> lights = CollectLightsOfTypeInLayer(kLightTypeDirectional, layer);
      item.entry->treeRenderer->Draw({camera, lights.data(), static_cast<int32_t>(lights.size()),
                                      terrain.treeCullDistance, terrain.treeMeshDistance, terrain.treeFadeWidth,
                                      terrain.treeCountSetting, layer});
    }
  }
  prepared.FreeStorage();
}

// Appends the tree renderables of the camera to both lists. Terrains without an entry for it are
// skipped, because none is created here.
void TerrainManager::CollectTreeRenderers(Camera* camera, DynamicArray<Renderable*>& nodeList,
                                          DynamicArray<Renderable*>& extraList) {
  if (head_ == nullptr) return;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    TerrainComponent& terrain = *node->value;
    if (!DrawsTrees(terrain)) continue;
    TerrainCameraEntry* entry = terrain.GetCameraEntry(camera, false);
    if (entry != nullptr && entry->treeRenderer != nullptr) entry->treeRenderer->CollectRenderables(nodeList, extraList);
  }
  // The flags run parallel to nodeList, one byte per element. This is the size left by the
  // previous call, not the length nodeList had on entry.
  const size_t before = cullFlagBytes_.size;
  if (nodeList.size > before) {
    if (!cullFlagBytes_.ReserveElements(nodeList.size)) {
      ReportMessage("Out of memory for the terrain trees' cull flags", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      return;
    }
    // Only the new tail is cleared: going from 4 to 10 elements zeroes bytes 4 to 9 and keeps the
    // first four.
    for (size_t i = before; i < nodeList.size; ++i) cullFlagBytes_.data[i] = 0;
  }
  cullFlagBytes_.size = nodeList.size;
}

// Unlike the other tree collectors it does not ask whether trees are drawn, so a tree pass that
// exists is reported even while its trees are switched off.
void TerrainManager::CollectDetailLevelManagers(const void* camera, DetailLevelManager** managers, int32_t count) {
  // Each tree pass of the camera selects its trees' levels with a manager of its own, found by its id.
  if (head_ == nullptr || managers == nullptr) return;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    TerrainCameraEntry* entry =
        node->value->GetCameraEntry(static_cast<Camera*>(const_cast<void*>(camera)), false);
    if (entry == nullptr || entry->treeRenderer == nullptr) continue;
    DetailLevelManager* levels = entry->treeRenderer->GetDetailLevels();
    // The id is the slot in the caller's array. Slot 0 and ids from count upwards are not written,
    // and slots without a manager keep what the caller put there.
    if (levels != nullptr && levels->id > 0 && levels->id < count) managers[levels->id] = levels;
  }
}

// Gathers the culling input of the camera's tree passes into one list. The returned entries and
// the bounds are member arrays, valid until the next call, and null with count 0 means nothing to
// cull.
const SceneRendererEntry* TerrainManager::CollectTreeEntries(Camera* camera, const AABB** bounds, size_t* count) {
  treeEntries_.Clear();
  treeBounds_.Clear();
  treeDrawables_.Clear();
  treeRuns_.Clear();
  *bounds = nullptr;
  *count = 0;
  if (head_ == nullptr) return nullptr;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    TerrainComponent& terrain = *node->value;
    if (!DrawsTrees(terrain)) continue;
    TerrainCameraEntry* entry = terrain.GetCameraEntry(camera, false);
    if (entry == nullptr || entry->treeRenderer == nullptr) continue;
    const size_t first = treeEntries_.size;
    entry->treeRenderer->AppendCullingInput(treeEntries_, treeBounds_);
    if (treeEntries_.size != treeBounds_.size) {
      // Unequal sizes mean that a pass was appended only in part, so it is dropped whole. With
      // first at 10, 14 entries and 12 bounds, both go back to 10. The smaller value is used in
      // case the bounds ended up shorter than first.
      treeEntries_.size = treeBounds_.size = first < treeBounds_.size ? first : treeBounds_.size;
      continue;
    }
    // Passes with 3 and 5 trees give the runs (0, 3) and (3, 5). Entries whose run cannot be
    // stored are taken out again, because OnCull could not tell which pass they belong to.
    if (treeEntries_.size > first && treeRuns_.PushBack({entry->treeRenderer, first, treeEntries_.size - first}) == nullptr) {
      treeEntries_.size = treeBounds_.size = first;
    }
  }
  const size_t n = treeEntries_.size;
  if (!treeDrawables_.ReserveElements(n) || !treeWindDone_.ReserveElements(n)) {
    ReportMessage("Out of memory for the terrain trees' cull entries", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    treeEntries_.Clear();
    treeBounds_.Clear();
    // With no runs left, a cull that still arrives returns from OnCull at once.
    treeRuns_.Clear();
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    treeDrawables_.PushBack(treeEntries_[i].drawable);
    // Clearing the marks here, not in OnCull, is what limits the wind refresh to once per
    // collection, even if several culls follow.
    treeWindDone_.data[i] = 0;
  }
  treeWindDone_.size = n;
  *bounds = treeBounds_.data;
  *count = n;
  return n != 0 ? treeEntries_.data : nullptr;
}

void TerrainManager::OnCull(const void*, const void* cullResults) {
  // The cull's list 4 starts with the tree entries of CollectTreeEntries: the visible ones among
  // them refresh their wind, once per drawable and camera.
  if (cullResults == nullptr || treeRuns_.size == 0) return;
  const VisibleIndexList& visible = static_cast<const VisibleIndexList*>(cullResults)[kRendererListCount - 1];
  if (visible.indices == nullptr) return;
  // The visible list is scanned again for each run, so its indices need not be sorted.
  for (const TreeEntryRun& run : treeRuns_) {
    visibleScratch_.Clear();
    for (uint32_t k = 0; k < visible.count; ++k) {
      const size_t index = visible.indices[k];
      // Indices after the trees belong to other renderers and fall in no run. For the run (3, 5),
      // visible index 6 becomes tree 3 of that pass.
      if (index < run.first || index >= run.first + run.count) continue;
      // If the scratch list cannot grow, the trees gathered so far are still refreshed.
      if (visibleScratch_.PushBack(static_cast<int32_t>(index - run.first)) == nullptr) break;
    }
    if (visibleScratch_.size == 0) continue;
    // Both arrays are offset by the start of the run, so they are addressed with the same
    // pass-local indices as the scratch list.
    run.pass->RefreshVisibleWind(visibleScratch_.data, visibleScratch_.size, treeDrawables_.data + run.first,
                                 treeWindDone_.data + run.first);
  }
}

// Accepts the component itself or an entity that carries one.
bool TerrainManager::GetTerrainBounds(AABB& out, Object* terrainOrEntity) {
  TerrainComponent* terrain = AsTerrainComponent(terrainOrEntity);
  if (terrain == nullptr && terrainOrEntity != nullptr) {
    if (auto* entity = dynamic_cast<Entity*>(terrainOrEntity)) {
      terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
    }
  }
  return terrain != nullptr && terrain->GetBounds(out);
}

// Reaches only listed terrains. The first pair of arguments acts on lightmapIndexPair[0], the
// second on lightmapIndexPair[1].
void TerrainManager::ShiftLightmapIndices(int32_t firstFrom, int32_t firstDelta, int32_t secondFrom,
                                          int32_t secondDelta) {
  if (head_ == nullptr) return;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    ShiftComponentIndices(*node->value, firstFrom, firstDelta, secondFrom, secondDelta);
  }
}

// Finds the terrains by id, so it also reaches ones that are not active, but it loads nothing: ids
// that are not registered are skipped. The threshold of 0 moves every index that is no marker.
void TerrainManager::ShiftListedLightmapIndices(const GlobalObjectId* objects, int32_t count, int32_t firstDelta,
                                                int32_t secondDelta) {
  if (objects == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    TerrainComponent* terrain = objects[i] != 0 ? AsTerrainComponent(FindRegisteredObjectById(objects[i])) : nullptr;
    if (terrain != nullptr) ShiftComponentIndices(*terrain, 0, firstDelta, 0, secondDelta);
  }
}

Entity* TerrainManager::CreateTerrainEntity(Object* terrainData) {
  Entity* entity = CreateEntityWithComponents(CoreString(TerrainComponent::typeInfo.className), "TransformComponent",
                                              "TerrainComponent", nullptr);
  if (entity == nullptr) return nullptr;
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  // Null terrain data still makes an entity, whose component then has asset id 0.
  if (terrain != nullptr) terrain->SetAsset(terrainData != nullptr ? terrainData->GetObjectId() : 0);
  // Collision is added only when the physics side provides its interface. The entity is returned
  // either way.
  if (TerrainColliderModuleInterface* colliders = GetTerrainColliderModuleInterface()) {
    colliders->AddTerrainCollision(entity, terrainData);
  }
  return entity;
}

Material* TerrainManager::GetBaseMapMaterial(TerrainComponent& terrain) const { return terrain.GetBaseMapMaterial(); }

Float3 TerrainManager::GetTerrainPosition(const TerrainComponent& terrain) const {
  return GetComponentWorldPosition(terrain);
}

Mesh* TerrainManager::GetQuadMesh(TerrainComponent& terrain) const { return terrain.GetQuadMesh(); }

TerrainAsset* TerrainManager::GetAsset(const TerrainComponent& terrain) const { return terrain.ResolveAsset(); }

bool TerrainManager::BuildPatchMeshes(Object* terrainData, const Float3& origin, DynamicArray<Mesh*>& meshes) {
  TerrainAsset* asset = AsTerrainAsset(terrainData);
  if (asset == nullptr) return false;
  // The renderer is temporary and belongs to no camera: it is built at the given origin just to
  // export the meshes and destroyed before returning.
  auto* renderer = NewTagged<PatchRenderer>(kMemoryTagTerrainRendering, asset, origin);
  if (renderer == nullptr) return false;
  renderer->ExportPatchMeshes(meshes);
  DeleteTagged(renderer, kMemoryTagTerrainRendering);
  return true;
}

// Same approach as BuildPatchMeshes, but gives shared mesh data and passes the box on to limit the
// export.
bool TerrainManager::BuildPatchMeshesInBox(Object* terrainData, const Float3& origin,
                                           DynamicArray<MeshSharedData*>& meshes, const AABB& box) {
  TerrainAsset* asset = AsTerrainAsset(terrainData);
  if (asset == nullptr) return false;
  auto* renderer = NewTagged<PatchRenderer>(kMemoryTagTerrainRendering, asset, origin);
  if (renderer == nullptr) return false;
  renderer->ExportPatchDataInBox(meshes, box);
  DeleteTagged(renderer, kMemoryTagTerrainRendering);
  return true;
}

const int32_t* TerrainManager::GetVectorPropertyId() {
  // A negative value means not looked up yet. The id is fetched on first use, and callers get a
  // pointer to the member, which lasts as long as the manager.
  if (vectorPropertyId_ < 0) vectorPropertyId_ = GetTerrainMaterialPropertyIds().baseMap;
  return &vectorPropertyId_;
}

// Counts one renderer per terrain and camera, so a terrain drawn by three cameras counts three
// times. A null visit only counts. The callback must not add or remove camera entries, since the
// loop is walking them.
size_t TerrainManager::VisitPatchRenderers(void (*visit)(const PatchRenderer& renderer, void* context),
                                           void* context) const {
  size_t visited = 0;
  if (head_ == nullptr) return 0;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    for (const TerrainCameraEntry& entry : node->value->cameraEntries) {
      if (entry.patchRenderer == nullptr) continue;
      if (visit != nullptr) visit(*entry.patchRenderer, context);
      ++visited;
    }
  }
  return visited;
}

Object* TerrainManager::GetGiInputMaterial(Object* terrain) {
  TerrainComponent* component = AsTerrainComponent(terrain);
  Material* material = component != nullptr ? GetBaseMapMaterial(*component) : nullptr;
  return material;
}

Object* TerrainManager::GetGiInputGeometry(Object* terrain) {
  TerrainComponent* component = AsTerrainComponent(terrain);
  // Global illumination gets the flat unit quad, not the patches. The quad is made on first use,
  // so this query can allocate.
  return component != nullptr ? GetQuadMesh(*component) : nullptr;
}

bool TerrainManager::GetTerrainLightmapScaleOffset(Object* terrain, float out[4]) {
  TerrainComponent* component = AsTerrainComponent(terrain);
  // 0xFFFF and 0xFFFE mark a terrain without a baked lightmap.
  if (component == nullptr || component->lightmapIndexPair[0] >= 0xFFFEu) return false;
  const Float4 transform = component->GetPushedLightmapTransform(0);
  out[0] = transform.x;
  out[1] = transform.y;
  out[2] = transform.z;
  out[3] = transform.w;
  return true;
}

void TerrainManager::ReleasePatchBuffers() {
  if (head_ == nullptr) return;
  for (TerrainListNode* node = head_->next; node != head_; node = node->next) {
    // Frees only the buffers. The entries and their renderers stay in place for later draws.
    for (TerrainCameraEntry& entry : node->value->cameraEntries) entry.patchRenderer->ReleaseBuffers();
  }
}
