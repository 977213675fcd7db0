// A scene made by the content tool, loaded through the object model's interface to the real
// object-file registry: its Entities and transforms are live afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files/objectfiles/object_file_registry.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

class SceneFileLoadingTest : public ObjectFileTest {
 protected:
  void SetUp() override {
    ObjectFileTest::SetUp();
    registry = CreateObjectFileRegistry();
  }
  void TearDown() override {
    DynamicArray<Object*> left;
    left.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&TransformComponent::typeInfo, left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.size = 0;
    CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    DestroyObjectFileRegistry();
    ObjectFileTest::TearDown();
  }
  std::string MakeScene(int entities, const std::string& extra = "") {
    const std::string path = folder.Path() + "/scene.objects";
    const std::string command = std::string(MAKE_SCENE_PROGRAM) + " --out " + path + " --entities " +
                                std::to_string(entities) + " " + extra + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  TempFolder folder;
  ObjectFileRegistry* registry = nullptr;
};

TEST_F(SceneFileLoadingTest, EntitiesAndTransformsOfAToolSceneAreLiveAfterTheLoad) {
  for (const char* variant : {"", "--big-endian"}) {
    SCOPED_TRACE(variant);
    constexpr int kEntities = 12;
    const std::string path = MakeScene(kEntities, variant);
    ObjectFileRegistryInterface& files = GetObjectFileRegistryInterface();
    ASSERT_EQ(&files, registry);
    ASSERT_EQ(files.LoadFileByPath(path.c_str()), 0);
    EXPECT_EQ(registry->GetPendingCount(), 0u);
    for (int e = 0; e < kEntities; ++e) {
      const GlobalObjectId entityId = files.GetIdOfFileObject(path.c_str(), 2 * e + 1);
      const GlobalObjectId transformId = files.GetIdOfFileObject(path.c_str(), 2 * e + 2);
      Object* entity = FindRegisteredObjectById(entityId);
      Object* transform = FindRegisteredObjectById(transformId);
      ASSERT_NE(entity, nullptr) << e;
      ASSERT_NE(transform, nullptr) << e;
      ASSERT_TRUE(IsA(entity, &Entity::typeInfo));
      ASSERT_TRUE(IsA(transform, &TransformComponent::typeInfo));
      EXPECT_EQ(std::string(entity->GetName()), "Entity " + std::to_string(e));
      EXPECT_EQ(static_cast<Entity*>(entity)->GetLayer(), e % 8);
      EXPECT_TRUE(entity->HasFileIdentity());
      // The stored references are linked: the Entity owns its transform, every fourth transform is
      // the child of the one before it, and world positions follow the hierarchy.
      Entity* owner = static_cast<Entity*>(entity);
      auto* pose = static_cast<TransformComponent*>(transform);
      ASSERT_EQ(owner->GetComponentCount(), 1u);
      EXPECT_EQ(owner->GetComponentAt(0), pose);
      EXPECT_EQ(pose->GetOwner(), owner);
      const Float3 local = {static_cast<float>(e), 0.5f * static_cast<float>(e % 10), -static_cast<float>(e % 7)};
      Float3 expected = local;
      if (e % 4 == 3) {
        auto* parent = static_cast<TransformComponent*>(
            FindRegisteredObjectById(files.GetIdOfFileObject(path.c_str(), 2 * e)));
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(pose->GetParent(), parent);
        const Float3 parentLocal = {static_cast<float>(e - 1), 0.5f * static_cast<float>((e - 1) % 10),
                                    -static_cast<float>((e - 1) % 7)};
        expected = {local.x + parentLocal.x, local.y + parentLocal.y, local.z + parentLocal.z};
      } else {
        EXPECT_EQ(pose->GetParent(), nullptr);
      }
      const Float3 world = pose->GetWorldPosition();
      EXPECT_FLOAT_EQ(world.x, expected.x) << e;
      EXPECT_FLOAT_EQ(world.y, expected.y) << e;
      EXPECT_FLOAT_EQ(world.z, expected.z) << e;
    }
    // A second load finds everything live and adds nothing.
    const uint32_t count = GetRegisteredObjectCount();
    ASSERT_EQ(files.LoadFileByPath(path.c_str()), 0);
    EXPECT_EQ(GetRegisteredObjectCount(), count);
    TearDown();
    SetUp();
  }
}

}  // namespace
