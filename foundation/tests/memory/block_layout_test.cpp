// Block layouts refuse arrays that would make the one allocation write outside its block.
#include "foundation/memory/block_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/reporting/report.h"

namespace {

std::vector<std::string> g_reports;

void CollectReport(const char* text, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {
  g_reports.emplace_back(text);
}

TEST(BlockLayoutTest, AnArrayThatWouldBeWrittenOutsideTheBlockFailsTheLayout) {
  struct Case {
    const char* what;
    int32_t parent;
    uintptr_t destination;
    size_t alignment;
  };
  // Entry 0 is a 24-byte array; the pointer field of the second array must fit inside it.
  const Case cases[] = {
      {"pointer field at the end of the parent", 0, 24, 8},
      {"pointer field straddling the parent's end", 0, 20, 8},
      {"parent not added yet", 1, 0, 8},
      {"parent below -1", -2, 0, 8},
      {"alignment of three", 0, 0, 3},
      {"alignment of zero", 0, 0, 0},
  };
  SetReportHandler(CollectReport);
  for (const Case& c : cases) {
    g_reports.clear();
    BlockLayoutStorage<3> layout;
    void* first = &layout;
    void* last = &layout;
    ASSERT_EQ(layout.AddArray(&first, 8, 3, 8), 0);
    EXPECT_EQ(layout.AddArray(c.destination, c.parent, 4, 4, c.alignment), -1) << c.what;
    layout.AddArray(&last, 4, 1, 4);
    EXPECT_EQ(g_reports.size(), 1u) << c.what;
    EXPECT_EQ(layout.Allocate(kMemoryTagDefault), nullptr) << c.what;
    EXPECT_EQ(first, nullptr) << c.what;
    EXPECT_EQ(last, nullptr) << c.what;
  }
  SetReportHandler(nullptr);

  // The last pointer-sized field of the parent is still accepted.
  BlockLayoutStorage<2> layout;
  void* first = nullptr;
  layout.AddArray(&first, 8, 3, 8);
  ASSERT_EQ(layout.AddArray(16, 0, 4, 4, 16), 1);
  char* block = static_cast<char*>(layout.Allocate(kMemoryTagDefault));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*reinterpret_cast<void**>(block + 16), block + 32);
  FreeTagged(block, kMemoryTagDefault);
}

}  // namespace
