// The systems' inputs and output textures against the recording context: which systems a
// renderer's dirty region marks, a system marked twice built once, an emission change queued and
// handed over without rendering, the refusals without a device, and output texture sets shared by
// the systems of one texture record, located by their placements and released with them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/data/gather/gather_input_state.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_names.h"
#include "gi/tests/data/gather_test_fixtures.h"
#include "gi/tests/integration/gi_data_file_fixtures.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "gi/tests/integration/support/gi_render_classes_fixture.h"
#include "render/textures/materials/material.h"

namespace {

using namespace gi_fixtures;

class GiSystemInputsTest : public ::testing::Test, public GiRecordingFixture {
 protected:
  // A system record of the data and runtime keys placed at (x, y) in texture record 0.
  void AddSystemRecord(const GiHashKey& dataKey, const GiHashKey& runtimeKey, int32_t x, int32_t y) {
    LightingSystem system{};
    system.hash = GiHashOfKey(runtimeKey);
    system.secondaryHash = GiHashOfKey(dataKey);
    system.blockIndex = 0;
    system.carried[0] = x;
    system.carried[1] = y;
    system.firstEntry = static_cast<int32_t>(table_.systems.size);
    system.entryCount = 1;
    table_.systems.PushBack(system);
    LightingEntry entry{};
    entry.objectId = 100 + static_cast<int32_t>(table_.entries.size);
    entry.systemIndex = static_cast<int32_t>(table_.systems.size) - 1;
    entry.scaleOffset[0] = entry.scaleOffset[1] = 1.0f;
    table_.entries.PushBack(entry);
  }
  void UseDescription(int32_t edge) {
    LightingBlock block{};
    block.carried[0] = edge;
    block.carried[1] = 77;  // the atlas key
    table_.blocks.PushBack(block);
    table_.RebuildEntryIndex();
    world.scene.description = &table_;
  }
  // A system whose gather has one output from one input (key inputKey) sampled once at (2, 2),
  // with stored data and scene geometry of 32 x 32 texels (input images of 16 x 16 that hold every
  // sample of the gather), loaded into the manager's store; renderer 100 belongs to it.
  void LoadOneInputSystem(GiEngineManager& manager, const CoreString& folder, const GiHashKey& dataKey,
                          const GiHashKey& runtimeKey, uint64_t inputKey, GiBlob keyTables = GiBlob()) {
    ASSERT_TRUE(WriteGiSystemFiles(folder, dataKey, kGiExtensionD, runtimeKey));
    GiWrittenObject<GiGatherObject, 2> gather;
    WriteGatherHeader(&gather.object, KeyOf(1), false);
    gather.Attach(0, WriteGatherTable({{inputKey}, {{{3, 0}}}, {{2, 2, 3}}, 0}, false), kGiDataKindGatherTable);
    if (keyTables.Data() == nullptr) keyTables = WriteKeyTables({{1, 1, 1, 1}, 0}, false);
    gather.Attach(1, std::move(keyTables), kGiDataKindKeyTables);
    ASSERT_TRUE(GiDataFileWriter(folder).Write(dataKey, GiDataFileExtension(kGiExtensionC, false, -1).CStr(),
                                               GiGatherObjectFileBytes(gather.object)));
    ASSERT_TRUE(GiDataFileWriter(folder).Write(dataKey, GiDataFileExtension(kGiExtensionD, true, -1).CStr(),
                                               GiPatternedSgObjectFileBytes(runtimeKey, 32, 32)));
    AddSystemRecord(dataKey, runtimeKey, 0, 0);
    UseDescription(32);
    ASSERT_TRUE(manager.dataStore.LoadSystemIwObject(folder, dataKey));
    ASSERT_TRUE(manager.dataStore.LoadSystemLightmapData(folder, dataKey));
    ASSERT_TRUE(manager.dataStore.LoadSystemGatherObject(folder, dataKey));
    manager.RecreateRuntime();
    ASSERT_NE(manager.runtime, nullptr);
    manager.systemKeyMap[runtimeKey] = dataKey;
  }
  LightingDataTable table_;
};

TEST_F(GiSystemInputsTest, ADirtyRegionMarksTheGridCellsItTouches) {
  // Renderer 100 spans a grid of 3 x 2 systems (runtime keys 11 to 16).
  for (uint8_t i = 0; i < 6; ++i) AddSystemRecord(GiTestKey(static_cast<uint8_t>(1 + i)), GiTestKey(11 + i), 0, 0);
  table_.tiledRefs.PushBack(TiledSystemRef{0, 3, 2});
  UseDescription(32);
  GiEngineManager manager(GiRecordingHooks());
  const struct {
    float rectangle[4];
    std::vector<uint8_t> marked;
  } cases[] = {
      {{0.0f, 0.0f, 1.0f, 1.0f}, {11, 12, 13, 14, 15, 16}},
      {{1.0f / 3.0f, 0.5f, 0.0f, 0.0f}, {}},  // empty, on a cell corner
      {{0.4f, 0.6f, 0.2f, 0.1f}, {15}},       // inside cell (1, 1)
      {{0.9f, 0.4f, 0.5f, 0.2f}, {13, 16}},   // column 2 across both rows, clamped on the right
      // from a script: not-a-number edges count as 0, never converted as they are (the undefined-
      // behaviour sanitizer build catches a conversion)
      {{std::nanf(""), 0.0f, 0.5f, 0.6f}, {}},
      {{0.0f, 0.0f, 0.2f, std::nanf("")}, {}},
  };
  for (const auto& c : cases) {
    manager.pendingInputSystems.Clear();
    manager.MarkRendererRegionDirty(100, c.rectangle);
    std::vector<uint8_t> marked;
    for (const GiHashKey& key : manager.pendingInputSystems) marked.push_back(key.bytes[0]);
    EXPECT_EQ(marked, c.marked) << c.rectangle[0] << " " << c.rectangle[1];
  }
  // A renderer without a grid marks its own system; one without a record nothing.
  manager.pendingInputSystems.Clear();
  const float whole[4] = {0, 0, 1, 1};
  manager.MarkRendererRegionDirty(103, whole);
  manager.MarkRendererDirty(103);
  manager.MarkRendererDirty(999);
  ASSERT_EQ(manager.pendingInputSystems.size, 1u);
  EXPECT_EQ(manager.pendingInputSystems[0], GiTestKey(14));
}

TEST_F(GiSystemInputsTest, InputsNeedADeviceAndAPendingSystemIsBuiltOnceAndForgotten) {
  // No device at all, then the null device: the albedo reports once, the emission is silent.
  DynamicArray<GiInputRendererRecord> none;
  uint8_t out[16] = {};
  for (int pass = 0; pass < 2; ++pass) {
    ReportCapture reports;
    EXPECT_FALSE(RenderAlbedoInput(4, 4, none, out, 1, 1, kGiInputAlbedo, true, nullptr));
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_FALSE(RenderEmissionInput(4, 4, none, out, 1, 1, kGiInputRealtimeEmission, true, nullptr));
    EXPECT_EQ(reports.Count(), 1u);
  }
  AddSystemRecord(GiTestKey(1), GiTestKey(11), 0, 0);
  UseDescription(32);
  GiEngineManager manager(GiRecordingHooks());
  AddGiSystemEntry(manager, GiTestKey(1), GiTestKey(11));
  manager.systemKeyMap[GiTestKey(11)] = GiTestKey(1);
  manager.MarkRendererDirty(100);
  manager.MarkRendererDirty(100);
  ASSERT_EQ(manager.pendingInputSystems.size, 1u);
  // Its data has no gather: it is not built, not queued, and not retried until marked again.
  manager.RebuildPendingInputs();
  EXPECT_EQ(manager.pendingInputSystems.size, 0u);
  EXPECT_EQ(manager.inputUpdateQueue.size, 0u);
}

using GiInputMaterialTest = GiRenderClassesTest;

TEST_F(GiInputMaterialTest, PassFlagsChooseWhichMaterialsAnEmissionImageDraws) {
  Material* material = Material::CreateRuntime();
  loose.push_back(material);
  const struct {
    uint32_t materialFlags;
    uint32_t passFlags;
    bool drawn;
  } cases[] = {
      {5, kGiInputRealtimeEmission | kGiInputBakedEmission, false},  // the default: no emission
      {1, kGiInputRealtimeEmission, true},
      {2, kGiInputRealtimeEmission, false},  // baked only
      {2, kGiInputRealtimeEmission | kGiInputBakedEmission, true},
      {3, kGiInputBakedEmission, true},
      {7, kGiInputRealtimeEmission | kGiInputBakedEmission, false},
  };
  for (const auto& c : cases) {
    material->flagsWord = c.materialFlags;
    EXPECT_EQ(GiInputPassDraws(kGiInputImageEmission, c.passFlags, material), c.drawn) << c.materialFlags;
    EXPECT_TRUE(GiInputPassDraws(kGiInputImageAlbedo, kGiInputAlbedo, material));
  }
}

TEST_F(GiSystemInputsTest, AnEmissionChangeIsQueuedWithoutRenderingAndHandedOverInTheNextUpdate) {
  char pattern[] = "/tmp/gi_system_inputs_XXXXXX";
  const std::string root = mkdtemp(pattern);
  CreateFileSystem();
  {
    const CoreString folder(root.c_str());
    const GiHashKey dataKey = KeyOf(1), runtimeKey = KeyOf(3);
    GiEngineManager manager(GiRecordingHooks());
    LoadOneInputSystem(manager, folder, dataKey, runtimeKey, 7);
    if (HasFatalFailure()) return;
    world.log.clear();
    // Marked twice in a frame, the system is rendered once: without a device that is one report.
    {
      ReportCapture reports;
      manager.MarkRendererDirty(100);
      manager.MarkRendererDirty(100);
      manager.RebuildPendingInputs();
      EXPECT_EQ(reports.Count(), 1u);
      EXPECT_EQ(manager.inputUpdateQueue.size, 0u);
    }
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ReportCapture quiet;
    ASSERT_TRUE(manager.SetRendererEmissionOf(100, red));
    EXPECT_FALSE(manager.SetRendererEmissionOf(999, red));
    // Regathered from the stored emission image: nothing drawn, nothing reported.
    EXPECT_EQ(quiet.Count(), 0u);
    ASSERT_EQ(manager.inputUpdateQueue.size, 1u);
    EXPECT_EQ(manager.inputUpdateQueue[0], runtimeKey);
    EXPECT_TRUE(manager.pendingInputSystems.size == 0);
    manager.Update();
    EXPECT_EQ(world.CountOf("SetInputs(3)"), 1u);
    const GiSystemData* entry = manager.dataStore.FindSystem(dataKey);
    ASSERT_EQ(world.postedInputs.size(), 1u);
    EXPECT_EQ(world.postedInputs[0].first, entry->wordOutput);
    EXPECT_EQ(world.postedInputs[0].second, entry->pairOutput);
    EXPECT_EQ(manager.inputUpdateQueue.size, 0u);
    // A post without room is reported as a failed hand-over.
    world.refuseInputPost = true;
    ASSERT_TRUE(manager.SetRendererEmissionOf(100, red));
    ReportCapture failed;
    manager.Update();
    EXPECT_EQ(failed.Count(), 1u);
    manager.Destroy();
  }
  DestroyFileSystem();
  ResetCurrentFolderPath();
  std::filesystem::remove_all(root);
}

// A renderer's emission colour selects every input of the renderer's group: the renderer's gather key
// names the group and no member or value key narrows it.
TEST_F(GiSystemInputsTest, ARenderersEmissionColourOverridesTheInputsOfItsGroup) {
  char pattern[] = "/tmp/gi_system_inputs_XXXXXX";
  const std::string root = mkdtemp(pattern);
  CreateFileSystem();
  {
    // Key tables whose group K1 has id 10; the input's ids word (the key's high half) names group 10
    // and member 1 of it.
    KeyTablesFixture keyTables;
    GiEngineManager manager(GiRecordingHooks());
    const GiHashKey dataKey = KeyOf(1);
    LoadOneInputSystem(manager, CoreString(root.c_str()), dataKey, KeyOf(3), uint64_t{10 << 16 | 1} << 32,
                       std::move(keyTables.blob));
    if (HasFatalFailure()) return;
    table_.entries[table_.entries.size - 1].hash = GiHashOfKey(GiTestKey(1));
    table_.RebuildEntryIndex();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(manager.SetRendererEmissionOf(100, red));
    GiGatherInputState* state = manager.dataStore.FindSystem(dataKey)->GetGatherState();
    ASSERT_NE(state, nullptr);
    const GiGatherInputRecord& input = state->PairRecords()[0];
    EXPECT_EQ(input.overrideOn, 1);
    EXPECT_EQ(input.colour[0], 1.0f);
    EXPECT_EQ(input.colour[1], 0.0f);
    manager.Destroy();
  }
  DestroyFileSystem();
  ResetCurrentFolderPath();
  std::filesystem::remove_all(root);
}

TEST_F(GiSystemInputsTest, SystemsOfOneTextureShareOneSetAtTheirPlacementsUntilBothAreGone) {
  AddSystemRecord(GiTestKey(1), GiTestKey(11), 0, 0);
  AddSystemRecord(GiTestKey(2), GiTestKey(12), 8, 4);
  UseDescription(32);
  GiEngineManager manager(GiRecordingHooksWithOutputTextures());
  AddWantedGiData(manager, true);
  ASSERT_EQ(manager.outputTextureMap.size(), 1u);
  GiOutputTextureSet* set = manager.outputTextureMap.begin()->second;
  EXPECT_EQ(set->referenceCount.load(), 2);
  auto* first = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(11)));
  auto* second = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(12)));
  EXPECT_EQ(first->OutputSet(), set);
  EXPECT_EQ(second->OutputSet(), set);
  for (GlobalObjectId id : set->textures) EXPECT_NE(id, 0);
  ASSERT_EQ(world.createdOutputs.size(), 2u);
  for (int32_t index = 0; index < 2; ++index) {
    const auto* a = static_cast<const uint8_t*>(world.createdOutputs[0].descriptors[index].firstTexel);
    const auto* b = static_cast<const uint8_t*>(world.createdOutputs[1].descriptors[index].firstTexel);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, world.outputPixels[set->textures[index]].data());
    EXPECT_EQ(b - a, 8 * 4 + 4 * 128) << index;
  }
  // Indices other than 1 name output 0.
  void* zero = manager.PrepareOutputTexture(GiTestKey(2), nullptr, 0, 4, 2);
  EXPECT_EQ(manager.PrepareOutputTexture(GiTestKey(2), nullptr, 2, 4, 2), zero);
  EXPECT_EQ(manager.PrepareOutputTexture(GiTestKey(2), nullptr, -1, 4, 2), zero);
  EXPECT_EQ(set->referenceCount.load(), 2);

  // Both systems removed, a frame later the set and its textures are gone.
  const std::vector<GlobalObjectId> textures(std::begin(set->textures), std::end(set->textures));
  manager.wantedSystems.Clear();
  manager.SyncSystems(manager.wantedSystems, true);
  manager.Update();
  EXPECT_TRUE(manager.outputTextureMap.empty());
  for (GlobalObjectId id : textures) EXPECT_EQ(world.liveTextures.count(id), 0u) << id;
}

}  // namespace
