// A strip whose workspace cannot be had (in the mesh memory program, on the real heaps, so that the
// system allocator's failure hook is reached): the builder reports and leaves its range as degenerate zero vertices.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "render/geometry/renderers/line_strip_geometry.h"

namespace {

constexpr size_t kLimit = 1u << 20;
constexpr int32_t kPoints = 600000;  // a workspace of 36 bytes a point: beyond the thread heap and the limit

TEST(StripMemory, AWorkspaceThatCannotBeHadIsReportedAndLeavesZeroVertices) {
  LineParameters* parameters = LineParameters::Create(kMemoryTagDefault);
  ASSERT_NE(parameters, nullptr);
  std::vector<Float3> points(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) points[static_cast<size_t>(i)] = {static_cast<float>(i), 0.0f, -5.0f};
  const int32_t count = LineStripVertexCount(*parameters, kPoints);
  std::vector<StripVertex> out(static_cast<size_t>(count), StripVertex{1, 1, 1, 1, 1, 1});
  Matrix44 identity;
  identity.SetIdentity();
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    BuildStripGeometry(out.data(), *parameters, identity, identity, points.data(), kPoints);
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(out.front().x, 0.0f);
  EXPECT_EQ(out.back().color, 0u);
  // With memory the same strip builds.
  BuildStripGeometry(out.data(), *parameters, identity, identity, points.data(), kPoints);
  EXPECT_NEAR(out.back().x, static_cast<float>(kPoints - 1), 1e-2f);
  parameters->Release();
}

}  // namespace
