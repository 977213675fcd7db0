/*
 * Writes pack archives through PackWriter in six layouts and reads every member back with
 * PackEntryReader, then checks which entries the writer refuses. Each round trip runs Open, one of
 * the two Configure calls, WriteData and AddEntry for each member in turn, and last Finalize,
 * after which PackArchive opens the finished file. Entries name ranges of the uncompressed data,
 * so a member's place does not depend on how blocks are cut or compressed.
 */
#include "files/archives/pack_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/archives/pack_archive.h"
#include "files/archives/pack_entry_reader.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBlock = 65536;

// The folder is a member, so it is constructed before SetUp and outlives the file system that
// TearDown destroys.
class PackWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateFileSystem(); }
  void TearDown() override { DestroyFileSystem(); }
  TempFolder folder;
};

// The kind goes to the Configure call and is expected back from the first block. infoFirst decides
// both the kPackInfoAtEnd flag and whether Finalize yields a checksum.
struct Layout {
  const char* name;
  uint32_t kind;
  bool streamed;
  bool infoFirst;
};

// Compressible members of the sizes that sit on block edges, one of random bytes (stored even
// where the layout compresses), written and read back through the reader.
TEST_F(PackWriterTest, WrittenArchivesReadBack) {
  const uint64_t sizes[] = {0, 1, kBlock, kBlock + 1, 10u << 20};
  std::vector<Bytes> members;
  for (uint64_t size : sizes) {
    Bytes bytes = PatternBytes(size, static_cast<uint32_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Fifteen of sixteen bytes depend only on the index divided by 256, so long stretches
      // repeat; byte 0x1234 becomes 0x12. Bytes at multiples of 16 keep their pattern value.
      if (i % 16 != 0) bytes[i] = static_cast<uint8_t>(i >> 8);
    }
    members.push_back(bytes);
  }
  members.push_back(PatternBytes(3 * kBlock, 77));  // incompressible
  const Layout layouts[] = {{"stored", 0, false, false}, {"lz4", 2, false, false}, {"lz4 info first", 2, false, true},
                            {"lzma", 1, false, true},
                            {"stored streamed", 0, true, true}, {"lz4 streamed", 2, true, false}};
  int file = 0;
  for (const Layout& layout : layouts) {
    std::string path = folder.Path() + "/w" + std::to_string(file++) + ".pack";
    PackWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), layout.infoFirst)) << layout.name;
    ASSERT_TRUE(layout.streamed ? writer.ConfigureStreamed(layout.kind, 5) : writer.ConfigureBlocks(layout.kind, 5, kBlock));
    Bytes all;
    uint64_t offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      // Uneven pieces, so that blocks are both borrowed and collected.
      for (size_t at = 0; at < members[i].size();) {
        // Starting at 0, a large member is cut into one piece of 65536 bytes and two of 1000, over
        // and over: the positions 0, 65536, 66536 and 67536 leave 0, 1, 2 and 0 when divided by 3.
        // The last piece is cut to what remains.
        size_t take = std::min<size_t>(members[i].size() - at, at % 3 == 0 ? kBlock : 1000);
        ASSERT_TRUE(writer.WriteData(members[i].data() + at, take));
        at += take;
      }
      // Offsets are running sums: m0 and m1 both start at 0, m2 at 1, m3 at 65537 and m4 at
      // 131074, two bytes past a block edge. The empty m0 gets an entry although no data was
      // written for it.
      ASSERT_TRUE(writer.AddEntry(("m" + std::to_string(i)).c_str(), 0, offset, members[i].size()));
      offset += members[i].size();
      all.insert(all.end(), members[i].begin(), members[i].end());
    }
    // Starts at 1 so that the 0 expected when the info is at the end must have been set by
    // Finalize.
    uint32_t crc = 1;
    ASSERT_TRUE(writer.Finalize(&crc)) << layout.name;
    EXPECT_EQ(crc, layout.infoFirst ? Crc32(all.data(), all.size()) : 0u);

    auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
    ASSERT_EQ(archive->Open(path.c_str(), 0), 0) << layout.name;
    EXPECT_EQ((archive->GetHeader().flags & kPackInfoAtEnd) != 0, !layout.infoFirst);
    const DynamicArray<PackEntry>* directory = archive->GetDirectory();
    ASSERT_EQ(directory->size, members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      PackEntryReader reader(archive, &directory->data[i]);
      Bytes out(members[i].size());
      uint64_t count = 0;
      if (!out.empty()) {
        ASSERT_TRUE(reader.Read(out.size(), out.data(), &count));
      }
      EXPECT_TRUE(out == members[i]) << layout.name << " member " << i;
    }
    const DynamicArray<PackBlock>& blocks = archive->GetBlocks();
    EXPECT_EQ(blocks[0].Kind(), layout.kind);
    if (layout.kind != 0 && !layout.streamed) {
      EXPECT_EQ(blocks[blocks.size - 1].Kind(), 0u);  // the random member's blocks are stored
    }
    if (layout.streamed) {
      // One block holds the whole stream, over 10 MiB, whatever the member sizes are.
      EXPECT_EQ(blocks.size, 1u);
      EXPECT_TRUE(blocks[0].IsStreamed());
    }
    archive->ReleaseFile();
    archive->ReleaseOwn();
  }
}

TEST_F(PackWriterTest, EntriesMustNotOverlapOrRepeat) {
  SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
  PackWriter writer;
  ASSERT_TRUE(writer.Open((folder.Path() + "/e.pack").c_str(), false));
  ASSERT_TRUE(writer.ConfigureBlocks(0, 5, kBlock));
  // No data has been written: ranges are checked against the other entries as they are added. This
  // one covers bytes 0 to 9.
  EXPECT_TRUE(writer.AddEntry("a", 0, 0, 10));
  EXPECT_TRUE(writer.AddEntry("b", 0, 10, 10));  // touching
  EXPECT_FALSE(writer.AddEntry("c", 0, 19, 2));  // shares byte 19
  // The range is free here, so the repeated name is what gets refused; likewise only the path is
  // at fault in the next case.
  EXPECT_FALSE(writer.AddEntry("a", 0, 100, 1));
  EXPECT_FALSE(writer.AddEntry("../x", 0, 200, 1));
  // Offset 5 lies inside a, but a folder of size 0 takes no bytes and so does not collide.
  EXPECT_TRUE(writer.AddEntry("folder", kPackEntryFolder, 5, 0));
  EXPECT_FALSE(writer.ConfigureStreamed(1, 5));  // LZMA is encoded in whole blocks only
  SetReportHandler(nullptr);
}

}  // namespace
