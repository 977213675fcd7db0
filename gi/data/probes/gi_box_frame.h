// GiBoxFrame: a box as an origin, three unit axes and three edge lengths, with the matrices that
// take world points to frame coordinates (0 to 1 across the box on each axis) and back. The axes
// need not be orthogonal: the world-to-frame matrix is the true inverse.
#pragma once

struct GiBoxFrame {
  float origin[4];
  float axes[3][4];
  // The edge lengths, fourth value 1.
  float lengths[4];
  // Column-major 4 x 4 matrices: frame to world, and its inverse.
  float frameToWorld[16];
  float worldToFrame[16];

  // The unit cube at the origin along x, y and z.
  void InitIdentity();
  // Both matrices from origin, axes and lengths. A degenerate box (no volume) maps every world
  // point to the frame's origin.
  void Rebuild();
  // The frame coordinates of a world point, fourth component 1.
  float* WorldToFrame(float out[4], const float point[4]) const;
  // The world point of frame coordinates, fourth component 1.
  float* FrameToWorld(float out[4], const float coordinates[4]) const;
};
