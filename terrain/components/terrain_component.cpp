/*
 * Implements the terrain component: its settings, its link to a shared terrain asset, and one
 * entry per camera that draws it. An entry owns a patch renderer and, where the hooks provide
 * them, a tree and a detail renderer; entries are made on first use by a camera and expire when
 * unused. Setters store a value and push it to the live entries, while a new entry receives the
 * present values as it is made. Changes of the asset arrive as flags, some handled at once and the
 * rest gathered for ApplyPendingChanges. Activation registers the component and builds the
 * material set; deactivation undoes both and drops the entries.
 */
#include "terrain/components/terrain_component.h"

#include <cstring>
#include <new>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "physics/system/physics_messages.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "graphics/device/device_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_field_transfers.h"
#include "serialization/transfers/value_transfers.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/patch_index_patterns.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/terrain_patch_render_object.h"

TypeInfo TerrainComponent::typeInfo;

namespace {

constexpr MemoryTag kMemoryTagPropertySheet = 20;
// Tolerance in pixels, which is also the tree fade width.
constexpr float kDefaultToleranceAndFade = 5.0f;
constexpr float kDefaultFullMaterialDistance = 1000.0f;
constexpr float kDefaultTreeCullDistance = 5000.0f;
constexpr float kDefaultTreeMeshDistance = 50.0f;
constexpr float kDefaultDetailCullDistance = 80.0f;
constexpr float kDefaultTintScalar = 1.0f;
constexpr FieldMetaFlags kLightmapFieldFlags = 0x800001;
// Scale in x and y, offset in z and w, so this value leaves coordinates unchanged.
constexpr Float4 kIdentityScaleOffset{1, 1, 0, 0};
constexpr MemoryTag kMemoryTagRunTimeMesh = 50;
// Position and the first texture coordinates.
constexpr uint32_t kQuadChannelMask = 9;

bool SameFloat4(const Float4& a, const Float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Gives up the component's reference only; another holder keeps the sheet alive. The pointer is
// nulled through the reference parameter, so releasing twice does nothing.
void ReleaseSheet(ShaderValueSheet*& sheet) {
  if (sheet != nullptr) ReleasePropertySheetReference(sheet);
  sheet = nullptr;
}

// The asset's change flags; an asset about to go takes every renderer of it along.
void HandleTerrainChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  auto flags = static_cast<uint32_t>(payload.value);
  // Widening the flags sends OnAssetChanged down the path that destroys the entries, whose
  // renderers were built on this asset.
  if ((flags & kTerrainChangedDestroying) != 0) flags |= kTerrainChangedEverything;
  static_cast<TerrainComponent*>(static_cast<Component*>(receiver))->OnAssetChanged(flags);
}

}  // namespace

// Without a clock the frame stays 0, so camera entries do not age and none expires by its frame.
int32_t GetTerrainFrameNumber() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->frameCount : 0;
}

// ResetSettings releases the property block and the quad mesh, so both pointers have to be null
// before this body runs.
TerrainComponent::TerrainComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  cameraEntries.tag = kMemoryTagTerrainRendering;
  ResetSettings();
}

TerrainComponent::~TerrainComponent() {
  // Entries and the material set are gone by now unless the component was never deactivated.
  DestroyCameraEntries();
  DestroyMaterialSet();
  ReleaseRenderResources();
}

// Writes the fields directly rather than through the setters, so live camera entries and the
// material set are not told. The asset reference and the custom material are left as they are.
void TerrainComponent::ResetSettings() {
  patchErrorTolerance = kDefaultToleranceAndFade;
  patchLevelLimit = 0;
  fullMaterialDistance = kDefaultFullMaterialDistance;
  treeCullDistance = kDefaultTreeCullDistance;
  treeMeshDistance = kDefaultTreeMeshDistance;
  treeFadeWidth = kDefaultToleranceAndFade;
  treeCountSetting = 50;
  detailCullDistance = kDefaultDetailCullDistance;
  detailDensityFraction = 1.0f;
  patchShadowCasting = 1;
  patchesEnabled = 1;
  vegetationEnabled = 1;
  patchRenderMode = 1;
  materialKind = 0;
  tintColorBytes = {127, 127, 127, 255};
  tintScalar = kDefaultTintScalar;
  ReleaseSheet(propertyBlock);
  lightmapTransformA = kIdentityScaleOffset;
  lightmapTransformB = kIdentityScaleOffset;
  lightmapIndexPair[0] = 0xFFFF;
  lightmapIndexPair[1] = 0xFFFF;
  lightmapTransformBInner = kIdentityScaleOffset;
  lightmapTransformC = kIdentityScaleOffset;
  treesUseSceneLightingData = 1;
  DestroyQuadMesh();
  treeLodBiasScale = 1.0f;
  detailPassFlag = 1;
  drawParts = kTerrainDrawPatches | kTerrainDrawTrees | kTerrainDrawDetails;
  for (GlobalObjectId& id : neighbourIds) id = 0;
}

// Resolves the reference anew on each call instead of keeping a pointer, so an asset that has gone
// yields null and not a stale address. An object of another type also counts as none; callers have
// to handle null.
TerrainAsset* TerrainComponent::ResolveAsset() const {
  if (asset == 0) return nullptr;
  GlobalObjectId reference = asset;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &TerrainAsset::typeInfo) ? static_cast<TerrainAsset*>(object) : nullptr;
}

// The material set is made even when the asset does not resolve. Adding the owner as a user of the
// asset is undone in BecameInactive, or in SetAsset when the asset is exchanged in between.
void TerrainComponent::BecameActive() {
  if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) terrain->AddTerrain(this);
  registeredWithManager = 1;
  CreateMaterialSet();
  if (TerrainAsset* terrainAsset = ResolveAsset()) terrainAsset->AddUser(GetOwner());
}

void TerrainComponent::BecameInactive() {
  if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) terrain->RemoveTerrain(this);
  // From here on SetAsset leaves the user lists alone; the next activation adds the owner to
  // whichever asset is set by then.
  registeredWithManager = 0;
  if (TerrainAsset* terrainAsset = ResolveAsset()) terrainAsset->RemoveUser(GetOwner());
  DestroyMaterialSet();
  DestroyCameraEntries();
  // The quad's buffers belong to the device, which may go before the component does: they go with
  // the rest of its drawing and are made again on the next use.
  DestroyQuadMesh();
}

// Drops the previous set first, so repeated calls do not leak one. Without a creation hook
// materialSet stays null, which is why its users test it.
void TerrainComponent::CreateMaterialSet() {
  DestroyMaterialSet();
  if (GetTerrainPassHooks().createMaterialSet == nullptr) return;
  materialSet = GetTerrainPassHooks().createMaterialSet(asset, materialKind == 3 ? customMaterial : 0,
                                                        GetTerrainShaderNames(materialKind), tintColorBytes,
                                                        tintScalar);
}

void TerrainComponent::DestroyMaterialSet() {
  if (materialSet != nullptr) DeleteTagged(materialSet, kMemoryTagTerrainRendering);
  materialSet = nullptr;
}

// Passes the custom material only for kind 3 and 0 for the other kinds. A custom material set
// under kind 1 is therefore just stored, and reaches the set once the kind becomes 3.
void TerrainComponent::ForwardMaterial() {
  if (materialSet != nullptr) {
    materialSet->SetMaterial(materialKind == 3 ? customMaterial : 0, GetTerrainShaderNames(materialKind));
  }
}

Material* TerrainComponent::GetBaseMapMaterial() const {
  return materialSet != nullptr ? materialSet->GetBaseMapMaterial() : nullptr;
}

// The old asset has to be resolved before the reference is overwritten, or the owner would stay on
// its user list. The entries go last because their renderers were built from the old asset; the
// next GetCameraEntry that may create makes new ones.
void TerrainComponent::SetAsset(GlobalObjectId reference) {
  if (reference == asset) return;
  if (registeredWithManager != 0) {
    if (TerrainAsset* old = ResolveAsset()) old->RemoveUser(GetOwner());
  }
  asset = reference;
  if (registeredWithManager != 0) {
    if (TerrainAsset* fresh = ResolveAsset()) fresh->AddUser(GetOwner());
    if (materialSet != nullptr) materialSet->SetAsset(asset);
  }
  DestroyCameraEntries();
}

void TerrainComponent::SetCustomMaterial(GlobalObjectId material) {
  if (material == customMaterial) return;
  customMaterial = material;
  ForwardMaterial();
}

void TerrainComponent::SetMaterialKind(int32_t kind) {
  if (kind == materialKind) return;
  materialKind = kind;
  ForwardMaterial();
}

// The color is compared as raw bytes, and an equal one returns before the material set is touched.
// Color and scalar are always pushed together, here and in SetTintScalar.
void TerrainComponent::SetTintColorBytes(const Rgba8Color& color) {
  if (std::memcmp(&color, &tintColorBytes, sizeof(color)) == 0) return;
  tintColorBytes = color;
  if (materialSet != nullptr) materialSet->SetTintValues(tintColorBytes, tintScalar);
}

void TerrainComponent::SetTintScalar(float value) {
  if (value == tintScalar) return;
  tintScalar = value;
  if (materialSet != nullptr) materialSet->SetTintValues(tintColorBytes, tintScalar);
}

// Detail changes reach the detail renderers at once. A change of everything destroys the entries
// and returns, since there is nothing left to update.
void TerrainComponent::OnAssetChanged(uint32_t flags) {
  if ((flags & kTerrainChangedDetails) != 0) {
    for (TerrainCameraEntry& entry : cameraEntries) {
      if (entry.detailRenderer != nullptr) entry.detailRenderer->DropChangedPatches();
    }
  }
  if ((flags & kTerrainChangedEverything) != 0) {
    DestroyCameraEntries();
    return;
  }
  // Flags add up across messages until ApplyPendingChanges handles and clears them, so several
  // edits of one kind cost one rebuild.
  pendingChangeFlags |= flags;
}

// Brings a new patch renderer up to the component's present state. A field added here also needs a
// push in its setter, or existing entries would keep the old value.
void TerrainComponent::ApplyToPatchRenderer(PatchRenderer& renderer) const {
  renderer.propertyBlock = propertyBlock;
  renderer.lightmapIndexPair = static_cast<int32_t>(GetLightmapIndexes());
  renderer.lightmapTransformA = GetPushedLightmapTransform(0);
  renderer.lightmapTransformComposed = GetPushedLightmapTransform(1);
}

// Returns null for a null camera, for a layer the camera does not draw, and for a missing entry
// that is not to be or cannot be made. The pointer refers into cameraEntries, so it holds only
// until that array grows, is compacted or is freed.
TerrainCameraEntry* TerrainComponent::GetCameraEntry(Camera* camera, bool create) {
  if (camera == nullptr) return nullptr;
  const Entity* entity = GetOwner();
  const int32_t layer = entity != nullptr ? entity->GetLayer() : 0;
  // The range test comes before the shift because shifting a 32-bit value by a negative count or
  // by 32 and more is undefined. Layer 8, for example, tests bit 0x100 of the mask.
  if (layer < 0 || layer > 31 || (camera->GetCullingMask() & (1u << layer)) == 0) return nullptr;
  const int32_t frame = GetTerrainFrameNumber();
  for (TerrainCameraEntry& entry : cameraEntries) {
    if (entry.camera == camera) {
      // Renewing the frame on each lookup is what keeps the entry from expiring, also when the
      // caller did not ask for creation.
      entry.lastUsedFrame = frame;
      return &entry;
    }
  }
  TerrainAsset* terrainAsset = create ? ResolveAsset() : nullptr;
  if (terrainAsset == nullptr) return nullptr;
  auto* patchRenderer = NewTagged<PatchRenderer>(kMemoryTagTerrainRendering, terrainAsset, GetComponentWorldPosition(*this));
  if (patchRenderer == nullptr) {
    ReportMessage("Out of memory making a terrain camera entry", 0, __FILE__, __LINE__, kReportError,
                  static_cast<int32_t>(GetObjectId()), 0, 0);
    return nullptr;
  }
  // The entry is stored before its optional renderers are made, so a missing tree or detail
  // renderer still leaves a usable entry. The patch renderer is never null in a stored entry, and
  // other methods use it unchecked; the other two need a test.
  TerrainCameraEntry* entry = cameraEntries.PushBack({camera, patchRenderer, nullptr, nullptr, frame});
  if (entry == nullptr) {
    DeleteTagged(patchRenderer, kMemoryTagTerrainRendering);
    return nullptr;
  }
  const Float3 position = GetComponentWorldPosition(*this);
  entry->treeRenderer = CreateTreeRenderer(*terrainAsset);
  const TerrainPassHooks& hooks = GetTerrainPassHooks();
  if (hooks.createDetailRenderer != nullptr) entry->detailRenderer = hooks.createDetailRenderer(*terrainAsset, position);
  ApplyToPatchRenderer(*patchRenderer);
  // The setters reach only entries that exist when they run, so a new detail renderer has to be
  // given the lightmap state here.
  if (entry->detailRenderer != nullptr) {
    entry->detailRenderer->SetLightmapIndexes(GetLightmapIndexes());
    entry->detailRenderer->SetLightmapTransform(GetPushedLightmapTransform(0), 0);
    entry->detailRenderer->SetLightmapTransform(GetPushedLightmapTransform(1), 1);
  }
  return entry;
}

// Applies the bias scale here so that both callers, entry creation and the first planted tree, get
// a renderer with the current value. Null means no hook or no renderer, and the entry then has no
// tree pass.
TerrainTreePassRenderer* TerrainComponent::CreateTreeRenderer(TerrainAsset& terrainAsset) const {
  const TerrainPassHooks& hooks = GetTerrainPassHooks();
  if (hooks.createTreeRenderer == nullptr) return nullptr;
  TerrainTreePassRenderer* renderer =
      hooks.createTreeRenderer(terrainAsset.treeDatabase, GetComponentWorldPosition(*this));
  if (renderer != nullptr) renderer->SetLodBiasScale(treeLodBiasScale);
  return renderer;
}

// Deletes what the entry owns but leaves the entry in the array; the caller has to remove it or
// drop the array, since a null patch renderer breaks the rule the other methods rely on.
void TerrainComponent::DestroyEntry(TerrainCameraEntry& entry) {
  if (entry.treeRenderer != nullptr) DeleteTagged(entry.treeRenderer, kMemoryTagTerrainRendering);
  DeleteTagged(entry.patchRenderer, kMemoryTagTerrainRendering);
  if (entry.detailRenderer != nullptr) DeleteTagged(entry.detailRenderer, kMemoryTagTerrainRendering);
  entry.treeRenderer = nullptr;
  entry.patchRenderer = nullptr;
  entry.detailRenderer = nullptr;
}

void TerrainComponent::DestroyCameraEntries() {
  for (TerrainCameraEntry& entry : cameraEntries) DestroyEntry(entry);
  cameraEntries.FreeStorage();
  cameraEntries.size = 0;
}

// Compacts the array in place: survivors move down over expired entries and keep their order. With
// three entries of which the middle one expired, the third is copied to index 1 and the size
// becomes 2.
void TerrainComponent::ExpireCameraEntries() {
  const int32_t frame = GetTerrainFrameNumber();
  size_t kept = 0;
  for (size_t i = 0; i < cameraEntries.size; ++i) {
    TerrainCameraEntry& entry = cameraEntries[i];
    // An entry last used exactly kTerrainCameraEntryLifetimeFrames ago is still kept; it goes one
    // frame later.
    if (entry.camera == nullptr || frame - entry.lastUsedFrame > kTerrainCameraEntryLifetimeFrames) {
      DestroyEntry(entry);
    } else {
      cameraEntries[kept++] = entry;
    }
  }
  // Slots past the new size may still hold copies of pointers that moved down. Cutting the size
  // keeps a later DestroyCameraEntries from deleting those renderers twice.
  cameraEntries.size = kept;
}

// Works off the flags gathered by OnAssetChanged. An asset that no longer resolves takes the
// entries with it first, so the loops below then run over nothing.
void TerrainComponent::ApplyPendingChanges() {
  if (ResolveAsset() == nullptr) DestroyCameraEntries();
  const uint32_t flags = pendingChangeFlags;
  for (TerrainCameraEntry& entry : cameraEntries) {
    if ((flags & kTerrainChangedHeightsDeferred) != 0) entry.patchRenderer->RecomputeNodeErrors();
  }
  // A height change rebuilds the tree hierarchies as well, not just a change of the trees.
  if ((flags & (kTerrainChangedHeights | kTerrainChangedTrees)) != 0) {
    for (TerrainCameraEntry& entry : cameraEntries) {
      if (entry.treeRenderer != nullptr) entry.treeRenderer->RebuildHierarchy();
    }
  }
  if ((flags & kTerrainChangedHeights) != 0) {
    for (TerrainCameraEntry& entry : cameraEntries) {
      if (entry.detailRenderer != nullptr) entry.detailRenderer->ClearMeshCache();
      entry.patchRenderer->RebuildNodes();
    }
  }
  // The material set is refreshed on every call, whether or not flags were pending.
  if (materialSet != nullptr) materialSet->Refresh();
  pendingChangeFlags = 0;
}

// Finishes height edits whose patch errors were left stale. The list of recomputed patches serves
// only to tell whether there were any; if not, trees and renderers are left alone.
void TerrainComponent::ApplyDeferredHeightChanges() {
  TerrainAsset* terrainAsset = ResolveAsset();
  if (terrainAsset == nullptr) return;
  DynamicArray<int32_t> recomputed;
  recomputed.tag = kMemoryTagTerrainRendering;
  terrainAsset->heightmap.RecomputeStalePatchErrors(recomputed);
  // The count has to be read before the storage is freed.
  const bool any = recomputed.size != 0;
  recomputed.FreeStorage();
  if (!any) return;
  if (GetTerrainPassHooks().snapTreesToGround != nullptr) {
    GetTerrainPassHooks().snapTreesToGround(terrainAsset->treeDatabase);
  }
  // Trees are snapped to the ground before this loop. Each patch renderer then takes over both new
  // errors and new bounds, and cached detail meshes are dropped because they were built on the old
  // heights.
  for (TerrainCameraEntry& entry : cameraEntries) {
    entry.patchRenderer->RecomputeNodeErrors();
    entry.patchRenderer->RecomputeNodeBounds();
    if (entry.detailRenderer != nullptr) entry.detailRenderer->ClearMeshCache();
  }
}

// Returns false without touching the renderers when the asset or the hook is missing or the hook
// refuses the tree.
bool TerrainComponent::PlantTree(const PlacedTree& instance) {
  TerrainAsset* terrainAsset = ResolveAsset();
  const TerrainPassHooks& hooks = GetTerrainPassHooks();
  if (terrainAsset == nullptr || hooks.addTreeInstance == nullptr) return false;
  TreeDatabase& trees = terrainAsset->treeDatabase;
  // This has to be read before the hook runs, because afterwards the database holds at least the
  // new tree and the first-tree case could not be told apart.
  const bool hadInstances = trees.instances.size != 0;
  if (!hooks.addTreeInstance(trees, instance)) return false;
  for (TerrainCameraEntry& entry : cameraEntries) {
    if (hadInstances) {
      if (entry.treeRenderer != nullptr) entry.treeRenderer->OnInstanceAdded();
    } else {
      // The first tree: a renderer made for an empty database starts over.
      if (entry.treeRenderer != nullptr) DeleteTagged(entry.treeRenderer, kMemoryTagTerrainRendering);
      entry.treeRenderer = CreateTreeRenderer(*terrainAsset);
    }
  }
  return true;
}

// The hook reports how many trees it removed. A result of 0 or less returns false and spares the
// rebuild of every hierarchy.
bool TerrainComponent::RemoveTreesInCircle(float x, float z, float radius, int32_t prototype) {
  TerrainAsset* terrainAsset = ResolveAsset();
  const TerrainPassHooks& hooks = GetTerrainPassHooks();
  if (terrainAsset == nullptr || hooks.removeTreesInCircle == nullptr) return false;
  if (hooks.removeTreesInCircle(terrainAsset->treeDatabase, x, z, radius, prototype) <= 0) return false;
  for (TerrainCameraEntry& entry : cameraEntries) {
    if (entry.treeRenderer != nullptr) entry.treeRenderer->RebuildHierarchy();
  }
  return true;
}

void TerrainComponent::OnTreeInstanceChanged(int32_t instance) {
  for (TerrainCameraEntry& entry : cameraEntries) {
    if (entry.treeRenderer != nullptr) entry.treeRenderer->UpdateInstance(instance);
  }
}

void TerrainComponent::SetTreeLodBiasScale(float value) {
  treeLodBiasScale = value;
  for (TerrainCameraEntry& entry : cameraEntries) {
    if (entry.treeRenderer != nullptr) entry.treeRenderer->SetLodBiasScale(value);
  }
}

// The patch at (0, 0) on the top level covers the whole heightmap. Only the center is moved by the
// entity's position; rotation and scale of the transform play no part. Without an asset, out is
// left unchanged.
bool TerrainComponent::GetBounds(AABB& out) const {
  const TerrainAsset* terrainAsset = ResolveAsset();
  if (terrainAsset == nullptr) return false;
  const Heightmap& map = terrainAsset->heightmap;
  out = map.GetPatchBounds(0, 0, map.GetLevels());
  const Float3 position = GetComponentWorldPosition(*this);
  out.center = {out.center.x + position.x, out.center.y + position.y, out.center.z + position.z};
  return true;
}

float TerrainComponent::HeightAtPoint(float x, float z) const {
  const TerrainAsset* terrainAsset = ResolveAsset();
  if (terrainAsset == nullptr) {
    ReportMessage("The terrain has no terrain asset to read heights from", 0, __FILE__, __LINE__, kReportError,
                  static_cast<int32_t>(GetObjectId()), 0, 0);
    return 0.0f;
  }
  const Float3 position = GetComponentWorldPosition(*this);
  const Float3 size = terrainAsset->heightmap.GetSize();
  // World coordinates become fractions of the terrain's size: with the terrain at x 100 and a
  // width of 500, x 350 gives 0.5. The entity's own y is not added to the result.
  return terrainAsset->heightmap.HeightAt((x - position.x) / size.x, (z - position.z) / size.z);
}

void TerrainComponent::GetPropertyBlock(ShaderValueSheet& out) const {
  if (propertyBlock != nullptr) {
    out.CopyFrom(*propertyBlock);
  } else {
    out.Clear(true);
  }
}

// The sheet is copied, so the caller keeps its own. A null sheet removes the property block.
void TerrainComponent::SetPropertyBlock(const ShaderValueSheet* sheet) {
  if (sheet == nullptr) {
    ReleaseSheet(propertyBlock);
  } else if (propertyBlock != nullptr && propertyBlock->referenceCount == 1) {
    propertyBlock->CopyFrom(*sheet);
    propertyBlock->ComputeHash();
  } else {
    // A renderer may still hold the old sheet: it keeps it, and the component takes a new one.
    ShaderValueSheet* copy = ShaderValueSheet::ConstructCopy(kMemoryTagPropertySheet, *sheet);
    if (copy == nullptr) return;  // reported; the old sheet stays
    // The old sheet is released only after the copy succeeded, so a failed copy leaves the
    // component and its renderers unchanged.
    ReleaseSheet(propertyBlock);
    propertyBlock = copy;
    propertyBlock->ComputeHash();
  }
  // The patch renderers hold the bare pointer, so they have to be given the new one, or null,
  // after each change.
  for (TerrainCameraEntry& entry : cameraEntries) entry.patchRenderer->propertyBlock = propertyBlock;
}

// The low 16 bits are the first index and the high 16 bits the second: 0x00020005 stores 5 and 2.
void TerrainComponent::SetLightmapIndexes(uint32_t packed) {
  if (packed == GetLightmapIndexes()) return;
  lightmapIndexPair[0] = static_cast<uint16_t>(packed & 0xFFFF);
  lightmapIndexPair[1] = static_cast<uint16_t>(packed >> 16);
  for (TerrainCameraEntry& entry : cameraEntries) {
    entry.patchRenderer->lightmapIndexPair = static_cast<int32_t>(packed);
    if (entry.detailRenderer != nullptr) entry.detailRenderer->SetLightmapIndexes(packed);
  }
}

void TerrainComponent::SetLightmapIndexHalf(int32_t value, int32_t half) {
  if (half != 0 && half != 1) return;
  // The change is made on a copy. Writing to the member directly would make SetLightmapIndexes see
  // no difference and skip the push to the renderers.
  uint16_t pair[2] = {lightmapIndexPair[0], lightmapIndexPair[1]};
  SetLightmapIndexChecked(pair, half, value);
  SetLightmapIndexes(pair[0] | (static_cast<uint32_t>(pair[1]) << 16));
}

// The second transform is composed: the inner one is applied first and the outer one to its
// result. An outer (0.5, 0.5, 0.25, 0) with an inner (0.5, 0.5, 0.5, 0.5) gives scales of 0.25 and
// offsets of 0.5 * 0.5 + 0.25 = 0.5 and 0.5 * 0.5 + 0 = 0.25.
Float4 TerrainComponent::GetPushedLightmapTransform(int32_t which) const {
  if (which == 0) return lightmapTransformA;
  const Float4& r = lightmapTransformB;
  const Float4& f = lightmapTransformBInner;
  return {r.x * f.x, r.y * f.y, r.x * f.z + r.z, r.y * f.w + r.w};
}

// Compares and stores the value as given, but pushes the composed form, which for the second
// transform also includes lightmapTransformBInner. Any index other than 0 selects the second.
void TerrainComponent::SetLightmapTransform(const Float4& value, int32_t which) {
  Float4& stored = which == 0 ? lightmapTransformA : lightmapTransformB;
  if (SameFloat4(stored, value)) return;
  stored = value;
  const Float4 pushed = GetPushedLightmapTransform(which);
  for (TerrainCameraEntry& entry : cameraEntries) {
    (which == 0 ? entry.patchRenderer->lightmapTransformA : entry.patchRenderer->lightmapTransformComposed) = pushed;
    if (entry.detailRenderer != nullptr) entry.detailRenderer->SetLightmapTransform(pushed, which);
  }
}

void TerrainComponent::SetDetailDensityFraction(float value) {
  // Clamping comes before the comparison, so a request for 1.7 while the fraction is already 1
  // changes nothing and keeps the cached meshes.
  const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  if (clamped == detailDensityFraction) return;
  detailDensityFraction = clamped;
  for (TerrainCameraEntry& entry : cameraEntries) {
    if (entry.detailRenderer != nullptr) entry.detailRenderer->ClearMeshCache();
  }
}

void ClearAllTerrainLightmaps() {
  DynamicArray<Object*> components;
  components.tag = kMemoryTagTerrainRendering;
  CollectObjectsOfClass(&TerrainComponent::typeInfo, components, 0);
  for (Object* object : components) {
    // Objects with a file identity keep their lightmap settings; only the others are reset.
    if (object->HasFileIdentity()) continue;
    auto* terrain = static_cast<TerrainComponent*>(object);
    terrain->SetLightmapIndexes(0xFFFFFFFFu);
    terrain->SetLightmapTransform(kIdentityScaleOffset, 0);
    terrain->SetLightmapTransform(kIdentityScaleOffset, 1);
  }
  components.FreeStorage();
}

// The slots do not follow the parameter order: the second argument goes to slot 3, the third to
// slot 1 and the fourth to slot 2. Ids are stored instead of pointers, so a destroyed neighbour
// leaves no dangling address, and a null neighbour is stored as 0.
void TerrainComponent::SetNeighbours(const TerrainComponent* first, const TerrainComponent* second,
                                     const TerrainComponent* third, const TerrainComponent* fourth) {
  const auto id = [](const TerrainComponent* component) { return component != nullptr ? component->GetObjectId() : 0; };
  neighbourIds[0] = id(first);   // x - 1
  neighbourIds[1] = id(third);   // x + 1
  neighbourIds[2] = id(fourth);  // z - 1
  neighbourIds[3] = id(second);  // z + 1
}

void TerrainComponent::ReleaseRenderResources() {
  DestroyQuadMesh();
  ReleaseSheet(propertyBlock);
}

// Clearing the pointer lets GetQuadMesh build a new mesh on its next call.
void TerrainComponent::DestroyQuadMesh() {
  if (quadMesh != nullptr) DestroyObjectNow(quadMesh);
  quadMesh = nullptr;
}

// Builds the mesh on first use and returns the same one until DestroyQuadMesh. It is a unit square
// in the xz plane whose texture coordinates equal x and z. The component owns it; callers have to
// expect null.
Mesh* TerrainComponent::GetQuadMesh() {
  if (quadMesh != nullptr) return quadMesh;
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagRunTimeMesh, kCreateRegisterLocked));
  if (mesh == nullptr) return nullptr;
  static constexpr Float3 kPositions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  static constexpr float kTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  // Both triangles share the edge between vertices 1 and 2 and wind the same way, so they face the
  // same side.
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
  if (!mesh->ResizeVertices(4, kQuadChannelMask) || !mesh->SetVertices(kPositions, 4) ||
      !mesh->SetUV(0, kTexCoords, 2, 4) || !mesh->SetIndices16(kIndices, 6, 0, kTopologyTriangles, true)) {
    // The half-made mesh was never stored in quadMesh, so it is destroyed here, and a later call
    // tries again from the start.
    DestroyObjectNow(mesh);
    ReportMessage("Could not make the terrain's quad mesh", 0, __FILE__, __LINE__, kReportError,
                  static_cast<int32_t>(GetObjectId()), 0, 0);
    return nullptr;
  }
  mesh->SetPerObjectBits(kPerObjectBitsEngineOwned);
  mesh->CompleteSetup(kSetupCreatedAtRunTime);
  quadMesh = mesh;
  return quadMesh;
}

template <class Archive>
void TerrainComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  TransferSettings(archive);
}

// The order of the calls is the stored order for the binary kinds, so moving, adding or removing
// one changes the layout of the data. The alignment calls belong to that layout too.
template <class Archive>
void TerrainComponent::TransferSettings(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  // The reference is read into a copy. Reading straight into the member would make SetAsset find
  // it unchanged, and the user lists and entries would stay with the old asset.
  GlobalObjectId assetReference = asset;
  archive.TransferReference(assetReference, "asset", 0, "Ref<TerrainAsset>");
  archive.Transfer(treeCullDistance, "treeCullDistance");
  archive.Transfer(treeMeshDistance, "treeMeshDistance");
  archive.Transfer(treeFadeWidth, "treeFadeWidth");
  archive.Transfer(treeCountSetting, "treeCountSetting");
  archive.Transfer(detailCullDistance, "detailCullDistance");
  archive.Transfer(detailDensityFraction, "detailDensityFraction");
  archive.Transfer(patchErrorTolerance, "patchErrorTolerance");
  archive.Transfer(fullMaterialDistance, "fullMaterialDistance");
  archive.Transfer(patchLevelLimit, "patchLevelLimit");
  archive.Transfer(patchShadowCasting, "patchShadowCasting", kFieldBool);
  archive.Transfer(patchesEnabled, "patchesEnabled", kFieldBool);
  archive.Transfer(vegetationEnabled, "vegetationEnabled", kFieldBool);
  archive.Align();
  archive.Transfer(patchRenderMode, "patchRenderMode");
  archive.Transfer(materialKind, "materialKind");
  TransferValueField<ByteColorElement>(tintColorBytes, "tintColorBytes", archive, 1);
  archive.Transfer(tintScalar, "tintScalar");
  GlobalObjectId materialReference = customMaterial;
  archive.TransferReference(materialReference, "customMaterial", 0, "Ref<Material>");
  bool materialRead = true;
  // This asks about the most recent field, so it has to come directly after the transfer of
  // customMaterial. If the field was absent, the present material is kept.
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) materialRead = archive.WasLastFieldFound();
  archive.Transfer(lightmapIndexPair[0], "lightmapIndex", kLightmapFieldFlags);
  archive.Transfer(lightmapIndexPair[1], "lightmapIndexSecond", kLightmapFieldFlags);
  TransferFloatWords(&lightmapTransformA.x, 4, "lightmapTransformA", kTypeNameFloat4, archive, kLightmapFieldFlags);
  TransferFloatWords(&lightmapTransformB.x, 4, "lightmapTransformB", kTypeNameFloat4, archive, kLightmapFieldFlags);
  archive.Transfer(treesUseSceneLightingData, "treesUseSceneLightingData", kFieldBool);
  archive.Align();
  TransferFloatWords(&lightmapTransformBInner.x, 4, "lightmapTransformBInner", kTypeNameFloat4, archive,
                     kLightmapFieldFlags);
  TransferFloatWords(&lightmapTransformC.x, 4, "lightmapTransformC", kTypeNameFloat4, archive, kLightmapFieldFlags);
  if constexpr (IsReadingArchiveKind(kKind)) {
    // The material kind was already read into its member, so SetCustomMaterial forwards the
    // material together with the new kind.
    SetAsset(assetReference);
    if (materialRead) SetCustomMaterial(materialReference);
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      // Data up to version 2 has its kind derived from the material: 3 with a custom material, 1
      // without. This needs customMaterial to be set already, hence its place after the setter.
      if (archive.IsStoredVersionAtMost(2)) materialKind = customMaterial != 0 ? 3 : 1;
    }
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    // The remapper stored its results in the copies: they move the references through the setters.
    if (archive.writeBack != 0) {
      SetAsset(assetReference);
      SetCustomMaterial(materialReference);
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(TerrainComponent, "TerrainComponent")
ENGINE_INSTANTIATE_TRANSFERS(TerrainComponent);
// The content tools write a terrain component's settings after their own owner record.
template void TerrainComponent::TransferSettings(BinaryWriter&);
template void TerrainComponent::TransferSettings(LayoutTreeBuilder&);

// Does nothing when there is no registry, when the registry is finalized or when the class id is
// already taken, so a repeated call is harmless.
void TerrainComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdTerrainComponent) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<TerrainComponent>(
      kClassIdTerrainComponent, "TerrainComponent", &EnableableComponent::typeInfo, &typeInfo);
  // The patch draws' pool and the 16 index strips are made once here, on the main thread, since
  // neither is made under a lock.
  registration.initializeClass = [] {
    GetMessageRegistry().RegisterHandler(&typeInfo, TerrainChangedMessage, &HandleTerrainChanged, nullptr);
    CreateTerrainPatchRenderPool();
    int32_t count = 0;
    // The returned strip is not needed here; the call is made so that each neighbour mask from 0
    // up has its strip ready before drawing.
    for (int32_t mask = 0; mask <= kPatchFullResolutionMask; ++mask) (void)GetPatchIndexStrip(mask, &count);
  };
  // Undoes the pool and the strips that the initialize step made.
  registration.cleanupClass = [] {
    DestroyTerrainPatchRenderPool();
    ReleasePatchIndexStrips();
  };
  RegisterType(registration);
}
