// The objects of one class that a frame log line reports, kept between the frames that log them: a
// walk over the whole object table is the costly part of such a line, and its answer changes only
// when the table does.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/core/object.h"

class LoggedObjects {
 public:
  explicit LoggedObjects(const TypeInfo* typeInfo) : typeInfo_(typeInfo) {}
  // The registered objects of the class (and its subclasses), by object id, as CollectObjectsOfClass
  // sorts them; collected again when an object was registered or unregistered since the last call.
  const std::vector<Object*>& Get();

 private:
  const TypeInfo* typeInfo_;
  const void* table_ = nullptr;
  uint64_t registered_ = 0;
  uint64_t unregistered_ = 0;
  bool collected_ = false;
  std::vector<Object*> objects_;
};

// The one collection of class T that every log of the class shares.
template <typename T>
LoggedObjects& LoggedObjectsOf() {
  static LoggedObjects logged(&T::typeInfo);
  return logged;
}

// Visits the registered components of class T on the frames a periodic log line reports (every
// interval-th frame after the first), passing each component and its owning entity (null when it
// has none). One collection per class serves every log of that class.
template <typename T, typename Visit>
void VisitLoggedComponents(uint64_t frame, uint64_t interval, Visit&& visit) {
  if (frame == 0 || interval == 0 || frame % interval != 0) return;
  for (Object* object : LoggedObjectsOf<T>().Get()) {
    T* component = static_cast<T*>(object);
    visit(*component, component->GetOwner());
  }
}
