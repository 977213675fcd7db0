// Symbol lookups from threads with small stacks (the debug-information reader needs more than they
// have) and of a library loaded after the process's symbols were first read, from several threads.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug/os_symbols.h"

namespace {
__attribute__((noinline)) void DescribedFunction() { asm volatile("" ::: "memory"); }

// Carries the address in and the result out. It lives with the creating thread, since its four
// texts of 2048 bytes would take 8 KiB of the small stack.
struct SmallStackLookup {
  uintptr_t address;
  OsSymbolInfo info;
};

void* DescribeOnThisThread(void* data) {
  SmallStackLookup& lookup = *static_cast<SmallStackLookup*>(data);
  OsDescribeCodeAddress(lookup.address, false, lookup.info);
  return nullptr;
}

// Stacks of 64 and 128 KiB both lie under the 512 KiB the lookup wants left, so DescribeWithRoom
// has to move the reading to its helper thread.
TEST(OsSymbolsTest, AThreadWithASmallStackGetsTheSourceLine) {
  // The background worker's stack size: below what the line-table reader takes.
  for (size_t stack : {size_t{0x10000}, size_t{0x20000}}) {
    SmallStackLookup lookup{reinterpret_cast<uintptr_t>(&DescribedFunction), {}};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, DescribeOnThisThread, &lookup), 0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    EXPECT_NE(std::strstr(lookup.info.name, "DescribedFunction"), nullptr) << stack;
    EXPECT_NE(std::strstr(lookup.info.sourceFile, "os_symbols_test.cpp"), nullptr) << stack;
    EXPECT_GT(lookup.info.line, 0u) << stack;
  }
}

TEST(OsSymbolsTest, ALibraryLoadedLaterIsDescribedWhileOtherThreadsLookUp) {
  OsSymbolInfo info;
  // Caches the debug information before the library is loaded, so the later lookups must notice
  // the changed loader counts and read it again.
  ASSERT_TRUE(OsDescribeCodeAddress(reinterpret_cast<uintptr_t>(&DescribedFunction), false, info));
  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      OsSymbolInfo own;
      while (!stop.load()) {
        OsDescribeCodeAddress(reinterpret_cast<uintptr_t>(&DescribedFunction), false, own);
        // Each lookup clears own first, so the file name cannot be left over from the pass before.
        EXPECT_NE(std::strstr(own.sourceFile, "os_symbols_test.cpp"), nullptr);
        lookups.fetch_add(1);
      }
    });
  }
  while (lookups.load() < 8) std::this_thread::yield();
  // At least eight background lookups have finished by now and the threads go on, so these loads
  // and unloads run against live lookups.
  for (int round = 0; round < 3; ++round) {
    void* library = dlopen(SYMBOL_TEST_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    void* function = dlsym(library, "SymbolTestLibraryFunction");
    ASSERT_NE(function, nullptr);
    OsSymbolInfo loaded;
    ASSERT_TRUE(OsDescribeCodeAddress(reinterpret_cast<uintptr_t>(function), false, loaded));
    // An extern "C" name does not demangle and is stored unchanged, so it can be compared in full.
    EXPECT_STREQ(loaded.name, "SymbolTestLibraryFunction");
    EXPECT_NE(std::strstr(loaded.sourceFile, "symbol_test_library.cpp"), nullptr) << round;
    EXPECT_NE(std::strstr(loaded.modulePath, "symbol_test_library"), nullptr) << loaded.modulePath;
    dlclose(library);
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
}
}  // namespace
