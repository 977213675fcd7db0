// A background load of many file objects while the main thread resolves their ids: every object
// becomes live exactly once, with its data, whichever thread finished it.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "foundation/threads/thread.h"
#include "objects/core/object_table.h"

namespace {

// Ten files of a thousand objects, loaded one after the other by the background thread.
constexpr int kFiles = 10;
constexpr int kPerFile = 1000;

class ObjectLoadingStress : public ObjectFileTest {};

struct Loader {
  ObjectFileRegistry* registry;
  std::vector<std::string> paths;
  std::atomic<int> filesDone{0};
  std::atomic<int> failures{0};
};

uint32_t LoadInBackground(void* data) {
  Loader* loader = static_cast<Loader*>(data);
  for (const std::string& path : loader->paths) {
    if (loader->registry->LoadFileAndIntegrate(CoreString(path.c_str())) != 0) loader->failures.fetch_add(1);
    loader->filesDone.fetch_add(1);
  }
  return 0;
}

int32_t ValueOf(int file, int local) { return file * 100000 + local; }

TEST_F(ObjectLoadingStress, BackgroundFileLoadsWhileTheMainThreadResolvesIds) {
  TempFolder folder;
  ObjectFileRegistry* registry = CreateObjectFileRegistry();
  Loader loader;
  loader.registry = registry;
  std::vector<std::vector<GlobalObjectId>> ids(kFiles);
  for (int f = 0; f < kFiles; ++f) {
    ObjectFileWriter writer;
    for (int i = 1; i <= kPerFile; ++i) {
      auto* linker = static_cast<Linker*>(CreateObjectInstance<Linker>(kMemoryTagDefault, 0));
      linker->value = ValueOf(f, i);
      ASSERT_TRUE(writer.AddObject(i, *linker));
      DeleteLoadedObject(linker);
    }
    loader.paths.push_back(folder.Path() + "/part" + std::to_string(f) + ".objects");
    ASSERT_TRUE(writer.WriteToPath(CoreString(loader.paths.back().c_str()), {}));
    for (int i = 1; i <= kPerFile; ++i) ids[f].push_back(registry->ObjectIdForPath(CoreString(loader.paths[f].c_str()), i));
  }

  Thread thread;
  ASSERT_TRUE(thread.Run(&LoadInBackground, &loader));
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pickFile(0, kFiles - 1);
  std::uniform_int_distribution<int> pickLocal(1, kPerFile);
  int wrong = 0;
  int resolved = 0;
  int quick = 0;
  while (loader.filesDone.load() < kFiles) {
    const int f = pickFile(random);
    const int local = pickLocal(random);
    GlobalObjectId id = ids[f][static_cast<size_t>(local - 1)];
    Object* object = nullptr;
    if (f < loader.filesDone.load()) {
      // Its file is loaded: resolving finds it in the table while the loader inserts others.
      object = ResolveObjectReference(&id);
    } else if ((object = FindRegisteredObjectById(id)) == nullptr && registry->PendingObjectIfRead(id) != nullptr) {
      // Read but not integrated: the quick path makes it live on this thread.
      object = registry->LoadObjectById(id);
      if (object != nullptr) ++quick;
    }
    if (object != nullptr) {
      ++resolved;
      if (object->GetObjectId() != id || static_cast<Linker*>(object)->value != ValueOf(f, local)) ++wrong;
    }
  }
  thread.Join();
  EXPECT_EQ(loader.failures.load(), 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(registry->GetPendingCount(), 0u);
  for (int f = 0; f < kFiles; ++f) {
    for (int i = 1; i <= kPerFile; ++i) {
      auto* linker = static_cast<Linker*>(FindRegisteredObjectById(ids[f][static_cast<size_t>(i - 1)]));
      ASSERT_NE(linker, nullptr) << f << " " << i;
      EXPECT_EQ(linker->value, ValueOf(f, i));
      EXPECT_EQ(linker->finishCount, 1) << f << " " << i;
    }
  }
  RecordProperty("resolvedDuringLoad", resolved);
  RecordProperty("quickPathDuringLoad", quick);

  DestroyEveryObject();
  DestroyObjectFileRegistry();
}

}  // namespace
