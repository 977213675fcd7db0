// Test helper: the object system, the file-system front end with the in-memory store, the object
// file registry, the package registry and the pack file services, the archive-load list and a
// content cache rooted in a temporary folder (not initialised until a test asks), and a sample pack:
// a content package object and two markers in one object file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/content/streamed_archive_load.h"
#include "files/archives/archive_mount_point.h"
#include "files/archives/package_archive_services.h"
#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "files/memory/memory_file_store.h"
#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"

class ContentFixture : public ObjectFileTest {
 protected:
  static constexpr const char* kMemberPath = "archive:/sample";

  void SetUp() override {
    DefineContentPackageClass();
    ObjectFileTest::SetUp();
    SetMemoryFileHandlerFactory(&CreateMemoryFileStore);
    SetMemoryFileRoot(CoreString(kMemoryFileRootText));
    CreateFileSystem();
    registry = CreateObjectFileRegistry();
    CreateContentPackageRegistry();
    InstallContentPackageFileServices();
    CreateStreamedArchiveLoadList();
    setenv("XDG_CACHE_HOME", folder.Path().c_str(), 1);
    cacheRoot = folder.Path() + "/cache";
    SetContentCacheRoot(CoreString(cacheRoot.c_str()));

    ObjectFileWriter writer;
    Object* package = ContentPackage::Create(kMemoryTagPackageObject, kCreateRegisterLocked);
    static_cast<ContentPackage*>(package)->ResetToDefaults();
    static_cast<ContentPackage*>(package)->compatibility = 1;
    EXPECT_TRUE(writer.AddObject(1, *package));
    DeleteLoadedObject(package);
    for (int64_t id : {2, 3}) {
      Marker* marker = NewMarker(static_cast<int32_t>(id));
      EXPECT_TRUE(writer.AddObject(id, *marker));
      DeleteLoadedObject(marker);
    }
    pack_test::Bytes objectFile;
    EXPECT_TRUE(writer.Build(ObjectFileWriteOptions{}, objectFile));
    std::vector<pack_test::Member> members = {{"sample", objectFile, kPackEntryObjectFile}};
    pack_test::Layout layout;
    layout.kind = kCompressionLzma;
    pack = pack_test::BuildPack(members, layout);  // one stream: loads go through storage
  }
  void TearDown() override {
    DestroyStreamedArchiveLoadList();
    FindContentCache()->Shutdown();
    SetContentCacheRoot(CoreString());
    if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) queue->Drain();
    DestroyBackgroundOperationQueue();
    DestroyBackgroundJobQueue();
    UninstallContentPackageFileServices();
    DestroyContentPackageRegistry();
    DestroyObjectFileRegistry();
    DestroyArchiveMountPoint();
    DestroyFileSystem();
    SetMemoryFileHandlerFactory(nullptr);
    SetMemoryFileRoot(CoreString());
    unsetenv("XDG_CACHE_HOME");
    ObjectFileTest::TearDown();
    UndefineCoreClass(kClassIdContentPackage);
  }

  // One frame of what the loads need: the prune hook and the main thread's share of the queue.
  static void Pump() {
    PruneFinishedStreamedArchiveLoads();
    if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) queue->Update(0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Pumps until the condition holds; the limit only has to outlast a loaded machine.
  template <class Condition>
  static bool PumpUntil(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      Pump();
    }
    return true;
  }
  void InitializeCache() {
    ContentCache* cache = FindContentCache();
    cache->Initialize();
    ASSERT_TRUE(PumpUntil([cache] { return cache->IsReady(); }));
  }
  std::string WritePack(const std::string& name) { return folder.Write(name, pack); }
  Object* MarkerOf(int64_t localId) {
    GlobalObjectId id = registry->ObjectIdForPath(CoreString(kMemberPath), localId);
    return ResolveObjectReference(&id);
  }

  TempFolder folder;
  std::string cacheRoot;
  ObjectFileRegistry* registry = nullptr;
  pack_test::Bytes pack;
};
