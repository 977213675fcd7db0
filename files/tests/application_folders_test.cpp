/*
 * Checks how folder names are derived from organization and product, and which data and cache
 * folders are chosen or made on disk. The suite points XDG_DATA_HOME at a temporary folder before
 * creating the file system, and each test starts with that folder emptied by the one before. Names
 * come from two globals through a callback, so a test can change them midway.
 */
#include "files/application_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/system/application_info.h"

namespace {

// The callback reads these at each call; a test that changes one must put it back, since the
// globals outlive the test.
const char* gOrganization = "A.B";
const char* gProduct = "C:D";

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The data home is read once per process, so every test shares one.
class ApplicationFoldersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    static char pattern[] = "/tmp/app-folders-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    CreateFileSystem();
  }
  static void TearDownTestSuite() {
    DestroyFileSystem();
    std::system(("rm -rf '" + home_ + "'").c_str());
  }
  void SetUp() override {
    SetApplicationSettingsTextSource([](ApplicationSettingsText which) {
      return which == kApplicationOrganizationName ? gOrganization : gProduct;
    });
  }
  void TearDown() override {
    SetApplicationSettingsTextSource(nullptr);
    // The star stands outside the quotes so that the shell expands it: the contents go and the
    // home folder itself stays.
    std::system(("rm -rf '" + home_ + "'/*").c_str());
  }
  static std::string home_;
};
std::string ApplicationFoldersTest::home_;

}  // namespace

TEST_F(ApplicationFoldersTest, TheFourNameVariants) {
  // Variants 1 and 3 give the same text for these names, so a folder made for one also serves the
  // other.
  const char* expected[] = {"A._/C:_", "A_B/C_D", "A_B/C:D", "A_B/C_D"};
  for (int variant = 0; variant < kFolderNameVariantCount; ++variant) {
    EXPECT_STREQ(GetOrganizationProductPath(variant).CStr(), expected[variant]) << variant;
  }
  // The accented letter is two bytes in UTF-8 and each becomes an underscore, while the space is
  // kept.
  EXPECT_STREQ(MakeFolderNameVariant("caf\xC3\xA9 bar", 1, false).CStr(), "caf__ bar");
  EXPECT_STREQ(BuildOrganizationProductName(3).CStr(), "A_B-C_D");
}

TEST_F(ApplicationFoldersTest, AnEarlierSchemesFolderIsFoundElseTheCurrentOneIsMade) {
  EXPECT_STREQ(GetLocalAppDataFolder().CStr(), home_.c_str());
  ASSERT_EQ(mkdir((home_ + "/A_B").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home_ + "/A_B/C_D").c_str(), 0700), 0);  // variant 1 (and 3)
  EXPECT_STREQ(GetPersistentDataFolder().CStr(), (home_ + "/A_B/C_D").c_str());
  EXPECT_FALSE(IsFolder(home_ + "/A._"));  // nothing else made

  std::system(("rm -rf '" + home_ + "'/*").c_str());
  // With nothing on disk the folder must be created, parent included. The star is replaced just as
  // the colon was, so the expected path stays the same.
  gProduct = "C*D";
  EXPECT_STREQ(GetPersistentDataFolder().CStr(), (home_ + "/A_B/C_D").c_str());
  EXPECT_TRUE(IsFolder(home_ + "/A_B/C_D"));
  gProduct = "C:D";
}

TEST_F(ApplicationFoldersTest, CacheFoldersAreMadeOnceEvenWhenTwoThreadsAsk) {
  // Taken while no cache folder exists, so it holds the current name; the checks after the cleanup
  // below compare with it again.
  CoreString root = GetContentCacheRoot();
  EXPECT_STREQ(root.CStr(), (home_ + "/" + kCacheRootFolder + "/" + kCacheFolderName).c_str());
  ASSERT_EQ(mkdir((home_ + "/" + kCacheRootFolder).c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home_ + "/" + kCacheRootFolder + "/" + kEarlierCacheFolderName).c_str(), 0700), 0);
  // Once a folder with the earlier name exists, it wins over the current name.
  EXPECT_STREQ(GetContentCacheRoot().CStr(), (home_ + "/" + kCacheRootFolder + "/" + kEarlierCacheFolderName).c_str());
  std::system(("rm -rf '" + home_ + "'/*").c_str());

  // Sized before the threads start, so that each writes its own element and the vector never
  // reallocates under them.
  std::vector<CoreString> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = ResolveContentCachePath(CoreString("entries/abc"), true); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const CoreString& result : results) EXPECT_STREQ(result.CStr(), (std::string(root.CStr()) + "/entries/abc").c_str());
  EXPECT_TRUE(IsFolder(std::string(root.CStr()) + "/entries/abc"));
  // An empty relative path resolves to the root itself.
  EXPECT_STREQ(ResolveContentCachePath(CoreString(), false).CStr(), root.CStr());
  EXPECT_STREQ(GetDataFolderSubfolder(CoreString("/game/Data")).CStr(), "/game/Data/BundledContents");
}
