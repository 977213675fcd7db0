/*
 * Runs a ReadWriteLock from several threads and checks who gets in, and in what order, by reading
 * the counters packed into its state word. Three helpers unpack active readers, waiting readers
 * and writers from GetState. The tests poll those counts through WaitFor, so that a thread is
 * known to be queued before the next step is taken, and expect the whole word to be 0 once
 * everybody has left. The last test also counts semaphore releases through a hook, which shows how
 * the lock was handed over and not just that it was.
 */
#include "foundation/threads/read_write_lock.h"

#include "foundation/tests/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t ActiveReaders(const ReadWriteLock& lock) {
  return (lock.GetState() >> ReadWriteLock::kActiveReaderShift) & ReadWriteLock::kReaderFieldMask;
}
uint32_t WaitingReaders(const ReadWriteLock& lock) {
  return (lock.GetState() >> ReadWriteLock::kWaitingReaderShift) & ReadWriteLock::kReaderFieldMask;
}
// Counts the writer holding the lock together with those queued for it. The shift alone isolates
// the field because nothing lies above it in the word.
uint32_t Writers(const ReadWriteLock& lock) { return lock.GetState() >> ReadWriteLock::kWriterShift; }

class EventLog {
 public:
  void Add(const char* event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Counts the semaphore releases of one lock.
std::atomic<const ReadWriteLock*> gObservedLock{nullptr};
std::atomic<int> gReaderReleases{0};
std::atomic<int> gWriterReleases{0};
// The hook gets no context argument, so the observed lock and the counts are globals. Releases by
// other locks are ignored.
void CountRelease(const ReadWriteLock* lock, bool writerSemaphore) {
  if (lock != gObservedLock.load()) return;
  (writerSemaphore ? gWriterReleases : gReaderReleases).fetch_add(1);
}

}  // namespace

TEST(ReadWriteLock, ReadersShareAndAWriterExcludesThem) {
  ReadWriteLock lock;
  lock.LockRead();
  std::atomic<bool> otherReaderIn{false};
  std::thread reader([&] {
    lock.LockRead();
    otherReaderIn = true;
    lock.UnlockRead();
  });
  // The first read hold is still in place here, so a second reader that had to wait would hang
  // this join.
  reader.join();
  EXPECT_TRUE(otherReaderIn) << "a second reader must not wait for the first";
  lock.UnlockRead();
  EXPECT_EQ(lock.GetState(), 0u);

  lock.LockWrite();
  std::atomic<bool> readerIn{false};
  reader = std::thread([&] {
    lock.LockRead();
    readerIn = true;
    lock.UnlockRead();
  });
  // Without this wait the next check could pass merely because the thread had not reached LockRead
  // yet.
  ASSERT_TRUE(WaitFor([&] { return WaitingReaders(lock) == 1; }));
  EXPECT_FALSE(readerIn);
  lock.UnlockWrite();
  reader.join();
  EXPECT_TRUE(readerIn);
  EXPECT_EQ(lock.GetState(), 0u);
}

TEST(ReadWriteLock, ReaderArrivingBehindAWaitingWriterRunsAfterIt) {
  ReadWriteLock lock;
  EventLog log;
  lock.LockRead();  // two readers hold the lock (one thread may hold the read side twice)
  lock.LockRead();
  std::thread writer([&] {
    lock.LockWrite();
    log.Add("writer");
    EXPECT_EQ(WaitingReaders(lock), 1u) << "the third reader stays queued while the writer holds";
    lock.UnlockWrite();
  });
  // The writer must be queued before the reader starts, or the reader would simply join the two
  // active ones.
  ASSERT_TRUE(WaitFor([&] { return Writers(lock) == 1; }));
  std::thread reader([&] {
    lock.LockRead();
    log.Add("reader");
    lock.UnlockRead();
  });
  ASSERT_TRUE(WaitFor([&] { return WaitingReaders(lock) == 1; }));
  EXPECT_EQ(ActiveReaders(lock), 2u);

  // Takes the active count from 2 to 1. Only the second unlock, reaching 0, may let the writer in.
  lock.UnlockRead();
  EXPECT_EQ(ActiveReaders(lock), 1u);
  EXPECT_EQ(Writers(lock), 1u);
  EXPECT_TRUE(log.Events().empty()) << "nobody may run while a first reader holds";
  lock.UnlockRead();

  writer.join();
  reader.join();
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"writer", "reader"}));
  EXPECT_EQ(lock.GetState(), 0u);
}

TEST(ReadWriteLock, LeavingWriterAdmitsExactlyTheWaitingReadersBeforeTheNextWriter) {
  ReadWriteLock lock;
  gObservedLock = &lock;
  gReaderReleases = 0;
  gWriterReleases = 0;
  lock.LockWrite();

  std::atomic<int> readersIn{0};
  std::atomic<bool> letReadersGo{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      lock.LockRead();
      ++readersIn;
      while (!letReadersGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.UnlockRead();
    });
  }
  ASSERT_TRUE(WaitFor([&] { return WaitingReaders(lock) == 3; }));
  std::atomic<bool> secondWriterIn{false};
  std::thread secondWriter([&] {
    lock.LockWrite();
    secondWriterIn = true;
    lock.UnlockWrite();
  });
  // Two writers: this thread, which holds the lock, and the queued one.
  ASSERT_TRUE(WaitFor([&] { return Writers(lock) == 2; }));

  // Installed only now that everybody is queued, so the counts cover just the hand-overs that
  // follow. The admitted readers stay inside until letReadersGo, which keeps the state steady for
  // the checks.
  SetReadWriteLockReleaseHook(CountRelease);
  lock.UnlockWrite();
  ASSERT_TRUE(WaitFor([&] { return readersIn == 3; }));
  EXPECT_EQ(gReaderReleases, 3);
  EXPECT_EQ(gWriterReleases, 0);
  EXPECT_FALSE(secondWriterIn);
  EXPECT_EQ(ActiveReaders(lock), 3u);
  EXPECT_EQ(WaitingReaders(lock), 0u);
  EXPECT_EQ(Writers(lock), 1u);

  letReadersGo = true;
  for (std::thread& reader : readers) reader.join();
  secondWriter.join();
  // Removed after the joins, because the last reader's unlock still has to be counted.
  SetReadWriteLockReleaseHook(nullptr);
  EXPECT_TRUE(secondWriterIn);
  EXPECT_EQ(gReaderReleases, 3);
  EXPECT_EQ(gWriterReleases, 1) << "the last reader out hands over to the waiting writer once";
  EXPECT_EQ(lock.GetState(), 0u);
  gObservedLock = nullptr;
}
