#include "foundation/threads/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/system/platform_services.h"
#include "platform/os/os_thread.h"

namespace {

template <typename Condition>
bool WaitUntil(Condition condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string CurrentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// What a thread saw of itself.
struct Observation {
  std::string name;
  uint32_t threadId = 0;
  bool onMainThread = true;
  std::atomic<bool> started{false};
  std::atomic<bool> mayFinish{false};
  std::string renamedTo;
};

uint32_t ObserveAndWait(void* userData) {
  auto* seen = static_cast<Observation*>(userData);
  seen->name = CurrentThreadName();
  seen->threadId = CurrentThreadId();
  seen->onMainThread = IsMainThread();
  seen->started = true;
  while (!seen->mayFinish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  seen->renamedTo = CurrentThreadName();
  return 7;
}

uint32_t RunUntilQuitRequested(void* userData) {
  auto* thread = static_cast<Thread*>(userData);
  while (!thread->IsQuitRequested()) SleepSeconds(0.001);
  return 0;
}

uint32_t JoinSelf(void* userData) {
  static_cast<Thread*>(userData)->Join();
  return 0;
}

}  // namespace

TEST(Thread, ConstructedThreadIsIdleWithDefaults) {
  Thread thread;
  EXPECT_EQ(thread.handle, 0u);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.IsQuitRequested());
  EXPECT_EQ(thread.priority.load(), kThreadPriorityNormal);
  EXPECT_EQ(thread.tempHeapSize, 0x10000u);
  EXPECT_EQ(thread.name, nullptr);
  EXPECT_EQ(thread.exitCode, 0u);
  thread.WaitForExit(false);  // never started: returns at once
  EXPECT_EQ(thread.handle, 0u);
  EXPECT_FALSE(thread.IsRunning());
}

// The temporary stack heap itself is checked by the memory system's tests, which run on the real heaps.
TEST(Thread, StartsWithItsNameAndId) {
  Thread thread;
  thread.name = "asset-streaming-worker";  // longer than the platform keeps
  Observation seen;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_NE(thread.handle, 0u);
  ASSERT_TRUE(WaitUntil([&] { return seen.started.load(); }));
  EXPECT_EQ(seen.name, "asset-streaming");
  EXPECT_EQ(seen.threadId, thread.threadId) << "the id is known on both sides once Run returns";
  EXPECT_NE(thread.threadId, CurrentThreadId());
  EXPECT_FALSE(seen.onMainThread);

  // Another thread of the process can be named from outside too.
  SetThreadNameForDebugger(thread.threadId, "renamed");
  SetThreadNameForDebugger(thread.threadId, nullptr);
  seen.mayFinish = true;
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  EXPECT_EQ(thread.exitCode, 0u) << "known once the thread is joined";
  thread.WaitForExit(false);
  EXPECT_EQ(thread.handle, 0u);
  EXPECT_EQ(thread.exitCode, 7u) << "the entry function's result";
  EXPECT_EQ(seen.renamedTo, "renamed");
}

TEST(Thread, PriorityIsAppliedOnlyWhenItChanges) {
  uint64_t calls = OsThreadNiceCallCount();
  Thread thread;
  thread.SetPriority(kThreadPriorityNormal);  // the stored value already
  Observation seen;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
  ASSERT_TRUE(WaitUntil([&] { return seen.started.load(); }));
  EXPECT_EQ(OsThreadNiceCallCount(), calls) << "a normal-priority thread never touches the platform";
  EXPECT_EQ(OsGetThreadNice(thread.threadId), OsGetThreadNice(CurrentThreadId()));

  thread.SetPriority(kThreadPriorityAboveNormal);
  EXPECT_EQ(OsThreadNiceCallCount(), calls + 1);
  if (OsGetThreadNice(thread.threadId) != -5) {
    EXPECT_FALSE(OsSetThreadNice(thread.threadId, -5)) << "allowed by the platform, yet not applied";
  }
  thread.SetPriority(kThreadPriorityAboveNormal);
  EXPECT_EQ(OsThreadNiceCallCount(), calls + 1);
  seen.mayFinish = true;
  thread.WaitForExit(false);
}

TEST(Thread, PriorityStoredBeforeRunIsAppliedByTheThread) {
  Thread thread;
  thread.SetPriority(kThreadPriorityBelowNormal);
  uint64_t calls = OsThreadNiceCallCount();
  Observation seen;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
  ASSERT_TRUE(WaitUntil([&] { return seen.started.load(); }));
  EXPECT_EQ(OsThreadNiceCallCount(), calls + 1);
  EXPECT_EQ(OsGetThreadNice(thread.threadId), 5);  // lowering priority needs no privilege
  seen.mayFinish = true;
  thread.WaitForExit(false);
}

TEST(Thread, WaitForExitCanAskTheThreadToQuit) {
  Thread thread;
  ASSERT_TRUE(thread.Run(RunUntilQuitRequested, &thread));
  thread.WaitForExit(true);
  EXPECT_TRUE(thread.IsQuitRequested());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.handle, 0u);

  // A second run starts with the quit request cleared.
  ASSERT_TRUE(thread.Run(RunUntilQuitRequested, &thread));
  EXPECT_FALSE(thread.IsQuitRequested());
  thread.SignalQuit();
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.handle, 0u);
}

TEST(Thread, FailedCreationIsReportedAndLeavesTheThreadIdle) {
  Thread thread;
  thread.name = "oversized-stack";
  std::atomic<bool> ran{false};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // No address space holds a stack this large.
  bool started = thread.Run([](void* flag) -> uint32_t { *static_cast<std::atomic<bool>*>(flag) = true; return 0; },
                            &ran, size_t{1} << 52);
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.handle, 0u);
  EXPECT_NE(output.find("oversized-stack"), std::string::npos) << output;
  thread.WaitForExit(false);  // nothing to wait for
  EXPECT_FALSE(ran);
}

TEST(Thread, JoinFromTheThreadItselfIsReportedWithoutWaiting) {
  Thread thread;
  thread.name = "self-joiner";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(thread.Run(JoinSelf, &thread));
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); })) << "the self-join must not block";
  thread.WaitForExit(false);
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(thread.handle, 0u);
  EXPECT_NE(output.find("self-joiner"), std::string::npos) << output;
}

TEST(PlatformServices, ThreadIdentityProcessorsAndClock) {
  EXPECT_EQ(GetMainThreadId(), static_cast<uint32_t>(getpid())) << "defaults to the initial thread";
  EXPECT_TRUE(IsMainThread());
  uint32_t otherId = 0;
  bool otherIsMain = true;
  std::thread other([&] {
    otherId = CurrentThreadId();
    otherIsMain = IsMainThread();
  });
  other.join();
  EXPECT_NE(otherId, CurrentThreadId());
  EXPECT_FALSE(otherIsMain);

  SetMainThreadId(otherId);
  EXPECT_FALSE(IsMainThread());
  SetMainThreadId(CurrentThreadId());
  EXPECT_TRUE(IsMainThread());

  EXPECT_GE(GetProcessorCount(), 1);
  double first = GetElapsedRealTime();
  SleepSeconds(0.002);
  double second = GetElapsedRealTime();
  EXPECT_GE(first, 0.0);
  EXPECT_GT(second, first);
}

TEST(PlatformServices, ForkedChildSeesItsOwnThreadId) {
  uint32_t parentId = CurrentThreadId();  // cached in the parent before the fork
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = CurrentThreadId() == static_cast<uint32_t>(getpid()) && CurrentThreadId() != parentId;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
