// Smooth vertex normals: area weighting, winding, unused and degenerate input.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/vertex_channels/vertex_normals.h"

namespace {

TEST(VertexNormalsTest, AreasWeighSharedVerticesAndUnusedOnesStayZero) {
  // Vertex 0 is shared by a triangle of area 1 in the xy plane (normal +z) and one of area 3 in the
  // xz plane (normal -y); vertex 6 is used by none.
  const float positions[7][4] = {{0, 0, 0, 9}, {2, 0, 0, 9}, {0, 1, 0, 9}, {3, 0, 0, 9},
                                 {0, 0, 2, 9}, {5, 5, 5, 9}, {1, 2, 3, 9}};
  const uint32_t triangles[] = {0, 1, 2, 0, 3, 4, 5, 5, 5};
  float normals[7][3];
  ComputeVertexNormals(&positions[0][0], 16, triangles, 7, 3, &normals[0][0], 12);
  // Face sums at vertex 0: (0, 0, 2) and (0, -6, 0): weights 1 : 3.
  EXPECT_FLOAT_EQ(normals[0][1] / normals[0][2], -3.0f);
  EXPECT_FLOAT_EQ(normals[0][1] * normals[0][1] + normals[0][2] * normals[0][2], 1.0f);
  EXPECT_FLOAT_EQ(normals[1][2], 1.0f);
  EXPECT_FLOAT_EQ(normals[3][1], -1.0f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(normals[5][c], 0.0f);  // only a degenerate triangle
    EXPECT_EQ(normals[6][c], 0.0f);  // unused
  }
}

TEST(VertexNormalsTest, ReversedWindingFlipsTheNormal) {
  const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const uint32_t forward[] = {0, 1, 2};
  const uint32_t reversed[] = {0, 2, 1};
  float a[3][3], b[3][3];
  ComputeVertexNormals(&positions[0][0], 12, forward, 3, 1, &a[0][0], 12);
  ComputeVertexNormals(&positions[0][0], 12, reversed, 3, 1, &b[0][0], 12);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(a[v][2], 1.0f);
    EXPECT_EQ(b[v][2], -1.0f);
  }
}

TEST(VertexNormalsTest, TrianglesPastTheVerticesAreSkipped) {
  const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const uint32_t triangles[] = {0, 1, 7, 0, 1, 2};
  float normals[3][3];
  ComputeVertexNormals(&positions[0][0], 12, triangles, 3, 2, &normals[0][0], 12);
  EXPECT_EQ(normals[2][2], 1.0f);
}

}  // namespace
