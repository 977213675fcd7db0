// Command streams that cannot grow, on the real heaps with their regions taken: the command is
// refused with a report and the stream keeps what it held.
#include <gtest/gtest.h>

#include <vector>

#include "objects/tests/memory/exhausted_heaps.h"
#include "render/pipeline/loop/command_buffer.h"

namespace {
TEST(CommandBufferMemory, ACommandTheStreamCannotHoldIsRefusedAndChangesNothing) {
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(buffer->RecordSetGlobalFloat(5, 1.0f));
  const std::vector<float> matrices(16 * 4000, 0.0f);  // 256 KB of elements
  bool recorded = true;
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    recorded = buffer->RecordSetGlobalMatrixArray(6, matrices.data(), 4000);
    reported = exhausted.SawReportContaining("no memory to record command kind 18");
  }
  EXPECT_FALSE(recorded);
  EXPECT_TRUE(reported);
  EXPECT_EQ(buffer->StreamSize(), 12u);
  EXPECT_EQ(buffer->StreamCapacity(), kCommandStreamInitialCapacity);
  // With memory back the same command fits.
  EXPECT_TRUE(buffer->RecordSetGlobalMatrixArray(6, matrices.data(), 4000));
  EXPECT_EQ(buffer->StreamSize(), 12u + 4 + 8 + 4000 * 64);
  buffer->Release();
}
}  // namespace
