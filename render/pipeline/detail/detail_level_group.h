// DetailLevelGroup (class 205): the component that gathers the renderers of an object's detail
// levels. While its owner is active it keeps one entry in the global detail-level manager and marks
// each of its renderers with that entry's index and the levels that list it; culling and node
// extraction read those marks with the manager's per-camera answer. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/entities/component.h"
#include "render/pipeline/detail/detail_level_constants.h"
#include "render/pipeline/detail/detail_level_source.h"
#include "render/pipeline/nodes/renderer_group_link.h"
#include "serialization/transfers/record_array.h"

class Renderer;

constexpr ClassId kClassIdDetailLevelGroup = 205;
// Renderer lists of groups and levels.
constexpr MemoryTag kMemoryTagDetailLevelLists = 68;
constexpr int16_t kDetailLevelGroupTransferVersion = 2;
// Heights of the three levels a group created at run time starts with.
constexpr float kDefaultDetailLevelHeights[3] = {0.6f, 0.3f, 0.1f};

// One level: below relativeHeight (a fraction of the screen's height) the next level takes over.
struct DetailLevel {
  static constexpr const char* kTransferTypeName = "DetailLevel";
  float relativeHeight = 0.0f;
  float fadeBandWidth = 0.0f;
  RecordArray<GlobalObjectId> renderers{kMemoryTagDetailLevelLists};
  // The per-level fade mode of data stored before the group held one; read by the named reader only.
  int32_t formerFadeMode = -1;

  template <class Archive>
  void Transfer(Archive& archive);
};

class DetailLevelGroup : public Component, public DetailLevelSource, public RendererGroupLink {
 public:
  DetailLevelGroup(MemoryTag memoryTag, int32_t creationMode);
  ~DetailLevelGroup() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static void InstallMessageHandlers();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = kDetailLevelGroupTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Object operations: activation registers, deactivation unregisters.
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  void ResetToDefaults() override;
  // Three empty levels of fixed descending heights.
  void InitializeAfterReset() override;
  void CheckConsistency() override;

  void SetEnabled(bool enabled);
  bool GetEnabled() const { return enabled_ != 0; }
  void SetLocalReferencePoint(const Float3& point);
  const Float3& GetLocalReferencePoint() const { return localCentre_; }
  void SetSize(float size);
  float GetSize() const { return size_; }
  void SetFadeMode(int32_t mode);
  int32_t GetFadeMode() const { return fadeKind_; }
  void SetAnimateCrossFading(bool animate);
  bool GetAnimateCrossFading() const { return timedFade_ != 0; }
  // Deep copies of the levels; false (reported, nothing changed) when they cannot be had. The caller
  // keeps to at most 8 levels with strictly decreasing heights.
  bool SetLevels(const DetailLevel* levels, int32_t count);
  const DetailLevel& GetLevel(int32_t index) const { return levels_[static_cast<size_t>(index)]; }
  int32_t GetLevelCount() const { return static_cast<int32_t>(levels_.size); }
  // Level 0 and up shows only that level in every camera; a negative level ends the forcing.
  void ForceLevel(int32_t level);
  void RecalculateBounds();
  // The union of the renderers' mesh bounds in the group's space; false when there is none.
  bool ComputeLocalBoundsFromMeshes(AABB* box);
  float GetWorldSize() const;
  int32_t GetManagerIndex() const { return managerIndex_; }
  bool IsRegistered() const { return managerIndex_ != -1; }
  int32_t GetLinkedRendererCount() const { return static_cast<int32_t>(renderers_.size); }
  Renderer* GetLinkedRenderer(int32_t index) const { return renderers_[static_cast<size_t>(index)]; }
  void OnTransformChanged(uint32_t changeFlags);

  // What the manager reads.
  int32_t GetDetailLevelCount() const override { return GetLevelCount(); }
  float GetDetailLevelHeight(int32_t level) const override { return GetLevel(level).relativeHeight; }
  float GetDetailLevelFadeWidth(int32_t level) const override { return GetLevel(level).fadeBandWidth; }
  int32_t GetDetailFadeKind() const override { return fadeKind_; }
  bool GetDetailTimedFade() const override { return timedFade_ != 0; }
  bool HasImpostorTail() const override;
  int32_t GetDetailSourceObjectId() const override { return static_cast<int32_t>(GetObjectId()); }
  void SetGroupIndex(int32_t index) override;

  // What the renderers ask.
  void GetRendererLevelInfo(const Renderer& renderer, int32_t* groupIndex, uint32_t* levelMask) const override;
  void RemoveRenderer(Renderer& renderer) override;

  static TypeInfo typeInfo;

 private:
  void Register();
  void Unregister();
  void Reregister();
  void AttachRenderers();
  void DetachRenderers();
  bool OwnerIsActive() const;
  Float3 ComputeWorldPosition() const;
  // The union box of the renderers' boxes in the group's space; false when none was found.
  bool ComputeLocalBounds(Float3* minimum, Float3* maximum);
  void ClearLevels();

  Float3 localCentre_;
  float size_;
  int32_t fadeKind_;
  uint8_t timedFade_;
  RecordArray<DetailLevel> levels_;
  int32_t managerIndex_;
  uint8_t enabled_;
  DynamicArray<Renderer*> renderers_;
};

bool DefineDetailLevelGroupClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineDetailLevelGroupClass();
