// The stored forms of a render preset (version 2) and of the preset table (version 5), with the
// named reader's upgrades of older stores: a version-1 preset's vertical-sync switch, and tables of
// version 4 (the selection under an older field), version 3 (six presets stored under the built-in
// names) and version 2 (no shadow projection yet).
#include "render/lighting/settings/render_preset_table.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

const char* const RenderPreset::kTransferTypeName = "RenderPreset";

namespace {

// These strings are the keys the named reader matches stored fields by, so renaming one cuts off
// data saved under the old name unless an upgrade step reads it.
constexpr char kNameField[] = "name";
constexpr char kForwardLightLimitField[] = "forwardLightLimit";
constexpr char kShadowModeField[] = "shadowMode";
constexpr char kShadowResolutionField[] = "shadowResolution";
constexpr char kShadowProjectionField[] = "shadowProjection";
constexpr char kShadowCascadeCountField[] = "shadowCascadeCount";
constexpr char kShadowDistanceField[] = "shadowDistance";
constexpr char kShadowSecondaryDistanceField[] = "shadowSecondaryDistance";
constexpr char kTwoCascadeSplitField[] = "twoCascadeSplit";
constexpr char kFourCascadeSplitsField[] = "fourCascadeSplits";
constexpr char kSkinWeightCountField[] = "skinWeightCount";
constexpr char kTextureLimitField[] = "textureLimit";
constexpr char kTextureSamplingModeField[] = "textureSamplingMode";
constexpr char kAntiAliasingField[] = "antiAliasingSamples";
constexpr char kDepthEffectsField[] = "depthEffectsEnabled";
constexpr char kOptionalPassesField[] = "optionalPassesEnabled";
constexpr char kRealtimeProbesField[] = "realtimeProbesEnabled";
constexpr char kCameraKeywordField[] = "cameraKeywordEnabled";
constexpr char kVsyncCountField[] = "vsyncCount";
constexpr char kDetailBiasField[] = "detailBias";
constexpr char kDetailLevelLimitField[] = "detailLevelLimit";
constexpr char kParticleBudgetField[] = "particleBudget";
constexpr char kUploadTimeSliceField[] = "uploadTimeSlice";
constexpr char kUploadBufferSizeField[] = "uploadBufferSize";

constexpr char kCurrentIndexField[] = "currentIndex";
constexpr char kPresetsField[] = "presets";
constexpr char kMinimumDetailLevelLimitField[] = "minimumDetailLevelLimit";

}  // namespace

// Field names of the older stores; the tests write fixtures with them.
const char* const kRenderPresetFormerVsyncField = "vsyncEnabled";
// Entry i is read into former[i] of the table upgrade, so the order here must match the starting
// values there. Only the first entry decides the selection.
const char* const kRenderPresetFormerSelectionFields[4] = {"selectedPreset", "secondaryPreset", "tertiaryPreset",
                                                           "editorPreset"};

// One body serves all six archive kinds, reading and writing alike. The order of the calls is the
// layout of the binary forms, which carry no names to match by, so moving, adding or dropping a
// line changes the stored form.
template <class Archive>
void RenderPreset::Transfer(Archive& archive) {
  archive.Transfer(name, kNameField);
  // The name has a variable length, so the padding brings the integers after it back to an aligned
  // position.
  archive.Align();
  archive.Transfer(forwardLightLimit, kForwardLightLimitField);
  archive.Transfer(shadowMode, kShadowModeField);
  archive.Transfer(shadowResolution, kShadowResolutionField);
  archive.Transfer(shadowProjection, kShadowProjectionField);
  archive.Transfer(shadowCascadeCount, kShadowCascadeCountField);
  archive.Transfer(shadowDistance, kShadowDistanceField);
  archive.Transfer(shadowSecondaryDistance, kShadowSecondaryDistanceField);
  archive.Transfer(twoCascadeSplit, kTwoCascadeSplitField);
  // Passes the address of x and a count of 3, which relies on the three floats of Float3 lying
  // next to each other.
  TransferFloatWords(&fourCascadeSplits.x, 3, kFourCascadeSplitsField, kTypeNameFloat3, archive);
  archive.Transfer(skinWeightCount, kSkinWeightCountField);
  archive.Transfer(textureLimit, kTextureLimitField);
  archive.Transfer(textureSamplingMode, kTextureSamplingModeField);
  archive.Transfer(antiAliasingSamples, kAntiAliasingField);
  archive.Transfer(depthEffectsEnabled, kDepthEffectsField, kFieldBool);
  archive.Transfer(optionalPassesEnabled, kOptionalPassesField, kFieldBool | kFieldCarried);
  archive.Transfer(realtimeProbesEnabled, kRealtimeProbesField, kFieldBool);
  archive.Transfer(cameraKeywordEnabled, kCameraKeywordField, kFieldBool);
  archive.Align();
  archive.Transfer(vsyncCount, kVsyncCountField);
  archive.Transfer(detailBias, kDetailBiasField);
  archive.Transfer(detailLevelLimit, kDetailLevelLimitField);
  archive.Transfer(particleBudget, kParticleBudgetField);
  archive.Transfer(uploadTimeSlice, kUploadTimeSliceField);
  archive.Transfer(uploadBufferSize, kUploadBufferSizeField);
  archive.Align();
  // For the other archive kinds this branch is discarded at compile time, so they need neither
  // IsStoredVersionAtMost nor WasLastFieldFound.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) {
      bool enabled = false;
      archive.Transfer(enabled, kRenderPresetFormerVsyncField, kFieldBool);
      // A stored true becomes a count of 1 and false becomes 0. When the old field is absent,
      // vsyncCount keeps the value it had.
      if (archive.WasLastFieldFound()) vsyncCount = enabled ? 1 : 0;
    }
  }
}

// The template body lives only in this source file, so code elsewhere links against these
// instantiations. A new archive kind needs its own line here.
template void RenderPreset::Transfer(NamedFieldReader&);
template void RenderPreset::Transfer(SwappedBinaryReader&);
template void RenderPreset::Transfer(LayoutTreeBuilder&);
template void RenderPreset::Transfer(ReferenceRemapper&);
template void RenderPreset::Transfer(BinaryReader&);
template void RenderPreset::Transfer(BinaryWriter&);

namespace {

// The upgrades of tables older than version 5, after the selection and the presets were read.
void UpgradeOlderTable(RenderPresetTable& table, NamedFieldReader& archive) {
  // The version tests are cumulative: a version-4 table takes only this step, a version-3 table
  // also has its presets replaced, and a version-2 table goes through all three.
  if (archive.IsStoredVersionAtMost(4)) {
    // The starting values stand in for selections the store lacks, so without the first field the
    // table ends up on preset 3, whatever currentIndex was read before. The other three are read
    // and then dropped.
    int32_t former[4] = {3, 3, 2, table.currentIndex};
    for (int i = 0; i < 4; ++i) archive.Transfer(former[i], kRenderPresetFormerSelectionFields[i]);
    table.currentIndex = former[0];
    // Names are reset only when the table holds exactly six presets; with any other count the
    // positions need not correspond to the built-in ones, and the stored names stay.
    if (table.GetCount() == kBuiltinRenderPresetCount) {
      for (int32_t i = 0; i < kBuiltinRenderPresetCount; ++i) {
        table.presets[static_cast<size_t>(i)].name.Assign(GetBuiltinRenderPresetName(i));
      }
    }
  }
  // Here each preset is a field of the table itself, keyed by its built-in name. The array is
  // filled with the defaults first, so a preset missing from the store keeps its built-in values.
  if (archive.IsStoredVersionAtMost(3)) {
    RenderPreset stored[kBuiltinRenderPresetCount];
    FillDefaultRenderPresets(stored);
    for (int32_t i = 0; i < kBuiltinRenderPresetCount; ++i) {
      archive.Transfer(stored[i], GetBuiltinRenderPresetName(i));
      // The stored record may carry a name of its own; the table keeps the built-in ones.
      stored[i].name.Assign(GetBuiltinRenderPresetName(i));
    }
    // Runs after the reads, so that the projection from the defaults is overwritten with 0 in all
    // six presets.
    if (archive.IsStoredVersionAtMost(2)) {
      for (RenderPreset& preset : stored) preset.shadowProjection = 0;
    }
    // The new list is built apart from the table, so when the reservation fails the presets
    // already read stay in place.
    RecordArray<RenderPreset> replaced(table.presets.tag);
    if (!replaced.ReserveElements(kBuiltinRenderPresetCount)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for the upgraded render presets");
      return;
    }
    // The reserved storage is raw memory, hence placement new; size grows with each element
    // constructed and stops at the six reserved.
    for (const RenderPreset& preset : stored) new (replaced.data + replaced.size++) RenderPreset(preset);
    table.presets = std::move(replaced);
  }
}

}  // namespace

template <class Archive>
void RenderPresetTable::Transfer(Archive& archive) {
  // The selection and presets must be read before the upgrade, which overwrites both for old
  // stores. The minimum detail limit follows for every version, and the upgrade does not touch it.
  archive.Transfer(currentIndex, kCurrentIndexField);
  TransferArrayField(presets, kPresetsField, archive);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) UpgradeOlderTable(*this, archive);
  archive.Transfer(minimumDetailLevelLimit, kMinimumDetailLevelLimitField);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(RenderPresetTable, "RenderPresetTable")
ENGINE_INSTANTIATE_TRANSFERS(RenderPresetTable);
