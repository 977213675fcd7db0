/*
 * Checks byte streams held in memory and the file objects layered on them. The stream tests write
 * past the end, change lengths and compare clones byte for byte, and they give up each stream with
 * ReleaseOwn. The file tests then reach such bytes through open modes, positions and a FileEntry.
 * A writer and a reader share one stream there, so what the first writes the second can read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/streams/chunked_memory_stream.h"
#include "files/streams/memory_block_stream.h"
#include "files/streams/stream_file.h"
#include "foundation/files/file.h"

namespace {
constexpr MemoryTag kTag = 54;
// Small, so that a few dozen bytes already span several chunks.
constexpr uint32_t kChunk = 16;

// Sizes the result by the stream's length, so a short read fails the expectation and leaves zeros
// at the end of the result.
std::vector<uint8_t> ReadAll(ByteStream& stream) {
  std::vector<uint8_t> out(stream.GetLength());
  EXPECT_EQ(stream.ReadAt(0, out.size(), out.data()), out.size());
  return out;
}

TEST(ChunkedMemoryStream, HolesReadAsZerosAndSurviveCloneAndShrinking) {
  auto* stream = NewTagged<ChunkedMemoryStream>(kTag, kTag, kChunk);
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // The write starts at 48, so the three chunks before it were never written, yet they count
  // towards the length of 53.
  ASSERT_EQ(stream->WriteAt(3 * kChunk, 5, bytes), 5u);
  EXPECT_EQ(stream->GetLength(), 3 * kChunk + 5);
  std::vector<uint8_t> all = ReadAll(*stream);
  for (uint32_t i = 0; i < 3 * kChunk; ++i) ASSERT_EQ(all[i], 0) << i;
  EXPECT_EQ(std::memcmp(all.data() + 3 * kChunk, bytes, 5), 0);

  ByteStream* copy = stream->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(*copy), all);

  // Shrinking into the last chunk keeps the bytes below the new end; what was cut reads as zeros
  // when the stream grows again.
  ASSERT_TRUE(stream->SetLength(3 * kChunk + 2));
  ASSERT_TRUE(stream->SetLength(5 * kChunk));
  all = ReadAll(*stream);
  // The cut was at 50: offset 49 keeps its 2, while the 3, 4 and 5 that followed must not come
  // back.
  EXPECT_EQ(all[3 * kChunk + 1], 2);
  for (uint32_t i = 3 * kChunk + 2; i < 5 * kChunk; ++i) ASSERT_EQ(all[i], 0) << i;

  // A view of more than one chunk is a copy of every byte.
  const uint8_t* view = nullptr;
  ASSERT_TRUE(stream->Lock(&view));
  EXPECT_EQ(std::memcmp(view, all.data(), all.size()), 0);
  stream->Unlock(view);
  copy->ReleaseOwn();
  stream->ReleaseOwn();
}

TEST(MemoryBlockStream, BorrowedBufferIsNeverGrownOwnedOneIs) {
  uint8_t buffer[8] = {};
  auto* borrowed = NewTagged<MemoryBlockStream>(kTag, kTag, buffer, 8, false);
  const uint8_t bytes[6] = {9, 9, 9, 9, 9, 9};
  // Only offsets 5, 6 and 7 are left in the eight bytes, so three of the six are taken.
  EXPECT_EQ(borrowed->WriteAt(5, 6, bytes), 3u);  // cut at the fixed length
  EXPECT_EQ(borrowed->WriteAt(8, 1, bytes), 0u);
  EXPECT_FALSE(borrowed->SetLength(9));
  EXPECT_EQ(buffer[7], 9);
  borrowed->ReleaseOwn();

  auto* owned = NewTagged<MemoryBlockStream>(kTag, kTag, nullptr, 0, false);
  // An owned block starts empty and grows to reach the write: 100 + 6 makes 106.
  EXPECT_EQ(owned->WriteAt(100, 6, bytes), 6u);
  EXPECT_EQ(owned->GetLength(), 106u);
  ByteStream* copy = owned->Clone();
  EXPECT_EQ(ReadAll(*copy), ReadAll(*owned));
  copy->ReleaseOwn();
  owned->ReleaseOwn();
}

TEST(StreamFile, ModesSeekAndEnd) {
  StreamFile writer(kTag, nullptr, kStreamFileWrite);
  uint64_t count = 0;
  uint8_t byte = 0;
  ASSERT_TRUE(writer.Write(3, "abc", &count));
  EXPECT_FALSE(writer.ReadAt(0, 1, &byte, &count));  // write-only
  StreamFile reader(kTag, writer.GetStream(), kStreamFileRead);  // sees the same bytes
  EXPECT_FALSE(reader.Write(1, "x", &count));
  EXPECT_FALSE(reader.SetLength(0));
  EXPECT_TRUE(reader.ReadAt(3, 1, &byte, &count));  // at the end: true, nothing
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(reader.Seek(3, kFileSeekFromStart));
  // The end itself is a valid position but one past it is not, and the refused seek leaves the
  // position at 3.
  EXPECT_FALSE(reader.Seek(4, kFileSeekFromStart));
  EXPECT_EQ(reader.GetPosition(), 3u);
  // An offset from the end counts backwards: 3 - 2 is offset 1, the b of abc.
  EXPECT_TRUE(reader.Seek(2, kFileSeekFromEnd));
  ASSERT_TRUE(reader.Read(1, &byte, &count));
  EXPECT_EQ(byte, 'b');
}

TEST(StreamFile, MemoryFileEntryOpensOnce) {
  auto* bytes = static_cast<uint8_t*>(ENGINE_ALLOCATE(4, kTag));
  std::memcpy(bytes, "pack", 4);
  FileEntry entry;
  ASSERT_TRUE(MakeMemoryFileEntry(entry, kTag, kStreamFileRead, bytes, 4, true));
  {
    File file;
    ASSERT_TRUE(file.Open(entry, kFileOpenRead, 0));
    char text[4];
    uint64_t count = 0;
    ASSERT_TRUE(file.Read(4, text, &count));
    EXPECT_EQ(std::memcmp(text, "pack", 4), 0);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_TRUE(file.Close());
  }
  // The first use leaves the entry without a handler, so there is nothing for a second open to
  // take over.
  EXPECT_EQ(entry.ioHandler, nullptr);
  File again;
  EXPECT_FALSE(again.Open(entry, kFileOpenRead, 0));
}

}  // namespace
