/*
 * Checks how GI data files are named from keys and formats, and how they are found and read back.
 * The naming tests compare strings and need no files. The folder tests work in a temporary tree,
 * where they write through GiDataFileWriter and open through OpenGiDataFile while a mounted
 * handler counts the opens. That count tells how many places were tried, so a test clears it after
 * its own writes. The path prefix and the mounted handler outlast a single test unless undone, so
 * the fixture's destructor takes both back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/files/file.h"
#include "foundation/files/file_system.h"
#include "foundation/files/platform_file_handler.h"
#include "foundation/tests/report_capture.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_names.h"
#include "gi/integration/data/gi_data_file_writer.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/data/gi_data_reader.h"
#include "gi/tests/integration/gi_temp_folder_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Bytes 0 to 15 make a wrong byte order or a dropped leading zero visible in the name.
GiHashKey CountingKey() {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<uint8_t>(i);
  return key;
}

TEST(GiDataFileNames, NamesFromKeys) {
  const GiHashKey key = CountingKey();
  // The folder is the first key byte as two hex digits, and the file name repeats that byte.
  EXPECT_STREQ(MakeGiDataFileName(key.bytes, kGiExtensionA).CStr(), "00/000102030405060708090a0b0c0d0e0f.gio");
  EXPECT_STREQ(MakeGiDataFileName(key.bytes, "").CStr(), "00/000102030405060708090a0b0c0d0e0f");
  GiHashKey high;
  // Bytes above 0x7F would print with extra digits if they were widened as signed characters.
  std::memset(high.bytes, 0xAB, 16);
  EXPECT_STREQ(MakeGiDataFileName(high.bytes, kGiExtensionH).CStr(), "ab/abababababababababababababababab.gik");
}

TEST(GiDataFileNames, Suffixes) {
  // 1 and -1 share a suffix, 0 and 5 have their own, and 7 and 2 stand for the remaining formats.
  const std::pair<int32_t, const char*> cases[] = {
      {0, kGiSuffixA}, {1, kGiSuffixB}, {-1, kGiSuffixB}, {5, kGiSuffixC}, {7, kGiSuffixD}, {2, kGiSuffixD}};
  for (const auto& [format, suffix] : cases) EXPECT_STREQ(GetGiSuffixByFormat(format), suffix) << format;
  EXPECT_STREQ(GetGiSuffixOfSgObject(nullptr), kGiSuffixA);
  EXPECT_STREQ(GetGiSuffixOfV12Object(nullptr), kGiSuffixA);
  EXPECT_STREQ(GetGiSuffixOfShObject(nullptr), kGiSuffixA);
  GiShObject sh{};
  // Taken as a signed 16-bit value this selects suffix B; taken as 65535 it would fall through to
  // D.
  sh.slots[0].word2 = 0xFFFF;  // -1 as stored
  sh.slots[1].word2 = 5;       // not the first slot: no effect
  EXPECT_STREQ(GetGiSuffixOfShObject(&sh), kGiSuffixB);
  GiSgObject sg{};
  sg.slots[0].word2 = 5;
  EXPECT_STREQ(GetGiSuffixOfSgObject(&sg), kGiSuffixC);
  GiGatherObject gather{};
  gather.slots[0].word2 = 9;
  EXPECT_STREQ(GetGiSuffixOfV12Object(&gather), kGiSuffixD);
}

// A temporary tree: root/Data/Level/ is a data folder under the prefix root/Data, and
// root/GIFallbak/ its fallback (two levels up from the data folder, then the fallback name).
class GiDataFolderTest : public gi_fixtures::TempFolderTest {
 protected:
  // The base creates root_ before this body uses it. The folder name has to contain the text that
  // Serves looks for, or nothing would be counted.
  GiDataFolderTest() : TempFolderTest("/tmp/gi_data_files_XXXXXX") {
    GetFileSystem()->MountHandler(&counting_);
    SetGiDataPathPrefix(CoreString((root_ + "/Data").c_str()));
  }
  ~GiDataFolderTest() override {
    SetGiDataPathPrefix(CoreString());
    // The file system was given the address of a member, so it must let go of it before the member
    // is destroyed.
    GetFileSystem()->UnmountHandler(&counting_);
  }
  CoreString Folder(const std::string& relative) const { return CoreString((root_ + "/" + relative).c_str()); }

  // Counts the opens of every path under the temporary root.
  struct CountingHandler : PlatformFileHandler {
    bool Serves(const char* path) override { return std::strstr(path, "/gi_data_files_") != nullptr; }
    bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override {
      // Counted before the real open, so failed tries count too.
      ++opens;
      return PlatformFileHandler::Open(entry, mode, flags);
    }
    int opens = 0;
  } counting_;
};

TEST_F(GiDataFolderTest, WrittenFilesAreFoundAndRead) {
  ScopedCountingAllocator scope;
  const GiHashKey key = CountingKey();
  const GiHashKey keys[1] = {key};
  const GiDataFileWriter writer(Folder("Other"));
  ASSERT_TRUE(writer.Write(key, kGiExtensionH, GiKeyListFileBytes(keys, 1)));
  counting_.opens = 0;  // the writer's own
  const CoreString name = MakeGiDataFileName(key.bytes, kGiExtensionH);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/Other/" + name.CStr()));

  File file;
  ASSERT_TRUE(OpenGiDataFile(file, Folder("Other"), name, false));
  EXPECT_EQ(counting_.opens, 1);
  GiDataReader reader;
  GiDataReader::Construct(&reader, &file);
  GiKeyList* list = GiKeyList::Create();
  ASSERT_TRUE(GiKeyList::Read(list, reader));
  ASSERT_EQ(list->keys.size, 1u);
  EXPECT_EQ(std::memcmp(list->keys[0].bytes, key.bytes, 16), 0);
  // Reading the last byte leaves the reader good; only a read beyond it clears the flag.
  EXPECT_TRUE(reader.IsGood());
  uint8_t past;
  EXPECT_EQ(reader.Read(&past, 1, 1), 0u);  // the end of the file drops the good flag
  EXPECT_FALSE(reader.IsGood());
  GiKeyList::Destroy(list);
}

TEST_F(GiDataFolderTest, FallbackFolderAndMissingFiles) {
  const GiHashKey key = CountingKey();
  const CoreString name = MakeGiDataFileName(key.bytes, kGiExtensionB);
  ASSERT_TRUE(GiDataFileWriter(Folder(kGiFallbackFolderName)).Write(key, kGiExtensionB, GiBlobFileBytes("ab", 2)));
  counting_.opens = 0;
  ReportCapture reports;
  {
    // Outside the prefix: one try only, then one report naming the relative path.
    File file;
    EXPECT_FALSE(OpenGiDataFile(file, Folder("Outside/Level"), name, false));
    // The counter is not cleared between the blocks below, so each expected number is a running
    // total.
    EXPECT_EQ(counting_.opens, 1);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.Last().find(name.CStr()), std::string::npos);
  }
  {
    // Under the prefix: found in the fallback folder on the second try.
    File file;
    EXPECT_TRUE(OpenGiDataFile(file, Folder("Data/Level"), name, false));
    // One open so far plus two here, the data folder and then the fallback, makes 3.
    EXPECT_EQ(counting_.opens, 3);
  }
  {
    // In neither place: quiet gives no report.
    const CoreString missing = MakeGiDataFileName(key.bytes, kGiExtensionC);
    File file;
    EXPECT_FALSE(OpenGiDataFile(file, Folder("Data/Level"), missing, true));
    EXPECT_EQ(counting_.opens, 5);
    EXPECT_FALSE(OpenGiDataFile(file, Folder("Data/Level"), missing, false));
    // The first block reported once and this last call once; the quiet call and the fallback hit
    // added nothing.
    EXPECT_EQ(reports.Count(), 2u);
  }
}

}  // namespace
