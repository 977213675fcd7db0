// What the UI tree does when memory cannot be had, on the real heaps so that the system allocator's
// failure hook is reached: registrations and batch builds are refused with a report, and what was
// there stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"
#include "foundation/tests/report_capture.h"
#include "render/geometry/bounds/bounds_types.h"
#include "ui/tree/ui_batch_building.h"
#include "ui/tree/ui_batch_jobs.h"
#include "ui/tree/ui_render_data.h"
#include "ui/tree/ui_sort_records.h"

namespace {

// Blocks this large come from the system allocator on the real heaps.
constexpr size_t kLimit = size_t{16} << 20;

// Items of one quad each on mesh, drawn with material 1.
std::vector<UiRenderItem> QuadItems(MeshSharedData* mesh, size_t count) {
  std::vector<UiRenderItem> items(count);
  for (UiRenderItem& item : items) {
    item.Construct();
    item.meshData = mesh;
    item.drawCount = 1;
    item.materials[0] = 1;
    item.subMeshes[0].vertexCount = 4;
    item.subMeshes[0].indexCount = 6;
    item.SetRectangles({{0, 0, 0}, {1, 1, 0}});
  }
  return items;
}

TEST(UiTreeMemory, ARegistrationWithoutRoomLeavesTheSlotAndTheItems) {
  UiRenderData data;
  data.Construct();
  std::vector<UiElementSlot> slots(70000, kUnregisteredUiSlot);
  size_t used = 0;
  // Fill the items up to a full capacity whose doubling is above the limit.
  while (used < slots.size() && !(data.items.size == data.items.Capacity() &&
                                  data.items.Capacity() * 2 * sizeof(UiRenderItem) > kLimit)) {
    ASSERT_TRUE(data.RegisterSlot(slots[used++]));
  }
  ASSERT_LT(used, slots.size());
  const size_t items = data.items.size;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(data.RegisterSlot(slots[used]));
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_FALSE(slots[used].IsRegistered());
  EXPECT_EQ(slots[used].itemIndex, -1);
  EXPECT_EQ(data.items.size, items);
  EXPECT_EQ(data.slots.size, items);
  data.Destroy(nullptr);
}

TEST(UiTreeMemory, ABatchBuildWithoutRoomKeepsTheLastBuildAndTheReferences) {
  MeshSharedData* mesh = MeshSharedData::New(kMemoryTagDefault);
  ASSERT_NE(mesh, nullptr);
  SetUiMaterialLoadedQuery([](int32_t id) { return id == 1; });
  std::vector<UiRenderItem> items = QuadItems(mesh, 20000);
  UiBatchOutput output;
  output.Construct();
  // A small build that fits, then a large one that does not.
  ScheduleRootBatchBuild(output, 2, items.data(), 1.0f, 8, 12, {true, 0.1f, 1});
  ASSERT_NE(output.GetSortedRecords(), nullptr);
  EXPECT_EQ(output.GetSortedRecords()->count, 2u);
  const int32_t references = mesh->GetReferenceCount();
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    ScheduleRootBatchBuild(output, 20000, items.data(), 1.0f, 80000, 120000, {true, 0.1f, 1});
  }
  EXPECT_GE(reports.Count(), 1u);
  ASSERT_NE(output.GetSortedRecords(), nullptr);
  EXPECT_EQ(output.GetSortedRecords()->count, 2u);
  EXPECT_EQ(mesh->GetReferenceCount(), references);
  output.ClearRenderThreadData();
  EXPECT_EQ(mesh->GetReferenceCount(), 1);
  SetUiMaterialLoadedQuery(nullptr);
  mesh->ReleaseReference();
}

// An unchanged root draws its last build for as many frames as it stays unchanged: what the build
// keeps must not be frame memory, which is reported once it is four frames old.
TEST(UiTreeMemory, AKeptBuildHoldsNoFrameMemory) {
  MeshSharedData* mesh = MeshSharedData::New(kMemoryTagDefault);
  ASSERT_NE(mesh, nullptr);
  SetUiMaterialLoadedQuery([](int32_t id) { return id == 1; });
  std::vector<UiRenderItem> items = QuadItems(mesh, 2);
  UiBatchOutput output;
  output.Construct();
  // Frames before the build age out whatever earlier tests left.
  for (int frame = 0; frame < 4; ++frame) MemoryFrameMaintenance(false);
  ScheduleRootBatchBuild(output, 2, items.data(), 1.0f, 8, 12, {true, 0.1f, 1});
  ASSERT_NE(output.GetSortedRecords(), nullptr);
  // The frame's upload takes the build's upload list, as the root's upload job does.
  FreeUiUploadList(output.uploads);
  output.uploads = nullptr;
  ReportCapture reports;
  for (int frame = 0; frame < 8; ++frame) MemoryFrameMaintenance(false);
  for (const CapturedReport& report : ReportCapture::Reports()) {
    EXPECT_EQ(report.text.find("frames old"), std::string::npos) << report.text;
  }
  ASSERT_NE(output.GetSortedRecords(), nullptr);
  EXPECT_EQ(output.GetSortedRecords()->count, 2u);
  output.ClearRenderThreadData();
  SetUiMaterialLoadedQuery(nullptr);
  mesh->ReleaseReference();
}

TEST(UiTreeMemory, BatchesWithoutRoomForTheirUploadDrawNothingAndKeepTheReferences) {
  MeshSharedData* mesh = MeshSharedData::New(kMemoryTagDefault);
  ASSERT_NE(mesh, nullptr);
  // More records than the upload records of the limit hold.
  const size_t count = kLimit / sizeof(UiUploadRecord) + 1;
  UiBatchOutput output;
  output.Construct();
  auto* sorted = static_cast<UiSortedRecords*>(ENGINE_ALLOCATE(sizeof(UiSortedRecords), kMemoryTagUiArrays));
  auto* records = static_cast<UiSortRecord*>(ENGINE_ALLOCATE(sizeof(UiSortRecord) * count, kMemoryTagUiArrays));
  ASSERT_NE(records, nullptr);
  std::memset(static_cast<void*>(records), 0, sizeof(UiSortRecord) * count);
  for (size_t i = 0; i < count; ++i) {
    records[i].material = 1;
    records[i].drawable = 1;
    records[i].meshData = mesh;
    records[i].subMesh.vertexCount = 4;
    records[i].subMesh.indexCount = 6;
    mesh->AddReference();
  }
  *sorted = {records, count, 0, 0, EmptyMinMaxBox(), 255, 1};
  output.sorted = sorted;
  const int32_t references = mesh->GetReferenceCount();
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    BuildBatchesFromSorted(output, false);
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(output.uploads, nullptr);
  EXPECT_EQ(output.groups.size, 0u);
  EXPECT_EQ(mesh->GetReferenceCount(), references);
  output.ClearRenderThreadData();
  EXPECT_EQ(mesh->GetReferenceCount(), 1);
  mesh->ReleaseReference();
}

}  // namespace
