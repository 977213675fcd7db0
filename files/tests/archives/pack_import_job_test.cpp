#include "files/archives/pack_import_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/archives/pack_entry_reader.h"
#include "files/memory/memory_file_store.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/file_system_fixture.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"

namespace {

using pack_test::Bytes;

std::vector<std::string> gImportReports;

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Chooses the output once the header is known: LZ4 blocks of 128 KiB.
class OutputChooser final : public PackImportListener {
 public:
  explicit OutputChooser(std::string path) : path_(std::move(path)) {}
  bool OnHeaderRead(PackImportJob& job, PackArchive&) override {
    headers++;
    return path_.empty() || job.ConfigureOutput(path_.c_str(), kCompressionLz4, 128u << 10);
  }
  bool OnDirectoryRead(PackImportJob&, PackArchive&) override {
    directories++;
    return true;
  }
  int headers = 0;
  int directories = 0;

 private:
  std::string path_;
};

class PackImportJobTest : public FileSystemFixture {
 protected:
  // Feeds bytes in pieces of piece bytes; the output file's bytes, empty when the job failed.
  Bytes Import(const Bytes& archive, size_t piece, bool threaded, bool* finished) {
    std::string out = folder.Path() + "/out" + std::to_string(outputs++) + ".pack";
    OutputChooser chooser(out);
    {
      PackImportJob job(&chooser, threaded);
      bool fed = true;
      for (size_t at = 0; fed && at < archive.size(); at += piece) {
        fed = job.Feed(archive.data() + at, std::min(piece, archive.size() - at)) >= 0;
      }
      *finished = fed && job.Finish(nullptr);
      EXPECT_LE(chooser.headers, 1);
    }
    return *finished ? ReadFileBytes(out) : Bytes();
  }

  int outputs = 0;
};

std::vector<pack_test::Member> Members() {
  Bytes big = PatternBytes(300000, 4);
  for (size_t i = 0; i < big.size(); ++i) {
    if (i % 8 != 0) big[i] = static_cast<uint8_t>(i >> 9);
  }
  return {{"dir", {}, kPackEntryFolder}, {"dir/big", big}, {"small", PatternBytes(100, 2)}};
}

// An LZMA archive re-encoded into LZ4 while it arrives gives the same archive whatever the piece
// size, synchronously or on the job's thread; the result reads back.
TEST_F(PackImportJobTest, PieceSizesGiveOneResult) {
  pack_test::Layout layout;
  layout.kind = kCompressionLzma;
  layout.blockSize = 100000;
  Bytes archive = pack_test::BuildPack(Members(), layout);
  bool finished = false;
  Bytes whole = Import(archive, archive.size(), false, &finished);
  ASSERT_TRUE(finished);
  ASSERT_FALSE(whole.empty());
  for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
    for (bool threaded : {false, true}) {
      if (piece == 1 && threaded) continue;  // one byte per feed on a thread adds nothing but time
      EXPECT_TRUE(Import(archive, piece, threaded, &finished) == whole) << piece << " " << threaded;
      EXPECT_TRUE(finished);
    }
  }
  std::string path = folder.Write("check.pack", whole);
  auto* read = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  ASSERT_EQ(read->Open(path.c_str(), 0), 0);
  EXPECT_EQ(read->GetBlocks()[0].Kind(), static_cast<uint32_t>(kCompressionLz4));
  const PackEntry& big = read->GetDirectory()->data[1];
  PackEntryReader reader(read, &big);
  Bytes out(big.size);
  uint64_t count = 0;
  ASSERT_TRUE(reader.Read(out.size(), out.data(), &count));
  EXPECT_TRUE(out == Members()[1].data);
  reader.Close();
  read->ReleaseFile();
  read->ReleaseOwn();
}

// Chooses a stored re-encode, which reads the whole LZ4 blocks of the archive as they arrive.
class StoredOutput final : public PackImportListener {
 public:
  explicit StoredOutput(std::string path) : path_(std::move(path)) {}
  bool OnHeaderRead(PackImportJob& job, PackArchive&) override {
    return job.ConfigureOutput(path_.c_str(), kCompressionNone, 0);
  }
  bool OnDirectoryRead(PackImportJob&, PackArchive&) override { return true; }

 private:
  std::string path_;
};

// A whole block larger than the stream's 64 MiB read-ahead bound: the feeder and the job's thread
// must not wait on each other. The import runs on its own thread so that a hang fails the test.
TEST_F(PackImportJobTest, AThreadedReencodeOfABlockOver64MiBFinishes) {
  constexpr size_t kPlain = 96u << 20;
  Bytes plain(kPlain);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t line = 0; line < kPlain; line += 64) {
    for (size_t i = 0; i < 48; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      plain[line + i] = static_cast<uint8_t>(state);
    }
    std::memcpy(&plain[line + 48], &plain[line], 16);  // some repetition, so that LZ4 keeps the block
  }
  pack_test::Layout layout;
  layout.kind = kCompressionLz4;
  layout.blockSize = kPlain;
  Bytes archive = pack_test::BuildPack({{"big", plain}}, layout);
  ASSERT_GT(archive.size(), size_t{64} << 20) << "the block must stay larger than the bound once compressed";
  std::string out = folder.Path() + "/big.pack";
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> finished = done->get_future();
  std::thread importer([&archive, out, done] {
    StoredOutput chooser(out);
    PackImportJob job(&chooser, true);
    bool fed = true;
    for (size_t at = 0; fed && at < archive.size(); at += 1u << 20) {
      fed = job.Feed(archive.data() + at, std::min<size_t>(1u << 20, archive.size() - at)) >= 0;
    }
    done->set_value(fed && job.Finish(nullptr));
  });
  if (finished.wait_for(std::chrono::seconds(300)) != std::future_status::ready) {
    ADD_FAILURE() << "the import still waits after 300 s";
    std::_Exit(1);  // both sides wait for ever: nothing can end the thread
  }
  importer.join();
  ASSERT_TRUE(finished.get());
  auto* read = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  ASSERT_EQ(read->Open(out.c_str(), 0), 0);
  Bytes back(kPlain);
  uint64_t count = 0;
  ASSERT_TRUE(read->ReadData(0, kPlain, back.data(), &count));
  EXPECT_EQ(count, kPlain);
  EXPECT_TRUE(back == plain);
  read->ReleaseFile();
  read->ReleaseOwn();
}

// An arriving archive has no file length to bound its blocks: a whole block that claims more than
// a block may hold (in both of its sizes) is refused when the archive opens, before anything is
// allocated for it.
TEST_F(PackImportJobTest, AnArrivingWholeBlockOfImplausibleSizeIsRefused) {
  const struct {
    uint32_t uncompressed, compressed;
  } sizes[] = {{0xFF000000u, 0xFF000000u}, {91, 0xFF000000u}};
  SetReportHandler([](const char* text, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {
    gImportReports.push_back(text);
  });
  for (const auto& size : sizes) {
    Bytes table;
    pack_test::PutU32(table, size.uncompressed);
    pack_test::PutU32(table, size.compressed);
    pack_test::PutU16(table, static_cast<uint16_t>(kCompressionLz4));
    Bytes archive = pack_test::AssemblePack(Bytes(64, 0), table, 1, {{"huge", size.uncompressed}}, pack_test::Layout{});
    gImportReports.clear();
    OutputChooser chooser(folder.Path() + "/huge.pack");
    {
      PackImportJob job(&chooser, false);
      EXPECT_FALSE(job.Feed(archive.data(), archive.size()) >= 0 && job.Finish(nullptr));
    }
    bool named = false;
    for (const std::string& text : gImportReports) named = named || text.find("implausibly large") != std::string::npos;
    EXPECT_TRUE(named) << size.uncompressed << " " << size.compressed;
    EXPECT_EQ(chooser.headers, 0);
  }
  SetReportHandler(nullptr);
}

// Blocks already in the wanted kind are copied byte for byte.
TEST_F(PackImportJobTest, CopyModeKeepsTheArchiveAsReceived) {
  pack_test::Layout layout;
  layout.kind = kCompressionLz4;
  Bytes archive = pack_test::BuildPack(Members(), layout);
  for (bool threaded : {false, true}) {
    bool finished = false;
    EXPECT_TRUE(Import(archive, 7, threaded, &finished) == archive);
    EXPECT_TRUE(finished);
  }
}

TEST_F(PackImportJobTest, CutOrTooShortArchivesEndWithAnError) {
  pack_test::Layout layout;
  layout.kind = kCompressionLzma;
  Bytes archive = pack_test::BuildPack(Members(), layout);
  for (size_t keep : {size_t{5}, size_t{60}, archive.size() / 2, archive.size() - 1}) {
    for (bool threaded : {false, true}) {
      reports = 0;
      bool finished = true;
      Import(Bytes(archive.begin(), archive.begin() + keep), 4096, threaded, &finished);
      EXPECT_FALSE(finished) << keep;
      EXPECT_GE(reports, 1) << keep;
    }
  }
  // Twelve bytes are never enough to start parsing.
  OutputChooser none("");
  PackImportJob job(&none, false);
  EXPECT_EQ(job.Feed(archive.data(), 12), kPackImportWaiting);
  EXPECT_EQ(none.headers, 0);
}

// An archive kept in memory: imported into the in-memory file system and opened from there.
TEST_F(PackImportJobTest, ImportIntoMemoryFilesAndOpenFromThere) {
  DestroyFileSystem();
  SetMemoryFileHandlerFactory(CreateMemoryFileStore);
  SetMemoryFileRoot("mem:");
  CreateFileSystem();
  GetFileSystem()->AcquireMemoryFileHandler();
  pack_test::Layout layout;
  layout.kind = kCompressionLzma;
  Bytes archive = pack_test::BuildPack(Members(), layout);
  OutputChooser chooser("mem:/downloads/level.pack");
  {
    PackImportJob job(&chooser, false);
    ASSERT_GE(job.Feed(archive.data(), archive.size()), 0);
    ASSERT_TRUE(job.Finish(nullptr));
  }
  auto* opened = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  ASSERT_EQ(opened->Open("mem:/downloads/level.pack", 0), 0);
  const PackEntry& small = opened->GetDirectory()->data[2];
  PackEntryReader reader(opened, &small);
  Bytes out(small.size);
  uint64_t count = 0;
  ASSERT_TRUE(reader.Read(out.size(), out.data(), &count));
  EXPECT_TRUE(out == Members()[2].data);
  reader.Close();
  opened->ReleaseFile();
  opened->ReleaseOwn();
  GetFileSystem()->ReleaseMemoryFileHandler();
  SetMemoryFileHandlerFactory(nullptr);
  SetMemoryFileRoot("");
}

// Without an output the job reads the header and the directory, and finishes.
TEST_F(PackImportJobTest, NoOutputFinishesAfterTheDirectory) {
  Bytes archive = pack_test::BuildPack(Members());
  OutputChooser none("");
  PackImportJob job(&none, false);
  EXPECT_GE(job.Feed(archive.data(), archive.size()), 0);
  EXPECT_TRUE(job.Finish(nullptr));
  EXPECT_EQ(none.headers, 1);
  EXPECT_EQ(none.directories, 1);
  ASSERT_NE(job.GetDirectory(), nullptr);
  EXPECT_EQ(job.GetDirectory()->size, 3u);
  EXPECT_FALSE(job.NeedsReencoding(kCompressionNone));
  EXPECT_FALSE(job.NeedsReencoding(kCompressionLz4));
  EXPECT_TRUE(job.NeedsReencoding(kCompressionLzma));
}

}  // namespace
