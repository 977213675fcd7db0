// LayoutRectComponent (class 224): a transform that also carries a rectangle laid out inside its
// parent's rectangle by two anchors, an offset of its pivot from them, a size offset and a pivot. The
// user-interface code lays out and batches its elements through it. The rectangle is cached in local
// space; the transform's local x and y stay at the rectangle's pivot point, and a change of the
// rectangle is passed down to the child rectangles in the same update.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/transforms/transform.h"

constexpr ClassId kClassIdLayoutRectComponent = 224;
// Construction and reset defaults: anchors and pivot at the parent's centre, a size of 100 units.
constexpr float kLayoutRectCentre = 0.5f;
constexpr float kLayoutRectDefaultSize = 100.0f;
// The size taken by SetSizeFromSprite when the sprite reference does not resolve.
constexpr float kLayoutRectSpritelessSize = 100.0f;
// Values this many units in the last place apart count as unchanged.
constexpr int32_t kLayoutRectTolerance = 10;

// UpdateRect's change bits.
constexpr uint32_t kLayoutRectMovedPivot = 0x1;
constexpr uint32_t kLayoutRectChangedRect = 0x2;
// What a pivot move reports to the transform's listeners: a position change made from the fields, so
// the component's own handler does not take it for a user's move.
constexpr TransformChangeFlags kLayoutRectPivotMoveFlags = kTransformChangedPosition | kTransformChangedFromFields;

// Per component: values of different sign are equal only when they compare equal as numbers (+0 and
// -0), values of the same sign when their representations are at most tolerance steps apart.
bool NearlyEqualFloat(float a, float b, int32_t tolerance);
bool NearlyEqual2(const Float2& a, const Float2& b, int32_t tolerance);

class LayoutRectComponent;
class Sprite;
// Told when a rectangle's dimensions changed with notifications on (the entity's and the managed
// side's dimensions-changed notice). Null installs nothing.
using LayoutRectDimensionsListener = void (*)(LayoutRectComponent& component);
// Entry point for the managed dimensions-changed notice: nothing in game installs a listener yet.
void SetLayoutRectDimensionsListener(LayoutRectDimensionsListener listener);

class LayoutRectComponent : public TransformComponent {
 public:
  LayoutRectComponent(MemoryTag memoryTag, int32_t creationMode);
  ~LayoutRectComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static void InitializeClass();
  static void CleanupClass();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  // The whole transform, then the anchors, the position offset, the size offset and the pivot. Every
  // reader leaves the rectangle to be recomputed.
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The rectangle in local space (x, y, width, height), brought up to date first.
  FloatRect GetRect();
  void GetSizeAndWorldPosition(Float2* size, Float3* worldPosition);

  const Float2& GetAnchorMin() const { return anchorMin_; }
  const Float2& GetAnchorMax() const { return anchorMax_; }
  const Float2& GetPositionOffset() const { return positionOffset_; }
  const Float2& GetSizeOffset() const { return sizeOffset_; }
  const Float2& GetPivot() const { return pivot_; }
  // Each does nothing when the value is within the tolerance of the current one; otherwise it stores
  // it and updates the rectangle with notifications.
  void SetAnchorMin(const Float2& value);
  void SetAnchorMax(const Float2& value);
  void SetPositionOffset(const Float2& value);
  void SetSizeOffset(const Float2& value);
  void SetPivot(const Float2& value);
  // Set by the user-interface code: the local position must first be moved to the pivot point.
  void SetPositionPending(bool value) { positionPending_ = value; }
  bool IsRectDirty() const { return rectDirty_; }

  // The size (and pivot) of the sprite that the owner's sprite renderer draws: the renderer passes
  // its sprite, or null when its reference does not resolve.
  void SetSizeFromSprite(const Sprite* sprite);

  // The rectangle laid out in the parent's rectangle, before the pivot is taken out.
  FloatRect ComputeRectInParent();
  // newRect null recomputes from the parent; returns the change bits.
  uint32_t UpdateRect(bool notify, const FloatRect* newRect);
  void OnTransformChanged(TransformChangeFlags flags);
  void OnHierarchyChanged(TransformChangeFlags flags);
  // Keeps the world rectangle when the parent changed.
  void OnReparented(const Float3& oldWorldPosition, const Float2& oldSize, bool notify);

  static TypeInfo typeInfo;

 protected:
  void CaptureLayoutStateForReparent() override;
  void RestoreLayoutStateAfterReparent() override;

 private:
  bool SetVectorField(Float2& field, const Float2& value);
  // Step 2 of UpdateRect: the pivot point to the local position and the rectangle recomputed.
  uint32_t RecomputeFromParent();

  FloatRect rect_;
  Float2 anchorMin_;
  Float2 anchorMax_;
  Float2 positionOffset_;
  Float2 sizeOffset_;
  Float2 pivot_;
  bool positionPending_;
  bool rectDirty_;
  // Captured before a re-parenting that keeps the world pose.
  Float3 reparentWorldPosition_;
  Float2 reparentSize_;
};

bool DefineLayoutRectComponentClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineLayoutRectComponentClass();
