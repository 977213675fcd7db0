// A point buffer for one shape build: small buffers live on the stack, larger ones come from the
// temporary heap and are given back when the build ends. Main thread only, like the builds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/memory/memory_manager.h"

class ScratchPoints2D {
 public:
  // Room for count points; data() is null when the temporary heap cannot serve it.
  explicit ScratchPoints2D(size_t count) {
    if (count * sizeof(Float2) + 3 < kStackBytes) {
      points_ = stack_;
    } else if (count < SIZE_MAX / sizeof(Float2)) {
      heap_ = static_cast<Float2*>(AllocateTagged(count * sizeof(Float2), alignof(Float2), kMemoryTagThreadTemp, 1,
                                                  __FILE__, __LINE__));
      points_ = heap_;
    }
  }
  ~ScratchPoints2D() {
    if (heap_ != nullptr) FreeTagged(heap_, kMemoryTagThreadTemp);
  }
  ScratchPoints2D(const ScratchPoints2D&) = delete;
  ScratchPoints2D& operator=(const ScratchPoints2D&) = delete;

  Float2* data() const { return points_; }

 private:
  // Scratch below this many bytes stays on the stack.
  static constexpr size_t kStackBytes = 2000;
  Float2 stack_[(kStackBytes - 4) / sizeof(Float2)];
  Float2* heap_ = nullptr;
  Float2* points_ = nullptr;
};
