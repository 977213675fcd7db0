// The spin reader/writer word under load: writers change two values together, readers must never
// see them apart, and the word is free once every thread has left.
#include <gtest/gtest.h>

#include "foundation/threads/spin_read_write_word.h"
#include "foundation/threads/thread.h"

namespace {
constexpr int kReaders = 6;
constexpr int kWriters = 2;
constexpr int kRounds = 20000;

struct Shared {
  SpinReadWriteWord word;
  // Guarded by word; plain on purpose, so that ThreadSanitizer sees any access the word lets race.
  int64_t first = 0;
  int64_t second = 0;
  int torn = 0;
};

uint32_t Write(void* data) {
  auto* shared = static_cast<Shared*>(data);
  for (int i = 0; i < kRounds; ++i) {
    SpinWriteHold hold(shared->word);
    ++shared->first;
    ++shared->second;
  }
  return 0;
}

uint32_t Read(void* data) {
  auto* shared = static_cast<Shared*>(data);
  int torn = 0;
  for (int i = 0; i < kRounds; ++i) {
    SpinReadHold hold(shared->word);
    if (shared->first != shared->second) ++torn;
  }
  if (torn != 0) {
    SpinWriteHold hold(shared->word);
    shared->torn += torn;
  }
  return 0;
}
}  // namespace

TEST(SpinReadWriteWordStress, ReadersNeverSeeAHalfDoneWrite) {
  Shared shared;
  Thread threads[kReaders + kWriters];
  for (int i = 0; i < kReaders + kWriters; ++i) {
    threads[i].name = i < kWriters ? "SpinWriter" : "SpinReader";
    ASSERT_TRUE(threads[i].Run(i < kWriters ? &Write : &Read, &shared));
  }
  for (Thread& thread : threads) thread.WaitForExit(false);
  EXPECT_EQ(shared.torn, 0);
  EXPECT_EQ(shared.first, int64_t{kWriters} * kRounds);
  EXPECT_EQ(shared.second, shared.first);
  EXPECT_EQ(shared.word.Value(), 0);
  // A reader's hold counts up and back; a writer holds the writer value.
  shared.word.LockRead();
  shared.word.LockRead();
  EXPECT_EQ(shared.word.Value(), 2);
  shared.word.UnlockRead();
  shared.word.UnlockRead();
  shared.word.LockWrite();
  EXPECT_EQ(shared.word.Value(), kSpinWriterHeld);
  shared.word.UnlockWrite();
}
