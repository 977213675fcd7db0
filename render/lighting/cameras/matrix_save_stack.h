// A fixed-depth stack of matrices that saves and restores device matrices: save pushes the current
// matrix, restore pops and reads the top. Slot 0 holds the identity and cannot be popped.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"

class MatrixSaveStack {
 public:
  static constexpr int32_t kDepth = 16;

  MatrixSaveStack() { Init(); }
  // Level 1 with the identity in slot 0.
  void Init();
  // Stores the matrix in the slot that was the top before the push; at level 16 or more it reports
  // and changes nothing.
  void Push(const Matrix44& matrix);
  // Below level 2 it reports and changes nothing.
  void Pop();
  Matrix44& Top() { return slots_[level_ - 1]; }
  int32_t GetLevel() const { return level_; }

 private:
  Matrix44 slots_[kDepth];
  int32_t level_ = 1;
};
