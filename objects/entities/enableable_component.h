// EnableableComponent: the base of every component that has an enabled switch of its own besides its
// Entity's active state. It caches whether the component is live (its Entity is active in the
// hierarchy and the switch is on) and turns each change of that state into BecameActive or
// BecameInactive, where derived components join and leave the ordered update registries.
#pragma once

#include <cstdint>

#include "objects/entities/component.h"

class EnableableComponent : public Component {
 public:
  EnableableComponent(MemoryTag memoryTag, int32_t creationMode)
      : Component(memoryTag, creationMode), enabled_(1), activeAndEnabled_(0) {}

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The component activation and deactivation operations of this class.
  void CompleteSetup(int32_t mode) override { UpdateActiveState(mode); }
  void Deactivate(int32_t mode) override { DeactivateIfActive(mode); }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The update operations the three ordered update registries call: the frame registry calls
  // FrameUpdate, the fixed-step registry FixedStepUpdate, the late registry LateFrameUpdate.
  virtual void FrameUpdate() {}
  virtual void FixedStepUpdate() {}
  virtual void LateFrameUpdate() {}
  // The live state changed; the cached state already holds the new value.
  virtual void BecameActive() {}
  virtual void BecameInactive() {}

  // Applies the live test after the component's activation; derived components call it from their
  // own activation.
  void UpdateActiveState(int32_t activationFlags);
  // Stores the switch (any non-zero byte counts as on) and applies the live test.
  void SetEnabled(bool value);
  // The component stops being live whatever its switch says.
  void DeactivateIfActive(int32_t flags);

  bool GetEnabled() const { return enabled_ != 0; }
  uint8_t GetEnabledByte() const { return enabled_; }
  bool IsActiveAndEnabled() const { return activeAndEnabled_ != 0; }
  // The two bytes stored as they are, without the live test (scripts' direct stores).
  void StoreEnabledByteOnly(uint8_t value) { enabled_ = value; }
  void StoreActiveAndEnabledByteOnly(uint8_t value) { activeAndEnabled_ = value; }

  static TypeInfo typeInfo;

 protected:
  // Derived classes that read the switch from elsewhere store it as it stands.
  void StoreEnabledByte(uint8_t value) { enabled_ = value; }

 private:
  // The live test; on a change the cache is set before the derived class is told.
  void ApplyLiveTest();

  uint8_t enabled_;
  uint8_t activeAndEnabled_;
};
