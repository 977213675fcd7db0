/*
 * Checks which handler the file system picks for a path as handlers, the memory handler and a pack
 * come and go. The fixture creates the file system before each test body and destroys it
 * afterwards. Handlers mounted from a test's stack are unmounted before the body ends, because the
 * file system outlives them. The last test needs no file system: it grows a composite while reader
 * threads query it.
 */
#include "foundation/files/file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/file_entry.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/files/file_test_support.h"

namespace {

class PrefixHandler : public FileSystemHandler {
 public:
  explicit PrefixHandler(const char* prefix) : prefix_(prefix) {}
  // Compares only the prefix's length, so a path equal to the prefix matches too, and an empty
  // prefix would match every path.
  bool Serves(const char* path) override { return std::strncmp(path, prefix_, std::strlen(prefix_)) == 0; }
  bool OwnsPath(const char* path) override { return Serves(path); }

 private:
  const char* prefix_;
};

using FileSystemTest = FileLayerTest;

TEST_F(FileSystemTest, LaterMountsAreAskedFirstAndUnmatchedPathsGoToThePlatformHandler) {
  FileSystem* fs = GetFileSystem();
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->FindHandlerForPath("pack/a.txt"), fs->GetPlatformHandler());
  PrefixHandler early("pack/"), late("pack/late/");
  ASSERT_TRUE(fs->MountHandler(&early));
  ASSERT_TRUE(fs->MountHandler(&late));
  // Both prefixes match this path, so mount order alone decides; mounted the other way round,
  // early would answer.
  EXPECT_EQ(fs->FindHandlerForPath("pack/late/x"), &late);
  EXPECT_EQ(fs->FindHandlerForPath("pack/x"), &early);
  EXPECT_EQ(fs->FindHandlerForPath("other/x"), fs->GetPlatformHandler());

  // A mounted handler that owns a path keeps it as given; otherwise the current folder is joined.
  SetCurrentFolderPath("data");
  EXPECT_EQ(ResolveFilePath("pack/x"), "pack/x");
  EXPECT_EQ(ResolveFilePath("other/x"), "data/other/x");
  EXPECT_EQ(ResolveFilePath("/abs/x"), "/abs/x");

  EXPECT_FALSE(fs->MountHandler(&early));
  EXPECT_FALSE(fs->MountHandler(nullptr));
  // Still two: neither the repeated mount nor the null one left an entry behind.
  EXPECT_EQ(fs->GetMountedHandlerCount(), 2u);
  EXPECT_TRUE(fs->UnmountHandler(&early));
  EXPECT_FALSE(fs->UnmountHandler(&early));
  EXPECT_EQ(fs->FindHandlerForPath("pack/x"), fs->GetPlatformHandler());
  EXPECT_TRUE(fs->UnmountHandler(&late));
}

TEST_F(FileSystemTest, TheMemoryHandlerIsMountedWhileItHasUsers) {
  FileSystem* fs = GetFileSystem();
  MemoryFileHandler* memory = fs->AcquireMemoryFileHandler();
  ASSERT_EQ(memory, fs->GetMemoryHandler());
  EXPECT_EQ(fs->GetMountedHandlerCount(), 1u);
  // A second user only raises the count. The handler is mounted on the step from 0 to 1 users and
  // unmounted on the step from 1 to 0.
  fs->AcquireMemoryFileHandler();
  EXPECT_EQ(fs->GetMountedHandlerCount(), 1u);
  fs->ReleaseMemoryFileHandler();
  EXPECT_EQ(fs->GetMountedHandlerCount(), 1u);
  EXPECT_EQ(fs->GetMemoryHandlerUsers(), 1);
  fs->ReleaseMemoryFileHandler();
  EXPECT_EQ(fs->GetMountedHandlerCount(), 0u);
}

class FakePack : public PackFileHandler {
 public:
  // The result depends on the path text alone, so bad.pack fails here although the file exists,
  // unlike missing.pack, which was never written.
  bool OpenPack(const char* path) override { return std::strstr(path, "good") != nullptr; }
};
PackFileHandler* MakeFakePack(const CoreString&) { return NewTagged<FakePack>(kMemoryTagFileSystem); }

TEST_F(FileSystemTest, OnePackIsMountedAndLaterOnesAreLoggedAndIgnored) {
  SetPackFileHandlerFactory(&MakeFakePack);
  std::string good = Write("good.pack", "x");
  std::string bad = Write("bad.pack", "x");
  FileSystem* fs = GetFileSystem();
  fs->MountPackFile("", Path("missing.pack").c_str());
  EXPECT_EQ(fs->GetPackHandler(), nullptr);
  fs->MountPackFile("", bad.c_str());
  EXPECT_EQ(fs->GetPackHandler(), nullptr);
  EXPECT_EQ(fs->GetDefaultHandler(), fs->GetPlatformHandler());
  fs->MountPackFile("", good.c_str());
  FileSystemHandler* pack = fs->GetPackHandler();
  ASSERT_NE(pack, nullptr);
  FileSystemHandler* composite = fs->GetDefaultHandler();
  EXPECT_NE(composite, fs->GetPlatformHandler());
  // The second mount must change nothing, so both pointers saved above are compared again.
  fs->MountPackFile("", good.c_str());
  EXPECT_EQ(fs->GetPackHandler(), pack);
  EXPECT_EQ(fs->GetDefaultHandler(), composite);
  // The factory is set through a free function and not on the fixture's file system, so it is put
  // back for the tests that follow.
  SetPackFileHandlerFactory(nullptr);
}

// Children may be added while loading threads walk the list; the walk must never see freed storage.
TEST(CompositeFileHandlerGuard, ChildrenAddedWhileOtherThreadsAskTheComposite) {
  CompositeFileHandler composite;
  PrefixHandler child("never/");
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    // The threads hold references to composite and stop, so they must be joined before either goes
    // out of scope.
    readers.emplace_back([&] {
      while (!stop.load()) composite.Serves("x");
    });
  }
  // The same child goes in 4000 times: unlike MountHandler, the composite accepts duplicates,
  // which keeps its list growing under the readers.
  for (int i = 0; i < 4000; ++i) ASSERT_TRUE(composite.AddHandler(&child));
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(composite.GetHandlerCount(), 4000u);
}

}  // namespace
