#include "objects/core/object_survival_check.h"

#include "objects/core/object.h"
#include "objects/core/object_table.h"

namespace {
// The watches of objects without an id on this thread, innermost first. Checks are locals, so they
// end in the reverse order of their start.
thread_local ObjectSurvivalCheck* tInnermostWatch = nullptr;
}  // namespace

ObjectSurvivalCheck::ObjectSurvivalCheck(const Object* object)
    : object_(object),
      id_(GetGlobalObjectIdOf(object)),
      unregisterCount_(GetObjectUnregisterCount()),
      unregistered_(false),
      outer_(nullptr) {
  if (object_ != nullptr && id_ == 0) {
    outer_ = tInnermostWatch;
    tInnermostWatch = this;
  }
}

ObjectSurvivalCheck::~ObjectSurvivalCheck() {
  if (object_ != nullptr && id_ == 0) tInnermostWatch = outer_;
}

bool ObjectSurvivalCheck::Survived() const {
  if (object_ == nullptr) return false;
  if (id_ == 0) return !unregistered_;
  const uint64_t count = GetObjectUnregisterCount();
  if (count == unregisterCount_) return true;
  if (FindRegisteredObjectById(id_) != object_) return false;
  // Still there: later checks need look it up only when more objects leave the table.
  unregisterCount_ = count;
  return true;
}

void ObjectSurvivalCheck::NoteUnregistered(const Object* object) {
  for (ObjectSurvivalCheck* watch = tInnermostWatch; watch != nullptr; watch = watch->outer_) {
    if (watch->object_ == object) watch->unregistered_ = true;
  }
}
