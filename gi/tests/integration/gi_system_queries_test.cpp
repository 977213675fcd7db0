// The manager's queries of a system's data: its data key and point count, the sizes and pixels of
// each query kind, the worker's point query with its dropped and unanswered forms, and the preview
// textures of points, inputs and realtime outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/gi_output_texture.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/integration/support/gi_command_test_support.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

const GiHashKey kData = GiTestKey(1), kSystem = GiTestKey(11);
// The colours of the two point groups in the worker's answer (group 1's green above 1).
const float kGroupColours[2][4] = {{1.0f, 0.5f, 0.25f, 9.0f}, {0.0f, 2.0f, 0.75f, 9.0f}};

// Ten points: the first four in group 0, the rest in group 1.
IwDescription TenPoints() {
  IwDescription d;
  for (int i = 0; i < 10; ++i) d.points.insert(d.points.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 128});
  d.bounds = {IwBounds{{0, 0, 0}, {1, 1, 1}}, IwBounds{{0, 0, 0}, {2, 2, 2}}};
  d.groups = {1, 2};
  d.index = {0, 1, 2};
  d.elements = 2;
  return d;
}

// A copy of the blob in a runtime block, as the object readers leave their slots.
GiDataSlot GiHeapSlot(const GiBlob& blob, uint16_t kind) {
  void* copy = GiAllocate(uint32_t(blob.Size()), 16, __FILE__, __LINE__, "test");
  std::memcpy(copy, blob.Data(), size_t(blob.Size()));
  return GiDataSlot{copy, 0, blob.Size(), kind, 0};
}

// Answers the instance query with the group output of the system's point list: the group colours
// above, in texels of four floats.
class PointAnswerScheduler : public CommandTestScheduler {
 public:
  void QueryInstance(const GiInstanceQueryBlock& block) override {
    ++queries;
    if (!answer) return;
    const int32_t bytes = GiIwGetGroupOutputSize(object, 0);
    auto* buffer = static_cast<uint8_t*>(GiAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, "answer"));
    GiTexelBuffer::InitializeForIw(buffer, object, 0);
    std::memcpy(buffer + 32, kGroupColours, sizeof kGroupColours);
    *block.result = buffer;
  }
  const GiIwObject* object = nullptr;
  bool answer = true;
  int queries = 0;
};

uint8_t Quantized(float value) {
  const float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
  return uint8_t(clamped * 255.0f + 0.5f);
}

class GiSystemQueriesTest : public TextureTest, public GiRecordingFixture {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    manager = NewRecordingManager();
    scheduler.object = AddPointSystem(kData, kSystem);
    world.lightWorker = &scheduler;
  }
  // Stored data of 4 x 2 scene geometry and the ten-point list, mapped from the runtime key.
  const GiIwObject* AddPointSystem(const GiHashKey& dataKey, const GiHashKey& runtimeKey) {
    AddGiSystemEntry(*manager, dataKey, runtimeKey, 4, 2);
    manager->systemKeyMap[runtimeKey] = dataKey;
    GiSystemData& entry = manager->dataStore.systemEntries[dataKey];
    // The point list replaces the entry's empty QXIW object.
    GiFree(entry.iwObject, __FILE__, __LINE__, "test");
    const IwFixture points(TenPoints(), runtimeKey.bytes[0]);
    entry.iwObject = static_cast<GiIwObject*>(GiAllocate(sizeof(GiIwObject), 16, __FILE__, __LINE__, "test"));
    *entry.iwObject = GiIwObject{};
    entry.iwObject->key = runtimeKey;
    entry.iwObject->slots[kGiIwBlobSlot] = GiHeapSlot(points.iw.blobs[kGiIwBlobSlot], kGiDataKindIw);
    return entry.iwObject;
  }
  void TearDown() override {
    delete manager;
    TextureTest::TearDown();
  }
  // The system's record in the scene description, placed at (x, y), with one renderer entry.
  void Describe(int32_t x = 0, int32_t y = 0, const GiHashKey& dataKey = kData, const GiHashKey& runtimeKey = kSystem) {
    LightingSystem system{};
    system.hash = GiHashOfKey(runtimeKey);
    system.secondaryHash = GiHashOfKey(dataKey);
    system.carried[0] = x, system.carried[1] = y;
    system.firstEntry = int32_t(table.entries.size);
    system.entryCount = 1;
    table.systems.PushBack(system);
    LightingEntry entry{};
    entry.objectId = 100 + int32_t(table.entries.size);
    entry.scaleOffset[0] = entry.scaleOffset[1] = 1.0f;
    table.entries.PushBack(entry);
    table.RebuildEntryIndex();
    world.scene.description = &table;
  }
  std::vector<ColorRGBA32> Pixels(Texture2D* texture) {
    std::vector<ColorRGBA32> pixels(size_t(texture->GetDataWidth()) * size_t(texture->GetDataHeight()));
    EXPECT_TRUE(texture->GetPixelsRGBA32(0, 0, texture->GetDataWidth(), texture->GetDataHeight(), 0, pixels.data(), 0));
    return pixels;
  }

  // The runtime system of kSystem with output texture 0 of 8 x 8 texels whose red is the texel
  // index; null when it cannot be made.
  GiEngineSystem* HoldPatternOutput(GiOutputTextureSet& set) {
    Texture2D* output = CreateGiOutputTexture(8, 8, 3, "output");
    GiEngineSystem* system = NewGiEngineSystem();
    if (output == nullptr || system == nullptr) return nullptr;
    std::vector<ColorRGBA32> pattern(64);
    for (int i = 0; i < 64; ++i) pattern[size_t(i)] = ColorRGBA32{uint8_t(i), uint8_t(2 * i), 9, 255};
    output->SetPixelsRGBA32Block(0, 0, 8, 8, 0, pattern.data());
    set.textures[0] = output->GetObjectId();
    system->AssignOutputSet(&set);
    manager->systemRecords.Add({kData, kSystem});
    manager->systemMap[kSystem] = system;
    return system;
  }
  void ReleaseHeld(GiEngineSystem* system) {
    manager->systemMap.clear();
    manager->systemRecords.Clear();
    system->Release();
  }

  PointAnswerScheduler scheduler;
  GiEngineManager* manager = nullptr;
  LightingDataTable table;
};

TEST_F(GiSystemQueriesTest, KeysCountsAndImageSizesByKind) {
  EXPECT_EQ(manager->GetDataKey(kSystem), kData);
  EXPECT_EQ(manager->GetDataKey(GiTestKey(99)), GiHashKey{});
  EXPECT_EQ(manager->GetPointCount(kSystem), 10);
  EXPECT_EQ(manager->GetPointCount(GiTestKey(99)), -1);
  struct Case {
    int32_t kind;
    bool answers;
    int32_t width, height;
  };
  for (const Case c : {Case{0, true, 4, 2}, Case{3, true, 4, 2}, Case{4, true, 4, 2}, Case{7, true, 3, 4},
                       Case{1, false, 0, 0}, Case{5, false, 0, 0}, Case{-1, false, 0, 0}}) {
    int32_t w = -5, h = -5;
    EXPECT_EQ(manager->GetQueryImageDimensions(kSystem, c.kind, &w, &h), c.answers) << c.kind;
    EXPECT_EQ(w, c.width) << c.kind;
    EXPECT_EQ(h, c.height) << c.kind;
  }
  int32_t w, h;
  EXPECT_FALSE(manager->GetQueryImageDimensions(GiTestKey(99), 3, &w, &h));
  for (const auto& [points, width, height] : {std::tuple{1, 1, 2}, {4, 2, 3}, {9, 3, 4}, {17, 4, 5}}) {
    GiPointImageSize(points, &w, &h);
    EXPECT_EQ(w, width) << points;
    EXPECT_EQ(h, height) << points;
  }
}

TEST_F(GiSystemQueriesTest, PointImageHoldsOneQuantisedColourPerPointThenZeros) {
  std::vector<ColorRGBA32> texels(12, ColorRGBA32{7, 7, 7, 7});
  ASSERT_TRUE(manager->ReadQueryImage(kSystem, 7, texels.data(), 12));
  EXPECT_EQ(scheduler.queries, 1);
  for (int i = 0; i < 12; ++i) {
    const float* colour = kGroupColours[i < 4 ? 0 : 1];
    const ColorRGBA32 expected = i < 10 ? ColorRGBA32{Quantized(colour[0]), Quantized(colour[1]), Quantized(colour[2]), 255}
                                        : ColorRGBA32{0, 0, 0, 0};
    EXPECT_EQ(texels[i].r, expected.r) << i;
    EXPECT_EQ(texels[i].g, expected.g) << i;
    EXPECT_EQ(texels[i].b, expected.b) << i;
    EXPECT_EQ(texels[i].a, expected.a) << i;
  }
  // The records carry the decoded point too.
  DynamicArray<GiQueryPointRecord> points;
  points.tag = 1;
  ASSERT_TRUE(manager->QueryPoints(kSystem, points));
  ASSERT_EQ(points.size, 10u);
  EXPECT_NEAR(points[5].position[1], 2.0f * 10 / 255.0f, 1e-5f);
  EXPECT_EQ(points[5].colour[3], kGiPointColourAlpha);
  points.FreeStorage();
  // Other kinds are not read here.
  EXPECT_FALSE(manager->ReadQueryImage(kSystem, 3, texels.data(), 12));
}

TEST_F(GiSystemQueriesTest, AFailedOrUnansweredPointQueryFreesNothing) {
  CountingGiAllocator counting;
  GiSetAllocator(&counting);
  DynamicArray<GiQueryPointRecord> points;
  points.tag = 1;
  world.lightWorker = nullptr;  // the post finds no worker
  EXPECT_FALSE(manager->QueryPoints(kSystem, points));
  world.lightWorker = &scheduler;
  scheduler.answer = false;  // the worker leaves the result unwritten
  EXPECT_FALSE(manager->QueryPoints(kSystem, points));
  EXPECT_EQ(scheduler.queries, 1);
  EXPECT_TRUE(counting.frees.empty());
  EXPECT_EQ(points.size, 0u);
  std::vector<ColorRGBA32> texels(12);
  EXPECT_FALSE(manager->ReadQueryImage(kSystem, 7, texels.data(), 12));
  GiSetAllocator(&heap);
}

TEST_F(GiSystemQueriesTest, InputImagesAreCopiedWhenTheBufferHoldsThem) {
  GiSystemData& entry = manager->dataStore.systemEntries[kData];
  GiClusterBlobDescription geometry;
  geometry.width = 8, geometry.height = 4;
  entry.sgObject->width = 8, entry.sgObject->height = 4;
  entry.sgObject->slots[0] = GiHeapSlot(WriteClusterBlob(kGiDataKindSg, geometry, false), kGiDataKindSg);
  entry.albedoImage = static_cast<uint8_t*>(GiAllocate(4 * 2 * 4, 16, __FILE__, __LINE__, "test"));
  for (int i = 0; i < 32; ++i) entry.albedoImage[i] = uint8_t(3 * i);
  int32_t w, h;
  ASSERT_TRUE(manager->GetQueryImageDimensions(kSystem, 1, &w, &h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_FALSE(manager->GetQueryImageDimensions(kSystem, 2, &w, &h));  // no emission image
  std::vector<ColorRGBA32> texels(8);
  EXPECT_FALSE(manager->ReadQueryImage(kSystem, 1, texels.data(), 7));
  ASSERT_TRUE(manager->ReadQueryImage(kSystem, 1, texels.data(), 8));
  EXPECT_EQ(std::memcmp(texels.data(), entry.albedoImage, 32), 0);

  Describe();
  Texture2D* preview = manager->BuildPreviewTexture(kSystem, 1);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetDataWidth(), 4);
  EXPECT_EQ(preview->GetDataHeight(), 2);
  const std::vector<ColorRGBA32> pixels = Pixels(preview);
  EXPECT_EQ(std::memcmp(pixels.data(), entry.albedoImage, 32), 0);
}

TEST_F(GiSystemQueriesTest, PreviewsNeedTheDescriptionAndTheOutputs) {
  // Held by the manager and the runtime, but not in the scene description: no preview.
  EXPECT_EQ(manager->BuildPreviewTexture(kSystem, 7), nullptr);
  Describe(2, 1);
  Texture2D* points = manager->BuildPreviewTexture(kSystem, 7);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->GetDataWidth(), 3);
  EXPECT_EQ(points->GetDataHeight(), 4);
  const std::vector<ColorRGBA32> pixels = Pixels(points);
  EXPECT_EQ(pixels[4].g, 255);
  EXPECT_EQ(pixels[11].a, 0);
  // No output set yet: kinds 3 and 0 have no texture to show.
  EXPECT_EQ(manager->BuildPreviewTexture(kSystem, 3), nullptr);
  EXPECT_EQ(manager->BuildPreviewTexture(kSystem, 0), nullptr);

  // A system whose output texture 0 holds a pattern: the preview is its block at the placement.
  GiOutputTextureSet set;
  GiEngineSystem* system = HoldPatternOutput(set);
  ASSERT_NE(system, nullptr);
  for (int32_t kind : {0, 3}) {
    Texture2D* preview = manager->BuildPreviewTexture(kSystem, kind);
    ASSERT_NE(preview, nullptr) << kind;
    ASSERT_EQ(preview->GetDataWidth(), 4);
    ASSERT_EQ(preview->GetDataHeight(), 2);
    const std::vector<ColorRGBA32> block = Pixels(preview);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(block[4 * y + x].r, (1 + y) * 8 + 2 + x) << kind << " " << x << " " << y;
    }
  }
  EXPECT_EQ(manager->BuildPreviewTexture(kSystem, 4), nullptr);  // texture 1 is not there
  // Held with its outputs by the manager and the runtime, but not in this scene's description.
  LightingDataTable other;
  LightingSystem stranger{};
  stranger.hash = GiHashOfKey(GiTestKey(12));
  other.systems.PushBack(stranger);
  world.scene.description = &other;
  EXPECT_EQ(manager->BuildPreviewTexture(kSystem, 3), nullptr);
  EXPECT_EQ(manager->BuildPreviewTexture(kSystem, 7), nullptr);
  world.scene.description = &table;
  ReleaseHeld(system);
}

TEST_F(GiSystemQueriesTest, PreviewsOfAGridCoverEveryCell) {
  // The renderer spans systems 11 and 12 side by side.
  AddPointSystem(GiTestKey(2), GiTestKey(12));
  Describe(0, 0);
  Describe(0, 0, GiTestKey(2), GiTestKey(12));
  table.tiledRefs.PushBack(TiledSystemRef{0, 2, 1});
  Texture2D* mosaic = manager->BuildPreviewTexture(kSystem, 7);
  ASSERT_NE(mosaic, nullptr);
  ASSERT_EQ(mosaic->GetDataWidth(), 6);
  ASSERT_EQ(mosaic->GetDataHeight(), 4);
  EXPECT_EQ(scheduler.queries, 2);
  const std::vector<ColorRGBA32> pixels = Pixels(mosaic);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const int point = 3 * y + x % 3;
      const ColorRGBA32 p = pixels[size_t(6 * y + x)];
      EXPECT_EQ(p.g, point >= 10 ? 0 : Quantized(kGroupColours[point < 4 ? 0 : 1][1])) << x << " " << y;
      EXPECT_EQ(p.a, point >= 10 ? 0 : 255) << x << " " << y;
    }
  }
  // The realtime output is read once for the grid: its block is widened over the cells.
  GiOutputTextureSet set;
  GiEngineSystem* system = HoldPatternOutput(set);
  ASSERT_NE(system, nullptr);
  Texture2D* output = manager->BuildPreviewTexture(kSystem, 3);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->GetDataWidth(), (4 - 1) * 2 + 1);
  EXPECT_EQ(output->GetDataHeight(), 2);
  const std::vector<ColorRGBA32> block = Pixels(output);
  EXPECT_EQ(block[6].r, 6);
  EXPECT_EQ(block[7 + 6].r, 8 + 6);
  ReleaseHeld(system);
}

}  // namespace
