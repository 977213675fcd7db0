// A remapper for the reference tests: it lists the ids it is shown, in the order the transfer visits
// them, and answers each one moved by a fixed offset, so that a test sees both the visit and the
// write-back.
#pragma once

#include <vector>

#include "objects/core/object_ids.h"
#include "serialization/archives/reference_remapper.h"

class LoggingRemapper : public RemapperFunctor {
 public:
  explicit LoggingRemapper(GlobalObjectId offset) : offset_(offset) {}
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override {
    seen.push_back(id);
    return id + offset_;
  }
  std::vector<GlobalObjectId> seen;

 private:
  GlobalObjectId offset_;
};
