// The visibility classes: records by key, gates pushing their state only while bound, the stored
// forms (the gate's and record's byte layout, the asset's data block through the culling kit, the
// settings' old embedded block) and their binding into the scene renderer set at a rebuild.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/scenes/scene_registry.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/tests/lighting/visibility/fake_culling_kit.h"
#include "render/tests/lighting/visibility/visibility_scene_test.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

SceneVisibilityKey Key(uint32_t first) { return SceneVisibilityKey{{first, 2, 3, 4}}; }

class VisibilityTest : public VisibilitySceneTest {
 protected:
  void InstallKit() override { SetCullingModuleInterface(&kit); }
  void RemoveKit() override { SetCullingModuleInterface(nullptr); }

  VisibilityDataAsset* NewAsset(std::vector<VisibilitySceneRecord> records) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    return VisibilitySceneTest::NewAsset(std::move(records), bytes, sizeof bytes);
  }

  FakeCullingKit kit;
};

TEST_F(VisibilityTest, RecordsAreFoundByTheirWholeKeyFirstMatchFirst) {
  auto* empty = New<VisibilityDataAsset>();
  EXPECT_EQ(empty->FindSceneRecord(Key(1)), nullptr);
  EXPECT_EQ(empty->GetTotalRendererCount(), 0);
  VisibilityDataAsset* asset = NewAsset({{0, 3, 0, 0, Key(1)}, {3, 5, 0, 0, Key(1)}, {8, 2, 0, 0, Key(9)}});
  ASSERT_NE(asset->FindSceneRecord(Key(1)), nullptr);
  EXPECT_EQ(asset->FindSceneRecord(Key(1))->rendererCount, 3);
  EXPECT_EQ(asset->FindSceneRecord(Key(9))->rendererStart, 8);
  EXPECT_EQ(asset->FindSceneRecord(SceneVisibilityKey{{1, 2, 3, 5}}), nullptr);
  EXPECT_EQ(asset->GetTotalRendererCount(), 10);
}

TEST_F(VisibilityTest, AGateIsOpenWithAnInactiveOwnerAndPushesOnlyWhileBound) {
  Entity* entity = CreateEntityWithComponents(CoreString("door"), "TransformComponent", "VisibilityGate", nullptr);
  ASSERT_NE(entity, nullptr);
  entities.push_back(entity);
  auto* gate = static_cast<VisibilityGate*>(FindComponentOfType(entity, &VisibilityGate::typeInfo));
  ASSERT_NE(gate, nullptr);
  gate->SetOpen(false);
  EXPECT_EQ(gate->open, 0);
  EXPECT_FALSE(gate->IsOpen());
  EXPECT_TRUE(kit.portalChanges.empty());  // unbound: nothing pushed
  entity->SetActive(false);
  EXPECT_TRUE(gate->IsOpen());
  entity->SetActive(true);
  gate->gateHandle = 2;
  gate->SetOpen(false);
  EXPECT_TRUE(kit.LastPortalChange(2, 0));
  gate->SetOpen(true);
  EXPECT_TRUE(kit.LastPortalChange(2, 1));
  gate->SetOpen(false);
  // Deactivation pushes open.
  entity->SetActive(false);
  EXPECT_TRUE(kit.LastPortalChange(2, 1));
  entity->SetActive(true);
  EXPECT_TRUE(kit.LastPortalChange(2, 0));
  // A gate without an owner is open.
  auto* loose = New<VisibilityGate>();
  loose->open = 0;
  EXPECT_TRUE(loose->IsOpen());
}

TEST_F(VisibilityTest, TheGateAndRecordLayoutsAreExact) {
  auto* gate = New<VisibilityGate>();
  gate->open = 0;
  gate->centre = {1, 2, 3};
  gate->size = {4, 5, 6};
  StoredObject stored;
  stored.Store(*gate, "VisibilityGate");
  StoredObject base;
  base.Store(static_cast<Component&>(*gate), "Component");
  ASSERT_EQ(stored.Size(), base.Size() + 4 + 24);
  const uint8_t* bytes = stored.Data().data + base.Size();
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  float floats[6];
  std::memcpy(floats, bytes + 4, sizeof floats);
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_EQ(floats[3], 4.0f);
  EXPECT_EQ(floats[5], 6.0f);

  // Each record adds 32 bytes: four int32, then the key's four words.
  VisibilityDataAsset* none = New<VisibilityDataAsset>();
  VisibilityDataAsset* two = New<VisibilityDataAsset>();
  two->records.PushBack({7, 8, 9, 10, Key(11)});
  two->records.PushBack({0, 0, 0, 0, Key(12)});
  StoredObject a;
  a.Store(*none, "VisibilityDataAsset");
  StoredObject b;
  b.Store(*two, "VisibilityDataAsset");
  ASSERT_EQ(b.Size(), a.Size() + 64);
  int32_t words[8];
  std::memcpy(words, b.Data().data + b.Size() - 64, sizeof words);
  EXPECT_EQ(words[0], 7);
  EXPECT_EQ(words[3], 10);
  EXPECT_EQ(words[4], 11);
  EXPECT_EQ(words[7], 4);
}

TEST_F(VisibilityTest, TheAssetsBlockGoesThroughTheKitAndAnEmptyBlockStillReadsTheRecords) {
  VisibilityDataAsset* asset = NewAsset({{0, 4, 0, 1, Key(1)}});
  ASSERT_NE(asset->GetDataBlock(), nullptr);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    StoredObject stored;
    stored.Store(*asset, "VisibilityDataAsset");
    auto* read = New<VisibilityDataAsset>();
    if (kind == 0) stored.ReadBinary<BinaryReader>(*read);
    if (kind == 1) stored.ReadNamed(*read, "VisibilityDataAsset");
    if (kind == 2) {
      stored.ReadBinary<BinaryReader>(*read);
      // A second read replaces the block: the first goes back to the kit.
      const int releases = kit.releases;
      stored.ReadBinary<BinaryReader>(*read);
      EXPECT_EQ(kit.releases, releases + 1);
    }
    ASSERT_NE(read->GetDataBlock(), nullptr);
    EXPECT_EQ(kit.GetDataSize(read->GetDataBlock()), 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(read->GetDataBlock())[3], 4);
    ASSERT_EQ(read->records.size, 1u);
    EXPECT_EQ(read->records[0].gateCount, 1);
  }
  // Without a block the data field is empty: no block after the read, the records still come.
  asset->ReleaseDataBlock();
  StoredObject stored;
  stored.Store(*asset, "VisibilityDataAsset");
  auto* read = New<VisibilityDataAsset>();
  const int loads = kit.loads;
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->GetDataBlock(), nullptr);
  EXPECT_EQ(kit.loads, loads);
  ASSERT_EQ(read->records.size, 1u);
  // A block the kit refuses leaves none.
  kit.refuse = true;
  VisibilityDataAsset* refused = New<VisibilityDataAsset>();
  const uint8_t bytes[2] = {9, 9};
  refused->LoadDataBlock(bytes, 2);
  EXPECT_EQ(refused->GetDataBlock(), nullptr);
}

// The settings as version 1 stored them: the data block embedded in the scene.
struct OlderSettings {
  SceneVisibilitySettings* settings;
  DynamicArray<uint8_t> embedded;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(settings->key, "key");
    archive.TransferReference(settings->asset, "asset", 0, "Ref<VisibilityDataAsset>");
    TransferReferenceArrayField(settings->renderers, "renderers", archive);
    TransferReferenceArrayField(settings->gates, "gates", archive);
    TransferArrayField(embedded, "visibilityData", archive);
  }
};

TEST_F(VisibilityTest, OldSettingsWithEmbeddedDataReportOnceAndWithoutItReadQuietly) {
  auto* source = New<SceneVisibilitySettings>();
  source->key = Key(5);
  for (const bool withData : {false, true}) {
    SCOPED_TRACE(withData);
    OlderSettings older{source, {}};
    older.embedded.tag = kMemoryTagDefault;
    if (withData) older.embedded.PushBack(7);
    StoredObject stored;
    stored.Store(older, "SceneVisibilitySettings");
    older.embedded.FreeStorage();
    auto* read = New<SceneVisibilitySettings>();
    ReportCapture reports;
    stored.ReadNamed(*read, "SceneVisibilitySettings");
    EXPECT_EQ(reports.Count(), withData ? 1u : 0u);
    EXPECT_TRUE(read->key == Key(5));
  }
}

TEST_F(VisibilityTest, ARebuildPlacesEachKitObjectAtItsEntryFromTheScenesRenderers) {
  ASSERT_NE(CreateSceneRegistry(), nullptr);
  SceneRecord* first = GetSceneRegistry()->ActivateNewEmptyScene();
  SceneRecord* second = GetSceneRegistry()->CreateEmptyScene();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto* active = static_cast<SceneVisibilitySettings*>(GetGlobalSlot(kSlotSceneVisibilitySettings));
  ASSERT_NE(active, nullptr);
  auto* other = static_cast<SceneVisibilitySettings*>(FindRegisteredObjectById(second->GetPerSceneManagerId(0)));
  ASSERT_NE(other, nullptr);
  // The first scene's record holds 4 of its 10 renderers; the second's lies past the table's end.
  VisibilityDataAsset* asset = NewAsset({{0, 4, 0, 0, Key(1)}, {6, 5, 0, 0, Key(2)}});
  ASSERT_EQ(asset->GetTotalRendererCount(), 9);
  std::vector<TestRenderer*> renderers;
  for (int i = 0; i < 12; ++i) renderers.push_back(NewSceneRenderer());
  active->asset = other->asset = asset->GetObjectId();
  active->key = Key(1);
  other->key = Key(2);
  for (int i = 0; i < 10; ++i) active->renderers.PushBack(renderers[static_cast<size_t>(i)]->GetObjectId());
  for (int i = 10; i < 12; ++i) other->renderers.PushBack(renderers[static_cast<size_t>(i)]->GetObjectId());
  // Kit objects 0..5 read slots 3, 2, 1, 0, 4 and 7: the last two find no loaded renderer.
  kit.slots = {3, 2, 1, 0, 4, 7};
  ReportCapture reports;
  scene.Rebuild();
  EXPECT_EQ(reports.Count(), 1u);  // the second scene's record
  ASSERT_EQ(scene.GetStaticCount(), 6);
  const SceneRendererEntry* entries = scene.GetEntries();
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(entries[j].drawable, renderers[static_cast<size_t>(3 - j)]) << j;
    EXPECT_EQ(entries[j].staticIndex, j);
  }
  for (int j = 4; j < 6; ++j) {
    EXPECT_EQ(entries[j].drawable, nullptr) << j;
    EXPECT_EQ(entries[j].staticIndex, j);
  }
  // The rest stay dynamic, every renderer still at its own entry.
  EXPECT_EQ(scene.GetEntryCount(), 6 + 8);
  for (TestRenderer* renderer : renderers) {
    ASSERT_GE(renderer->GetSceneIndex(), 0);
    EXPECT_EQ(entries[renderer->GetSceneIndex()].drawable, renderer);
  }
  // Releasing the binding leaves all dynamic, placeholders gone.
  scene.ReleaseCullingData();
  EXPECT_EQ(scene.GetStaticCount(), 0);
  EXPECT_EQ(scene.GetEntryCount(), 12);
  // Without the kit there is no static part.
  SetCullingModuleInterface(nullptr);
  scene.Rebuild();
  EXPECT_EQ(scene.GetStaticCount(), 0);
  SetCullingModuleInterface(&kit);
}

}  // namespace
