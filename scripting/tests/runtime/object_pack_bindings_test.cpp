// The content package bindings called from C#: names folded in A to Z only, a package of scenes
// that refuses object loads by name before it reads the name, and a manifest whose packages depend on
// each other in a cycle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_manifest.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class ObjectPackBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineContentPackageClass());
    BindingTest::SetUp();
    package = static_cast<ContentPackage*>(
        CreateObjectOfType(&ContentPackage::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(package->byNameIndex.Insert("apple", ContentEntry{}));
    ASSERT_TRUE(package->byNameIndex.Insert("\xC3\xA9", ContentEntry{}));
  }
  void TearDown() override {
    DestroyObjectNow(package);
    BindingTest::TearDown();
    UndefineCoreClass(kClassIdContentPackage);
  }
  ContentPackage* package = nullptr;
};

TEST_F(ObjectPackBindings, NamesFoldOnlyAToZ) {
  EXPECT_TRUE(RunManaged("ObjectPackTests:NamesFoldOnlyAToZ", {GetOrCreateScriptObject(package)}));
}

// A file that is no package, bytes that are none and a negative offset: every load, on the calling
// thread or through a request, ends without a package and with the reason reported.
TEST_F(ObjectPackBindings, LoadsOfWhatIsNoPackageGiveNoPackage) {
  char pattern[] = "/tmp/object-pack-bindings-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string path = folder + "/not-a-package.bin";
  {
    std::ofstream file(path, std::ios::binary);
    file << "these bytes hold no package at all";
  }
  EXPECT_TRUE(RunManaged("ObjectPackTests:LoadsOfWhatIsNoPackageGiveNoPackage",
                         {NewManagedStringFromCString(path.c_str())}));
  std::remove(path.c_str());
  rmdir(folder.c_str());
  // The waits started the queue's worker, which stays attached to the script domain: the next
  // test's reload of the domain would wait for it.
  DestroyBackgroundOperationQueue();
}

// The package's reference list names a second object in memory: unloading with destroyObjects
// destroys it with the package, without it only the package goes.
TEST_F(ObjectPackBindings, UnloadingDestroysThePackageAndWhenAskedItsObjects) {
  for (bool destroyObjects : {false, true}) {
    Object* held = CreateObjectOfType(&ContentPackage::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
    ASSERT_NE(held, nullptr);
    const GlobalObjectId heldId = held->GetObjectId();
    const GlobalObjectId packageId = package->GetObjectId();
    package->references.PushBack(heldId);
    EXPECT_TRUE(RunManaged(destroyObjects ? "ObjectPackTests:UnloadWithItsObjects" : "ObjectPackTests:UnloadAlone",
                           {GetOrCreateScriptObject(package)}));
    EXPECT_EQ(FindRegisteredObjectById(packageId), nullptr);
    EXPECT_EQ(FindRegisteredObjectById(heldId) == nullptr, destroyObjects);
    if (!destroyObjects) DestroyObjectNow(held);
    package = static_cast<ContentPackage*>(
        CreateObjectOfType(&ContentPackage::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(package, nullptr);
  }
}

TEST_F(ObjectPackBindings, APackageOfScenesRefusesObjectLoads) {
  package->noAssetLoading = 1;
  EXPECT_TRUE(RunManaged("ObjectPackTests:APackageOfScenesRefusesObjectLoads", {GetOrCreateScriptObject(package)}));
}

// Packages "a" -> "b" -> "c" -> "a" and "c" -> "b" (a cycle), "d" alone; "d" and "b" listed
// separately; the hash of index i holds bytes 16 i to 16 i + 15.
class ObjectPackManifestBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineContentPackageManifestClass());
    BindingTest::SetUp();
    manifest = static_cast<ContentPackageManifest*>(
        CreateObjectOfType(&ContentPackageManifest::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(manifest, nullptr);
    const struct {
      int32_t index;
      const char* name;
      std::vector<int32_t> dependencies;
    } packages[] = {{1, "a", {2}}, {2, "b", {3}}, {3, "c", {1, 2}}, {4, "d", {}}};
    for (const auto& package : packages) {
      manifest->FindOrAddPackageName(package.index)->AssignText(package.name, kMemoryTagString);
      ManifestPackageInfo* info = manifest->FindOrAddPackageInfo(package.index);
      ASSERT_NE(info, nullptr);
      for (int i = 0; i < 16; ++i) info->hash.bytes[i] = static_cast<uint8_t>(16 * package.index + i);
      for (int32_t dependency : package.dependencies) info->dependencies.PushBack(dependency);
    }
    manifest->flaggedPackages.PushBack(4);
    manifest->flaggedPackages.PushBack(2);
  }
  void TearDown() override {
    DestroyObjectNow(manifest);
    BindingTest::TearDown();
    UndefineCoreClass(kClassIdContentPackageManifest);
  }
  ContentPackageManifest* manifest = nullptr;
};

TEST_F(ObjectPackManifestBindings, DependenciesOverACycleListEachPackageOnce) {
  EXPECT_TRUE(RunManaged("ObjectPackTests:DependenciesOverACycleListEachPackageOnce",
                         {GetOrCreateScriptObject(manifest)}));
}

TEST_F(ObjectPackManifestBindings, HashesAndNamesComeSortedAndAMissingPackageWarns) {
  EXPECT_TRUE(RunManaged("ObjectPackTests:HashesAndNamesComeSortedAndAMissingPackageWarns",
                         {GetOrCreateScriptObject(manifest)}));
}

}  // namespace
