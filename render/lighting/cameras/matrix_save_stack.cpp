/*
 * Saves matrices by level: a push at level 1 overwrites slot 0 and moves to level 2, so Top reads
 * that matrix again after the matching pop.
 */
#include "render/lighting/cameras/matrix_save_stack.h"

#include "foundation/reporting/report.h"

void MatrixSaveStack::Init() {
  level_ = 1;
  slots_[0].SetIdentity();
}

void MatrixSaveStack::Push(const Matrix44& matrix) {
  if (level_ >= kDepth) {
    ENGINE_REPORT(kReportError, "Matrix stack full: more than %d saved matrices", kDepth - 1);
    return;
  }
  ++level_;
  slots_[level_ - 2] = matrix;
}

void MatrixSaveStack::Pop() {
  if (level_ < 2) {
    ENGINE_REPORT(kReportError, "Matrix stack empty: a restore without a matching save");
    return;
  }
  --level_;
}
