// The shared output search over a stand-in adapter: index 0 asks for none, the output at the index is
// returned owned, every earlier one is released, and an enumeration that ends first gives none.
#include "graphics/device/dxgi_output_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct FakeOutput {
  int32_t references = 1;
  void Release() { --references; }
};

struct FakeAdapter {
  std::vector<FakeOutput> outputs;
  int32_t calls = 0;
  int32_t EnumOutputs(uint32_t index, FakeOutput** out) {
    ++calls;
    if (index >= outputs.size()) return -1;  // the enumeration's end
    *out = &outputs[index];
    ++outputs[index].references;
    return 0;
  }
};

TEST(DxgiOutputSearch, TheOutputAtTheIndexIsOwnedAndEveryEarlierOneReleased) {
  FakeAdapter adapter;
  adapter.outputs.resize(3);
  EXPECT_EQ(FindAdapterOutput<FakeOutput>(&adapter, 0), nullptr);
  EXPECT_EQ(adapter.calls, 0);
  EXPECT_EQ(FindAdapterOutput<FakeOutput>(static_cast<FakeAdapter*>(nullptr), 1), nullptr);
  FakeOutput* second = FindAdapterOutput<FakeOutput>(&adapter, 2);
  ASSERT_EQ(second, &adapter.outputs[2]);
  EXPECT_EQ(adapter.outputs[0].references, 1);
  EXPECT_EQ(adapter.outputs[1].references, 1);
  EXPECT_EQ(adapter.outputs[2].references, 2);  // the caller's reference
  EXPECT_EQ(FindAdapterOutput<FakeOutput>(&adapter, 3), nullptr);
  for (const FakeOutput& output : adapter.outputs) EXPECT_LE(output.references, 2);
  EXPECT_EQ(adapter.outputs[0].references, 1) << "a search past the end releases what it met";
}

}  // namespace
