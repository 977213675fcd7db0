/*
 * Checks ThreadedRingBuffer and ByteRingBuffer on small cases whose offsets can be worked out by
 * hand. For the first, data becomes visible at SubmitWrites and space returns at ReleaseReads, and
 * the tests cover wrapping, growth, attached memory, chunked streaming and idle polling. For the
 * second, a producer reserves and commits records that one consumer reads, and the tests cover
 * full rings, publishing order and refused sizes. Refusals are checked by their return value and,
 * in several tests, by the text they print.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/byte_ring_buffer.h"
#include "foundation/threads/threaded_ring_buffer.h"

namespace {

// Collects both output streams, so a test need not know which one a report goes to. Capturing
// starts on construction and ends with Take, so Take is called once per object, after the last
// call whose report matters.
struct CapturedOutput {
  CapturedOutput() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  std::string Take() { return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(); }
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // The last term changes the bytes from one 256-byte block to the next; without it the pattern
  // would repeat every 256 bytes and data displaced by that much would go unnoticed. With seed 3,
  // byte 0 is 3, byte 1 is 10 and byte 256 is 4.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

}  // namespace

TEST(ThreadedRingBuffer, WriterAndReaderWrapAtTheSamePlace) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kSingleThreaded, 64);
  // Sizes and alignments chosen so that records end exactly at the end, pass it, and realign; the
  // last one wraps needing more than the ring minus the skipped tail, which a writer counting the
  // tail as unread would wait for forever.
  struct Record {
    uint32_t bytes;
    uint32_t alignment;
  };
  // On the first lap the record of 10 bytes ends at 26. The next aligned offset for the 44 is 28,
  // which would end at 72, so it has to restart at 0. That skips a tail of 38 bytes and leaves 26
  // of the 64, fewer than the 44 needed.
  const Record records[] = {{20, 4}, {30, 4}, {12, 16}, {6, 4}, {40, 4}, {16, 16}, {10, 4}, {44, 4}};
  uint8_t seed = 1;
  size_t total = 0;
  for (int lap = 0; lap < 3; ++lap) {
    for (const Record& record : records) {
      // A reader that has taken everything published sees nothing unread, also past a skipped tail.
      ASSERT_FALSE(ring.HasUnreadData());
      auto* room = static_cast<uint8_t*>(ring.ReserveWrite(record.bytes, record.alignment));
      ASSERT_NE(room, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(room) % record.alignment, 0u);
      ASSERT_LE(room + record.bytes, ring.GetBuffer() + 64) << "nothing straddles the end";
      std::vector<uint8_t> bytes = Pattern(record.bytes, seed);
      std::memcpy(room, bytes.data(), bytes.size());
      ASSERT_FALSE(ring.HasUnreadData()) << "not published yet";
      ring.SubmitWrites();
      ASSERT_TRUE(ring.HasUnreadData());
      // The reader asks for the same size and alignment as the writer, which lets it arrive at the
      // same place, skipped tail included.
      auto* read = static_cast<const uint8_t*>(ring.ReserveRead(record.bytes, record.alignment));
      ASSERT_EQ(read, room) << "the reader restarts where the writer did";
      ASSERT_EQ(std::memcmp(read, bytes.data(), bytes.size()), 0);
      // Frees the space for the next record. Writer and reader are one thread here, so a writer
      // short of room could not wait for it.
      ring.ReleaseReads();
      ++seed;
      total += record.bytes;
    }
  }
  // One lap carries 178 bytes, so three carry 534, against the 192 of three full rings.
  EXPECT_GT(total, 3u * 64) << "several laps";
}

TEST(ThreadedRingBuffer, GrowableRecordingGrowsByTheStepOrByWhatIsNeeded) {
  ThreadedRingBuffer small(ThreadedRingBuffer::kGrowable, 0);
  // Starting from size 0, 4 bytes need less than one step, so the buffer grows by the full step of
  // 8192.
  ASSERT_TRUE(small.WriteValue(uint32_t{42}));
  EXPECT_EQ(small.GetSize(), 8192u);
  EXPECT_EQ(small.GetDataSize(), 4u);

  ThreadedRingBuffer large(ThreadedRingBuffer::kGrowable, 0);
  std::vector<uint8_t> bytes = Pattern(20000, 3);
  void* room = large.ReserveWrite(20000);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, bytes.data(), bytes.size());
  // 20000 bytes exceed one step, so the growth is exactly what was asked for. That leaves no spare
  // room, and the next 4 bytes add a step of 8192.
  EXPECT_EQ(large.GetSize(), 20000u);
  ASSERT_TRUE(large.WriteValue(uint32_t{7}));
  EXPECT_EQ(large.GetSize(), 20000u + 8192u);
  EXPECT_EQ(std::memcmp(large.GetBuffer(), bytes.data(), bytes.size()), 0) << "growth keeps what was written";

  // The recording replays through a view of it.
  ThreadedRingBuffer view;
  // The view gets the data size, 20004, and not the buffer size of 28192, so it ends where the
  // recording does. It borrows the memory of large, which is declared earlier and therefore
  // outlives it.
  view.AttachExternalBuffer(large.GetBuffer(), large.GetDataSize());
  const void* replay = view.ReserveRead(20000);
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(std::memcmp(replay, bytes.data(), bytes.size()), 0);
  uint32_t value = 0;
  ASSERT_TRUE(view.ReadValue(&value));
  EXPECT_EQ(value, 7u);
}

TEST(ThreadedRingBuffer, AttachedBufferIsReadWithoutWaitingAndEndsCleanly) {
  std::vector<uint8_t> bytes = Pattern(100, 9);
  ThreadedRingBuffer view;
  view.SetSpinCount(10);
  view.AttachExternalBuffer(bytes.data(), 100);
  const void* read = view.ReserveRead(100);
  // The same address comes back, so attached bytes are read in place and not copied. This read
  // takes all 100, which puts the next request past the end.
  ASSERT_EQ(read, bytes.data());
  CapturedOutput output;
  EXPECT_EQ(view.ReserveRead(4), nullptr) << "a single-threaded reader past the end must not wait";
  EXPECT_NE(output.Take().find("single-threaded reader"), std::string::npos);
  // The bytes are looked at after Reset, since a ring that freed or cleared its attached memory
  // would show here.
  view.Reset();
  EXPECT_EQ(bytes, Pattern(100, 9)) << "the attached buffer is not the ring's to free";
}

TEST(ThreadedRingBuffer, RequestsThatCanNeverBeMetAreRefused) {
  CapturedOutput output;
  ThreadedRingBuffer ring(ThreadedRingBuffer::kSingleThreaded, 64);
  ring.SetSpinCount(10);
  EXPECT_EQ(ring.ReserveWrite(65), nullptr);
  ASSERT_NE(ring.ReserveWrite(60), nullptr);
  // 60 and 8 make 68, more than the 64 there are, and nothing has been read that could free space.
  EXPECT_EQ(ring.ReserveWrite(8), nullptr) << "the writer would have to wait for its own reader";
  // Four bytes would still fit behind the 60, so what is refused here is the alignment, 3 not
  // being a power of two.
  EXPECT_EQ(ring.ReserveWrite(4, 3), nullptr);
  ThreadedRingBuffer huge;
  EXPECT_FALSE(huge.Initialize(ThreadedRingBuffer::kThreaded, 0x80000000u));
  // One Take gathers the reports of all the refusals above, which are then told apart by their
  // wording.
  std::string text = output.Take();
  EXPECT_NE(text.find("never fit"), std::string::npos) << text;
  EXPECT_NE(text.find("cannot wait"), std::string::npos) << text;
  EXPECT_NE(text.find("larger than"), std::string::npos) << text;
}

// A chunk that cannot share the ring with its marker and the count word is refused on both sides
// with a report instead of leaving them waiting for each other; the largest that fits streams.
TEST(ThreadedRingBuffer, ChunksTooLargeForTheRingAreRefused) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kThreaded, 4096);
  std::vector<uint8_t> sent = Pattern(20000, 3);
  std::vector<uint8_t> received(sent.size());
  {
    CapturedOutput output;
    EXPECT_FALSE(ring.WriteChunked(sent.data(), sent.size(), 4, 4096));
    // A chunk of 4092 leaves 4 bytes of the ring, too few for both the marker and the count word.
    // The 4088 used below leaves 8.
    EXPECT_FALSE(ring.ReadChunked(received.data(), received.size(), 4, 4092));
    EXPECT_NE(output.Take().find("never fit a ring of 4096"), std::string::npos);
  }
  // The same ring is used again, so the refused calls must not have left anything behind in it.
  std::thread reader([&] { EXPECT_TRUE(ring.ReadChunked(received.data(), received.size(), 4, 4088)); });
  EXPECT_TRUE(ring.WriteChunked(sent.data(), sent.size(), 4, 4088));
  reader.join();
  EXPECT_EQ(received, sent);
}

TEST(ThreadedRingBuffer, ChunkedArrayLargerThanTheRingStreamsToAConcurrentReader) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kThreaded, 64 * 1024);
  ring.SetSpinCount(100);  // sleep soon, so that both sides' sleeps are exercised
  std::atomic<int> writerSleeps{0};
  std::atomic<int> readerSleeps{0};
  std::atomic<int> awake{0};
  // The callback is a plain function with a data pointer, so the counter is passed in and not
  // captured. Counting only the calls with starting set counts a sleep once, when it begins.
  ring.SetWriterWaitCallback(
      [](void* data, bool starting) {
        if (starting) static_cast<std::atomic<int>*>(data)->fetch_add(1);
      },
      &writerSleeps);
  ring.SetReaderWaitCallback(
      [](void* data, bool starting) {
        if (starting) static_cast<std::atomic<int>*>(data)->fetch_add(1);
      },
      &readerSleeps);
  (void)awake;
  constexpr int kArrays = 20;
  std::vector<std::vector<uint8_t>> sent;
  // Each array has at least 100000 bytes against a ring of 65536, so a write cannot finish until
  // the reader has freed space. All of them are built before the reader starts, which lets both
  // threads read sent without a lock.
  for (int i = 0; i < kArrays; ++i) sent.push_back(Pattern(100000 + i * 4, static_cast<uint8_t>(i)));
  std::vector<std::vector<uint8_t>> received(kArrays);
  std::thread reader([&] {
    for (int i = 0; i < kArrays; ++i) {
      received[i].resize(sent[i].size());
      ASSERT_TRUE(ring.ReadChunked(received[i].data(), received[i].size()));
      // Now and then slow down so that the writer fills the ring and sleeps.
      if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (int i = 0; i < kArrays; ++i) {
    ASSERT_TRUE(ring.WriteChunked(sent[i].data(), sent[i].size()));
    // The writer pauses after other arrays than the reader does, so each side gets its turn at
    // finding the ring empty or full.
    if (i % 4 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  for (int i = 0; i < kArrays; ++i) ASSERT_EQ(received[i], sent[i]) << "array " << i;
  // Which side sleeps depends on scheduling, so only the sum is checked.
  EXPECT_GT(writerSleeps.load() + readerSleeps.load(), 0);
  EXPECT_GE(ring.GetReaderWaitTime() + ring.GetWriterWaitTime(), 0.0);
}

// A reader asleep on an empty ring that is woken without data (a writer asking for idle work) runs
// its idle poll again before it sleeps once more.
TEST(ThreadedRingBuffer, AReaderWokenWithoutDataPollsForIdleWorkAgain) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kThreaded, 4096);
  ring.SetSpinCount(10);
  struct Idle {
    std::atomic<int> requested{0};
    std::atomic<int> served{0};
    std::atomic<int> sleeps{0};
  } idle;
  // The poll returns true when it did a piece of work and false when there was none. Work is
  // pending while requested is ahead of served.
  ring.SetReaderIdlePoll(
      [](void* data) {
        auto* work = static_cast<Idle*>(data);
        if (work->requested.load() == work->served.load()) return false;
        work->served.fetch_add(1);
        return true;
      },
      &idle);
  ring.SetReaderWaitCallback(
      [](void* data, bool starting) {
        if (starting) static_cast<Idle*>(data)->sleeps.fetch_add(1);
      },
      &idle);
  std::thread reader([&] {
    int32_t value = 0;
    EXPECT_TRUE(ring.ReadValue(&value));
    EXPECT_EQ(value, 51);
  });
  // A generous limit: a reader that never polls again must not hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool late = false;
  // For request 1 the loop waits for the first sleep, raises requested to 1 and wakes the reader
  // until served is 1. The reader finds no data and sleeps again, and that second sleep starts
  // request 2.
  for (int request = 1; request <= 3 && !late; ++request) {
    // Each request is made while the reader sleeps, and answered before any data comes.
    while (idle.sleeps.load() < request) std::this_thread::yield();
    idle.requested.store(request);
    while (idle.served.load() < request && !late) {
      // Waking is repeated until the request is served, because the sleep is counted as it starts
      // and the reader may not be fully asleep yet.
      ring.WakeReader();
      std::this_thread::yield();
      late = std::chrono::steady_clock::now() > deadline;
    }
  }
  // Sent even when the deadline has passed, since the reader returns only once it has a value and
  // the join below depends on that.
  ring.WriteValue(int32_t{51});
  ring.SubmitWrites();
  reader.join();
  EXPECT_FALSE(late);
  EXPECT_EQ(idle.served.load(), 3);
}

TEST(ByteRingBuffer, FullRingRefusesUntilTheConsumerReads) {
  ByteRingBuffer ring;
  ASSERT_TRUE(ring.Construct(64));
  uint8_t* records[3];
  // Each record takes a 4-byte length word and 10 bytes of payload, rounded up from 14 to 16. The
  // three lie at 0, 16 and 32, and a fourth would fill 48 to 64 and end right where the unread
  // first one begins.
  for (int i = 0; i < 3; ++i) {
    records[i] = ring.Reserve(10);
    ASSERT_NE(records[i], nullptr);
    char text[10];
    std::memset(text, 'a' + i, sizeof text);
    ring.Commit(records[i], text, 0, sizeof text);
  }
  EXPECT_EQ(records[1] - records[0], 16) << "a 10-byte payload takes 16 bytes";
  EXPECT_EQ(ring.Reserve(10), nullptr) << "a record ending at the very end counts as wrapping";
  // Larger than the payload on purpose: Read is given the room available, not the expected length.
  char out[12];
  ASSERT_TRUE(ring.Read(out, sizeof out));
  EXPECT_EQ(std::string(out, 10), std::string(10, 'a'));
  // Now a record that wraps: its length word at 48, its payload running on at the start.
  uint8_t* wrapped = ring.Reserve(10);
  ASSERT_NE(wrapped, nullptr);
  ring.Commit(wrapped, "0123456789", 0, 10);
  for (char expected : {'b', 'c'}) {
    ASSERT_TRUE(ring.Read(out, sizeof out));
    EXPECT_EQ(out[0], expected);
  }
  ASSERT_TRUE(ring.Read(out, sizeof out));
  EXPECT_EQ(std::string(out, 10), "0123456789");
  // An empty ring makes Read return false at once and does not wait.
  EXPECT_FALSE(ring.Read(out, sizeof out));
}

TEST(ByteRingBuffer, RecordsArePublishedInReservationOrder) {
  ByteRingBuffer ring;
  ASSERT_TRUE(ring.Construct(256));
  uint8_t* a = ring.Reserve(4);
  uint8_t* b = ring.Reserve(4);
  std::atomic<bool> bCommitted{false};
  // Commit of B does not return until A is committed, so it needs a thread of its own. Done on
  // this thread before A's commit, it would never return.
  std::thread producer([&] {
    ring.Commit(b, "BBBB", 0, 4);
    bCommitted = true;
  });
  // Gives the producer time to reach Commit. If it starts later than that, the checks below still
  // hold, so a slow machine cannot make them fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(bCommitted.load()) << "B waits for A";
  char out[4];
  // A is reserved but not committed, and it hides B from the consumer as well.
  EXPECT_FALSE(ring.Read(out, sizeof out));
  ring.Commit(a, "AAAA", 0, 4);
  producer.join();
  ASSERT_TRUE(ring.Read(out, sizeof out));
  EXPECT_EQ(std::string(out, 4), "AAAA");
  ASSERT_TRUE(ring.Read(out, sizeof out));
  EXPECT_EQ(std::string(out, 4), "BBBB");
}

TEST(ByteRingBuffer, BadSizesAndShortDestinationsAreRefused) {
  CapturedOutput output;
  ByteRingBuffer ring;
  EXPECT_FALSE(ring.Construct(100));
  // A ring whose Construct failed hands out nothing, but it can be constructed again with a valid
  // size, as the next line does.
  EXPECT_EQ(ring.Reserve(4), nullptr);
  ASSERT_TRUE(ring.Construct(64));
  // The payload alone would fill all 64 bytes and leave no room for its length word.
  EXPECT_EQ(ring.Reserve(64), nullptr);
  uint8_t* record = ring.Reserve(12);
  ring.Commit(record, "twelve bytes", 0, 12);
  char small[8];
  // 8 bytes cannot take a record of 12. Nothing is consumed, so a caller can ask GetNextLength for
  // the size and read again with enough room.
  EXPECT_FALSE(ring.Read(small, sizeof small));
  EXPECT_EQ(ring.GetNextLength(), 12) << "the record stays queued";
  char enough[12];
  ASSERT_TRUE(ring.Read(enough, sizeof enough));
  EXPECT_EQ(std::string(enough, 12), "twelve bytes");
  std::string text = output.Take();
  EXPECT_NE(text.find("power of two"), std::string::npos) << text;
  EXPECT_NE(text.find("does not fit"), std::string::npos) << text;
}
