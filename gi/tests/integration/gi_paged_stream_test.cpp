// The data stream's page over a real file in a fresh temporary folder: writes gathered until Flush
// or until a write leaves the page, a read that refills the page after unflushed writes (nothing
// lost), reads at and past the end, zero-sized reads, and large requests that bypass the page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file.h"
#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "gi/integration/data/gi_data_reader.h"

namespace {

class GiPagedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gi_paged_stream_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/data.bin";
    CreateFileSystem();
  }
  void TearDown() override {
    file_.reset();
    DestroyFileSystem();
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  // The file's bytes as they are on disk now.
  std::vector<uint8_t> OnDisk() const {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return bytes;
  }
  void MakeFile(size_t size) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < size; ++i) std::fputc(static_cast<int>(i * 7 % 251), f);
    std::fclose(f);
  }
  void Open(int32_t mode) { ASSERT_TRUE(file_->OpenPath(path_.c_str(), mode, 0)); }
  static std::vector<uint8_t> Block(uint8_t value, size_t size) { return std::vector<uint8_t>(size, value); }

  std::string folder_;
  std::string path_;
  std::unique_ptr<File> file_ = std::make_unique<File>();
};

TEST_F(GiPagedStream, WritesWaitForFlushOrForAWriteOutsideThePage) {
  MakeFile(0);
  Open(kFileOpenReadWrite);
  {
    GiDataReader stream;
    GiDataReader::Construct(&stream, file_.get());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(stream.SetPosition(5000 + 1000 * i));
      const std::vector<uint8_t> block = Block(static_cast<uint8_t>(1 + i), 1000);
      EXPECT_EQ(stream.Write(block.data(), 1, 1000), 1000u);
    }
    EXPECT_TRUE(OnDisk().empty()) << "nothing written before the flush";
    EXPECT_TRUE(stream.Flush());
    const std::vector<uint8_t> disk = OnDisk();
    ASSERT_EQ(disk.size(), 8000u);
    for (size_t i = 5000; i < 8000; ++i) ASSERT_EQ(disk[i], 1 + (i - 5000) / 1000) << i;
  }
  {
    GiDataReader stream;
    GiDataReader::Construct(&stream, file_.get());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(stream.SetPosition(5000 + 1000 * i));
      const std::vector<uint8_t> block = Block(static_cast<uint8_t>(11 + i), 1000);
      EXPECT_EQ(stream.Write(block.data(), 100, 10), 10u);
    }
    ASSERT_TRUE(stream.SetPosition(1000));
    const std::vector<uint8_t> before = Block(9, 10);
    // A write before the page writes the gathered 3,000 bytes first; its own bytes wait.
    EXPECT_EQ(stream.Write(before.data(), 10, 1), 1u);
    const std::vector<uint8_t> disk = OnDisk();
    ASSERT_EQ(disk.size(), 8000u);
    for (size_t i = 5000; i < 8000; ++i) ASSERT_EQ(disk[i], 11 + (i - 5000) / 1000) << i;
    EXPECT_EQ(disk[1000], 0) << "the new write is still in the page";
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(OnDisk()[1000], 9);
  }
}

TEST_F(GiPagedStream, AFailedFlushKeepsTheBytesAndMarksTheStreamBad) {
  MakeFile(100);
  Open(kFileOpenRead);
  GiDataReader stream;
  GiDataReader::Construct(&stream, file_.get());
  const std::vector<uint8_t> block = Block(3, 10);
  EXPECT_EQ(stream.Write(block.data(), 1, 10), 10u) << "gathered in the page";
  EXPECT_TRUE(stream.IsGood());
  // The file is open for reading only: the write behind the flush fails.
  EXPECT_FALSE(stream.Flush());
  EXPECT_FALSE(stream.IsGood());
  EXPECT_EQ(OnDisk()[0], 0);
  // The bytes were kept: once the file can be written they reach it, and the stream stays bad.
  file_->Close();
  Open(kFileOpenReadWrite);
  EXPECT_TRUE(stream.Flush());
  EXPECT_EQ(OnDisk()[0], 3);
  EXPECT_FALSE(stream.IsGood());
}

TEST_F(GiPagedStream, AReadThatRefillsThePageKeepsUnflushedWrites) {
  MakeFile(10000);
  Open(kFileOpenReadWrite);
  GiDataReader stream;
  GiDataReader::Construct(&stream, file_.get());
  const std::vector<uint8_t> block = Block(0xAB, 1000);
  ASSERT_TRUE(stream.SetPosition(5000));
  ASSERT_EQ(stream.Write(block.data(), 1000, 1), 1u);
  // [5900, 6100) is not all in the written page: the page is refilled from 4,096.
  ASSERT_TRUE(stream.SetPosition(5900));
  uint8_t read[200] = {};
  ASSERT_EQ(stream.Read(read, 4, 50), 50u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(read[i], 0xAB) << i;
  for (int i = 100; i < 200; ++i) ASSERT_EQ(read[i], (6000 + i - 100) * 7 % 251) << i;
  EXPECT_EQ(stream.Tell(), 6100u);
  EXPECT_TRUE(stream.IsGood());
  EXPECT_EQ(OnDisk()[5000], 0xAB) << "the refill flushed the written bytes";
}

TEST_F(GiPagedStream, ReadsAtAndPastTheEnd) {
  MakeFile(6000);
  Open(kFileOpenRead);
  GiDataReader stream;
  GiDataReader::Construct(&stream, file_.get());
  uint8_t buffer[8192] = {};
  EXPECT_EQ(stream.Read(buffer, 0, 10), 0u);
  EXPECT_EQ(stream.Read(buffer, 10, 0), 0u);
  EXPECT_EQ(stream.Tell(), 0u);
  // The last page holds fewer than 4,096 bytes; a read past them goes to the file and is short.
  ASSERT_TRUE(stream.SetPosition(5000));
  EXPECT_EQ(stream.Read(buffer, 100, 10), 10u);
  EXPECT_EQ(buffer[0], 5000 * 7 % 251);
  EXPECT_TRUE(stream.IsGood());
  EXPECT_EQ(stream.Read(buffer, 100, 10), 0u);
  EXPECT_FALSE(stream.IsGood());
  EXPECT_EQ(stream.Tell(), 6000u) << "a short read leaves the position";

  GiDataReader past;
  GiDataReader::Construct(&past, file_.get());
  EXPECT_TRUE(past.SetPosition(6000 + 100));
  EXPECT_TRUE(past.IsGood());
  EXPECT_EQ(past.Read(buffer, 1, 10), 0u);
  EXPECT_FALSE(past.IsAtEnd());
  EXPECT_FALSE(past.IsGood());

  // A position at the top of the range: no sum wraps into the page.
  GiDataReader top;
  GiDataReader::Construct(&top, file_.get());
  EXPECT_TRUE(top.SetPosition(UINT64_MAX - 10));
  EXPECT_EQ(top.Read(buffer, 100, 1), 0u);
  EXPECT_EQ(top.Read(buffer, 4, 1), 0u);
  EXPECT_FALSE(top.IsGood());

  // More than a page in one request: straight from the file, whole.
  GiDataReader large;
  GiDataReader::Construct(&large, file_.get());
  ASSERT_TRUE(large.SetPosition(100));
  EXPECT_EQ(large.Read(buffer, 5000, 1), 1u);
  EXPECT_EQ(buffer[4999], 5099 * 7 % 251);
  EXPECT_EQ(large.Tell(), 5100u);
}

}  // namespace
