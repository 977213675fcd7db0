// The base of small reference-counted records that remember the memory label they were allocated
// under, so that whoever drops the last reference frees them correctly without being told.
#pragma once

#include "foundation/memory/ref_counted.h"

class LabeledRefCounted : public RefCounted {
 public:
  MemoryTag GetLabel() const { return label_; }
  // Drops one reference; the last one frees the record under its own label.
  void ReleaseOwn() { Release(label_); }

 protected:
  // Reference count 1, and the label.
  explicit LabeledRefCounted(MemoryTag label) : label_(label) {}

 private:
  MemoryTag label_;
};
