// One exception logged from four threads at once through the engine's report path: the first call
// posts it (no web-request module here, so nothing leaves) and every other call is counted exactly
// once under the reporter's lock.
#include "network/telemetry/exception_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/reporting/report.h"

TEST(ExceptionReporterStress, ExceptionsFromFourThreadsAreCountedExactly) {
  ExceptionReporter reporter("http://127.0.0.1:9", "stress");
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const ReportRecord record{"Overflow in Step", "at World.Step()", "", 0, "", 0, kReportManagedException | kReportNoStackTrace, 0, 0, 0};
      for (int i = 0; i < kEach; ++i) ReportMessageRecord(record);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(reporter.GetSeenCount(), 1u);
  // The first call was posted (its count back to 0); the others are the repeats.
  EXPECT_EQ(reporter.seen.begin()->second.count, static_cast<uint32_t>(kThreads * kEach - 1));
  EXPECT_EQ(reporter.enabled, 1);
}
