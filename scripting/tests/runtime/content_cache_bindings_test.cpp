// The content cache bindings called from C#, over a cache rooted in a temporary folder of the
// test's own: the clamped expiration delay, free space over the maximum, the switches, and entry
// folders that are one folder name of the store, with every other folder left in place, and the
// listing of the store folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class ContentCacheBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    char pattern[] = "/tmp/content-cache-bindings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    SetContentCacheRoot(CoreString(root.c_str()));
    cache = GetContentCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->store, nullptr);
    cache->store->WaitForScan();
    storeFolder = cache->store->GetFolder().CStr();
  }
  void TearDown() override {
    cache->Shutdown();
    SetContentCacheRoot(CoreString());
    std::system(("rm -rf '" + root + "'").c_str());
    BindingTest::TearDown();
  }
  std::string root;
  std::string storeFolder;
  ContentCache* cache = nullptr;
};

TEST_F(ContentCacheBindings, TheExpirationDelayIsClampedWithOneReport) {
  EXPECT_TRUE(RunManaged("ContentCacheTests:TheExpirationDelayIsClampedWithOneReport"));
}

TEST_F(ContentCacheBindings, FreeSpaceIsNeverNegative) {
  cache->store->maximumSize = 1000;
  cache->store->totalSize = 2000;
  EXPECT_TRUE(RunManaged("ContentCacheTests:FreeSpaceIsNeverNegative"));
  cache->store->totalSize = 0;
}

TEST_F(ContentCacheBindings, EntryFoldersAreOneFolderName) {
  // The store's folder is made when the first entry is stored.
  if (!Exists(storeFolder)) {
    ASSERT_EQ(mkdir(storeFolder.c_str(), 0700), 0);
  }
  ASSERT_EQ(mkdir((storeFolder + "/entry").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((storeFolder + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((storeFolder + "/a/b").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/outside").c_str(), 0700), 0);
  EXPECT_TRUE(RunManaged("ContentCacheTests:EntryFoldersAreOneFolderName"));
  EXPECT_FALSE(Exists(storeFolder + "/entry"));
  EXPECT_TRUE(Exists(storeFolder + "/a/b"));
  EXPECT_TRUE(Exists(root + "/outside"));
  EXPECT_TRUE(Exists(storeFolder));
}

TEST_F(ContentCacheBindings, AStoreFolderWithoutWritePermissionIsReadOnly) {
  if (!Exists(storeFolder)) {
    ASSERT_EQ(mkdir(storeFolder.c_str(), 0700), 0);
  }
  const CoreString storeName = cache->store->path;
  ASSERT_TRUE(cache->SetUpStore(storeName, INT64_MAX, false));
  cache->store->WaitForScan();
  EXPECT_FALSE(cache->IsReadOnly());
  ASSERT_EQ(chmod(storeFolder.c_str(), 0500), 0);
  ASSERT_TRUE(cache->SetUpStore(storeName, INT64_MAX, false));
  cache->store->WaitForScan();
  EXPECT_TRUE(RunManaged("ContentCacheTests:AStoreFolderWithoutWritePermissionIsReadOnly"));
  ASSERT_EQ(chmod(storeFolder.c_str(), 0700), 0);
}

TEST_F(ContentCacheBindings, SwitchesAndEntryQueries) {
  EXPECT_TRUE(RunManaged("ContentCacheTests:SwitchesAndEntryQueries"));
  EXPECT_EQ(cache->compressionEnabled, 1);
}

// The current store's folder and a second store folder: the listing names both, with their expiry
// times; a cache that is not ready lists nothing, with one report.
TEST_F(ContentCacheBindings, TheListingNamesEveryStoreFolder) {
  ASSERT_EQ(mkdir(storeFolder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/second").c_str(), 0700), 0);
  EXPECT_TRUE(RunManaged("ContentCacheTests:TheListingNamesEveryStoreFolder",
                         {NewManagedStringFromCString(cache->store->path.CStr())}));
  cache->state = kContentCacheOpening;
  EXPECT_TRUE(RunManaged("ContentCacheTests:ACacheNotReadyListsNothing"));
  cache->state = kContentCacheReady;
}

}  // namespace
