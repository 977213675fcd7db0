// Test helper: one reference pass over an object through a LoggingRemapper.
#pragma once

#include <vector>

#include "objects/core/object_ids.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/tests/logging_remapper.h"

// The ids object's transfer shows the remapper, in visiting order; each is answered moved by offset,
// which the transfer writes back when writeBack is set.
template <class T>
std::vector<GlobalObjectId> RemapReferencesBy(T& object, GlobalObjectId offset, bool writeBack) {
  LoggingRemapper functor(offset);
  ReferenceRemapper remapper;
  remapper.Init(0, writeBack);
  remapper.functor = &functor;
  object.Transfer(remapper);
  return functor.seen;
}
