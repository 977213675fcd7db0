// Screen elements: components drawn in screen space after a camera has rendered, in the order of
// their transform's local z, by every camera that carries an enabled ScreenElementLayer. The
// abstract ScreenElement (class 133) is their base: becoming live it asks the registry to add it,
// and to remove it when it stops being live. ScreenElementLayer (class 92) marks the camera.
#pragma once

#include "foundation/math/small_value_types.h"
#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdScreenElement = 133;
constexpr ClassId kClassIdScreenElementLayer = 92;

class ScreenElement : public EnableableComponent {
 public:
  ScreenElement(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void BecameActive() override;
  void BecameInactive() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Draws the element into the camera's pixel rectangle (the device's target as it stands).
  virtual void Render(const FloatRect& pixelRect) = 0;
  // The element's rectangle in pixels of the camera's pixel rectangle (origin at its lower left).
  virtual FloatRect GetScreenRect(const FloatRect& pixelRect) = 0;
  // Right and top edges exclusive.
  bool HitTest(const Float2& point, const FloatRect& pixelRect);

  static TypeInfo typeInfo;
};

class ScreenElementLayer : public EnableableComponent {
 public:
  ScreenElementLayer(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // The layer class's callbacks own the registry.
  static void InitializeClass();
  static void CleanupClass();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;
};

// The two classes and the texture element join the core class registration.
bool DefineScreenElementClasses();
// Tests replace the class table here between cases; `game` keeps the classes defined for the run.
void UndefineScreenElementClasses();
