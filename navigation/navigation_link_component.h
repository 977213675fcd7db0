// NavigationLinkComponent (class 191): joins two places of the navigation mesh that the mesh does
// not connect. It names two end transforms and, while live, keeps one point link between their world
// positions, with its own id as the link's user id so that an agent crossing the link can find the
// component again. A point link is never moved in place: every change removes it and adds a new
// one, so its reference changes. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/core/navigation_status.h"
#include "objects/core/object_ids.h"
#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdNavigationLinkComponent = 191;
inline constexpr const char* kNavigationLinkComponentTypeName = "NavigationLinkComponent";
// The report of an area outside 0 to 31 (the setter refuses it, a stored one loads as 0).
extern const char* const kNavigationLinkAreaError;

class NavigationLinkComponent : public EnableableComponent {
 public:
  static constexpr int16_t kTransferVersion = 3;

  NavigationLinkComponent(MemoryTag memoryTag, int32_t creationMode);
  ~NavigationLinkComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;
  void ResetToDefaults() override;
  void BecameActive() override;
  void BecameInactive() override;

  // Drops the point link (also when the mesh that held it goes).
  void ReleasePointLink();
  // Makes the point link anew when the owner is live and the component enabled.
  void UpdatePointLink();
  void UpdatePointLinkIfChanged();
  bool HaveEndsMoved() const;
  bool IsOccupied() const;

  // Area 0 to 31; above that an error report and nothing changes.
  void SetArea(uint32_t area);
  void SetCostOverride(float cost);
  void SetActivated(bool value);
  void SetBidirectional(bool value);
  void SetAutoUpdate(bool value) { autoUpdate_ = value ? 1 : 0; }
  void SetStartTransform(GlobalObjectId id) { startTransform_ = id; }
  void SetEndTransform(GlobalObjectId id) { endTransform_ = id; }
  // A new end takes effect at the next position update when the link follows its ends.
  void SetEndsChanged(bool value) { dirty_ = value ? 1 : 0; }

  uint32_t GetArea() const { return area_; }
  float GetCostOverride() const { return costOverride_; }
  bool GetActivated() const { return activated_ != 0; }
  bool GetBidirectional() const { return bidirectional_ != 0; }
  bool GetAutoUpdate() const { return autoUpdate_ != 0; }
  bool IsDirty() const { return dirty_ != 0; }
  float GetWidth() const { return width_; }
  NavigationPolygonRef GetPointLinkRef() const { return pointLinkRef_; }
  GlobalObjectId GetStartTransform() const { return startTransform_; }
  GlobalObjectId GetEndTransform() const { return endTransform_; }
  const Float3& GetCachedStart() const { return cachedStart_; }
  const Float3& GetCachedEnd() const { return cachedEnd_; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  // Position in the manager's link registry; -1 while not registered.
  int32_t registryIndex = -1;

 private:
  void CreatePointLink();
  bool OwnerLiveAndEnabled() const;
  void RestoreMembers();

  NavigationPolygonRef pointLinkRef_;
  GlobalObjectId startTransform_;
  GlobalObjectId endTransform_;
  Float3 cachedEnd_;
  Float3 cachedStart_;
  float width_;
  float costOverride_;
  uint32_t area_;
  uint8_t autoUpdate_;
  uint8_t dirty_;
  uint8_t bidirectional_;
  uint8_t activated_;
};
