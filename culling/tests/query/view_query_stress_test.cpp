#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

// Six jobs query one block (with direction tables) and one set of portal bits at once, each into
// its own context, many times over; every answer must equal the same job's answer run alone.
TEST(ViewQueryStressTest, SixJobsShareOneBlock) {
  BlockWriterLayout layout = GatedPairLayout();
  AddDirectionTables(layout, 3, kThreeUnitsDistance);
  LoadedVisibilityBlock loaded(layout);
  ASSERT_NE(loaded.block, nullptr);
  const uint32_t bits = 1;
  CullingParameters parameters;
  std::memset(&parameters, 0, sizeof(parameters));
  parameters.planeCount = 6;
  parameters.kitDataSet = loaded.block;
  parameters.portalStateBits = &bits;
  const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) parameters.worldToClip.m[c * 4 + r] = rows[r * 4 + c];
  }
  parameters.position = Float3{2, 5, 5};
  CullingKitInterface kit;
  auto run = [&](int32_t job, VisibilityQueryContext* context) {
    EXPECT_EQ(kit.QueryCameraVisibility(context, parameters, 0, job, 6), 0);
    std::vector<uint32_t> seen(context->objects->indices, context->objects->indices + IndexListCount(context->objects));
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  std::vector<std::vector<uint32_t>> expected(6);
  for (int32_t job = 0; job < 6; ++job) {
    VisibilityQueryContext* context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
    expected[static_cast<size_t>(job)] = run(job, context);
    DestroyQueryContext(context, 1, kMemoryTagFrame);
  }
  std::vector<int32_t> mismatches(6, 0);
  std::vector<std::thread> threads;
  for (int32_t job = 0; job < 6; ++job) {
    threads.emplace_back([&, job] {
      VisibilityQueryContext* context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
      for (int round = 0; round < 200; ++round) {
        if (run(job, context) != expected[static_cast<size_t>(job)]) ++mismatches[static_cast<size_t>(job)];
      }
      DestroyQueryContext(context, 1, kMemoryTagFrame);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int32_t>(6, 0));
}

}  // namespace
