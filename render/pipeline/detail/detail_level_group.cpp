/*
 * Ties a group of detail levels to the level manager and to the scene entries of the renderers it
 * lists. Registration gets an index from the manager, then links the renderers and writes that
 * index with a level mask into their scene entries; unregistration undoes the links first and
 * gives the index back last. Setters either update the manager's entry in place or go through a
 * full unregister and register. Transform changes reach the manager through a message handler, and
 * the bounds code derives the group's centre and size from the listed renderers.
 */
#include "render/pipeline/detail/detail_level_group.h"

#include <cmath>
#include <limits>
#include <new>

#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "render/pipeline/nodes/renderer.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo DetailLevelGroup::typeInfo;

namespace {

// The warning flag of the group's reports about renderers and forcing.
constexpr uint32_t kDetailLevelWarningFlags = 0x200;

// A stored level holds at least its two floats and its renderer count, which bounds a stored level
// count by the bytes left.
struct DetailLevelElement : RecordElement<DetailLevel> {
  static constexpr uint32_t kMinimumStoredSize = 12;
};

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<DetailLevelGroup*>(static_cast<Component*>(receiver))->OnTransformChanged(static_cast<uint32_t>(payload.value));
}

// Id 0, an id that does not resolve and an object of another class all give null, which the
// callers skip, so a stale reference in a level does no harm.
Renderer* ResolveRenderer(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Renderer::typeInfo) ? static_cast<Renderer*>(object) : nullptr;
}

void WriteSceneEntry(Renderer& renderer, uint16_t groupIndex, uint32_t levelMask) {
  if (renderer.GetSceneIndex() == -1) return;
  GetSceneRendererSet().SetEntryDetailLevel(renderer.GetSceneIndex(), 0, groupIndex, levelMask);
}

// Scene entries hold 16 bits, and both -1 (unregistered) and 0 (no manager entry) are written as
// 0.
uint16_t EntryGroupIndex(int32_t managerIndex) {
  return managerIndex > 0 ? static_cast<uint16_t>(managerIndex) : 0;
}

// A box of zero extent is no box; one with a non-finite value is not used.
bool HasUsableExtent(const AABB& box) {
  const float values[6] = {box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return box.extent.x != 0.0f || box.extent.y != 0.0f || box.extent.z != 0.0f;
}

// The target's list is emptied before the copy, and the former fade mode is not carried over
// because it matters only while old data is read. False means the renderer list could not be
// copied.
bool CopyLevel(const DetailLevel& from, DetailLevel& to) {
  to.relativeHeight = from.relativeHeight;
  to.fadeBandWidth = from.fadeBandWidth;
  to.formerFadeMode = -1;
  to.renderers.size = 0;
  return to.renderers.CopyFrom(from.renderers);
}

}  // namespace

template <class Archive>
void DetailLevel::Transfer(Archive& archive) {
  archive.Transfer(relativeHeight, "screenHeight");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Stored before the group held the fade mode: each level had one.
    formerFadeMode = -1;
    // The preset -1 matches neither test at the end of the group's Transfer, so it leaves the
    // group's own mode alone.
    archive.Transfer(formerFadeMode, "fadeMode");
  }
  archive.Transfer(fadeBandWidth, "fadeWidth");
  TransferReferenceArrayField(renderers, "renderers", archive);
}

// The manager index has three states: -1 is unregistered, 0 is registered without a manager entry,
// and a positive value is the group's entry in the manager. A new group starts at -1 and is not
// seen by selection until Register runs.
DetailLevelGroup::DetailLevelGroup(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode),
      localCentre_{0.0f, 0.0f, 0.0f},
      size_(1.0f),
      fadeKind_(kDetailLevelFadeNone),
      timedFade_(0),
      levels_(kMemoryTagDetailLevelLists),
      managerIndex_(-1),
      enabled_(1) {
  renderers_.tag = kMemoryTagDetailLevelLists;
}

// A group destroyed while registered would leave its entry pointing at freed memory: the next
// removal in the manager would tell it its new index.
DetailLevelGroup::~DetailLevelGroup() {
  if (IsRegistered()) Unregister();
  renderers_.FreeStorage();
}

Object* DetailLevelGroup::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(DetailLevelGroup), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) DetailLevelGroup(memoryTag, creationMode) : nullptr;
}

void DetailLevelGroup::InstallMessageHandlers() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
}

bool DetailLevelGroup::OwnerIsActive() const {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// A second call registers afresh, so levels changed in the meantime take effect. Unregister walks
// the linked renderers rather than the levels, so it still undoes the old links after the level
// lists have changed.
void DetailLevelGroup::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  if (IsRegistered()) Unregister();
  if (OwnerIsActive()) Register();
}

void DetailLevelGroup::Deactivate(int32_t mode) {
  if (IsRegistered()) Unregister();
  Component::Deactivate(mode);
}

void DetailLevelGroup::ClearLevels() { ResizeArrayElements(levels_, 0, levels_.tag); }

void DetailLevelGroup::ResetToDefaults() {
  Component::ResetToDefaults();
  localCentre_ = {0.0f, 0.0f, 0.0f};
  size_ = 1.0f;
  ClearLevels();
}

// SetLevels takes copies, so the local array may go out of scope afterwards. The three levels
// start with no renderers and differ only in height.
void DetailLevelGroup::InitializeAfterReset() {
  Component::InitializeAfterReset();
  DetailLevel levels[3];
  for (int i = 0; i < 3; ++i) levels[i].relativeHeight = kDefaultDetailLevelHeights[i];
  SetLevels(levels, 3);
}

// Levels past the eighth are dropped from the end, which bounds the level bits used in the masks.
void DetailLevelGroup::CheckConsistency() {
  Component::CheckConsistency();
  if (levels_.size > static_cast<size_t>(kMaxDetailLevels)) {
    ResizeArrayElements(levels_, static_cast<size_t>(kMaxDetailLevels), levels_.tag);
  }
}

void DetailLevelGroup::Reregister() {
  if (!IsRegistered()) return;
  Unregister();
  Register();
}

// The flag is stored before registering because Register reads it to choose between a manager
// entry and index 0. A disabled group on an active entity is therefore still registered, with its
// renderers linked.
void DetailLevelGroup::SetEnabled(bool enabled) {
  if ((enabled_ != 0) == enabled) return;
  enabled_ = enabled ? 1 : 0;
  if (IsRegistered()) Unregister();
  if (OwnerIsActive()) Register();
}

void DetailLevelGroup::SetLocalReferencePoint(const Float3& point) {
  localCentre_ = point;
  Reregister();
}

void DetailLevelGroup::SetSize(float size) {
  size_ = size;
  Reregister();
}

// Only a positive index has a manager entry to refresh. In the other two states the stored value
// is enough, since a later AddGroup is handed the group itself.
void DetailLevelGroup::SetFadeMode(int32_t mode) {
  if (fadeKind_ == mode) return;
  fadeKind_ = mode;
  if (managerIndex_ > 0) GetDetailLevelManager()->UpdateGroup(managerIndex_, this, ComputeWorldPosition(), GetWorldSize());
}

void DetailLevelGroup::SetAnimateCrossFading(bool animate) {
  if ((timedFade_ != 0) == animate) return;
  timedFade_ = animate ? 1 : 0;
  if (managerIndex_ > 0) GetDetailLevelManager()->UpdateGroup(managerIndex_, this, ComputeWorldPosition(), GetWorldSize());
}

bool DetailLevelGroup::SetLevels(const DetailLevel* levels, int32_t count) {
  // The copies are made aside first, so a failure leaves the group as it was.
  RecordArray<DetailLevel> copies(levels_.tag);
  if (count > 0 && !ResizeArrayElements(copies, static_cast<size_t>(count), levels_.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No room for %d detail levels", count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!CopyLevel(levels[i], copies[static_cast<size_t>(i)])) return false;
  }
  // The old links are undone before the lists are replaced and made again afterwards, so scene
  // masks are built from the new levels. A group that was not registered stays so. A count of 0
  // empties the group.
  const bool registered = IsRegistered();
  if (registered) Unregister();
  levels_ = static_cast<RecordArray<DetailLevel>&&>(copies);
  if (registered) Register();
  return true;
}

// A negative level lifts the forcing by setting mask 0; level 2 sets mask 4. A group registered
// under index 0 has no manager entry, so the request ends without a warning.
void DetailLevelGroup::ForceLevel(int32_t level) {
  if (level >= GetLevelCount() || !IsRegistered()) {
    ReportFormatted(kReportWarning | kDetailLevelWarningFlags, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "Detail level %d cannot be forced: the group has %d levels%s", level, GetLevelCount(),
                    IsRegistered() ? "" : " and is not active");
    return;
  }
  DetailLevelManager* manager = GetDetailLevelManager();
  if (managerIndex_ <= 0 || manager == nullptr || static_cast<size_t>(managerIndex_) >= manager->entries.size) return;
  manager->SetForcedMask(managerIndex_, level < 0 ? 0u : 1u << level);
}

// The largest absolute axis scale is used, so mirroring does not make the size negative: size 2
// with scale (1, -3, 2) gives 6. Without a transform the local size is returned unchanged.
float DetailLevelGroup::GetWorldSize() const {
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  if (transform == nullptr) return size_;
  const Float3 scale = transform->GetApproximateWorldScale();
  float largest = std::fabs(scale.x);
  if (std::fabs(scale.y) > largest) largest = std::fabs(scale.y);
  if (std::fabs(scale.z) > largest) largest = std::fabs(scale.z);
  return size_ * largest;
}

Float3 DetailLevelGroup::ComputeWorldPosition() const {
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  return transform != nullptr ? transform->TransformPointToWorld(localCentre_) : localCentre_;
}

void DetailLevelGroup::Register() {
  if (IsRegistered()) return;
  DetailLevelManager* manager = GetDetailLevelManager();
  if (enabled_ != 0 && manager != nullptr) {
    managerIndex_ = manager->AddGroup(this, ComputeWorldPosition(), GetWorldSize());
  } else {
    // Disabled (or no manager): the renderers stay linked under index 0, which selection never
    // culls nor fades.
    managerIndex_ = 0;
  }
  // This comes after the index is set, because the index is written into the scene entries here.
  AttachRenderers();
}

// Scene entries are reset while the index still belongs to this group. Once RemoveGroup has run,
// the manager may give the index to another group, and entries still holding it would follow that
// group's selection. Index 0 was never handed out by the manager and is not returned.
void DetailLevelGroup::Unregister() {
  if (!IsRegistered()) return;
  DetachRenderers();
  if (managerIndex_ != 0) {
    if (DetailLevelManager* manager = GetDetailLevelManager()) manager->RemoveGroup(managerIndex_);
  }
  managerIndex_ = -1;
}

// Links every listed renderer that resolves and is free. One listed in levels 0 and 1 is linked at
// level 0 with mask 1; at level 1 it is already linked here, so its whole mask, 3, is worked out
// and written.
void DetailLevelGroup::AttachRenderers() {
  for (size_t level = 0; level < levels_.size; ++level) {
    const uint32_t bit = 1u << level;
    for (GlobalObjectId id : levels_[level].renderers) {
      Renderer* renderer = ResolveRenderer(id);
      if (renderer == nullptr) continue;
      RendererGroupLink* linked = renderer->GetDetailLevelGroup();
      if (linked != nullptr && linked != this) {
        ReportFormatted(kReportWarning | kDetailLevelWarningFlags, __FILE__, __LINE__,
                        static_cast<int32_t>(renderer->GetObjectId()),
                        "The renderer is listed by two detail-level groups; it stays with the first");
        continue;
      }
      if (linked == this) {
        if (renderer->GetSceneIndex() != -1) {
          int32_t index = 0;
          uint32_t mask = 0;
          GetRendererLevelInfo(*renderer, &index, &mask);
          WriteSceneEntry(*renderer, EntryGroupIndex(managerIndex_), mask);
        }
        continue;
      }
      // Capacity doubles from 1 (1, 2, 4, 8). Room is made before the link is set, so a failed
      // allocation leaves the renderer unlinked instead of pointing at a group that does not list
      // it.
      const size_t grown = renderers_.Capacity() == 0 ? 1 : renderers_.Capacity() * 2;
      if (renderers_.Capacity() < renderers_.size + 1 && !renderers_.ReserveElements(grown)) {
        ENGINE_REPORT(kReportMemoryError, "No room to link another renderer to its detail-level group");
        continue;
      }
      renderer->SetDetailLevelGroup(this);
      renderers_.PushBack(renderer);
      WriteSceneEntry(*renderer, EntryGroupIndex(managerIndex_), bit);
    }
  }
}

// Clears the back pointers and scene entries, but keeps the array's storage for the next attach.
void DetailLevelGroup::DetachRenderers() {
  for (Renderer* renderer : renderers_) {
    renderer->SetDetailLevelGroup(nullptr);
    WriteSceneEntry(*renderer, 0, 0);
  }
  renderers_.size = 0;
}

// The index is stored before the refresh, so a renderer that asks GetRendererLevelInfo during it
// is given the new one.
void DetailLevelGroup::SetGroupIndex(int32_t index) {
  managerIndex_ = index;
  for (Renderer* renderer : renderers_) renderer->RefreshSceneEntryLod();
}

// Works from the stored level lists, not from the links. A renderer in levels 0 and 2 gets mask 5,
// and one in no level gets 0. The index is returned as it is, so it can be -1.
void DetailLevelGroup::GetRendererLevelInfo(const Renderer& renderer, int32_t* groupIndex, uint32_t* levelMask) const {
  const GlobalObjectId id = renderer.GetObjectId();
  uint32_t mask = 0;
  for (size_t level = 0; level < levels_.size; ++level) {
    for (GlobalObjectId listed : levels_[level].renderers) {
      if (listed == id) {
        mask |= 1u << level;
        break;
      }
    }
  }
  *levelMask = mask;
  *groupIndex = managerIndex_;
}

// The last renderer fills the gap, so the order of the linked renderers is not kept. Stopping at
// the first match is enough because AttachRenderers adds a renderer only while it has no group.
// The scene entry is left untouched.
void DetailLevelGroup::RemoveRenderer(Renderer& renderer) {
  for (size_t i = 0; i < renderers_.size; ++i) {
    if (renderers_[i] != &renderer) continue;
    renderers_[i] = renderers_[renderers_.size - 1];
    --renderers_.size;
    if (renderer.GetDetailLevelGroup() == this) renderer.SetDetailLevelGroup(nullptr);
    return;
  }
}

// The last level must list exactly one reference; a second one gives false even if it does not
// resolve.
bool DetailLevelGroup::HasImpostorTail() const {
  if (levels_.size == 0) return false;
  const DetailLevel& last = levels_[levels_.size - 1];
  if (last.renderers.size != 1) return false;
  Renderer* renderer = ResolveRenderer(last.renderers[0]);
  return renderer != nullptr && IsA(renderer, &ImpostorRenderer::typeInfo);
}

void DetailLevelGroup::OnTransformChanged(uint32_t changeFlags) {
  if (managerIndex_ <= 0) return;
  DetailLevelManager* manager = GetDetailLevelManager();
  if (manager == nullptr || static_cast<size_t>(managerIndex_) >= manager->entries.size) return;
  const Float3 position = ComputeWorldPosition();
  if ((changeFlags & kTransformChangedScale) != 0) {
    manager->UpdateGroup(managerIndex_, this, position, GetWorldSize());
  } else {
    // A move or rotation leaves the world size as it was, so writing the position is enough. A
    // scale change goes through UpdateGroup because the size changes too.
    manager->entries[managerIndex_].worldPosition = position;
  }
}

// Joins the boxes of the renderers in all levels, in the space of the group's entity. The limits
// start inverted, so the first usable box replaces them; if none is found they stay infinite and
// the result is false, and the outputs must not be used.
bool DetailLevelGroup::ComputeLocalBounds(Float3* minimum, Float3* maximum) {
  const float infinity = std::numeric_limits<float>::infinity();
  Float3 low{infinity, infinity, infinity};
  Float3 high{-infinity, -infinity, -infinity};
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  Matrix44 worldToLocal;
  if (transform != nullptr) {
    worldToLocal = transform->GetWorldToLocalMatrix();
  } else {
    worldToLocal.SetIdentity();
  }
  for (const DetailLevel& level : levels_) {
    for (GlobalObjectId id : level.renderers) {
      Renderer* renderer = ResolveRenderer(id);
      if (renderer == nullptr || renderer->GetOwner() == nullptr) continue;
      // The renderer's own bounds (refreshed when stale) through its cached world matrix.
      AABB box;
      GetCachedLocalBounds(*renderer, box);
      if (!HasUsableExtent(box)) continue;
      Matrix44 toLocal;
      // Joining both matrices takes the box straight into the group's space. Going through a
      // world-space box first would enlarge it twice under rotation.
      MultiplyMatrices44(worldToLocal, renderer->block.worldMatrix, toLocal);
      const AABB local = TransformAABBByCorners(box, toLocal);
      low.x = std::fmin(low.x, local.center.x - local.extent.x);
      low.y = std::fmin(low.y, local.center.y - local.extent.y);
      low.z = std::fmin(low.z, local.center.z - local.extent.z);
      high.x = std::fmax(high.x, local.center.x + local.extent.x);
      high.y = std::fmax(high.y, local.center.y + local.extent.y);
      high.z = std::fmax(high.z, local.center.z + local.extent.z);
    }
  }
  *minimum = low;
  *maximum = high;
  const bool noMinimum = low.x == infinity && low.y == infinity && low.z == infinity;
  const bool noMaximum = high.x == -infinity && high.y == -infinity && high.z == -infinity;
  return !noMinimum && !noMaximum;
}

// Corners (-1, 0, -1) and (1, 4, 1) give centre (0, 2, 0) and size 4, the longest side. With no
// usable box the group falls back to its origin and size 1. Both setters register a registered
// group again.
void DetailLevelGroup::RecalculateBounds() {
  Float3 low;
  Float3 high;
  Float3 centre{0.0f, 0.0f, 0.0f};
  float size = 1.0f;
  if (ComputeLocalBounds(&low, &high)) {
    centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    size = std::fmax(high.x - low.x, std::fmax(high.y - low.y, high.z - low.z));
  }
  SetLocalReferencePoint(centre);
  SetSize(size);
}

// Extents are half sides: the corners (-1, 0, -1) and (1, 4, 1) give extent (1, 2, 1). On failure
// the box is set to zero, so the caller never sees the infinities.
bool DetailLevelGroup::ComputeLocalBoundsFromMeshes(AABB* box) {
  Float3 low;
  Float3 high;
  if (!ComputeLocalBounds(&low, &high)) {
    *box = AABB{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    return false;
  }
  *box = AABB{{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f},
              {(high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f, (high.z - low.z) * 0.5f}};
  return true;
}

template <class Archive>
void DetailLevelGroup::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferFloatWords(&localCentre_.x, 3, "referencePoint", kTypeNameFloat3, archive);
  archive.Transfer(size_, "size");
  archive.Transfer(fadeKind_, "fadeMode");
  archive.Transfer(timedFade_, "animateFades", kFieldBool);
  archive.Align();
  TransferArrayField<DetailLevel, DetailLevelElement>(levels_, "levels", archive);
  archive.Transfer(enabled_, "enabled", kFieldBool);
  archive.Align();
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Older data kept a fade mode per level; the first one's becomes the group's, the two fading
    // modes trading their numbers.
    if (archive.IsStoredVersionAtMost(1) && levels_.size != 0) {
      // A former 2 becomes 1 and a former 1 becomes 2. Both tests look at the old number, so one
      // cannot undo the other. A former 0 or -1 leaves the mode as it was read.
      const int32_t former = levels_[0].formerFadeMode;
      if (former == 2) fadeKind_ = kDetailLevelFadeCrossFade;
      if (former == 1) fadeKind_ = kDetailLevelFadeBandProgress;
    }
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(DetailLevelGroup)
ENGINE_INSTANTIATE_TRANSFERS(DetailLevelGroup);

bool DefineDetailLevelGroupClass() {
  return DefineCoreClass(kClassIdDetailLevelGroup,
                         {&DetailLevelGroup::typeInfo, &DetailLevelGroup::Create,
                          static_cast<int32_t>(sizeof(DetailLevelGroup)), &DetailLevelGroup::InstallMessageHandlers,
                          nullptr, nullptr});
}

void UndefineDetailLevelGroupClass() { UndefineCoreClass(kClassIdDetailLevelGroup); }
