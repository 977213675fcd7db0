// Loading threads resolve and open paths while the main thread mounts and unmounts handlers and
// grows a composite handler: every answer must come from a handler that is mounted at some point of
// the call, and no thread may see a list while it grows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/files/file_entry.h"
#include "foundation/files/file_system.h"
#include "foundation/files/platform_file_handler.h"

namespace {

class PrefixHandler : public FileSystemHandler {
 public:
  explicit PrefixHandler(const char* prefix) : prefix_(prefix) {}
  bool Serves(const char* path) override { return std::strncmp(path, prefix_, std::strlen(prefix_)) == 0; }

 private:
  const char* prefix_;
};

TEST(FileSystemStress, MountsChangeWhileThreadsBindEntries) {
  ASSERT_NE(CreateFileSystem(), nullptr);
  FileSystem* fs = GetFileSystem();
  PrefixHandler pack("pack/");
  CompositeFileHandler composite;
  PrefixHandler child("never/");
  std::atomic<bool> stop{false};
  std::atomic<int> wrongAnswers{0};
  std::atomic<int> rounds{0};
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        ScopedFileEntry entry("pack/a.bin");
        if (entry->pathHandler != &pack && entry->pathHandler != fs->GetPlatformHandler()) ++wrongAnswers;
        ScopedFileEntry other("data/b.bin");
        if (other->pathHandler != fs->GetPlatformHandler()) ++wrongAnswers;
        composite.Serves("x");
        fs->AcquireMemoryFileHandler();
        fs->ReleaseMemoryFileHandler();
        rounds.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  // Until the loaders have run a while alongside, however fast this thread is.
  for (int i = 0; i < 2000 || rounds.load() < 4000; ++i) {
    ASSERT_TRUE(fs->MountHandler(&pack));
    ASSERT_TRUE(composite.AddHandler(&child));
    ASSERT_TRUE(fs->UnmountHandler(&pack));
  }
  stop = true;
  for (std::thread& loader : loaders) loader.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(fs->GetMemoryHandlerUsers(), 0);
  EXPECT_EQ(fs->GetMountedHandlerCount(), 0u);
  DestroyFileSystem();
}

}  // namespace
