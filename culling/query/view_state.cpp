/*
 * Builds a ViewState from a view description and a job's share of the raster, along with the
 * matrix arithmetic that needs. BuildViewState resolves a second transform if there is one, takes
 * the near and far planes from the clip rows, adds the extra planes and hands over to
 * SetViewRectangle. That step derives the four side planes and the region box, then refreshes the
 * test copies of the planes. The order matters: the rectangle step reads the clip matrix, planes 0
 * and 1, the plane count and the expansion, closed and orthographic flags. SetViewPlanes is the
 * other way in and replaces the planes directly.
 */
#include "culling/query/view_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/data/kit_constants.h"

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Works through a local copy, so source and destination may be the same array, as they are in
// SetTransform.
void Transpose(const float* source, float* destination) {
  float out[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = source[r * 4 + c];
  }
  std::memcpy(destination, out, sizeof(out));
}

void Multiply(const float* a, const float* b, float* out) {
  float result[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      result[r * 4 + c] = sum;
    }
  }
  std::memcpy(out, result, sizeof(result));
}

float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The minor of element (row, column) of a 4 x 4 matrix.
float Minor(const float* m, int row, int column) {
  float v[9];
  int n = 0;
  for (int r = 0; r < 4; ++r) {
    if (r == row) continue;
    for (int c = 0; c < 4; ++c) {
      if (c != column) v[n++] = m[r * 4 + c];
    }
  }
  return Det3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void SetUnboundedRegion(ViewState* view) {
  for (int axis = 0; axis < 3; ++axis) {
    view->regionMin[axis] = -kKitUnboundedExtent;
    view->regionMax[axis] = kKitUnboundedExtent;
  }
  view->regionMin[3] = view->regionMax[3] = 0.0f;
}

// Test copies, corner-selection masks and the evaluation order of the active planes.
void PrepareTestPlanes(ViewState* view) {
  // testPlanes and signMasks are copies, so this has to run again after any change to planes. It
  // also puts the evaluation order back to 0, 1, 2 and so on.
  for (int32_t k = 0; k < view->activePlaneCount; ++k) {
    view->activePlanes[k] = k;
    std::memcpy(view->testPlanes[k], view->planes[k], sizeof(view->planes[k]));
    // A lane is all ones only for a coefficient above zero; zero and negative ones give 0.
    for (int lane = 0; lane < 4; ++lane) view->signMasks[k][lane] = view->testPlanes[k][lane] > 0.0f ? ~0u : 0u;
  }
}

// The first blocks % parts parts get one block more than the rest. With 8 blocks in 3 parts the
// starts are 0, 3 and 6, and index 3 gives 8, so passing index + 1 yields the exclusive end of a
// part.
int32_t BlockStart(int32_t index, int32_t parts) {
  const int32_t blocks = kKitRasterSize / kKitRasterBlock;
  return index * (blocks / parts) + std::min(index, blocks % parts);
}

}  // namespace

void ViewDescription::Reset() {
  std::memset(this, 0, sizeof(*this));
  std::memcpy(transform, kIdentity, sizeof(transform));
  std::memcpy(secondTransform, kIdentity, sizeof(secondTransform));
}

void ViewDescription::SetExtraPlanes(const float (*planes)[4], int32_t count) {
  // Entries past the clamped count keep their old contents; only extraPlaneCount says which planes
  // are valid.
  count = std::clamp(count, 0, kViewMaxExtraPlanes);
  std::memcpy(extraPlanes, planes, sizeof(float) * 4 * static_cast<size_t>(count));
  extraPlaneCount = count;
}

void ViewDescription::SetTransform(const float* matrix, const float* eyePosition, int32_t mode, int32_t alreadyRowMajor) {
  std::memcpy(transform, matrix, sizeof(transform));
  if (alreadyRowMajor == 0) Transpose(transform, transform);
  // Works on rows, so it must follow the transpose. Row 2 becomes (z + w) / 2: a point with z = -w
  // ends at 0 and one with z = w stays at w.
  if (mode == 1) {
    for (int c = 0; c < 4; ++c) transform[8 + c] = (transform[8 + c] + transform[12 + c]) * 0.5f;
  }
  std::memcpy(eye, eyePosition, sizeof(eye));
  depthMode = mode;
  // Without this, BuildViewState would resolve the old second transform and overwrite the matrix
  // and eye just stored.
  secondTransformPresent = 0;
}

float Determinant4x4(const float* m) {
  return m[0] * Minor(m, 0, 0) - m[1] * Minor(m, 0, 1) + m[2] * Minor(m, 0, 2) - m[3] * Minor(m, 0, 3);
}

// The source must be invertible, since the determinant is a divisor in both branches. A last row
// of exactly 0, 0, 0, 1 takes the shorter affine path; other matrices go through the full
// cofactors. Source and destination may be the same array.
void Inverse4x4(const float* source, float* destination) {
  float m[16];
  std::memcpy(m, source, sizeof(m));
  float out[16];
  if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f) {
    const float det = Det3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
    const float inv = 1.0f / det;
    out[0] = (m[5] * m[10] - m[6] * m[9]) * inv;
    out[1] = (m[2] * m[9] - m[1] * m[10]) * inv;
    out[2] = (m[1] * m[6] - m[2] * m[5]) * inv;
    out[4] = (m[6] * m[8] - m[4] * m[10]) * inv;
    out[5] = (m[0] * m[10] - m[2] * m[8]) * inv;
    out[6] = (m[2] * m[4] - m[0] * m[6]) * inv;
    out[8] = (m[4] * m[9] - m[5] * m[8]) * inv;
    out[9] = (m[1] * m[8] - m[0] * m[9]) * inv;
    out[10] = (m[0] * m[5] - m[1] * m[4]) * inv;
    // The inverse translation is the original one carried through the inverted 3 x 3 part and
    // negated.
    for (int r = 0; r < 3; ++r) {
      out[r * 4 + 3] = -(out[r * 4] * m[3] + out[r * 4 + 1] * m[7] + out[r * 4 + 2] * m[11]);
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
  } else {
    const float det = Determinant4x4(m);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        // The adjugate is the transposed cofactor matrix.
        const float cofactor = ((r + c) % 2 == 0 ? 1.0f : -1.0f) * Minor(m, r, c);
        out[c * 4 + r] = det == 1.0f ? cofactor : cofactor / det;
      }
    }
  }
  std::memcpy(destination, out, sizeof(out));
}

void Multiply4x4(const float* a, const float* b, float* out) { Multiply(a, b, out); }

// Finds the grid with the fewest unused cells, up to 4 x 4, which is enough for 16 jobs. Rows run
// from two fewer than the columns up to as many; row counts of zero or less give negative waste
// and drop out. For 5 jobs, 3 x 2 wastes one cell and beats 3 x 3 and 4 x 2. On a tie the grid
// found first stays.
JobGrid ChooseJobGrid(int32_t jobCount) {
  int32_t best = jobCount * jobCount;
  JobGrid grid{1, 1};
  for (int32_t columns = 1; columns <= 4; ++columns) {
    for (int32_t rows = columns - 2; rows <= columns; ++rows) {
      const int32_t waste = columns * rows - jobCount;
      if (waste >= 0 && waste < best) {
        grid = {columns, rows};
        best = waste;
        if (waste == 0) return grid;
      }
    }
  }
  return grid;
}

void JobRectangle(int32_t jobIndex, int32_t jobCount, int32_t jobColumns, int32_t* rectangle) {
  jobCount = std::max(jobCount, 1);
  JobGrid grid;
  if (jobColumns > 0) {
    grid.columns = std::min(jobCount, jobColumns);
    grid.rows = (jobCount + grid.columns - 1) / grid.columns;
  } else {
    grid = ChooseJobGrid(jobCount);
  }
  // Jobs are numbered down each column before moving right. With 5 jobs on a 3 x 2 grid, job 3
  // sits in column 1, row 1; its right neighbour would be job 5, which does not exist, so job 3
  // covers columns 1 and 2.
  const int32_t column = jobIndex / grid.rows;
  const int32_t row = jobIndex % grid.rows;
  // A job whose right neighbour cell is unused takes that column too.
  const bool widen = jobIndex + grid.rows >= jobCount && jobIndex + grid.rows < grid.rows * grid.columns;
  rectangle[0] = BlockStart(column, grid.columns) * kKitRasterBlock;
  rectangle[1] = BlockStart(row, grid.rows) * kKitRasterBlock;
  rectangle[2] = BlockStart(column + (widen ? 2 : 1), grid.columns) * kKitRasterBlock;
  rectangle[3] = BlockStart(row + 1, grid.rows) * kKitRasterBlock;
}

void ResetViewState(ViewState* view) {
  std::memset(view, 0, sizeof(*view));
  std::memcpy(view->clip, kIdentity, sizeof(view->clip));
  std::memcpy(view->clipTransposed, kIdentity, sizeof(view->clipTransposed));
  SetUnboundedRegion(view);
  view->rectangle[2] = view->rectangle[3] = kKitRasterSize;
  view->jobCount = 1;
}

// Replaces the description's transform and eye with ones derived from the second transform and
// projection, which is why BuildViewState takes a description it can change. The inputs are left
// alone, so resolving twice gives the same result.
void ResolveSecondTransform(ViewDescription* description) {
  float view[16];
  std::memcpy(view, description->secondTransform, sizeof(view));
  if (description->secondTransformRowMajor == 0) Transpose(view, view);
  const float* p = description->secondProjection;
  const float left = p[0], right = p[1], top = p[2], bottom = p[3], nearDistance = p[4], farDistance = p[5];
  // The last row copies view z into w, so the view looks along +z. With near 1 and far 101, z = 1
  // gives depth 0, and z = 101 gives 101 / 101 = 1.
  const float projection[16] = {2.0f * nearDistance / (right - left), 0.0f, (right + left) / (right - left), 0.0f,
                                0.0f, 2.0f * nearDistance / (top - bottom), (top + bottom) / (top - bottom), 0.0f,
                                0.0f, 0.0f, farDistance / (farDistance - nearDistance),
                                -nearDistance * farDistance / (farDistance - nearDistance),
                                0.0f, 0.0f, 1.0f, 0.0f};
  Multiply(projection, view, description->transform);
  float inverse[16];
  Inverse4x4(view, inverse);
  // The translation column of the inverted world-to-view matrix is the camera's position in the
  // world.
  description->eye[0] = inverse[3];
  description->eye[1] = inverse[7];
  description->eye[2] = inverse[11];
}

void BuildViewState(ViewState* view, ViewDescription* description, const float* expansion, int32_t jobIndex,
                    int32_t jobCount, int32_t jobColumns) {
  view->jobIndex = jobIndex;
  view->jobCount = jobCount;
  view->jobColumns = jobColumns;
  if (description->secondTransformPresent != 0) ResolveSecondTransform(description);
  for (int axis = 0; axis < 3; ++axis) view->expansion[axis] = expansion != nullptr ? expansion[axis] : 0.0f;
  view->expansion[3] = 0.0f;
  view->expansionPresent = Dot3(view->expansion, view->expansion) > 0.0f ? 1 : 0;
  std::memcpy(view->eye, description->eye, sizeof(view->eye));
  view->depthMode = description->depthMode;
  std::memcpy(view->clip, description->transform, sizeof(view->clip));
  Transpose(view->clip, view->clipTransposed);
  view->mirrored = Determinant4x4(view->clip) < 0.0f ? 1 : 0;
  const int32_t extra = std::clamp(description->extraPlaneCount, 0, kViewMaxExtraPlanes);
  // Planes 0 to 5 are the frustum's and the extra ones start at 6; 16 extra planes fill the
  // array's 22 exactly.
  view->activePlaneCount = extra + 6;
  const float* row2 = view->clip + 8;
  const float* row3 = view->clip + 12;
  const float length = std::sqrt(Dot3(row2, row2));
  // A near row without a direction gives a zero plane instead of a division by zero.
  const float scale = length > 0.0f ? 1.0f / length : 0.0f;
  for (int c = 0; c < 4; ++c) {
    // Inside is where a plane's value is at least 0: z >= 0 for the near plane and w - z >= 0 for
    // the far one. Only the near plane is normalised, and eyePlane below reuses its unit normal.
    view->planes[0][c] = row2[c] * scale;
    view->planes[1][c] = row3[c] - row2[c];
  }
  const float* nearNormal = view->planes[0];
  const float* farNormal = view->planes[1];
  // Closed means the far plane has a direction and faces against the near one. A projection with
  // its far plane at infinity leaves a zero far normal and counts as open.
  view->closedFrustum = Dot3(farNormal, farNormal) > 0.0f && Dot3(farNormal, nearNormal) < 0.0f ? 1 : 0;
  view->orthographic = row3[0] == 0.0f && row3[1] == 0.0f && row3[2] == 0.0f ? 1 : 0;
  std::memcpy(view->eyePlane, nearNormal, 3 * sizeof(float));
  // The plane through the eye parallel to the near plane; it gives signed distance ahead of the
  // eye.
  view->eyePlane[3] = -Dot3(nearNormal, view->eye);
  for (int32_t k = 0; k < extra; ++k) std::memcpy(view->planes[6 + k], description->extraPlanes[k], 4 * sizeof(float));
  int32_t rectangle[4];
  JobRectangle(jobIndex, jobCount, jobColumns, rectangle);
  SetViewRectangle(view, rectangle);
}

void BuildViewStateFromMatrix(ViewState* view, const float* rowMajor, const float* eye) {
  ViewDescription description;
  description.Reset();
  description.SetTransform(rowMajor, eye, 0, 1);
  ResetViewState(view);
  BuildViewState(view, &description, nullptr, 0, 1, 0);
}

// Can be called again on a built view to move it to another rectangle, because everything here is
// derived afresh from clip and the stored flags.
void SetViewRectangle(ViewState* view, const int32_t* rectangle) {
  std::memcpy(view->rectangle, rectangle, sizeof(view->rectangle));
  const float* row0 = view->clip;
  const float* row1 = view->clip + 4;
  const float* row3 = view->clip + 12;
  // The rectangle's centre in clip units, and the scale that widens it to the full clip range.
  const float width = static_cast<float>(std::max(rectangle[2] - rectangle[0], 1));
  const float height = static_cast<float>(std::max(rectangle[3] - rectangle[1], 1));
  const float centreX = (0.5f * static_cast<float>(rectangle[0] + rectangle[2]) - kKitRasterOffset) / kKitRasterScale;
  const float centreY = (0.5f * static_cast<float>(rectangle[1] + rectangle[3]) - kKitRasterOffset) / kKitRasterScale;
  const float scaleX = static_cast<float>(kKitRasterSize) / width;
  const float scaleY = static_cast<float>(kKitRasterSize) / height;
  for (int c = 0; c < 4; ++c) {
    // Shifts the rectangle's centre to 0 and stretches its edges to -w and w, so the usual w - x
    // and w + x planes bound only this job's slice.
    const float x = scaleX * (row0[c] - centreX * row3[c]);
    const float y = scaleY * (row1[c] - centreY * row3[c]);
    view->planes[2][c] = row3[c] - x;
    view->planes[3][c] = row3[c] + x;
    view->planes[4][c] = row3[c] - y;
    view->planes[5][c] = row3[c] + y;
  }
  // An orthographic view's region stays unbounded too: its sides are parallel, and a box of its
  // corners would only repeat the planes.
  if (view->expansionPresent != 0 || view->closedFrustum == 0 || view->orthographic != 0) {
    // An open frustum may have no far corners to bound; with a zero far normal FrustumCorner would
    // divide by zero.
    SetUnboundedRegion(view);
  } else {
    for (int axis = 0; axis < 3; ++axis) {
      // Starts inside out, so the first corner sets both ends.
      view->regionMin[axis] = kKitUnboundedExtent;
      view->regionMax[axis] = -kKitUnboundedExtent;
    }
    for (int32_t corner = 0; corner < 8; ++corner) {
      float point[3];
      FrustumCorner(view, corner, point);
      for (int axis = 0; axis < 3; ++axis) {
        view->regionMin[axis] = std::min(view->regionMin[axis], point[axis]);
        view->regionMax[axis] = std::max(view->regionMax[axis], point[axis]);
      }
    }
    view->regionMin[3] = view->regionMax[3] = 0.0f;
  }
  // Comes last, once the side planes hold their new values.
  PrepareTestPlanes(view);
}

// Leaves clip, eye and rectangle as they were, so a later SetViewRectangle would overwrite planes
// 2 to 5 with sides taken from the old clip matrix.
void SetViewPlanes(ViewState* view, const float (*planes)[4], int32_t count) {
  count = std::clamp(count, 0, kViewMaxPlanes);
  view->activePlaneCount = count;
  for (int32_t j = 0; j < count; ++j) std::memcpy(view->planes[j], planes[j], 4 * sizeof(float));
  PrepareTestPlanes(view);
  SetUnboundedRegion(view);
  view->jobIndex = 0;
  view->jobCount = 1;
  for (float& value : view->expansion) value = 0.0f;
  view->expansionPresent = 0;
}

// Solves the three plane equations with cross products. Corner 5 has bits 2 and 0 set, so it uses
// planes 1, 2 and 5. The three normals must be linearly independent, or the denominator is zero.
void FrustumCorner(const ViewState* view, int32_t corner, float* point) {
  const float* p = view->planes[(corner & 4) != 0 ? 1 : 0];
  const float* q = view->planes[(corner & 2) != 0 ? 3 : 2];
  const float* r = view->planes[(corner & 1) != 0 ? 5 : 4];
  float qr[3], rp[3], pq[3];
  Cross(q, r, qr);
  Cross(r, p, rp);
  Cross(p, q, pq);
  const float denominator = Dot3(p, qr);
  for (int axis = 0; axis < 3; ++axis) {
    point[axis] = -(p[3] * qr[axis] + q[3] * rp[axis] + r[3] * pq[axis]) / denominator;
  }
}
