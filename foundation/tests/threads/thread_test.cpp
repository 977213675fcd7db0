#include "foundation/threads/thread.h"

#include "foundation/tests/wait_for.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/system/platform_services.h"
#include "platform/os/os_thread.h"

namespace {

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
  // The name is the thread's as soon as Run returns, whether or not it has run yet.
  {
    char comm[32] = {};
    FILE* file = std::fopen(("/proc/self/task/" + std::to_string(thread.threadId) + "/comm").c_str(), "r");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(std::fgets(comm, sizeof comm, file), nullptr);
    std::fclose(file);
    EXPECT_EQ(std::string(comm), "asset-streaming\n");
  }
  ASSERT_TRUE(WaitFor([&] { return seen.started.load(); }));
  EXPECT_EQ(seen.name, "asset-streaming");
  EXPECT_EQ(seen.threadId, thread.threadId) << "the id is known on both sides once Run returns";
  EXPECT_NE(thread.threadId, CurrentThreadId());
  EXPECT_FALSE(seen.onMainThread);

  // Another thread of the process can be named from outside too.
  SetThreadNameForDebugger(thread.threadId, "renamed");
  SetThreadNameForDebugger(thread.threadId, nullptr);
  seen.mayFinish = true;
  ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
  EXPECT_EQ(thread.exitCode, 0u) << "known once the thread is joined";
  thread.WaitForExit(false);
  EXPECT_EQ(thread.handle, 0u);
  EXPECT_EQ(thread.exitCode, 7u) << "the entry function's result";
  EXPECT_EQ(seen.renamedTo, "renamed");
}

// The priority tests count from a normal nice value; a test run started under `nice` gets it back
// where the platform allows, and is skipped where it does not.
bool CallerRunsAtNormalNice() {
  return OsGetThreadNice(CurrentThreadId()) == 0 || OsSetThreadNice(CurrentThreadId(), 0);
}

TEST(Thread, PriorityIsAppliedOnlyWhenItChanges) {
  if (!CallerRunsAtNormalNice()) GTEST_SKIP() << "started at a raised nice value without the right to lower it";
  uint64_t calls = OsThreadNiceCallCount();
  Thread thread;
  thread.SetPriority(kThreadPriorityNormal);  // the stored value already
  Observation seen;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
  ASSERT_TRUE(WaitFor([&] { return seen.started.load(); }));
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
  if (!CallerRunsAtNormalNice()) GTEST_SKIP() << "started at a raised nice value without the right to lower it";
  Thread thread;
  thread.SetPriority(kThreadPriorityBelowNormal);
  uint64_t calls = OsThreadNiceCallCount();
  Observation seen;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
  ASSERT_TRUE(WaitFor([&] { return seen.started.load(); }));
  EXPECT_EQ(OsThreadNiceCallCount(), calls + 1);
  EXPECT_EQ(OsGetThreadNice(thread.threadId), 5);  // lowering priority needs no privilege
  seen.mayFinish = true;
  thread.WaitForExit(false);
}

// The stored priority must be the one the thread really has.
bool PriorityAgreesWithPlatform(const Thread& thread) {
  return GetPriorityOfNice(OsGetThreadNice(thread.threadId)) == thread.priority.load();
}

// A thread started from a low-priority thread inherits its nice value; a normal-priority Thread
// must not keep it while claiming to be normal.
TEST(Thread, InheritedNiceValueIsCorrectedOrReflected) {
  Thread thread;
  Observation seen;
  bool agrees = false;
  std::thread creator([&] {
    ASSERT_TRUE(OsSetThreadNice(CurrentThreadId(), GetNiceOfPriority(kThreadPriorityLowest)));
    ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
    ASSERT_TRUE(WaitFor([&] { return seen.started.load(); }));
    agrees = PriorityAgreesWithPlatform(thread);
  });
  creator.join();
  EXPECT_TRUE(agrees) << "stored " << thread.priority.load() << ", nice " << OsGetThreadNice(thread.threadId);
  seen.mayFinish = true;
  thread.WaitForExit(false);
}

// Without privileges a nice value only goes up: the refused raise is reported and the stored
// priority stays the real one. Checked in a child process that gives up its privileges.
TEST(Thread, RefusedPriorityRaiseIsReportedAndNotStored) {
  if (!CallerRunsAtNormalNice()) GTEST_SKIP() << "started at a raised nice value without the right to lower it";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && setuid(65534) != 0) _exit(10);
    if (OsSetThreadNice(CurrentThreadId(), -5)) _exit(11);  // still privileged: nothing to show
    int failures = 0;
    Thread thread;
    Observation seen;
    thread.SetPriority(kThreadPriorityLowest);
    if (!thread.Run(ObserveAndWait, &seen)) _exit(12);
    while (!seen.started) SleepSeconds(0.001);
    if (thread.priority.load() != kThreadPriorityLowest || !PriorityAgreesWithPlatform(thread)) failures |= 1;
    thread.SetPriority(kThreadPriorityNormal);  // back up: refused
    if (thread.priority.load() != kThreadPriorityLowest || !PriorityAgreesWithPlatform(thread)) failures |= 2;
    thread.SetPriority(kThreadPriorityHighest);
    if (!PriorityAgreesWithPlatform(thread)) failures |= 4;
    seen.mayFinish = true;
    thread.WaitForExit(false);

    // A normal thread created by a below-normal one cannot get back to normal either.
    OsSetThreadNice(CurrentThreadId(), GetNiceOfPriority(kThreadPriorityBelowNormal));
    Thread inherited;
    Observation seenInherited;
    if (!inherited.Run(ObserveAndWait, &seenInherited)) _exit(13);
    while (!seenInherited.started) SleepSeconds(0.001);
    if (inherited.priority.load() != kThreadPriorityBelowNormal || !PriorityAgreesWithPlatform(inherited)) failures |= 8;
    seenInherited.mayFinish = true;
    inherited.WaitForExit(false);
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11) GTEST_SKIP() << "cannot give up privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failure bits";
}

TEST(Thread, SecondRunIsRefusedUntilJoined) {
  Thread thread;
  thread.name = "started-twice";
  Observation seen;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &seen));
  ASSERT_TRUE(WaitFor([&] { return seen.started.load(); }));
  OsThreadHandle first = thread.handle;
  Observation other;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(thread.Run(ObserveAndWait, &other)) << "running";
  seen.mayFinish = true;
  ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
  EXPECT_FALSE(thread.Run(ObserveAndWait, &other)) << "ended but not joined";
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(thread.handle, first);
  EXPECT_FALSE(other.started);
  EXPECT_NE(output.find("started-twice"), std::string::npos) << output;
  thread.WaitForExit(false);
  EXPECT_EQ(thread.exitCode, 7u);
  other.mayFinish = true;
  ASSERT_TRUE(thread.Run(ObserveAndWait, &other)) << "joined: may start again";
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

// The processors the calling thread may run on, as a mask of the first 64.
uint64_t CallingThreadProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return 0;
  uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
  }
  return mask;
}

uint32_t RecordProcessors(void* out) {
  *static_cast<uint64_t*>(out) = CallingThreadProcessors();
  return 0;
}

TEST(Thread, ProcessorMaskPinsTheThreadBeforeItStarts) {
  const uint64_t allowed = CallingThreadProcessors();
  if (allowed == 0) GTEST_SKIP() << "the affinity of this thread cannot be read";
  const uint64_t first = allowed & (~allowed + 1);  // the lowest usable processor
  struct Case {
    uint64_t mask;
    uint64_t expected;
  } cases[] = {
      {first, first},            // one processor
      {0, allowed},              // no mask: not pinned
      {~uint64_t{0}, allowed},   // every processor: those this process may use
      {~allowed, allowed},       // none usable: not pinned rather than not started
  };
  for (const Case& c : cases) {
    Thread thread;
    uint64_t seen = 0;
    ASSERT_TRUE(thread.Run(RecordProcessors, &seen, 0, c.mask));
    thread.Join();
    EXPECT_EQ(seen, c.expected) << "mask " << c.mask;
  }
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
  ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); })) << "the self-join must not block";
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
