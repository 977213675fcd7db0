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

namespace {
ReportCapture* gCapture = nullptr;

void CaptureReport(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t contextObjectId, int32_t,
                   intptr_t) {
  if (gCapture != nullptr) gCapture->reports.push_back({flags, contextObjectId, text ? text : ""});
}
}  // namespace

ReportCapture::ReportCapture() {
  gCapture = this;
  SetReportHandler(&CaptureReport);
}

ReportCapture::~ReportCapture() {
  SetReportHandler(nullptr);
  gCapture = nullptr;
}

void ObjectSystemTest::SetUp() {
  InitializeObjectSystem();
  RegisterTestClasses();
  GetTypeRegistry()->Finalize();
}

void ObjectSystemTest::TearDown() {
  EXPECT_EQ(GetRegisteredObjectCount(), 0u) << "a test left objects registered";
  ShutdownObjectSystem();
}
