/*
 * Turns the trees of a terrain database into drawables and keeps the two in step. Building first
 * resolves the prototypes into records, then places one drawable for a mesh tree, or a run of them
 * for a level-of-detail tree, in an arena. instanceEntry maps a tree's number to its place in the
 * mesh or the LOD entry array, or to -1, and both entry arrays run parallel to a bounds array.
 * AppendCullingInput hands entries and bounds to the culling and resets the wind flags, after
 * which the wind of visible drawables can be refreshed. Drawables of one LOD tree share a wind
 * record, refreshed at most once between two resets. Release destroys the drawables before
 * rewinding their arena.
 */
#include "terrain/rendering/trees/tree_instance_set.h"

#include <algorithm>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/tree_template_render_data.h"
#include "terrain/rendering/trees/tree_pass_math.h"
#include "terrain/rendering/trees/tree_renderables.h"

namespace {

// Id 0 stands for no object and is answered here without a lookup.
Object* Resolve(GlobalObjectId id) { return id != 0 ? ResolveObjectReference(&id) : nullptr; }

// Null both when the object cannot be resolved and when it is of another type, so callers need one
// test and the static cast is reached only after the type check.
template <class T>
T* ResolveAs(GlobalObjectId id) {
  Object* object = Resolve(id);
  return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
}

// Null for a prototype number that is negative or past the render data. The two Create methods
// dereference the result unchecked, so their callers must have made this test first.
const TreeTemplateRenderData* RenderDataOf(const TreeDatabase& trees, const PlacedTree& tree) {
  if (tree.prototype < 0 || static_cast<size_t>(tree.prototype) >= trees.prototypeRenderData.size) return nullptr;
  return &trees.prototypeRenderData[static_cast<size_t>(tree.prototype)];
}

// One zero scale is enough: a tree of width 1 and height 0 is hidden. It keeps its drawables and
// only its entries carry the flag, so a later change of scale can show it again.
bool IsHidden(const PlacedTree& tree) { return tree.horizontalScale == 0.0f || tree.verticalScale == 0.0f; }

uint8_t HiddenBit(bool hidden) { return hidden ? kTreeEntryHidden : 0; }

// Clears the bit before setting it, so that the other flags of the entry survive and a hidden tree
// can become visible.
void SetHidden(TreeRenderEntry& entry, bool hidden) {
  entry.flags = static_cast<uint8_t>((entry.flags & ~kTreeEntryHidden) | HiddenBit(hidden));
}

// The renderer itself holds no mesh here: it is taken from the mesh holder on the same entity.
// Null when the renderer has no owner or the owner no holder.
Mesh* MeshOfRenderer(const MeshRenderComponent& renderer) {
  Entity* entity = renderer.GetOwner();
  auto* holder = entity != nullptr ? static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo)) : nullptr;
  return holder != nullptr ? holder->GetMeshInstance() : nullptr;
}

// Reads the transform's local values, so the placement is relative to the direct parent; ancestors
// further up are not multiplied in. A renderer without a transform counts as unmoved.
Matrix44 LocalMatrixOf(const Renderer& renderer) {
  Matrix44 local;
  const TransformComponent* transform = renderer.GetTransform();
  if (transform == nullptr) {
    local.SetIdentity();
  } else {
    local.SetTRS(transform->GetLocalPosition(), transform->GetLocalRotation(), transform->GetLocalScale());
  }
  return local;
}

// On false nothing was added, and the caller must undo what it already did for this element, such
// as an entry in a parallel array or a constructed drawable.
template <class T>
bool Append(DynamicArray<T>& array, const T& value) {
  if (array.PushBack(value) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "No memory for a tree drawable's entry");
  return false;
}

// The bounds and transform a change gives a drawable: matrix kept or replaced, bounds replaced.
AABB PlaceRenderable(Renderable& renderable, const Matrix44& matrix, const AABB& localBounds) {
  RenderableBlock& block = renderable.block;
  block.worldMatrix = matrix;
  // The scale class follows from the matrix, so it has to be found again whenever the matrix
  // changes, just as the world bounds below do.
  block.transformType = static_cast<uint32_t>(ClassifyMatrixScale(matrix, kRenderableScaleTolerance));
  block.localBounds = localBounds;
  block.worldBounds = TransformAABB(localBounds, matrix);
  return block.worldBounds;
}

}  // namespace

// The larger of the tree's height and width factors times the group's size. With group size 10,
// prototype scale (1, 2, 1.5), horizontal scale 1 and vertical scale 0.5, the height factor is 2 x
// 0.5 = 1 and the width factor 1 x 1.5 = 1.5, which gives 15.
float TreeLodWorldSize(float groupSize, const TreeTemplateRenderData& data, const PlacedTree& tree) {
  const float vertical = data.scale.y * tree.verticalScale;
  const float horizontal = tree.horizontalScale * std::max(data.scale.x, data.scale.z);
  return groupSize * std::max(vertical, horizontal);
}

// The database is referred to and not owned; it may be null, which leaves the set without
// drawables.
TreeInstanceSet::TreeInstanceSet(TreeDatabase* trees, const Float3& position, const Float3& size)
    : database(trees),
      terrainPosition(position),
      terrainSize(size),
      renderableArena(kTreeRenderableArenaBlockSize, kMemoryTagTerrainRendering) {
  instanceEntry.tag = kMemoryTagTerrainRendering;
  meshTreeEntries.tag = kMemoryTagTerrainRendering;
  meshTreeBounds.tag = kMemoryTagTerrainRendering;
  windRecords.tag = kMemoryTagTerrainRendering;
  lodEntries.tag = kMemoryTagTerrainRendering;
  lodBounds.tag = kMemoryTagTerrainRendering;
  lodSet.Construct(kMemoryTagTerrainRendering);
  // Must stay last: building fills the arrays, whose memory tags are set above, and adds groups to
  // lodSet, which has to be constructed by then.
  BuildInstances();
}

// Instances go first, because their release still walks the entry arrays and the wind records and
// clears lodSet, all of which are torn down afterwards.
TreeInstanceSet::~TreeInstanceSet() {
  ReleaseInstances();
  instanceEntry.FreeStorage();
  meshTreeEntries.FreeStorage();
  meshTreeBounds.FreeStorage();
  windRecords.FreeStorage();
  lodEntries.FreeStorage();
  lodBounds.FreeStorage();
  lodSet.Destroy();
}

// Tree positions are fractions of the terrain's size. On a terrain at x = 100 that is 1000 wide, a
// tree at 0.25 stands at 100 + 0.25 x 1000 = 350.
Float3 TreeInstanceSet::WorldPosition(const PlacedTree& tree) const {
  return {terrainPosition.x + tree.position.x * terrainSize.x, terrainPosition.y + tree.position.y * terrainSize.y,
          terrainPosition.z + tree.position.z * terrainSize.z};
}

// Applies the tree's own scales alone, since the render data's bounds already include the
// prototype's. The box is still relative to the tree's foot point; callers add the world position
// where they need it.
AABB TreeInstanceSet::ScaledBounds(const TreeTemplateRenderData& data, const PlacedTree& tree) const {
  const Float3 s{tree.horizontalScale, tree.verticalScale, tree.horizontalScale};
  return {{data.boundsCenter.x * s.x, data.boundsCenter.y * s.y, data.boundsCenter.z * s.z},
          {data.boundsExtent.x * s.x, data.boundsExtent.y * s.y, data.boundsExtent.z * s.z}};
}

// Mesh trees are placed without rotation: the tree's rotation value is not read here. Prototype
// and tree scale are multiplied, which is why the local bounds must come from MeshTreeLocalBounds
// and not from ScaledBounds.
Matrix44 TreeInstanceSet::MeshTreeMatrix(const TreeTemplateRenderData& data, const PlacedTree& tree) const {
  Matrix44 matrix;
  matrix.SetTRS(WorldPosition(tree), kQuatIdentity,
                {data.scale.x * tree.horizontalScale, data.scale.y * tree.verticalScale,
                 data.scale.z * tree.horizontalScale});
  return matrix;
}

// Example: an extent of 6 under prototype scale 2 becomes 3. For a tree of scale 1.5 the matrix
// scales by 2 x 1.5 = 3, so the world extent is 9, the same as 6 x 1.5. Without the division the
// prototype's scale would count twice, giving 18.
AABB TreeInstanceSet::MeshTreeLocalBounds(const TreeTemplateRenderData& data) {
  // The render data's bounds hold the prototype's scale, which the matrix now applies; a scale of
  // 0 hides the tree, so its bounds stay as they are.
  const auto unscale = [](float value, float scale) { return scale != 0.0f ? value / scale : value; };
  return {{unscale(data.boundsCenter.x, data.scale.x), unscale(data.boundsCenter.y, data.scale.y),
           unscale(data.boundsCenter.z, data.scale.z)},
          {unscale(data.boundsExtent.x, data.scale.x), unscale(data.boundsExtent.y, data.scale.y),
           unscale(data.boundsExtent.z, data.scale.z)}};
}

// Rebuilds a record for each prototype, at the same index as its render data. Clearing before
// resizing matters: records kept from an earlier call would still hold their renderer lists.
void TreeInstanceSet::RefreshPrototypeRecords() {
  prototypeRecords.clear();
  prototypeRecords.resize(database->prototypeRenderData.size);
  for (size_t j = 0; j < prototypeRecords.size(); ++j) {
    const TreeTemplateRenderData& data = database->prototypeRenderData[j];
    TreeTemplateRecord& record = prototypeRecords[j];
    if (data.kind == kTreeTemplateMesh) {
      record.mesh = ResolveAs<Mesh>(data.meshId);
      continue;
    }
    // A prototype without a resolvable group keeps its freshly reset record, so prepared is not
    // set and no LOD drawables are made for it.
    auto* group = data.kind == kTreeTemplateLodGroup ? ResolveAs<DetailLevelGroup>(data.lodGroupId) : nullptr;
    if (group == nullptr) continue;
    for (int32_t level = 0; level < group->GetLevelCount(); ++level) {
      // One bit per level, so a group's level numbers must stay below 32.
      const uint32_t bit = 1u << level;
      for (GlobalObjectId id : group->GetLevel(level).renderers) {
        auto* renderer = ResolveAs<MeshRenderComponent>(id);
        if (renderer == nullptr) continue;
        // A renderer listed in several levels gets a single entry with a combined mask: in levels
        // 0 and 2 it holds 1 | 4 = 5. A second entry would create a second drawable at the same
        // place.
        auto same = std::find_if(record.lodRenderers.begin(), record.lodRenderers.end(),
                                 [id](const TreeLodRendererEntry& e) { return e.rendererId == id; });
        if (same != record.lodRenderers.end()) {
          same->levelMask |= bit;
        } else {
          record.lodRenderers.push_back({id, LocalMatrixOf(*renderer), bit});
        }
      }
    }
    // Ids are stored beside the resolved pointers so that RefreshReferences can resolve them again
    // and notice when an object was replaced or has gone.
    record.vegetationSourceId = data.FindVegetationSource();
    record.vegetationSource = Resolve(record.vegetationSourceId);
    record.prepared = 1;
    auto* impostor = ResolveAs<ImpostorRenderer>(data.impostorRendererId);
    record.impostorAssetId = impostor != nullptr ? impostor->GetAssetReference() : 0;
    record.impostorAsset = ResolveAs<ImpostorAsset>(record.impostorAssetId);
  }
}

// Expects an empty set, as after construction or ReleaseInstances, because entries are appended
// while instanceEntry is overwritten. With no prototype of a drawable kind it stops before
// anything is allocated, and instanceEntry stays empty.
void TreeInstanceSet::BuildInstances() {
  if (database == nullptr) return;
  bool anyKind = false;
  for (const TreeTemplateRenderData& data : database->prototypeRenderData) anyKind |= data.kind != kTreeTemplateNone;
  if (!anyKind) return;
  RefreshPrototypeRecords();
  const size_t count = database->instances.size;
  // Reserving one slot per tree up front lets the loop below write instanceEntry directly. On
  // failure the map is emptied, so later calls find no drawables instead of half a map.
  if (!lodSet.Reserve(count + 1) || !instanceEntry.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the drawables of %zu trees", count);
    instanceEntry.Clear();
    return;
  }
  instanceEntry.size = count;
  for (size_t i = 0; i < count; ++i) {
    // Written before any test, so that a tree that is skipped below, or whose creation fails for
    // want of memory, is left marked as having no drawable.
    instanceEntry[i] = -1;
    const PlacedTree& tree = database->instances[i];
    const TreeTemplateRenderData* data = RenderDataOf(*database, tree);
    if (data == nullptr) continue;
    const TreeTemplateRecord& record = prototypeRecords[static_cast<size_t>(tree.prototype)];
    if (data->kind == kTreeTemplateLodGroup && record.prepared != 0) {
      CreateLodTreeInstance(static_cast<uint32_t>(i));
    } else if (data->kind == kTreeTemplateMesh && record.mesh != nullptr) {
      CreateMeshTreeInstance(static_cast<uint32_t>(i));
    }
  }
  for (TreeWindRecord& wind : windRecords) PrepareWindRecordSheets(wind);
}

// Only sheets that are still empty get a layout, so a repeated call does not define one twice. The
// flag picks the layout: false for the mesh sheet, true for the billboard sheet. Without a wind
// pool the sheets stay empty.
void TreeInstanceSet::PrepareWindRecordSheets(TreeWindRecord& record) {
  VegetationWindPool* pool = GetVegetationWindPool();
  if (pool == nullptr) return;
  if (record.meshSheet != nullptr && record.meshSheet->Count() == 0) {
    pool->DefineResponseSheetLayout(*record.meshSheet, false);
  }
  if (record.billboardSheet != nullptr && record.billboardSheet->Count() == 0) {
    pool->DefineResponseSheetLayout(*record.billboardSheet, true);
  }
}

// The drawables were constructed with placement new in the arena, so their destructors are called
// by hand and their memory is not freed one by one. The matching bounds array must be cleared by
// the caller.
void TreeInstanceSet::DestroyRenderables(DynamicArray<TreeRenderEntry>& entries) {
  for (TreeRenderEntry& entry : entries) entry.drawable->~Renderable();
  entries.Clear();
}

// Leaves the object reusable for another build. The wind records are walked before they are freed,
// since they hold the pool handles and the sheet references that have to be given back.
void TreeInstanceSet::ReleaseInstances() {
  instanceEntry.Clear();
  DestroyRenderables(meshTreeEntries);
  DestroyRenderables(lodEntries);
  meshTreeBounds.Clear();
  lodBounds.Clear();
  lodSet.Clear();
  VegetationWindPool* pool = GetVegetationWindPool();
  for (TreeWindRecord& wind : windRecords) {
    // Handle 0 means that the record holds no instance in the pool.
    if (wind.poolHandle != 0 && pool != nullptr) pool->ReleaseInstance(wind.poolHandle);
    ReleasePropertySheetReference(wind.meshSheet);
    ReleasePropertySheetReference(wind.billboardSheet);
  }
  windRecords.FreeStorage();
  prototypeRecords.clear();
  // Comes after the destructors above, because the rewound memory is handed out again to new
  // drawables.
  renderableArena.Rewind();
}

// Needs a tree whose prototype is in range and whose mesh was resolved. Every early return leaves
// instanceEntry[i] at -1. The arena slot of a drawable that is given up stays taken until the next
// rewind.
void TreeInstanceSet::CreateMeshTreeInstance(uint32_t i) {
  const PlacedTree& tree = database->instances[i];
  const TreeTemplateRenderData& data = *RenderDataOf(*database, tree);
  const Matrix44 matrix = MeshTreeMatrix(data, tree);
  void* slot = renderableArena.AllocateAligned(sizeof(MeshTreeRenderable), alignof(MeshTreeRenderable));
  if (slot == nullptr) return;
  auto* renderable = new (slot) MeshTreeRenderable(*this, i, prototypeRecords[static_cast<size_t>(tree.prototype)].mesh,
                                                   &data.meshMaterials);
  renderable->SetTransformAndBounds(matrix, MeshTreeLocalBounds(data), 0, 0, 1, 1);
  renderable->SetSharedPropertySheet(renderable->GetOwnSheet());
  // The three zeros stand where a LOD tree has its set id, group index and level mask: a mesh tree
  // belongs to no detail group.
  const TreeRenderEntry entry{renderable, renderable->GetLayer(), -1, 0, 0, 0, HiddenBit(IsHidden(tree))};
  if (!Append(meshTreeEntries, entry)) {
    renderable->~MeshTreeRenderable();
    return;
  }
  // Entry and bounds must share one index. If the bounds cannot be stored, the entry just added is
  // taken back before the drawable is destroyed, or it would point to a dead object and shift all
  // later pairs.
  if (!Append(meshTreeBounds, renderable->block.worldBounds)) {
    --meshTreeEntries.size;
    renderable->~MeshTreeRenderable();
    return;
  }
  instanceEntry[i] = static_cast<int32_t>(meshTreeEntries.size - 1);
}

// Makes a tree's drawables in one go: one per renderer of the record, then the billboard if there
// is one. They stand next to each other in lodEntries, and instanceEntry holds just the first;
// OnInstanceChanged relies on that unbroken run.
void TreeInstanceSet::CreateLodTreeInstance(uint32_t i) {
  const PlacedTree& tree = database->instances[i];
  const TreeTemplateRenderData& data = *RenderDataOf(*database, tree);
  const TreeTemplateRecord& record = prototypeRecords[static_cast<size_t>(tree.prototype)];
  auto* group = ResolveAs<DetailLevelGroup>(data.lodGroupId);
  if (group == nullptr) return;
  const int32_t first = static_cast<int32_t>(lodEntries.size);
  const Float3 world = WorldPosition(tree);
  const AABB scaled = ScaledBounds(data, tree);
  const uint8_t hidden = HiddenBit(IsHidden(tree));
  auto* impostor = ResolveAs<ImpostorRenderer>(data.impostorRendererId);
  const bool billboard = impostor != nullptr && record.impostorAsset != nullptr;
  const int32_t levelCount = group->GetLevelCount();

  int32_t windIndex = -1;
  // One record serves all drawables of the tree, which refer to it by index. An index of -1 means
  // that the prototype has no vegetation source.
  if (record.vegetationSourceId != 0) {
    TreeWindRecord wind{};
    wind.prototypeIndex = static_cast<int16_t>(tree.prototype);
    // The box is moved to the tree's world position but not rotated.
    wind.bounds = {{scaled.center.x + world.x, scaled.center.y + world.y, scaled.center.z + world.z}, scaled.extent};
    wind.source = record.vegetationSource;
    // With an impostor the last level belongs to the billboard, so a mesh sheet is needed only if
    // another level remains. One level with an impostor gives 1 and no sheet; one level without
    // gives 1 + 1 = 2 and a sheet.
    if (levelCount + (impostor == nullptr ? 1 : 0) > 1) wind.meshSheet = NewInstanceValueSheet();
    if (billboard) wind.billboardSheet = NewInstanceValueSheet();
    // No record took over the two sheets, so they are released here, and the tree stays without
    // drawables.
    if (!Append(windRecords, wind)) {
      ReleasePropertySheetReference(wind.meshSheet);
      ReleasePropertySheetReference(wind.billboardSheet);
      return;
    }
    windIndex = static_cast<int32_t>(windRecords.size - 1);
  }
  const int32_t lodId = lodSet.AddGroup(group, world, TreeLodWorldSize(group->GetSize(), data, tree));
  const uint16_t setId = static_cast<uint16_t>(lodSet.id);
  Matrix44 instanceMatrix;
  data.ComputeInstanceMatrix(instanceMatrix, world, tree);

  // Adds a drawable to both parallel arrays or to neither. A longer entry array shows that the
  // entry went in and the bounds failed, so that entry is dropped. The drawable is then destroyed,
  // and callers must not touch it after this call.
  auto append = [&](TreeRenderable* renderable, uint32_t lodMask) {
    const TreeRenderEntry entry{renderable, renderable->GetLayer(), -1, setId, static_cast<uint16_t>(lodId), lodMask,
                                hidden};
    if (Append(lodEntries, entry) && Append(lodBounds, renderable->block.worldBounds)) return;
    if (lodEntries.size > lodBounds.size) --lodEntries.size;
    renderable->~TreeRenderable();
  };
  for (const TreeLodRendererEntry& source : record.lodRenderers) {
    auto* renderer = ResolveAs<MeshRenderComponent>(source.rendererId);
    // A renderer can have gone since the records were made; it is left out and the remaining ones
    // are still created.
    if (renderer == nullptr) continue;
    Mesh* mesh = MeshOfRenderer(*renderer);
    void* slot = renderableArena.AllocateAligned(sizeof(LodTreeRenderable), alignof(LodTreeRenderable));
    if (slot == nullptr) break;
    auto* renderable = new (slot) LodTreeRenderable(*this, i, mesh, windIndex);
    const int32_t materialCount = renderer->GetMaterialCount();
    if (materialCount > 0 && renderable->materials.ReserveElements(static_cast<size_t>(materialCount))) {
      for (int32_t m = 0; m < materialCount; ++m) renderable->materials.PushBack(renderer->GetMaterialReference(m));
    }
    renderable->localMatrix = source.localMatrix;
    // The instance matrix comes first and the renderer's placement inside the group second, so a
    // part offset within the group turns and scales with the tree.
    Matrix44 matrix = instanceMatrix;
    matrix.MultiplyAssign(source.localMatrix);
    const AABB local = mesh != nullptr ? mesh->GetLocalBounds() : AABB{{0, 0, 0}, {0, 0, 0}};
    renderable->SetTransformAndBounds(matrix, local, 0, 0, static_cast<int32_t>(renderer->GetShadowCastingMode()),
                                      renderer->GetReceivesShadows() ? 1 : 0);
    uint32_t& flags = renderable->block.flags;
    if (renderer->GetLightProbeMode() != 0) flags = WithFlagField(flags, kRenderableLightProbeShift, 3u, 1u);
    flags = WithFlagField(flags, kRenderableReflectionProbeShift, 3u, renderer->GetReflectionProbeMode());
    // Only the first material decides whether wind applies; a renderer without materials counts as
    // switched off.
    renderable->windSwitchedOff =
        materialCount > 0 && MaterialIdSwitchesWindOn(renderer->GetMaterialReference(0)) ? 0 : 1;
    ApplyTreeInstanceData(*renderable, i, instanceDataBase, instanceDataCount);
    append(renderable, source.levelMask);
  }
  if (billboard) {
    void* slot = renderableArena.AllocateAligned(sizeof(BillboardTreeRenderable), alignof(BillboardTreeRenderable));
    if (slot != nullptr) {
      auto* renderable = new (slot) BillboardTreeRenderable(*this, i, record.impostorAsset, windIndex);
      renderable->billboardWidth = data.scale.x * tree.horizontalScale;
      renderable->billboardHeight = data.scale.y * tree.verticalScale;
      renderable->rotation = tree.rotation;
      Matrix44 matrix;
      // The matrix leaves the rotation out; the billboard carries the tree's angle in its own
      // rotation field instead, together with its width and height.
      data.ComputeUnrotatedMatrix(matrix, world, tree);
      renderable->SetTransformAndBounds(matrix, scaled, record.impostorAsset->GetMaterial(), 0,
                                        static_cast<int32_t>(impostor->GetShadowCastingMode()),
                                        impostor->GetReceivesShadows() ? 1 : 0);
      if (impostor->GetLightProbeMode() == 1) {
        renderable->block.flags = WithFlagField(renderable->block.flags, kRenderableLightProbeShift, 3u, 1u);
      }
      ApplyTreeInstanceData(*renderable, i, instanceDataBase, instanceDataCount);
      // The billboard shows in the last level alone: with three levels the mask is 1 << 2 = 4. A
      // group without levels gives 0, which avoids a shift by -1.
      append(renderable, levelCount > 0 ? 1u << (levelCount - 1) : 0u);
    }
  }
  // If nothing was appended, first would point past the end or, later, at another tree's drawable,
  // so the tree is marked as having none.
  instanceEntry[i] = static_cast<int32_t>(lodEntries.size) > first ? first : -1;
}

// Call it once per new tree, after the tree was put at the end of the database. True is returned
// just for a mesh prototype with a resolved mesh; LOD trees are handled fully here and give false.
bool TreeInstanceSet::OnInstanceAdded() {
  if (database == nullptr || database->instances.size == 0) return false;
  if (instanceEntry.PushBack(-1) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a new tree's entry");
    return false;
  }
  const uint32_t i = static_cast<uint32_t>(database->instances.size - 1);
  // The pushed slot belongs to the new tree only if the map is as long as the database. It is not
  // when the build stopped early, and then no drawable is made.
  if (instanceEntry.size != database->instances.size) return false;
  // Prototypes may have been added together with the tree; without this the lookup below could run
  // past the records.
  if (prototypeRecords.size() != database->prototypeRenderData.size) RefreshPrototypeRecords();
  const PlacedTree& tree = database->instances[i];
  const TreeTemplateRenderData* data = RenderDataOf(*database, tree);
  if (data == nullptr) return false;
  const TreeTemplateRecord& record = prototypeRecords[static_cast<size_t>(tree.prototype)];
  if (data->kind == kTreeTemplateLodGroup && record.prepared != 0) {
    // Creation reports no result, so growth of the array is the sign that a new wind record exists
    // and needs its sheets laid out.
    const size_t windBefore = windRecords.size;
    CreateLodTreeInstance(i);
    if (windRecords.size > windBefore) PrepareWindRecordSheets(windRecords[windRecords.size - 1]);
    return false;
  }
  if (data->kind != kTreeTemplateMesh || record.mesh == nullptr) return false;
  CreateMeshTreeInstance(i);
  return true;
}

// Updates the existing drawables in place and creates none: a tree without an entry is left alone.
// Position, scales and rotation are read again from the database.
void TreeInstanceSet::OnInstanceChanged(uint32_t i) {
  if (database == nullptr || i >= instanceEntry.size || i >= database->instances.size) return;
  const int32_t e = instanceEntry[i];
  if (e < 0) return;
  const PlacedTree& tree = database->instances[i];
  const TreeTemplateRenderData* data = RenderDataOf(*database, tree);
  if (data == nullptr) return;
  const bool hidden = IsHidden(tree);
  const Float3 world = WorldPosition(tree);
  const AABB scaled = ScaledBounds(*data, tree);
  const size_t index = static_cast<size_t>(e);
  auto* group = data->kind == kTreeTemplateLodGroup ? ResolveAs<DetailLevelGroup>(data->lodGroupId) : nullptr;
  if (group == nullptr) {
    if (index >= meshTreeEntries.size) return;
    // A moved tree goes where creation would put it, with its new scale.
    SetHidden(meshTreeEntries[index], hidden);
    meshTreeBounds[index] =
        PlaceRenderable(*meshTreeEntries[index].drawable, MeshTreeMatrix(*data, tree), MeshTreeLocalBounds(*data));
    return;
  }
  if (index >= lodEntries.size) return;
  // The entry array has no end marker for a tree's run; the instance number stored in each
  // drawable tells where it stops.
  auto belongs = [i](const TreeRenderEntry& entry) {
    return static_cast<const TreeRenderable*>(entry.drawable)->instance == i;
  };
  if (!belongs(lodEntries[index])) return;
  const TreeTemplateRecord& record = prototypeRecords[static_cast<size_t>(tree.prototype)];
  const auto* first = static_cast<const TreeRenderable*>(lodEntries[index].drawable);
  int32_t windIndex = -1;
  // Either kind may head the run, since the billboard comes first when no renderer produced a
  // drawable. Both kinds store the same record index for one tree.
  if (first->treeRenderableKind == kTreeRenderableLod) windIndex = static_cast<const LodTreeRenderable*>(first)->windRecordIndex;
  if (first->treeRenderableKind == kTreeRenderableBillboard) {
    windIndex = static_cast<const BillboardTreeRenderable*>(first)->windRecordIndex;
  }
  if (windIndex >= 0 && static_cast<size_t>(windIndex) < windRecords.size) {
    windRecords[static_cast<size_t>(windIndex)].bounds = {
        {scaled.center.x + world.x, scaled.center.y + world.y, scaled.center.z + world.z}, scaled.extent};
  }
  const TreeRenderEntry& head = lodEntries[index];
  // All entries of the run share one detail group, so a single update through the first covers
  // them.
  lodSet.UpdateGroup(head.detailGroupIndex, group, world, TreeLodWorldSize(group->GetSize(), *data, tree));
  Matrix44 instanceMatrix;
  data->ComputeInstanceMatrix(instanceMatrix, world, tree);
  for (size_t k = index; k < lodEntries.size && belongs(lodEntries[k]); ++k) {
    TreeRenderEntry& entry = lodEntries[k];
    auto* renderable = static_cast<TreeRenderable*>(entry.drawable);
    SetHidden(entry, hidden);
    if (renderable->treeRenderableKind == kTreeRenderableLod) {
      // The renderer's own placement inside the group, as at creation.
      Matrix44 matrix = instanceMatrix;
      auto* lod = static_cast<LodTreeRenderable*>(renderable);
      matrix.MultiplyAssign(lod->localMatrix);
      // The local box is the mesh's own and does not depend on the tree, so it is kept and only
      // the matrix changes. The billboard below differs: its local box contains the tree's scales
      // and has to be replaced.
      lodBounds[k] = PlaceRenderable(*lod, matrix, lod->block.localBounds);
    } else {
      auto* card = static_cast<BillboardTreeRenderable*>(renderable);
      // Must follow the SetHidden above, which would otherwise show a billboard again although its
      // asset can no longer be resolved.
      if (ResolveAs<ImpostorAsset>(record.impostorAssetId) == nullptr) SetHidden(entry, true);
      card->billboardWidth = data->scale.x * tree.horizontalScale;
      card->billboardHeight = data->scale.y * tree.verticalScale;
      card->rotation = tree.rotation;
      Matrix44 matrix;
      data->ComputeUnrotatedMatrix(matrix, world, tree);
      lodBounds[k] = PlaceRenderable(*card, matrix, scaled);
    }
  }
}

// The range is remembered as well as applied, because drawables created later read it from the
// members. An unchanged range returns early and spares the walk over all drawables.
void TreeInstanceSet::SetInstanceDataRange(int32_t base, int32_t count) {
  if (base == instanceDataBase && count == instanceDataCount) return;
  instanceDataBase = base;
  instanceDataCount = count;
  for (DynamicArray<TreeRenderEntry>* entries : {&meshTreeEntries, &lodEntries}) {
    for (TreeRenderEntry& entry : *entries) {
      auto* renderable = static_cast<TreeRenderable*>(entry.drawable);
      ApplyTreeInstanceData(*renderable, renderable->instance, base, count);
    }
  }
}

// The set's own factor multiplies the global bias: 0.5 x 2 gives 1. Without a detail level manager
// the earlier values stay in force.
void TreeInstanceSet::SetLodParameters(int32_t newLayer) {
  if (const DetailLevelManager* global = GetDetailLevelManager()) {
    lodSet.lodBias = lodBiasScale * global->lodBias;
    lodSet.maximumLevel = global->maximumLevel;
    lodSet.fadeDuration = global->fadeDuration;
  }
  if (newLayer != layer) {
    // Entries carry a copy of the layer, so a change has to be written into each of them.
    for (TreeRenderEntry& entry : lodEntries) entry.layer = newLayer;
  }
  layer = newLayer;
}

// Adds to the caller's arrays without clearing them. Mesh trees come in by instance number, as
// picked by the caller, while LOD entries are all handed over.
void TreeInstanceSet::AppendCullingInput(const DynamicArray<uint32_t>& meshCandidates,
                                         DynamicArray<TreeRenderEntry>& entries, DynamicArray<AABB>& bounds) {
  const size_t grow = meshCandidates.size + lodEntries.size;
  // Space for the largest possible addition is reserved first, so the pushes below cannot fail
  // halfway and leave entries and bounds with different lengths.
  if (!entries.ReserveElements(entries.size + grow) || !bounds.ReserveElements(bounds.size + grow)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to hand %zu trees to the culling", grow);
    return;
  }
  for (uint32_t instance : meshCandidates) {
    if (instance >= instanceEntry.size || instanceEntry[instance] < 0) continue;
    const size_t e = static_cast<size_t>(instanceEntry[instance]);
    if (e >= meshTreeEntries.size) continue;
    entries.PushBack(meshTreeEntries[e]);
    bounds.PushBack(meshTreeBounds[e]);
  }
  for (size_t k = 0; k < lodEntries.size; ++k) {
    entries.PushBack(lodEntries[k]);
    bounds.PushBack(lodBounds[k]);
  }
  // Clearing the flags opens a new round: the next GetWindSheet for a record refreshes it again.
  // Without this the wind would stand still after the first refresh.
  for (TreeWindRecord& wind : windRecords) {
    wind.windFlags = 0;
    wind.spare = 0;
  }
  visibleGroupDrawables = 0;
  windRefreshes = 0;
  windSimulations = 0;
}

// done is indexed by drawable and not by position in the visible list, so it must cover all the
// indices and be zeroed by the caller before a round. For a visible list of 5, 2, 5, drawable 5 is
// refreshed and counted once. The renderables must all be tree drawables, as they are cast without
// a check.
void TreeInstanceSet::RefreshVisibleWind(const int32_t* visible, size_t visibleCount, Renderable* const* renderables,
                                         uint8_t* done) {
  for (size_t k = 0; k < visibleCount; ++k) {
    const int32_t index = visible[k];
    if (index < 0 || done[index] != 0) continue;
    auto* renderable = static_cast<TreeRenderable*>(renderables[index]);
    if (renderable->treeRenderableKind == kTreeRenderableLod) {
      static_cast<LodTreeRenderable*>(renderable)->RefreshWind();
      ++visibleGroupDrawables;
    } else if (renderable->treeRenderableKind == kTreeRenderableBillboard) {
      static_cast<BillboardTreeRenderable*>(renderable)->RefreshWind();
      ++visibleGroupDrawables;
    }
    // Set for mesh trees too, though they have no wind to refresh and are not counted.
    done[index] = 1;
  }
}

// The first request in a round does the work for the whole tree, and later ones, from other levels
// or the billboard, just read the result. A bad index or a record without a source gives a null
// sheet and no wind.
TreeWindSheet TreeInstanceSet::GetWindSheet(int32_t index, bool billboardLayout) {
  if (index < 0 || static_cast<size_t>(index) >= windRecords.size) return {nullptr, false, 0.0f};
  TreeWindRecord& wind = windRecords[static_cast<size_t>(index)];
  if (wind.source == nullptr) return {nullptr, false, 0.0f};
  if ((wind.windFlags & kTreeWindRefreshed) == 0) {
    VegetationWindPool* pool = GetVegetationWindPool();
    const void* state = pool != nullptr ? pool->RefreshRenderer(wind.windCache, wind.poolHandle, wind.bounds, wind.source)
                                        : nullptr;
    if (state != nullptr) {
      wind.windFlags |= kTreeWindSimulated;
      ++windSimulations;
    }
    // Set even when the pool is missing or returned no state, so that a record is not tried again
    // by each of its drawables in the same round. The simulated flag above tells the two outcomes
    // apart.
    wind.windFlags |= kTreeWindRefreshed;
    ++windRefreshes;
    if (pool != nullptr) {
      // Both layouts are filled at once, whichever was asked for, because the refreshed flag keeps
      // a later request for the other from filling it.
      if (wind.meshSheet != nullptr) pool->FillResponseSheet(*wind.meshSheet, false, state, wind.windCache);
      if (wind.billboardSheet != nullptr) pool->FillResponseSheet(*wind.billboardSheet, true, state, wind.windCache);
    }
  }
  return {billboardLayout ? wind.billboardSheet : wind.meshSheet, (wind.windFlags & kTreeWindSimulated) != 0,
          wind.windCache.values[0]};
}

// Resolves the stored ids again and compares the results with the kept pointers. The drawables are
// walked only for the kinds of object that changed, so a call with nothing replaced costs one pass
// over the prototypes.
void TreeInstanceSet::RefreshReferences() {
  if (database == nullptr) return;
  bool sources = false;
  bool assets = false;
  bool meshes = false;
  for (size_t j = 0; j < prototypeRecords.size(); ++j) {
    TreeTemplateRecord& record = prototypeRecords[j];
    Object* source = Resolve(record.vegetationSourceId);
    sources |= source != record.vegetationSource;
    record.vegetationSource = source;
    auto* asset = ResolveAs<ImpostorAsset>(record.impostorAssetId);
    assets |= asset != record.impostorAsset;
    record.impostorAsset = asset;
    // The mesh id is read from the database, as the record does not keep it. For other kinds the
    // result is null, so their empty mesh does not count as a change.
    const bool meshKind =
        j < database->prototypeRenderData.size && database->prototypeRenderData[j].kind == kTreeTemplateMesh;
    Mesh* mesh = meshKind ? ResolveAs<Mesh>(database->prototypeRenderData[j].meshId) : nullptr;
    meshes |= mesh != record.mesh;
    record.mesh = mesh;
  }
  // Null for an instance or prototype number out of range; the loops below then clear the
  // drawable's pointer rather than leave the old one in place.
  auto recordOf = [this](uint32_t instance) -> const TreeTemplateRecord* {
    if (instance >= database->instances.size) return nullptr;
    const int32_t prototype = database->instances[instance].prototype;
    return prototype >= 0 && static_cast<size_t>(prototype) < prototypeRecords.size()
               ? &prototypeRecords[static_cast<size_t>(prototype)]
               : nullptr;
  };
  // Wind records find their prototype by the index they store, without going through an instance.
  // A source that has gone becomes null, which GetWindSheet answers with no wind.
  if (sources) {
    for (TreeWindRecord& wind : windRecords) {
      wind.source = wind.prototypeIndex >= 0 && static_cast<size_t>(wind.prototypeIndex) < prototypeRecords.size()
                        ? prototypeRecords[static_cast<size_t>(wind.prototypeIndex)].vegetationSource
                        : nullptr;
    }
  }
  if (assets) {
    for (TreeRenderEntry& entry : lodEntries) {
      auto* renderable = static_cast<TreeRenderable*>(entry.drawable);
      // LOD entries mix both kinds, and only billboards hold an impostor asset, so the cast below
      // needs this test.
      if (renderable->treeRenderableKind != kTreeRenderableBillboard) continue;
      const TreeTemplateRecord* record = recordOf(renderable->instance);
      static_cast<BillboardTreeRenderable*>(renderable)->impostorAsset = record != nullptr ? record->impostorAsset : nullptr;
    }
  }
  if (meshes) {
    for (TreeRenderEntry& entry : meshTreeEntries) {
      auto* renderable = static_cast<MeshTreeRenderable*>(entry.drawable);
      const TreeTemplateRecord* record = recordOf(renderable->instance);
      renderable->mesh = record != nullptr ? record->mesh : nullptr;
    }
  }
}
