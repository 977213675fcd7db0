// RenderPresetTable (class 47, global slot 11): the project's rendering quality presets and the
// index of the one in force. Consumers read the current preset's fields when they need them; the
// table itself pushes the texture and detail-level values (and, on request, refreshes the display)
// when the selection changes. The selection is kept between runs as a per-user preference.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"
#include "serialization/transfers/record_array.h"

constexpr ClassId kClassIdRenderPresetTable = 47;
constexpr int32_t kBuiltinRenderPresetCount = 6;
// Index of the built-in preset that an empty stored table is given.
constexpr int32_t kFallbackRenderPreset = 3;

struct RenderPreset {
  CoreString name;
  int32_t forwardLightLimit;
  int32_t shadowMode;
  int32_t shadowResolution;
  int32_t shadowProjection;
  int32_t shadowCascadeCount;
  float shadowDistance;
  float shadowSecondaryDistance;
  float twoCascadeSplit;
  Float3 fourCascadeSplits;
  int32_t skinWeightCount;
  int32_t textureLimit;
  int32_t textureSamplingMode;
  int32_t antiAliasingSamples;
  int32_t vsyncCount;
  bool depthEffectsEnabled;
  bool optionalPassesEnabled;
  bool realtimeProbesEnabled;
  bool cameraKeywordEnabled;
  float detailBias;
  int32_t detailLevelLimit;
  int32_t particleBudget;
  int32_t uploadTimeSlice;
  int32_t uploadBufferSize;

  // The values of built-in preset 0.
  RenderPreset();

  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 2;
  template <class Archive>
  void Transfer(Archive& archive);
};

// The six built-in presets, lowest quality first.
void FillDefaultRenderPresets(RenderPreset presets[kBuiltinRenderPresetCount]);
const char* GetBuiltinRenderPresetName(int32_t index);

// Where the preset's level-of-detail values go. No detail-level manager is built yet: the default
// target takes nothing.
class DetailLevelSettingsTarget {
 public:
  virtual ~DetailLevelSettingsTarget() = default;
  virtual void SetDetailBias(float bias) = 0;
  virtual void SetDetailLevelLimit(int32_t limit) = 0;
};
// Null while there is no detail-level manager.
DetailLevelSettingsTarget* GetDetailLevelSettingsTarget();
void SetDetailLevelSettingsTarget(DetailLevelSettingsTarget* target);

class RenderPresetTable : public GlobalManager {
 public:
  RenderPresetTable(MemoryTag memoryTag, int32_t creationMode);
  ~RenderPresetTable() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 5;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Activation restores the saved selection; the consistency check validates; reset gives the six
  // built-in presets with the highest selected.
  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void ResetToDefaults() override;
  void RestoreSavedSelection();
  void ValidatePresets();

  int32_t GetCount() const { return static_cast<int32_t>(presets.size); }
  int32_t GetCurrentIndex() const { return currentIndex; }
  // Null only on an empty table (before validation).
  const RenderPreset* GetCurrent() const;
  float GetCurrentShadowDistance() const;
  // Selects the nearest preset to index, saves the choice and applies it.
  void SetCurrent(int32_t index, bool applyDisplay);
  void SelectNext(bool applyDisplay) { SetCurrent(currentIndex + 1, applyDisplay); }
  void SelectPrevious(bool applyDisplay) { SetCurrent(currentIndex - 1, applyDisplay); }
  // The texture and detail values of the current preset; with applyDisplay, the display is refreshed
  // when anti-aliasing or vertical sync differ from the preset at previousIndex.
  void Apply(int32_t previousIndex, bool applyDisplay);
  RecordArray<CoreString> GetPresetNames() const;

  // Setters on the current preset (not saved anywhere).
  // Entry point for callers outside the engine: nothing in game calls it.
  void SetForwardLightLimit(int32_t value);
  void SetShadowProjection(int32_t value);
  void SetShadowMode(int32_t value);
  void SetShadowResolution(int32_t value);
  void SetShadowCascadeCount(int32_t value);
  void SetShadowDistance(float value);
  void SetShadowSecondaryDistance(float value);
  void SetTwoCascadeSplit(float value);
  void SetFourCascadeSplits(const Float3& value);
  void SetOptionalPassesEnabled(bool value);
  void SetDepthEffectsEnabled(bool value);
  void SetRealtimeProbesEnabled(bool value);
  void SetCameraKeywordEnabled(bool value);
  void SetVsyncCount(int32_t value);
  void SetAntiAliasingSamples(int32_t value);
  void SetTextureSamplingMode(int32_t value);
  void SetDetailBias(float value);
  void SetDetailLevelLimit(int32_t value);
  void SetParticleBudget(int32_t value);
  void SetSkinWeightCount(int32_t value);
  void SetTextureLimit(int32_t value);
  void SetUploadTimeSlice(int32_t value);
  void SetUploadBufferSize(int32_t value);

  RecordArray<RenderPreset> presets{kMemoryTagDefault};
  int32_t minimumDetailLevelLimit = 0;
  int32_t currentIndex = 0;

  static TypeInfo typeInfo;

 private:
  RenderPreset* Current();
  void ApplyTextureAndDetail();
  void RefreshDisplay();
};

// The table of global slot 11, or null before the global managers are loaded.
RenderPresetTable* GetRenderPresetTable();
// The current preset's anti-aliasing level (what the back-ends' swap chains take for level -1); 1
// without a table or with a current index outside it.
int32_t GetCurrentPresetAntiAliasing();
// The preference the selection is saved under.
const char* GetRenderPresetPreferenceKey();
bool DefineRenderPresetTableClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineRenderPresetTableClass();
// The texture upload queue's budget follows the current preset from now on.
void InstallRenderPresetUploadBudget();
// The field names older stores used: a version-1 preset's vertical-sync switch, and the four
// selections a table of version 4 or older held.
extern const char* const kRenderPresetFormerVsyncField;
extern const char* const kRenderPresetFormerSelectionFields[4];
