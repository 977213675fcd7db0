/*
 * Builds pack archives in memory, writes them to files and checks that PackArchive and
 * PackEntryReader give back the original bytes or refuse the archive. OpenBytes does the writing
 * and opening, ReadRange reads from the joined uncompressed data, and ReadMember goes through a
 * reader for one directory entry. An archive that opened is given up in two steps, ReleaseFile for
 * the file and ReleaseOwn for the object. Tests of bad input also look at the fixture's count of
 * reports.
 */
#include "files/archives/pack_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/archives/pack_entry_reader.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/file_system_fixture.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"

namespace {

using pack_test::Bytes;
using pack_test::Layout;
using pack_test::Member;

class PackArchiveTest : public FileSystemFixture {
 protected:
  // Opens the bytes as an archive file; null (and the result in *result) when it fails.
  PackArchive* OpenBytes(const Bytes& bytes, int* result = nullptr, uint64_t start = 0) {
    // The running number gives every archive of a test its own file, so opening another one does
    // not overwrite a file still in use.
    std::string path = folder.Write("archive" + std::to_string(files++) + ".pack", bytes);
    auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
    int opened = archive->Open(path.c_str(), start);
    if (result != nullptr) *result = opened;
    if (opened != 0) {
      // After a failed open just the object is released; ReleaseFile is for archives that opened.
      // On success both calls are left to the caller.
      archive->ReleaseOwn();
      return nullptr;
    }
    return archive;
  }

  Bytes ReadRange(PackArchive* archive, uint64_t position, uint64_t size) {
    Bytes out(size);
    uint64_t count = 0;
    EXPECT_TRUE(archive->ReadData(position, size, out.data(), &count));
    // Cut to what was really read, so a short read shows up as a difference when the caller
    // compares.
    out.resize(count);
    return out;
  }

  Bytes ReadMember(PackArchive* archive, const PackEntry& entry) {
    PackEntryReader reader(archive, &entry);
    Bytes out(entry.size);
    uint64_t count = 0;
    // Empty members and folders are not read at all; count stays 0 and matches their size.
    if (entry.size > 0) {
      EXPECT_TRUE(reader.Read(entry.size, out.data(), &count)) << entry.path.CStr();
    }
    EXPECT_EQ(count, entry.size);
    return out;
  }

  int files = 0;
};

// The sizes matter: two entries without bytes, one of a single byte, a run of equal bytes that
// compresses well, and two patterns longer than 65536 bytes. Together they hold 70000 + 150000 + 1
// + 131079 = 351080 bytes. Tests pick members by index, so the order matters too.
std::vector<Member> SampleMembers() {
  return {{"folder/", {}, kPackEntryFolder},
          {"folder/a.bin", PatternBytes(70000, 1)},
          {"folder/b.txt", Bytes(150000, 'b')},
          {"empty", {}},
          {"c", PatternBytes(1, 3)},
          {"d.bin", PatternBytes(65536 * 2 + 7, 4)}};
}

TEST_F(PackArchiveTest, HeaderSizeArithmetic) {
  PackHeader header;
  header.minimumReaderText = "5.x.x";
  header.buildVersionText = "1.0.0f1a";
  header.flags = kPackTenByteSignature;
  // The texts take 6 and 9 bytes with their terminators and the numeric fields 4 + 20, which makes
  // 39; the ten-byte signature brings it to 49.
  EXPECT_EQ(header.GetHeaderSize(), 49u);
  header.flags = 0;
  EXPECT_EQ(header.GetHeaderSize(), 39u + sizeof kPackSignature);
  header.flags = kPackInfoAtEnd;
  EXPECT_EQ(header.GetInfoPosition(), -1);  // at the end of an archive of unknown size
  header.archiveSize = 1000;
  header.infoSizeStored = 100;
  // The block ends with the archive, so it starts at 1000 - 100.
  EXPECT_EQ(header.GetInfoPosition(), 900);
  EXPECT_EQ(header.GetInfoEnd(), 1000u);
}

// Every accepted form and version opens; the others fail with a format error and one report.
TEST_F(PackArchiveTest, VersionTable) {
  std::vector<Member> members = {{"x", PatternBytes(300, 9)}};
  for (uint32_t version = 0; version <= 7; ++version) {
    Layout layout;
    layout.version = version;
    int result = 0;
    PackArchive* archive = OpenBytes(pack_test::BuildPack(members, layout), &result);
    if (version <= 6) {
      ASSERT_NE(archive, nullptr) << version;
      EXPECT_EQ(ReadMember(archive, archive->GetDirectory()->data[0]), members[0].data);
      archive->ReleaseFile();
      archive->ReleaseOwn();
    } else {
      EXPECT_EQ(result, -1);
      // The count is not reset inside the loop, so a total of 1 also shows that versions 0 to 6
      // opened without a report.
      EXPECT_EQ(reports, 1);
    }
  }
  for (uint32_t version = 1; version <= 5; ++version) {
    for (bool compressed : {false, true}) {
      PackArchive* archive = OpenBytes(pack_test::BuildLegacyPack(members, compressed, version));
      ASSERT_NE(archive, nullptr) << version << compressed;
      // The archive size is known from version 2 on; version 1 leaves it 0.
      EXPECT_EQ(archive->GetHeader().archiveSize != 0, version >= 2);
      EXPECT_EQ(archive->SkipsLengthField(), compressed);
      // The compressed form's directory is known once its first bytes have been read.
      EXPECT_EQ(archive->GetDirectory() != nullptr, !compressed);
      ReadRange(archive, 0, 16);
      ASSERT_NE(archive->GetDirectory(), nullptr);
      const PackEntry& entry = archive->GetDirectory()->data[0];
      EXPECT_EQ(entry.flags, kPackEntryObjectFile);  // no extension
      EXPECT_EQ(ReadMember(archive, entry), members[0].data);
      archive->ReleaseFile();
      archive->ReleaseOwn();
    }
  }
  Layout atEnd;
  atEnd.infoAtEnd = true;
  Bytes bytes = pack_test::BuildPack(members, atEnd);
  PackArchive* archive = OpenBytes(bytes);
  ASSERT_NE(archive, nullptr);
  archive->ReleaseFile();
  archive->ReleaseOwn();
  // The same with archiveSize 0: the info block cannot be found.
  size_t sizeField = sizeof kPackSignature + 4 + sizeof kPackDefaultReaderText + sizeof kEngineVersionText;
  for (int i = 0; i < 8; ++i) bytes[sizeField + i] = 0;
  int result = 0;
  EXPECT_EQ(OpenBytes(bytes, &result), nullptr);
  EXPECT_EQ(result, -1);
}

TEST_F(PackArchiveTest, OffsetFirstFormNeedsVersionFive) {
  Bytes content = PatternBytes(5000, 2);
  // The three archives differ in nothing but the version number, so the refusal of 4 and 6 can
  // come from that alone.
  for (uint32_t version : {5u, 4u, 6u}) {
    Bytes bytes;
    pack_test::PutText(bytes, kPackOffsetFirstSignature);
    // The data starts right after the signature and the 8-byte metadata position that is written
    // next.
    uint64_t dataOffset = bytes.size() + 8;
    uint64_t metadataPosition = dataOffset + content.size();
    pack_test::PutU64(bytes, metadataPosition);
    bytes.insert(bytes.end(), content.begin(), content.end());
    Bytes meta;
    pack_test::PutU32(meta, version);
    pack_test::PutText(meta, "5.x.x");
    pack_test::PutText(meta, "1.0.0f1a");
    meta.insert(meta.end(), 16 + 8, 0);
    // This field holds the metadata size up to and including itself, hence the 4 added for its own
    // bytes.
    pack_test::PutU32(meta, static_cast<uint32_t>(meta.size() + 4));
    pack_test::PutU32(meta, static_cast<uint32_t>(dataOffset));
    pack_test::PutU32(meta, 1);
    pack_test::PutU64(meta, 0);
    pack_test::PutU64(meta, content.size());
    pack_test::PutU32(meta, 0);
    pack_test::PutText(meta, "only");
    pack_test::PutU32(meta, 1);
    pack_test::PutU64(meta, 0);
    pack_test::PutU64(meta, content.size());
    for (uint64_t position : {uint64_t{0}, uint64_t{content.size()}}) {
      pack_test::PutU64(meta, position);
      pack_test::PutU32(meta, 0);
      pack_test::PutU32(meta, 0);
    }
    bytes.insert(bytes.end(), meta.begin(), meta.end());
    int result = 0;
    PackArchive* archive = OpenBytes(bytes, &result);
    if (version != 5) {
      EXPECT_EQ(result, -1) << version;
      // OpenBytes has already released the object that failed to open, so there is nothing to give
      // up here.
      continue;
    }
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ReadMember(archive, archive->GetDirectory()->data[0]), content);
    archive->ReleaseFile();
    archive->ReleaseOwn();
  }
}

// One way of packing: kind and streamed apply to the data blocks, infoKind to the info block, so
// the two can be compressed differently within one archive.
struct KindCase {
  const char* name;
  uint32_t kind;
  bool streamed;
  uint32_t infoKind;
};

// Every block kind reads back every member, and a range across block boundaries equals the plain
// concatenation of the members.
TEST_F(PackArchiveTest, EveryKindReadsBack) {
  const KindCase cases[] = {{"stored", 0, false, 0},        {"lzma", 1, false, 1}, {"lz4", 2, false, 2},
                            {"lz4 high", 3, false, 0},      {"lzma streamed", 1, true, 0},
                            {"stored streamed", 0, true, 2}};
  std::vector<Member> members = SampleMembers();
  Bytes space = pack_test::Concatenate(members);
  for (const KindCase& c : cases) {
    Layout layout;
    layout.kind = c.kind;
    layout.streamed = c.streamed;
    layout.infoKind = c.infoKind;
    // Smaller than three of the members, so their data has to be joined from several blocks; a
    // block can also hold the end of one member and the start of the next.
    layout.blockSize = 40000;
    PackArchive* archive = OpenBytes(pack_test::BuildPack(members, layout));
    ASSERT_NE(archive, nullptr) << c.name;
    const DynamicArray<PackEntry>* directory = archive->GetDirectory();
    ASSERT_EQ(directory->size, members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(directory->data[i].path, members[i].path.c_str());
      EXPECT_EQ(ReadMember(archive, directory->data[i]), members[i].data) << c.name << " " << members[i].path;
    }
    EXPECT_EQ(archive->GetTotalUncompressedSize(), space.size());
    uint64_t start = 39999;  // one byte before the first boundary, through three more
    // The range covers bytes 39999 to 160001. It takes one byte from the first block, all of the
    // next three and two bytes from the fifth, and passes from the first file to the second at
    // 70000.
    EXPECT_EQ(ReadRange(archive, start, 120003), Bytes(space.begin() + start, space.begin() + start + 120003)) << c.name;
    uint64_t count = 0;
    uint8_t byte;
    // A read that starts exactly at the end of the data fails; it does not succeed with 0 bytes.
    EXPECT_FALSE(archive->ReadData(space.size(), 1, &byte, &count));
    archive->ReleaseFile();
    archive->ReleaseOwn();
  }
}

// A block that compresses extremely well must not make the read-ahead unbounded: the ratio is
// floored at 1/64, so the hint is at most 64 times the largest whole block (at least 64 KiB).
TEST_F(PackArchiveTest, ReadAheadHintIsBounded) {
  Layout layout;
  layout.kind = 2;
  layout.blockSize = 200000;
  PackArchive* archive = OpenBytes(pack_test::BuildPack({{"zeros", Bytes(1000000, 0)}, {"empty", {}}}, layout));
  ASSERT_NE(archive, nullptr);
  // A 200000-byte block of zeros shrinks to far less than 65536 bytes and below 1/64 of its size,
  // so both limits apply: 65536 * 64 is 4 MiB.
  EXPECT_EQ(archive->GetReadAheadHint(), 64u * 65536u);
  archive->ReleaseFile();
  archive->ReleaseOwn();
  layout.kind = 0;
  archive = OpenBytes(pack_test::BuildPack({{"plain", PatternBytes(300000, 1)}}, layout));
  ASSERT_NE(archive, nullptr);
  // The 300000 bytes make blocks of 200000 and 100000; the larger one sets the hint, and it is
  // already above the 64 KiB minimum.
  EXPECT_EQ(archive->GetReadAheadHint(), 200000u);  // stored: ratio 1
  archive->ReleaseFile();
  archive->ReleaseOwn();
}

TEST_F(PackArchiveTest, StartOffsetShiftsEveryPosition) {
  std::vector<Member> members = SampleMembers();
  Layout layout;
  layout.kind = 2;
  // Filler in front of the pack. The pack's own positions are left as built, so they must be taken
  // relative to the start offset given to Open.
  Bytes bytes(1234, 0xEE);
  Bytes pack = pack_test::BuildPack(members, layout);
  bytes.insert(bytes.end(), pack.begin(), pack.end());
  PackArchive* archive = OpenBytes(bytes, nullptr, 1234);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(ReadMember(archive, archive->GetDirectory()->data[2]), members[2].data);
  archive->ReleaseFile();
  archive->ReleaseOwn();
}

// Reading a streamed block backwards forces a fresh decode from its start for every step.
TEST_F(PackArchiveTest, StreamedLzmaReadBackwardsInSteps) {
  Bytes content = PatternBytes(200 * 1024, 7);
  for (size_t i = 0; i < content.size(); i += 3) content[i] = 0;  // compressible, not trivial
  Layout layout;
  layout.kind = 1;
  layout.streamed = true;
  PackArchive* archive = OpenBytes(pack_test::BuildPack({{"big", content}}, layout));
  ASSERT_NE(archive, nullptr);
  const PackEntry& entry = archive->GetDirectory()->data[0];
  PackEntryReader reader(archive, &entry);
  Bytes piece(1024);
  // The 204800 bytes are read in 200 steps, the first at 203776 and the last at 0. A step is never
  // larger than at, so the unsigned subtraction cannot wrap.
  for (uint64_t at = content.size(); at > 0;) {
    uint64_t step = at >= 1024 ? 1024 : at;
    at -= step;
    uint64_t count = 0;
    ASSERT_TRUE(reader.ReadAt(at, step, piece.data(), &count)) << at;
    ASSERT_EQ(count, step);
    ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + step, content.begin() + at)) << at;
  }
  archive->ReleaseFile();
  archive->ReleaseOwn();
}

TEST_F(PackArchiveTest, ReaderEdgesAndBuffersFreedAfterLastClose) {
  std::vector<Member> members = SampleMembers();
  Layout layout;
  layout.kind = 2;
  PackArchive* archive = OpenBytes(pack_test::BuildPack(members, layout));
  ASSERT_NE(archive, nullptr);
  // Gives up the test's own hold on the file, so that below the readers alone decide when the
  // block buffers are freed. The directory stays usable.
  archive->ReleaseFile();
  const PackEntry& entry = archive->GetDirectory()->data[5];
  {
    PackEntryReader first(archive, &entry);
    PackEntryReader second(archive, &entry);
    EXPECT_EQ(ReadMember(archive, entry), members[5].data);
    EXPECT_GT(archive->GetBlockBufferCount(), 0u);
    // Starts at a value no read here would give, to show that a failed read sets the count to 0.
    uint64_t count = 7;
    uint8_t byte;
    EXPECT_FALSE(first.ReadAt(entry.size, 1, &byte, &count));
    EXPECT_EQ(count, 0u);
    // Unlike StreamFile::Seek, a reader refuses the end itself as a target; the last byte is the
    // furthest position accepted here.
    EXPECT_FALSE(first.Seek(entry.size, kFileSeekFromStart));
    EXPECT_TRUE(first.Seek(1, kFileSeekFromEnd));
    EXPECT_EQ(first.GetPosition(), entry.size - 1);
    EXPECT_FALSE(first.Write(1, &byte, &count));
    first.Close();
    EXPECT_GT(archive->GetBlockBufferCount(), 0u);  // second is still open
  }
  // The end of the scope destroyed the second reader, and with the last one closed no buffer
  // remains.
  EXPECT_EQ(archive->GetBlockBufferCount(), 0u);
  // Reading again opens the file and decodes again.
  EXPECT_EQ(ReadMember(archive, entry), members[5].data);
  EXPECT_EQ(archive->GetBlockBufferCount(), 0u);
  // No ReleaseFile here: it was called right after opening, and the readers have closed since.
  archive->ReleaseOwn();
}

// Damaged archives: every cut of a valid archive, forged counts and sizes, and entry names that
// would leave the mount all fail with a report, without a crash or a huge allocation.
TEST_F(PackArchiveTest, DamagedArchivesFailCleanly) {
  std::vector<Member> members = {{"a", PatternBytes(3000, 5)}, {"b/c", PatternBytes(5000, 6)}};
  for (uint32_t infoKind : {0u, 1u, 2u}) {
    Layout layout;
    layout.kind = 2;
    layout.infoKind = infoKind;
    layout.blockSize = 2048;
    Bytes bytes = pack_test::BuildPack(members, layout);
    // The first 200 bytes are cut one at a time, so that every header field is split at every
    // byte; after that each 97th length is enough. The whole archive is never among the cuts.
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 200 ? 1 : 97)) {
      // Reset for each cut, since one report from an earlier cut would satisfy the check below.
      reports = 0;
      int result = 0;
      EXPECT_EQ(OpenBytes(Bytes(bytes.begin(), bytes.begin() + cut), &result), nullptr) << cut;
      EXPECT_NE(result, 0);
      EXPECT_GE(reports, 1) << cut;
    }
  }
  Layout layout;
  Bytes good = pack_test::BuildPack(members, layout);
  // The header's last 20 bytes are the 8-byte archive size and three 4-byte fields. The forged
  // positions count on from there: 16 bytes, the 4-byte block count, one 10-byte block record,
  // then the entry count and the first entry's offset. They hold for an info block that is stored
  // uncompressed and lists a single block.
  size_t infoStart = sizeof kPackSignature + 4 + sizeof kPackDefaultReaderText + sizeof kEngineVersionText + 20;
  struct Forgery {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  } forgeries[] = {
      {"block count", infoStart + 16, {0xFF, 0xFF, 0xFF, 0xF0}},
      {"block size", infoStart + 20, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"entry count", infoStart + 16 + 4 + 10, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"entry offset", infoStart + 16 + 4 + 10 + 4, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"stored info size", infoStart - 12, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"kind", infoStart - 1, {0x45}},
  };
  for (const Forgery& forgery : forgeries) {
    // Each forgery starts from a fresh copy, so one damaged field at a time is the reason for the
    // failure.
    Bytes bytes = good;
    std::copy(forgery.bytes.begin(), forgery.bytes.end(), bytes.begin() + forgery.at);
    int result = 0;
    EXPECT_EQ(OpenBytes(bytes, &result), nullptr) << forgery.name;
    EXPECT_NE(result, 0) << forgery.name;
  }
  // Parent steps at the start and in the middle, an absolute path, backslashes as separators and
  // an empty component; the archives are otherwise valid.
  for (const char* path : {"../outside", "a/../../b", "/etc/passwd", "a\\..\\b", "a//b"}) {
    int result = 0;
    EXPECT_EQ(OpenBytes(pack_test::BuildPack({{path, PatternBytes(10, 1)}}), &result), nullptr) << path;
    EXPECT_EQ(result, -1) << path;
  }
}

// Four 256 MiB LZ4 blocks of zeros, one byte read from each: the idle blocks are freed least
// recently used first, so the buffers never hold more than the budget (each block alone fits it).
TEST_F(PackArchiveTest, DecodedBlocksStayWithinTheCacheBudget) {
  constexpr uint32_t kBlockBytes = 256u << 20;
  Bytes packed;
  {
    Bytes zeros(kBlockBytes, 0);
    packed = pack_test::EncodeLz4(zeros);
  }
  Bytes data;
  Bytes table;
  for (int i = 0; i < 4; ++i) {
    // The same packed bytes serve for all four blocks, so 1 GiB of content needs one encoding and
    // a small file.
    data.insert(data.end(), packed.begin(), packed.end());
    pack_test::PutU32(table, kBlockBytes);
    pack_test::PutU32(table, static_cast<uint32_t>(packed.size()));
    pack_test::PutU16(table, static_cast<uint16_t>(kCompressionLz4));
  }
  Bytes bytes = pack_test::AssemblePack(data, table, 4, {{"zeros", uint64_t{4} * kBlockBytes}}, Layout{});
  PackArchive* archive = OpenBytes(bytes);
  ASSERT_NE(archive, nullptr);
  uint64_t most = 0;
  for (uint64_t block = 0; block < 4; ++block) {
    // Set to 1 so that the 0 expected below proves the read stored something.
    uint8_t byte = 1;
    uint64_t count = 0;
    // Each position lies in a different block, so every pass needs a block not decoded before: the
    // third reads at 2 * 268435456 + 12345 = 536883257.
    ASSERT_TRUE(archive->ReadData(block * kBlockBytes + 12345, 1, &byte, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byte, 0);
    most = std::max(most, archive->GetBlockBufferBytes());
  }
  // At least one whole block must have been held; otherwise the upper limit would also pass with
  // nothing cached.
  EXPECT_GE(most, uint64_t{kBlockBytes});
  EXPECT_LE(most, kPackBlockCacheBudget);
  // The block read last is still decoded: reading it again decodes nothing.
  uint8_t byte = 1;
  uint64_t count = 0;
  uint64_t misses = archive->GetCacheMisses();
  // Reads the start of the last block, not the byte read before, so the unchanged miss count shows
  // that the whole block was kept.
  ASSERT_TRUE(archive->ReadData(3 * uint64_t{kBlockBytes}, 1, &byte, &count));
  EXPECT_EQ(archive->GetCacheMisses(), misses);
  archive->ReleaseFile();
  archive->ReleaseOwn();
}

}  // namespace
