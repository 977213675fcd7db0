/*
 * Turns a tree prefab into the flat record that trees are placed and drawn from. Prepare looks up
 * the prefab's components, takes the detail-level path when there is a group and the mesh path
 * otherwise, and sets the kind, which stays at none after a refusal. The mesh path also makes two
 * copies per material slot, one for the mesh and one for the billboard. The record holds object
 * ids rather than pointers, so they are resolved again at use. Copying a record copies the ids,
 * not the materials, and the destructor frees only the arrays; DestroyTreeTemplateMaterials
 * destroys the material copies.
 */
#include "terrain/rendering/tree_template_render_data.h"

#include <algorithm>
#include <cmath>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/data/tree_database.h"

namespace {

constexpr MemoryTag kTreeTemplateArrayTag = 68;
constexpr uint32_t kTreeOwnObjectBits = 61;
constexpr uint32_t kTreePrefabReportFlags = 512;
// The billboard shader turns the mesh to face the atlas camera itself: its own matrix stays plain.
constexpr float kTreeBillboardMatrixValue[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// These values index both kNames and the ids the cache returns, so the enum and the name list must
// keep the same order.
enum TreePropertyIndex { kColorProperty, kFactorSourceProperty, kFactorProperty, kMatrixProperty };

const int32_t* TreePropertyIds() {
  // The cache is per thread, so threads asking for the ids at the same time do not share its
  // state.
  static thread_local PropertyIdCache<4> cache;
  static constexpr const char* kNames[4] = {kTreeBillboardColorPropertyName, kTreeBillboardFactorSourcePropertyName,
                                            kTreeBillboardFactorPropertyName, kTreeBillboardMatrixPropertyName};
  return cache.Get(kNames);
}

// Callers pass the fixed line constants of the header instead of __LINE__, so a report keeps its
// line number when the code around it moves.
void ReportForPrefab(int32_t line, const Entity& prefab, const char* what) {
  ReportFormatted(kTreePrefabReportFlags, __FILE__, line, static_cast<int32_t>(prefab.GetObjectId()),
                  "The tree prototype '%s' %s", prefab.GetName(), what);
}

// Takes the id by reference and clears it even when the object is already gone, so a second call
// on the same slot does nothing.
void DestroyCopy(GlobalObjectId& id) {
  if (id == 0) return;
  Object* object = ResolveObjectReference(&id);
  if (object != nullptr) DestroyObjectNow(object);
  id = 0;
}


// Terrain assets finish loading before the components of the same load: a prefab loaded beside
// the terrain has not yet handed its holder's mesh to its renderer, whose bounds the group's are.
void HandHolderMeshToRenderer(MeshRenderComponent& renderer) {
  Entity* owner = renderer.GetOwner();
  auto* holder =
      owner != nullptr ? static_cast<MeshHolder*>(FindComponentOfType(owner, &MeshHolder::typeInfo)) : nullptr;
  // The mesh is handed over only when the renderer names a different one, so a renderer already in
  // step is left untouched.
  if (holder != nullptr && holder->GetMeshInstance() != nullptr &&
      renderer.GetMeshReference() != holder->GetMeshInstance()->GetObjectId()) {
    holder->SyncRenderer();
  }
}

}  // namespace

TreeTemplateRenderData::TreeTemplateRenderData()
    : prefabId(0),
      kind(kTreeTemplateNone),
      lodGroupId(0),
      impostorRendererId(0),
      meshId(0),
      boundsCenter{0.0f, 0.0f, 0.0f},
      boundsExtent{0.0f, 0.0f, 0.0f},
      scale(kTreeUnitScale),
      billboardHalfHeight(kTreeDefaultBillboardValue),
      billboardTop(kTreeDefaultBillboardValue),
      billboardRadius(kTreeDefaultBillboardValue),
      billboardAspect(kTreeDefaultBillboardValue),
      windBend(0.0f) {
  // The tags are set here because the constructor list leaves the arrays at their defaults; the
  // copy constructor gets them by delegating to this one.
  materialFactors.tag = meshMaterials.tag = materialColors.tag = billboardMaterials.tag = kTreeTemplateArrayTag;
}

// Delegates first so that the assignment works on tagged, empty arrays instead of uninitialised
// members.
TreeTemplateRenderData::TreeTemplateRenderData(const TreeTemplateRenderData& other) : TreeTemplateRenderData() {
  *this = other;
}

void TreeTemplateRenderData::CopyArraysFrom(const TreeTemplateRenderData& other) {
  auto copy = [](auto& to, const auto& from) {
    // Dropping the old size first means that no old elements count as content while the array is
    // resized. Each array is copied on its own: if one cannot get memory it ends up empty and the
    // others are still copied.
    to.size = 0;
    if (!ResizeArrayElements(to, from.size, kTreeTemplateArrayTag)) {
      ENGINE_ERROR("No memory to copy %zu tree prototype entries; the copy stays empty", from.size);
      to.size = 0;
      return;
    }
    std::copy(from.begin(), from.end(), to.begin());
  };
  copy(materialFactors, other.materialFactors);
  copy(meshMaterials, other.meshMaterials);
  copy(materialColors, other.materialColors);
  copy(billboardMaterials, other.billboardMaterials);
}

TreeTemplateRenderData& TreeTemplateRenderData::operator=(const TreeTemplateRenderData& other) {
  // Without this check a self-assignment would empty its own arrays, because the copy sets the
  // target's size to zero before it reads the source.
  if (this == &other) return *this;
  prefabId = other.prefabId;
  kind = other.kind;
  lodGroupId = other.lodGroupId;
  impostorRendererId = other.impostorRendererId;
  meshId = other.meshId;
  boundsCenter = other.boundsCenter;
  boundsExtent = other.boundsExtent;
  scale = other.scale;
  billboardHalfHeight = other.billboardHalfHeight;
  billboardTop = other.billboardTop;
  billboardRadius = other.billboardRadius;
  billboardAspect = other.billboardAspect;
  windBend = other.windBend;
  CopyArraysFrom(other);
  return *this;
}

TreeTemplateRenderData::~TreeTemplateRenderData() {
  billboardMaterials.FreeStorage();
  materialColors.FreeStorage();
  meshMaterials.FreeStorage();
  materialFactors.FreeStorage();
}

// Checks the shared material references without creating anything. A single empty or unresolvable
// slot refuses the whole renderer, and Prepare then returns with the kind still at none.
bool TreeTemplateRenderData::ValidateRendererMaterials(const Renderer& renderer, const Entity& prefab) const {
  const int32_t count = renderer.GetMaterialCount();
  if (count == 0) {
    ReportForPrefab(kTreeReportLineNoMaterials, prefab, "has a renderer without materials");
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    // A local copy of the id, because resolving takes its address.
    GlobalObjectId id = renderer.GetMaterialReference(i);
    if (id == 0 || ResolveObjectReference(&id) == nullptr) {
      ReportForPrefab(kTreeReportLineBadMaterial, prefab, "has an empty or missing material");
      return false;
    }
  }
  return true;
}

// Fills slot index of the four parallel material arrays, which Prepare must have sized beforehand.
// Colour and factor are kept in the record as well as written to the billboard copy. False means
// the slot has no usable billboard material; Prepare reports that and goes on with the next slot.
bool TreeTemplateRenderData::PrepareBillboardMaterial(size_t index, Material& source) {
  const int32_t* ids = TreePropertyIds();
  if (source.HasProperty(ids[kColorProperty])) {
    const ShaderVector colour = source.GetVector(ids[kColorProperty]);
    materialColors[index] = {colour.x, colour.y, colour.z, colour.w};
  } else {
    materialColors[index] = {kTreeDefaultColorComponent, kTreeDefaultColorComponent, kTreeDefaultColorComponent,
                             kTreeDefaultColorComponent};
  }
  // The factor is the reciprocal of the source value, so a source of 0.5 gives 1 / 0.5 = 2. A
  // material without that property keeps the factor 1.
  materialFactors[index] = kTreeFactorNumerator;
  if (source.HasProperty(ids[kFactorSourceProperty])) {
    materialFactors[index] = kTreeFactorNumerator / source.GetFloat(ids[kFactorSourceProperty]);
  }
  // Copies already named by this slot are destroyed before their ids are overwritten, since the
  // record would otherwise lose its only handle on them.
  DestroyCopy(meshMaterials[index]);
  DestroyCopy(billboardMaterials[index]);
  Material* meshCopy = Material::CreateCopy(source, kTreeOwnObjectBits);
  Material* billboard = Material::CreateCopy(source, kTreeOwnObjectBits);
  meshMaterials[index] = meshCopy != nullptr ? meshCopy->GetObjectId() : 0;
  billboardMaterials[index] = billboard != nullptr ? billboard->GetObjectId() : 0;
  if (billboard == nullptr) return false;
  Shader* billboardShader = FindShaderDependency(billboard->GetShaderOrDefault(), kTreeBillboardShaderDependencyName);
  // Both copies are already stored in their slots at this point, so DestroyTreeTemplateMaterials
  // still finds them after this early return.
  if (billboardShader == nullptr) return false;
  billboard->SetShader(billboardShader);
  const Float4& colour = materialColors[index];
  billboard->SetVector(ids[kColorProperty], ShaderVector{colour.x, colour.y, colour.z, colour.w});
  billboard->SetFloat(ids[kFactorProperty], materialFactors[index]);
  billboard->SetMatrix(ids[kMatrixProperty], kTreeBillboardMatrixValue);
  return true;
}

// The kind is reset first and set again only on the two successful paths, so each early return
// leaves a record whose trees are not drawn. The other fields may be partly filled by then, so
// check the kind before reading them.
void TreeTemplateRenderData::Prepare(Entity& prefab, float prototypeWindBend, bool useUnitPrototypeScale) {
  kind = kTreeTemplateNone;
  prefabId = prefab.GetObjectId();
  auto* holder = static_cast<MeshHolder*>(FindComponentOfType(&prefab, &MeshHolder::typeInfo));
  auto* renderer = static_cast<Renderer*>(FindComponentOfType(&prefab, &Renderer::typeInfo));
  auto* group = static_cast<DetailLevelGroup*>(FindComponentOfType(&prefab, &DetailLevelGroup::typeInfo));
  // A group wins over a mesh holder on the same prefab. Every level entry is checked before any
  // group data is stored, and one bad entry refuses the prefab.
  if (group != nullptr) {
    const int32_t levelCount = group->GetLevelCount();
    GlobalObjectId impostor = 0;
    for (int32_t level = 0; level < levelCount; ++level) {
      const DetailLevel& entries = group->GetLevel(level);
      for (GlobalObjectId id : entries.renderers) {
        Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
        if (object != nullptr && IsA(object, &MeshRenderComponent::typeInfo)) {
          if (!ValidateRendererMaterials(*static_cast<Renderer*>(object), prefab)) return;
          // This has to happen for the mesh renderers before the group computes its bounds further
          // down, because those bounds come from the renderers' meshes.
          HandHolderMeshToRenderer(*static_cast<MeshRenderComponent*>(object));
          continue;
        }
        if (object == nullptr || !IsA(object, &ImpostorRenderer::typeInfo)) {
          ReportForPrefab(kTreeReportLineBadLevelRenderer, prefab, "has a detail level entry that is no usable renderer");
          return;
        }
        // An impostor is accepted only in the last level: with three levels it must be in level 2,
        // and one in level 0 or 1 refuses the prefab. If the last level holds several, the last
        // one found is kept.
        if (level != levelCount - 1) {
          ReportForPrefab(kTreeReportLineEarlyImpostor, prefab, "has an impostor before its last detail level");
          return;
        }
        impostor = id;
      }
    }
    AABB box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    if (!group->ComputeLocalBoundsFromMeshes(&box)) {
      ReportForPrefab(kTreeReportLineEmptyBounds, prefab, "has detail levels without bounds");
      return;
    }
    impostorRendererId = impostor;
    boundsCenter = box.center;
    boundsExtent = box.extent;
    kind = kTreeTemplateLodGroup;
    lodGroupId = group->GetObjectId();
  } else if (holder != nullptr && holder->GetMeshInstance() != nullptr && renderer != nullptr) {
    if (!ValidateRendererMaterials(*renderer, prefab)) return;
    Mesh* mesh = holder->GetMeshInstance();
    kind = kTreeTemplateMesh;
    meshId = mesh->GetObjectId();
    const size_t count = static_cast<size_t>(renderer->GetMaterialCount());
    // The four arrays are parallel, one element per material slot. If any of them cannot be sized,
    // all are emptied and the kind goes back to none, so that no loop over one of them indexes
    // past another.
    if (!ResizeArrayElements(materialFactors, count, kTreeTemplateArrayTag) ||
        !ResizeArrayElements(meshMaterials, count, kTreeTemplateArrayTag) ||
        !ResizeArrayElements(materialColors, count, kTreeTemplateArrayTag) ||
        !ResizeArrayElements(billboardMaterials, count, kTreeTemplateArrayTag)) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(prefabId),
                      "No memory for the materials of the tree prototype '%s'", prefab.GetName());
      materialFactors.size = meshMaterials.size = materialColors.size = billboardMaterials.size = 0;
      kind = kTreeTemplateNone;
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      // The shared material, never the renderer's own instance of it (which would be one more copy).
      GlobalObjectId id = renderer->GetMaterialReference(static_cast<int32_t>(i));
      Object* object = ResolveObjectReference(&id);
      Material* material = object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
      // A failure here does not change the kind: the tree stays a mesh tree and the remaining
      // slots are still prepared.
      if (material == nullptr || !PrepareBillboardMaterial(i, *material)) {
        ReportForPrefab(kTreeReportLineNoBillboardShader, prefab, "has a material without a billboard shader");
      }
    }
    const AABB& bounds = mesh->GetLocalBounds();
    boundsCenter = bounds.center;
    boundsExtent = bounds.extent;
    const Float3& c = bounds.center;
    const Float3& e = bounds.extent;
    // The radius is the farthest reach of the box from the prefab's own vertical axis, not from
    // the box centre, so an off-centre crown counts in full. With centre (1, 5, 0) and extent (2,
    // 5, 1), the half height is 5, the top 10, the radius max(3, 1, 1, 1) * 1.05 = 3.15 and the
    // aspect 3.15 / 5 = 0.63. These sizes stay unscaled; FillBatchMesh multiplies in the prototype
    // scale itself.
    billboardHalfHeight = e.y * kTreeBillboardHeightFactor;
    billboardTop = c.y + e.y;
    billboardRadius = std::max({std::fabs(c.x + e.x), std::fabs(c.x - e.x), std::fabs(c.z + e.z), std::fabs(c.z - e.z)}) *
                      kTreeBillboardRadiusFactor;
    billboardAspect = billboardRadius / billboardHalfHeight;
    windBend = prototypeWindBend;
  } else {
    ReportForPrefab(kTreeReportLineUnusablePrefab, prefab, "is neither a mesh with a renderer nor a detail-level group");
    return;
  }
  // Both paths meet here. The scale stays at one when the caller asks for unit scale or the prefab
  // has no transform.
  scale = kTreeUnitScale;
  if (!useUnitPrototypeScale) {
    auto* transform = static_cast<TransformComponent*>(GetEntityTransform(&prefab));
    if (transform != nullptr) scale = transform->GetWorldScaleDiagonal();
  }
  // The stored bounds include the prototype scale, so TreePlacement::WorldBox applies only the
  // placed tree's own scale. Multiplying by the prototype scale there too would count it twice.
  boundsCenter = {boundsCenter.x * scale.x, boundsCenter.y * scale.y, boundsCenter.z * scale.z};
  boundsExtent = {boundsExtent.x * scale.x, boundsExtent.y * scale.y, boundsExtent.z * scale.z};
}

// Same translation and scale as ComputeInstanceMatrix, but without the turn for any kind of tree;
// the two should change together.
void TreeTemplateRenderData::ComputeUnrotatedMatrix(Matrix44& out, const Float3& worldPosition,
                                                    const PlacedTree& instance) const {
  out.SetTRS(worldPosition, kQuatIdentity,
             {instance.horizontalScale * scale.x, instance.verticalScale * scale.y, instance.horizontalScale * scale.z});
}

void TreeTemplateRenderData::ComputeInstanceMatrix(Matrix44& out, const Float3& worldPosition,
                                                   const PlacedTree& instance) const {
  Quat rotation = kQuatIdentity;
  if (kind == kTreeTemplateLodGroup) {
    // A quaternion about an axis takes the sine and cosine of half the angle. A turn of 1.5708
    // gives h = 0.7854 and the rotation (0, 0.7071, 0, 0.7071).
    const float h = instance.rotation * kTreeHalfAngleFactor;
    const float s = std::sin(h);
    rotation = {kTreeRotationAxis.x * s, kTreeRotationAxis.y * s, kTreeRotationAxis.z * s, std::cos(h)};
  }
  out.SetTRS(worldPosition, rotation,
             {instance.horizontalScale * scale.x, instance.verticalScale * scale.y, instance.horizontalScale * scale.z});
}

// Searches the levels from 0 upwards. If the first vegetation component of level 0 names no source
// and that of level 1 names one, level 1's is returned. Ids that no longer resolve are skipped, so
// it can be called after the prefab's objects are gone.
GlobalObjectId TreeTemplateRenderData::FindVegetationSource() const {
  if (kind != kTreeTemplateLodGroup) return 0;
  GlobalObjectId groupId = lodGroupId;
  Object* object = groupId != 0 ? ResolveObjectReference(&groupId) : nullptr;
  if (object == nullptr || !IsA(object, &DetailLevelGroup::typeInfo)) return 0;
  auto* group = static_cast<DetailLevelGroup*>(object);
  for (int32_t level = 0; level < group->GetLevelCount(); ++level) {
    for (GlobalObjectId id : group->GetLevel(level).renderers) {
      Object* entry = id != 0 ? ResolveObjectReference(&id) : nullptr;
      Entity* entity = entry != nullptr ? GetEntityOfObject(entry) : nullptr;
      if (entity == nullptr) continue;
      auto* vegetation = static_cast<VegetationComponent*>(FindComponentOfType(entity, &VegetationComponent::typeInfo));
      if (vegetation == nullptr) continue;
      if (vegetation->responseSource != 0) return vegetation->responseSource;
      break;  // this level names none: the next one may
    }
  }
  return 0;
}

// Works on the half-open range from first to last. The arrays keep their sizes and hold zero ids
// afterwards, so running it twice over the same records is harmless.
void DestroyTreeTemplateMaterials(TreeTemplateRenderData* first, TreeTemplateRenderData* last) {
  for (; first != last; ++first) {
    for (GlobalObjectId& id : first->billboardMaterials) DestroyCopy(id);
    for (GlobalObjectId& id : first->meshMaterials) DestroyCopy(id);
  }
}
