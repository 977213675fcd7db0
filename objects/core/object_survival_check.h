// Tells, after a call out to handlers, whether an object seen before the call still exists, without
// touching it: a handler may destroy objects, and the deletion thread frees them. A registered object
// is looked up again by its id, and only once some object left the table. An object without an id
// cannot be found in the table, so the check watches it instead: UnregisterObject marks every check
// of the object that lives on the destroying thread (objects without an id are destroyed where they
// are used; the deletion thread only frees registered objects).
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class Object;

class ObjectSurvivalCheck {
 public:
  explicit ObjectSurvivalCheck(const Object* object);
  ~ObjectSurvivalCheck();
  ObjectSurvivalCheck(const ObjectSurvivalCheck&) = delete;
  ObjectSurvivalCheck& operator=(const ObjectSurvivalCheck&) = delete;

  bool Survived() const;
  GlobalObjectId GetId() const { return id_; }

  // Called by UnregisterObject for every object it removes.
  static void NoteUnregistered(const Object* object);

 private:
  const Object* object_;
  GlobalObjectId id_;
  mutable uint64_t unregisterCount_;
  bool unregistered_;
  ObjectSurvivalCheck* outer_;  // the enclosing watch of this thread (objects without an id only)
};
