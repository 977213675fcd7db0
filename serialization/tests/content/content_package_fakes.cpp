/*
 * Brings the object system up and down around each content package test and builds packages
 * directly in memory. SetUp starts the object system with the two test asset types, then creates
 * the file system and package registry and plugs in the fixture's fakes. TearDown first finishes
 * background work and destroys the objects still alive, and only then unplugs the fakes and stops
 * the systems. The services are given pointers to fixture members, so they must be cleared before
 * the fixture is destroyed.
 */
#include "serialization/tests/content/content_package_fakes.h"

#include <algorithm>

#include "foundation/files/file_system.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"

TypeInfo PackageTestAsset::typeInfo;
TypeInfo PackageDerivedAsset::typeInfo;

void ContentPackageTest::SetUp() {
  // The counter is static and would otherwise carry over from the previous test.
  FakeArchive::destroyed = 0;
  DefineContentPackageClass();
  // The base asset is registered before the derived one, which names the base's typeInfo as its
  // parent.
  ASSERT_TRUE(StartObjectSystem([] {
    RegisterType(MakeTypeRegistration<PackageTestAsset>(kPackageTestAssetClassId, "PackageTestAsset",
                                                        &AssetObject::typeInfo, &PackageTestAsset::typeInfo));
    RegisterType(MakeTypeRegistration<PackageDerivedAsset>(kPackageDerivedAssetClassId, "PackageDerivedAsset",
                                                           &PackageTestAsset::typeInfo, &PackageDerivedAsset::typeInfo));
  }));
  CreateFileSystem();
  CreateContentPackageRegistry();
  SetContentPackageFileServices(&files);
  SetContentPackageManagedServices(&managed);
  SetObjectFileRegistryInterface(&objectFiles);
}

void ContentPackageTest::TearDown() {
  // Queued operations may still use packages and assets, so they finish before any object is
  // collected or destroyed.
  if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) queue->Drain();
  std::vector<Object*> live;
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagDefault;
  CollectObjectsOfClass(Object::GetRootTypeInfo(), objects, 0);
  for (Object* object : objects) live.push_back(object);
  objects.FreeStorage();
  // Sorting brings equal pointers together for unique to drop, so an object collected twice is
  // destroyed once.
  std::sort(live.begin(), live.end());
  live.erase(std::unique(live.begin(), live.end()), live.end());
  for (Object* object : live) {
    // A package a test did not unload leaves the registry and loses its archive before it is
    // destroyed, so neither outlives it.
    if (IsA(object, &ContentPackage::typeInfo)) {
      ContentPackage* package = static_cast<ContentPackage*>(object);
      GetContentPackageRegistry()->UnregisterPackage(package);
      delete package->archive;
      package->archive = nullptr;
    }
    DestroyObjectNow(object);
  }
  DestroyBackgroundOperationQueue();
  SetObjectFileRegistryInterface(nullptr);
  SetContentPackageManagedServices(nullptr);
  SetContentPackageFileServices(nullptr);
  DestroyContentPackageRegistry();
  DestroyFileSystem();
  StopObjectSystem();
  UndefineCoreClass(kClassIdContentPackage);
}

// The fields are filled by hand after creation, so RebuildIndices has to come last, once the
// entries and references are in place. Nothing here calls RegisterPackage; a test that relies on
// it makes that call itself.
ContentPackage* ContentPackageTest::NewPackage(const char* name,
                                               const std::vector<std::pair<const char*, ContentEntry>>& entries,
                                               const std::vector<GlobalObjectId>& references,
                                               const std::vector<const char*>& dependencies, bool scenes) {
  Object* object = CreateObjectOfType(&ContentPackage::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  EXPECT_NE(object, nullptr);
  ContentPackage* package = static_cast<ContentPackage*>(object);
  package->SetName(name);
  package->packageName.AssignText(name, kMemoryTagDefault);
  package->noAssetLoading = scenes ? 1 : 0;
  for (const auto& entry : entries) package->entries.Insert(entry.first, entry.second);
  for (GlobalObjectId id : references) package->references.PushBack(id);
  for (const char* dependency : dependencies) {
    SharedString text;
    text.AssignText(dependency, kMemoryTagDefault);
    package->dependencyNames.PushBack(text);
    text.Release();
  }
  package->RebuildIndices();
  return package;
}

void ContentPackageTest::Destroy(Object* object) { DestroyObjectNow(object); }
