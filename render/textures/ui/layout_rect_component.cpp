/*
 * Keeps a rectangle, its anchors and offsets, and the transform's local position consistent with
 * one another. A changed field goes through UpdateRect, which recomputes the placement from the
 * parent, moves the transform to the pivot point, notifies listeners and then descends into child
 * rectangles. Movement from outside takes the reverse path: OnTransformChanged converts the new
 * local position back into positionOffset_. Quiet position writes and the from-fields flag keep
 * the two directions from feeding each other. Callbacks may destroy the component, so UpdateRect
 * checks survival after them.
 */
#include "render/textures/ui/layout_rect_component.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "objects/core/core_classes.h"
#include "objects/core/object_survival_check.h"
#include "objects/entities/component_messages.h"
#include "render/textures/sprites/sprite.h"
#include "render/textures/ui/layout_rect_animation_binding.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo LayoutRectComponent::typeInfo;

namespace {

LayoutRectDimensionsListener gDimensionsListener = nullptr;

// The size offset was first stored under a shorter key.
const char* const kLayoutRectFormerSizeKey = "sizeAdjust";

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<LayoutRectComponent*>(receiver)->OnTransformChanged(static_cast<TransformChangeFlags>(payload.value));
}

// Sign-magnitude order: negative values below the positive ones, adjacent floats one step apart.
int64_t OrderedBits(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Both zeros map to 0. 1.0f is 0x3F800000, and the next larger float maps to exactly one more.
  return bits < 0 ? -static_cast<int64_t>(bits & 0x7FFFFFFF) : static_cast<int64_t>(bits);
}

Float2 PivotPointOf(const FloatRect& r, const Float2& pivot) {
  return {r.x + r.width * pivot.x, r.y + r.height * pivot.y};
}

bool SameRect(const FloatRect& a, const FloatRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

bool NearlyEqualFloat(float a, float b, int32_t tolerance) {
  // Tiny values on either side of zero are therefore different, however few steps separate them.
  // For equal signs the tolerance scales with magnitude: near 100 one step is about 0.0000076, so
  // 10 steps are about 0.000076.
  if (std::signbit(a) != std::signbit(b)) return a == b;
  return std::llabs(OrderedBits(a) - OrderedBits(b)) <= tolerance;
}

bool NearlyEqual2(const Float2& a, const Float2& b, int32_t tolerance) {
  return NearlyEqualFloat(a.x, b.x, tolerance) && NearlyEqualFloat(a.y, b.y, tolerance);
}

void SetLayoutRectDimensionsListener(LayoutRectDimensionsListener listener) { gDimensionsListener = listener; }

LayoutRectComponent::LayoutRectComponent(MemoryTag memoryTag, int32_t creationMode)
    : TransformComponent(memoryTag, creationMode),
      rect_{0, 0, 0, 0},
      anchorMin_{kLayoutRectCentre, kLayoutRectCentre},
      anchorMax_{kLayoutRectCentre, kLayoutRectCentre},
      positionOffset_{0, 0},
      sizeOffset_{kLayoutRectDefaultSize, kLayoutRectDefaultSize},
      pivot_{kLayoutRectCentre, kLayoutRectCentre},
      positionPending_(false),
      rectDirty_(true),
      reparentWorldPosition_{0, 0, 0},
      reparentSize_{0, 0} {}

LayoutRectComponent::~LayoutRectComponent() = default;

Object* LayoutRectComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(LayoutRectComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) LayoutRectComponent(memoryTag, creationMode) : nullptr;
}

void LayoutRectComponent::InitializeClass() {
  // Data saved under the former key still loads into the size offset.
  RegisterFieldRename(typeInfo.className != nullptr ? typeInfo.className : "LayoutTransformComponent",
                      kLayoutRectFormerSizeKey, "sizeOffset");
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  CreateLayoutRectAnimationBinding();
}

void LayoutRectComponent::CleanupClass() { DestroyLayoutRectAnimationBinding(); }

void LayoutRectComponent::ResetToDefaults() {
  TransformComponent::ResetToDefaults();
  anchorMin_ = anchorMax_ = pivot_ = {kLayoutRectCentre, kLayoutRectCentre};
  positionOffset_ = {0, 0};
  sizeOffset_ = {kLayoutRectDefaultSize, kLayoutRectDefaultSize};
  // The cached rectangle stays stale until the next update or read; no listener is told here.
  rectDirty_ = true;
}

FloatRect LayoutRectComponent::GetRect() {
  // A read can therefore move the transform, send change messages and update children.
  if (rectDirty_) UpdateRect(true, nullptr);
  return rect_;
}

void LayoutRectComponent::GetSizeAndWorldPosition(Float2* size, Float3* worldPosition) {
  // The update has to come before the world position is read, because it may move the transform to
  // a new pivot point.
  if (rectDirty_) UpdateRect(true, nullptr);
  *size = {rect_.width, rect_.height};
  *worldPosition = GetWorldPosition();
}

bool LayoutRectComponent::SetVectorField(Float2& field, const Float2& value) {
  // Rejecting near-equal values avoids a pass over the whole subtree for rounding noise.
  if (NearlyEqual2(field, value, kLayoutRectTolerance)) return false;
  field = value;
  UpdateRect(true, nullptr);
  return true;
}

void LayoutRectComponent::SetAnchorMin(const Float2& value) { SetVectorField(anchorMin_, value); }
void LayoutRectComponent::SetAnchorMax(const Float2& value) { SetVectorField(anchorMax_, value); }
void LayoutRectComponent::SetPositionOffset(const Float2& value) { SetVectorField(positionOffset_, value); }
void LayoutRectComponent::SetSizeOffset(const Float2& value) { SetVectorField(sizeOffset_, value); }
void LayoutRectComponent::SetPivot(const Float2& value) { SetVectorField(pivot_, value); }

void LayoutRectComponent::SetSizeFromSprite(const Sprite* sprite) {
  if (GetOwner() == nullptr) return;
  if (sprite == nullptr) {
    SetVectorField(sizeOffset_, {kLayoutRectSpritelessSize, kLayoutRectSpritelessSize});
    return;
  }
  const float* rect = sprite->GetRect();
  const float scale = sprite->GetPixelScale();
  // The sprite's pixel size becomes units: 200 by 50 pixels at a scale of 100 gives 2 by 0.5.
  const Float2 size{rect[2] / scale, rect[3] / scale};
  SetVectorField(sizeOffset_, size);
  // A zero side would divide by zero below, so the pivot is then left as it was.
  if (size.x != 0.0f && size.y != 0.0f) {
    const AABB bounds = sprite->GetBounds(0, 0, false, false);
    const float minX = bounds.center.x - bounds.extent.x;
    const float minY = bounds.center.y - bounds.extent.y;
    // The pivot is the sprite origin as a fraction of the size: a left edge at -1 with width 2
    // gives 0.5.
    SetPivot({-minX / size.x, -minY / size.y});
  }
}

// Sizes add to the anchor span. In a parent with x = -50 and width 100, anchors at 0.5, offset 10,
// size 20 and pivot 0.5 give x = 0 + 10 - 10 = 0 and width 20. Anchors at 0 and 1 with size 0 give
// the parent's full width. Without a layout-rectangle parent the parent rectangle is all zero, so
// anchors have no effect.
FloatRect LayoutRectComponent::ComputeRectInParent() {
  FloatRect p{0, 0, 0, 0};
  TransformComponent* parent = GetParent();
  if (parent != nullptr && IsA(parent, &typeInfo)) {
    p = static_cast<LayoutRectComponent*>(parent)->GetRect();
  }
  const float minX = p.x + p.width * anchorMin_.x;
  const float maxX = p.x + p.width * anchorMax_.x;
  const float minY = p.y + p.height * anchorMin_.y;
  const float maxY = p.y + p.height * anchorMax_.y;
  return {minX + positionOffset_.x - sizeOffset_.x * pivot_.x, minY + positionOffset_.y - sizeOffset_.y * pivot_.y,
          sizeOffset_.x + (maxX - minX), sizeOffset_.y + (maxY - minY)};
}

uint32_t LayoutRectComponent::RecomputeFromParent() {
  uint32_t changes = 0;
  const FloatRect placed = ComputeRectInParent();
  const Float2 pivotPoint = PivotPointOf(placed, pivot_);
  const Float3 local = GetLocalPosition();
  if (local.x != pivotPoint.x || local.y != pivotPoint.y) {
    // Layout owns x and y only; z is carried over, which is what leaves depth free to be animated.
    SetLocalPositionQuiet({pivotPoint.x, pivotPoint.y, local.z, 0.0f});
    changes |= kLayoutRectMovedPivot;
  }
  const FloatRect r = ComputeRectInParent();
  // The cached form is relative to the pivot: width 100 with pivot 0.5 starts at x = -50. Moving
  // the rectangle without resizing it thus leaves rect_ unchanged, and the children need no
  // update.
  const FloatRect localRect{-r.width * pivot_.x, -r.height * pivot_.y, r.width, r.height};
  if (!SameRect(localRect, rect_)) {
    rect_ = localRect;
    changes |= kLayoutRectChangedRect;
  }
  // Cleared only on this path; a rectangle passed directly to UpdateRect leaves the flag alone.
  rectDirty_ = false;
  return changes;
}

uint32_t LayoutRectComponent::UpdateRect(bool notify, const FloatRect* newRect) {
  uint32_t changes = 0;
  if (newRect != nullptr) {
    if (!SameRect(*newRect, rect_)) {
      rect_ = *newRect;
      changes |= kLayoutRectChangedRect;
    }
  } else {
    changes = RecomputeFromParent();
  }
  // Handlers run below can destroy this component, so no member may be touched after a callback
  // until Survived has been checked. The change bits are a local and can still be returned.
  const ObjectSurvivalCheck self(this);
  if ((changes & kLayoutRectMovedPivot) != 0 && notify) {
    NotifyChanged(kLayoutRectPivotMoveFlags);
    if (!self.Survived()) return changes;
  }
  if ((changes & kLayoutRectChangedRect) != 0) {
    // Children follow in this same update, so a parent's new size is never seen with stale children.
    for (size_t i = 0; i < GetChildCount(); ++i) {
      TransformComponent* child = GetChild(i);
      if (IsA(child, &typeInfo)) {
        static_cast<LayoutRectComponent*>(child)->UpdateRect(notify, nullptr);
        if (!self.Survived()) return changes;
      }
    }
    // Runs last, after the children are current, and nothing here touches the component
    // afterwards.
    if (notify && gDimensionsListener != nullptr) gDimensionsListener(*this);
  }
  return changes;
}

void LayoutRectComponent::OnTransformChanged(TransformChangeFlags flags) {
  // A new parent changes the frame of the layout, so the position is recomputed from the fields
  // instead of being read back as a move.
  if ((flags & kTransformChangedParent) != 0) {
    UpdateRect(true, nullptr);
    return;
  }
  if ((flags & kTransformChangedPosition) == 0) return;
  // Position changes that came from the fields are already reflected in positionOffset_.
  if ((flags & (kTransformChangedFromFields | kTransformChangedSiblingOrder)) != 0) return;
  // A pending position is snapped to the pivot point first, so the stale local position is not
  // mistaken for a move and the offset below stays as it was.
  if (positionPending_) {
    const Float2 point = PivotPointOf(ComputeRectInParent(), pivot_);
    const Float3 local = GetLocalPosition();
    SetLocalPositionQuiet({point.x, point.y, local.z, 0.0f});
    positionPending_ = false;
  }
  const Float2 point = PivotPointOf(ComputeRectInParent(), pivot_);
  const Float3 local = GetLocalPosition();
  // The offset takes up the distance from the laid-out pivot point: with that point at 10, a local
  // x of 25 and an offset of 10, the new offset is 25.
  const Float2 candidate{positionOffset_.x + (local.x - point.x), positionOffset_.y + (local.y - point.y)};
  if (NearlyEqual2(candidate, positionOffset_, kLayoutRectTolerance)) return;
  positionOffset_ = candidate;
  UpdateRect(true, nullptr);
}

void LayoutRectComponent::OnHierarchyChanged(TransformChangeFlags flags) {
  UpdateRect((flags & 0xD) == 0, nullptr);
  positionPending_ = false;
  // Called even if the rectangle did not change or the update ran without notifications.
  if (gDimensionsListener != nullptr) gDimensionsListener(*this);
}

void LayoutRectComponent::OnReparented(const Float3& oldWorldPosition, const Float2& oldSize, bool notify) {
  const FloatRect placed = ComputeRectInParent();
  // Size is restored before position because the pivot point depends on it when anchors are apart.
  // If the old width was 100 and the new parent gives 150, the size offset drops by 50.
  sizeOffset_.x += oldSize.x - placed.width;
  sizeOffset_.y += oldSize.y - placed.height;
  // Moves the transform to its new pivot point, so the world position read next reflects the new
  // parent and size.
  RecomputeFromParent();
  const Float3 now = GetWorldPosition();
  const Float3 d{oldWorldPosition.x - now.x, oldWorldPosition.y - now.y, oldWorldPosition.z - now.z};
  // Offsets are expressed in the parent's space, so the world-space difference is converted there;
  // a root uses its own matrix. The z difference is dropped.
  const TransformComponent* frame = GetParent() != nullptr ? GetParent() : this;
  const Float3 local = frame->GetWorldToLocalMatrix().MultiplyVector3(d);
  positionOffset_.x += local.x;
  positionOffset_.y += local.y;
  UpdateRect(notify, nullptr);
}

void LayoutRectComponent::CaptureLayoutStateForReparent() {
  // Has to run while the old parent is still attached, since the restore step relies on these two
  // saved values.
  GetSizeAndWorldPosition(&reparentSize_, &reparentWorldPosition_);
}

void LayoutRectComponent::RestoreLayoutStateAfterReparent() {
  // Notifications are off here, so neither change messages nor the dimensions listener are
  // triggered by this update.
  OnReparented(reparentWorldPosition_, reparentSize_, false);
}

bool DefineLayoutRectComponentClass() {
  return DefineCoreClass(kClassIdLayoutRectComponent,
                         {&LayoutRectComponent::typeInfo, &LayoutRectComponent::Create,
                          static_cast<int32_t>(sizeof(LayoutRectComponent)), &LayoutRectComponent::InitializeClass,
                          nullptr, &LayoutRectComponent::CleanupClass});
}

void UndefineLayoutRectComponentClass() { UndefineCoreClass(kClassIdLayoutRectComponent); }
