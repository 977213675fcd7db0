// The step stack, the step timer, the small solves, the rotation of an angle and the pool as the
// test build runs it (every block from the engine heap).
#include <time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/engine_memory.h"
#include "physics2d/engine/small_solves.h"
#include "physics2d/engine/step_stack.h"
#include "physics2d/engine/step_timer.h"
#include "physics2d/tests/engine/assert_report_counter.h"

namespace {

TEST(StepStack2DTest, ServesInLastInFirstOutOrderAndSpillsToTheHeap) {
  auto stack = std::make_unique<StepStack2D>();
  uint8_t* a = static_cast<uint8_t*>(stack->Allocate(100000));
  uint8_t* b = static_cast<uint8_t*>(stack->Allocate(2400));
  EXPECT_EQ(b, a + 100000);
  EXPECT_EQ(stack->Used(), kStepStackBytes);
  // Past the inline buffer: from the heap, and used stays where it is.
  uint8_t* c = static_cast<uint8_t*>(stack->Allocate(64));
  EXPECT_TRUE(c < a || c >= a + kStepStackBytes);
  std::memset(c, 0xab, 64);  // a real heap block of that size (the sanitizers check it)
  EXPECT_EQ(stack->Used(), kStepStackBytes);
  EXPECT_EQ(stack->Allocated(), kStepStackBytes + 64);
  stack->Free(c);
  EXPECT_EQ(stack->Used(), kStepStackBytes);
  EXPECT_EQ(stack->Allocated(), kStepStackBytes);
  stack->Free(b);
  stack->Free(a);
  EXPECT_EQ(stack->Used(), 0);
  EXPECT_EQ(stack->Allocated(), 0);
  EXPECT_EQ(stack->EntryCount(), 0);
  EXPECT_EQ(stack->Peak(), kStepStackBytes + 64);
}

TEST(EngineLogTest, FormatsToStandardOutput) {
  testing::internal::CaptureStdout();
  EngineLog("constraint %d: %s %.2f\n", 7, "span", 1.5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "constraint 7: span 1.50\n");
}

TEST(StepTimer2DTest, ElapsedGrowsInMilliseconds) {
  StepTimer2D timer;
  const float first = timer.Elapsed();
  EXPECT_GE(first, 0.0f);
  // Wait for the clock to move rather than for a fixed time.
  float later = first;
  for (int i = 0; i < 100000000 && later <= first; ++i) later = timer.Elapsed();
  EXPECT_GT(later, first);
  timer.Reset();
  EXPECT_LT(timer.Elapsed(), later + 1000.0f);
}

double MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The timer's counter may be the processor's, whose rate is measured once: its milliseconds must be
// the monotonic clock's. The timer runs inside the clock readings around it, so it reads at least
// the inner span and at most the outer one (with a percent for the measured rate).
TEST(StepTimer2DTest, CountsTheMonotonicClocksMilliseconds) {
  for (double wanted : {2.0, 20.0}) {
    const double outerStart = MonotonicMilliseconds();
    StepTimer2D timer;
    const double innerStart = MonotonicMilliseconds();
    double innerEnd = innerStart;
    while (innerEnd - innerStart < wanted) innerEnd = MonotonicMilliseconds();
    const float lap = timer.Lap();
    const double outerEnd = MonotonicMilliseconds();
    EXPECT_GE(lap, (innerEnd - innerStart) * 0.99) << wanted;
    EXPECT_LE(lap, (outerEnd - outerStart) * 1.01) << wanted;
  }
}

// Zero angles skip the library: the result must still be its sine and cosine to the bit, the sign
// of a zero included, and angles next to zero must still reach it.
TEST(Rotation2DTest, FromAngleIsTheLibrarySineAndCosineToTheBit) {
  const float angles[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-45f, 0.5f, -3.0f, 100.0f};
  for (float angle : angles) {
    const Rotation2D rotation = Rotation2D::FromAngle(angle);
    const float s = std::sin(angle), c = std::cos(angle);
    EXPECT_EQ(std::memcmp(&rotation.s, &s, sizeof s), 0) << angle;
    EXPECT_EQ(std::memcmp(&rotation.c, &c, sizeof c), 0) << angle;
  }
  EXPECT_TRUE(std::signbit(Rotation2D::FromAngle(-0.0f).s));
  const Rotation2D undefined = Rotation2D::FromAngle(std::nanf(""));
  EXPECT_TRUE(std::isnan(undefined.s) && std::isnan(undefined.c));
}

Matrix33 FromRows(const float rows[3][3]) {
  Matrix33 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.Get(r, c) = rows[r][c];
  }
  return m;
}

TEST(SmallSolves2DTest, SolvesAndInvertsAgainstKnownAnswers) {
  // A symmetric positive definite matrix and b = A * (1, -2, 3).
  const float rows[3][3] = {{4, 1, 2}, {1, 5, 3}, {2, 3, 6}};
  const Matrix33 a = FromRows(rows);
  const Float3 x = SolveMatrix33(a, {4 - 2 + 6, 1 - 10 + 9, 2 - 6 + 18});
  EXPECT_NEAR(x.x, 1.0f, 1e-5f);
  EXPECT_NEAR(x.y, -2.0f, 1e-5f);
  EXPECT_NEAR(x.z, 3.0f, 1e-5f);

  // Upper 2x2 block [[4, 1], [1, 5]] and b = block * (2, -1).
  const Float2 y = SolveMatrix33Upper2(a, {7, -3});
  EXPECT_NEAR(y.x, 2.0f, 1e-5f);
  EXPECT_NEAR(y.y, -1.0f, 1e-5f);

  const Matrix33 upper = InvertMatrix33Upper2(a);
  EXPECT_NEAR(upper.Get(0, 0), 5.0f / 19.0f, 1e-6f);
  EXPECT_NEAR(upper.Get(0, 1), -1.0f / 19.0f, 1e-6f);
  EXPECT_NEAR(upper.Get(1, 0), -1.0f / 19.0f, 1e-6f);
  EXPECT_NEAR(upper.Get(1, 1), 4.0f / 19.0f, 1e-6f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(upper.Get(2, i), 0.0f);
    EXPECT_EQ(upper.Get(i, 2), 0.0f);
  }

  // The symmetric inverse times A is the identity.
  const Matrix33 inverse = InvertMatrix33Symmetric(a);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += inverse.Get(r, k) * a.Get(k, c);
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    }
  }
}

TEST(SmallSolves2DTest, SingularMatricesGiveZero) {
  const float rows[3][3] = {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}};
  const Matrix33 a = FromRows(rows);
  const Float3 x = SolveMatrix33(a, {1, 2, 3});
  EXPECT_EQ(x.x, 0.0f);
  EXPECT_EQ(x.y, 0.0f);
  EXPECT_EQ(x.z, 0.0f);
  const Float2 y = SolveMatrix33Upper2(a, {1, 1});
  EXPECT_EQ(y.x, 0.0f);
  EXPECT_EQ(y.y, 0.0f);
  for (const Matrix33& m : {InvertMatrix33Upper2(a), InvertMatrix33Symmetric(a)}) {
    for (float value : m.m) EXPECT_EQ(value, 0.0f);
  }
}

TEST(BlockPool2DTest, ZeroSizeIsNullAndBlocksOfEveryClassHoldTheirSize) {
  BlockPool2D pool;
  EXPECT_EQ(pool.Allocate(0), nullptr);
  pool.Free(nullptr, 0);
  int dummy = 0;
  pool.Free(&dummy, 0);  // nothing happens to memory that is not the pool's
  // Every size from 1 to 700 (pooled, and past the largest class) is writable in full.
  void* blocks[700];
  for (int32_t size = 1; size <= 700; ++size) {
    blocks[size - 1] = pool.Allocate(size);
    std::memset(blocks[size - 1], size & 0xff, static_cast<size_t>(size));
  }
  for (int32_t size = 1; size <= 700; ++size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(blocks[size - 1]);
    EXPECT_EQ(bytes[0], size & 0xff);
    EXPECT_EQ(bytes[size - 1], size & 0xff);
  }
  for (int32_t size = 700; size >= 1; --size) pool.Free(blocks[size - 1], size);
}

// Worlds are torn down without freeing their records one by one: the pool takes what is still in use
// along (the leak checker of the test build sees any block left behind).
TEST(BlockPool2DTest, BlocksStillInUseGoWithThePool) {
  auto pool = std::make_unique<BlockPool2D>();
  void* blocks[6];
  const int32_t sizes[6] = {24, 160, 640, 641, 48, 192};
  for (int i = 0; i < 6; ++i) blocks[i] = pool->Allocate(sizes[i]);
  // Freed from the middle, the newest and the oldest; the rest stays in use.
  pool->Free(blocks[2], sizes[2]);
  pool->Free(blocks[5], sizes[5]);
  pool->Free(blocks[0], sizes[0]);
  pool->Free(blocks[3], sizes[3]);  // from the heap directly, never kept by the pool
  void* again = pool->Allocate(100);
  std::memset(again, 0, 100);
  pool.reset();
}

#ifndef NDEBUG
TEST(BlockPool2DTest, DebugBuildsRefuseAFreeWithTheSizeOfAnotherClass) {
  BlockPool2D pool;
  void* block = pool.Allocate(24);
  {
    AssertReportCounter reports;
    pool.Free(block, 200);
    EXPECT_EQ(reports.Count(), 1);
  }
  // The same class is accepted.
  pool.Free(block, 20);
}
#endif

TEST(BlockPool2DTest, SizeClassesAreTheSmallestThatFit) {
  EXPECT_EQ(BlockPool2D::SizeClassOf(1), 0);
  EXPECT_EQ(BlockPool2D::SizeClassOf(640), kBlockPoolClassCount - 1);
  for (int32_t size = 1; size <= kBlockPoolLargestSize; ++size) {
    const int32_t sizeClass = BlockPool2D::SizeClassOf(size);
    ASSERT_GE(kBlockPoolClassSizes[sizeClass], size);
    if (sizeClass > 0) {
      ASSERT_LT(kBlockPoolClassSizes[sizeClass - 1], size);
    }
  }
}

}  // namespace
