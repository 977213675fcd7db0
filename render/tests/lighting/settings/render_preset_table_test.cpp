// The render preset table: the built-in presets, validation, the saved selection in the per-user
// preferences, what Apply pushes (texture settings, detail levels, the display refresh), the
// setters' limits, the stored form, and the upgrades of older stores from fixtures written with
// our own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/preferences.h"
#include "app/tests/config_home_fixture.h"
#include "app/window/display_manager.h"
#include "foundation/system/application_info.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/lighting/cameras/camera_constants.h"
#include "graphics/device/antialiasing_budget.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/lighting/settings/render_preset_display.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/tests/lighting/cameras/null_vr_module.h"
#include "render/tests/loose_objects.h"
#include "render/textures/texture.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

// Counts the mode changes a display refresh asks for.
class CountingDisplay : public DisplayManager {
 public:
  // Counts each request whatever its arguments are, so the tests see how many refreshes happened
  // but not which mode was asked for. Returning true reports the change as done.
  bool SetResolution(int32_t, int32_t, bool, int32_t) override {
    ++refreshes;
    return true;
  }
  int32_t GetWidth() const override { return 640; }
  int32_t GetHeight() const override { return 480; }
  bool IsFullScreen() const override { return false; }
  int refreshes = 0;
};

// Keeps only the last value pushed for each setting, so a repeated push of the same value leaves
// no trace here.
class RecordingDetail : public DetailLevelSettingsTarget {
 public:
  void SetDetailBias(float value) override { bias = value; }
  void SetDetailLevelLimit(int32_t value) override { limit = value; }
  // Both fields start at -1, so a pushed limit of 0 can be told from no push at all.
  float bias = -1.0f;
  int32_t limit = -1;
};

class RenderPresetTableTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the rest of this one
    // has to be skipped by hand.
    if (HasFatalFailure()) return;
    NameApplication("Preset Org", "Preset Product");
    // The class is defined before the object system starts; TearDown undoes this in reverse,
    // destroying the objects first, then stopping the system, then undefining the class.
    DefineRenderPresetTableClass();
    ASSERT_TRUE(StartObjectSystem());
    // The targets are members of the fixture, registered by address, so TearDown has to unregister
    // them before the fixture goes away.
    SetDisplayManager(&display);
    SetDetailLevelSettingsTarget(&detail);
  }
  void TearDown() override {
    // One test publishes its table in this slot. Clearing it before the objects are destroyed
    // keeps the slot from pointing at a dead table.
    SetGlobalSlot(kSlotRenderPresetTable, nullptr);
    for (Object* object : objects) DestroyObjectNow(object);
    StopObjectSystem();
    UndefineRenderPresetTableClass();
    SetDisplayManager(nullptr);
    SetDetailLevelSettingsTarget(nullptr);
    // Applying a preset changes static state in Texture, which would otherwise carry over into the
    // next test.
    Texture::ResetGlobalTextureState();
    ConfigHomeTest::TearDown();
  }
  // A table after reset: the six built-in presets.
  RenderPresetTable* NewTable() {
    return NewLooseObject<RenderPresetTable>(objects);
  }
  RenderPresetTable* EmptyTable() {
    // Starts from a reset table and drops its six presets, so whatever a test later finds in the
    // list was put there by the test, by validation or by a read.
    RenderPresetTable* table = NewTable();
    ResizeArrayElements(table->presets, 0, table->presets.tag);
    table->currentIndex = 0;
    return table;
  }
  static int32_t SavedSelection(int32_t fallback) {
    // The value starts as the fallback, so an absent preference gives the fallback back. Tests
    // pass -1, which is no valid index, so a result of 0 or 5 must have been written.
    int32_t value = fallback;
    ReadPreferenceInt(fallback, GetRenderPresetPreferenceKey(), value);
    return value;
  }

  CountingDisplay display;
  RecordingDetail detail;
  std::vector<Object*> objects;
};

}  // namespace

TEST_F(RenderPresetTableTest, BuiltinPresetsRiseInQualityAndResetSelectsTheHighest) {
  RenderPresetTable* table = NewTable();
  ASSERT_EQ(table->GetCount(), kBuiltinRenderPresetCount);
  EXPECT_EQ(table->GetCurrentIndex(), 5);
  const RecordArray<CoreString> names = table->GetPresetNames();
  ASSERT_EQ(names.size, 6u);
  for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(names[static_cast<size_t>(i)].CStr(), GetBuiltinRenderPresetName(i));
  // Points into the table's own array, so it holds only while the preset list is not resized.
  const RenderPreset* p = table->presets.data;
  // The table's values, spot-checked per column.
  const int32_t lights[] = {0, 0, 1, 2, 3, 4};
  const int32_t cascades[] = {1, 1, 1, 2, 2, 4};
  const int32_t antiAliasing[] = {0, 0, 0, 0, 2, 2};
  const int32_t particles[] = {4, 16, 64, 256, 1024, 4096};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(p[i].forwardLightLimit, lights[i]);
    EXPECT_EQ(p[i].shadowCascadeCount, cascades[i]);
    EXPECT_EQ(p[i].antiAliasingSamples, antiAliasing[i]);
    EXPECT_EQ(p[i].particleBudget, particles[i]);
    // These two columns are the same in all six presets.
    EXPECT_EQ(p[i].shadowProjection, 1);
    EXPECT_EQ(p[i].shadowSecondaryDistance, p[0].shadowSecondaryDistance);
    // Asks only that neighbouring presets differ in bias, not in which direction.
    if (i > 0) {
      EXPECT_NE(p[i].detailBias, p[i - 1].detailBias);
    }
  }
  // Shadow distance does not rise at every step: presets 1 and 2 share one value, so only the
  // first and last steps are checked as strict rises.
  EXPECT_EQ(p[1].shadowDistance, p[2].shadowDistance);
  EXPECT_LT(p[0].shadowDistance, p[1].shadowDistance);
  EXPECT_LT(p[4].shadowDistance, p[5].shadowDistance);
  EXPECT_EQ(p[0].detailBias, kDefaultNearClip);
  // Preset 3 has one switch on and the other off, so swapping the two columns would show.
  EXPECT_TRUE(p[3].realtimeProbesEnabled);
  EXPECT_FALSE(p[3].depthEffectsEnabled);
}

TEST_F(RenderPresetTableTest, SelectionClampsIsSavedAndAFreshTableReadsItBack) {
  RenderPresetTable* table = NewTable();
  table->SetCurrent(-5, false);
  EXPECT_EQ(table->GetCurrentIndex(), 0);
  // What is saved is the clamped index, not the requested -5.
  EXPECT_EQ(SavedSelection(-1), 0);
  table->SetCurrent(99, false);
  EXPECT_EQ(table->GetCurrentIndex(), 5);
  EXPECT_EQ(SavedSelection(-1), 5);
  // Next on the last and previous on the first keep the selection, still saved.
  table->SelectNext(false);
  EXPECT_EQ(table->GetCurrentIndex(), 5);
  table->SetCurrent(0, false);
  table->SelectPrevious(false);
  EXPECT_EQ(table->GetCurrentIndex(), 0);
  // Leaves 5 as the saved selection for the fresh table below to find.
  table->SetCurrent(99, false);

  RenderPresetTable* fresh = NewTable();
  // Reset already selects 5, so the index is moved to 1 first; otherwise reading 5 back would
  // prove nothing.
  fresh->currentIndex = 1;
  fresh->RestoreSavedSelection();
  EXPECT_EQ(fresh->GetCurrentIndex(), 5);
  // A saved index beyond the list selects the last preset.
  WritePreferenceInt(GetRenderPresetPreferenceKey(), 40);
  fresh->RestoreSavedSelection();
  EXPECT_EQ(fresh->GetCurrentIndex(), 5);
  // Absent, or of another form, gives the index the table has.
  DeletePreference(GetRenderPresetPreferenceKey());
  // Index 2 is neither the last preset nor a value saved earlier, so finding it afterwards means
  // the restore left it alone.
  fresh->currentIndex = 2;
  fresh->RestoreSavedSelection();
  EXPECT_EQ(fresh->GetCurrentIndex(), 2);
  // A stored string is not converted to a number: the selection stays 2 and does not become 4.
  WritePreferenceString("4", GetRenderPresetPreferenceKey());
  fresh->RestoreSavedSelection();
  EXPECT_EQ(fresh->GetCurrentIndex(), 2);
}

TEST_F(RenderPresetTableTest, ValidationMapsOutOfRangeValues) {
  struct Case {
    int32_t antiAliasing, cascades, skinWeights;
    int32_t wantAntiAliasing, wantCascades, wantSkinWeights;
  };
  // Sample counts round down to 0, 2, 4 or 8 (1 gives 0, 3 gives 2, 6 gives 4, 16 gives 8).
  // Cascades and skin weights go down to 1, 2 or 4, with 1 as the floor: 3 cascades give 2, 5
  // weights give 4, and -3 weights give 1.
  const Case cases[] = {
      {1, 3, 0, 0, 2, 1}, {3, 0, 3, 2, 1, 2}, {6, 4, 5, 4, 4, 4}, {16, 9, 2, 8, 4, 2}, {2, 2, -3, 2, 2, 1},
  };
  RenderPresetTable* table = EmptyTable();
  RenderPreset preset;
  for (size_t i = 0; i < std::size(cases); ++i) {
    preset.antiAliasingSamples = cases[i].antiAliasing;
    preset.shadowCascadeCount = cases[i].cascades;
    preset.skinWeightCount = cases[i].skinWeights;
    table->presets.PushBack(preset);
  }
  // Taken after the last PushBack, since growing the array may move its elements. It is read again
  // after ValidatePresets, which therefore has to correct the presets in place.
  RenderPreset& wild = table->presets[0];
  wild.forwardLightLimit = -2;
  wild.shadowMode = 5;
  wild.shadowResolution = -1;
  wild.shadowProjection = 4;
  wild.shadowDistance = -3.0f;
  wild.textureLimit = 11;
  wild.textureSamplingMode = -1;
  wild.vsyncCount = 3;
  wild.detailBias = 0.0f;
  wild.detailLevelLimit = 9;
  wild.particleBudget = -7;  // not clamped
  table->currentIndex = 17;
  table->ValidatePresets();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(table->presets[i].antiAliasingSamples, cases[i].wantAntiAliasing) << i;
    EXPECT_EQ(table->presets[i].shadowCascadeCount, cases[i].wantCascades) << i;
    EXPECT_EQ(table->presets[i].skinWeightCount, cases[i].wantSkinWeights) << i;
  }
  EXPECT_EQ(wild.forwardLightLimit, 0);
  EXPECT_EQ(wild.shadowMode, 2);
  EXPECT_EQ(wild.shadowResolution, 0);
  EXPECT_EQ(wild.shadowProjection, 1);
  EXPECT_EQ(wild.shadowDistance, 0.0f);
  EXPECT_EQ(wild.textureLimit, 10);
  EXPECT_EQ(wild.textureSamplingMode, 0);
  EXPECT_EQ(wild.vsyncCount, 2);
  // A zero bias is raised to a small positive minimum, unlike the shadow distance, whose lower
  // limit is 0 itself.
  EXPECT_EQ(wild.detailBias, kMinNearClip);
  EXPECT_EQ(wild.detailLevelLimit, 7);
  EXPECT_EQ(wild.particleBudget, -7);
  // The table holds five presets, so index 17 becomes 4, the last one.
  EXPECT_EQ(table->GetCurrentIndex(), 4);

  // No presets at all: one copy of built-in preset 3, selected.
  RenderPresetTable* empty = EmptyTable();
  // A negative index on an empty list checks both repairs at once: a preset is added and the index
  // is brought to 0.
  empty->currentIndex = -4;
  empty->ValidatePresets();
  ASSERT_EQ(empty->GetCount(), 1);
  EXPECT_EQ(empty->GetCurrentIndex(), 0);
  RenderPreset builtins[kBuiltinRenderPresetCount];
  FillDefaultRenderPresets(builtins);
  EXPECT_STREQ(empty->presets[0].name.CStr(), builtins[3].name.CStr());
  EXPECT_EQ(empty->presets[0].shadowDistance, builtins[3].shadowDistance);
  EXPECT_EQ(empty->presets[0].particleBudget, 256);
}

TEST_F(RenderPresetTableTest, ApplyPushesTextureAndDetailValuesAndRefreshesTheDisplayOnlyOnChange) {
  RenderPresetTable* table = NewTable();
  // The new table stands at 5, so this is a real change of preset. The detail and texture values
  // are pushed even though the display step is declined.
  table->SetCurrent(4, false);
  EXPECT_EQ(Texture::GetGlobalSamplingMode(), 2);
  EXPECT_EQ(Texture::GetGlobalTextureSetting(), 0);
  EXPECT_EQ(detail.bias, table->presets[4].detailBias);
  EXPECT_EQ(detail.limit, 0);
  table->SetCurrent(0, false);
  EXPECT_EQ(Texture::GetGlobalSamplingMode(), 0);
  // The preset's texture limit arrives as the global texture setting: 1 for the lowest preset, 0
  // for preset 4.
  EXPECT_EQ(Texture::GetGlobalTextureSetting(), 1);
  EXPECT_EQ(display.refreshes, 0);  // no display step asked for

  table->SetCurrent(3, true);  // vertical sync 0 against 1
  EXPECT_EQ(display.refreshes, 1);
  table->SetCurrent(4, true);  // anti-aliasing 0 against 2
  EXPECT_EQ(display.refreshes, 2);
  // Presets 4 and 5 agree in sample count and vertical sync, so the step is allowed but finds
  // nothing to change.
  table->SetCurrent(5, true);  // same values
  EXPECT_EQ(display.refreshes, 2);
  // Start-up: no previous preset and no display step.
  table->Apply(-1, false);
  EXPECT_EQ(display.refreshes, 2);

  // Setters: display values refresh only when they change, detail values push again.
  table->SetAntiAliasingSamples(2);
  EXPECT_EQ(display.refreshes, 2);
  table->SetVsyncCount(0);
  EXPECT_EQ(display.refreshes, 3);
  table->SetDetailLevelLimit(3);
  EXPECT_EQ(detail.limit, 3);
  table->SetTextureLimit(2);
  EXPECT_EQ(Texture::GetGlobalTextureSetting(), 2);
  SetDisplayManager(nullptr);
  // The setter above left preset 5 with sync 0, and its 2 samples differ from the 0 of preset 3,
  // so a refresh really is due here and the missing manager is what stops it.
  table->SetCurrent(3, true);  // without a display manager the step is skipped
}

namespace {

// A VR runtime that counts the display refreshes it is asked for.
class RefreshCountingVr : public NullVrModule {
 public:
  void RefreshDisplaySettings() override { ++refreshes; }
  int refreshes = 0;
};

}  // namespace

// The VR module is published through its module-interface slot; the preset table must notify the
// object in that slot, and only when the display settings change.
TEST_F(RenderPresetTableTest, TheVrModuleInItsSlotIsToldOfEachDisplayChange) {
  RenderPresetTable* table = NewTable();
  // Moves to preset 3 before the module is published, so the next switch is the first one it can
  // hear of.
  table->SetCurrent(3, false);
  RefreshCountingVr vr;
  SetVrModuleInterface(&vr);
  table->SetCurrent(4, true);  // anti-aliasing 0 against 2
  EXPECT_EQ(vr.refreshes, 1);
  table->SetCurrent(5, true);  // same display values
  EXPECT_EQ(vr.refreshes, 1);
  // The module lives on the stack, so the slot must be emptied before the test returns.
  SetVrModuleInterface(nullptr);
  // Going from 5 to 3 changes the sample count, so a module still in the slot would have been told
  // and the count would be 2.
  table->SetCurrent(3, true);
  EXPECT_EQ(vr.refreshes, 1);
}

TEST_F(RenderPresetTableTest, AScreenModeTakesThePresetsSyncAndTheLargestSampleCountTheMemoryHolds) {
  // Starting values that no preset would give, so it shows if the call writes to them.
  int32_t vsync = 7, samples = 9;
  RenderPresetForDisplay(800, 600, &vsync, &samples);
  EXPECT_EQ(vsync, 7) << "without a table the caller's counts stay";
  EXPECT_EQ(samples, 9);

  RenderPresetTable* table = NewTable();
  // The display query finds its table through this slot; creating a table does not by itself make
  // it the one that is asked.
  SetGlobalSlot(kSlotRenderPresetTable, table);
  table->SetCurrent(5, false);
  table->SetAntiAliasingSamples(8);
  table->SetVsyncCount(2);
  // A reference to the shared capabilities, so the memory size changed below has to be put back at
  // the end. The checks in between are EXPECTs, which do not return early, so the restoring line
  // is reached.
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const float savedMemory = caps.videoMemoryMegabytes;
  // The largest size comes last on purpose: the check after the loop reads the sample count left
  // by the 4096 pass.
  for (float megabytes : {32.0f, 64.0f, 4096.0f}) {
    SCOPED_TRACE(megabytes);
    caps.videoMemoryMegabytes = megabytes;
    RenderPresetForDisplay(1920, 1080, &vsync, &samples);
    EXPECT_EQ(vsync, 2);
    const int64_t budget = GetAntialiasingBudgetKiB(caps);
    // One sample is the floor and is returned even when the budget is tiny, so only higher counts
    // must fit.
    if (samples > 1) {
      EXPECT_LE(EstimateAntialiasingMemoryKiB(1920, 1080, 4, 4, 4, samples), budget);
    }
    // Shows the count is the largest that fits: if 2 came back where 8 was asked for, 4 must be
    // over the budget.
    if (samples < 8) {
      EXPECT_GT(EstimateAntialiasingMemoryKiB(1920, 1080, 4, 4, 4, samples * 2), budget);
    }
  }
  EXPECT_EQ(samples, 8) << "4 GiB holds every sample";
  caps.videoMemoryMegabytes = 32.0f;
  RenderPresetForDisplay(1920, 1080, &vsync, &samples);
  EXPECT_LT(samples, 8) << "32 MiB does not";
  // The preset stores "off" as 0, but the display query answers 1.
  table->SetAntiAliasingSamples(0);
  RenderPresetForDisplay(1920, 1080, &vsync, &samples);
  EXPECT_EQ(samples, 1) << "no multisampling is one sample for the display manager";
  caps.videoMemoryMegabytes = savedMemory;
}

TEST_F(RenderPresetTableTest, SettersKeepTheirRanges) {
  RenderPresetTable* table = NewTable();
  // Reset selects preset 5 and the setters write to the current preset, so this reference sees
  // each change.
  const RenderPreset& current = table->presets[5];
  // The time slice is held to 1 through 33, and the buffer size below to 2 through 512.
  table->SetUploadTimeSlice(0);
  EXPECT_EQ(current.uploadTimeSlice, 1);
  table->SetUploadTimeSlice(100);
  EXPECT_EQ(current.uploadTimeSlice, 33);
  table->SetUploadBufferSize(1000);
  EXPECT_EQ(current.uploadBufferSize, 512);
  table->SetUploadBufferSize(1);
  EXPECT_EQ(current.uploadBufferSize, 2);
  // Cascade counts follow the same rounding as validation: 3 gives 2, and 17 gives 4.
  table->SetShadowCascadeCount(3);
  EXPECT_EQ(current.shadowCascadeCount, 2);
  table->SetShadowCascadeCount(17);
  EXPECT_EQ(current.shadowCascadeCount, 4);
  table->SetShadowProjection(-4);
  EXPECT_EQ(current.shadowProjection, 0);
  table->SetShadowDistance(-1.0f);
  EXPECT_EQ(current.shadowDistance, 0.0f);
  // Each split is clamped to 0 through 1 on its own; the middle value is in range and stays.
  table->SetFourCascadeSplits({-1.0f, 0.5f, 2.0f});
  EXPECT_EQ(current.fourCascadeSplits.x, 0.0f);
  EXPECT_EQ(current.fourCascadeSplits.y, 0.5f);
  EXPECT_EQ(current.fourCascadeSplits.z, 1.0f);
  // Validation would raise a negative limit to 0; the setter does not.
  table->SetForwardLightLimit(-9);  // stored as given
  EXPECT_EQ(current.forwardLightLimit, -9);
  EXPECT_EQ(table->GetCurrentShadowDistance(), 0.0f);
}

namespace {

// Compares a selection of fields spread over the record, so a shifted or skipped field in the
// stored form is likely to show. A newly stored field needs its own line here.
void ExpectSamePreset(const RenderPreset& a, const RenderPreset& b) {
  EXPECT_STREQ(a.name.CStr(), b.name.CStr());
  EXPECT_EQ(a.forwardLightLimit, b.forwardLightLimit);
  EXPECT_EQ(a.shadowResolution, b.shadowResolution);
  EXPECT_EQ(a.shadowCascadeCount, b.shadowCascadeCount);
  EXPECT_EQ(a.shadowDistance, b.shadowDistance);
  EXPECT_EQ(a.twoCascadeSplit, b.twoCascadeSplit);
  EXPECT_EQ(a.fourCascadeSplits.z, b.fourCascadeSplits.z);
  EXPECT_EQ(a.skinWeightCount, b.skinWeightCount);
  EXPECT_EQ(a.antiAliasingSamples, b.antiAliasingSamples);
  EXPECT_EQ(a.optionalPassesEnabled, b.optionalPassesEnabled);
  EXPECT_EQ(a.cameraKeywordEnabled, b.cameraKeywordEnabled);
  EXPECT_EQ(a.vsyncCount, b.vsyncCount);
  EXPECT_EQ(a.detailBias, b.detailBias);
  EXPECT_EQ(a.particleBudget, b.particleBudget);
  EXPECT_EQ(a.uploadBufferSize, b.uploadBufferSize);
}

}  // namespace

TEST_F(RenderPresetTableTest, StoredFormRoundTripsThroughEveryReader) {
  RenderPresetTable* table = NewTable();
  // The index, the minimum, one name and one sync count are moved off their reset values, so
  // defaults cannot pass for data read back.
  table->currentIndex = 2;
  table->minimumDetailLevelLimit = 6;
  table->presets[1].name.Assign("Renamed");
  table->presets[2].vsyncCount = 2;
  StoredObject stored;
  stored.Store(*table, "RenderPresetTable");
  // Each preset: the name (4 + 6 bytes, padded), 5 words, 3 floats, 3 floats, 4 words, 4 bools,
  // sync, bias, 4 words.
  // Names of 6 or 7 characters pad to 12 bytes; "High" takes 8.
  const uint32_t preset = 12 + 20 + 12 + 12 + 16 + 4 + 4 + 4 + 16;
  // A preset takes 100 bytes, so the whole is 608: 4 for the index, 4 for the count, 600 for six
  // presets less 4 for the short name, and 4 for the minimum.
  EXPECT_EQ(stored.Size(), 4 + 4 + 6 * preset - 4 + 4);
  const std::vector<uint8_t> bytes = stored.Bytes();

  // Pass 0 reads the binary form by BinaryReader, pass 1 the named form. Both start from an empty
  // list.
  for (int kind = 0; kind < 2; ++kind) {
    RenderPresetTable* back = EmptyTable();
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*back);
    } else {
      stored.ReadNamed(*back, "RenderPresetTable");
    }
    EXPECT_FALSE(stored.failed);
    ASSERT_EQ(back->GetCount(), 6) << kind;
    EXPECT_EQ(back->currentIndex, 2);
    EXPECT_EQ(back->minimumDetailLevelLimit, 6);
    for (size_t i = 0; i < 6; ++i) ExpectSamePreset(back->presets[i], table->presets[i]);
  }

  // Cut short, or claiming more presets than the data holds: a failed read, no crash.
  ReportCapture capture;
  // The index, the count and the first preset end by byte 108, so 150 bytes cut the data inside
  // the second preset.
  stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 150));
  RenderPresetTable* cut = EmptyTable();
  stored.ReadBinary<BinaryReader>(*cut);
  EXPECT_TRUE(stored.failed);
  std::vector<uint8_t> oversized = bytes;
  // Bytes 4 to 7 hold the preset count. Setting the first and last turns 6 into 0x7F0000FF in
  // little-endian order, a huge but still positive count.
  oversized[4] = 0xFF;
  oversized[7] = 0x7F;
  stored.SetBytes(oversized);
  RenderPresetTable* bad = EmptyTable();
  stored.ReadBinary<BinaryReader>(*bad);
  EXPECT_TRUE(stored.failed);
  // The list must not have been sized to the claimed count.
  EXPECT_LE(bad->GetCount(), 6);
}

namespace {

// Fixtures of older stores, written with the engine's own describer and writer.

// A version-1 preset: the vertical sync was a switch.
struct PresetV1 {
  CoreString name;
  bool syncEnabled = false;
  // The fixture is stored under the real record's type name, so the reader takes it for an older
  // RenderPreset.
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    archive.Align();
    // The switch is a single byte under the former field name, so the record has to be aligned
    // again after it.
    archive.Transfer(syncEnabled, kRenderPresetFormerVsyncField, kFieldBool);
    archive.Align();
  }
};
const char* const PresetV1::kTransferTypeName = "RenderPreset";

struct TableOfV1Presets {
  int32_t currentIndex = 1;
  RecordArray<PresetV1> presets;
  int32_t minimum = 0;
  // The table and its presets carry separate versions: a version-5 table can hold version-1
  // presets. At this version the stored index is kept, as the test below expects 1.
  static constexpr int16_t kTransferVersion = 5;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(currentIndex, "currentIndex");
    TransferArrayField(presets, "presets", archive);
    archive.Transfer(minimum, "minimumDetailLevelLimit");
  }
};

// A preset record holding only some of its fields.
struct PartialPreset {
  // The record stores no name and no other settings, so a reader has to supply the rest.
  int32_t forwardLightLimit = 0;
  int32_t particleBudget = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(forwardLightLimit, "forwardLightLimit");
    archive.Transfer(particleBudget, "particleBudget");
  }
};
const char* const PartialPreset::kTransferTypeName = "RenderPreset";

// Version 4: the presets array, then the selection under its former field.
struct TableV4 {
  // Stored as 0, a value the upgrade must not end up with: the test expects 2 or 3.
  int32_t currentIndex = 0;
  RecordArray<PartialPreset> presets;
  // When false, the former selection field is left out of the store altogether.
  bool withSelection = true;
  int32_t selected = 2;
  static constexpr int16_t kTransferVersion = 4;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(currentIndex, "currentIndex");
    TransferArrayField(presets, "presets", archive);
    if (withSelection) archive.Transfer(selected, kRenderPresetFormerSelectionFields[0]);
  }
};

// Versions 3 and 2: some of the six presets stored under the built-in names.
template <int16_t kVersion>
struct TableByNames {
  int32_t currentIndex = 4;
  // Lights and particle budget for built-in preset 1, with the next line doing the same for preset
  // 4; the values are unlike the built-in budgets of 16 and 1024.
  PartialPreset second{7, 99};
  PartialPreset fifth{1, 5};
  int32_t minimum = 3;
  static constexpr int16_t kTransferVersion = kVersion;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(currentIndex, "currentIndex");
    // Here the preset's name is the field name itself; there is no array, and the other four
    // presets are simply absent.
    archive.Transfer(second, GetBuiltinRenderPresetName(1));
    archive.Transfer(fifth, GetBuiltinRenderPresetName(4));
    archive.Transfer(minimum, "minimumDetailLevelLimit");
  }
};

}  // namespace

TEST_F(RenderPresetTableTest, VersionOnePresetsTakeTheirVerticalSyncFromTheFormerSwitch) {
  TableOfV1Presets old;
  for (bool sync : {true, false}) {
    PresetV1 preset;
    // The names show that each switch value landed in the preset it was stored with.
    preset.name.Assign(sync ? "synced" : "free");
    preset.syncEnabled = sync;
    old.presets.PushBack(preset);
  }
  StoredObject stored;
  stored.Store(old, "RenderPresetTable");
  RenderPresetTable* table = EmptyTable();
  // Read by field name, because the old layout does not match the current one field for field.
  stored.ReadNamed(*table, "RenderPresetTable");
  EXPECT_FALSE(stored.failed);
  ASSERT_EQ(table->GetCount(), 2);
  EXPECT_STREQ(table->presets[0].name.CStr(), "synced");
  EXPECT_EQ(table->presets[0].vsyncCount, 1);
  EXPECT_EQ(table->presets[1].vsyncCount, 0);
  EXPECT_EQ(table->currentIndex, 1);
}

TEST_F(RenderPresetTableTest, VersionFourTablesTakeTheFormerSelectionAndTheBuiltinNames) {
  for (bool withSelection : {true, false}) {
    TableV4 old;
    old.withSelection = withSelection;
    for (int i = 0; i < 6; ++i) old.presets.PushBack(PartialPreset{i, 10 * i});
    StoredObject stored;
    stored.Store(old, "RenderPresetTable");
    RenderPresetTable* table = EmptyTable();
    // The fixture does not store this field, so a 4 afterwards shows that the read left it alone.
    table->minimumDetailLevelLimit = 4;
    stored.ReadNamed(*table, "RenderPresetTable");
    EXPECT_FALSE(stored.failed);
    ASSERT_EQ(table->GetCount(), 6);
    // The former field gives 2. Without it the selection becomes 3, even though the stored
    // currentIndex is 0.
    EXPECT_EQ(table->currentIndex, withSelection ? 2 : 3);
    for (int32_t i = 0; i < 6; ++i) {
      // No names were stored, so each preset takes the built-in name of its position.
      EXPECT_STREQ(table->presets[static_cast<size_t>(i)].name.CStr(), GetBuiltinRenderPresetName(i));
      EXPECT_EQ(table->presets[static_cast<size_t>(i)].particleBudget, 10 * i);
    }
    EXPECT_EQ(table->minimumDetailLevelLimit, 4);  // absent: kept
  }
}

TEST_F(RenderPresetTableTest, VersionThreeAndTwoTablesHoldTheBuiltinPresetsOverriddenByName) {
  RenderPreset builtins[kBuiltinRenderPresetCount];
  FillDefaultRenderPresets(builtins);
  for (int16_t version : {3, 2}) {
    StoredObject stored;
    if (version == 3) {
      TableByNames<3> old;
      stored.Store(old, "RenderPresetTable");
    } else {
      TableByNames<2> old;
      stored.Store(old, "RenderPresetTable");
    }
    // Begins with no presets, so all six found below come from the upgrade and not from reset.
    RenderPresetTable* table = EmptyTable();
    stored.ReadNamed(*table, "RenderPresetTable");
    EXPECT_FALSE(stored.failed);
    ASSERT_EQ(table->GetCount(), 6) << version;
    // No former selection field: the selection becomes 3.
    EXPECT_EQ(table->currentIndex, 3);
    EXPECT_EQ(table->minimumDetailLevelLimit, 3);
    for (size_t i = 0; i < 6; ++i) {
      const RenderPreset& p = table->presets[i];
      EXPECT_STREQ(p.name.CStr(), builtins[i].name.CStr());
      // Version 2 differs from version 3 only here: its upgrade sets the projection to 0 in all
      // six presets, where the built-in value is 1.
      EXPECT_EQ(p.shadowProjection, version == 2 ? 0 : 1) << version;
      EXPECT_EQ(p.shadowDistance, builtins[i].shadowDistance);
      // Presets 1 and 4 were stored with budgets of their own, 99 and 5; the others must keep the
      // built-in ones.
      if (i != 1 && i != 4) {
        EXPECT_EQ(p.particleBudget, builtins[i].particleBudget);
      }
    }
    EXPECT_EQ(table->presets[1].forwardLightLimit, 7);
    EXPECT_EQ(table->presets[1].particleBudget, 99);
    EXPECT_EQ(table->presets[4].forwardLightLimit, 1);
    EXPECT_EQ(table->presets[4].particleBudget, 5);
  }
}
