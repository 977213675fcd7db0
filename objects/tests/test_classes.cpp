/*
 * Registers the small type tree the object tests share and starts and stops the object system
 * around each test. Registration sits between InitializeObjectSystem and Finalize, because
 * Finalize numbers the tree. A parent is registered before its children.
 */
#include "objects/tests/test_classes.h"

#include "foundation/reporting/report.h"

TypeInfo Thing::typeInfo;
std::atomic<int> Thing::destroyedCount{0};
std::atomic<int> Thing::cleanupCount{0};
TypeInfo Gadget::typeInfo;
TypeInfo AbstractBase::typeInfo;
TypeInfo Widget::typeInfo;

void RegisterTestClasses() {
  RegisterType(MakeTypeRegistration<Thing>(1, "Thing", Object::GetRootTypeInfo(), &Thing::typeInfo));
  RegisterType(MakeTypeRegistration<Gadget>(2, "Gadget", &Thing::typeInfo, &Gadget::typeInfo));
  RegisterType(MakeTypeRegistration<AbstractBase>(3, "AbstractBase", Object::GetRootTypeInfo(),
                                                  &AbstractBase::typeInfo, true));
  RegisterType(MakeTypeRegistration<Widget>(4, "Widget", &AbstractBase::typeInfo, &Widget::typeInfo));
}

void ObjectSystemTest::SetUp() {
  InitializeObjectSystem();
  RegisterTestClasses();
  GetTypeRegistry()->Finalize();
}

void ObjectSystemTest::TearDown() {
  // Runs before shutdown and does not abort, so ShutdownObjectSystem still follows a failure.
  EXPECT_EQ(GetRegisteredObjectCount(), 0u) << "a test left objects registered";
  ShutdownObjectSystem();
}
