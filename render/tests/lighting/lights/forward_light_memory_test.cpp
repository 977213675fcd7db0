// Light sets and shadow entries that cannot be had, on the real heaps so that the system allocator's
// failure hook is reached: the append is refused with a report and what was there stays.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/lights/light_shadow_table.h"

namespace {

constexpr size_t kLimit = 1u << 20;

TEST(ForwardLightMemory, ALightSetThatCannotGrowIsRefusedAndTheArrayKeepsItsSets) {
  LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
  ASSERT_NE(data, nullptr);
  VisibleLightRecord record{};
  record.lightData = data;
  record.type = kLightTypePoint;
  record.fade = 1.0f;
  VisibleLightList list{};
  list.records.data = &record;
  list.records.size = 1;
  // A set far above the limit (each light takes a pointer in it).
  const int32_t count = static_cast<int32_t>(4 * kLimit / sizeof(void*));
  std::vector<NodeLightEntry> pairs(static_cast<size_t>(count), NodeLightEntry{0, 1.0f});
  RenderNode node{};
  ObjectLightTemplate settings{};
  settings.maxAdditionalLights = count;
  DynamicArray<uint8_t> sets;
  sets.tag = kMemoryTagDefault;
  ASSERT_TRUE(AssignObjectLights(sets, pairs.data(), 2, list, node, false, settings));
  const size_t before = sets.size;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(AssignObjectLights(sets, pairs.data(), count, list, node, false, settings));
    EXPECT_FALSE(AssignObjectLights(sets, pairs.data(), count, list, node, true, settings));
  }
  EXPECT_GE(reports.Count(), 2u);  // the heap reports too
  EXPECT_NE(reports.Last().find("AssignObjectLights"), std::string::npos) << reports.Last();
  EXPECT_EQ(sets.size, before);
  EXPECT_EQ(reinterpret_cast<const ObjectLightSet*>(sets.data)->additionalLightCount, 2);
  sets.FreeStorage();
  data->ReleaseReference();
}

TEST(ForwardLightMemory, AShadowEntryThatCannotBeStoredLeavesTheTableAsItWas) {
  LightShadowTable* table = LightShadowTable::Create();
  ASSERT_NE(table, nullptr);
  const LightShadowEntry entry{};
  // Fill the table to a full capacity whose doubling is far above the limit.
  int32_t id = 0;
  while (table->nodes.Capacity() * sizeof(LightShadowTable::Node) <= 2 * kLimit ||
         table->nodes.size < table->nodes.Capacity()) {
    ASSERT_TRUE(LightShadowTable::Insert(table, entry, id += 2));
  }
  const size_t before = table->nodes.size;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(LightShadowTable::Insert(table, entry, 1));
  }
  EXPECT_NE(reports.Last().find("shadow"), std::string::npos) << reports.Last();
  EXPECT_EQ(table->nodes.size, before);
  EXPECT_EQ(LightShadowTable::Find(table, 1), nullptr);
  EXPECT_NE(LightShadowTable::Find(table, 2), nullptr);
  LightShadowTable::Destroy(table);
}

}  // namespace
