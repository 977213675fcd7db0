/*
 * Checks audio file objects over memory, callback, operating system and empty sources, through the
 * same path of Init, Open, optional EnableBuffering, then Read, Seek and Close. The numbers given
 * to Init decide whether reads go straight to the source or through a block, and EnableBuffering
 * can raise that to two halves refilled by a reader thread. Results are compared with a known byte
 * pattern, so a wrong position or a stale buffer shows up as a mismatch. A callback source with a
 * gate holds the reader thread still where the order between threads matters.
 */
#include "audio/engine/core/audio_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/engine/core/audio_file_reader.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// Makes bytes that reveal a mix-up between blocks. The factor 7 alone would repeat after 256
// bytes; adding the index shifted by 8 moves each page by one. Byte 0 is 0, byte 256 is 1 and byte
// 2048 is 8, so data from the wrong 2048-byte half does not match.
std::vector<unsigned char> Pattern(uint32_t size) {
  std::vector<unsigned char> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7u + (i >> 8)) & 0xFFu);
  return bytes;
}

class AudioFileObjectTest : public AudioMemoryTest {
 protected:
  // The file readers are destroyed before the base class tears down, so none of them is still at
  // work when that begins.
  void TearDown() override {
    AudioFileReader::DestroyAll();
    AudioMemoryTest::TearDown();
  }
};

// Bytes behind the game's callbacks; a read from any thread but the test's can be held at a gate.
struct GameFile {
  // The open callback gets no handle yet, so it finds its object through this pointer. A test sets
  // it before Open and clears it at the end, because it points to a local variable; later calls
  // use the handle.
  static GameFile*& Current() {
    static GameFile* current = nullptr;
    return current;
  }
  std::vector<unsigned char> bytes;
  // Kept apart from the real byte count so that a test can claim a size of gibibytes while holding
  // 16 bytes.
  uint64_t reportedSize = 0;
  uint32_t at = 0;
  // Set at construction, so the object has to be built on the thread that runs the test; Read
  // treats the others as reader threads.
  std::thread::id testThread = std::this_thread::get_id();
  // The four flags form a handshake: the test sets holdOthers and release, Read answers with
  // otherEntered and otherFinished. They are atomic because two threads use them without a lock.
  std::atomic<bool> holdOthers{false};
  std::atomic<bool> otherEntered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> otherFinished{false};

  static int32_t Open(const void*, bool, uint64_t* size, void** handle, void**) {
    *size = Current()->reportedSize;
    *handle = Current();
    return 0;
  }
  static int32_t Close(void*, void*) { return 0; }
  static int32_t Read(void* handle, void* buffer, uint32_t size, uint32_t* read, void*) {
    GameFile& self = *static_cast<GameFile*>(handle);
    const bool other = std::this_thread::get_id() != self.testThread;
    if (other && self.holdOthers.load()) {
      self.otherEntered.store(true);
      // Waits at the gate for up to 30000 sleeps of 1 ms, so a test that never opens it still
      // comes to an end.
      for (int i = 0; i < 30000 && !self.release.load(); ++i) AudioSleep(1);
    }
    // Cannot go below zero: Seek refuses positions past the end, and Read advances by no more than
    // what is left.
    const uint32_t left = static_cast<uint32_t>(self.bytes.size()) - self.at;
    const uint32_t n = std::min(size, left);
    std::memcpy(buffer, self.bytes.data() + self.at, n);
    self.at += n;
    *read = n;
    // Set after the copy and the move of the position, so seeing it true means that the fill has
    // its data.
    if (other) self.otherFinished.store(true);
    // A short read delivers its bytes and also reports the end: asking for 20 with 10 left copies
    // 10. A read that stops exactly at the end still returns kAudioOk.
    return n < size ? kAudioEndOfData : kAudioOk;
  }
  static int32_t Seek(void* handle, uint32_t position, void*) {
    GameFile& self = *static_cast<GameFile*>(handle);
    // A position equal to the size is allowed; the next read then returns no bytes and the end
    // code.
    if (position > self.bytes.size()) return kAudioSeekOutOfRange;
    self.at = position;
    return 0;
  }
  static AudioFileCallbacks Callbacks() {
    AudioFileCallbacks callbacks;
    callbacks.open = Open;
    callbacks.close = Close;
    callbacks.read = Read;
    callbacks.seek = Seek;
    return callbacks;
  }
};

TEST_F(AudioFileObjectTest, AReadCrossingTheVisibleLengthReturnsWhatLiesBeforeIt) {
  const std::vector<unsigned char> bytes = Pattern(100);
  MemoryAudioFile file(bytes.data(), 100);
  file.Init(nullptr, 0, 0);
  ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  ASSERT_EQ(file.Seek(90, 0), kAudioOk);
  unsigned char out[20] = {};
  uint32_t elements = 0;
  // From position 90 of 100 only ten of the twenty bytes exist. The caller gets those ten together
  // with the end code, so the code alone does not mean that nothing was read.
  EXPECT_EQ(file.Read(out, 1, 20, &elements), kAudioEndOfData);
  EXPECT_EQ(elements, 10u);
  EXPECT_EQ(std::memcmp(out, bytes.data() + 90, 10), 0);
  EXPECT_EQ(file.Read(nullptr, 1, 1, &elements), kAudioInvalidArgument);

  // A base offset moves the origin and shortens the visible length.
  ASSERT_EQ(file.SetBaseOffset(40), kAudioOk);
  // 100 bytes less the offset of 40 leave 60. Position 0 now means source byte 40, which the read
  // below confirms.
  EXPECT_EQ(file.Length(), 60u);
  ASSERT_EQ(file.Seek(0, 0), kAudioOk);
  uint32_t at = 99;
  ASSERT_EQ(file.Tell(&at), kAudioOk);
  EXPECT_EQ(at, 0u);
  ASSERT_EQ(file.Read(out, 1, 4, &elements), kAudioOk);
  EXPECT_EQ(out[0], bytes[40]);
}

TEST_F(AudioFileObjectTest, SeeksClampToTheEndsAndRefuseUnknownOrigins) {
  const std::vector<unsigned char> bytes = Pattern(100);
  MemoryAudioFile file(bytes.data(), 100);
  file.Init(nullptr, 0, 0);
  ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  uint32_t at = 0;
  struct Case {
    int64_t offset;
    int32_t origin;
    uint32_t expected;
  };
  // The order of the rows matters, since origin 1 counts from where the previous row ended. From
  // 90, moving by -200 clamps to 0; from 20, moving by 5 gives 25. Origin 2 counts from the end,
  // so -10 gives 90.
  const Case cases[] = {{-5, 0, 0}, {500, 0, 100}, {-10, 2, 90}, {-200, 1, 0}, {20, 0, 20}, {5, 1, 25}};
  for (const Case& c : cases) {
    ASSERT_EQ(file.Seek(c.offset, c.origin), kAudioOk);
    ASSERT_EQ(file.Tell(&at), kAudioOk);
    EXPECT_EQ(at, c.expected) << c.offset << " from " << c.origin;
  }
  EXPECT_EQ(file.Seek(0, 3), kAudioInvalidArgument);
  EXPECT_EQ(file.Tell(nullptr), kAudioInvalidArgument);
}

TEST_F(AudioFileObjectTest, BigEndianElementsAreSwappedAndAnOddLastByteStays) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  MemoryAudioFile file(bytes, 5);
  file.Init(nullptr, 0, 0);
  ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  file.SetFlags(kAudioFileBigEndian, 0);
  unsigned char out[6] = {};
  uint32_t elements = 0;
  // Three elements of two bytes are asked for but five bytes exist. Two whole elements are counted
  // and swapped; the fifth byte is delivered as it is and not counted.
  EXPECT_EQ(file.Read(out, 2, 3, &elements), kAudioEndOfData);
  EXPECT_EQ(elements, 2u);
  const unsigned char expected[] = {2, 1, 4, 3, 5};
  EXPECT_EQ(std::memcmp(out, expected, 5), 0);

  const unsigned char words[] = {1, 2, 3, 4};
  MemoryAudioFile wordFile(words, 4);
  wordFile.Init(nullptr, 0, 0);
  ASSERT_EQ(wordFile.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  wordFile.SetFlags(kAudioFileBigEndian, 0);
  uint32_t value = 0;
  ASSERT_EQ(wordFile.ReadU32(&value), kAudioOk);
  // The bytes 1, 2, 3, 4 are read with the first as the highest. A plain load on a little-endian
  // machine would give 0x04030201.
  EXPECT_EQ(value, 0x01020304u);
}

TEST_F(AudioFileObjectTest, DescramblingReversesBitsAroundTheKey) {
  const unsigned char bytes[] = {0x03, 0x03, 0x03};
  const unsigned char key[] = {0x01};
  // Runs both orders on the same byte. By default 0x03 is reversed to 0xC0 and then combined with
  // key 0x01 to 0xC1; with the flag the key comes first, giving 0x02, which reverses to 0x40.
  for (const bool first : {false, true}) {
    MemoryAudioFile file(bytes, 3);
    file.Init(nullptr, 0, 0);
    ASSERT_EQ(file.Open(nullptr, 0, false, key, 1), kAudioOk);
    if (first) file.SetFlags(kAudioFileDescrambleFirst, 0);
    uint8_t value = 0;
    ASSERT_EQ(file.ReadU8(&value), kAudioOk);
    EXPECT_EQ(value, first ? 0x40 : 0xC1);
  }
  // The key index follows the position.
  const unsigned char twoKey[] = {0x01, 0x80};
  MemoryAudioFile file(bytes, 3);
  file.Init(nullptr, 0, 0);
  ASSERT_EQ(file.Open(nullptr, 0, false, twoKey, 2), kAudioOk);
  // No byte has been read yet, so a key index that counted reads would pick 0x01 and give 0xC1.
  // Following the position picks 0x80 and gives 0x40.
  ASSERT_EQ(file.Seek(1, 0), kAudioOk);
  uint8_t value = 0;
  ASSERT_EQ(file.ReadU8(&value), kAudioOk);
  EXPECT_EQ(value, 0xC0 ^ 0x80);
}

TEST_F(AudioFileObjectTest, TheHalfSizeIsRaisedToTheAlignmentAndTheBufferHoldsTwoHalvesAndAByte) {
  const std::vector<unsigned char> bytes = Pattern(10000);
  MemoryAudioFile file(bytes.data(), 10000);
  file.Init(nullptr, 2048, 2048);
  ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  // A request of 100 is below the alignment of 2048 and is raised to it, which makes the two
  // halves 4096 bytes together.
  ASSERT_EQ(file.EnableBuffering(100, false), kAudioOk);
  EXPECT_EQ(file.HalfSize(), 2048u);
  EXPECT_EQ(file.BufferSize(), 4096u);
  MemoryReport report;
  report.Init();
  file.ReportMemory(&report);
  // The report includes the object itself as well as its buffer, and the buffer is one byte larger
  // than BufferSize says: 2 times 2048 plus 1.
  EXPECT_EQ(report.Sum(kMemoryCategoryFiles, 0), 4097u + sizeof(MemoryAudioFile));

  // 3000 at 512 alignment rounds down to 2560.
  MemoryAudioFile other(bytes.data(), 10000);
  other.Init(nullptr, 512, 512);
  ASSERT_EQ(other.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  ASSERT_EQ(other.EnableBuffering(3000, false), kAudioOk);
  EXPECT_EQ(other.HalfSize(), 2560u);
  // Without alignment the file stays unbuffered.
  MemoryAudioFile plain(bytes.data(), 10000);
  plain.Init(nullptr, 0, 0);
  ASSERT_EQ(plain.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  ASSERT_EQ(plain.EnableBuffering(4096, false), kAudioOk);
  EXPECT_EQ(plain.BufferSize(), 0u);
}

// Reads and seeks of every size against the bytes themselves, through the single block, the double
// buffer with its reader thread and the unbuffered path.
TEST_F(AudioFileObjectTest, BufferedReadsAndSeeksMatchTheSource) {
  const std::vector<unsigned char> bytes = Pattern(50001);
  // Mode 0 has no alignment and so no buffer, mode 1 keeps the single block that Open sets up, and
  // mode 2 adds the double buffer.
  for (const int mode : {0, 1, 2}) {
    MemoryAudioFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Init(nullptr, mode == 0 ? 0 : 2048, mode == 0 ? 0 : 2048);
    ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
    if (mode == 2) {
      ASSERT_EQ(file.EnableBuffering(2048, true), kAudioOk);
    }
    // A fixed seed for each mode makes a failing step repeatable from one run to the next.
    std::mt19937 random(17u + static_cast<unsigned>(mode));
    // The test's own model of the file position. It changes only by a seek or by the bytes
    // actually received, and is never read back from the file.
    uint32_t position = 0;
    std::vector<unsigned char> out(9000);
    for (int step = 0; step < 400; ++step) {
      if (random() % 5 == 0) {
        position = random() % 50001u;
        ASSERT_EQ(file.Seek(position, 0), kAudioOk);
      }
      // Mostly up to 700 bytes, which often stay within one 2048-byte half, and about one time in
      // four up to 8999, which crosses several. The output buffer of 9000 holds the largest.
      const uint32_t size = 1u + random() % (random() % 4 == 0 ? 8999u : 700u);
      uint32_t got = 0;
      const int32_t result = file.Read(out.data(), 1, size, &got);
      // Position is at most 50001, so this does not wrap. At the very end it gives 0, and the read
      // must then return no bytes with the end code.
      const uint32_t expected = std::min<uint32_t>(size, 50001u - position);
      ASSERT_EQ(got, expected) << "mode " << mode << " step " << step;
      ASSERT_EQ(result, expected < size ? kAudioEndOfData : kAudioOk);
      ASSERT_EQ(std::memcmp(out.data(), bytes.data() + position, got), 0) << "mode " << mode << " step " << step;
      position += got;
    }
    file.Close();
  }
}

TEST_F(AudioFileObjectTest, CloseWaitsForAQueuedFill) {
  // Declared before the file, so it is destroyed after it and outlives the callbacks the file may
  // still make.
  GameFile game;
  game.bytes = Pattern(20000);
  game.reportedSize = 20000;
  GameFile::Current() = &game;
  CallbackAudioFile file;
  file.SetUserCallbacks(GameFile::Callbacks());
  file.Init(nullptr, 2048, 2048);
  ASSERT_EQ(file.Open("game file", 0, false, nullptr, 0), kAudioOk);
  ASSERT_EQ(file.EnableBuffering(2048, false), kAudioOk);
  // The gate is closed only after opening and buffering are done, so reads made during setup pass
  // without waiting.
  game.holdOthers.store(true);
  // Reading into the second half queues the first one again for the reader thread.
  std::vector<unsigned char> out(2100);
  uint32_t got = 0;
  // 2100 bytes run 52 past the first half of 2048, which leaves that half free to be filled again.
  ASSERT_EQ(file.Read(out.data(), 1, 2100, &got), kAudioOk);
  ASSERT_EQ(file.Read(out.data(), 1, 1, &got), kAudioOk);
  // Waits until the reader thread is inside the callback. From then on a fill is known to be in
  // progress when Close is called.
  for (int i = 0; i < 30000 && !game.otherEntered.load(); ++i) AudioSleep(1);
  ASSERT_TRUE(game.otherEntered.load());
  std::atomic<bool> closed{false};
  std::atomic<bool> fillFinishedAtClose{false};
  // Close is expected to block, so it runs on its own thread while the test stays free to open the
  // gate. The fill's state is sampled directly after Close returns, which shows whether Close
  // waited for it.
  std::thread closer([&] {
    file.Close();
    fillFinishedAtClose.store(game.otherFinished.load());
    closed.store(true);
  });
  EXPECT_FALSE(closed.load());
  // Has to come before the join; otherwise the join would wait for a Close that is itself waiting
  // on the held read.
  game.release.store(true);
  closer.join();
  EXPECT_TRUE(fillFinishedAtClose.load());
  EXPECT_EQ(file.QueuedFills(), 0);
  GameFile::Current() = nullptr;
}

TEST_F(AudioFileObjectTest, AFileReportedAtFourGibibytesIsRefused) {
  GameFile game;
  game.bytes = Pattern(16);
  GameFile::Current() = &game;
  // Cut to 32 bits, the first size would look like 0 and the second like 0xFFFFFFFF, so the check
  // has to be made on the full 64-bit value. The size 16 shows that the same setup opens normally.
  for (const uint64_t size : {0x100000000ull, 0x7FFFFFFFFull, 16ull}) {
    game.reportedSize = size;
    CallbackAudioFile file;
    file.SetUserCallbacks(GameFile::Callbacks());
    file.Init(nullptr, 2048, 2048);
    EXPECT_EQ(file.Open("big", 0, false, nullptr, 0), size == 16 ? kAudioOk : kAudioReadFailed) << size;
  }
  GameFile::Current() = nullptr;
}

TEST_F(AudioFileObjectTest, CallbacksAreTakenOnlyAsAFullSet) {
  AudioFileCallbacks partial = GameFile::Callbacks();
  // One missing callback is enough for the whole set not to be used: the three that remain would
  // have opened and read successfully.
  partial.seek = nullptr;
  CallbackAudioFile file;
  file.SetUserCallbacks(partial);
  file.Init(nullptr, 0, 0);
  // Without an open callback the source starts at 0 and has nothing to read.
  ASSERT_EQ(file.Open("x", 0, false, nullptr, 0), kAudioOk);
  unsigned char out[4];
  uint32_t got = 0;
  EXPECT_EQ(file.Read(out, 1, 4, &got), kAudioReadFailed);
}

TEST_F(AudioFileObjectTest, OperatingSystemFilesOpenByNarrowAndWideNames) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/audio_file_testXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The two escaped bytes are the UTF-8 form of U+00F6, the same letter that the wide name holds
  // as one UTF-16 unit.
  const std::string path = std::string(folder) + "/t\xC3\xB6ne.raw";
  const std::vector<unsigned char> bytes = Pattern(5000);
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  std::u16string wide;
  // Widening character by character is correct for ASCII only, so the accented letter is left out
  // here and added from a wide literal.
  for (const char c : std::string(folder) + "/t") wide.push_back(static_cast<char16_t>(c));
  wide += u"\u00F6ne.raw";
  for (const bool useWide : {false, true}) {
    OsAudioFile file;
    file.Init(nullptr, 2048, 2048);
    ASSERT_EQ(file.Open(useWide ? static_cast<const void*>(wide.c_str()) : path.c_str(), 0, useWide, nullptr, 0),
              kAudioOk);
    EXPECT_EQ(file.Length(), 5000u);
    // The name is kept in narrow form whichever way the file was opened, so a wide name must come
    // back converted to UTF-8.
    EXPECT_STREQ(file.Name(), path.c_str());
    std::vector<unsigned char> in(5000);
    uint32_t got = 0;
    EXPECT_EQ(file.Read(in.data(), 1, 5000, &got), kAudioOk);
    EXPECT_EQ(in, bytes);
  }
  OsAudioFile missing;
  missing.Init(nullptr, 0, 0);
  EXPECT_EQ(missing.Open((std::string(folder) + "/none").c_str(), 0, false, nullptr, 0), kAudioFileNotFound);
  EXPECT_EQ(missing.Open("", 0, false, nullptr, 0), kAudioFileNotFound);
  // The file goes first, since rmdir removes only empty folders.
  std::remove(path.c_str());
  rmdir(folder);
}

TEST_F(AudioFileObjectTest, ABufferWithoutABlockSizeReadsTheSourceDirectly) {
  const std::vector<unsigned char> bytes = Pattern(5000);
  MemoryAudioFile file(bytes.data(), 5000);
  // Here the first number is 0 and only the second is 2048. That is not enough for a buffer, and
  // the whole file must still be readable.
  file.Init(nullptr, 0, 2048);
  ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  EXPECT_EQ(file.BufferSize(), 0u);
  std::vector<unsigned char> in(5000);
  uint32_t got = 0;
  ASSERT_EQ(file.Read(in.data(), 1, 5000, &got), kAudioOk);
  EXPECT_EQ(in, bytes);
}

TEST_F(AudioFileObjectTest, EmptySourcesAdvanceWithoutCopying) {
  EmptyAudioFile file(10);
  file.Init(nullptr, 0, 0);
  ASSERT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  // Filled with 9 so that a write by the read would show. The source has 10 bytes: the first read
  // takes 8, the second gets the last 2 and the end code.
  unsigned char out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint32_t got = 0;
  EXPECT_EQ(file.Read(out, 1, 8, &got), kAudioOk);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(file.Read(out, 1, 8, &got), kAudioEndOfData);
  EXPECT_EQ(got, 2u);
}

TEST_F(AudioFileObjectTest, AFailedBufferAllocationRefusesAndKeepsTheFile) {
  TestHeap::Get().Install();
  const std::vector<unsigned char> bytes = Pattern(10000);
  MemoryAudioFile file(bytes.data(), 10000);
  file.Init(nullptr, 2048, 2048);
  // A limit of 4000 lets the single block of about 2048 bytes through but refuses the double
  // buffer, which needs 4097.
  TestHeap::Get().failAbove = 4000;
  EXPECT_EQ(file.Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  EXPECT_EQ(file.EnableBuffering(2048, true), kAudioOutOfMemory);
  // The block from Open is still in place after the refusal, so the file goes on working with it;
  // the read of 3000 bytes goes beyond that one block.
  EXPECT_EQ(file.BufferSize(), 2048u);
  std::vector<unsigned char> in(3000);
  uint32_t got = 0;
  EXPECT_EQ(file.Read(in.data(), 1, 3000, &got), kAudioOk);
  EXPECT_EQ(std::memcmp(in.data(), bytes.data(), 3000), 0);
  file.Close();
  // Now even the single block is over the limit, so the failure comes from Open itself and not
  // from EnableBuffering.
  TestHeap::Get().failAbove = 1000;
  MemoryAudioFile refused(bytes.data(), 10000);
  refused.Init(nullptr, 2048, 2048);
  EXPECT_EQ(refused.Open(nullptr, 0, false, nullptr, 0), kAudioOutOfMemory);
}

}  // namespace
