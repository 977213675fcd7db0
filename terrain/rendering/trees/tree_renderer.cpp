/*
 * Draws one terrain's trees for one camera in three ways: batch meshes for visible hierarchy
 * leaves, distance-sorted meshes for near billboards, and per-tree shader values on the drawables
 * of near mesh trees. Render drives a pass: it brings the drawables up to date, culls, sets lights
 * and atlas values, then draws. CullMeshTrees walks the hierarchy, which reports back through
 * AddVisibleLeaf, AddMeshCandidate and AddNearBillboard, and the lists they fill feed the rest of
 * the pass. Database edits change the hierarchy at once, but after a rebuild needsRebuild defers
 * the new drawables to the next Render. A null placement.database or null instances makes Render
 * draw nothing.
 */
#include "terrain/rendering/trees/tree_renderer.h"

#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/tree_billboard_atlas.h"
#include "terrain/rendering/tree_template_render_data.h"
#include "terrain/rendering/trees/tree_instance_set.h"
#include "terrain/rendering/trees/tree_renderables.h"

namespace {

constexpr uint32_t kTreeBatchMaterialBits = 61;
// The local axis a light's rotation turns into its direction; it also serves unrotated as the
// direction of a light that has no transform.
constexpr Float3 kTreeLightAxis{0.0f, 0.0f, 1.0f};
constexpr Float3 kTreeCameraForwardAxis{0.0f, 0.0f, 1.0f};

// Indexes into the id array of PassPropertyIds, so the order here must match the order of kNames
// there.
enum TreePassProperty {
  kAtlasAxis0,
  kAtlasAxis1,
  kAtlasAxis2,
  kCameraPosition,
  kDistance,
  kLightDirections,
  kLightColors,
  kWindMatrix,
  kTreeColor,
  kTreeScale,
  kFacing,
  kFade,
  kWindVector,
  kAtlasTexture,
  kTreePassPropertyCount
};

// The cache is per thread, so threads share no id array and need no lock here. A new property
// needs an enumerator and a name at the same position; a name left out at the end would be a null
// pointer in kNames.
const int32_t* PassPropertyIds() {
  static thread_local PropertyIdCache<kTreePassPropertyCount> cache;
  static constexpr const char* kNames[kTreePassPropertyCount] = {
      "_TreeAtlasAxis0",      "_TreeAtlasAxis1", "_TreeAtlasAxis2",  "_TreeCameraPosition", "_TreeDistance",
      "_TreeLightDirections", "_TreeLightColors", "_TreeWindMatrix",  "_TreeColor",          "_TreeScale",
      "_TreeFacing",          "_TreeFade",        "_TreeWindVector", kTreeAtlasTextureProperty};
  return cache.Get(kNames);
}

// Trees without an owning terrain asset get a zero size instead of a null dereference.
Float3 TerrainSizeOf(const TreeDatabase& trees) {
  return trees.owner != nullptr ? trees.owner->heightmap.GetSize() : Float3{0.0f, 0.0f, 0.0f};
}

bool AnyPrototypeKind(const TreeDatabase& trees) {
  for (const TreeTemplateRenderData& data : trees.prototypeRenderData) {
    if (data.kind != kTreeTemplateNone) return true;
  }
  return false;
}

// The database is left null while no prototype has a kind. That null is the switch the
// constructors, Render and RebuildHierarchy test, so such a terrain gets no hierarchy, atlas or
// drawables.
TreePlacement PlacementOf(TreeDatabase& trees, const Float3& position) {
  TreePlacement placement;
  placement.database = AnyPrototypeKind(trees) ? &trees : nullptr;
  placement.terrainPosition = position;
  placement.terrainSize = TerrainSizeOf(trees);
  return placement;
}

// With zero translation and unit scale the matrix is a pure rotation, so a unit axis keeps its
// length.
Float3 Rotate(const Quat& rotation, const Float3& axis) {
  Matrix44 turn;
  turn.SetTRS({0.0f, 0.0f, 0.0f}, rotation, {1.0f, 1.0f, 1.0f});
  return turn.MultiplyVector3(axis);
}

// Adding 1 to the shade lets the shift by 8 stand in for a division by 255: shade 255 multiplies
// by 256 and leaves the colour unchanged, shade 127 turns 200 into 200 * 128 >> 8 = 100, and shade
// 0 gives 0. The widening to 32 bits keeps the product from being cut to a byte.
float ChannelProduct(uint8_t color, uint8_t shade) {
  return static_cast<float>((static_cast<uint32_t>(color) * (static_cast<uint32_t>(shade) + 1u)) >> 8) /
         kTreeColorScale;
}

}  // namespace

TreeRenderer::TreeRenderer(const TreePlacement& where, int32_t colorSpaceSetting)
    : placement(where), colorSpace(colorSpaceSetting) {
  meshCandidates.tag = kMemoryTagTerrainRendering;
  visibleLeaves.tag = kMemoryTagTerrainRendering;
  previousLeaves_.tag = kMemoryTagTerrainRendering;
  nearBillboards_.tag = kMemoryTagTerrainRendering;
  moreNearBillboardMeshes_.tag = kMemoryTagTerrainRendering;
  // Paired with DestroyStorage in the destructor.
  rendererValues.Construct(kMemoryTagTerrainRendering);
  // Without a database the root stays null, which culling, inserting and Render each test for.
  if (placement.database != nullptr) hierarchyRoot = TreeHierarchy::Build(placement, kTreeLeafSize);
}

TreeRenderer::TreeRenderer(TreeDatabase& trees, const Float3& position)
    : TreeRenderer(PlacementOf(trees, position), GetColorSpaceSetting()) {
  // Leaves the atlas, the batch material and the instance set null; the forwarding methods below
  // test instances before they use it.
  if (placement.database == nullptr) return;
  billboardAtlas = NewTagged<TreeBillboardAtlas>(kMemoryTagTerrainRendering, &trees);
  Shader* shader = FindBuiltinShaderByName(kTreeBillboardBatchShaderName);
  if (shader == nullptr) {
    ReportFormatted(kReportError, __FILE__, kTreeReportLineNoBatchShader, 0,
                    "The tree billboard batch shader is missing; the fallback shader stands in for it");
    shader = FindBuiltinShaderByName(kTreeFallbackShaderName);
  }
  // May stay null when neither shader is found; DrawBatch then passes material id 0.
  billboardBatchMaterial = shader != nullptr ? Material::CreateForShader(shader, kTreeBatchMaterialBits) : nullptr;
  const int32_t atlasId = PassPropertyIds()[kAtlasTexture];
  // The fallback shader need not have the atlas property, so it is looked up before the texture is
  // set.
  if (billboardBatchMaterial != nullptr && billboardAtlas != nullptr && billboardAtlas->texture != nullptr &&
      billboardBatchMaterial->HasProperty(atlasId)) {
    billboardBatchMaterial->SetTexture(atlasId, billboardAtlas->texture);
  }
  instances = NewTagged<TreeInstanceSet>(kMemoryTagTerrainRendering, &trees, placement.terrainPosition,
                                         placement.terrainSize);
}

// Order matters: ReleaseBillboardBatches reads the leaves in visibleLeaves, so it has to run
// before the hierarchy that owns them is deleted. The batch material, which was given the atlas
// texture, goes before the atlas.
TreeRenderer::~TreeRenderer() {
  if (instances != nullptr) DeleteTagged(instances, kMemoryTagTerrainRendering);
  ReleaseBillboardBatches();
  if (billboardBatchMaterial != nullptr) DestroyObjectNow(billboardBatchMaterial);
  if (billboardAtlas != nullptr) DeleteTagged(billboardAtlas, kMemoryTagTerrainRendering);
  delete hierarchyRoot;
  meshCandidates.FreeStorage();
  visibleLeaves.FreeStorage();
  previousLeaves_.FreeStorage();
  nearBillboards_.FreeStorage();
  moreNearBillboardMeshes_.FreeStorage();
  rendererValues.DestroyStorage();
}

void TreeRenderer::SetLodBiasScale(float scale) {
  if (instances != nullptr) instances->lodBiasScale = scale;
}

// With an instance set, the set takes the new instance first and its answer decides whether the
// tree also joins the hierarchy. Without one, the new instance is taken to be a mesh tree and goes
// straight to the hierarchy.
void TreeRenderer::OnInstanceAdded() {
  if (instances == nullptr) {
    OnMeshTreeAdded();
    return;
  }
  if (placement.database == nullptr) return;
  if (instances->OnInstanceAdded()) OnMeshTreeAdded();
}

// A negative index is dropped here, because the cast to unsigned would turn -1 into 4294967295.
void TreeRenderer::UpdateInstance(int32_t instance) {
  if (instances != nullptr && instance >= 0) instances->OnInstanceChanged(static_cast<uint32_t>(instance));
}

void TreeRenderer::SetLightmapPair(int32_t index, int32_t slot) {
  if (instances != nullptr) instances->SetInstanceDataRange(index, slot);
}

// Works on meshCandidates as the latest Render left them, so the pass has to run before the
// camera's cull collects its input.
void TreeRenderer::AppendCullingInput(DynamicArray<SceneRendererEntry>& entries, DynamicArray<AABB>& bounds) {
  if (instances != nullptr) instances->AppendCullingInput(meshCandidates, entries, bounds);
}

void TreeRenderer::RefreshVisibleWind(const int32_t* visible, size_t count, Renderable* const* renderables,
                                      uint8_t* done) {
  if (instances != nullptr) instances->RefreshVisibleWind(visible, count, renderables, done);
}

// The manager is a member of the instance set, so the pointer is good no longer than this
// renderer.
DetailLevelManager* TreeRenderer::GetDetailLevels() { return instances != nullptr ? &instances->lodSet : nullptr; }

// Builds the one value sheet that DrawBatch puts on each batch of the pass. Two scalars travel in
// spare w components: blend with the second atlas axis and tilt with the camera position. Without
// an atlas the axes are those of the identity matrix and both scalars are 0.
void TreeRenderer::UpdateRendererValues(Camera& camera, float cullDistanceSq) {
  const int32_t* ids = PassPropertyIds();
  float tilt = 0.0f;
  float blend = 0.0f;
  Matrix44 axes;
  axes.SetIdentity();
  if (billboardAtlas != nullptr) {
    billboardAtlas->GetFadeFactors(tilt, blend);
    axes = billboardAtlas->cameraToWorld;
  }
  Float3 position{0.0f, 0.0f, 0.0f};
  if (const TransformComponent* transform = camera.GetOwner() != nullptr ? GetTransformOfEntity(camera.GetOwner()) : nullptr) {
    position = transform->GetWorldPosition();
  }
  rendererValues.Clear(true);
  rendererValues.Reserve(5);
  rendererValues.SetVector(ids[kAtlasAxis0], {axes.Get(0, 0), axes.Get(1, 0), axes.Get(2, 0), 0.0f});
  rendererValues.SetVector(ids[kAtlasAxis1], {axes.Get(0, 1), axes.Get(1, 1), axes.Get(2, 1), blend});
  rendererValues.SetVector(ids[kAtlasAxis2], {axes.Get(0, 2), axes.Get(1, 2), axes.Get(2, 2), 0.0f});
  rendererValues.SetVector(ids[kCameraPosition], {position.x, position.y, position.z, tilt});
  rendererValues.SetVector(ids[kDistance], {cullDistanceSq, 0.0f, 0.0f, 0.0f});
  // The hash is computed last, once all five vectors are in the sheet.
  rendererValues.ComputeHash();
}

// The mesh is drawn with an identity matrix, so its vertices have to be in world space already.
// UpdateRendererValues must have run for this pass, as its sheet is attached here. A batch is
// counted once its renderable exists.
void TreeRenderer::DrawBatch(Mesh* mesh, Camera* camera, int32_t layer) {
  if (mesh == nullptr) return;
  Matrix44 identity;
  identity.SetIdentity();
  const GlobalObjectId material = billboardBatchMaterial != nullptr ? billboardBatchMaterial->GetObjectId() : 0;
  MeshRenderable* drawn = MeshRenderable::CreateWithMeshBounds(identity, mesh, material, layer, 1, 1, 0, camera);
  if (drawn == nullptr) return;
  drawn->SetPropertyOverride(rendererValues);
  ++lastPass.batches;
}

// Writes wind, colour, scale, facing and fade into the own sheet of each near mesh tree's
// drawable. It expects the filtered candidate list and a non-null database and instance set, which
// Render has checked.
void TreeRenderer::WriteMeshTreeValues(const TreePassDistances& distances, const Float3& forward, float time,
                                       int32_t layer) {
  const int32_t* ids = PassPropertyIds();
  float tilt = 0.0f;
  float blend = 0.0f;
  if (billboardAtlas != nullptr) billboardAtlas->GetFadeFactors(tilt, blend);
  const TreeDatabase& trees = *placement.database;
  const bool linear = colorSpace == 1;
  for (uint32_t instance : meshCandidates) {
    // The cast turns a negative entry into a huge value, so the one range test below skips
    // instances without a mesh tree entry as well as stale indices.
    const size_t e = static_cast<size_t>(instances->instanceEntry[instance]);
    if (e >= instances->meshTreeEntries.size) continue;
    TreeRenderEntry& entry = instances->meshTreeEntries[e];
    auto* renderable = static_cast<MeshTreeRenderable*>(entry.drawable);
    const PlacedTree& tree = trees.instances[instance];
    const TreeTemplateRenderData& data = trees.prototypeRenderData[static_cast<size_t>(tree.prototype)];
    const float c = ComputeTreeCrossFade(distances, tree.cameraDistanceSq);
    // The prototype's extents are scaled per tree, sideways by the horizontal scale and upwards by
    // the vertical one.
    const AABB box{placement.WorldPosition(tree),
                   {data.boundsExtent.x * tree.horizontalScale, data.boundsExtent.y * tree.verticalScale,
                    data.boundsExtent.z * tree.horizontalScale}};
    float wind[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Matrix44 windMatrix;
    // The bend is multiplied by the cross-fade factor, so a tree with factor 0 does not bend.
    ComputeTreeWind(box, wind, data.windBend * c, time, windMatrix);
    ShaderVector color{ChannelProduct(tree.color.r, tree.shadeColor.r), ChannelProduct(tree.color.g, tree.shadeColor.g),
                       ChannelProduct(tree.color.b, tree.shadeColor.b), ChannelProduct(tree.color.a, tree.shadeColor.a)};
    // The colour product is formed on the stored bytes and converted afterwards; alpha is not a
    // colour and stays as it is.
    if (linear) {
      color.x = SrgbToLinear(color.x);
      color.y = SrgbToLinear(color.y);
      color.z = SrgbToLinear(color.z);
    }
    ShaderValueSheet* sheet = renderable->GetOwnSheet();
    // A drawable without a sheet skips the values but still gets its opacity state and layer and
    // is counted.
    if (sheet != nullptr) {
      sheet->Reserve(6);
      sheet->SetMatrix(ids[kWindMatrix], windMatrix.m);
      sheet->SetVector(ids[kTreeColor], color);
      // The scale for programs that want it; w 0: the tree's matrix already applies it.
      sheet->SetVector(ids[kTreeScale], {data.scale.x * tree.horizontalScale, data.scale.y * tree.verticalScale,
                                         data.scale.z * tree.horizontalScale, 0.0f});
      // The w component is scaled by the atlas blend, so it is 0 when there is no atlas.
      sheet->SetVector(ids[kFacing], {forward.x, forward.y, forward.z,
                                      data.billboardRadius * tree.horizontalScale * kTreeHalfFactor * blend});
      sheet->SetFloat(ids[kFade], TreeFadeValue(c));
      sheet->SetVector(ids[kWindVector], {wind[0], wind[1], wind[2], wind[3]});
      sheet->ComputeHash();
      renderable->SetSharedPropertySheet(sheet);
    }
    // From kTreeUnitW upwards the cross-fade is complete and the tree is drawn as opaque; below
    // that it is still fading.
    SetFullyOpaque(*renderable, c >= kTreeUnitW);
    entry.layer = layer;
    ++lastPass.meshTrees;
  }
}

// The counts are reset before the early return, so a pass that draws nothing reports zeros and not
// the previous pass's numbers.
void TreeRenderer::Render(const TerrainTreeDrawSettings& settings) {
  lastPass = {};
  if (placement.database == nullptr || instances == nullptr || settings.camera == nullptr) return;
  Camera& camera = *settings.camera;
  // A rebuilt hierarchy means instance indices may have shifted, so the drawables are released and
  // made again before anything looks them up by index.
  if (needsRebuild != 0) {
    instances->ReleaseInstances();
    instances->BuildInstances();
    needsRebuild = 0;
  } else {
    instances->RefreshReferences();
  }
  // Comes after the rebuild so that newly made drawables are covered too.
  instances->SetLodParameters(settings.layer);
  FrustumPlanes frustum;
  ExtractFrustumPlanes(camera.GetWorldToClipMatrix(), frustum);
  // Dropping the candidates keeps AppendCullingInput from offering trees of an earlier pass.
  if (hierarchyRoot == nullptr) {
    meshCandidates.FreeStorage();
    return;
  }
  const TreePassDistances distances =
      DeriveTreePassDistances(settings.cullDistance, settings.meshDistance, settings.fadeWidth);
  // A camera without a transform is treated as standing at the origin and looking along the
  // unrotated forward axis.
  Float3 position{0.0f, 0.0f, 0.0f};
  Float3 forward = kTreeCameraForwardAxis;
  if (const TransformComponent* transform = camera.GetOwner() != nullptr ? GetTransformOfEntity(camera.GetOwner()) : nullptr) {
    position = transform->GetWorldPosition();
    forward = Rotate(transform->GetWorldRotation(), kTreeCameraForwardAxis);
  }
  TreeCullView view;
  view.planes = frustum.planes;
  view.camera = position;
  view.billboardDistanceSq = distances.nearBillboardDistanceSq;
  view.maxDistanceSq = distances.cullDistanceSq;
  // The current colour space setting is passed in on each pass, so a change takes effect here,
  // before the code below reads colorSpace.
  CullMeshTrees(view, GetColorSpaceSetting(), nearBillboards_);

  // The first four lights, into the global values every tree shader reads.
  Float3 directions[kTreeLightCount] = {};
  Float4 colors[kTreeLightCount] = {};
  const size_t lightCount = settings.lights != nullptr && settings.lightCount > 0
                                ? std::min<size_t>(static_cast<size_t>(settings.lightCount), kTreeLightCount)
                                : 0;
  // A null light, or one without render data, keeps its slot with a black colour, so later lights
  // do not move up. Intensity scales r, g and b but not alpha.
  for (size_t i = 0; i < lightCount; ++i) {
    const Light* light = settings.lights[i];
    const TransformComponent* transform =
        light != nullptr && light->GetOwner() != nullptr ? GetTransformOfEntity(light->GetOwner()) : nullptr;
    directions[i] = transform != nullptr ? Rotate(transform->GetWorldRotation(), kTreeLightAxis) : kTreeLightAxis;
    if (light != nullptr && light->GetRenderData() != nullptr) {
      const FloatColor& c = light->GetColor();
      const float intensity = light->GetRenderData()->intensity;
      colors[i] = {c.r * intensity, c.g * intensity, c.b * intensity, c.a};
    }
  }
  Float4 lightDirections[kTreeLightCount];
  Float4 lightColors[kTreeLightCount];
  WriteTreeLightArrays(directions, colors, lightCount, lightDirections, lightColors);
  if (ShaderRenderState* global = GetGlobalShaderRenderState()) {
    const int32_t* ids = PassPropertyIds();
    // The whole array of kTreeLightCount vectors is written whatever the light count, so no values
    // of an earlier pass remain in the unused slots.
    global->globalValues.SetArray(ids[kLightDirections], kSheetVector, lightDirections, sizeof(Float4), kTreeLightCount);
    global->globalValues.SetArray(ids[kLightColors], kSheetVector, lightColors, sizeof(Float4), kTreeLightCount);
  }
  // Has to precede UpdateRendererValues, which reads the atlas's fade factors and camera matrix.
  if (billboardAtlas != nullptr) billboardAtlas->Update(camera);
  UpdateRendererValues(camera, distances.cullDistanceSq);

  for (TreeHierarchyNode* leaf : visibleLeaves) {
    for (size_t i = 0; i < leaf->BatchMeshCount(); ++i) DrawBatch(leaf->GetBatchMesh(i), &camera, settings.layer);
    lastPass.billboards += static_cast<int32_t>(leaf->instanceIndices.size);
  }
  // A list longer than one mesh holds is drawn as several meshes, so that no index wraps.
  for (size_t first = 0, run = 0; first < nearBillboards_.size; first += run) {
    run = std::min<size_t>(nearBillboards_.size - first, kTreeMaxTreesPerBatchMesh);
    const size_t which = first / kTreeMaxTreesPerBatchMesh;
    // A reference to the slot, so a mesh created below is stored there and refilled by later
    // passes.
    Mesh*& mesh = which == 0 ? nearBillboardMesh : moreNearBillboardMeshes_[which - 1];
    if (which > moreNearBillboardMeshes_.size) break;
    if (mesh == nullptr) {
      mesh = CreateBillboardBatchMesh();
      if (mesh == nullptr) break;
      mesh->MarkDynamic();
    }
    if (!FillBatchMesh(*mesh, placement, nearBillboards_.data + first, run, true, colorSpace == 1)) break;
    DrawBatch(mesh, &camera, settings.layer);
    lastPass.billboards += static_cast<int32_t>(run);
    // Adds an empty slot when trees remain and no slot exists for the next run; the next turn
    // creates its mesh. The push may move the array, so the mesh reference must not be used after
    // it.
    if (first + run < nearBillboards_.size && which == moreNearBillboardMeshes_.size &&
        moreNearBillboardMeshes_.PushBack(nullptr) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for another near-billboard mesh");
      break;
    }
  }
  const FrameClock* clock = GetFrameClock();
  const float time = clock != nullptr ? static_cast<float>(clock->GetTimeSinceLevelLoad()) : 0.0f;
  // Must run before WriteMeshTreeValues, which walks the same candidate list.
  FilterMeshCandidates(meshCandidates, instances->instanceEntry, placement.database->instances,
                       distances.nearBillboardDistanceSq);
  WriteMeshTreeValues(distances, forward, time, settings.layer);
}

// Used when instances were removed or a leaf could not take a new tree. The candidates are cleared
// because they hold indices from before the change; the drawables wait for the next Render, which
// sees needsRebuild.
void TreeRenderer::RebuildHierarchy() {
  // The old nodes take their batch meshes with them; no list may keep pointing at them.
  visibleLeaves.Clear();
  delete hierarchyRoot;
  hierarchyRoot = placement.database != nullptr ? TreeHierarchy::Build(placement, kTreeLeafSize) : nullptr;
  visibleLeaves.Clear();
  meshCandidates.Clear();
  needsRebuild = 1;
  ++rebuilds;
}

void TreeRenderer::OnMeshTreeAdded() {
  // The short circuit means a successful insert changes neither needsRebuild nor the rebuild
  // count.
  if (hierarchyRoot != nullptr && TreeHierarchy::InsertInstance(*hierarchyRoot, placement, kTreeLeafSize)) return;
  RebuildHierarchy();
}

// Walks the visible leaves alone, which suffices because CullMeshTrees destroys the batch of a
// leaf that drops out of view. State 0 marks a leaf without a batch.
void TreeRenderer::ReleaseBillboardBatches() {
  for (TreeHierarchyNode* leaf : visibleLeaves) {
    if (leaf->batchState == 0) continue;
    leaf->DestroyBatchMesh();
    leaf->batchState = 0;
  }
  visibleLeaves.Clear();
  if (nearBillboardMesh != nullptr) DestroyObjectNow(nearBillboardMesh);
  nearBillboardMesh = nullptr;
  for (Mesh* mesh : moreNearBillboardMeshes_) {
    if (mesh != nullptr) DestroyObjectNow(mesh);
  }
  moreNearBillboardMeshes_.Clear();
}

// Called back by the hierarchy walk in CullMeshTrees. The batch is prepared in the current
// colorSpace, so that member must be up to date before the walk starts.
void TreeRenderer::AddVisibleLeaf(TreeHierarchyNode& leaf) {
  PrepareLeafBatch(leaf, placement, colorSpace == 1);
  if (visibleLeaves.PushBack(&leaf) == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory to list a visible tree leaf");
}

void TreeRenderer::AddMeshCandidate(uint32_t instance) {
  if (meshCandidates.PushBack(instance) == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory to list a near tree");
}

// nearList_ is set just for the duration of the walk in CullMeshTrees; a call at another time does
// nothing.
void TreeRenderer::AddNearBillboard(uint32_t instance) {
  if (nearList_ != nullptr && nearList_->PushBack(instance) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to list a near billboard");
  }
}

void TreeRenderer::CullMeshTrees(const TreeCullView& view, int32_t colorSpaceSetting,
                                 DynamicArray<uint32_t>& nearBillboards) {
  nearBillboards.Clear();
  if (hierarchyRoot == nullptr) {
    meshCandidates.FreeStorage();
    return;
  }
  // Batch colours depend on the colour space, so batches made in the old one are dropped before
  // the walk prepares new ones.
  if (colorSpaceSetting != colorSpace) {
    colorSpace = colorSpaceSetting;
    ReleaseBillboardBatches();
  }
  // Marks each batch as unconfirmed. A leaf still at -1 after the walk was not seen in this pass,
  // and its mesh is destroyed below.
  for (TreeHierarchyNode* leaf : visibleLeaves) {
    if (leaf->batchState == 1) leaf->batchState = -1;
  }
  // The last pass's leaves are kept aside: those not seen again lose their batch below.
  std::swap(previousLeaves_, visibleLeaves);
  visibleLeaves.Clear();
  meshCandidates.Clear();
  nearList_ = &nearBillboards;
  TreeHierarchy::CullNode(hierarchyRoot, placement, view, *this);
  nearList_ = nullptr;
  for (TreeHierarchyNode* leaf : previousLeaves_) {
    if (leaf->batchState != -1) continue;
    leaf->DestroyBatchMesh();
    leaf->batchState = 0;
  }
  previousLeaves_.Clear();
  const DynamicArray<PlacedTree>& instances = placement.database->instances;
  // Far to near, so that nearer billboards are drawn over farther ones: squared distances 100,
  // 900, 400 become 900, 400, 100. The sort is stable, so trees at equal distance keep the order
  // the walk found them in.
  std::stable_sort(nearBillboards.begin(), nearBillboards.end(), [&instances](uint32_t a, uint32_t b) {
    return instances[a].cameraDistanceSq > instances[b].cameraDistanceSq;
  });
}
