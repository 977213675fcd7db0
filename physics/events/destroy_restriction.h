// The destroy restriction of a delivery pass (messages sent to scripts while kit records are being
// walked), restored when the pass ends.
#pragma once

#include <cstdint>

#include "objects/core/object.h"

class DestroyRestriction {
 public:
  explicit DestroyRestriction(uint32_t bits) : saved_(SetObjectDestroyRestriction(bits)) {}
  ~DestroyRestriction() { SetObjectDestroyRestriction(saved_); }
  DestroyRestriction(const DestroyRestriction&) = delete;
  DestroyRestriction& operator=(const DestroyRestriction&) = delete;

 private:
  uint32_t saved_;
};
