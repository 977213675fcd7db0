// A ping job shared by the main thread and the ping worker: either side may drop the last
// reference. Run again under ThreadSanitizer.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <thread>

#include "network/session/host_address.h"

namespace {

int32_t AnsweringPinger(uint32_t address, int32_t) { return address == htonl(INADDR_LOOPBACK) ? 3 : -1; }

TEST(PingJobTest, ReleasedOnBothThreadsIsDestroyedOnce) {
  int32_t before = PingJob::LiveCount();
  SetIcmpPingerForTests(AnsweringPinger);
  for (int i = 0; i < 200; ++i) {
    auto* job = new PingJob("127.0.0.1");
    job->AddRef();
    std::thread worker([job] { RunIcmpPing(job); });
    while (!job->IsDone()) std::this_thread::yield();
    EXPECT_EQ(job->GetTime(), 3);
    job->Release();
    worker.join();
  }
  SetIcmpPingerForTests(nullptr);
  EXPECT_EQ(PingJob::LiveCount(), before);
}

}  // namespace
