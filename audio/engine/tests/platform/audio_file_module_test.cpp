/*
 * Checks the engine's file, module and device-watch calls against the real file system, dynamic
 * loader and device list. The file and module cases work in a temporary folder that the fixture
 * makes for a case and deletes after it. They hand a path to the call and compare the result code
 * and the output arguments, some of which are preset to odd values so that a write on failure
 * shows. The device case needs no folder but depends on a sum remembered between calls, which has
 * to be forgotten first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_device_watch.h"
#include "audio/engine/platform/audio_file.h"
#include "audio/engine/platform/audio_module.h"

namespace {

class AudioFileTest : public ::testing::Test {
 protected:
  AudioFileTest() {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/audio_file_XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~AudioFileTest() override { std::filesystem::remove_all(root_); }
  std::string Write(const std::string& name, size_t bytes) const {
    std::string path = root_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    // Byte i holds i modulo 256, so a value read back tells its offset: byte 39 of a 40-byte file
    // is 39.
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i));
    return path;
  }
  std::string root_;
};

TEST_F(AudioFileTest, ReadsToTheEndAndSeeks) {
  const std::string path = Write("forty.bin", 40);
  uint32_t size = 0;
  int file = kAudioInvalidFile;
  ASSERT_EQ(AudioOpenFile(path.c_str(), 0, false, &size, &file), kAudioOk);
  EXPECT_EQ(size, 40u);
  unsigned char buffer[100] = {};
  uint32_t read = 0;
  // Asking for 100 bytes of 40 delivers the 40 and answers end of data. The later read from offset
  // 30 also reaches the last byte, 30 + 10 = 40, but gets all it asked for and so answers
  // kAudioOk.
  EXPECT_EQ(AudioReadFile(file, buffer, 100, &read), kAudioEndOfData);
  EXPECT_EQ(read, 40u);
  EXPECT_EQ(buffer[39], 39);
  ASSERT_EQ(AudioSeekFile(file, 30), kAudioOk);
  EXPECT_EQ(AudioReadFile(file, buffer, 10, &read), kAudioOk);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(buffer[0], 30);
  EXPECT_EQ(AudioCloseFile(file), kAudioOk);
  EXPECT_EQ(AudioCloseFile(kAudioInvalidFile), kAudioReadFailed);
  EXPECT_EQ(AudioReadFile(kAudioInvalidFile, buffer, 10, &read), kAudioReadFailed);
  EXPECT_EQ(AudioSeekFile(kAudioInvalidFile, 0), kAudioReadFailed);
}

TEST_F(AudioFileTest, OpenFailuresByCause) {
  Write("plain.bin", 4);
  // 300 characters exceed the 255-byte name limit usual on Linux, so the system refuses the name
  // itself; the caller still sees "not found".
  const std::string tooLong = root_ + "/" + std::string(300, 'x');
  struct Case {
    std::string path;
    int32_t result;
  } cases[] = {
      {root_ + "/missing.bin", kAudioFileNotFound},
      {root_ + "/no_folder/missing.bin", kAudioFileNotFound},
      {root_ + "/plain.bin/inner", kAudioFileNotFound},  // a file used as a folder
      {tooLong, kAudioFileNotFound},
      {root_, kAudioReadFailed},  // a folder is no file to read
  };
  for (const Case& c : cases) {
    uint32_t size = 7;
    int file = 5;
    EXPECT_EQ(AudioOpenFile(c.path.c_str(), 0, false, &size, &file), c.result) << c.path;
    EXPECT_EQ(file, kAudioInvalidFile);
  }
  int file = 0;
  uint32_t size = 0;
  EXPECT_EQ(AudioOpenFile(nullptr, 0, false, &size, &file), kAudioInvalidArgument);
  EXPECT_EQ(AudioOpenFile("x", 0, false, nullptr, &file), kAudioInvalidArgument);
}

TEST_F(AudioFileTest, OpensWideNames) {
  const std::string path = Write("\xC3\xA9t\xC3\xA9.bin", 3);  // "été"
  std::u16string wide;
  // Widening char by char works because the folder's path is plain ASCII. The accented letters are
  // two UTF-8 bytes each on disk but one UTF-16 unit each in the wide name.
  for (char c : root_) wide.push_back(static_cast<char16_t>(c));
  wide += u"/\u00E9t\u00E9.bin";
  uint32_t size = 0;
  int file = kAudioInvalidFile;
  ASSERT_EQ(AudioOpenFile(wide.c_str(), 0, true, &size, &file), kAudioOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(AudioCloseFile(file), kAudioOk);
  std::u16string missing = wide + u"x";
  EXPECT_EQ(AudioOpenFile(missing.c_str(), 0, true, &size, &file), kAudioFileNotFound);
}

TEST_F(AudioFileTest, ModulesAndTheirEntries) {
  // A preset non-null value proves that a failed load writes null to the output.
  void* module = reinterpret_cast<void*>(1);
  EXPECT_EQ(AudioLoadModule((root_ + "/absent.so").c_str(), &module), kAudioPluginLoadFailed);
  EXPECT_EQ(module, nullptr);
  // There but no library.
  EXPECT_EQ(AudioLoadModule(Write("text.so", 16).c_str(), &module), kAudioFileNotFound);
  EXPECT_EQ(AudioLoadModule(nullptr, &module), kAudioInvalidArgument);
  EXPECT_EQ(AudioLoadModule("x", nullptr), kAudioInvalidArgument);
  const char* library = nullptr;
  for (const char* candidate : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"})
    if (access(candidate, R_OK) == 0) library = candidate;
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(AudioLoadModule(library, &module), kAudioOk);
  void* entry = nullptr;
  EXPECT_EQ(AudioGetModuleEntry(module, "cos", &entry), kAudioOk);
  EXPECT_NE(entry, nullptr);
  entry = reinterpret_cast<void*>(1);
  EXPECT_EQ(AudioGetModuleEntry(module, "no_such_entry_here", &entry), kAudioReadFailed);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(AudioGetModuleEntry(nullptr, "cos", &entry), kAudioInvalidArgument);
  EXPECT_EQ(AudioGetModuleEntry(module, "cos", nullptr), kAudioInvalidArgument);
  EXPECT_EQ(AudioFreeModule(module), kAudioOk);
  EXPECT_EQ(AudioFreeModule(nullptr), kAudioInvalidArgument);
}

TEST(AudioDeviceWatch, FirstCallReportsNoChangeThenChangesOnce) {
  // Other cases of the process (and runs of this one) kept sums of their own device lists.
  ForgetAudioDeviceSum();
  int32_t changed = 7;
  EXPECT_EQ(AudioDevicesChanged(nullptr), kAudioInvalidArgument);
  ASSERT_EQ(AudioDevicesChanged(&changed), kAudioOk);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(AudioDevicesChanged(&changed), kAudioOk);
  EXPECT_EQ(changed, 0);  // the system's list stays as it was between two calls here
  // A device coming and going, as the counts show it.
  ASSERT_EQ(AudioDevicesChangedWithSum(1000, &changed), kAudioOk);
  // 1000 differs from the sum kept for the system's list, so a change is reported and 1000 is
  // kept; the same sum again then reports none.
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(AudioDevicesChangedWithSum(1000, &changed), kAudioOk);
  EXPECT_EQ(changed, 0);
}

}  // namespace
