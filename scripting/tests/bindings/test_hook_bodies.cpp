#include "scripting/tests/bindings/test_hook_bodies.h"

#include <memory>

#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "scripting/components/component_type_queries.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting_probe_bindings.gen.h"

namespace {

std::unique_ptr<ReportCounter> gTestReports;

}  // namespace

void StartTestReportCount() {
  gTestReports.reset();
  gTestReports = std::make_unique<ReportCounter>();
}

int32_t CountTestReports(uint32_t flags) {
  if (gTestReports == nullptr) return 0;
  return flags == 0 ? gTestReports->Total() : gTestReports->Count(flags);
}

void EndTestReportCount() { gTestReports.reset(); }

bool Body_TestHooks_DestroyObject(Object* target) {
  if (target == nullptr) return false;
  if (IsA(target, &Entity::typeInfo)) {
    DestroyEntityHierarchy(static_cast<Entity*>(target));
  } else {
    DestroyObjectImmediatelyFromScript(target);
  }
  return true;
}
