/*
 * Checks the steps by which a primitive entity is put together, without real meshes, materials or
 * physics. The fixture registers simple component classes under the engine's class names and
 * installs a table of services that write their calls as text into one shared log. The creation
 * code then runs against that table, and a test compares the log, order included, with the steps
 * it expects. The ids returned for the mesh and the material come from globals that a test sets
 * beforehand, with 0 for an asset that is not found. The class definitions and the registration
 * hook must be in place before the base fixture starts and are withdrawn after it ends.
 */
#include "objects/creation/primitive_entities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/tests/entities/entity_test_support.h"

namespace {

// Stand-ins for the classes a primitive is made of, each a LoggingComponent labelled by its class.
#define TEST_PART_CLASS(Name)                                             \
  class Name : public LoggingComponent {                                  \
   public:                                                                \
    using LoggingComponent::LoggingComponent;                             \
    TypeInfo* GetTypeInfo() const override { return &typeInfo; }          \
    static TypeInfo typeInfo;                                             \
  };                                                                      \
  TypeInfo Name::typeInfo;
// Every part needs a C++ class of its own because the TypeInfo is a static member: a shared class
// would have one record for several class ids.
TEST_PART_CLASS(TestMeshHolder)
TEST_PART_CLASS(TestMeshRenderer)
TEST_PART_CLASS(TestCollision)
TEST_PART_CLASS(TestSphereCollision)
TEST_PART_CLASS(TestCapsuleCollision)
TEST_PART_CLASS(TestBoxCollision)
TEST_PART_CLASS(TestMeshCollision)
#undef TEST_PART_CLASS

template <class T>
CoreClassDefinition DefinitionOf() {
  // A definition holds the class's record, the function that makes an instance and the instance
  // size; the remaining members stay null.
  return {&T::typeInfo, &CreateObjectInstance<T>, static_cast<int32_t>(sizeof(T)), nullptr, nullptr, nullptr};
}

// The names matter more than the ids here, since the service that creates entities finds these
// classes by exact name. They must match the collider names in the kind records. The base is
// registered before the classes that name it as parent, and is marked abstract although its C++
// class can be instantiated.
void RegisterCollisionClasses() {
  RegisterType(MakeTypeRegistration<TestCollision>(kClassIdCollisionComponent, "CollisionComponent",
                                                   &Component::typeInfo, &TestCollision::typeInfo, true));
  RegisterType(MakeTypeRegistration<TestSphereCollision>(370, "SphereCollision", &TestCollision::typeInfo,
                                                         &TestSphereCollision::typeInfo));
  RegisterType(MakeTypeRegistration<TestCapsuleCollision>(kClassIdCapsuleCollision, "CapsuleCollision",
                                                          &TestCollision::typeInfo, &TestCapsuleCollision::typeInfo));
  RegisterType(MakeTypeRegistration<TestBoxCollision>(371, "BoxCollision", &TestCollision::typeInfo,
                                                      &TestBoxCollision::typeInfo));
  RegisterType(MakeTypeRegistration<TestMeshCollision>(372, "MeshCollision", &TestCollision::typeInfo,
                                                       &TestMeshCollision::typeInfo));
}

// The services are lambdas without captures, so their log and the answers they give live in
// globals. SetUp resets all three, which keeps one test's values out of the next.
std::vector<std::string> gCalls;
GlobalObjectId gBuiltinMesh = 0;
GlobalObjectId gDefaultMaterial = 0;

// The cast holds because the components given to the services were created by the fixture from
// classes derived from LoggingComponent. Another kind of component must not be passed here.
std::string LabelOf(Component* component) { return static_cast<LoggingComponent*>(component)->label; }

class PrimitiveEntitiesTest : public EntitySystemTest {
 protected:
  // The two core classes and the module hook are set before the base SetUp, and TearDown withdraws
  // them after the base TearDown, so they exist for as long as the base fixture needs them. The id
  // 23 here and in TearDown must stay the same.
  void SetUp() override {
    ASSERT_TRUE(DefineCoreClass(kClassIdMeshHolder, DefinitionOf<TestMeshHolder>()));
    ASSERT_TRUE(DefineCoreClass(23, DefinitionOf<TestMeshRenderer>()));
    SetModuleClassRegistration(&RegisterCollisionClasses);
    EntitySystemTest::SetUp();
    // Must be set before a service runs, since the lambda that creates entities reaches the
    // fixture through it.
    current = this;
    gCalls.clear();
    gBuiltinMesh = 0;
    gDefaultMaterial = 0;
    // classes is an array of names that ends with a null pointer. The entity is activated before
    // its components are added, and the log entry is written last, so "created" means that the
    // parts are already attached.
    services.createEntityWithComponents = [](const CoreString& name, const char* const* classes) -> Entity* {
      Entity* entity = current->NewEntity(name.CStr(), true);
      entity->Activate();
      for (const char* const* each = classes; *each != nullptr; ++each) {
        TypeInfo* type = FindTypeByName(*each, kTypeNameExact);
        EXPECT_NE(type, nullptr) << *each;
        // An unknown name has already failed the expectation; skipping it keeps a null type out of
        // CreateObjectOfType.
        if (type == nullptr) continue;
        auto* component =
            static_cast<LoggingComponent*>(CreateObjectOfType(type, 0, kTestObjectTag, kCreateRegisterLocked));
        // The label is set before the component is attached, because later log entries identify a
        // component by it.
        component->label = *each;
        entity->AddComponentInternal(component);
      }
      gCalls.push_back("created " + std::string(name.CStr()));
      return entity;
    };
    // Returns the same id whatever is asked for. The type and name requested can be checked
    // through the log alone.
    services.findBuiltinAsset = [](const TypeInfo* type, const char* name) {
      gCalls.push_back(std::string("find ") + type->className + " " + name);
      return gBuiltinMesh;
    };
    services.setMesh = [](Component* holder, GlobalObjectId mesh) {
      gCalls.push_back("mesh " + LabelOf(holder) + " " + std::to_string(mesh));
    };
    services.setupCapsule = [](Component* capsule, float value) {
      // The value is cut to an integer to give simple text, so 2.0 is logged as "2", and so would
      // 2.5 be.
      gCalls.push_back("capsule " + LabelOf(capsule) + " " + std::to_string(static_cast<int>(value)));
    };
    services.resetAndSetupComponent = [](Component* collider) { gCalls.push_back("setup " + LabelOf(collider)); };
    services.getDefaultMaterial = [] { return gDefaultMaterial; };
    services.setMaterialAt = [](Component* renderer, GlobalObjectId material, int32_t index) {
      gCalls.push_back("material " + LabelOf(renderer) + " " + std::to_string(material) + " " + std::to_string(index));
    };
    SetPrimitiveCreationServices(&services);
  }
  void TearDown() override {
    // The table is a member of this fixture, so the pointer to it is withdrawn before anything
    // else is taken down.
    SetPrimitiveCreationServices(nullptr);
    EntitySystemTest::TearDown();
    SetModuleClassRegistration(nullptr);
    UndefineCoreClass(kClassIdMeshHolder);
    UndefineCoreClass(23);
  }
  static PrimitiveEntitiesTest* current;
  PrimitiveCreationServices services{};
};
PrimitiveEntitiesTest* PrimitiveEntitiesTest::current = nullptr;

// For a cube the log must read: created, find Mesh, mesh MeshHolder 77, setup BoxCollision,
// material MeshRenderComponent 88 0. An empty colliderStep, as for the sphere, means that its
// collider gets no setup call and the log is one entry shorter.
TEST_F(PrimitiveEntitiesTest, EachKindGetsItsMeshThenItsColliderThenTheDefaultMaterial) {
  gBuiltinMesh = 77;
  gDefaultMaterial = 88;
  struct Case {
    int32_t kind;
    const char* collider;
    std::string colliderStep;
  } cases[] = {
      {kPrimitiveSphere, "SphereCollision", ""},
      {kPrimitiveCapsule, "CapsuleCollision", "capsule CapsuleCollision 2"},
      {kPrimitiveCylinder, "CapsuleCollision", "capsule CapsuleCollision 2"},
      {kPrimitiveCube, "BoxCollision", "setup BoxCollision"},
      {kPrimitivePlane, "MeshCollision", "setup MeshCollision"},
      {kPrimitiveQuad, "MeshCollision", "setup MeshCollision"},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    // The entity and mesh names are taken from the record itself, so the test does not fix them;
    // the collider name is compared with a literal.
    const PrimitiveKindRecord& record = GetPrimitiveKindRecord(c.kind);
    Entity* entity = CreatePrimitiveEntityOfKind(c.kind);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetName(), record.defaultEntityName);
    EXPECT_STREQ(record.colliderClassName, c.collider);
    std::vector<std::string> expected = {"created " + std::string(record.defaultEntityName),
                                         std::string("find Mesh ") + record.meshName, "mesh MeshHolder 77"};
    if (!c.colliderStep.empty()) expected.push_back(c.colliderStep);
    expected.push_back("material MeshRenderComponent 88 0");
    EXPECT_EQ(gCalls, expected) << c.kind;
    // The count also covers the sphere, whose collider leaves no entry in the log.
    EXPECT_EQ(entity->GetComponentCount(), 3u);
  }
}

// A kind outside the known ones is refused before a service is called, which the empty log shows.
// An asset that is not found does not stop creation: the mesh and material steps still run, with
// id 0.
TEST_F(PrimitiveEntitiesTest, UnknownKindsCreateNothingAndMissingAssetsGiveEmptyReferences) {
  for (int32_t kind : {-1, 6}) {
    EXPECT_EQ(CreatePrimitiveEntity(CoreString("x"), kind), nullptr);
    EXPECT_EQ(CreatePrimitiveEntityOfKind(kind), nullptr);
  }
  EXPECT_TRUE(gCalls.empty());
  Entity* cube = CreatePrimitiveEntity(CoreString("Box"), kPrimitiveCube);
  ASSERT_NE(cube, nullptr);
  EXPECT_STREQ(cube->GetName(), "Box");
  // Entry 2 is the mesh step, after "created" and "find".
  EXPECT_EQ(gCalls[2], "mesh MeshHolder 0");
  EXPECT_EQ(gCalls.back(), "material MeshRenderComponent 0 0");
  // Without Entity creation nothing is made.
  SetPrimitiveCreationServices(nullptr);
  ReportCapture reports;
  EXPECT_EQ(CreatePrimitiveEntityOfKind(kPrimitiveCube), nullptr);
  EXPECT_EQ(reports.reports.size(), 1u);
}

}  // namespace
