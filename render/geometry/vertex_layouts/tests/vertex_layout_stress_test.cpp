// Declarations looked up on eight threads at once on one entry: every key keeps one record, and
// each thread gets the declaration of the layout it asked for.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/threads/thread.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

namespace {
constexpr int kThreads = 8;
constexpr int kLookups = 100000;
constexpr uint32_t kMasks[4] = {0x01, 0x03, 0x0B, 0x8F};

struct Looker {
  VertexLayoutEntry* entry;
  VertexLayoutEntry* answers[4] = {};
  bool consistent = true;
};

uint32_t LookUp(void* data) {
  auto* looker = static_cast<Looker*>(data);
  for (int i = 0; i < kLookups; ++i) {
    const int which = i % 4;
    VertexLayoutEntry* declaration = looker->entry->GetDeclaration(kMasks[which], nullptr);
    if (looker->answers[which] == nullptr) looker->answers[which] = declaration;
    // Racing misses may each create one, but they describe the same layout.
    if (std::memcmp(&declaration->layout, &looker->answers[which]->layout, sizeof(VertexLayoutKey)) != 0) {
      looker->consistent = false;
    }
  }
  return 0;
}
}  // namespace

TEST(VertexLayoutStress, EightThreadsKeepOneRecordPerKey) {
  GetGraphicsCapabilities()->vertexChannelMask = 0x8E;
  VertexLayoutKey key{};
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  key.channels[kChannelNormal] = {0, 12, kVertexFormatFloat32, 3};
  key.channels[kChannelTexCoord0] = {0, 24, kVertexFormatFloat32, 2};
  VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(key);
  // Other cases of this process may have declared this common layout already.
  ForgetVertexLayoutDeclarations(nullptr);
  Looker lookers[kThreads];
  Thread threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    lookers[i].entry = entry;
    threads[i].name = "Declarations";
    ASSERT_TRUE(threads[i].Run(&LookUp, &lookers[i]));
  }
  for (Thread& thread : threads) thread.WaitForExit(false);
  for (const Looker& looker : lookers) EXPECT_TRUE(looker.consistent);
  ASSERT_EQ(entry->declarations.size, 4u);
  for (size_t i = 1; i < entry->declarations.size; ++i) {
    EXPECT_LT(entry->declarations.data[i - 1].channelMask, entry->declarations.data[i].channelMask);
  }
  EXPECT_EQ(entry->lock.Value(), 0);
}
