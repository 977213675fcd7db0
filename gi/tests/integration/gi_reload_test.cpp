// The reload of the scene's GI data against the recording context, on a temporary data folder: what
// enters and leaves the runtime, in which order against the data store, and what the reload reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "foundation/text/guid_text.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/tests/integration/gi_data_file_fixtures.h"
#include "gi/tests/integration/gi_temp_folder_fixture.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/lighting/lighting_data/lightmap_shared_state.h"
#include "render/lighting/probes/probe_set_data.h"

namespace {
using namespace gi_fixtures;

std::vector<RealtimeLightmapTextureIds> gTriples;
bool RecordTriples(const RealtimeLightmapTextureIds* triples, int32_t count) {
  gTriples.assign(triples, triples + count);
  return true;
}

class GiReloadTest : public GiRecordingFixture, public TempFolderTest {
 protected:
  GiReloadTest() : TempFolderTest("/tmp/gi_reload_XXXXXX") {
    world.scene.description = &table_;
    gTriples.clear();
  }
  GiEngineHooks Hooks() {
    GiEngineHooks hooks = GiRecordingHooks();
    hooks.setTextureTriples = &RecordTriples;
    return hooks;
  }
  // The system's files, its runtime objects keyed by runtimeKey.
  void WriteSystem(const GiHashKey& key, const GiHashKey& runtimeKey) {
    ASSERT_TRUE(WriteGiSystemFiles(CoreString(root_.c_str()), key, "", runtimeKey));
  }
  // A system record {runtime key, data key} with one renderer.
  void AddSystem(const GiHashKey& runtimeKey, const GiHashKey& dataKey) {
    LightingSystem system{};
    system.hash = GiHashOfKey(runtimeKey);
    system.secondaryHash = GiHashOfKey(dataKey);
    system.blockIndex = -1;
    system.firstEntry = static_cast<int32_t>(table_.entries.size);
    system.entryCount = 1;
    LightingEntry entry{};
    entry.objectId = 5;
    entry.systemIndex = static_cast<int32_t>(table_.systems.size);
    table_.systems.PushBack(system);
    table_.entries.PushBack(entry);
  }
  void Reload(GiEngineManager& manager) {
    world.log.clear();
    manager.ReloadLightingData(root_.c_str());
  }

  LightingDataTable table_;
};

TEST_F(GiReloadTest, AddsKeepsAndRemovesASystemInOrderWithItsData) {
  const GiHashKey runtimeKey = GiTestKey(21), dataKey = KeyOf(60);
  WriteSystem(dataKey, runtimeKey);
  AddSystem(runtimeKey, dataKey);
  GiEngineManager manager(Hooks());
  LogLineCapture lines;
  Reload(manager);
  EXPECT_EQ(world.CountOf("CreateSystem 21"), 1u);
  EXPECT_EQ(world.CountOf("AddSystem 21"), 1u);
  ASSERT_NE(manager.systemRecords.Find(dataKey), nullptr);
  EXPECT_NE(manager.dataStore.wantedSystems.Find(dataKey), nullptr);
  EXPECT_EQ(lines.CountContaining(": 1 systems, 0 probe sets"), 1u);

  // Unchanged: equal hashes, nothing enters or leaves the runtime.
  Reload(manager);
  for (const char* call : {"CreateSystem 21", "AddSystem 21", "RemoveSystem 21 0"}) EXPECT_EQ(world.CountOf(call), 0u);
  EXPECT_NE(manager.dataStore.FindSystem(dataKey), nullptr);

  // Removed: out of the runtime, a Synchronize, and only then the data goes.
  table_.systems.Clear();
  table_.entries.Clear();
  Reload(manager);
  const long removed = world.IndexOf("RemoveSystem 21 0");
  ASSERT_GE(removed, 0);
  EXPECT_GE(world.IndexOf("Synchronize", static_cast<size_t>(removed)), 0);
  EXPECT_EQ(manager.dataStore.FindSystem(dataKey), nullptr);
  EXPECT_EQ(manager.systemRecords.Size(), 0u);
  EXPECT_EQ(manager.dataStore.wantedSystems.Size(), 0u);
}

TEST_F(GiReloadTest, ASystemWithoutDataIsReportedOnceByItsKeyAndNeverAdded) {
  const GiHashKey dataKey = KeyOf(0xA0);
  AddSystem(GiTestKey(22), dataKey);
  GiEngineManager manager(Hooks());
  ReportCapture reports;
  Reload(manager);
  EXPECT_EQ(world.CountOf("CreateSystem 22"), 0u);
  EXPECT_EQ(manager.systemRecords.Size(), 0u);
  const std::string digits = GuidToHexString(dataKey.bytes).CStr();
  size_t naming = 0;
  // Once by the reload, as an error naming the key (the missing files are named by their paths).
  for (const CapturedReport& report : reports.reports) {
    const bool key = report.text.find(digits) != std::string::npos;
    const bool path = report.text.find(digits.substr(0, 2) + "/" + digits) != std::string::npos;
    naming += key && !path && report.flags == kReportError ? 1 : 0;
  }
  EXPECT_EQ(naming, 1u);
  // The renderer of the system without outputs: a warning naming both keys, three empty ids.
  ASSERT_EQ(gTriples.size(), 1u);
  for (GlobalObjectId id : gTriples[0].ids) EXPECT_EQ(id, 0);
  bool warned = false;
  for (const CapturedReport& report : reports.reports) {
    warned = warned || (report.flags == kReportWarning && report.text.find(digits) != std::string::npos &&
                        report.text.find(GuidToHexString(GiTestKey(22).bytes).CStr()) != std::string::npos);
  }
  EXPECT_TRUE(warned);
}

class GiReloadProbeTest : public GiReloadTest {
 protected:
  void SetUp() override {
    DefineProbeSetDataClass();
    ASSERT_TRUE(StartObjectSystem());
    probes_ = static_cast<ProbeSetData*>(CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(probes_, nullptr);
    world.scene.probes = probes_;
  }
  void TearDown() override {
    world.scene.probes = nullptr;
    DestroyObjectNow(probes_);
    StopObjectSystem();
    UndefineProbeSetDataClass();
  }
  void WriteProbeSet(const GiHashKey& key) {
    const GiDataFileWriter writer{CoreString(root_.c_str())};
    const GiHashKey keys[2] = {KeyOf(100), KeyOf(120)};
    ASSERT_TRUE(writer.Write(key, GiDataFileExtension(kGiExtensionG, true, -1).CStr(), ShFile()));
    ASSERT_TRUE(writer.Write(key, kGiExtensionH, GiKeyListFileBytes(keys, 2)));
  }
  void SetProbes(int count, const GiHashKey& placed, int32_t first) {
    ProbeSetRecord& record = probes_->GetRecord();
    record.positions.Clear();
    for (int i = 0; i < count; ++i) record.positions.PushBack({float(i), 0.0f, 0.0f});
    record.ranges.Clear();
    record.ranges.PushBack({GiHashOfKey(placed), first, 2});
  }
  ProbeSetData* probes_ = nullptr;
};

TEST_F(GiReloadProbeTest, ProbeSetsWriteWhereTheDescriptorPlacesThemInAFreshArray) {
  const GiHashKey placed = KeyOf(70), unplaced = KeyOf(90);
  WriteProbeSet(placed);
  WriteProbeSet(unplaced);
  table_.hashes.PushBack(GiHashOfKey(placed));
  table_.hashes.PushBack(GiHashOfKey(unplaced));
  // A set without files: not loaded, so never made (its runtime key is not known).
  table_.hashes.PushBack(GiHashOfKey(KeyOf(80)));
  SetProbes(6, placed, 3);
  GiEngineManager manager(Hooks());
  ReportCapture reports;
  Reload(manager);
  // The unplaced set is left out without a report; the placed one gets its two probes at record 3.
  ASSERT_EQ(world.probeSetPlaces.size(), 1u);
  EXPECT_EQ(world.CountOf("CreateProbeSet 0"), 0u);
  ASSERT_EQ(manager.probeOutput.size, 6u);
  EXPECT_EQ(world.probeSetPlaces[0].first, 2);
  EXPECT_EQ(world.probeSetPlaces[0].second, manager.probeOutput[3].coefficients);
  EXPECT_EQ(world.probeSetCoefficients[0], 9);
  // The worker may run the new set already: its sky key is posted after it was added.
  const long added = world.IndexOf("AddProbeSet 4");
  ASSERT_GE(added, 0);
  EXPECT_GT(world.IndexOf("ApplySkyKey(0, 8) 4"), added);
  // The one report is the loader's, naming the missing set's file; the unplaced set gives none.
  EXPECT_EQ(reports.Count(), 1u) << reports.Last();
  EXPECT_NE(reports.Last().find(GuidToHexString(KeyOf(80).bytes).CStr()), std::string::npos);
  EXPECT_EQ(manager.probeSetRecords.Size(), 1u);
  // Unchanged: equal hashes, no probe set is made again.
  Reload(manager);
  EXPECT_EQ(world.CountOf("CreateProbeSet 4"), 0u);
  EXPECT_EQ(world.CountOf("RemoveProbeSet 4"), 0u);

  // More probes, the same sets: the array is resized and zeroed, and the set that wrote into the
  // old one leaves the runtime before the move and is placed in the new one.
  manager.probeOutput[3].coefficients[0] = 5.0f;
  SetProbes(8, placed, 4);
  Reload(manager);
  const long removed = world.IndexOf("RemoveProbeSet 4");
  ASSERT_GE(removed, 0);
  EXPECT_GT(world.IndexOf("CreateProbeSet 4"), removed);
  ASSERT_EQ(manager.probeOutput.size, 8u);
  for (const SphericalHarmonicsL2& record : manager.probeOutput) {
    for (float c : record.coefficients) EXPECT_EQ(c, 0.0f);
  }
  ASSERT_EQ(world.probeSetPlaces.size(), 2u);
  EXPECT_EQ(world.probeSetPlaces[1].second, manager.probeOutput[4].coefficients);
}

TEST(GiDataFolderPath, IsTheSceneFolderThenGiThenTheSceneName) {
  EXPECT_STREQ(GiDataFolderOfScenePath(CoreString("Assets/Main.scene")).CStr(), "Assets/GI/Main");
  EXPECT_STREQ(GiDataFolderOfScenePath(CoreString("Assets/Levels/One.scene")).CStr(), "Assets/Levels/GI/One");
}

}  // namespace
