/*
 * Keeps the list of render presets and the selected index, and carries the selected preset's
 * values to the systems that use them. ValidatePresets brings the presets into range,
 * RestoreSavedSelection takes the index from the preferences, and SetCurrent stores a new choice
 * and applies it. Texture and detail values are pushed by ApplyTextureAndDetail, sample count and
 * vertical sync take effect through RefreshDisplay, and the upload budget is read on demand. The
 * setters edit the current preset in place, so an edit stays with that preset when another is
 * selected.
 */
#include "render/lighting/settings/render_preset_table.h"

#include <algorithm>
#include <new>

#include "app/dialogs/configuration_dialog_model.h"
#include "app/preferences.h"
#include "app/window/display_manager.h"
#include "graphics/device/device_texture_uploads.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera_constants.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/textures/texture.h"

TypeInfo RenderPresetTable::typeInfo;

namespace {

// Not owned. While it is null, ApplyTextureAndDetail sets the texture values and skips the detail
// ones.
DetailLevelSettingsTarget* gDetailTarget = nullptr;

// The built-in presets' own values (the rest are the table's).
constexpr const char* kBuiltinNames[kBuiltinRenderPresetCount] = {"Lowest", "Low", "Medium", "High", "Higher", "Highest"};
// Shadow distances A to E: presets 1 and 2 share B.
constexpr float kShadowDistanceA = 15.0f;
constexpr float kShadowDistanceB = 20.0f;
constexpr float kShadowDistanceC = 40.0f;
constexpr float kShadowDistanceD = 70.0f;
constexpr float kShadowDistanceE = 150.0f;
// The same in every built-in preset.
constexpr float kSecondaryShadowDistance = 3.0f;
// Splitting at 1/3 makes the second part twice as long as the first.
constexpr float kTwoCascadeSplit = 1.0f / 3.0f;
// These are about 1/15, 3/15 and 7/15, so the four parts have lengths in the ratio 1, 2, 4, 8.
constexpr Float3 kFourCascadeSplits = {0.0667f, 0.2f, 0.4667f};
// Detail biases G0 to G5; G0 is the camera's default near clip.
constexpr float kDetailBiases[kBuiltinRenderPresetCount] = {kDefaultNearClip, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f};

// low must not exceed high. For an empty table GetCount() - 1 is -1 and clamping 0 to that range
// would give -1, which is why callers either return early or raise the upper bound to 0.
template <class T>
T ClampValue(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// 1, 2 or 4: 3 becomes 2.
int32_t PowerOfTwoUpToFour(int32_t value) {
  // Zero and negative values become 1, and 9 becomes 4.
  value = ClampValue(value, 1, 4);
  return value == 3 ? 2 : value;
}

// Rounds down to a supported sample count: 3 gives 2, 7 gives 4 and 16 gives 8. Anything below 2,
// including negative values, gives 0, which stands for no multisampling.
int32_t ValidAntiAliasing(int32_t samples) {
  if (samples < 2) return 0;
  if (samples < 4) return 2;
  if (samples < 8) return 4;
  return 8;
}

// Reads the current preset on each call, so a changed preset or upload setting needs no push.
// Without a table or a preset the budget keeps its own default values.
TextureUploadBudget PresetUploadBudget() {
  TextureUploadBudget budget;
  if (const RenderPresetTable* table = GetRenderPresetTable()) {
    if (const RenderPreset* preset = table->GetCurrent()) {
      budget.timeSliceMs = preset->uploadTimeSlice;
      budget.bufferSizeMb = preset->uploadBufferSize;
    }
  }
  return budget;
}

}  // namespace

// These values match the first built-in preset. Fields without a column in
// FillDefaultRenderPresets, such as shadowProjection, detailLevelLimit and the upload values,
// reach all built-in presets from here.
RenderPreset::RenderPreset()
    : name(kBuiltinNames[0]),
      forwardLightLimit(0),
      shadowMode(0),
      shadowResolution(0),
      shadowProjection(1),
      shadowCascadeCount(1),
      shadowDistance(kShadowDistanceA),
      shadowSecondaryDistance(kSecondaryShadowDistance),
      twoCascadeSplit(kTwoCascadeSplit),
      fourCascadeSplits(kFourCascadeSplits),
      skinWeightCount(1),
      textureLimit(1),
      textureSamplingMode(0),
      antiAliasingSamples(0),
      vsyncCount(0),
      depthEffectsEnabled(false),
      optionalPassesEnabled(false),
      realtimeProbesEnabled(false),
      cameraKeywordEnabled(false),
      detailBias(kDetailBiases[0]),
      detailLevelLimit(0),
      particleBudget(4),
      uploadTimeSlice(2),
      uploadBufferSize(4) {}

const char* GetBuiltinRenderPresetName(int32_t index) {
  return index >= 0 && index < kBuiltinRenderPresetCount ? kBuiltinNames[index] : nullptr;
}

void FillDefaultRenderPresets(RenderPreset presets[kBuiltinRenderPresetCount]) {
  struct Column {
    int32_t lights, shadowMode, shadowResolution, cascades;
    float shadowDistance;
    int32_t skinWeights, textureLimit, sampling, antiAliasing, vsync;
    bool depthEffects, optionalPasses, realtimeProbes, cameraKeyword;
    int32_t particles;
  };
  // The rows are filled by position, so a member added to or moved within Column must move in each
  // row too. Row 3, for example, reads as 2 lights, shadow mode 2, resolution 1, 2 cascades and
  // distance 40.
  static constexpr Column kColumns[kBuiltinRenderPresetCount] = {
      {0, 0, 0, 1, kShadowDistanceA, 1, 1, 0, 0, 0, false, false, false, false, 4},
      {0, 0, 0, 1, kShadowDistanceB, 2, 0, 0, 0, 0, false, false, false, false, 16},
      {1, 1, 0, 1, kShadowDistanceB, 2, 0, 1, 0, 1, false, false, false, false, 64},
      {2, 2, 1, 2, kShadowDistanceC, 2, 0, 1, 0, 1, false, true, true, true, 256},
      {3, 2, 2, 2, kShadowDistanceD, 4, 0, 2, 2, 1, true, true, true, true, 1024},
      {4, 2, 2, 4, kShadowDistanceE, 4, 0, 2, 2, 1, true, true, true, true, 4096},
  };
  const RenderPreset base;
  for (int32_t i = 0; i < kBuiltinRenderPresetCount; ++i) {
    RenderPreset& p = presets[i];
    const Column& c = kColumns[i];
    // Copying the base first clears whatever the caller's array held; done later, it would
    // overwrite the values taken from the row.
    p = base;
    p.name.Assign(kBuiltinNames[i]);
    p.forwardLightLimit = c.lights;
    p.shadowMode = c.shadowMode;
    p.shadowResolution = c.shadowResolution;
    p.shadowCascadeCount = c.cascades;
    p.shadowDistance = c.shadowDistance;
    p.skinWeightCount = c.skinWeights;
    p.textureLimit = c.textureLimit;
    p.textureSamplingMode = c.sampling;
    p.antiAliasingSamples = c.antiAliasing;
    p.vsyncCount = c.vsync;
    p.depthEffectsEnabled = c.depthEffects;
    p.optionalPassesEnabled = c.optionalPasses;
    p.realtimeProbesEnabled = c.realtimeProbes;
    p.cameraKeywordEnabled = c.cameraKeyword;
    p.detailBias = kDetailBiases[i];
    p.particleBudget = c.particles;
  }
}

DetailLevelSettingsTarget* GetDetailLevelSettingsTarget() { return gDetailTarget; }
// Installing a target pushes nothing by itself; it receives its bias and limit at the next
// ApplyTextureAndDetail.
void SetDetailLevelSettingsTarget(DetailLevelSettingsTarget* target) { gDetailTarget = target; }

RenderPresetTable::RenderPresetTable(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {}

RenderPresetTable::~RenderPresetTable() = default;

Object* RenderPresetTable::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(RenderPresetTable), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) RenderPresetTable(memoryTag, creationMode) : nullptr;
}

// Clamps the index on reading, so an index of 9 with six presets still gives the last one; null
// means the table is empty. The pointer leads into the array and must not be kept across a change
// to the list.
const RenderPreset* RenderPresetTable::GetCurrent() const {
  if (presets.size == 0) return nullptr;
  const int32_t index = ClampValue(currentIndex, 0, GetCount() - 1);
  return &presets[static_cast<size_t>(index)];
}

// Shares the index rules of GetCurrent. Dropping const is valid because this overload runs only on
// a table that is itself not const.
RenderPreset* RenderPresetTable::Current() { return const_cast<RenderPreset*>(GetCurrent()); }

// Without a preset the distance is 0.
float RenderPresetTable::GetCurrentShadowDistance() const {
  const RenderPreset* preset = GetCurrent();
  return preset != nullptr ? preset->shadowDistance : 0.0f;
}

void RenderPresetTable::CompleteSetup(int32_t mode) {
  GlobalManager::CompleteSetup(mode);
  // Comes after the base class's setup and needs the presets in place, since the saved index is
  // clamped to their count.
  RestoreSavedSelection();
}

void RenderPresetTable::CheckConsistency() {
  GlobalManager::CheckConsistency();
  ValidatePresets();
}

void RenderPresetTable::ResetToDefaults() {
  GlobalManager::ResetToDefaults();
  RenderPreset defaults[kBuiltinRenderPresetCount];
  FillDefaultRenderPresets(defaults);
  // Empties the list first, so the built-in presets replace the project's own instead of joining
  // them.
  ResizeArrayElements(presets, 0, presets.tag);
  if (!presets.ReserveElements(kBuiltinRenderPresetCount)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the built-in render presets");
    // The list is already empty at this point, so the index goes to 0 and GetCurrent gives null.
    currentIndex = 0;
    return;
  }
  // Reserved room beyond size holds no objects yet, so each preset is constructed in place and not
  // assigned. This relies on the reservation above having succeeded.
  for (const RenderPreset& preset : defaults) new (presets.data + presets.size++) RenderPreset(preset);
  // Selects the last preset, index 5. The stored preference is not written.
  currentIndex = kBuiltinRenderPresetCount - 1;
}

// Makes the list usable after loading: an empty one gets the fallback preset, then the values are
// brought into the ranges that the rest of the code relies on. Only a failed allocation leaves it
// empty.
void RenderPresetTable::ValidatePresets() {
  if (presets.size == 0) {
    RenderPreset defaults[kBuiltinRenderPresetCount];
    FillDefaultRenderPresets(defaults);
    if (presets.ReserveElements(1)) {
      new (presets.data + presets.size++) RenderPreset(defaults[kFallbackRenderPreset]);
    } else {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for a render preset");
    }
  }
  for (RenderPreset& p : presets) {
    p.forwardLightLimit = std::max(p.forwardLightLimit, 0);
    p.shadowMode = ClampValue(p.shadowMode, 0, 2);
    p.shadowResolution = ClampValue(p.shadowResolution, 0, 3);
    p.shadowProjection = ClampValue(p.shadowProjection, 0, 1);
    // A stored 3 becomes 2 here, just as in the setter.
    p.shadowCascadeCount = PowerOfTwoUpToFour(p.shadowCascadeCount);
    p.antiAliasingSamples = ValidAntiAliasing(p.antiAliasingSamples);
    p.shadowDistance = std::max(p.shadowDistance, 0.0f);
    p.shadowSecondaryDistance = std::max(p.shadowSecondaryDistance, 0.0f);
    p.skinWeightCount = PowerOfTwoUpToFour(p.skinWeightCount);
    p.textureLimit = ClampValue(p.textureLimit, 0, 10);
    p.textureSamplingMode = ClampValue(p.textureSamplingMode, 0, 2);
    p.vsyncCount = ClampValue(p.vsyncCount, 0, 2);
    // The negated comparison also catches NaN, which fails every comparison; with <= a NaN bias
    // would slip through.
    if (!(p.detailBias > kMinClipRange)) p.detailBias = kMinNearClip;
    p.detailLevelLimit = ClampValue(p.detailLevelLimit, 0, 7);
  }
  // The inner max keeps the upper bound at 0 when the list is still empty.
  currentIndex = ClampValue(currentIndex, 0, std::max(GetCount() - 1, 0));
}

void RenderPresetTable::RestoreSavedSelection() {
  // Starts from the present index, so the selection stays if the read leaves the variable alone.
  int32_t saved = currentIndex;
  ReadPreferenceInt(currentIndex, GetRenderPresetPreferenceKey(), saved);
  // The preference may have been saved with a longer list: a saved 5 with three presets gives 2.
  // Only texture and detail values are applied afterwards; the display is not refreshed.
  currentIndex = ClampValue(saved, 0, std::max(GetCount() - 1, 0));
  ApplyTextureAndDetail();
}

// An index out of range goes to the nearest end, so -1 gives 0 and 9 of six presets gives 5; the
// preference stores that corrected index. An empty table changes nothing, not even the preference.
void RenderPresetTable::SetCurrent(int32_t index, bool applyDisplay) {
  if (presets.size == 0) return;
  const int32_t selected = index < 0 ? 0 : std::min(index, GetCount() - 1);
  const int32_t previous = currentIndex;
  // Must be set before Apply, which reads the new preset through GetCurrent and needs the old
  // index only for comparison.
  currentIndex = selected;
  WritePreferenceInt(GetRenderPresetPreferenceKey(), selected);
  Apply(previous, applyDisplay);
}

void RenderPresetTable::ApplyTextureAndDetail() {
  const RenderPreset* preset = GetCurrent();
  if (preset == nullptr) return;
  Texture::SetGlobalSamplingMode(preset->textureSamplingMode);
  Texture::SetGlobalTextureSetting(preset->textureLimit, true);
  int32_t limit = preset->detailLevelLimit;
  // In this mode the table's minimum can only raise the limit: with a minimum of 2, a preset limit
  // of 0 becomes 2 and a limit of 3 stays. The preset itself keeps its value.
  if (GetGlobalModeFlag()) limit = std::max(limit, minimumDetailLevelLimit);
  if (DetailLevelSettingsTarget* detail = GetDetailLevelSettingsTarget()) {
    detail->SetDetailBias(preset->detailBias);
    detail->SetDetailLevelLimit(limit);
  }
}

void RenderPresetTable::RefreshDisplay() {
  // The display's current mode is set again, so the back end picks up the preset's samples and
  // vertical sync.
  if (DisplayManager* display = GetDisplayManager()) {
    display->SetResolution(display->GetWidth(), display->GetHeight(), display->IsFullScreen(),
                           display->GetPendingOrCurrentRefresh());
  }
  // Told independently of the display manager, so it is refreshed even when there is none.
  if (VrModuleInterface* vr = GetVrModuleInterface()) vr->RefreshDisplaySettings();
}

// Texture and detail values are pushed every time, but the display is set again only if sample
// count or vertical sync differ. Going from preset 2 to 3 keeps 0 samples and sync 1, so nothing
// is refreshed; going from 3 to 4 raises the samples from 0 to 2 and does refresh.
void RenderPresetTable::Apply(int32_t previousIndex, bool applyDisplay) {
  ApplyTextureAndDetail();
  if (!applyDisplay) return;
  const RenderPreset* current = GetCurrent();
  const bool previousValid = previousIndex >= 0 && previousIndex < GetCount();
  // Without a valid previous preset there is nothing to compare with, and the display is left as
  // it is.
  if (current == nullptr || !previousValid) return;
  const RenderPreset& previous = presets[static_cast<size_t>(previousIndex)];
  if (previous.antiAliasingSamples != current->antiAliasingSamples || previous.vsyncCount != current->vsyncCount) {
    RefreshDisplay();
  }
}

// Names are copied in list order, so a position in the result is the index that SetCurrent takes.
RecordArray<CoreString> RenderPresetTable::GetPresetNames() const {
  RecordArray<CoreString> names;
  if (!ResizeArrayElements(names, presets.size, names.tag)) {
    ENGINE_REPORT(kReportMemoryError, "Could not list %zu render preset names", presets.size);
    return names;
  }
  for (size_t i = 0; i < presets.size; ++i) names[i] = presets[i].name;
  return names;
}

// --- Setters on the current preset ----------------------------------------------------------------

#define ENGINE_PRESET_SETTER_BODY(field, value) \
  RenderPreset* preset = Current();             \
  if (preset == nullptr) return;                \
  preset->field = (value)

// The setters built on this macro only store the value in the current preset; readers see it when
// they next ask. Without a current preset they do nothing.
void RenderPresetTable::SetForwardLightLimit(int32_t value) { ENGINE_PRESET_SETTER_BODY(forwardLightLimit, value); }
void RenderPresetTable::SetShadowProjection(int32_t value) {
  ENGINE_PRESET_SETTER_BODY(shadowProjection, ClampValue(value, 0, 1));
}
void RenderPresetTable::SetShadowMode(int32_t value) { ENGINE_PRESET_SETTER_BODY(shadowMode, ClampValue(value, 0, 2)); }
void RenderPresetTable::SetShadowResolution(int32_t value) {
  ENGINE_PRESET_SETTER_BODY(shadowResolution, ClampValue(value, 0, 3));
}
void RenderPresetTable::SetShadowCascadeCount(int32_t value) {
  ENGINE_PRESET_SETTER_BODY(shadowCascadeCount, PowerOfTwoUpToFour(value));
}
void RenderPresetTable::SetShadowDistance(float value) { ENGINE_PRESET_SETTER_BODY(shadowDistance, std::max(value, 0.0f)); }
void RenderPresetTable::SetShadowSecondaryDistance(float value) {
  ENGINE_PRESET_SETTER_BODY(shadowSecondaryDistance, std::max(value, 0.0f));
}
void RenderPresetTable::SetTwoCascadeSplit(float value) {
  ENGINE_PRESET_SETTER_BODY(twoCascadeSplit, ClampValue(value, 0.0f, 1.0f));
}
void RenderPresetTable::SetFourCascadeSplits(const Float3& value) {
  // The extra parentheses are needed because braces do not shield commas from the preprocessor,
  // which would split the Float3 into several macro arguments.
  ENGINE_PRESET_SETTER_BODY(fourCascadeSplits, (Float3{ClampValue(value.x, 0.0f, 1.0f), ClampValue(value.y, 0.0f, 1.0f),
                                                       ClampValue(value.z, 0.0f, 1.0f)}));
}
void RenderPresetTable::SetOptionalPassesEnabled(bool value) { ENGINE_PRESET_SETTER_BODY(optionalPassesEnabled, value); }
void RenderPresetTable::SetDepthEffectsEnabled(bool value) { ENGINE_PRESET_SETTER_BODY(depthEffectsEnabled, value); }
void RenderPresetTable::SetRealtimeProbesEnabled(bool value) { ENGINE_PRESET_SETTER_BODY(realtimeProbesEnabled, value); }
void RenderPresetTable::SetCameraKeywordEnabled(bool value) { ENGINE_PRESET_SETTER_BODY(cameraKeywordEnabled, value); }
void RenderPresetTable::SetUploadTimeSlice(int32_t value) {
  // Needs no push, since PresetUploadBudget reads the field on each call; the same holds for the
  // buffer size.
  ENGINE_PRESET_SETTER_BODY(uploadTimeSlice, ClampValue(value, 1, 33));
}
void RenderPresetTable::SetUploadBufferSize(int32_t value) {
  ENGINE_PRESET_SETTER_BODY(uploadBufferSize, ClampValue(value, 2, 512));
}

#undef ENGINE_PRESET_SETTER_BODY

// A changed display value refreshes the display; a changed texture or detail value is pushed again.
#define ENGINE_PRESET_DISPLAY_SETTER(Name, field)                 \
  void RenderPresetTable::Name(int32_t value) {                   \
    RenderPreset* preset = Current();                             \
    if (preset == nullptr || preset->field == value) return;      \
    preset->field = value;                                        \
    RefreshDisplay();                                             \
  }
// An equal value returns early, so the display mode is not set again for nothing. The field is
// written before RefreshDisplay so that the refresh finds the new count in the preset.
ENGINE_PRESET_DISPLAY_SETTER(SetVsyncCount, vsyncCount)
ENGINE_PRESET_DISPLAY_SETTER(SetAntiAliasingSamples, antiAliasingSamples)
#undef ENGINE_PRESET_DISPLAY_SETTER

#define ENGINE_PRESET_APPLYING_SETTER(Name, Type, field)          \
  void RenderPresetTable::Name(Type value) {                      \
    RenderPreset* preset = Current();                             \
    if (preset == nullptr || preset->field == value) return;      \
    preset->field = value;                                        \
    ApplyTextureAndDetail();                                      \
  }
ENGINE_PRESET_APPLYING_SETTER(SetTextureSamplingMode, int32_t, textureSamplingMode)
ENGINE_PRESET_APPLYING_SETTER(SetDetailBias, float, detailBias)
ENGINE_PRESET_APPLYING_SETTER(SetDetailLevelLimit, int32_t, detailLevelLimit)
ENGINE_PRESET_APPLYING_SETTER(SetParticleBudget, int32_t, particleBudget)
ENGINE_PRESET_APPLYING_SETTER(SetSkinWeightCount, int32_t, skinWeightCount)
ENGINE_PRESET_APPLYING_SETTER(SetTextureLimit, int32_t, textureLimit)
#undef ENGINE_PRESET_APPLYING_SETTER

// --- Globals ---------------------------------------------------------------------------------------

RenderPresetTable* GetRenderPresetTable() {
  // The cast is unchecked, so this slot must hold a RenderPresetTable; it is null while the slot
  // is empty.
  return static_cast<RenderPresetTable*>(GetGlobalSlot(kSlotRenderPresetTable));
}

// Unlike GetCurrent this does not clamp: a missing table or an index out of range gives 1. A valid
// preset without multisampling gives 0, so callers must treat 0 and 1 alike.
int32_t GetCurrentPresetAntiAliasing() {
  RenderPresetTable* table = GetRenderPresetTable();
  if (table == nullptr || table->currentIndex < 0 || static_cast<size_t>(table->currentIndex) >= table->presets.size) {
    return 1;
  }
  return table->presets.data[table->currentIndex].antiAliasingSamples;
}

// The configuration dialog offers the same choice under the same key.
const char* GetRenderPresetPreferenceKey() { return kQualityPresetPreference; }

// The class needs no callbacks of its own, hence the three null entries.
bool DefineRenderPresetTableClass() {
  return DefineCoreClass(kClassIdRenderPresetTable,
                         {&RenderPresetTable::typeInfo, &RenderPresetTable::Create,
                          static_cast<int32_t>(sizeof(RenderPresetTable)), nullptr, nullptr, nullptr});
}

void UndefineRenderPresetTableClass() { UndefineCoreClass(kClassIdRenderPresetTable); }

// May be installed before the table exists, because the function handles a missing table itself.
void InstallRenderPresetUploadBudget() { SetTextureUploadBudgetSource(&PresetUploadBudget); }
