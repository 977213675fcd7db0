#include <gtest/gtest.h>

#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/tests/test_classes.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_path_lookup.h"

namespace {

int gHeard = 0;

// A component whose class callback registers its handler, as the classes of later subsystems do.
class CallbackRegisteredListener : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static void InitializeClass() {
    GetMessageRegistry().RegisterHandler(&typeInfo, LayerOrTagChangedMessage,
                                         [](Object*, int32_t, const MessagePayload&) { ++gHeard; }, nullptr);
  }
  static TypeInfo typeInfo;
};
TypeInfo CallbackRegisteredListener::typeInfo;

void RegisterListener() {
  TypeRegistration registration = MakeTypeRegistration<CallbackRegisteredListener>(
      361, "CallbackRegisteredListener", &Component::typeInfo, &CallbackRegisteredListener::typeInfo);
  registration.initializeClass = &CallbackRegisteredListener::InitializeClass;
  RegisterType(registration);
}

template <typename T>
T* Create() {
  return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
}

// The whole start-up: the class callbacks run (the active lists exist, so the scene-root search
// works) and the matrix is built after them (a handler a callback registered is reached).
TEST(ObjectSystemLifecycle, StartUpRunsEveryStepInOrderAndShutdownUndoesThem) {
  ASSERT_TRUE(StartObjectSystem(&RegisterListener));
  ASSERT_NE(GetActiveEntityLists(), nullptr);
  EXPECT_TRUE(GetTypeRegistry()->IsFinalized());

  Entity* entity = Create<Entity>();
  entity->ResetToDefaults();
  entity->SetName("World");
  TransformComponent* transform = Create<TransformComponent>();
  transform->ResetToDefaults();
  entity->AddComponentInternal(transform);
  CallbackRegisteredListener* listener = Create<CallbackRegisteredListener>();
  entity->AddComponentInternal(listener);
  entity->SetActive(true);
  EXPECT_EQ(FindTransformFromSceneRoots("/World"), transform);
  gHeard = 0;
  SendMessageToEntity(entity, LayerOrTagChangedMessage, kEmptyMessagePayload);
  EXPECT_EQ(gHeard, 1);

  entity->SetActive(false);
  DestroyObjectNow(listener);
  DestroyObjectNow(transform);
  DestroyObjectNow(entity);
  StopObjectSystem();
  EXPECT_EQ(GetActiveEntityLists(), nullptr);
  EXPECT_EQ(GetTypeRegistry(), nullptr);
  EXPECT_EQ(GetMessageRegistry().GetMessageCount(), 0u);
}

// A class registered by one start and left out by the next matches nothing in the second: no class
// of the new tree is taken for one of its subclasses, and no object for one of its instances.
TEST(ObjectSystemLifecycle, AClassLeftOutOfTheNextStartMatchesNothingThere) {
  ASSERT_TRUE(StartObjectSystem(&RegisterListener));
  const int32_t listenerIndex = CallbackRegisteredListener::typeInfo.firstTreeIndex;
  ASSERT_GE(listenerIndex, 0);
  StopObjectSystem();

  ASSERT_TRUE(StartObjectSystem(nullptr));
  DynamicArray<TypeInfo*> derived{nullptr, kTestObjectTag, 0, 0};
  TypeInfo::FindAllDerivedTypes(&CallbackRegisteredListener::typeInfo, derived, 0);
  for (TypeInfo* type : derived) ADD_FAILURE() << "taken for a subclass: " << type->className;
  derived.FreeStorage();
  // The class that now holds the left-out class's place in the tree, and two common ones.
  std::vector<Object*> made{Create<Entity>(), Create<TransformComponent>()};
  TypeInfo* successor = GetTypeOfTreeIndex(static_cast<uint32_t>(listenerIndex));
  ASSERT_NE(successor, nullptr);
  if (successor->createFunction != nullptr && successor->isAbstract == 0) {
    made.push_back(CreateObjectOfType(successor, 0, kTestObjectTag, kCreateRegisterLocked));
  }
  for (Object* object : made) {
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(IsA(object, &CallbackRegisteredListener::typeInfo)) << GetTypeInfoOfObject(object)->className;
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyObjectNow(*it);
  StopObjectSystem();
}

}  // namespace
