// The lighting data holder: the copy-on-write shared state under a held reference, the stored form
// with its fixed-size records and the settings rule, the upgrades of older named data, and the
// additive merge and removal of scenes with the renderers' lightmap indices.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/pipeline/nodes/renderer.h"
#include "serialization/tests/stored_object.h"

namespace {

// Scenes are only compared by identity here.
const SceneRecord* SceneA() { return reinterpret_cast<const SceneRecord*>(uintptr_t{0x1000}); }
const SceneRecord* SceneB() { return reinterpret_cast<const SceneRecord*>(uintptr_t{0x2000}); }

class LightingDataHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    ASSERT_TRUE(DefineLightingDataHolderClass());
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    for (Object* object : objects_) DestroyObjectNow(object);
    StopObjectSystem();
    // Definitions outlive the object system: one left behind registers the mesh extractor again at
    // the next start, which then takes every drawable of the mesh kind another fixture draws.
    UndefineLightingDataHolderClass();
    UndefineMeshRenderComponentClass();
    UndefineRendererClass();
  }
  LightingDataHolder* NewHolder() {
    auto* holder =
        static_cast<LightingDataHolder*>(CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(holder, nullptr);
    objects_.push_back(holder);
    return holder;
  }
  Renderer* NewRenderer(uint16_t baked, uint16_t realtime = 0xFFFF) {
    auto* renderer =
        static_cast<Renderer*>(CreateObjectOfType(&MeshRenderComponent::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(renderer, nullptr);
    renderer->block.lightmapIndices[0] = baked;
    renderer->block.lightmapIndices[1] = realtime;
    objects_.push_back(renderer);
    return renderer;
  }
  static std::vector<LightmapPair> Pairs(int32_t count, GlobalObjectId first) {
    std::vector<LightmapPair> pairs;
    for (int32_t i = 0; i < count; ++i) pairs.push_back({first + i, 0});
    return pairs;
  }

  std::vector<Object*> objects_;
};

// The fixture's life as gtest drives it, so that what it leaves for the next fixture is seen.
class LightingDataHolderFixtureLife : public LightingDataHolderTest {
 public:
  void TestBody() override {}
  void Begin() { SetUp(); }
  void End() { TearDown(); }
};

TEST(LightingDataHolderFixture, LeavesNoRendererClassDefinedForTheNextObjectSystem) {
  {
    LightingDataHolderFixtureLife life;
    life.Begin();
    ASSERT_FALSE(IsCoreClassPlaceholder(kClassIdMeshRenderComponent));
    life.End();
  }
  for (const ClassId id : {kClassIdMeshRenderComponent, kClassIdLightingDataHolder}) {
    EXPECT_TRUE(IsCoreClassPlaceholder(id)) << "class " << id << " is still defined";
  }
}

TEST_F(LightingDataHolderTest, AHeldStateIsCopiedBeforeTheHolderChangesIt) {
  LightingDataHolder* holder = NewHolder();
  const std::vector<LightmapPair> pairs = Pairs(2, 0);
  ASSERT_TRUE(holder->SetLightmapPairs(pairs.data(), 2));
  LightmapSharedState* held = holder->AcquireSharedState();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetReferenceCount(), 2);
  ASSERT_TRUE(holder->SetLightmapMode(2));
  EXPECT_NE(holder->GetSharedState(), held);
  EXPECT_EQ(held->mode, 1);
  EXPECT_EQ(held->pairIds.size, 2u);
  EXPECT_EQ(held->GetReferenceCount(), 1);
  EXPECT_EQ(holder->GetLightmapMode(), 2);
  EXPECT_EQ(holder->GetSharedState()->pairIds.size, 2u);
  // Not shared: changed in place.
  LightmapSharedState* own = holder->GetSharedState();
  ASSERT_TRUE(holder->SetLightmapMode(0));
  EXPECT_EQ(holder->GetSharedState(), own);
  held->Release();
}

TEST_F(LightingDataHolderTest, WritesFixedSizeRecordsAndReadsThemBack) {
  LightingDataHolder* holder = NewHolder();
  LightingDataTable& table = holder->GetGiSceneData();
  LightingEntry entry{77, {0.5f, 0.25f, 0.125f, 1.0f}, 0, {}};
  entry.hash.bytes[3] = 9;
  table.entries.PushBack(entry);
  LightingSystem system{0, 1, 0, {11, 12, 0}, {}, {}};
  system.secondaryHash.bytes[15] = 4;
  table.systems.PushBack(system);
  table.hashes.PushBack(entry.hash);
  LightingBlock block{{21, 22, 23, 24, 25, 0}, 0, 0};
  table.blocks.PushBack(block);
  table.tiledRefs.PushBack({0, 2, 3});
  const std::vector<LightmapPair> pairs = Pairs(2, 0);
  ASSERT_TRUE(holder->SetLightmapPairs(pairs.data(), 2));
  ASSERT_TRUE(holder->SetLightmapMode(2));
  holder->GetSettings().mode = 1;
  holder->GetSettings().flagA = 0;

  StoredObject stored;
  stored.Store(*holder, "LightingDataHolder");
  const size_t expected = (4 + 48) + (4 + 52) + (4 + 16) + (4 + 24) + (4 + 12) + 12 + (4 + 2 * 24) + 4 + 24 + 4;
  ASSERT_EQ(stored.Size(), expected);
  // The settings' mode (at 24 bytes before the end's share and after the four floats) is written as 0.
  const std::vector<uint8_t> bytes = stored.Bytes();
  int32_t storedMode = -1;
  std::memcpy(&storedMode, bytes.data() + bytes.size() - 4 - 24 + 16, 4);
  EXPECT_EQ(storedMode, 0);

  LightingDataHolder* read = NewHolder();
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(*read), stored.Size());
  const LightingDataTable& got = read->GetGiSceneData();
  ASSERT_EQ(got.entries.size, 1u);
  EXPECT_EQ(got.entries.data[0].objectId, 77);
  EXPECT_EQ(got.entries.data[0].scaleOffset[2], 0.125f);
  EXPECT_EQ(got.entries.data[0].hash, entry.hash);
  ASSERT_EQ(got.systems.size, 1u);
  EXPECT_EQ(got.systems.data[0].carried[1], 12);
  EXPECT_EQ(got.systems.data[0].secondaryHash, system.secondaryHash);
  ASSERT_EQ(got.blocks.size, 1u);
  EXPECT_EQ(got.blocks.data[0].carried[4], 25);
  EXPECT_EQ(got.tiledRefs.data[0].rows, 3);
  EXPECT_EQ(got.entryIndex.size, 1u);  // rebuilt on reading
  EXPECT_EQ(read->GetLightmapPairs().size, 2u);
  EXPECT_EQ(read->GetLightmapMode(), 2);
  EXPECT_EQ(read->GetSettings().mode, 0);

  // The writer changed nothing; with the first flag on, mode 1 is written as it is.
  EXPECT_EQ(holder->GetSettings().mode, 1);
  holder->GetSettings().flagA = 1;
  StoredObject second;
  second.Store(*holder, "LightingDataHolder");
  const std::vector<uint8_t> again = second.Bytes();
  std::memcpy(&storedMode, again.data() + again.size() - 4 - 24 + 16, 4);
  EXPECT_EQ(storedMode, 1);
}

// The holder's lightmap mode as a stored layout of another version held it (2); the fields it
// lacks keep the holder's values.
template <int16_t kVersion>
struct OldHolder {
  static constexpr int16_t kTransferVersion = kVersion;
  int32_t mode = 2;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(mode, "lightmapMode");
  }
};

TEST_F(LightingDataHolderTest, OlderNamedDataGetsLightmapModeOneAndTheOldestAlsoTheFlags) {
  auto read = [&](auto old) {
    StoredObject stored;
    stored.Store(old, "LightingDataHolder");
    LightingDataHolder* holder = NewHolder();
    holder->GetSettings().flagA = 0;
    holder->GetSettings().flagB = 1;
    stored.ReadNamed(*holder, "LightingDataHolder");
    return holder;
  };
  LightingDataHolder* v7 = read(OldHolder<7>{});
  EXPECT_EQ(v7->GetLightmapMode(), 2);
  EXPECT_EQ(v7->GetSettings().flagA, 0);
  LightingDataHolder* v3 = read(OldHolder<3>{});
  EXPECT_EQ(v3->GetLightmapMode(), 1);
  EXPECT_EQ(v3->GetSettings().flagA, 0);
  LightingDataHolder* v1 = read(OldHolder<1>{});
  EXPECT_EQ(v1->GetLightmapMode(), 1);
  EXPECT_EQ(v1->GetSettings().flagA, 1);
  EXPECT_EQ(v1->GetSettings().flagB, 0);
}

// A scene of 3 lightmaps loaded into an active holder of 5: its renderers move to 5..7 and its
// range is (scene, 5, 3); unloading the first scene moves them back to 0..2. Markers never move.
TEST_F(LightingDataHolderTest, AnAdditiveLoadShiftsTheLoadedRenderersAndAnUnloadShiftsThemBack) {
  LightingDataHolder* active = NewHolder();
  const std::vector<LightmapPair> five = Pairs(5, 0);
  ASSERT_TRUE(active->SetLightmapPairs(five.data(), 5));
  ASSERT_TRUE(active->ResetPairSceneRange(SceneA()));
  Renderer* resident = NewRenderer(1);
  LightingDataHolder* loaded = NewHolder();
  const std::vector<LightmapPair> three = Pairs(3, 0);
  ASSERT_TRUE(loaded->SetLightmapPairs(three.data(), 3));
  Renderer* r0 = NewRenderer(0);
  Renderer* r1 = NewRenderer(1);
  Renderer* r2 = NewRenderer(2);
  Renderer* marked = NewRenderer(0xFFFE, 0xFFFF);
  const std::vector<GlobalObjectId> ids = {0, r0->GetObjectId(), loaded->GetObjectId(), r1->GetObjectId(),
                                           r2->GetObjectId(), marked->GetObjectId()};
  ASSERT_TRUE(active->MergeLoadedScene(SceneB(), ids.data(), static_cast<int32_t>(ids.size())));
  EXPECT_EQ(r0->block.lightmapIndices[0], 5);
  EXPECT_EQ(r1->block.lightmapIndices[0], 6);
  EXPECT_EQ(r2->block.lightmapIndices[0], 7);
  EXPECT_EQ(marked->block.lightmapIndices[0], 0xFFFE);
  EXPECT_EQ(marked->block.lightmapIndices[1], 0xFFFF);
  EXPECT_EQ(resident->block.lightmapIndices[0], 1);
  ASSERT_EQ(active->GetPairSceneRanges().size, 2u);
  const LightmapSceneRange range = active->GetPairSceneRanges().data[1];
  EXPECT_EQ(range.scene, SceneB());
  EXPECT_EQ(range.first, 5);
  EXPECT_EQ(range.count, 3);
  EXPECT_EQ(active->GetLightmapPairs().size, 8u);

  active->RemoveScene(SceneA());
  EXPECT_EQ(r0->block.lightmapIndices[0], 0);
  EXPECT_EQ(r1->block.lightmapIndices[0], 1);
  EXPECT_EQ(r2->block.lightmapIndices[0], 2);
  EXPECT_EQ(marked->block.lightmapIndices[0], 0xFFFE);
  EXPECT_EQ(active->GetLightmapPairs().size, 3u);
  EXPECT_EQ(active->GetPairSceneRanges().data[0].first, 0);
  // The last scene's removal moves nobody.
  active->RemoveScene(SceneB());
  EXPECT_EQ(r2->block.lightmapIndices[0], 2);
}

TEST_F(LightingDataHolderTest, At65533LightmapsAFurtherSceneIsRefusedBeforeAnyRendererMoves) {
  LightingDataHolder* active = NewHolder();
  const std::vector<LightmapPair> many = Pairs(kMaximumLightmapPairs - 3, 0);
  ASSERT_TRUE(active->SetLightmapPairs(many.data(), static_cast<int32_t>(many.size())));
  LightingDataHolder* fits = NewHolder();
  const std::vector<LightmapPair> three = Pairs(3, 0);
  ASSERT_TRUE(fits->SetLightmapPairs(three.data(), 3));
  const std::vector<GlobalObjectId> first = {fits->GetObjectId()};
  ASSERT_TRUE(active->MergeLoadedScene(SceneA(), first.data(), 1));
  EXPECT_EQ(active->GetLightmapPairs().size, static_cast<size_t>(kMaximumLightmapPairs));

  LightingDataHolder* over = NewHolder();
  const std::vector<LightmapPair> one = Pairs(1, 0);
  ASSERT_TRUE(over->SetLightmapPairs(one.data(), 1));
  Renderer* renderer = NewRenderer(0);
  const std::vector<GlobalObjectId> second = {over->GetObjectId(), renderer->GetObjectId()};
  ReportCapture reports;
  EXPECT_FALSE(active->MergeLoadedScene(SceneB(), second.data(), 2));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(renderer->block.lightmapIndices[0], 0);
  EXPECT_EQ(active->GetLightmapPairs().size, static_cast<size_t>(kMaximumLightmapPairs));
  EXPECT_EQ(active->GetPairSceneRanges().size, 1u);
}

}  // namespace

namespace {
int LinearColorSpace() { return 1; }
int GammaColorSpace() { return 0; }
}  // namespace

// Without a colour map the lightmaps decode as an unbound texture; the constant vector follows only
// the colour space.
TEST_F(LightingDataHolderTest, DecodeVectorsFollowTheColourMapAndTheColourSpace) {
  LightingDataHolder* holder = NewHolder();
  const std::vector<LightmapPair> none = Pairs(1, 0);
  ASSERT_TRUE(holder->SetLightmapPairs(none.data(), 1));
  const Float4 unbound = holder->GetLightmapDecodeVector();
  EXPECT_EQ(unbound.x, 1.0f);
  EXPECT_EQ(unbound.y, 1.0f);
  EXPECT_EQ(unbound.z, 0.0f);
  SetColorSpaceSettingSource(&LinearColorSpace);
  const Float4 linear = LightingDataHolder::GetConstantDecodeVector();
  SetColorSpaceSettingSource(&GammaColorSpace);
  const Float4 gamma = LightingDataHolder::GetConstantDecodeVector();
  SetColorSpaceSettingSource(nullptr);
  EXPECT_EQ(linear.x, gamma.x);
  EXPECT_EQ(linear.y, 1.0f);
  EXPECT_GT(gamma.y, 1.0f);
  EXPECT_EQ(linear.z + linear.w + gamma.z + gamma.w, 0.0f);
}

// The share of a work count: the setting in hundredths, clamped to the whole, never below one item.
TEST(LightingShare, TheShareSettingCutsAWorkCountToItsPart) {
  struct Case {
    int32_t count, setting, expected;
  };
  for (const Case& c : {Case{100, 25, 25}, Case{10, 25, 2}, Case{3, 25, 1}, Case{0, 25, 1}, Case{40, 250, 40},
                        Case{40, -5, 1}, Case{40, 100, 40}, Case{100, 53, 53}}) {
    EXPECT_EQ(ComputeLightingShareCount(c.count, c.setting), c.expected) << c.count << ", " << c.setting;
  }
  // No active holder: the default setting.
  EXPECT_EQ(ComputeLightingShareCount(100), ComputeLightingShareCount(100, kDefaultLightingShare));
}
