#include "objects/core/load_activation_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/tests/test_classes.h"

namespace {

std::vector<std::string> gFinished;

// Stands for an object of any class: its class is the TypeInfo it is given.
class Recorder : public Object {
 public:
  Recorder(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return type; }
  void CompleteSetup(int32_t mode) override {
    gFinished.push_back(label + " " + std::to_string(mode));
    restrictionSeen = GetObjectDestroyRestriction();
    contextSeen = GetManagedCallContext();
    if (destroyOnSetup != nullptr) DestroyObjectNow(destroyOnSetup);
  }

  TypeInfo* type = nullptr;
  std::string label;
  uint32_t restrictionSeen = 0;
  void* contextSeen = nullptr;
  Object* destroyOnSetup = nullptr;
};

// A class that keeps Object's CompleteSetup, and one that inherits an override without its own.
class KeepsSetup : public Object {
 public:
  KeepsSetup(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
};
class InheritsOverride : public Recorder {
 public:
  InheritsOverride(MemoryTag memoryTag, int32_t creationMode) : Recorder(memoryTag, creationMode) {}
};
static_assert(KeepsObjectCompleteSetup<KeepsSetup>());
static_assert(!KeepsObjectCompleteSetup<Recorder>());
static_assert(!KeepsObjectCompleteSetup<InheritsOverride>());

// Module classes the bucket rules name, and a few without rules of their own.
TypeInfo gTerrain{}, gUiRoot{}, gRigidBody{}, gRigidBody2D{}, gCollider2D{}, gEdgeCollider2D{}, gController{},
    gPlainComponent{}, gSpecialTransform{}, gTableManaged{};

class RuntimeWithTables : public ScriptRuntimeInterface {
 public:
  int32_t GetActivationBucket(const TypeInfo* type) override {
    return type == &gTableManaged ? 0 : kNoActivationBucket;
  }
  int32_t GetScriptExecutionOrder(GlobalObjectId id, const TypeInfo*) override {
    auto found = order.find(id);
    return found != order.end() ? found->second : 0;
  }
  std::map<GlobalObjectId, int32_t> order;
};

class LoadActivationQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFinished.clear();
    ASSERT_TRUE(StartObjectSystem([] {
      TypeInfo* component = GetCoreClassTypeInfo(kClassIdComponent);
      TypeInfo* asset = GetCoreClassTypeInfo(kClassIdAssetObject);
      RegisterType(MakeTypeRegistration<Recorder>(kClassIdTerrainAsset, "TerrainAsset", asset, &gTerrain));
      RegisterType(MakeTypeRegistration<Recorder>(kClassIdUiRoot, "UiRoot", component, &gUiRoot));
      RegisterType(MakeTypeRegistration<Recorder>(kClassIdRigidBody, "RigidBody", component, &gRigidBody));
      RegisterType(MakeTypeRegistration<Recorder>(kClassIdRigidBody2D, "RigidBody2D", component, &gRigidBody2D));
      RegisterType(MakeTypeRegistration<Recorder>(kClassIdCollisionComponent2D, "Collider2D", component, &gCollider2D));
      RegisterType(MakeTypeRegistration<Recorder>(360, "EdgeCollider2D", &gCollider2D, &gEdgeCollider2D));
      RegisterType(MakeTypeRegistration<Recorder>(kClassIdControllerAnimationComponent, "ControllerAnimationComponent", component,
                                                  &gController));
      RegisterType(MakeTypeRegistration<Recorder>(361, "PlainComponent", component, &gPlainComponent));
      RegisterType(MakeTypeRegistration<Recorder>(362, "SpecialTransform",
                                                  GetCoreClassTypeInfo(kClassIdTransformComponent),
                                                  &gSpecialTransform));
      RegisterType(MakeTypeRegistration<Recorder>(363, "TableManaged", component, &gTableManaged));
    }));
    SetScriptRuntimeInterface(&runtime);
  }
  void TearDown() override {
    SetScriptRuntimeInterface(nullptr);
    DynamicArray<Object*> left;
    left.tag = kTestObjectTag;
    CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    StopObjectSystem();
  }

  // An unregistered object of the class with a run-time id.
  Recorder* Make(TypeInfo* type, const std::string& label) {
    auto* object = static_cast<Recorder*>(CreateObjectInstance<Recorder>(kTestObjectTag, 1));
    object->type = type;
    object->label = label;
    object->SetClassTreeIndex(static_cast<uint32_t>(type->firstTreeIndex));
    object->SetObjectId(NextRunTimeObjectId());
    return object;
  }
  static TypeInfo* Core(ClassId id) { return GetCoreClassTypeInfo(id); }

  RuntimeWithTables runtime;
};

TEST_F(LoadActivationQueueTest, BucketRules) {
  struct Case {
    TypeInfo* type;
    int32_t bucket;
  };
  const Case cases[] = {
      {Core(kClassIdGlobalManager), 0},  {Core(kClassIdEntity), 1},   {Core(kClassIdTransformComponent), 2},
      {&gSpecialTransform, 2},           {Core(kClassIdTexture), 3},  {Core(kClassIdShader), 4},
      {Core(kClassIdMaterial), 5},       {&gTerrain, 6},              {Core(kClassIdAssetObject), 7},
      {&gUiRoot, 8},                     {&gRigidBody, 9},            {&gRigidBody2D, 9},
      {&gCollider2D, 10},                {&gEdgeCollider2D, 10},      {&gPlainComponent, 11},
      {Core(kClassIdComponent), 11},     {&gController, 12},            {Core(kClassIdScriptComponentClass), 13},
      {&gTableManaged, 0},  // the runtime's table wins over the Component rule
  };
  for (const Case& c : cases) EXPECT_EQ(LoadActivationBucketOf(c.type), c.bucket) << c.type->className;
}

TEST_F(LoadActivationQueueTest, LoadedObjectsFinishInClassOrderThenById) {
  const std::pair<TypeInfo*, const char*> classes[] = {
      {Core(kClassIdScriptComponentClass), "script"}, {&gController, "controller"},
      {&gPlainComponent, "component"},                {&gCollider2D, "collider2d"},
      {&gRigidBody, "rigidbody"},                     {&gUiRoot, "uiroot"},
      {Core(kClassIdAssetObject), "other"},           {&gTerrain, "terrain"},
      {Core(kClassIdMaterial), "material"},           {Core(kClassIdShader), "shader"},
      {Core(kClassIdTexture), "texture"},             {Core(kClassIdTransformComponent), "transform"},
      {Core(kClassIdEntity), "entity"},               {Core(kClassIdGlobalManager), "manager"},
  };
  LoadActivationQueue queue(kTestObjectTag);
  Recorder* entity = nullptr;
  // Added in reverse class order; run-time ids fall, so a second Entity added later has a lower id.
  for (const auto& [type, label] : classes) {
    Recorder* object = Make(type, label);
    if (type == Core(kClassIdEntity)) entity = object;
    ASSERT_TRUE(queue.Add(object));
  }
  Recorder* laterEntity = Make(Core(kClassIdEntity), "entity2");
  ASSERT_TRUE(queue.Add(laterEntity));
  queue.RegisterAll();
  EXPECT_EQ(FindRegisteredObjectById(entity->GetObjectId()), entity);

  int marker = 0;
  SetManagedCallContext(&marker);
  const uint32_t restriction = SetObjectDestroyRestriction(0);
  queue.ActivateLoaded();
  EXPECT_EQ(GetManagedCallContext(), &marker);
  SetManagedCallContext(nullptr);
  SetObjectDestroyRestriction(restriction);

  const std::vector<std::string> expected = {
      "manager 3", "entity2 3", "entity 3",   "transform 3", "texture 3",   "shader 3",   "material 3", "terrain 3",
      "other 3",   "uiroot 3",  "rigidbody 3", "collider2d 3", "component 3", "controller 3", "script 3"};
  EXPECT_EQ(gFinished, expected);
  EXPECT_EQ(entity->restrictionSeen, kDestroyRestrictionActivatingLoad);
  EXPECT_EQ(entity->contextSeen, nullptr);
  EXPECT_EQ(GetObjectDestroyRestriction(), restriction);
  queue.Release();
  EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(LoadActivationQueueTest, ObjectDestroyedByAnEarlierCallIsSkipped) {
  LoadActivationQueue queue(kTestObjectTag);
  Recorder* manager = Make(Core(kClassIdGlobalManager), "manager");
  Recorder* component = Make(&gPlainComponent, "component");
  manager->destroyOnSetup = component;
  queue.Add(component);
  queue.Add(manager);
  queue.RegisterAll();
  queue.Activate(kSetupCreatedAtRunTime);
  EXPECT_EQ(gFinished, std::vector<std::string>{"manager 4"});
}

TEST_F(LoadActivationQueueTest, ScriptComponentsRunByExecutionOrderLargerIdFirstOnTies) {
  LoadActivationQueue queue(kTestObjectTag);
  TypeInfo* script = Core(kClassIdScriptComponentClass);
  Recorder* late = Make(script, "late");
  Recorder* tieA = Make(script, "tieA");
  Recorder* tieB = Make(script, "tieB");
  Recorder* early = Make(script, "early");
  Recorder* component = Make(&gPlainComponent, "component");
  runtime.order = {{late->GetObjectId(), 100}, {early->GetObjectId(), -5}};
  for (Recorder* object : {late, tieA, tieB, early, component}) queue.Add(object);
  queue.RegisterAll();
  queue.Activate(kSetupEntityActive);
  // Run-time ids fall: tieA has the larger id of the tied pair.
  ASSERT_GT(tieA->GetObjectId(), tieB->GetObjectId());
  EXPECT_EQ(gFinished, (std::vector<std::string>{"component 8", "early 8", "tieA 8", "tieB 8", "late 8"}));
}

// Either way of queuing: the object read for its id and class, or given them by its creator.
TEST_F(LoadActivationQueueTest, ObjectWhoseIdIsTakenIsDroppedUnfinished) {
  for (const bool created : {false, true}) {
    gFinished.clear();
    Recorder* first = Make(&gPlainComponent, "first");
    ASSERT_TRUE(RegisterObjectWithId(first));
    Recorder* second = Make(&gPlainComponent, "second");
    second->SetObjectId(first->GetObjectId());
    Recorder* third = Make(&gPlainComponent, "third");
    LoadActivationQueue queue(kTestObjectTag);
    for (Recorder* object : {second, third}) {
      ASSERT_TRUE(created ? queue.AddCreated(object, object->GetObjectId(), &gPlainComponent) : queue.Add(object));
    }
    {
      ReportCapture capture;
      queue.RegisterAll();
      EXPECT_EQ(capture.reports.size(), 1u) << created;
    }
    queue.Activate(kSetupCreatedAtRunTime);
    EXPECT_EQ(gFinished, std::vector<std::string>{"third 4"}) << created;
    EXPECT_EQ(FindRegisteredObjectById(first->GetObjectId()), first);
    EXPECT_EQ(FindRegisteredObjectById(third->GetObjectId()), third);
  }
}

// A created object goes to the bucket of the class its creator names and is registered under the id
// given, without the queue reading either from the object.
TEST_F(LoadActivationQueueTest, CreatedObjectsAreQueuedAndRegisteredByWhatTheirCreatorGives) {
  Recorder* entity = Make(Core(kClassIdEntity), "entity");
  Recorder* manager = Make(Core(kClassIdGlobalManager), "manager");
  LoadActivationQueue queue(kTestObjectTag);
  ASSERT_TRUE(queue.AddCreated(entity, entity->GetObjectId(), Core(kClassIdEntity)));
  ASSERT_TRUE(queue.AddCreated(manager, manager->GetObjectId(), Core(kClassIdGlobalManager)));
  EXPECT_EQ(queue.Bucket(kActivationBucketEntities).size, 1u);
  EXPECT_EQ(queue.Bucket(kActivationBucketManagers).size, 1u);
  queue.RegisterAll();
  EXPECT_EQ(FindRegisteredObjectById(entity->GetObjectId()), entity);
  EXPECT_EQ(FindRegisteredObjectById(manager->GetObjectId()), manager);
  queue.ActivateLoaded();
  EXPECT_EQ(gFinished, (std::vector<std::string>{"manager 3", "entity 3"}));
}

TEST(LoadActivationRegistration, OnlyAConcreteClassKeepingObjectsSetupIsMarked) {
  TypeInfo storage{};
  EXPECT_EQ(MakeTypeRegistration<KeepsSetup>(370, "KeepsSetup", nullptr, &storage).info.keepsEmptySetup, 1);
  EXPECT_EQ(MakeTypeRegistration<KeepsSetup>(370, "KeepsSetup", nullptr, &storage, true).info.keepsEmptySetup, 0);
  EXPECT_EQ(MakeTypeRegistration<Recorder>(371, "Recorder", nullptr, &storage).info.keepsEmptySetup, 0);
  EXPECT_EQ(MakeTypeRegistration<InheritsOverride>(372, "Inherits", nullptr, &storage).info.keepsEmptySetup, 0);
}

// An object queued as one whose setup does nothing is finished without the call while the queued
// objects are the registered ones; once a finishing call destroyed any object, each is looked up and
// called again.
TEST_F(LoadActivationQueueTest, ObjectsWithTheEmptySetupAreSkippedUntilAnObjectIsDestroyed) {
  Recorder* skipped = Make(&gPlainComponent, "skipped");
  Recorder* called = Make(&gPlainComponent, "called");
  LoadActivationQueue queue(kTestObjectTag);
  ASSERT_TRUE(queue.AddCreated(skipped, skipped->GetObjectId(), &gPlainComponent, true));
  ASSERT_TRUE(queue.AddCreated(called, called->GetObjectId(), &gPlainComponent));
  queue.RegisterAll();
  queue.ActivateLoaded();
  EXPECT_EQ(gFinished, std::vector<std::string>{"called 3"});
  queue.Release();

  gFinished.clear();
  Recorder* manager = Make(Core(kClassIdGlobalManager), "manager");
  Recorder* victim = Make(&gPlainComponent, "victim");
  ASSERT_TRUE(RegisterObjectWithId(victim));
  manager->destroyOnSetup = victim;
  Recorder* late = Make(&gPlainComponent, "late");
  ASSERT_TRUE(queue.AddCreated(manager, manager->GetObjectId(), Core(kClassIdGlobalManager)));
  ASSERT_TRUE(queue.AddCreated(late, late->GetObjectId(), &gPlainComponent, true));
  queue.RegisterAll();
  queue.ActivateLoaded();
  EXPECT_EQ(gFinished, (std::vector<std::string>{"manager 3", "late 3"}));
}

}  // namespace
