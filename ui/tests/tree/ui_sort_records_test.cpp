// Sort records: which records are drawn, the depths (overlap, compatibility, runs of placeholders
// and non-flat records), the one order whatever the input timing, and the job chain over several
// ranges. Orders are checked against what is visible: every pair of overlapping records keeps its
// hierarchy order, computed by a plain pairwise loop.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "render/geometry/bounds/bounds_types.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_batch_jobs.h"
#include "ui/tree/ui_sort_records.h"

namespace {

UiSortRecord Quad(float x0, float y0, float x1, float y1, int32_t material, TextureId texture) {
  UiSortRecord r{};
  r.material = material;
  r.texture = texture;
  r.rootBounds = {{x0, y0, 0}, {x1, y1, 0}};
  r.rectMin = {x0, y0, -x1, -y1};
  r.rectMax = {x1, y1, -x0, -y0};
  r.isFlat = 1;
  r.drawable = 1;
  return r;
}

UiSortRecord Placeholder(float x0, float y0, float x1, float y1) {
  UiSortRecord r = Quad(x0, y0, x1, y1, 0, 0);
  r.isPlaceholder = 1;
  return r;
}

std::vector<UiSortKey> Depths(std::vector<UiSortRecord>& records, int32_t cell = 8) {
  for (size_t i = 0; i < records.size(); ++i) records[i].index = static_cast<int32_t>(i);
  std::vector<UiSortKey> keys(records.size());
  EXPECT_TRUE(AssignDepths(records.data(), records.size(), keys.data(), cell));
  return keys;
}

// The record indices in drawing order.
std::vector<int32_t> Order(std::vector<UiSortRecord>& records, int32_t cell = 8) {
  for (size_t i = 0; i < records.size(); ++i) records[i].index = static_cast<int32_t>(i);
  std::vector<UiSortRecord> sorted(records.size());
  EXPECT_TRUE(SortUiRecords(records.data(), records.size(), sorted.data(), cell));
  std::vector<int32_t> order;
  for (const UiSortRecord& r : sorted) {
    order.push_back(r.index);
    // The record itself is the one at its index, whole (records move in runs).
    if (r.index < 0 || static_cast<size_t>(r.index) >= records.size()) {
      ADD_FAILURE() << "index " << r.index;
      continue;
    }
    EXPECT_EQ(std::memcmp(&r, &records[static_cast<size_t>(r.index)], sizeof r), 0) << "record " << r.index;
  }
  return order;
}

TEST(UiSortRecordsTest, OverlapCompatibilityAndUntouchedQuads) {
  std::vector<UiSortRecord> records = {
      Quad(0, 0, 10, 10, 1, 5),    // text quad
      Quad(5, 5, 15, 15, 1, 5),    // overlaps it, same material and texture
      Quad(2, 2, 14, 14, 1, 6),    // another texture over both
      Quad(40, 40, 50, 50, 1, 5),  // touches nothing
      Quad(10, 0, 20, 4, 1, 6),    // only touches the first quad's edge, overlaps the third
  };
  const std::vector<UiSortKey> keys = Depths(records);
  EXPECT_EQ(keys[0].depth, 0);
  EXPECT_EQ(keys[1].depth, 0);
  EXPECT_EQ(keys[2].depth, 1);
  EXPECT_EQ(keys[3].depth, 0);
  EXPECT_EQ(keys[4].depth, 1);  // compatible with the one it overlaps
  // The untouched quad sorts next to the first two; the two of texture 6 batch above them.
  EXPECT_EQ(Order(records), (std::vector<int32_t>{0, 1, 3, 2, 4}));
}

TEST(UiSortRecordsTest, ClippingTexturesAndAlphaTexturesMustMatchToShareADepth) {
  struct Case {
    void (*change)(UiSortRecord&);
    int32_t depth;
  };
  const Case cases[] = {
      {[](UiSortRecord&) {}, 0},
      {[](UiSortRecord& r) { r.material = 2; }, 1},
      {[](UiSortRecord& r) { r.alphaTexture = 1; }, 1},
      {[](UiSortRecord& r) { r.clipEnabled = 1; }, 1},
      {[](UiSortRecord& r) { r.secondaryTexture = 9; }, 0},  // not compared
  };
  for (const Case& c : cases) {
    std::vector<UiSortRecord> records = {Quad(0, 0, 10, 10, 1, 5), Quad(5, 5, 15, 15, 1, 5)};
    c.change(records[1]);
    EXPECT_EQ(Depths(records)[1].depth, c.depth);
  }
  // Both clipped: by nearly equal rectangles only.
  for (float dx : {0.0f, 0.00001f, 1.0f}) {
    std::vector<UiSortRecord> records = {Quad(0, 0, 10, 10, 1, 5), Quad(5, 5, 15, 15, 1, 5)};
    records[0].clipEnabled = records[1].clipEnabled = 1;
    records[0].clipRect = {0, 0, 20, 20};
    records[1].clipRect = {dx, 0, 20, 20};
    EXPECT_EQ(Depths(records)[1].depth, dx < 0.5f ? 0 : 1) << dx;
  }
}

TEST(UiSortRecordsTest, PlaceholdersAndNonFlatRecordsSeparateWhatComesAfter) {
  // A placeholder between two identical quads that both overlap it.
  std::vector<UiSortRecord> records = {Quad(0, 0, 10, 10, 1, 5), Placeholder(2, 2, 8, 8), Quad(0, 0, 10, 10, 1, 5)};
  std::vector<UiSortKey> keys = Depths(records);
  EXPECT_EQ(keys[0].depth, 0);
  EXPECT_EQ(keys[1].depth, 1);
  EXPECT_EQ(keys[2].depth, 2);
  EXPECT_EQ(Order(records), (std::vector<int32_t>{0, 1, 2}));

  // A run of two: each above everything before; after it even an untouched quad comes later.
  records = {Quad(0, 0, 10, 10, 1, 5), Quad(0, 0, 10, 10, 1, 5), Placeholder(0, 0, 1, 1), Quad(0, 0, 5, 5, 3, 3),
             Quad(50, 50, 60, 60, 1, 5)};
  records[3].isFlat = 0;
  keys = Depths(records);
  EXPECT_EQ(keys[1].depth, 0);
  EXPECT_EQ(keys[2].depth, 1);
  EXPECT_EQ(keys[3].depth, 2);
  EXPECT_EQ(keys[4].depth, 3);
  EXPECT_EQ(Order(records), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(UiSortRecordsTest, CellsCoverFloorToCeilingLessOne) {
  // Cell 10: a quad ending on a cell boundary covers no cell past it, so it meets the next quad
  // only through a real overlap.
  std::vector<UiSortRecord> records = {Quad(0, 0, 10, 10, 1, 5), Quad(10, 0, 20, 10, 2, 5),
                                       Quad(9.5f, 0, 10.5f, 10, 3, 5)};
  const std::vector<UiSortKey> keys = Depths(records, 10);
  EXPECT_EQ(keys[1].depth, 0);
  EXPECT_EQ(keys[2].depth, 1);
  // Zero width on a boundary: no cell, no overlap, depth 0.
  records = {Quad(0, 0, 20, 20, 1, 5), Quad(10, 0, 10, 20, 2, 5)};
  EXPECT_EQ(Depths(records, 10)[1].depth, 0);
  // Huge or non-finite rectangles are still compared with everything.
  records = {Quad(0, 0, 5, 5, 1, 5), Quad(-1e30f, -1e30f, 1e30f, 1e30f, 2, 5), Quad(1, 1, 2, 2, 1, 5)};
  const std::vector<UiSortKey> wide = Depths(records, 1);
  EXPECT_EQ(wide[1].depth, 1);
  EXPECT_EQ(wide[2].depth, 2);
}

// Every overlapping pair keeps its hierarchy order, whatever the cell size; equal keys never occur.
TEST(UiSortRecordsTest, RandomLayoutsKeepTheVisibleOrder) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<UiSortRecord> records;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
      const float x = static_cast<float>(random() % 200), y = static_cast<float>(random() % 200);
      const float w = static_cast<float>(1 + random() % 40), h = static_cast<float>(1 + random() % 40);
      records.push_back(Quad(x, y, x + w, y + h, static_cast<int32_t>(random() % 3), static_cast<TextureId>(random() % 2)));
      if (random() % 40 == 0) records.back().isPlaceholder = 1;
      if (random() % 50 == 0) records.back().isFlat = 0;
      if (random() % 4 == 0) records.back().clipEnabled = 1;
    }
    const int32_t cell = 1 + static_cast<int32_t>(random() % 64);
    const std::vector<int32_t> order = Order(records, cell);
    std::vector<int32_t> position(count);
    for (int p = 0; p < count; ++p) position[static_cast<size_t>(order[static_cast<size_t>(p)])] = p;
    for (int i = 0; i < count; ++i) {
      for (int j = i + 1; j < count; ++j) {
        const UiSortRecord& a = records[static_cast<size_t>(i)];
        const UiSortRecord& b = records[static_cast<size_t>(j)];
        const bool overlap = a.rootBounds.minimum.x < b.rootBounds.maximum.x &&
                             b.rootBounds.minimum.x < a.rootBounds.maximum.x &&
                             a.rootBounds.minimum.y < b.rootBounds.maximum.y &&
                             b.rootBounds.minimum.y < a.rootBounds.maximum.y;
        if (overlap || a.isPlaceholder || b.isPlaceholder || !a.isFlat || !b.isFlat) {
          ASSERT_LT(position[static_cast<size_t>(i)], position[static_cast<size_t>(j)])
              << "round " << round << " records " << i << " and " << j;
        }
      }
    }
  }
}

class UiSortBuildTest : public UiTreeTest {};

// The drawing order is the keys' order by depth, material (signed), texture (unsigned) and index,
// also for negative materials and textures with the top bit set, with many distinct pairs.
TEST(UiSortRecordsTest, TheOrderIsTheKeyOrderForAnyMaterialAndTexture) {
  std::mt19937 random(5);
  const int32_t materials[] = {-7, -1, 0, 1, 2, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)};
  const TextureId textures[] = {0, 1, static_cast<TextureId>(0x7FFFFFFFu), static_cast<TextureId>(0x80000000u),
                                static_cast<TextureId>(0xFFFFFFFFu)};
  std::vector<UiSortRecord> records;
  for (int i = 0; i < 400; ++i) {
    // A third of them on one spot, so that depths differ too.
    const float x = i % 3 == 0 ? 0.0f : static_cast<float>(random() % 300);
    const float y = static_cast<float>(random() % 300);
    records.push_back(Quad(x, y, x + 4, y + 4, materials[random() % 7], textures[random() % 5]));
  }
  std::vector<UiSortKey> keys = Depths(records, 8);
  std::sort(keys.begin(), keys.end(), UiSortKey::Less);
  const std::vector<int32_t> order = Order(records, 8);
  ASSERT_EQ(order.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(order[i], keys[i].index) << "position " << i;
}

TEST_F(UiSortBuildTest, WhatIsDrawnFollowsTheItem) {
  const int32_t material = 42;
  loadedMaterials.insert(material);
  Mesh* mesh = NewQuadMesh(1);
  UiRenderItem item;
  item.Construct();
  item.drawCount = 1;
  item.materials[0] = material;
  item.subMeshes[0] = mesh->GetSubMesh(0);
  item.meshData = mesh->AcquireSharedData();
  struct Case {
    void (*change)(UiRenderItem&);
    bool screenSpace;
    bool drawn;
  };
  const Case cases[] = {
      {[](UiRenderItem& i) { i.SetRectangles({{0, 0, 0}, {4, 4, 0}}); }, true, true},
      {[](UiRenderItem& i) { i.SetRectangles({{2, 0, 0}, {2, 4, 0}}); }, true, false},  // zero width
      {[](UiRenderItem& i) { i.SetRectangles({{2, 0, 0}, {2, 4, 0}}); }, false, true},  // kept in the world
      {[](UiRenderItem& i) { i.cull = 1; }, false, false},
      {[](UiRenderItem& i) { i.color.a = 0; }, false, false},
      {[](UiRenderItem& i) { i.groupAlpha = 0; }, false, false},
      {[](UiRenderItem& i) { i.materials[0] = 43; }, false, false},  // not loaded
      {[](UiRenderItem& i) { i.subMeshes[0].indexCount = 0; }, false, false},
      {[](UiRenderItem& i) { i.isPlaceholder = 1; i.cull = 1; }, true, true},
  };
  for (const Case& c : cases) {
    UiRenderItem changed = item;
    c.change(changed);
    const int32_t before = item.meshData->GetReferenceCount();
    item.meshData->AddReference();
    UiSortRecord record;
    BuildSortRecord(0, changed, record, c.screenSpace);
    EXPECT_EQ(record.drawable != 0, c.drawn);
    // A record that is not drawn gives its reference back at once.
    EXPECT_EQ(item.meshData->GetReferenceCount(), c.drawn ? before + 1 : before);
    if (c.drawn) item.meshData->ReleaseReference();
  }
  item.ReleaseMeshData();
}

TEST_F(UiSortBuildTest, ManyItemsOnSeveralJobsMergeInOrderAndSizeCellsFromAllBounds) {
  ASSERT_TRUE(CreateGlobalJobScheduler("ui", "ui.worker", 4));
  loadedMaterials.insert(7);
  Mesh* mesh = NewQuadMesh(2);
  const int32_t count = 3000;
  std::vector<UiRenderItem> items(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    UiRenderItem& item = items[static_cast<size_t>(i)];
    item.Construct();
    item.meshData = mesh->AcquireSharedData();
    // Every third item draws its two submeshes, one in five is culled.
    item.drawCount = i % 3 == 0 ? 2 : 1;
    item.materials[0] = item.materials[1] = 7;
    item.subMeshes[0] = mesh->GetSubMesh(0);
    item.subMeshes[1] = mesh->GetSubMesh(1);
    item.cull = i % 5 == 1 ? 1 : 0;
    const float x = static_cast<float>(i);
    item.SetRectangles({{x, 0, 0}, {x + 1, 1, 0}});
    item.rootBounds = {{x, 0, 0}, {x + 1, 1, 0}};
  }
  const int32_t before = mesh->GetSharedData()->GetReferenceCount();
  UiBatchOutput output;
  output.Construct();
  ScheduleRootBatchBuild(output, count, items.data(), 1.0f, 1, 1, {true, 0.1f, 2});
  const UiSortedRecords* sorted = output.GetSortedRecords();
  ASSERT_NE(sorted, nullptr);
  // The kept records in item order: their items' left edges, twice for items of two submeshes.
  std::vector<float> lefts;
  for (int32_t i = 0; i < count; ++i) {
    if (i % 5 == 1) continue;
    for (int k = 0; k < (i % 3 == 0 ? 2 : 1); ++k) lefts.push_back(static_cast<float>(i));
  }
  const size_t expected = lefts.size();
  ASSERT_EQ(sorted->count, expected);
  // Nothing overlaps: one depth, one material, so the hierarchy order stands across the ranges.
  for (size_t k = 0; k < sorted->count; ++k) {
    ASSERT_EQ(sorted->records[k].index, static_cast<int32_t>(k));
    ASSERT_EQ(sorted->records[k].rootBounds.minimum.x, lefts[k]) << k;
  }
  EXPECT_EQ(sorted->cellSize, 300);  // a tenth of all items' width, not one range's
  EXPECT_EQ(sorted->bounds.maximum.x, 3000.0f);
  EXPECT_EQ(sorted->alphaByte, 255);
  EXPECT_EQ(mesh->GetSharedData()->GetReferenceCount(), before + static_cast<int32_t>(expected));
  output.ClearRenderThreadData();
  EXPECT_EQ(mesh->GetSharedData()->GetReferenceCount(), before);
  for (UiRenderItem& item : items) item.ReleaseMeshData();
  DestroyGlobalJobScheduler();
}

}  // namespace
