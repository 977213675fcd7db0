// The content package bindings called from C#: names folded in A to Z only, and a package of scenes
// that refuses object loads by name before it reads the name.
#include <gtest/gtest.h>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "serialization/content/content_package.h"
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

TEST_F(ObjectPackBindings, APackageOfScenesRefusesObjectLoads) {
  package->noAssetLoading = 1;
  EXPECT_TRUE(RunManaged("ObjectPackTests:APackageOfScenesRefusesObjectLoads", {GetOrCreateScriptObject(package)}));
}

}  // namespace
