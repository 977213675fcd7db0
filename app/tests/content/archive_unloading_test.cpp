// Unloading loaded archives: objects kept but forgotten, or destroyed with their files; and what
// happens to the archive's source: a cache entry is unlocked, an in-memory file deleted, a file of
// the user's left alone.
#include "app/content/archive_unloading.h"

#include <filesystem>

#include "app/tests/content/content_fixture.h"
#include "foundation/files/path_operations.h"
#include "foundation/text/path_text.h"
#include "serialization/content/content_package_load_operation.h"
#include "serialization/tests/test_support.h"

namespace {

// Adds a synchronous load from disk to the shared fixture, so that the tests can begin with a
// loaded package and look only at what unloading does to it.
class ArchiveUnloadingTest : public ContentFixture {
 protected:
  // The operation is released before the return, so the caller gets a package that no longer
  // depends on it and must unload it itself. The error check is an EXPECT because ASSERT macros
  // cannot be used in a function that returns a value; callers therefore test the result for null.
  ContentPackage* LoadFromFile(const std::string& path) {
    FilePackageLoadOperation* operation = new FilePackageLoadOperation(CoreString(path.c_str()), 0);
    operation->RunSync();
    EXPECT_EQ(operation->GetErrorCode(), kPackageLoadNoError) << operation->GetErrorText().CStr();
    ContentPackage* package = operation->GetPackage();
    operation->Release();
    return package;
  }
};

TEST_F(ArchiveUnloadingTest, KeepingObjectsForgetsTheirIdsSoAReloadCreatesNewOnes) {
  const std::string path = WritePack("sample.pack");
  ContentPackage* package = LoadFromFile(path);
  ASSERT_NE(package, nullptr);
  std::vector<CoreString> paths;
  CollectPackageFilePaths(package, paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_STREQ(paths[0].CStr(), kMemberPath);
  // Resolving the marker by its path and local id ties it to an id, which the test compares with
  // the one handed out after the reload.
  Object* first = MarkerOf(2);
  ASSERT_NE(first, nullptr);
  const GlobalObjectId firstId = first->GetObjectId();
  // With false the objects stay alive, but the member file is closed and the mount point leaves
  // the file system, which frees the same path for a second load.
  UnloadArchiveObject(package, false);
  EXPECT_FALSE(registry->IsFileOpen(CoreString(kMemberPath)));
  EXPECT_FALSE(GetArchiveMountPoint()->IsMountedInFileSystem());
  EXPECT_EQ(FindRegisteredObjectById(firstId), first);  // still alive

  ContentPackage* again = LoadFromFile(path);
  ASSERT_NE(again, nullptr);
  Object* second = MarkerOf(2);
  ASSERT_NE(second, nullptr);
  // The first marker is still alive here, so two objects stem from the same path and local id.
  // They must differ both as objects and in their ids.
  EXPECT_NE(second, first);
  EXPECT_NE(second->GetObjectId(), firstId);
  EXPECT_EQ(FindRegisteredObjectById(firstId), first);

  // Unloading with the objects destroys what was loaded from the files.
  const GlobalObjectId secondId = second->GetObjectId();
  // Only the second marker goes: the first was cut off from the file by the earlier unload, so
  // this one cannot reach it.
  UnloadArchiveObject(again, true);
  EXPECT_EQ(FindRegisteredObjectById(secondId), nullptr);
  EXPECT_EQ(FindRegisteredObjectById(firstId), first);
  // No later unload would destroy the forgotten marker, so the test does it by hand.
  DestroyObjectNow(first);
  EXPECT_TRUE(std::filesystem::exists(path));  // a user's file is never deleted
}

TEST_F(ArchiveUnloadingTest, AnArchiveFromTheCacheUnlocksItsEntry) {
  InitializeCache();
  ContentStore* store = FindContentCache()->store;
  const CoreString url("http://127.0.0.1/sample.pack");
  StreamedArchiveLoad* load = CreateStreamedArchiveLoad(url.CStr(), Hash128{}, 0, true);
  ASSERT_NE(load, nullptr);
  // This reference keeps the load usable after it completes, since the id of the loaded package is
  // read from it afterwards. The Release below gives it back.
  load->AddReference();
  load->Feed(pack.data(), static_cast<int32_t>(pack.size()), true);
  ASSERT_FALSE(load->HasFailed()) << load->GetErrorText().CStr();
  EXPECT_TRUE(load->HasCacheEntry());
  load->WaitUntilComplete();
  const GlobalObjectId id = load->GetLoadedObjectId();
  load->Release();
  auto* package = static_cast<ContentPackage*>(FindRegisteredObjectById(id));
  ASSERT_NE(package, nullptr);
  // Copied before unloading, because the package that holds the path is destroyed while the entry
  // is still to be examined.
  const CoreString entry = package->storagePath;
  EXPECT_EQ(package->storedInCache, 1);
  EXPECT_TRUE(store->IsEntryLocked(entry));
  EXPECT_TRUE(FindContentCache()->IsCached(url, Hash128{}));
  UnloadArchiveObject(package, true);
  EXPECT_FALSE(store->IsEntryLocked(entry));
  EXPECT_TRUE(IsDirectoryPath(entry));  // kept for later loads, evictable again
  // Asking for the largest possible size pushes out whatever may be evicted. The entry
  // disappearing therefore shows that its lock is really gone, not just reported as gone.
  EXPECT_TRUE(store->MakeRoomWithinMaximum(INT64_MAX));
  EXPECT_FALSE(IsDirectoryPath(entry));
}

TEST_F(ArchiveUnloadingTest, InMemorySourcesAreDeletedAndDiskSourcesLeftAlone) {
  // A package whose archive came from a file in the in-memory store.
  FileSystem* fileSystem = GetFileSystem();
  // Takes one use of the in-memory store, standing for the use that a package with such a source
  // holds.
  ASSERT_NE(fileSystem->AcquireMemoryFileHandler(), nullptr);
  const CoreString memoryRoot = fileSystem->GetMemoryHandler()->GetRoot();
  ASSERT_FALSE(memoryRoot.Empty());
  const CoreString memoryFile = AppendPathName(memoryRoot, CoreString("sample.pack"));
  ASSERT_TRUE(WriteFileFromBuffer(pack.data(), static_cast<uint32_t>(pack.size()), memoryFile)) << memoryFile.CStr();
  ASSERT_TRUE(PathExists(memoryFile));
  // Read after the use was taken, so unloading has to bring the number down by exactly one: from 1
  // to 0 if nobody else uses the store.
  const int32_t users = fileSystem->GetMemoryHandlerUsers();
  // The package itself is loaded from disk. Only its storage path is then pointed at the memory
  // file, which makes unloading treat that file as the source.
  ContentPackage* package = LoadFromFile(WritePack("memory.pack"));
  ASSERT_NE(package, nullptr);
  package->storagePath = memoryFile;
  package->storedInCache = 0;
  UnloadArchiveObject(package, true);
  EXPECT_FALSE(PathExists(memoryFile));
  EXPECT_EQ(fileSystem->GetMemoryHandlerUsers(), users - 1);

  // One whose source is a file on disk that the engine did not make.
  const std::string userFile = WritePack("user.pack");
  package = LoadFromFile(WritePack("disk.pack"));
  ASSERT_NE(package, nullptr);
  package->storagePath = userFile.c_str();
  // The objects are destroyed here as well, yet the file named as the source has to survive.
  UnloadArchiveObject(package, true);
  EXPECT_TRUE(std::filesystem::exists(userFile));

  // The engine's own temporary storage of a streamed archive goes with it.
  StreamedArchiveLoad* load = CreateStreamedArchiveLoad("http://127.0.0.1/sample.pack", Hash128{}, 0, false);
  ASSERT_NE(load, nullptr);
  load->AddReference();
  load->Feed(pack.data(), static_cast<int32_t>(pack.size()), true);
  load->WaitUntilComplete();
  package = static_cast<ContentPackage*>(FindRegisteredObjectById(load->GetLoadedObjectId()));
  load->Release();
  ASSERT_NE(package, nullptr);
  // A copy again, as the directory is checked after the package is gone.
  const CoreString storage = package->storagePath;
  EXPECT_TRUE(IsDirectoryPath(storage));
  UnloadArchiveObject(package, true);
  EXPECT_FALSE(PathExists(storage));
}

TEST_F(ArchiveUnloadingTest, UnloadingTwiceReportsAndChangesNothing) {
  ContentPackage* package = LoadFromFile(WritePack("sample.pack"));
  ASSERT_NE(package, nullptr);
  // A package object whose archive is already gone.
  PackageArchive* archive = package->archive;
  package->archive = nullptr;
  {
    // The recorder lives only in this block, so it counts the one report of the refused unload and
    // nothing from the real unload further down.
    ReportRecorder reports;
    UnloadArchiveObject(package, true);
    EXPECT_EQ(reports.Count(), 1u);
  }
  // The refused call must stop before it touches anything: the package is still registered and its
  // member file still open.
  EXPECT_NE(FindRegisteredObjectById(package->GetObjectId()), nullptr);
  EXPECT_TRUE(registry->IsFileOpen(CoreString(kMemberPath)));
  package->archive = archive;
  // With the archive put back the same call works normally, which also cleans up for the teardown.
  UnloadArchiveObject(package, true);
  EXPECT_FALSE(registry->IsFileOpen(CoreString(kMemberPath)));
}

}  // namespace
