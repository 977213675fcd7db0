// The view state: job rectangles of the raster, the grid choice, the orthographic case, frustum
// corners and the matrix helpers against double-precision references.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "culling/data/kit_constants.h"
#include "culling/query/view_state.h"

namespace {

using Matrix = std::array<double, 16>;

// Gauss-Jordan with partial pivoting, in double precision.
Matrix InverseDouble(const float* m) {
  // Each row holds the matrix on the left and the identity on the right. Row steps that turn the
  // left half into the identity leave the inverse in the right half.
  double a[4][8];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[r * 4 + c];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    // The pivot is copied first because the loop overwrites a[c][c] with 1 at k == c. The input
    // must be invertible, as a zero pivot would be divided by here.
    const double d = a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // Copied for the same reason: a[r][c] becomes 0 at k == c, and the later columns still need
      // the old factor.
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Matrix out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = a[r][c + 4];
  }
  return out;
}

// A perspective view looking down +z from (1, 2, -3), slightly turned: clip = projection x view.
void PerspectiveClip(float* clip) {
  const double n = 0.5, f = 50.0, t = 0.4, r = 0.6;
  // The third row maps view depth n to 0 and f to 1 after the divide; the last row makes w the
  // view depth itself.
  const double projection[16] = {n / r, 0, 0, 0, 0, n / t, 0, 0, 0, 0, f / (f - n), -n * f / (f - n), 0, 0, 1, 0};
  const double angle = 0.3, cs = std::cos(angle), sn = std::sin(angle);
  const double ex = 1, ey = 2, ez = -3;
  // The last column is minus the rotated eye, so the eye lands on the view origin.
  const double view[16] = {cs, 0, -sn, -(cs * ex - sn * ez), 0, 1, 0, -ey, sn, 0, cs, -(sn * ex + cs * ez), 0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += projection[i * 4 + k] * view[k * 4 + j];
      clip[i * 4 + j] = static_cast<float>(sum);
    }
  }
}

ViewState BuildFrom(const float* clip, const float* eye) {
  ViewDescription description;
  description.Reset();
  description.SetTransform(clip, eye, 0, 1);
  ViewState view;
  // The view is reset before it is built, and job 0 of 1 gives it the whole raster.
  ResetViewState(&view);
  BuildViewState(&view, &description, nullptr, 0, 1, 0);
  return view;
}

}  // namespace

TEST(ViewStateTest, JobsSplitTheRasterIntoTheirRectangles) {
  struct Case {
    int32_t jobIndex, jobCount;
    // Stored as min x, min y, max x, max y, with the maxima exclusive. Jobs run down a column
    // before moving right: job 1 of 6 lies below job 0, at y 32 to 64.
    std::array<int32_t, 4> rectangle;
  };
  const Case cases[] = {
      {0, 1, {0, 0, 64, 64}},
      // Six jobs: 3 x 2, columns of 2, 1 and 1 blocks, rows of 2 blocks.
      {0, 6, {0, 0, 32, 32}},  {1, 6, {0, 32, 32, 64}}, {2, 6, {32, 0, 48, 32}},
      {3, 6, {32, 32, 48, 64}}, {4, 6, {48, 0, 64, 32}}, {5, 6, {48, 32, 64, 64}},
      // Five jobs: the unused cell's left neighbour takes its column too.
      {3, 5, {32, 32, 64, 64}}, {4, 5, {48, 0, 64, 32}},
  };
  for (const Case& c : cases) {
    std::array<int32_t, 4> rectangle{};
    JobRectangle(c.jobIndex, c.jobCount, 0, rectangle.data());
    EXPECT_EQ(rectangle, c.rectangle) << c.jobIndex << " of " << c.jobCount;
  }
  const JobGrid sixteen = ChooseJobGrid(16);
  EXPECT_EQ(sixteen.columns, 4);
  EXPECT_EQ(sixteen.rows, 4);
  const JobGrid six = ChooseJobGrid(6);
  EXPECT_EQ(six.columns, 3);
  EXPECT_EQ(six.rows, 2);
  const JobGrid one = ChooseJobGrid(1);
  EXPECT_EQ(one.columns, 1);
  EXPECT_EQ(one.rows, 1);
  // Sixteen jobs cover the raster exactly once.
  int covered[64][64] = {};
  for (int32_t job = 0; job < 16; ++job) {
    int32_t r[4];
    JobRectangle(job, 16, 0, r);
    for (int y = r[1]; y < r[3]; ++y) {
      for (int x = r[0]; x < r[2]; ++x) ++covered[y][x];
    }
  }
  // A count of 0 would be a gap between rectangles and 2 an overlap, so the single check catches
  // both.
  for (auto& row : covered) {
    for (int count : row) ASSERT_EQ(count, 1);
  }
}

TEST(ViewStateTest, AClipMatrixWithoutPerspectiveIsOrthographicAndUnbounded) {
  // The last row 0, 0, 0, 1 keeps w at 1 for every point. Depth is 0.01 z + 0.5, so z = -50 gives
  // 0 and z = 50 gives 1.
  const float clip[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.01f, 0.5f, 0, 0, 0, 1};
  const float eye[3] = {0, 0, -50};
  const ViewState view = BuildFrom(clip, eye);
  EXPECT_EQ(view.orthographic, 1);
  EXPECT_EQ(view.activePlaneCount, 6);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(view.regionMin[axis], -kKitUnboundedExtent);
    EXPECT_EQ(view.regionMax[axis], kKitUnboundedExtent);
  }
  // A perspective view is closed and gets the box of its corners.
  float perspective[16];
  PerspectiveClip(perspective);
  const float cameraEye[3] = {1, 2, -3};
  const ViewState closed = BuildFrom(perspective, cameraEye);
  EXPECT_EQ(closed.orthographic, 0);
  EXPECT_EQ(closed.closedFrustum, 1);
  // At the far distance 50 the view is 120 units wide, which the turn of 0.3 radians reduces to
  // about 115 along x, so 200 leaves a margin.
  EXPECT_LT(closed.regionMax[0] - closed.regionMin[0], 200.0f);
}

TEST(ViewStateTest, FrustumCornersAreTheClipCornersUnprojectedInDoublePrecision) {
  float clip[16];
  PerspectiveClip(clip);
  const float eye[3] = {1, 2, -3};
  // The reference inverts the same rounded floats that the view is built from, so rounding in
  // PerspectiveClip does not count as a difference.
  const Matrix inverse = InverseDouble(clip);
  for (int32_t jobCount : {1, 6}) {
    for (int32_t job = 0; job < jobCount; ++job) {
      ViewDescription description;
      description.Reset();
      description.SetTransform(clip, eye, 0, 1);
      ViewState view;
      ResetViewState(&view);
      BuildViewState(&view, &description, nullptr, job, jobCount, 0);
      // The corner number is three bits: 1 picks the min y edge, 2 the min x edge and 4 depth 1.
      // Corner 0 is therefore max x, max y at depth 0, and corner 7 is min x, min y at depth 1.
      for (int32_t corner = 0; corner < 8; ++corner) {
        // The corner's clip point: the job rectangle's edge mapped back through the raster mapping.
        const double x = ((corner & 2) != 0 ? view.rectangle[0] : view.rectangle[2]) - kKitRasterOffset;
        const double y = ((corner & 1) != 0 ? view.rectangle[1] : view.rectangle[3]) - kKitRasterOffset;
        const double clipPoint[4] = {x / kKitRasterScale, y / kKitRasterScale, (corner & 4) != 0 ? 1.0 : 0.0, 1.0};
        double world[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
          for (int k = 0; k < 4; ++k) world[r] += inverse[r * 4 + k] * clipPoint[k];
        }
        float point[3];
        FrustumCorner(&view, corner, point);
        for (int axis = 0; axis < 3; ++axis) {
          // The unprojected point is homogeneous: its w is one over the view depth, about 2 at the
          // near plane and 0.02 at the far one, so the divide is required.
          const double expected = world[axis] / world[3];
          EXPECT_NEAR(point[axis], expected, 1e-4)
              << "job " << job << " corner " << corner << " axis " << axis;
        }
      }
    }
  }
}

TEST(ViewStateTest, TheInverseAndDeterminantAgreeWithDoublePrecision) {
  const float affine[16] = {0.8f, -0.6f, 0, 3, 0.6f, 0.8f, 0, -2, 0, 0, 2, 5, 0, 0, 0, 1};
  float projective[16];
  PerspectiveClip(projective);
  // The cast gives both list elements the type const float*; without it the list's element type
  // could not be deduced.
  for (const float* m : {affine, static_cast<const float*>(projective)}) {
    float inverse[16];
    Inverse4x4(m, inverse);
    const Matrix expected = InverseDouble(m);
    // The tolerance is absolute up to magnitude 1 and relative above it: the affine inverse's
    // entry 3.4 may differ by 3.4e-4.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(inverse[i], expected[i], 1e-4 * std::max(1.0, std::fabs(expected[i]))) << i;
  }
  // The rotation part contributes 0.64 + 0.36 = 1 and the z scale 2; the translation has no
  // effect.
  EXPECT_NEAR(Determinant4x4(affine), 2.0f, 1e-5f);
  // Negating x alone makes the determinant -1, which must set the mirrored flag.
  const float mirrored[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float eye[3] = {0, 0, 0};
  EXPECT_EQ(BuildFrom(mirrored, eye).mirrored, 1);
}

TEST(ViewStateTest, ASecondTransformBecomesTheClipMatrixAndTheEye) {
  ViewDescription description;
  description.Reset();
  // World to view: a translation by (-4, 0, 0), stored row-major.
  const float view[16] = {1, 0, 0, -4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(description.secondTransform, view, sizeof(view));
  description.secondTransformRowMajor = 1;
  const float projection[6] = {-1, 1, 1, -1, 1, 100};
  std::memcpy(description.secondProjection, projection, sizeof(projection));
  ResolveSecondTransform(&description);
  // The eye is the point the view matrix moves to the origin: x - 4 = 0 gives x = 4.
  EXPECT_NEAR(description.eye[0], 4.0f, 1e-6f);
  // A point on the view axis at the near distance lands at clip depth 0, at the far one at depth 1.
  const auto depth = [&](float z) {
    const float* m = description.transform;
    // World x = 4 puts the point on the view axis, and world z equals view depth because the view
    // only shifts x. The resolved matrix is read row-major, with w from its last row.
    const float w = m[12] * 4 + m[13] * 0 + m[14] * z + m[15];
    return (m[8] * 4 + m[9] * 0 + m[10] * z + m[11]) / w;
  };
  EXPECT_NEAR(depth(1.0f), 0.0f, 1e-5f);
  EXPECT_NEAR(depth(100.0f), 1.0f, 1e-5f);
}
