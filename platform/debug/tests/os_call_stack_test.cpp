/*
 * Checks stack capture for the calling thread and for another one, together with symbol lookup and
 * guarded memory reads. Captured addresses go through NamesFunction, which describes them in turn
 * until the wanted function turns up. Where a thread has to hold still, ParkedThreadFrame spins
 * between two shared flags: it sets gParked on entry and leaves once gRelease is set. A test
 * therefore waits for gParked before it captures, and sets gRelease before it joins.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/debug/os_call_stack.h"
#include "platform/debug/os_safe_memory.h"
#include "platform/debug/os_symbols.h"

namespace {
bool NamesFunction(const uintptr_t* addresses, int count, const char* function, OsSymbolInfo* found) {
  for (int i = 0; i < count; ++i) {
    OsSymbolInfo info;
    // Entry 0 is looked up as it stands. Later entries are return addresses and are looked up one
    // byte lower, inside the call, which may be the last instruction of its function.
    if (!OsDescribeCodeAddress(addresses[i], i > 0, info)) continue;
    // The name carries its scopes, such as the anonymous namespace, so a substring is searched
    // for.
    if (std::strstr(info.name, function) != nullptr) {
      if (found != nullptr) *found = info;
      return true;
    }
  }
  return false;
}

__attribute__((noinline)) int CaptureInsideKnownFrame(uintptr_t* addresses, int capacity) {
  int count = OsCaptureCallStack(addresses, capacity);
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return count;
}

std::atomic<bool> gParked{false};
std::atomic<bool> gRelease{false};
__attribute__((noinline)) void ParkedThreadFrame() {
  gParked = true;
  while (!gRelease) std::this_thread::yield();
  asm volatile("" ::: "memory");
}
}  // namespace

TEST(OsCallStackTest, CurrentThreadNamesTheCallerWithItsSourceLine) {
  uintptr_t addresses[64];
  int count = CaptureInsideKnownFrame(addresses, 64);
  ASSERT_GT(count, 1);
  OsSymbolInfo info;
  ASSERT_TRUE(NamesFunction(addresses, count, "CaptureInsideKnownFrame", &info));
  EXPECT_NE(std::strstr(info.sourceFile, "os_call_stack_test.cpp"), nullptr) << info.sourceFile;
  EXPECT_GT(info.line, 0u);
  EXPECT_NE(info.modulePath[0], '\0');
  // A capacity of one keeps only the innermost frame.
  EXPECT_EQ(CaptureInsideKnownFrame(addresses, 1), 1);
}

TEST(OsCallStackTest, AnotherThreadAnswersWithItsOwnStack) {
  std::thread parked(ParkedThreadFrame);
  while (!gParked) std::this_thread::yield();
  uintptr_t addresses[64];
  int count = OsCaptureThreadCallStack(parked.native_handle(), addresses, 64, 2000);
  gRelease = true;
  parked.join();
  ASSERT_GT(count, 0);
  EXPECT_TRUE(NamesFunction(addresses, count, "ParkedThreadFrame", nullptr));
  // The calling thread is refused: it would wait for its own answer.
  EXPECT_EQ(OsCaptureThreadCallStack(pthread_self(), addresses, 64, 100), -1);
}

TEST(OsCallStackTest, AThreadThatDoesNotAnswerTimesOutAndALateAnswerIsHarmless) {
  std::atomic<int> phase{0};
  std::thread deaf([&phase] {
    sigset_t blocked;
    sigemptyset(&blocked);
    // With the signal blocked in this thread the request stays pending, so the first capture below
    // gets no answer.
    sigaddset(&blocked, OsCallStackSignal());
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    phase = 1;
    while (phase == 1) std::this_thread::yield();
    // The pending request arrives now, long after its requester gave up.
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    phase = 3;
    ParkedThreadFrame();
  });
  while (phase != 1) std::this_thread::yield();
  uintptr_t addresses[64];
  for (uintptr_t& address : addresses) address = 0xA5A5;
  EXPECT_EQ(OsCaptureThreadCallStack(deaf.native_handle(), addresses, 64, 100), -1);
  EXPECT_EQ(addresses[0], 0xA5A5u);  // nothing was written for the withdrawn request
  // The flags may still be set from an earlier test. They are cleared before phase 2 lets the
  // thread go on, because a gRelease left true would let ParkedThreadFrame return at once.
  gParked = false;
  gRelease = false;
  phase = 2;
  while (!gParked) std::this_thread::yield();
  int count = OsCaptureThreadCallStack(deaf.native_handle(), addresses, 64, 2000);
  gRelease = true;
  deaf.join();
  ASSERT_GT(count, 0);
  EXPECT_TRUE(NamesFunction(addresses, count, "ParkedThreadFrame", nullptr));
}

TEST(OsCallStackTest, UnreadableMemoryIsRefusedWithoutAFault) {
  char byte = 0;
  EXPECT_FALSE(OsReadMemory(nullptr, &byte, 1));
  const char source[4] = {1, 2, 3, 4};
  char copy[4] = {};
  EXPECT_TRUE(OsReadMemory(source, copy, 4));
  EXPECT_EQ(std::memcmp(source, copy, 4), 0);
}

TEST(OsCallStackTest, AddressOutsideEveryModuleIsUnknown) {
  OsSymbolInfo info;
  // The record is zeroed before the module search, so the name is empty on failure too.
  EXPECT_FALSE(OsDescribeCodeAddress(16, false, info));
  EXPECT_EQ(info.name[0], '\0');
}
