/*
 * Feeds wind values into the property sheet of a plant's renderer just before a camera draws it.
 * The pre-draw message reaches OnPreDraw, which either sums zone wind at the renderer's bounds or,
 * when a response source resolves, hands over to RefreshGroupWindValues. There one plant of the
 * detail-level group acts as master: it refreshes once per frame time, and the other members copy
 * or convert its sheet. The installed pool and each component's pool handle are the state that
 * outlives a draw, and ReleaseWindState gives the handle back when the component is deactivated or
 * destroyed.
 */
#include "terrain/components/vegetation_component.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "app/frame_clock.h"
#include "foundation/math/min_max_box.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo VegetationComponent::typeInfo;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The 32-bit object size does not hold on 64 bits; the field order does.
static_assert(offsetof(VegetationComponent, responseSource) < offsetof(VegetationComponent, lastUpdateTime) &&
                  offsetof(VegetationComponent, lastUpdateTime) < offsetof(VegetationComponent, poolHandle) &&
                  offsetof(VegetationComponent, poolHandle) < offsetof(VegetationComponent, windCache),
              "the fields keep their order");
#pragma GCC diagnostic pop

namespace {

// Borrowed, not owned: nothing here deletes the pool, and each use tests for null because it can
// be removed between draws.
VegetationWindPool* gWindPool = nullptr;

Renderer* FindRenderer(const Component& component) {
  Entity* owner = component.GetOwner();
  return owner != nullptr ? static_cast<Renderer*>(FindComponentOfType(owner, &Renderer::typeInfo)) : nullptr;
}

VegetationComponent* FindVegetation(const Entity* entity) {
  return entity != nullptr ? static_cast<VegetationComponent*>(FindComponentOfType(entity, &VegetationComponent::typeInfo))
                           : nullptr;
}

// Compares the type record itself, so a derived type does not match; IsA is used where derived
// types should count too.
bool IsExactly(const Object& object, const TypeInfo& type) { return object.GetTypeInfo() == &type; }

// Without a clock the time stays 0, which still differs from the initial -1, so a master refreshes
// once and then keeps its values.
float CurrentFrameTime() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? static_cast<float>(clock->current.time) : 0.0f;
}

// Material and renderer sheets are keyed by shader property names (the tag names are another set).
int32_t PropertyId(const char* name) { return ShaderPropertyName::IdFromString(name); }

// The wind is on when material 0 resolves and holds the switch at another value than off.
bool WindSwitchedOn(Renderer& renderer) {
  return renderer.GetMaterialCount() >= 1 && MaterialSwitchesWindOn(renderer.GetMaterialInstance(0));
}

// The renderers of the group that lists renderer, in level order (each once per level listing).
template <typename Visit>
void ForEachGroupRenderer(Renderer& renderer, Visit visit) {
  // A renderer outside a detail-level group visits nothing, which is why the callers need a
  // fallback for an empty walk.
  auto* group = dynamic_cast<DetailLevelGroup*>(renderer.GetDetailLevelGroup());
  if (group == nullptr) return;
  for (int32_t level = 0; level < group->GetLevelCount(); ++level) {
    const DetailLevel& entry = group->GetLevel(level);
    for (size_t i = 0; i < entry.renderers.size; ++i) {
      GlobalObjectId id = entry.renderers.data[i];
      Object* object = ResolveObjectReference(&id);
      // Ids that do not resolve or name something other than a renderer are skipped; a visit that
      // returns false ends the whole walk, not just the current level.
      if (object != nullptr && IsA(object, &Renderer::typeInfo) && !visit(*static_cast<Renderer*>(object))) return;
    }
  }
}

// Reads the first four bytes of the sheet without a name lookup, so it relies on the marker being
// the first value of the wind layout.
bool FirstValueIsMarker(const ShaderValueSheet* sheet) {
  if (sheet == nullptr || sheet->values.size < sizeof(float)) return false;
  float first;
  std::memcpy(&first, sheet->values.data, sizeof first);
  return first == kVegetationActiveMarkerValue;
}

// The answer of OnPreDraw is dropped here; a mesh renderer still learns it through windActive.
void HandlePreDraw(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<VegetationComponent*>(static_cast<Component*>(receiver))->OnPreDraw();
}

}  // namespace

bool MaterialSwitchesWindOn(Material* material) {
  if (material == nullptr) return false;
  MaterialValueBlock* block = material->AcquireProperties();
  if (block == nullptr) return false;
  // A negative index means the material lacks the switch, which counts as off. With the switch
  // present, 0 is off and 0.5 is on. The value is read before the block is released, since the
  // block is held just for this lookup.
  const int32_t index = block->sheet.Find(kSheetFloat, PropertyId(kVegetationWindSwitchProperty));
  const bool on = index >= 0 && block->sheet.GetFloatAt(index) != kVegetationWindOffValue;
  block->Release();
  return on;
}

void SetVegetationWindPool(VegetationWindPool* pool) { gWindPool = pool; }
VegetationWindPool* GetVegetationWindPool() { return gWindPool; }

VegetationComponent::VegetationComponent(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode) {}

VegetationComponent::~VegetationComponent() = default;

Object* VegetationComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<VegetationComponent>(memoryTag, creationMode);
}

void VegetationComponent::RegisterMessageHandlers() {
  GetMessageRegistry().RegisterHandler(&typeInfo, RendererWillRenderMessage, &HandlePreDraw, nullptr);
}

void VegetationComponent::Deactivate(int32_t mode) {
  ReleaseWindState();
  Component::Deactivate(mode);
}

void VegetationComponent::CleanupBeforeDestroy() {
  ReleaseWindState();
  Component::CleanupBeforeDestroy();
}

// Can run twice, from Deactivate and then from CleanupBeforeDestroy: the first run zeroes the
// handle, so the second does not release the same pool entry again.
void VegetationComponent::ReleaseWindState() {
  if (Entity* owner = GetOwner()) {
    if (auto* mesh = static_cast<MeshRenderComponent*>(FindComponentOfType(owner, &MeshRenderComponent::typeInfo))) {
      mesh->ReleasePropertyBlock();
      mesh->windActive = 0;
    }
  }
  if (poolHandle != 0 && gWindPool != nullptr) gWindPool->ReleaseInstance(poolHandle);
  // Zeroed even when the pool is already gone; a later refresh then passes 0 and asks the pool for
  // a new entry instead of using an old handle.
  poolHandle = 0;
}

// True comes only from the simulated path. Zone wind is written to the sheet but leaves the result
// false and windActive at 0.
bool VegetationComponent::OnPreDraw() {
  Renderer* renderer = FindRenderer(*this);
  if (renderer == nullptr) return false;
  GlobalObjectId reference = responseSource;
  Object* source = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  bool result = false;
  if (source != nullptr) {
    result = RefreshGroupWindValues(*renderer, *source);
  } else {
    AABB bounds;
    GetCachedBounds(*renderer, bounds);
    const ShaderVector wind = gWindPool != nullptr ? gWindPool->SumPulsedZoneVectors(bounds) : ShaderVector{0, 0, 0, 0};
    ShaderValueSheet* sheet = renderer->MakePropertySheetUnique();
    if (sheet != nullptr) {
      // Emptied before the test below, so a plant that has left all zones does not keep the vector
      // of an earlier draw.
      sheet->Clear(true);
      if (wind.x != 0.0f || wind.y != 0.0f || wind.z != 0.0f || wind.w != 0.0f) {
        Float3 local{wind.x, wind.y, wind.z};
        if (const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr) {
          // Just x, y and z are turned into the plant's local space; w is a weight, not a
          // direction, and passes through unchanged.
          local = transform->RotateDirectionToLocal(local);
        }
        sheet->SetVector(PropertyId(kVegetationZoneWindProperty), ShaderVector{local.x, local.y, local.z, wind.w});
      }
      // Hashed after the last write, so that the hash covers the vector set above.
      sheet->ComputeHash();
    }
  }
  if (IsA(renderer, &MeshRenderComponent::typeInfo)) static_cast<MeshRenderComponent*>(renderer)->windActive = result ? 1 : 0;
  return result;
}

bool VegetationComponent::RefreshGroupWindValues(Renderer& renderer, Object& source) {
  const bool impostor = IsExactly(renderer, ImpostorRenderer::typeInfo);
  if (!WindSwitchedOn(renderer)) {
    // Back to the initial time, so that switching the wind on again refreshes at once, even within
    // the same frame.
    lastUpdateTime = kVegetationInitialUpdateTime;
    renderer.ReleasePropertyBlock();
    return false;
  }
  const GlobalObjectId sourceId = source.GetObjectId();
  // The master: the first mesh renderer of the group whose plant follows the same source.
  VegetationComponent* master = nullptr;
  // The walk goes in level order, so whichever member is drawn first, the group agrees on the same
  // master and shares one pool entry.
  ForEachGroupRenderer(renderer, [&](Renderer& member) {
    if (!IsExactly(member, MeshRenderComponent::typeInfo)) return true;
    VegetationComponent* plant = FindVegetation(member.GetOwner());
    if (plant == nullptr || plant->responseSource != sourceId) return true;
    master = plant;
    return false;
  });
  // Reached without a group, or when no plain mesh renderer in it follows this source; the plant
  // then simulates for itself.
  if (master == nullptr) master = this;
  Renderer* masterRenderer = FindRenderer(*master);
  if (masterRenderer == nullptr) return false;
  const float now = CurrentFrameTime();
  // Exact comparison is intended: the stored time is a copy of the same clock value. With three
  // cameras in one frame, the first draw refreshes and the other two skip to the sharing below.
  if (master->lastUpdateTime != now) {
    constexpr float kHuge = std::numeric_limits<float>::infinity();
    // Starts inside out, so the first box merged sets all six sides. If nothing is merged, the
    // centre would be infinity minus infinity, which is NaN; the merged flag keeps that case away.
    MinMaxBox box{{kHuge, kHuge, kHuge}, {-kHuge, -kHuge, -kHuge}};
    bool merged = false;
    // Unlike the master search, this takes in members of every renderer type, so the simulated
    // bounds cover the impostor as well.
    ForEachGroupRenderer(renderer, [&](Renderer& member) {
      VegetationComponent* plant = FindVegetation(member.GetOwner());
      if (plant != nullptr && plant->responseSource == sourceId) {
        AABB memberBounds;
        GetCachedBounds(member, memberBounds);
        box.EncapsulateCenterExtents(memberBounds);
        merged = true;
      }
      return true;
    });
    AABB bounds;
    if (!merged) {
      GetCachedBounds(renderer, bounds);
    } else {
      // From corners to centre and half size: a side from 2 to 6 gives centre 4 and extent 2.
      bounds.center = {(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                       (box.minimum.z + box.maximum.z) * 0.5f};
      bounds.extent = {(box.maximum.x - box.minimum.x) * 0.5f, (box.maximum.y - box.minimum.y) * 0.5f,
                       (box.maximum.z - box.minimum.z) * 0.5f};
    }
    // A master found by the walk is a mesh and needs the full layout; the compact one is for an
    // impostor that serves as its own master.
    const bool compact = master == this && impostor;
    const void* state =
        gWindPool != nullptr ? gWindPool->RefreshRenderer(master->windCache, master->poolHandle, bounds, &source) : nullptr;
    // Also covers the case of no pool, where nothing else would clear the cached values; windPhase
    // below then becomes 0.
    if (state == nullptr) master->windCache = VegetationWindValues{};
    if (ShaderValueSheet* sheet = masterRenderer->MakePropertySheetUnique()) {
      if (gWindPool != nullptr) {
        gWindPool->DefineResponseSheetLayout(*sheet, compact);
        gWindPool->FillResponseSheet(*sheet, compact, state, master->windCache);
      }
    }
    // Stamped even when no state came back, so a failed refresh is not repeated for each further
    // camera of the frame.
    master->lastUpdateTime = now;
  }
  const ShaderValueSheet* shared = masterRenderer->block.propertySheet;
  if (master != this) {
    if (IsExactly(renderer, MeshRenderComponent::typeInfo)) {
      ShaderValueSheet* own = renderer.block.propertySheet;
      // Equal hashes mean that this renderer already carries the master's values, and the copy is
      // skipped.
      if (shared != nullptr && (own == nullptr || own->fullHash != shared->fullHash)) renderer.SetPropertySheet(*shared);
    } else if (impostor) {
      // An impostor cannot take the master's sheet as it is: the full layout is converted to the
      // compact one, then hashed anew.
      ShaderValueSheet* own = renderer.MakePropertySheetUnique();
      if (own != nullptr && shared != nullptr && gWindPool != nullptr) {
        gWindPool->FillCompactResponseSheetFrom(*own, *shared);
        own->ComputeHash();
      }
    } else {
      return FirstValueIsMarker(shared);
    }
  }
  if (impostor) static_cast<ImpostorRenderer&>(renderer).windPhase = master->windCache.values[0];
  return FirstValueIsMarker(shared);
}

template <class Archive>
void VegetationComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  // The source reference is the one field of this class that is stored; time, handle and cached
  // values are run-time state and start from their defaults.
  archive.TransferReference(responseSource, "responseSource", 0, "Ref<Object>");
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(VegetationComponent, "VegetationComponent")
ENGINE_INSTANTIATE_TRANSFERS(VegetationComponent);

void RegisterVegetationComponentClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A second call, or one after the registry is finalized, changes nothing.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdVegetationComponent) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<VegetationComponent>(
      kClassIdVegetationComponent, "VegetationComponent", &Component::typeInfo, &VegetationComponent::typeInfo);
  registration.info.createFunction = &VegetationComponent::Create;
  registration.info.objectSize = static_cast<int32_t>(sizeof(VegetationComponent));
  registration.initializeClass = &VegetationComponent::RegisterMessageHandlers;
  RegisterType(registration);
}
