/*
 * Keeps a box, a grid and two alternating 3D textures for each active probe group, and samples the
 * light probes into them. Groups register with the manager when they become active. Its Update
 * takes each one through bounds, resolution, textures and sampling, in that order because each
 * step reads what the one before it stored, and then writes one binding per group. The dirty flag
 * joins the parts: a changed box, a changed grid or a lighting data event sets it, and only a
 * successful sampling in Update clears it.
 */
#include "render/lighting/probes/probe_group.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/cube_probe_constants.h"
#include "render/lighting/probes/probe_volume.h"
#include "render/pipeline/loop/realtime_lightmap_records.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture3d.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ProbeGroup::typeInfo;

namespace {

constexpr MemoryTag kMemoryTagProbeGroups = 68;
constexpr MemoryTag kMemoryTagProbeBindings = 52;
constexpr float kDensityFloor = 0.0f;
constexpr float kMinRendererExtent = 1e-6f;
constexpr int32_t kTextureFormatHalfVolume = 20;
// An unset custom box; an inverted box with these corners is empty.
constexpr float kUnsetExtent = kDefaultExtent.x;
constexpr Float3 kUnsetSize = kDefaultExtent;

ProbeGroupManager* gManager = nullptr;

// Null when the component has no owner or the owner has no transform; the callers handle both as a
// group without a transform.
TransformComponent* TransformOf(const Component& component) {
  Entity* entity = component.GetOwner();
  Component* transform = entity != nullptr ? FindComponentOfType(entity, &TransformComponent::typeInfo) : nullptr;
  return static_cast<TransformComponent*>(transform);
}

// Starts inverted, so the first Add sets both corners. The x axis alone tells whether the box is
// empty, since Add widens all three axes together. std::fmin and std::fmax drop a NaN operand, so
// a NaN coordinate leaves the box as it was.
struct BoxBuilder {
  Float3 min{kUnsetExtent, kUnsetExtent, kUnsetExtent};
  Float3 max{-kUnsetExtent, -kUnsetExtent, -kUnsetExtent};
  bool Empty() const { return min.x > max.x; }
  void Add(const Float3& p) {
    min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
    max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
  }
};

// A node's qualifying renderers, then its children; a node whose visit ends with the box still
// empty makes it the unit box around the node.
void AddHierarchyBounds(TransformComponent* node, bool local, const Matrix44& worldToLocal, BoxBuilder& box) {
  Entity* entity = node->GetOwner();
  if (entity != nullptr && entity->IsActiveInHierarchyUncached()) {
    for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
      Component* component = entity->GetComponentAt(i);
      if (!IsA(component, &Renderer::typeInfo)) continue;
      Renderer* renderer = static_cast<Renderer*>(component);
      if (renderer->GetLightProbeMode() != kLightProbeModeVolume) continue;
      const AABB& bounds = renderer->block.worldBounds;
      // Compares the squared length, so a renderer whose extent vector is no longer than 0.001 is
      // skipped.
      if (Dot(bounds.extent, bounds.extent) <= kMinRendererExtent) continue;
      Float3 corners[8];
      bounds.GetCorners(corners);
      // All eight corners are transformed, not just two, because under a rotation any of them can
      // become the outermost one in local space.
      for (const Float3& corner : corners) box.Add(local ? worldToLocal.MultiplyPoint3(corner) : corner);
    }
  }
  for (size_t i = 0; i < node->GetChildCount(); ++i) AddHierarchyBounds(node->GetChild(i), local, worldToLocal, box);
  // Tested after the children, on the way back up. In a hierarchy without a qualifying renderer it
  // is therefore the first leaf reached, not the group's own node, that supplies the unit box.
  if (box.Empty()) {
    const Float3 p = local ? worldToLocal.MultiplyPoint3(node->GetWorldPosition()) : node->GetWorldPosition();
    box.Add(p - Float3{0.5f, 0.5f, 0.5f});
    box.Add(p + Float3{0.5f, 0.5f, 0.5f});
  }
}

bool SameBox(const AABB& a, const AABB& b) {
  return a.center.x == b.center.x && a.center.y == b.center.y && a.center.z == b.center.z &&
         a.extent.x == b.extent.x && a.extent.y == b.extent.y && a.extent.z == b.extent.z;
}

// Null for id 0, for an id that resolves to nothing and for an object of another type, so callers
// can treat all three as a missing texture.
Texture3D* ResolveVolume(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &Texture3D::typeInfo) ? static_cast<Texture3D*>(object) : nullptr;
}

int MarkDirtyOnProbeChange() {
  if (gManager != nullptr) gManager->MarkAutomaticGroupsDirty();
  return 0;
}

}  // namespace

ProbeGroup::ProbeGroup(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), customSize(kUnsetSize), customCentre{0.0f, 0.0f, 0.0f} {}

Object* ProbeGroup::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ProbeGroup), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ProbeGroup(memoryTag, creationMode) : nullptr;
}

bool DefineProbeGroupClass() {
  return DefineCoreClass(kClassIdProbeGroup, {&ProbeGroup::typeInfo, &ProbeGroup::Create,
                                              static_cast<int32_t>(sizeof(ProbeGroup)), nullptr, nullptr, nullptr});
}

void UndefineProbeGroupClass() { UndefineCoreClass(kClassIdProbeGroup); }

void ProbeGroup::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  boundingMode = kProbeGroupBoundsLocal;
  resolutionMode = 0;
  refreshMode = 0;
  customCounts[0] = customCounts[1] = customCounts[2] = 2;
  density = kProbeGroupDefaultDensity;
  customSize = kUnsetSize;
  customCentre = {0.0f, 0.0f, 0.0f};
  samplePlacement = 0;
}

void ProbeGroup::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  for (uint32_t& count : customCounts) count = static_cast<uint32_t>(ClampProbeGroupCustomCount(count));
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends up
  // at the minimum density.
  if (!(density > kDensityFloor)) density = kProbeGroupMinDensity;
  if (density > kProbeGroupMaxDensity) density = kProbeGroupMaxDensity;
  // Switching to custom mode without a box fits one at once; customSize.x alone marks it as unset.
  if (boundingMode == kProbeGroupBoundsCustom && customSize.x == kUnsetExtent) UpdateBounds();
}

// Leaves the manager's list first, so that no later Update reaches a group whose textures are
// gone. A group already taken out by BecameInactive is simply not found.
void ProbeGroup::CleanupBeforeDestroy() {
  if (gManager != nullptr) gManager->Unregister(this);
  ReleaseTextures();
  EnableableComponent::CleanupBeforeDestroy();
}

void ProbeGroup::BecameActive() {
  if (gManager != nullptr) gManager->Register(this);
}

void ProbeGroup::BecameInactive() {
  if (gManager != nullptr) gManager->Unregister(this);
}

void ProbeGroup::ReleaseTextures() {
  for (GlobalObjectId& id : textures) {
    if (Texture3D* texture = ResolveVolume(id)) DestroyObjectNow(texture);
    id = 0;
  }
}

// Returns false, with the identity, when the box is already in world space or there is no
// transform. In custom mode volume space is local space moved to customCentre, which is why
// localBox is then centred on the origin.
bool ProbeGroup::GetVolumeToWorldMatrix(Matrix44* out) const {
  TransformComponent* transform = TransformOf(*this);
  if (boundingMode == kProbeGroupBoundsWorld || transform == nullptr) {
    out->SetIdentity();
    return false;
  }
  *out = transform->GetLocalToWorldMatrix();
  if (boundingMode == kProbeGroupBoundsCustom) out->Translate(customCentre);
  return true;
}

// Takes a world point to local space and then back by customCentre: with the centre at (2,0,0),
// local (3,0,0) becomes (1,0,0). World mode is not singled out here; FillBinding marks it with
// followsTransform 0.
void ProbeGroup::GetWorldToVolumeMatrix(Matrix44* out) const {
  TransformComponent* transform = TransformOf(*this);
  if (transform == nullptr) {
    out->SetIdentity();
    return;
  }
  *out = transform->GetWorldToLocalMatrix();
  if (boundingMode == kProbeGroupBoundsCustom) {
    Matrix44 back;
    back.SetTranslate(-customCentre);
    Matrix44 product;
    MultiplyMatrices44(back, *out, product);
    *out = product;
  }
}

void ProbeGroup::UpdateBounds() {
  TransformComponent* transform = TransformOf(*this);
  auto hierarchyBox = [&](bool local) {
    BoxBuilder box;
    if (transform != nullptr) AddHierarchyBounds(transform, local, transform->GetWorldToLocalMatrix(), box);
    // Covers a group without a transform, which has no hierarchy to walk.
    if (box.Empty()) {
      box.Add({-0.5f, -0.5f, -0.5f});
      box.Add({0.5f, 0.5f, 0.5f});
    }
    return box;
  };
  // Happens once, since customSize.x then no longer holds the unset value. A hierarchy box from
  // (-1,0,-1) to (3,2,1) gives size (4,2,2) and centre (1,1,0), and localBox below gets the extent
  // (2,1,1).
  if (boundingMode == kProbeGroupBoundsCustom && customSize.x == kUnsetExtent) {
    const BoxBuilder box = hierarchyBox(true);
    customSize = box.max - box.min;
    customCentre = (box.max + box.min) * 0.5f;
  }
  if (boundingMode == kProbeGroupBoundsCustom) {
    localBox = {{0.0f, 0.0f, 0.0f}, customSize * 0.5f};
  } else {
    const BoxBuilder box = hierarchyBox(boundingMode == kProbeGroupBoundsLocal);
    localBox = {(box.max + box.min) * 0.5f, (box.max - box.min) * 0.5f};
  }
  Matrix44 toWorld;
  GetVolumeToWorldMatrix(&toWorld);
  const AABB world = boundingMode == kProbeGroupBoundsWorld ? localBox : TransformAABB(localBox, toWorld);
  // Compares world boxes, so moving the transform counts as a change even if the local box is the
  // same. It has to come before worldBounds is overwritten.
  if (refreshMode == 0 && !SameBox(world, worldBounds)) dirty = 1;
  worldBounds = world;
}

// Reads localBox, so UpdateBounds has to run first. Outside world mode the box is measured in
// local units and is scaled to get the lengths the density applies to; fabs keeps a mirrored axis
// positive.
void ProbeGroup::UpdateResolution() {
  Float3 size = localBox.extent * 2.0f;
  TransformComponent* transform = TransformOf(*this);
  if (boundingMode != kProbeGroupBoundsWorld && transform != nullptr) {
    const Float3 scale = transform->GetLocalScale();
    size = {size.x * std::fabs(scale.x), size.y * std::fabs(scale.y), size.z * std::fabs(scale.z)};
  }
  const float sizes[3] = {size.x, size.y, size.z};
  for (int axis = 0; axis < 3; ++axis) {
    const int32_t count = resolutionMode != 0 ? ClampProbeGroupCustomCount(customCounts[axis])
                                              : ProbeGroupAutomaticCount(sizes[axis], density);
    // Only refresh mode 0 reacts to a new count; mode 1 is sampled at each supported Update
    // anyway.
    if (refreshMode == 0 && count != counts[axis]) dirty = 1;
    counts[axis] = count;
  }
}

AABB ProbeGroup::GetSamplingBox() const {
  AABB box = localBox;
  // Widens the box so that the centres of its n cells span exactly localBox. With extent 3 and 4
  // cells the extent becomes 4, the cells are 2 long and their centres lie at -3, -1, 1 and 3. An
  // axis with one cell is left alone, as n - 1 would be zero.
  if (samplePlacement == 0) {
    float* extent = &box.extent.x;
    for (int axis = 0; axis < 3; ++axis) {
      if (counts[axis] > 1) extent[axis] *= static_cast<float>(counts[axis]) / static_cast<float>(counts[axis] - 1);
    }
  }
  return box;
}

bool ProbeGroup::EnsureTextures() {
  bool ok = true;
  for (GlobalObjectId& id : textures) {
    Texture3D* texture = ResolveVolume(id);
    // A texture without a texel buffer for the current counts is replaced rather than resized.
    if (texture != nullptr && ProbeVolumeTexels(*texture, counts) == nullptr) {
      DestroyObjectNow(texture);
      texture = nullptr;
    }
    if (texture == nullptr) {
      id = 0;
      texture = static_cast<Texture3D*>(CreateObjectOfType(&Texture3D::typeInfo, 0, kMemoryTagDefault, 0));
      if (texture == nullptr) {
        ok = false;
        continue;
      }
      texture->SetName("Probe Volume");
      if (!InitProbeVolumeTexture(*texture, counts)) {
        DestroyObjectNow(texture);
        ok = false;
        continue;
      }
      // Stored only once the texture is initialised, so a failure leaves id 0 and the next call
      // tries again.
      id = texture->GetObjectId();
    }
  }
  return ok;
}

bool ProbeGroup::SampleProbes(bool format6Supported) {
  // Swaps between 0 and 1, so the texture filled last time is not written to while this one is
  // sampled.
  currentTexture = 1 - currentTexture;
  Texture3D* texture = ResolveVolume(textures[currentTexture]);
  float* texels = texture != nullptr ? ProbeVolumeTexels(*texture, counts) : nullptr;
  if (texels == nullptr) return false;
  EnvironmentRecord environment;
  FillEnvironmentRecord(&environment, GetRenderLoopHooks().GetEnvironmentSources());
  const AABB box = GetSamplingBox();
  Matrix44 toWorld;
  const bool transformed = boundingMode != kProbeGroupBoundsWorld && GetVolumeToWorldMatrix(&toWorld);
  // The grid keeps a pointer to toWorld, which therefore has to live until the sampling returns. A
  // null matrix means the box is already in world space.
  const ProbeVolumeGrid grid{{counts[0], counts[1], counts[2]}, box.center - box.extent, box.extent * 2.0f,
                             transformed ? &toWorld : nullptr};
  if (!SampleProbeVolume(environment, grid, -1, format6Supported, texels)) return false;
  texture->Apply(false);
  return true;
}

void ProbeGroup::FillBinding(ProbeVolumeBinding* out) const {
  const Texture3D* texture = ResolveVolume(textures[currentTexture]);
  // Without a texture the binding still gets complete values: the default 3D texture, a box of the
  // unset size and an identity matrix.
  if (texture == nullptr) {
    *out = ProbeVolumeBinding{GetDefaultTextureIdForDimension(kTextureDimension3D), 1.0f,
                              {{0.0f, 0.0f, 0.0f}, kUnsetSize}, {}, 1};
    out->worldToVolume.SetIdentity();
    return;
  }
  out->textureId = texture->GetUnscaledTextureId();
  out->texelWidth = texture->width > 0 ? 1.0f / static_cast<float>(texture->width) : 1.0f;
  out->samplingBox = GetSamplingBox();
  GetWorldToVolumeMatrix(&out->worldToVolume);
  out->followsTransform = boundingMode == kProbeGroupBoundsWorld ? 0 : 1;
}

// Transfers the settings only. Boxes, counts, texture ids and the dirty flag are left out, as
// Update works them out again.
template <class Archive>
void ProbeGroup::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  archive.Transfer(boundingMode, "boundingMode");
  archive.Transfer(customCounts[0], "countX");
  archive.Transfer(customCounts[1], "countY");
  archive.Transfer(customCounts[2], "countZ");
  archive.Transfer(density, "density");
  TransferFloatWords(&customSize.x, 3, "boxSize", kTypeNameFloat3, archive);
  TransferFloatWords(&customCentre.x, 3, "boxCentre", kTypeNameFloat3, archive);
  archive.Transfer(resolutionMode, "resolutionMode");
  archive.Transfer(samplePlacement, "samplePlacement");
  archive.Transfer(refreshMode, "refreshMode");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ProbeGroup)
ENGINE_INSTANTIATE_TRANSFERS(ProbeGroup);

ProbeGroupManager::ProbeGroupManager() {
  groups_.tag = kMemoryTagProbeGroups;
  bindings_.tag = kMemoryTagProbeBindings;
}

// The groups are not owned and may outlive the manager, so their indices are cleared along with
// the bindings they pointed into.
ProbeGroupManager::~ProbeGroupManager() {
  for (ProbeGroup* group : groups_) group->bindingIndex = -1;
  groups_.FreeStorage();
  bindings_.FreeStorage();
}

bool ProbeGroupManager::Register(ProbeGroup* group) {
  // Registering twice is harmless: a second entry would have the group updated and bound twice.
  for (ProbeGroup* registered : groups_) {
    if (registered == group) return true;
  }
  if (groups_.PushBack(group) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not register a probe group");
    return false;
  }
  return true;
}

void ProbeGroupManager::Unregister(ProbeGroup* group) {
  for (size_t i = 0; i < groups_.size; ++i) {
    if (groups_.data[i] != group) continue;
    // Fills the gap with the last group, so the order changes. Taking A out of A, B, C leaves C,
    // B; until the next Update C keeps index 2, which still matches its place in bindings_.
    groups_.data[i] = groups_.data[groups_.size - 1];
    --groups_.size;
    group->bindingIndex = -1;
    return;
  }
}

void ProbeGroupManager::MarkAutomaticGroupsDirty() {
  for (ProbeGroup* group : groups_) {
    if (group->refreshMode == 0) group->dirty = 1;
  }
}

void ProbeGroupManager::Update() {
  if (groups_.size == 0) return;
  bindings_.size = 0;
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  supported_ = holder != nullptr && holder->HasProbePositions() && IsProbeGroupSupported();
  // Room for one binding per group is reserved up front, because the loop below appends without
  // checking.
  if (!bindings_.ReserveElements(groups_.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu probe group bindings", groups_.size);
    return;
  }
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool format6 = caps != nullptr && caps->textureFormatSupported[kProbeVolumeTextureFormat] != 0;
  for (size_t i = 0; i < groups_.size; ++i) {
    ProbeGroup* group = groups_.data[i];
    // Matches the slot the binding gets below: bindings_ was emptied above and each pass adds
    // exactly one.
    group->bindingIndex = static_cast<int16_t>(i);
    group->UpdateBounds();
    group->UpdateResolution();
    // Mode 1 is sampled each time, the other modes only while dirty. Since dirty starts at 1, a
    // mode other than 0 and 1 is sampled until it succeeds once, and again only if something else
    // sets the flag.
    if (supported_ && (group->refreshMode == 1 || group->dirty != 0)) {
      // A failure keeps dirty set, so the next Update tries again.
      if (group->EnsureTextures() && group->SampleProbes(format6)) group->dirty = 0;
    }
    group->FillBinding(&bindings_.data[bindings_.size++]);
  }
}

ProbeGroupManager* GetProbeGroupManager() { return gManager; }

bool CreateProbeGroupManager() {
  if (gManager != nullptr) return true;
  void* memory = AllocateAligned(sizeof(ProbeGroupManager), 5, 16, __FILE__, __LINE__);
  if (memory == nullptr) return false;
  gManager = new (memory) ProbeGroupManager();
  return AddCallbackOnce(GetEngineEventList(kEventListLightingDataChanged), &MarkDirtyOnProbeChange);
}

void DestroyProbeGroupManager() {
  if (gManager == nullptr) return;
  // The callback goes first, so that an event cannot reach a manager being torn down. The
  // destructor is called by hand because the manager was built with placement new, and the tag 5
  // matches the allocation.
  GetEngineEventList(kEventListLightingDataChanged).Remove(&MarkDirtyOnProbeChange);
  gManager->~ProbeGroupManager();
  FreeTagged(gManager, 5);
  gManager = nullptr;
}

bool IsProbeGroupSupported() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps == nullptr || caps->supports3DTextures == 0 || caps->shaderLevel < 40) return false;
  // Either format will do; Update passes on separately whether the first one is there.
  return caps->textureFormatSupported[kProbeVolumeTextureFormat] != 0 ||
         caps->textureFormatSupported[kTextureFormatHalfVolume] != 0;
}
