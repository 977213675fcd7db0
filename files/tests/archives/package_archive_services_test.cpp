// Content package loads over real pack archives: a pack with an object file is mounted, its file
// registered and a package made; damaged packs fail with a clear error and leave nothing mounted
// or registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "files/archives/archive_mount_point.h"
#include "files/archives/package_archive_services.h"
#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/text/path_text.h"
#include "foundation/hashes/crc32.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_load_operation.h"
#include "serialization/content/content_package_registry.h"
#include "serialization/tests/test_support.h"

namespace {

using pack_test::Bytes;
using pack_test::Member;

constexpr char kFilePath[] = "archive:/pkg-test/pkg-test";

class PackagePackTest : public ObjectFileTest {
 protected:
  void SetUp() override {
    DefineContentPackageClass();
    ObjectFileTest::SetUp();
    if (GetFileSystem() == nullptr) {
      CreateFileSystem();
      ownFileSystem = true;
    }
    registry = CreateObjectFileRegistry();
    CreateContentPackageRegistry();
    InstallContentPackageFileServices();
    ObjectFileWriter writer;
    Marker* marker = NewMarker(1);
    EXPECT_TRUE(writer.AddObject(1, *marker));
    DeleteLoadedObject(marker);
    EXPECT_TRUE(writer.Build(ObjectFileWriteOptions{}, objectFile));
    members = {{"pkg-test", objectFile, kPackEntryObjectFile}, {"pkg-test.resource", {1, 2, 3, 4}, 0}};
  }
  void TearDown() override {
    UninstallContentPackageFileServices();
    DestroyContentPackageRegistry();
    DestroyObjectFileRegistry();
    DestroyArchiveMountPoint();
    if (ownFileSystem) DestroyFileSystem();
    ObjectFileTest::TearDown();
    UndefineCoreClass(kClassIdContentPackage);
  }

  FilePackageLoadOperation* Load(const Bytes& pack, uint32_t crc) {
    std::string path = folder.Write("package" + std::to_string(++count) + ".pack", pack);
    FilePackageLoadOperation* operation = new FilePackageLoadOperation(path.c_str(), 0);
    operation->expectedCrc = crc;
    operation->checkCompatibility = 0;
    operation->RunSync();
    return operation;
  }
  void ExpectNothingLeft() {
    EXPECT_FALSE(registry->IsFileOpen(kFilePath));
    EXPECT_FALSE(GetArchiveMountPoint()->IsMountedInFileSystem());
  }

  TempFolder folder;
  ObjectFileRegistry* registry = nullptr;
  bool ownFileSystem = false;
  Bytes objectFile;
  std::vector<Member> members;
  int count = 0;
};

TEST_F(PackagePackTest, APackIsMountedItsFileRegisteredAndUnloadedAgain) {
  const Bytes data = pack_test::Concatenate(members);
  FilePackageLoadOperation* operation = Load(pack_test::BuildPack(members), Crc32(data.data(), data.size()));
  ASSERT_EQ(operation->GetErrorCode(), kPackageLoadNoError) << operation->GetErrorText().CStr();
  ContentPackage* package = operation->GetPackage();
  ASSERT_NE(package, nullptr);
  EXPECT_TRUE(registry->IsFileOpen(kFilePath));
  EXPECT_TRUE(GetArchiveMountPoint()->IsMountedInFileSystem());
  EXPECT_NE(GetPackFileServices().GetStoredType(kFilePath, 1), nullptr);
  operation->Release();
  UnloadContentPackage(package);
  ExpectNothingLeft();
}

// The services find a file object's class and location by its id without loading it, which the
// load ordering needs to put script assets first.
TEST_F(PackagePackTest, StoredTypesAndLocationsAreFoundById) {
  const Bytes data = pack_test::Concatenate(members);
  FilePackageLoadOperation* operation = Load(pack_test::BuildPack(members), Crc32(data.data(), data.size()));
  ASSERT_EQ(operation->GetErrorCode(), kPackageLoadNoError) << operation->GetErrorText().CStr();
  const GlobalObjectId id = GetPackFileServices().GetObjectId(kFilePath, 1);
  ASSERT_NE(id, 0);
  int32_t fileIndex = -2;
  int64_t localId = -2;
  ASSERT_TRUE(GetPackFileServices().GetObjectLocation(id, &fileIndex, &localId));
  EXPECT_EQ(fileIndex, registry->FileIndexForPath(CoreString(kFilePath), false));
  EXPECT_EQ(localId, 1);
  EXPECT_EQ(GetPackFileServices().GetStoredObjectType(id), GetPackFileServices().GetStoredType(kFilePath, 1));
  EXPECT_NE(GetPackFileServices().GetStoredObjectType(id), nullptr);
  EXPECT_FALSE(GetPackFileServices().GetObjectLocation(id + 1000, &fileIndex, &localId));
  EXPECT_EQ(fileIndex, -1);
  EXPECT_EQ(GetPackFileServices().GetStoredObjectType(id + 1000), nullptr);
  ContentPackage* package = operation->GetPackage();
  operation->Release();
  UnloadContentPackage(package);
}

TEST_F(PackagePackTest, ACrcOffByOneFailsAndLeavesNothing) {
  const Bytes data = pack_test::Concatenate(members);
  const uint32_t crc = Crc32(data.data(), data.size());
  ReportRecorder reports;
  FilePackageLoadOperation* operation = Load(pack_test::BuildPack(members), crc + 1);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadCrcMismatch);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08x", crc + 1);
  EXPECT_NE(std::string(operation->GetErrorText().CStr()).find(expected), std::string::npos);
  EXPECT_EQ(operation->GetPackageId(), 0);
  operation->Release();
  ExpectNothingLeft();
}

TEST_F(PackagePackTest, DamagedPacksFailWithAClearError) {
  const Bytes good = pack_test::BuildPack(members);
  struct Case {
    const char* name;
    Bytes pack;
    int32_t code;
  };
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
  Bytes garbage(good.size(), 0x5A);
  // The object file itself damaged: the pack is fine, registering its file fails.
  std::vector<Member> badObject = {{"pkg-test", Bytes(64, 0xEE), kPackEntryObjectFile}};
  std::vector<Case> cases = {{"truncated pack", truncated, kPackageLoadCannotOpen},
                             {"not a pack", garbage, kPackageLoadCannotOpen},
                             {"damaged object file", pack_test::BuildPack(badObject), kPackageLoadFileRejected}};
  // Every byte of the header region flipped in turn must fail cleanly or load.
  for (size_t at = 0; at < std::min<size_t>(good.size(), 96); at += 7) {
    Bytes flipped = good;
    flipped[at] ^= 0xFF;
    cases.push_back({"flipped byte", flipped, -1});
  }
  for (const Case& c : cases) {
    ReportRecorder reports;
    FilePackageLoadOperation* operation = Load(c.pack, 0);
    if (c.code >= 0) {
      EXPECT_EQ(operation->GetErrorCode(), c.code) << c.name;
      EXPECT_FALSE(operation->GetErrorText().Empty()) << c.name;
    }
    ContentPackage* package = operation->GetPackage();
    operation->Release();
    if (package != nullptr) {
      UnloadContentPackage(package);
    } else {
      EXPECT_NE(reports.Count(), 0u) << c.name;  // a failure is never silent
    }
    ExpectNothingLeft();
  }
}

// Bytes in memory always go through the stream writer, which stores them as an archive in a
// temporary folder under the per-user cache folder before the archive is opened.
TEST_F(PackagePackTest, AMemoryPackageIsStoredInTemporaryStorageFirst) {
  setenv("XDG_CACHE_HOME", folder.Path().c_str(), 1);
  pack_test::Layout layout;
  layout.kind = kCompressionLzma;
  const Bytes pack = pack_test::BuildPack(members, layout);
  const Bytes data = pack_test::Concatenate(members);
  for (uint32_t crc : {Crc32(data.data(), data.size()), 0u}) {
    MemoryPackageLoadOperation* operation = new MemoryPackageLoadOperation();
    operation->expectedCrc = crc;
    operation->checkCompatibility = 0;
    operation->RunSync(pack.data(), pack.size());
    ASSERT_EQ(operation->GetErrorCode(), kPackageLoadNoError) << operation->GetErrorText().CStr();
    ContentPackage* package = operation->GetPackage();
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(registry->IsFileOpen(kFilePath));
    const std::string storage = package->storagePath.CStr();
    EXPECT_EQ(storage.rfind(folder.Path() + "/game/packages/", 0), 0u) << storage;
    EXPECT_TRUE(IsFilePath(AppendPathName(package->storagePath, CoreString(kPackageArchiveFileName))));
    // The lock file guards the folder while it is written and goes with the operation.
    EXPECT_TRUE(PathExists(AppendPathName(package->storagePath, CoreString(kStorageLockFileName))));
    operation->Release();
    EXPECT_FALSE(PathExists(AppendPathName(package->storagePath, CoreString(kStorageLockFileName))));
    UnloadContentPackage(package);
    ExpectNothingLeft();
    EXPECT_FALSE(PathExists(CoreString(storage.c_str())));  // the temporary storage is removed
  }
  // Data that does not match fails before anything is registered.
  MemoryPackageLoadOperation* operation = new MemoryPackageLoadOperation();
  operation->expectedCrc = 1;
  operation->RunSync(pack.data(), pack.size());
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadCrcMismatch);
  operation->Release();
  ExpectNothingLeft();
  unsetenv("XDG_CACHE_HOME");
}

// A download is stored into its cache entry; a later load of the same address and key opens the
// entry without receiving data.
TEST_F(PackagePackTest, ADownloadIsCachedAndLaterOpenedFromTheCache) {
  const std::string root = folder.Path() + "/cache";
  SetContentCacheRoot(CoreString(root.c_str()));
  FindContentCache()->Initialize();
  pack_test::Layout layout;
  layout.kind = kCompressionLzma;
  const Bytes pack = pack_test::BuildPack(members, layout);
  Hash128 key;
  key.bytes[3] = 7;
  const CoreString url("https://example.invalid/packages/main");
  StreamedPackageLoadOperation* download = new StreamedPackageLoadOperation(url);
  download->checkCompatibility = 0;
  download->cacheEntryPath = GetPackFileServices().MakeCacheEntryPath(url, key);
  for (size_t at = 0; at < pack.size(); at += 1000) {
    ASSERT_TRUE(download->AppendData(pack.data() + at, std::min<size_t>(1000, pack.size() - at)));
  }
  ASSERT_TRUE(download->FinishData()) << download->GetErrorText().CStr();
  download->ExecuteAndRelease();
  ContentPackage* package = download->GetPackage();
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->storedInCache, 1);
  const std::string entry = package->storagePath.CStr();
  EXPECT_EQ(entry.rfind(FindContentCache()->store->GetFolder().CStr(), 0), 0u) << entry;
  // The entry is locked while its package is loaded, so that eviction passes it by.
  EXPECT_TRUE(FindContentCache()->store->IsEntryLocked(package->storagePath));
  EXPECT_TRUE(FindContentCache()->store->HasEntry(package->storagePath));
  download->Release();
  UnloadContentPackage(package);
  ExpectNothingLeft();
  EXPECT_TRUE(PathExists(CoreString(entry.c_str())));  // the entry stays for later loads
  EXPECT_FALSE(FindContentCache()->store->IsEntryLocked(CoreString(entry.c_str())));

  StreamedPackageLoadOperation* cached = new StreamedPackageLoadOperation(url);
  cached->checkCompatibility = 0;
  cached->cacheEntryPath = GetPackFileServices().MakeCacheEntryPath(url, key);
  ASSERT_TRUE(cached->TryLoadFromCache());
  cached->ExecuteAndRelease();
  package = cached->GetPackage();
  ASSERT_NE(package, nullptr);
  EXPECT_STREQ(package->storagePath.CStr(), entry.c_str());
  cached->Release();
  UnloadContentPackage(package);

  // Another key has no entry: the caller downloads.
  Hash128 otherKey;
  StreamedPackageLoadOperation* missing = new StreamedPackageLoadOperation(url);
  missing->cacheEntryPath = GetPackFileServices().MakeCacheEntryPath(url, otherKey);
  EXPECT_FALSE(missing->TryLoadFromCache());
  missing->Release();
  missing->Release();
  FindContentCache()->Shutdown();
  SetContentCacheRoot(CoreString());
}

// The asynchronous form: the open runs as a background job, the integration on the queue's worker.
TEST_F(PackagePackTest, AnAsynchronousFileLoadFinishesThroughTheQueues) {
  const std::string path = folder.Write("async.pack", pack_test::BuildPack(members));
  FilePackageLoadOperation* operation = new FilePackageLoadOperation(path.c_str(), 0);
  operation->checkCompatibility = 0;
  operation->StartAsync();
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  // Done in a few milliseconds; the limit only has to outlast a loaded machine.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!operation->IsDone() && std::chrono::steady_clock::now() < limit) {
    queue->Update(0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(operation->IsDone());
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadNoError);
  ContentPackage* package = operation->GetPackage();
  ASSERT_NE(package, nullptr);
  EXPECT_TRUE(registry->IsFileOpen(kFilePath));
  operation->Release();
  UnloadContentPackage(package);
  ExpectNothingLeft();
  DestroyBackgroundOperationQueue();
  DestroyBackgroundJobQueue();
}

}  // namespace
