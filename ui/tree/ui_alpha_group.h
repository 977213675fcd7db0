// UiAlphaGroup (class 225): multiplies the opacity of every UI element below its object. The
// enabled groups between an element and its root multiply its items' alpha, those between a root
// and its parent root the whole root; a group can stop the product from reaching further up. A
// change is announced to the transform subtree, whose geometry renderers refresh their alpha.
#pragma once

#include <cstdint>

#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdUiAlphaGroup = 225;

class UiAlphaGroup : public EnableableComponent {
 public:
  UiAlphaGroup(MemoryTag memoryTag, int32_t creationMode);
  ~UiAlphaGroup() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // Registers the hierarchy-message handlers.
  static void StaticInit();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CompleteSetup(int32_t mode) override { Activate(mode); }
  void CheckConsistency() override { Validate(); }
  void BecameActive() override { OnBecameActiveOrInactive(); }
  void BecameInactive() override { OnBecameActiveOrInactive(); }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Equal to the stored value: nothing; else stored clamped to 0..1 and announced.
  void SetAlpha(float value);
  void SetFirstFlag(bool value);
  void SetSecondFlag(bool value);
  void SetStopsInheritance(bool value);
  float GetAlpha() const { return alpha_; }
  bool GetFirstFlag() const { return firstStoredFlag_ != 0; }
  bool GetSecondFlag() const { return secondStoredFlag_ != 0; }
  bool GetStopsInheritance() const { return stopsInheritance_ != 0; }

  void Validate();
  void Activate(int32_t mode);
  // Tells the subtree when the group takes part (active, enabled, its object effectively active).
  void NotifySubtree();
  void OnHierarchyMessage();
  void OnBecameActiveOrInactive();

  static TypeInfo typeInfo;

 private:
  void SendToSubtree();

  float alpha_;
  uint8_t firstStoredFlag_;
  uint8_t secondStoredFlag_;
  uint8_t stopsInheritance_;
};

void RegisterUiAlphaGroupClass();
