#include <gtest/gtest.h>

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

}  // namespace
