// A linked blob that cannot be copied, on the real heaps: the cache refuses it with a warning that
// names the graph and keeps what it held.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/tests/memory/exhausted_heaps.h"
#include "render/textures/generated/generator_package.h"

namespace {

TEST(GeneratedMemoryTest, ABlobThatCannotBeCopiedIsRefusedAndTheCacheKeepsItsEntries) {
  GeneratorPackageData* data = GeneratorPackageData::Create();
  ASSERT_NE(data, nullptr);
  const std::vector<uint8_t> first(64, 1), second(1 << 20, 2);
  const CoreString kept("kept"), refused("refused graph");
  ASSERT_TRUE(data->AddLinkedBlob(kept, first.data(), static_cast<uint32_t>(first.size())));
  bool added = true;
  bool warned = false;
  {
    ExhaustedHeaps exhausted;
    added = data->AddLinkedBlob(refused, second.data(), static_cast<uint32_t>(second.size()));
    warned = exhausted.SawReportContaining("refused graph");
  }
  EXPECT_FALSE(added);
  EXPECT_TRUE(warned);
  EXPECT_FALSE(data->HasLinkedBlob(refused));
  ASSERT_TRUE(data->HasLinkedBlob(kept));
  EXPECT_EQ(std::memcmp(data->FindLinkedBlob(kept), first.data(), first.size()), 0);
  GeneratorPackageData::Release(data);
}

}  // namespace
